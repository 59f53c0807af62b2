/*
 * Plays eight nodes on one thread while another animates and paints the boxes that show them. The
 * vectors nodes, boxes and counters run in parallel, so index i means the same node in each. Both
 * sides share graphLock: the clock holds it while it changes the nodes, and each node carries a
 * pointer to it. The nodes are set up before the clock starts and looked at directly again only
 * after it has been joined, so those steps take no lock.
 */
#include "ui/canvas/boxes/BoxTestSupport.h"

#include "composition/nodes/io/MidiSplitterNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/Sequencer.h"
#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/transformers/rhythm/Arpeggiator.h"
#include "composition/transformers/rhythm/EuclideanRhythm.h"
#include "ui/canvas/boxes/NodeBoxFactory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace orvel::test::nodeBoxPlayingThreadsTest
{

// A clock thread ticks a node of every kind under the graph lock, feeding the transformers
// notes, while the message thread polls and paints their boxes at 60 frames a second: the
// boxes must follow along without a data race (run under ThreadSanitizer to check).
TEST (NodeBoxesWhilePlaying, FiveSecondsOfClockAndFramesSideBySide)
{
    juce::CriticalSection graphLock;
    std::vector<std::unique_ptr<CompositionNode>> nodes;
    auto pattern = std::make_unique<Pattern>();
    for (int i = 0; i < 8; ++i)
    {
        PatternNote n;
        n.pitch = 60 + i;
        n.start = i * 0.5;
        n.duration = 0.25;
        pattern->addNote (n);
    }
    pattern->onNoteEvent = [] (const NoteEvent&) {};
    auto rhythm = std::make_unique<Rhythm>();
    for (int step = 0; step < 16; ++step)
        rhythm->setHit (step % 8, step * 0.25, 0.9f);
    rhythm->onNoteEvent = [] (const NoteEvent&) {};
    auto generator = std::make_unique<Generator>();
    generator->onNoteEvent = [] (const NoteEvent&) {};
    auto arp = std::make_unique<Arpeggiator>();
    auto eucl = std::make_unique<EuclideanRhythm>();
    auto sequencer = std::make_unique<Sequencer>();
    sequencer->setStep (0, 0);
    sequencer->setStep (1, 1);
    // Plain pointers have to be taken before the moves below, which leave the unique_ptrs null.
    // The nodes themselves stay where they are on the heap.
    auto* arpNode = arp.get();
    auto* euclNode = eucl.get();
    auto* sequencerNode = sequencer.get();
    nodes.push_back (std::move (pattern));
    nodes.push_back (std::move (rhythm));
    nodes.push_back (std::move (generator));
    nodes.push_back (std::move (arp));
    nodes.push_back (std::move (eucl));
    nodes.push_back (std::move (sequencer));
    nodes.push_back (std::make_unique<MidiSplitterNode>());
    nodes.push_back (std::make_unique<PluginNode>());

    // Declared after the nodes, so the boxes are destroyed first and never point to a dead node.
    std::vector<std::unique_ptr<NodeComponent>> boxes;
    std::vector<RepaintCounter*> counters;
    for (auto& n : nodes)
    {
        n->nodeMutex = &graphLock;
        boxes.push_back (makeNodeBox (n.get(), nullptr));
        counters.push_back (&countRepaintsOf (*boxes.back()));
    }

    std::atomic<bool> running { true };
    std::thread clock ([&]
    {
        int step = 0;
        while (running.load())
        {
            {
                // The inner scope releases the lock before the sleep; otherwise the frames would
                // hardly get a turn.
                const juce::ScopedLock lock (graphLock);
                for (auto& n : nodes)
                    n->tick (0.02);
                // With a pause of 2 ms a pass, this comes round about every 50 ms. Three events in
                // four are note-ons; the fourth, as at step 75, is a note-off.
                if (++step % 25 == 0)
                {
                    NoteEvent e;
                    e.pitch = 48 + step % 24;
                    e.isNoteOn = (step / 25) % 4 != 3;
                    arpNode->receiveNoteEvent (e);
                    euclNode->receiveNoteEvent (e);
                    sequencerNode->advance();
                }
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
    });

    juce::Image image (juce::Image::ARGB, 200, 200, true, juce::SoftwareImageType());
    const auto end = juce::Time::getMillisecondCounterHiRes() + 5000.0;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        for (auto& box : boxes)
        {
            box->tick (1.0f / 60.0f);
            juce::Graphics g (image);
            box->paintEntireComponent (g, false);
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (16));
    }
    // The clock has to end before the checks read the nodes without the lock, and destroying a
    // thread that is still joinable would terminate the program.
    running = false;
    clock.join();

    for (size_t i = 0; i < boxes.size(); ++i)
    {
        const int type = nodes[i]->getNodeType();
        if (type == toInt (NodeType::plugin) || type == toInt (NodeType::midiSplitter))
            continue; // nothing of theirs changes here
        // Five seconds with a 16 ms pause give at most some 312 frames, so more than 10 repaints
        // is a loose bound that a slow machine can still meet.
        EXPECT_GT (counters[i]->count, 10) << boxes[i]->getTitle() << " followed the playing node";
    }
}

} // namespace orvel::test::nodeBoxPlayingThreadsTest
