#include "ui/canvas/CanvasTestSupport.h"

#include "composition/nodes/NodeKinds.h"
#include "composition/nodes/io/OscInputNode.h"
#include "core/project/ConnectionTestSupport.h"
#include "ui/canvas/parts/NodeCanvasFrameTick.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvel::test::nodeCanvasFramesTest
{

namespace
{
constexpr int quietFramesBeforeRest = 30; // half a second of display frames

/** A canvas of the project on a window of its own, beside another component of that window;
    its frames are run by hand with their own times. */
struct CanvasFrames : ConnectionTest
{
    CanvasFrames()
    {
        tolerateXErrors();
        window.setBounds (0, 0, 1800, 1000);
        canvas.setBounds (0, 0, 1600, 1000);
        other.setBounds (1600, 0, 200, 1000);
        window.addAndMakeVisible (canvas);
        window.addAndMakeVisible (other);
    }

    ~CanvasFrames() override
    {
        if (project->isPlaying())
            project->stopPlayback();
        canvas.clear();
    }

    NodeComponent& add (NodeType type, const juce::String& name, float x)
    {
        nodes.push_back (std::make_unique<CanvasTestNode> ((int) type, name, x, 100.0f));
        canvas.addNode (nodes.back().get());
        auto* box = canvas.findComponentForNode (nodes.back().get());
        EXPECT_NE (box, nullptr);
        return *box;
    }

    void frame() { canvas.advanceAnimations (now += 1.0 / 60.0); }

    /** Frames until the canvas rests (at most 1000); how many it took. */
    int framesToRest()
    {
        int n = 0;
        for (; canvas.getFrameTick().isFollowingFrames() && n < 1000; ++n)
            frame();
        return n;
    }

    juce::Component window, other;
    NodeCanvas canvas { project.get(), nullptr };
    std::vector<std::unique_ptr<CanvasTestNode>> nodes;
    double now = 100.0;
};
} // namespace

TEST_F (CanvasFrames, AStillCanvasRestsAfterHalfASecondAndEachCauseOfMotionWakesIt)
{
    ASSERT_TRUE (displayAvailable());
    window.addToDesktop (0);
    window.setVisible (true);
    auto& box = add (NodeType::pattern, "Pattern", 100.0f);
    EXPECT_TRUE (canvas.getFrameTick().isFollowingFrames()) << "a new canvas takes its frames";

    // A fading activity dot is motion: the canvas rests only once it has gone dark.
    box.flashActivity();
    const int fading = framesToRest();
    EXPECT_GT (fading, quietFramesBeforeRest);
    EXPECT_FALSE (box.isAnimating());
    EXPECT_FALSE (canvas.getFrameTick().isFollowingFrames());

    struct Case
    {
        const char* cause;
        std::function<void()> act;
    };
    const Case cases[] = {
        { "a box asks", [&] { box.requestFrames(); } },
        { "a box moves", [&] { box.setTopLeftPosition (box.getX() + 12, box.getY()); } },
        { "a node is added", [&] { add (NodeType::liveCode, "Code", 600.0f); } },
        { "the canvas is resized", [&] { canvas.setSize (1500, 900); } },
        { "the view changes", [&] { canvas.setViewState ({ 30.0f, 20.0f }, 1.5f); } },
        { "live input arrives", [&] { project->notifyActivityStarted(); } },
        { "a press elsewhere in its window", [&]
          {
              const juce::Point<float> p { 50.0f, 50.0f };
              sendMouseEvent (other, p, juce::ModifierKeys::leftButtonModifier);
              sendMouseEvent (other, p, {});
          } },
        { "playback starts", [&] { project->play(); } },
        { "a toast", [&] { canvas.showToast ("Hint", true); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.cause);
        ASSERT_FALSE (canvas.getFrameTick().isFollowingFrames());
        c.act();
        EXPECT_TRUE (canvas.getFrameTick().isFollowingFrames());
        if (project->isPlaying())
        {
            for (int i = 0; i < 3 * quietFramesBeforeRest; ++i)
                frame();
            EXPECT_TRUE (canvas.getFrameTick().isFollowingFrames()) << "a playing project keeps the frames";
            project->stopPlayback();
        }
        canvas.showToast ({}, true);
        EXPECT_EQ (framesToRest(), quietFramesBeforeRest);
    }
    juce::ModifierKeys::currentModifiers = {};
}

TEST_F (CanvasFrames, WhilePlayingOnlyBoxesThatShowPlaybackTakePartInEveryFrame)
{
    auto& pattern = add (NodeType::pattern, "Pattern", 100.0f);
    auto& code = add (NodeType::liveCode, "Code", 500.0f);
    ASSERT_TRUE (pattern.followsPlayback());
    ASSERT_FALSE (code.followsPlayback());

    project->play();
    ASSERT_TRUE (project->isPlaying());
    frame(); // the frame after a wake ticks every box
    pattern.flashActivity();
    code.flashActivity();
    for (int i = 1; i < quietFramesBeforeRest; ++i)
        frame();
    EXPECT_LT (pattern.getActivityLevel(), 0.9f);
    EXPECT_FLOAT_EQ (code.getActivityLevel(), 1.0f) << "a box that shows nothing of playback is left alone";
    frame();
    EXPECT_LT (code.getActivityLevel(), 1.0f) << "every box is still looked at twice a second";

    // Stopped, every box takes part in every frame.
    project->stopPlayback();
    pattern.flashActivity();
    code.flashActivity();
    frame();
    EXPECT_LT (pattern.getActivityLevel(), 1.0f);
    EXPECT_LT (code.getActivityLevel(), 1.0f);
}

// What reaches a node from outside while the canvas rests, with nothing else moving (OSC from
// another device), still shows on its box: a resting canvas looks at its boxes twice a second
// and takes its frames again once one of them moves.
TEST_F (CanvasFrames, ARestingCanvasShowsWhatReachesABoxFromOutsideAndWakesForIt)
{
    OscInputNode osc;
    osc.name = "OSC In";
    canvas.addNode (&osc);
    auto* box = canvas.findComponentForNode (&osc);
    ASSERT_NE (box, nullptr);
    framesToRest();
    ASSERT_FALSE (canvas.getFrameTick().isFollowingFrames());

    const auto pumpUntil = [] (const std::function<bool()>& condition, double timeoutMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (! condition() && juce::Time::getMillisecondCounterHiRes() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        return condition();
    };
    // Two resting looks at a still box leave the canvas at rest.
    ASSERT_FALSE (pumpUntil ([&] { return canvas.getFrameTick().isFollowingFrames(); }, 1200.0)) << "a still canvas stays at rest";

    osc.handleOscNote (osc.noteAddress, 60, true, 1.0f);
    EXPECT_TRUE (pumpUntil ([&] { return canvas.getFrameTick().isFollowingFrames(); }, 5000.0)) << "the box's activity wakes the canvas";
    EXPECT_TRUE (box->isAnimating()) << "the box shows the message that came in";
    canvas.removeNode (&osc);
}

} // namespace orvel::test::nodeCanvasFramesTest
