// The hand-off of new texts to the clock thread. This file needs only the node and the
// mini-notation code, so it can be built on its own with ThreadSanitizer.

#include "composition/nodes/LiveCode.h"
#include "composition/nodes/LiveCodeTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

namespace orvel::test::liveCodeRaceTest
{

using namespace liveCodeTestSupport;

TEST (LiveCode, SetTextRacingTheTicksIsClean)
{
    // The clock thread ticks (under the graph lock, as the clock does) while the message thread
    // keeps setting texts and reading the status; the hand-off must neither tear a tree nor lose
    // a note-off. Run under ThreadSanitizer for the data races themselves.
    LiveCode node;
    juce::CriticalSection graph;
    node.nodeMutex = &graph;
    std::mutex sent;
    NoteRecorder recorder;
    node.onNoteEvent = [&] (const NoteEvent& e)
    {
        const std::lock_guard<std::mutex> guard (sent);
        recorder.events.push_back (e);
    };
    node.setText ("c4 e4");

    constexpr int clockTicks = 128 * 24;   // 24 cycles of 4 beats
    std::atomic<int> ticked { 0 };
    std::thread clock ([&]
    {
        for (int i = 0; i < clockTicks; ++i)
        {
            {
                const CompositionNode::GraphLock lock (node.nodeMutex);
                node.tick (1.0 / 32.0);
            }
            ticked.store (i + 1, std::memory_order_release);
            if (i % 16 == 0)
                std::this_thread::yield();
        }
    });

    const char* texts[] { "c4 e4 g4", "c4 [e4", "<c4 e4>*4", "", "c4(3,8)" };
    int edits = 0;
    while (ticked.load (std::memory_order_acquire) < clockTicks)
    {
        const auto* text = texts[edits++ % 5];
        node.setText (text);
        EXPECT_EQ (node.getText(), text);
        const auto status = node.getParseResult();
        EXPECT_EQ (status.ok, juce::String (text) != "c4 [e4") << text;
        EXPECT_LE (node.getCycleEvents().size(), (size_t) LiveCode::maxPhases);
    }
    clock.join();
    EXPECT_GT (edits, 0);

    // What played came from the texts; after a reset nothing is left sounding.
    const std::set<int> playable { 72, 76, 79 };
    for (const auto& e : recorder.events)
        EXPECT_TRUE (playable.count (e.pitch) == 1) << e.pitch;
    node.reset();
    expectAllEnded (recorder);

    // A new text still takes over at the next cycle boundary.
    node.setText ("g4");
    recorder.events.clear();
    tickFor (node, 12.0);
    std::vector<int> fromSecondCycle;
    for (const auto& on : recorder.ons())
        if (on.time >= 4.0)
            fromSecondCycle.push_back (on.pitch);
    EXPECT_EQ (fromSecondCycle, (std::vector<int> { 79, 79 }));
}

} // namespace orvel::test::liveCodeRaceTest
