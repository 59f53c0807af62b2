// Damaged saved trees restored into nodes the clock is playing, as scene recall and presets do:
// every restore ends, nothing deadlocks and the clock keeps ticking.

#include "composition/clock/PolyrhythmClock.h"
#include "composition/nodes/io/OscOutputNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/transformers/time/Humanize.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iterator>
#include <ostream>
#include <string>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace liveRestoreTest
{

using namespace orvel;

namespace
{
/** Every property of the tree and of its children, at every depth, set to the value. */
juce::ValueTree damagedCopy (const juce::ValueTree& source, const juce::var& value)
{
    // The copy is deep, so the saved tree keeps its values and each damage value starts from the
    // same undamaged source.
    auto tree = source.createCopy();
    std::function<void (juce::ValueTree&)> damage = [&] (juce::ValueTree& t)
    {
        // Writing to names that already exist leaves the property count alone, so the index loop
        // visits each one once. Child types and order stay as they were, which means a restore
        // still finds its sections and meets the bad value inside them.
        for (int i = 0; i < t.getNumProperties(); ++i)
            t.setProperty (t.getPropertyName (i), value, nullptr);
        for (auto child : t)
            damage (child);
    };
    damage (tree);
    return tree;
}

// One node kind to run the test with. make returns a new node on each call, so the cases share no
// node.
struct KindCase
{
    const char* name;
    std::function<std::unique_ptr<CompositionNode>()> make;
};

// googletest picks this up by argument lookup when it prints a parameter; without it a failure
// would show the raw bytes of the struct.
void PrintTo (const KindCase& c, std::ostream* os) { *os << c.name; }

const std::vector<KindCase> kinds {
    { "Generator", [] { auto g = std::make_unique<Generator>(); g->addState(); g->addState(); return std::unique_ptr<CompositionNode> (std::move (g)); } },
    { "Pattern", [] { auto p = std::make_unique<Pattern>(); p->addState(); return std::unique_ptr<CompositionNode> (std::move (p)); } },
    { "Rhythm", [] { auto r = std::make_unique<Rhythm>(); r->setHit (1, 0.5, 0.8f); return std::unique_ptr<CompositionNode> (std::move (r)); } },
    { "Plugin", [] { auto p = std::make_unique<PluginNode>(); p->pairOutputs[1] = 2; return std::unique_ptr<CompositionNode> (std::move (p)); } },
    { "OscOutput", [] { return std::unique_ptr<CompositionNode> (std::make_unique<OscOutputNode>()); } },
    { "Humanize", [] { return std::unique_ptr<CompositionNode> (std::make_unique<Humanize>()); } },
};

class DamagedTreeIntoALiveNode : public ::testing::TestWithParam<KindCase> {};

TEST_P (DamagedTreeIntoALiveNode, RestoreEndsAndTheClockKeepsTicking)
{
    // Declared before the node, so it is destroyed after it: the node holds a pointer to this
    // clock's lock.
    PolyrhythmClock clock (120.0);
    auto node = GetParam().make();
    // Set before the thread starts, so restores on this thread and ticks on the other already use
    // the same lock.
    node->nodeMutex = &clock.getStateLock();
    const auto saved = node->saveState();
    clock.assignNode (node.get(), 0);

    std::atomic<bool> done { false };
    std::atomic<long> ticks { 0 };
    std::thread clockThread ([&]
    {
        while (! done.load())
        {
            clock.processTick (0.01);
            ++ticks;
        }
    });

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const juce::var damage[] = { nan, inf, -inf, 1.0e12, -1.0e12, 2147483647, -2147483647, 0, "text", "" };

    // Index of the first damage value the clock did not get past, or -1 for none. The loop stops
    // at the first one.
    long stalledAfter = -1;
    for (size_t i = 0; i < std::size (damage) && stalledAfter < 0; ++i)
    {
        // The node is not rebuilt between values, so each restore lands on whatever the previous
        // damage left behind.
        node->restoreState (damagedCopy (saved, damage[i]));
        (void) node->saveState();

        // The clock must get past this restore: a few more ticks, within a generous time.
        const long target = ticks.load() + 20;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        while (ticks.load() < target && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (ticks.load() < target)
            stalledAfter = (long) i;
    }

    // Stop and join come first, so nothing ticks the node while it is removed and reset. The
    // checks wait until after the join, since destroying a joinable std::thread ends the program.
    done.store (true);
    clockThread.join();
    clock.removeNode (node.get());
    node->reset();

    EXPECT_EQ (stalledAfter, -1) << "the clock stopped ticking after damage value " << stalledAfter;
    EXPECT_TRUE (std::isfinite (clock.getBeat()));
}

// googletest appends this to the test name, so each kind's name must be unique and made of
// letters, digits or underscores.
std::string kindName (const ::testing::TestParamInfo<KindCase>& kind) { return kind.param.name; }

INSTANTIATE_TEST_SUITE_P (LiveRestore, DamagedTreeIntoALiveNode, ::testing::ValuesIn (kinds), kindName);

} // namespace

} // namespace liveRestoreTest
