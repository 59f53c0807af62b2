// The Generator editor writes while a clock thread ticks the Generator under the graph lock, as
// the project's clock does. The checks here are light; the test is meant for the thread
// sanitizer, which reports any write of the editor that escapes the node mutex.

#include "composition/sources/Pattern.h"
#include "composition/theory/ScaleLibrary.h"
#include "ui/editors/GeneratorEditorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orvel::test::generatorEditorThreadTest
{

// The main thread works the editor as a user would while a second thread ticks the Generator. Each
// of the three rounds goes through the visible controls of three pages, then randomizes, learns
// and fills.
TEST (GeneratorEditorThread, EveryControlRandomizeLearnAndFillWhileTheClockTicks)
{
    ASSERT_TRUE (displayAvailable());
    GeneratorEditorScene scene;
    auto* tune = dynamic_cast<Pattern*> (scene.project->addNode (std::make_unique<Pattern>()));
    tune->name = "Tune";
    for (int i = 0; i < 8; ++i)
        tune->addNote ({ i * 0.5, 0.5, 60 + (i * 5) % 12, 0.8f, 1 });
    auto* target = dynamic_cast<Pattern*> (scene.project->addNode (std::make_unique<Pattern>()));
    target->name = "Target";
    scene.generator->editActiveState ([] (GeneratorState& st) { st.rhythm.patternName = "Sixteenths"; });
    int notesPlayed = 0;
    // This plain int is read after clock.join(), which orders the clock thread's increments before
    // that read.
    scene.generator->onNoteEvent = [&notesPlayed] (const NoteEvent& e) { notesPlayed += e.isNoteOn ? 1 : 0; };
    auto& panel = scene.show();

    // Both threads touch these two flags without a lock, so they have to be atomic.
    std::atomic<bool> running { true };
    std::atomic<int> ticks { 0 };
    std::thread clock ([&]
    {
        while (running.load())
        {
            {
                // The inner block releases the graph lock before the yield, so the editor's writes
                // get a turn between ticks.
                const juce::ScopedLock lock (scene.project->getGraphLock());
                scene.generator->tick (0.05);
            }
            ticks.fetch_add (1);
            std::this_thread::yield();
        }
    });

    for (int round = 0; round < 3; ++round)
    {
        for (int page = 0; page < 3; ++page)
        {
            clickComponent (panel.tabs[(size_t) page]);
            pumpUiMessages (3);
            // Moving the Scale list may replace the degree sliders, so the children are held weakly.
            std::vector<juce::Component::SafePointer<juce::Component>> children;
            for (auto* c : panel.getChildren())
                children.emplace_back (c);
            for (auto& weakChild : children)
            {
                // The pointer is null once an earlier step has deleted the control. Controls that
                // are not showing, such as those of another page, are skipped.
                auto* child = weakChild.getComponent();
                if (child == nullptr || ! child->isShowing())
                    continue;
                if (auto* s = dynamic_cast<juce::Slider*> (child))
                    GeneratorEditorScene::clickSliderEnd (*s);
                else if (auto* box = dynamic_cast<juce::ComboBox*> (child))
                    GeneratorEditorScene::stepList (*box);
                else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (child))
                    clickComponent (*toggle);
            }
        }
        // The seeds are 1, 2 and 3, so the random choices repeat from run to run.
        juce::Random random (round + 1);
        panel.randomizeParameters (random);

        juce::Component::SafePointer<GeneratorEditorPanel> weak (&panel);
        const auto learn = panel.buildLearnMenu();
        // The handlers are called directly with the result a menu would give, counted from 1: here
        // the first listed node, below the last one.
        GeneratorEditorPanel::handleLearnResult (weak, scene.generator->getId(), learn.nodeIds, 1);
        const auto fill = panel.buildVariationsMenu();
        GeneratorEditorPanel::handleVariationsResult (weak, scene.generator->getId(), fill.nodeIds, (int) fill.nodeIds.size());
    }

    // The edits may finish before the clock thread has done much, so at least 100 ticks are
    // awaited.
    while (ticks.load() < 100)
        std::this_thread::yield();
    // The flag must fall before the join, or the clock loop would not end and join() would wait
    // forever.
    running = false;
    clock.join();

    const juce::ScopedLock lock (scene.project->getGraphLock());
    const auto& st = scene.generator->getState (scene.generator->getActiveState());
    // Stepping the Scale list changes how many degrees there are, so the weights must have been
    // resized along with the scale.
    EXPECT_EQ (st.scale.degreeWeights.size(), getScaleIntervals (st.scale.scaleName).size());
    EXPECT_GT (target->getNumStates(), 1);
    EXPECT_GT (notesPlayed, 0);
}

} // namespace orvel::test::generatorEditorThreadTest
