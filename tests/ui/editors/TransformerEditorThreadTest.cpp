// Editing transformers while a clock thread plays notes through them: every write the panel
// makes is under the graph lock, so this runs clean under the thread sanitizer.

#include "composition/transformers/channels/MidiRoundRobin.h"
#include "composition/transformers/gates/ProbabilityGate.h"
#include "composition/transformers/learning/MarkovChain.h"
#include "composition/transformers/pitch/ScaleQuantizer.h"
#include "composition/transformers/rhythm/EuclideanRhythm.h"
#include "composition/transformers/time/Strum.h"
#include "ui/editors/TransformerEditorTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orvel::test::transformerEditorThreadTest
{

// Runs six kinds of transformer in turn. For each one a second thread feeds notes and ticks while
// this thread drags the knobs, steps the choice boxes, clicks the buttons and pumps UI messages
// for three rounds.
TEST (TransformerEditorThreads, ControlsEditWhileTheClockThreadTransformsNotes)
{
    ASSERT_TRUE (displayAvailable());
    std::vector<std::unique_ptr<Transformer>> kinds;
    kinds.push_back (std::make_unique<EuclideanRhythm>());
    kinds.push_back (std::make_unique<ScaleQuantizer>());
    kinds.push_back (std::make_unique<MarkovChain>());
    kinds.push_back (std::make_unique<MidiRoundRobin>());
    kinds.push_back (std::make_unique<ProbabilityGate>());
    kinds.push_back (std::make_unique<Strum>());

    for (auto& transformer : kinds)
    {
        SCOPED_TRACE (transformer->transformerType);
        juce::CriticalSection graphLock;
        // The transformer keeps a bare pointer to this lock and outlives the loop body that owns
        // it, so the pointer is cleared below once the clock has stopped.
        transformer->nodeMutex = &graphLock;   // as the project does when it adopts a node
        std::atomic<int> notesOut { 0 };
        // Relaxed order is enough because the total is read after the join, which already makes
        // the clock's increments visible.
        transformer->onNoteEvent = [&notesOut] (const NoteEvent&) { notesOut.fetch_add (1, std::memory_order_relaxed); };

        ShownTransformerEditor shown (transformer.get());
        std::atomic<bool> running { true };
        std::thread clock ([&]
        {
            int pitch = 48;
            while (running.load())
            {
                {
                    // The lock spans the note-on, both ticks and the note-off, so an edit made
                    // under the same lock falls between whole notes, not inside one.
                    const CompositionNode::GraphLock lock (&graphLock);
                    NoteEvent e;
                    e.pitch = pitch;
                    e.isNoteOn = true;
                    transformer->receiveNoteEvent (e);
                    transformer->tick (0.25);
                    e.isNoteOn = false;
                    transformer->receiveNoteEvent (e);
                    transformer->tick (0.25);
                }
                // Steps through 48 to 71 and wraps: 48 gives 48 + 1 % 24 = 49, and 71 gives 48 +
                // 24 % 24 = 48.
                pitch = 48 + (pitch - 47) % 24;
                std::this_thread::yield();
            }
        });

        for (int round = 0; round < 3; ++round)
        {
            for (auto* knob : shown.panel.knobs)
                if (knob != nullptr)
                    for (const bool up : { true, false })
                        shown.dragKnobToEnd (*knob, up);
            for (auto* box : shown.panel.choiceBoxes)
                if (box != nullptr)
                    for (const bool last : { true, false })
                        shown.stepChoiceToEnd (*box, last);
            clickComponent (shown.panel.enabledToggle);
            // A control that the current kind lacks is a null pointer.
            if (shown.panel.clearButton != nullptr)
                clickComponent (*shown.panel.clearButton);
            if (shown.panel.euclideanStrip != nullptr)
                shown.panel.euclideanStrip->pollStepPosition();
            shown.panel.refresh();
            pumpUiMessages (5);
        }

        running = false;
        // The join comes before the pointer is cleared and the locals go, since the clock uses the
        // lock, the flag and the transformer. Destroying a joinable thread would also call
        // std::terminate.
        clock.join();
        transformer->nodeMutex = nullptr;
        EXPECT_GT (notesOut.load() + transformer->getActivityCount(), 0) << "notes flowed while the panel edited";
        EXPECT_FALSE (shown.reports.empty());
    }
}

} // namespace orvel::test::transformerEditorThreadTest
