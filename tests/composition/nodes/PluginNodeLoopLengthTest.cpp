#include "composition/nodes/PluginNode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace orvel::test::pluginNodeLoopLengthTest
{

// A saved length comes back as it was written; a damaged one (not a finite number) reads as the
// default, and a node restored from it still ticks and completes loops.
TEST (PluginNodeLoopLength, SavedLengthsRestoreAndDamagedOnesReadAsTheDefault)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<juce::var, double> cases[] = {
        { juce::var (8.0), 8.0 },    { juce::var (0.25), 0.25 },  { juce::var ("2.5"), 2.5 },
        { juce::var (nan), 4.0 },    { juce::var (inf), 4.0 },    { juce::var ("nan"), 4.0 },
        { juce::var ("beats"), 4.0 },
    };
    for (const auto& [stored, expected] : cases)
    {
        SCOPED_TRACE (stored.toString().toStdString());
        PluginNode source;
        auto tree = source.saveState();
        tree.setProperty ("pluginLoopLength", stored, nullptr);

        PluginNode node;
        node.setPluginLoopLength (16.0);
        node.restoreState (tree);
        EXPECT_DOUBLE_EQ (node.getPluginLoopLength(), expected);

        int loops = 0;
        node.onLoopCompleted = [&loops] { ++loops; };
        node.tick (expected - 0.125);
        EXPECT_EQ (loops, 0);
        node.tick (0.125);
        EXPECT_EQ (loops, 1);
    }
}

// A length that is not finite is ignored by the setter; the node keeps its length.
TEST (PluginNodeLoopLength, SetterIgnoresLengthsThatAreNotFinite)
{
    PluginNode node;
    node.setPluginLoopLength (6.0);
    for (const double bad : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity() })
    {
        node.setPluginLoopLength (bad);
        EXPECT_DOUBLE_EQ (node.getPluginLoopLength(), 6.0);
    }
}

// The clock thread ticks the node while the message thread changes the loop length: every tick
// sees one of the written lengths whole (the thread sanitizer build checks the access itself).
// The ticker stops once it has seen the writer's last length complete a loop.
TEST (PluginNodeLoopLength, ClockThreadTicksWhileTheLengthChanges)
{
    PluginNode node;
    std::atomic<int> loops { 0 };
    node.onLoopCompleted = [&loops] { loops.fetch_add (1); };
    std::atomic<bool> writerDone { false };

    std::thread clock ([&]
    {
        // Ticks until the writer is done and at least one loop of its final length has passed.
        int loopsAtEnd = -1;
        for (;;)
        {
            node.tick (0.25);
            if (writerDone.load() && loopsAtEnd < 0)
                loopsAtEnd = loops.load();
            if (loopsAtEnd >= 0 && loops.load() > loopsAtEnd)
                break;
        }
    });

    for (int i = 0; i < 20000; ++i)
        node.setPluginLoopLength (0.25 + 0.25 * (i % 8));
    node.setPluginLoopLength (1.0);
    writerDone.store (true);
    clock.join();

    EXPECT_GT (loops.load(), 0);
    EXPECT_DOUBLE_EQ (node.getPluginLoopLength(), 1.0);
}

} // namespace orvel::test::pluginNodeLoopLengthTest
