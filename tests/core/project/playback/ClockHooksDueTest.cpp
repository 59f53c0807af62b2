#include "core/project/playback/TransportTestSupport.h"

#include "composition/sources/PatternTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// A playing project lets its clock sleep to the next note only while its clock hooks (metronome,
// MIDI clock, modulation, scenes, the Song ...) do nothing at every step.
namespace orvel::test::clockHooksDueTest
{
namespace
{

struct ClockHooksDueTest : SteppedProjectTest
{
    PolyrhythmClock& clock() { return project->getClock(); }

    Pattern& addPattern()
    {
        auto pattern = std::make_unique<Pattern>();
        pattern->addNote (makeNote (0.5, 0.25, 60));
        pattern->states[0].length = 1.0;
        auto* added = static_cast<Pattern*> (project->addNode (std::move (pattern)));
        project->wireUpNodeForPlayback (added);   // on the master clock, its notes going out
        return *added;
    }
};

TEST_F (ClockHooksDueTest, APatternAloneSleepsToItsNextNoteAndEachHookThatNeedsEveryStepFallsBack)
{
    addPattern();
    {
        const juce::ScopedLock lock (project->getGraphLock());
        EXPECT_FALSE (project->hooksNeedEveryStep (0.0));
    }
    // Half a beat at the project's tempo to the note.
    EXPECT_NEAR (clock().beatsUntilNextDue(), 0.5, 1.0e-9);

    struct Case
    {
        const char* name;
        std::function<void()> apply, undo;
        double beat;
    };
    const std::vector<Case> cases {
        { "a count-in", [] {}, [] {}, -1.0 },
        { "the metronome", [this] { project->getMetronome().setEnabled (true); }, [this] { project->getMetronome().setEnabled (false); }, 0.0 },
        { "a modulation source", [this] { project->addTempoDriftSource (0); }, [] {}, 0.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.apply();
        {
            const juce::ScopedLock lock (project->getGraphLock());
            EXPECT_TRUE (project->hooksNeedEveryStep (c.beat));
        }
        if (c.beat >= 0.0)
        {
            EXPECT_EQ (clock().beatsUntilNextDue(), CompositionNode::dueUnknown);
            EXPECT_EQ (clock().millisecondsUntilNextStep(), (double) PolyrhythmClock::timerIntervalMs);
        }
        c.undo();
    }
}

} // namespace
} // namespace orvel::test::clockHooksDueTest
