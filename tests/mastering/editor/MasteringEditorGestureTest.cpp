// The mastering editor's display edits, dragged with synthesized mouse input through the frame into
// the real chain plug-in: the gestures reported to the host, and a host that deletes the editor
// inside a gesture or inside onClose.

#include "mastering/editor/MasteringEditorTestSupport.h"

#include <algorithm>
#include <cmath>

namespace orvel::mastering::test
{
namespace
{

using Rig = MasteringEditorRig;

/** A drag of a few steps over the display of the selected module, in window coordinates. */
struct DisplayDrag
{
    const char* name;
    int module;
    // Run just before the drag with the module open, because the positions come from the display's
    // current size and settings; after an earlier drag a handle sits elsewhere.
    std::function<std::vector<juce::Point<float>> (Rig&)> points;
    // Tells from the chain's state whether the parameter under the mouse moved; neither direction
    // nor amount counts.
    std::function<bool (const MasteringState& before, const MasteringState& after)> applied;
};

// Gives n + 1 points, the start included: from (0, 0) with step (12, -6) and n = 4 come five
// points ending at (48, -24). Each is computed from the start, so rounding does not add up along
// the way.
std::vector<juce::Point<float>> stepsFrom (juce::Point<float> start, juce::Point<float> step, int n)
{
    std::vector<juce::Point<float>> points { start };
    for (int i = 1; i <= n; ++i)
        points.push_back (start + step * (float) i);
    return points;
}

// Tests pick entries by index, [0] for the EQ handle and [1] for the glue threshold, so new
// entries belong at the end. Each points function needs a live editor showing that entry's module,
// and turns positions inside the display into window coordinates with inWindow().
std::vector<DisplayDrag> displayDrags()
{
    return {
        { "EQ band 4 handle", moduleEQ,
          [] (Rig& r)
          {
              // Steps of 12 to the right and 6 up move both frequency and gain, so this one drag
              // feeds two parameter rows.
              auto& d = r.impl().eqDisplay;
              const auto geo = MasteringEQVisual::Geometry::forSize (d.getWidth(), d.getHeight());
              return stepsFrom (r.inWindow (d, geo.handleOf (d.getState().eqBands[3])), { 12.0f, -6.0f }, 4);
          },
          [] (const MasteringState& a, const MasteringState& b) { return a.eqBands[3].frequency != b.eqBands[3].frequency; } },
        { "glue threshold", moduleDynamics,
          [] (Rig& r)
          {
              auto& d = r.impl().dynamicsDisplay;
              const auto geo = d.geometry();
              return stepsFrom (r.inWindow (d, { geo.left + geo.width * 0.5f, geo.top + geo.plotHeight * 0.5f }), { 0.0f, -8.0f }, 4);
          },
          [] (const MasteringState& a, const MasteringState& b) { return a.glue.threshold != b.glue.threshold; } },
        { "imager low band width", moduleImager,
          [] (Rig& r)
          {
              auto& d = r.impl().imagerDisplay;
              const auto geo = d.geometry();
              // A point at 15 % of the plot's width lies in the lowest band, whose width is
              // width[0]; the vertical drag there changes that band.
              const juce::Point<float> p { MasteringImagerVisual::Geometry::left + geo.plotWidth * 0.15f,
                                           MasteringImagerVisual::Geometry::top + geo.plotHeight * 0.5f };
              return stepsFrom (r.inWindow (d, p), { 0.0f, -8.0f }, 4);
          },
          [] (const MasteringState& a, const MasteringState& b) { return a.width[0] != b.width[0]; } },
        { "clean low boundary", moduleClean,
          [] (Rig& r)
          {
              auto& d = r.impl().characterDisplay;
              return stepsFrom (r.inWindow (d, d.handlePosition (1)), { 10.0f, 0.0f }, 4);
          },
          [] (const MasteringState& a, const MasteringState& b) { return a.clean.lowHz != b.clean.lowHz; } },
        { "maximizer ceiling", moduleMaximizer,
          [] (Rig& r)
          {
              auto& d = r.impl().maximizerDisplay;
              const auto geo = MasteringMaximizerVisual::Geometry::forBounds (d.getLocalBounds());
              // The press lies on the ceiling's own level, wherever an earlier drag has left it.
              // The steps go down the screen, since y grows downwards.
              const juce::Point<float> p { geo.left + 30.0f, geo.yOfLevelDb (d.getState().maximizer.ceiling) };
              return stepsFrom (r.inWindow (d, p), { 0.0f, 6.0f }, 4);
          },
          [] (const MasteringState& a, const MasteringState& b) { return a.maximizer.ceiling != b.maximizer.ceiling; } },
    };
}

// TEST_F takes the suite's name from the class, so an empty type gives these tests a suite of
// their own while they use the rig unchanged.
struct MasteringEditorGestures : Rig
{
};

TEST_F (MasteringEditorGestures, AnEqHandleDragReportsBeginEveryStepAndOneEndPerRow)
{
    makeEditor (1000, 700);
    openOn (moduleEQ);
    const auto before = chain->getState();
    // This local hides the rig's drag(), which is why the call below is written this->drag().
    const auto drag = displayDrags()[0];
    const auto points = drag.points (*this);
    this->drag (points);
    ASSERT_EQ (lateCalls, 0);
    const auto after = chain->getState();
    ASSERT_TRUE (drag.applied (before, after));

    const struct
    {
        const char* id;
        float oldValue, newValue;
    } rows[] = { { "eq.3.frequency", before.eqBands[3].frequency, after.eqBands[3].frequency },
                 { "eq.3.gainDb", before.eqBands[3].gain, after.eqBands[3].gain } };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        const auto g = gesturesFor (row.id);
        // The indexing below needs at least begin, one change and end; g.size() - 2 would wrap on
        // a shorter list. The five drag points give six gestures: the press is no step, the four
        // moves give a change each, and begin and end are added.
        ASSERT_GE (g.size(), 3u);
        EXPECT_EQ (g.front().phase, Phase::begin);
        EXPECT_FLOAT_EQ (g.front().value, row.oldValue);
        // A change for every step of the drag that moved the value, then one end.
        EXPECT_EQ (g.size(), points.size() - 1 + 2);
        for (size_t i = 1; i + 1 < g.size(); ++i)
            EXPECT_EQ (g[i].phase, Phase::change);
        EXPECT_EQ (g.back().phase, Phase::end);
        EXPECT_FLOAT_EQ (g.back().value, g[g.size() - 2].value);
        EXPECT_FLOAT_EQ (g.back().value, row.newValue);
    }
    for (const auto& g : gestures)
        EXPECT_TRUE (g.id.startsWith ("eq.3.")) << g.id << ": an EQ edit reports only the dragged band";
    EXPECT_TRUE (std::none_of (gestures.begin(), gestures.end(), [] (const Gesture& g) { return g.id.startsWith ("imager."); }));
}

TEST_F (MasteringEditorGestures, EditsWithinTheToleranceReportNothingAndACommitEndsEarlierGestures)
{
    makeEditor (1000, 700);
    openOn (moduleEQ);
    auto& display = impl().eqDisplay;
    // onEdit takes the whole state and not a single parameter, so the shifted frequency stays in
    // settings for the later calls and must go unreported each time.
    auto settings = controller->view().liveState;

    // 1000 Hz moved by 5e-6 relative: under the tolerance.
    settings.eqBands[3].frequency *= 1.000005f;
    display.onEdit (settings, false);
    EXPECT_TRUE (gestures.empty());

    settings.eqBands[3].gain = 2.5f;
    display.onEdit (settings, false);
    // The step of 0.000001 makes a different float near 2.5, yet lies under the tolerance. The
    // commit still closes the row opened by the earlier edit, giving begin at 0, change at 2.5 and
    // end at 2.5.
    settings.eqBands[3].gain = 2.500001f; // no real change, but it commits
    display.onEdit (settings, true);
    const auto g = gesturesFor ("eq.3.gainDb");
    ASSERT_EQ (g.size(), 3u);
    EXPECT_EQ (g[0].phase, Phase::begin);
    EXPECT_FLOAT_EQ (g[0].value, 0.0f);
    EXPECT_EQ (g[1].phase, Phase::change);
    EXPECT_EQ (g[2].phase, Phase::end);
    EXPECT_FLOAT_EQ (g[2].value, 2.5f);
    EXPECT_EQ (gestures.size(), 3u) << "the frequency never moved beyond the tolerance";
}

TEST_F (MasteringEditorGestures, AGlueDragReportsTheGlueRowsAndNoOtherModule)
{
    makeEditor (1000, 700);
    openOn (moduleDynamics);
    const auto before = chain->getState();
    // The drag is aimed at the glue threshold, so the test stops at once if the chain starts with
    // multiband on.
    ASSERT_FALSE (before.multiband);
    const auto drag = displayDrags()[1];
    this->drag (drag.points (*this));
    EXPECT_TRUE (drag.applied (before, chain->getState()));

    const auto g = gesturesFor ("glue.thresholdDb");
    ASSERT_GE (g.size(), 3u);
    EXPECT_EQ (g.front().phase, Phase::begin);
    EXPECT_FLOAT_EQ (g.front().value, before.glue.threshold);
    EXPECT_EQ (g.back().phase, Phase::end);
    EXPECT_FLOAT_EQ (g.back().value, chain->getState().glue.threshold);
    for (const auto& gesture : gestures)
        EXPECT_TRUE (gesture.id.startsWith ("glue.") || gesture.id.startsWith ("dynamics.")) << gesture.id;
}

TEST_F (MasteringEditorGestures, ClosingMidDragEndsEveryOpenRowAndStopsTheAudition)
{
    makeEditor (1000, 700);
    openOn (moduleEQ);
    const auto points = displayDrags()[0].points (*this);
    drag (points, false); // the button stays down
    ASSERT_FALSE (gestures.empty());
    ASSERT_EQ (gestures.back().phase, Phase::change);
    // The count of gestures so far serves as the index of the first one reported by the close.
    const auto openRows = gestures.size();
    chain->getPreviewPlayer().setMode (PreviewMode::first, true); // an audition playing

    editor->setShowing (false);
    std::vector<juce::String> ended;
    for (size_t i = openRows; i < gestures.size(); ++i)
    {
        EXPECT_EQ (gestures[i].phase, Phase::end);
        ended.push_back (gestures[i].id);
    }
    // Each row open at the close gets one end, frequency before gain, so a row left out or ended
    // twice fails the comparison.
    EXPECT_EQ (ended, (std::vector<juce::String> { "eq.3.frequency", "eq.3.gainDb" }));
    EXPECT_EQ (controller->view().previewMode, PreviewMode::off);
    EXPECT_EQ (chain->getPreviewPlayer().getMode(), PreviewMode::off);

    // The release after the close ends nothing twice.
    const auto count = gestures.size();
    // The mouse button goes up only after the close has ended its drag. Further ends are ruled
    // out; other phases are not checked.
    orvel::test::sendMouseEvent (window, points.back(), {});
    for (size_t i = count; i < gestures.size(); ++i)
        EXPECT_NE (gestures[i].phase, Phase::end) << gestures[i].id;
}

//==============================================================================
TEST_F (MasteringEditorGestures, AHostDeletingTheEditorInsideAGestureStopsEveryCallAndKeepsTheEdit)
{
    makeEditor (1000, 700);
    // Five drags times three phases make fifteen rounds on one controller and chain. Each round's
    // edit stays in the chain, so the state before and the drag points are taken anew each time.
    for (const auto& drag : displayDrags())
    {
        for (const auto phase : { Phase::begin, Phase::change, Phase::end })
        {
            SCOPED_TRACE (juce::String (drag.name) + ", deleted at phase " + juce::String ((int) phase));
            // The previous round deleted the editor, so a new one is built on the same controller
            // and given the window's size. The first round still has the editor from makeEditor().
            if (editor == nullptr)
            {
                editor = std::make_unique<MasteringEditor> (*controller);
                hook();
                editor->setBounds (0, 0, window.getWidth(), window.getHeight());
                window.addAndMakeVisible (*editor);
                tick();
            }
            // Cleared before openOn(), so that no gesture reported while the module opens can
            // delete the editor early.
            deleteWhen = {};
            openOn (drag.module);
            gestures.clear();
            lateCalls = 0;
            const auto before = chain->getState();
            deleteWhen = [phase] (const Gesture& g) { return g.phase == phase; };

            const auto points = drag.points (*this);
            this->drag (points);
            // Messages posted before the deletion are delivered now, when the editor is gone, so a
            // late use of it would come out within this round.
            orvel::test::pumpUiMessages (10);

            EXPECT_EQ (editor, nullptr) << "the host deleted the editor";
            EXPECT_EQ (lateCalls, 0);
            ASSERT_FALSE (gestures.empty());
            EXPECT_EQ (gestures.back().phase, phase) << "nothing is reported after the deletion";
            // With phase begin the editor is gone before any change is reported, and the edit
            // still has to reach the chain.
            EXPECT_TRUE (drag.applied (before, chain->getState())) << "the edit is applied";
        }
    }
}

TEST_F (MasteringEditorGestures, AHostDeletingTheEditorInsideOnCloseIsSafe)
{
    makeEditor (1000, 700);
    openOn (moduleEQ);
    deleteOnClose = true;
    // Read while the button exists, because its own click destroys it. The events go to the window
    // by position and so need no reference to the button.
    const auto back = impl().openButton.getBoundsInParent().getCentre().toFloat();
    orvel::test::startNewClickSequence();
    orvel::test::sendMouseEvent (window, back, {});
    orvel::test::sendMouseEvent (window, back, juce::ModifierKeys::leftButtonModifier);
    // The release completes the click, which runs onClose and with it the deletion while the
    // button is still handling the mouse.
    orvel::test::sendMouseEvent (window, back, {});
    orvel::test::pumpUiMessages (10);
    EXPECT_EQ (closes, 1);
    EXPECT_EQ (editor, nullptr);
    tick(); // the controller lives on without the editor
}

} // namespace
} // namespace orvel::mastering::test
