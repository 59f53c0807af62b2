/*
 * Feeds a real utility plug-in a known 64-sample block and compares what comes back with values
 * worked out from the same input. A test builds its own DirectUtility, changes parameters by ID
 * with set() and renders through process(). Parameter changes glide, so a test that expects the
 * final sound calls settle() before process(), while the glide and real-time tests leave that out
 * on purpose. The mono test uses the same fixture with one channel, and the save test hands the
 * plug-in's state to a second instance.
 */
#include "audio/OwnPluginTestSupport.h"
#include "audio/UtilityPlugin.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>

namespace utilityPluginTest
{

using namespace orvel;
using namespace orvel::engine;

namespace
{
// Small enough that the glide test can tell the tenth block from the eleventh.
constexpr int utilBlock = 64;

/** A utility plug-in fed a fixed stereo block: left and right hold distinct, irrational-ish
    samples so that exact results can be told apart. */
struct DirectUtility
{
    DirectUtility()
    {
        // The member takes its reference before the temporary returned by createNewPlugin dies at
        // the end of the statement, so the plug-in survives it.
        plugin = dynamic_cast<UtilityPlugin*> (edit->getPluginCache().createNewPlugin (UtilityPlugin::xmlTypeName).get());
    }

    // The offset keeps sample 0 away from zero: left starts at 0.01 and right at 0.18. The gain
    // test divides by leftIn (5), about 0.154.
    static float leftIn (int i) { return 0.3f * std::sin (0.1f * (float) i) + 0.01f; }
    static float rightIn (int i) { return 0.2f * std::cos (0.37f * (float) i) - 0.02f; }

    // With one channel the block carries just the left signal. The buffer is filled afresh for
    // each call, so earlier output never feeds back in, but the plug-in keeps its smoothing state
    // from call to call.
    juce::AudioBuffer<float> process (int channels = 2)
    {
        juce::AudioBuffer<float> b (channels, utilBlock);
        for (int i = 0; i < utilBlock; ++i)
        {
            b.setSample (0, i, leftIn (i));
            if (channels > 1)
                b.setSample (1, i, rightIn (i));
        }
        PluginRenderContext rc;
        rc.destBuffer = &b;
        rc.bufferNumSamples = utilBlock;
        plugin->applyToBuffer (rc);
        return b;
    }

    void set (const char* id, float value)
    {
        // An ID that matches no parameter changes nothing and reports nothing, so a misspelt one
        // shows up as a failed expectation later. Synchronous notification means listeners have
        // run before the next block.
        for (auto* p : plugin->getAutomatableParameters())
            if (p->getParameterID() == id)
                p->setParameter (value, juce::sendNotificationSync);
    }

    /** Runs binding passes until the smoothed values have settled. */
    void settle()
    {
        // No test audio is attached to these passes. The count lies well above the 11 blocks after
        // which the gain test finds a step within one percent.
        for (int i = 0; i < 80; ++i)
            plugin->applyToBuffer (PluginRenderContext {});
    }

    // Order matters: the edit is made from the engine, and members are destroyed in reverse, so
    // the plug-in reference goes first, then the edit, then the engine.
    orvel::test::OwnPluginTestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
    juce::ReferenceCountedObjectPtr<UtilityPlugin> plugin;
};
} // namespace

TEST (UtilityPlugin, SevenParametersInOrderWithTheirRanges)
{
    DirectUtility u;
    const auto params = u.plugin->getAutomatableParameters();
    // Asserted rather than expected, because the loop below indexes seven entries.
    ASSERT_EQ (params.size(), 7);
    const struct { const char* id; const char* name; float lo, hi, def; } rows[] = {
        { "utilGain", "Gain", -24, 24, 0 },       { "utilBalance", "Balance", -1, 1, 0 }, { "utilWidth", "Width", 0, 2, 1 },
        { "utilMono", "Mono", 0, 1, 0 },          { "utilInvertL", "Invert L", 0, 1, 0 }, { "utilInvertR", "Invert R", 0, 1, 0 },
        { "utilSwap", "Swap L/R", 0, 1, 0 },
    };
    for (int i = 0; i < 7; ++i)
    {
        SCOPED_TRACE (rows[i].id);
        EXPECT_EQ (params[i]->getParameterID(), rows[i].id);
        EXPECT_EQ (params[i]->getParameterName(), rows[i].name);
        EXPECT_EQ (params[i]->getValueRange().start, rows[i].lo);
        EXPECT_EQ (params[i]->getValueRange().end, rows[i].hi);
        EXPECT_EQ (params[i]->getCurrentValue(), rows[i].def);
    }
    EXPECT_EQ (u.plugin->getSelectableDescription(), "Utility Plugin");
}

TEST (UtilityPlugin, DefaultsLeaveTheAudioBitIdentical)
{
    DirectUtility u;
    // Exact equality from the first block on, without settling, shows that the defaults neither
    // glide in nor round the samples.
    for (int block = 0; block < 3; ++block)
    {
        const auto out = u.process();
        for (int i = 0; i < utilBlock; ++i)
        {
            ASSERT_EQ (out.getSample (0, i), DirectUtility::leftIn (i));
            ASSERT_EQ (out.getSample (1, i), DirectUtility::rightIn (i));
        }
    }
}

TEST (UtilityPlugin, SettledSettingsShapeTheStereoImage)
{
    using Fn = float (*) (float l, float r);
    // The expected outputs are functions of the two input samples at the same index. Lambdas
    // without captures convert to these plain function pointers.
    struct Case
    {
        const char* name;
        std::vector<std::pair<const char*, float>> settings;
        Fn left, right;
    };
    // Width scales the side part: with l = 0.2 and r = 0.1, mid is 0.15 and side 0.05, so width 2
    // gives 0.15 + 2 x 0.05 = 0.25, the same as 1.5 l - 0.5 r. Balance lowers the side it moves
    // away from and leaves the other alone. Swap comes before invert: with both set, the left
    // output is -r, not r.
    const Case cases[] = {
        { "width 0", { { "utilWidth", 0.0f } }, [] (float l, float r) { return (l + r) * 0.5f; },
          [] (float l, float r) { return (l + r) * 0.5f; } },
        { "mono", { { "utilMono", 1.0f } }, [] (float l, float r) { return (l + r) * 0.5f; },
          [] (float l, float r) { return (l + r) * 0.5f; } },
        { "width 2", { { "utilWidth", 2.0f } }, [] (float l, float r) { return 1.5f * l - 0.5f * r; },
          [] (float l, float r) { return 1.5f * r - 0.5f * l; } },
        { "balance 0.25", { { "utilBalance", 0.25f } }, [] (float l, float) { return l * 0.75f; },
          [] (float, float r) { return r; } },
        { "balance -1", { { "utilBalance", -1.0f } }, [] (float l, float) { return l; }, [] (float, float) { return 0.0f; } },
        { "swap with invert left", { { "utilSwap", 1.0f }, { "utilInvertL", 1.0f } }, [] (float, float r) { return -r; },
          [] (float l, float) { return l; } },
        { "invert right", { { "utilInvertR", 1.0f } }, [] (float l, float) { return l; }, [] (float, float r) { return -r; } },
        { "switches act from the midpoint", { { "utilSwap", 0.5f } }, [] (float, float r) { return r; },
          [] (float l, float) { return l; } },
        { "below the midpoint they are off", { { "utilSwap", 0.49f } }, [] (float l, float) { return l; },
          [] (float, float r) { return r; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh plug-in per case keeps one case's settings out of the next.
        DirectUtility u;
        for (const auto& [id, value] : c.settings)
            u.set (id, value);
        u.settle();
        const auto out = u.process();
        for (int i = 0; i < utilBlock; ++i)
        {
            const float l = DirectUtility::leftIn (i), r = DirectUtility::rightIn (i);
            ASSERT_NEAR (out.getSample (0, i), c.left (l, r), 1.0e-5f) << i;
            ASSERT_NEAR (out.getSample (1, i), c.right (l, r), 1.0e-5f) << i;
        }
    }
}

TEST (UtilityPlugin, AGainStepIsWithinOnePercentAfterElevenBlocks)
{
    DirectUtility u;
    u.set ("utilGain", 12.0f);
    for (int block = 1; block <= 11; ++block)
    {
        const auto out = u.process();
        const float gainDb = u.plugin->getWorkingValues().gainDb;
        // One percent of the 12 dB step is 0.12 dB. The two checks bracket the glide: a faster one
        // fails here at block 10, a slower one fails at block 11.
        if (block == 10)
        {
            EXPECT_GT (std::abs (gainDb - 12.0f), 0.12f) << "still gliding after ten blocks";
        }
        if (block == 11)
        {
            EXPECT_LT (std::abs (gainDb - 12.0f), 0.12f);
            // Sample 5 must already carry the gain that the working values report after the block.
            EXPECT_NEAR (out.getSample (0, 5) / DirectUtility::leftIn (5), juce::Decibels::decibelsToGain (gainDb), 1.0e-4f);
        }
    }
}

TEST (UtilityPlugin, AMonoBufferWithWidthAndSwapIsOnlyGainScaled)
{
    DirectUtility u;
    // In stereo these three settings would change the left channel; a balance of 1, by the rule
    // that 0.25 gives left x 0.75, would silence it. With one channel the -6 dB gain, a factor of
    // about 0.501, is what remains.
    u.set ("utilWidth", 0.0f);
    u.set ("utilSwap", 1.0f);
    u.set ("utilBalance", 1.0f);
    u.set ("utilGain", -6.0f);
    u.settle();
    const auto out = u.process (1);
    const float g = juce::Decibels::decibelsToGain (-6.0f);
    for (int i = 0; i < utilBlock; ++i)
        ASSERT_NEAR (out.getSample (0, i), DirectUtility::leftIn (i) * g, 1.0e-6f) << i;
}

TEST (UtilityPlugin, SavedSettingsAreWhereANewPluginStarts)
{
    DirectUtility u;
    u.set ("utilGain", 6.0f);
    u.set ("utilMono", 1.0f);
    u.set ("utilWidth", 1.6f);
    // A deep copy, so the restored plug-in does not share its state tree with the original.
    const auto saved = u.plugin->state.createCopy();

    auto restored = u.edit->getPluginCache().createNewPlugin (saved);
    auto* copy = dynamic_cast<UtilityPlugin*> (restored.get());
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->gainDb->getCurrentValue(), 6.0f);
    EXPECT_EQ (copy->mono->getCurrentValue(), 1.0f);
    // Read before a single block has run, so the working value must start at the saved one.
    EXPECT_EQ (copy->getWorkingValues().gainDb, 6.0f) << "no glide from 0 dB";
    EXPECT_FLOAT_EQ (copy->width->getCurrentValue(), 1.6f) << "a saved width is not reset";
    EXPECT_FLOAT_EQ (copy->getWorkingValues().width, 1.6f);
}

TEST (UtilityPlugin, ProcessingNeitherAllocatesNorLocks)
{
    DirectUtility u;
    u.set ("utilWidth", 1.5f);
    u.set ("utilGain", 3.0f);
    u.set ("utilSwap", 1.0f);
    // Allocated before the check begins, so that the buffer's own memory is not counted.
    juce::AudioBuffer<float> b (2, utilBlock);
    b.clear();
    PluginRenderContext rc;
    rc.destBuffer = &b;
    rc.bufferNumSamples = utilBlock;

    orvel::test::ScopedRealtimeCheck check;
    // Nothing was settled, so these blocks run while the parameters are still gliding.
    for (int i = 0; i < 16; ++i)
        u.plugin->applyToBuffer (rc);
    // Stopped before the expectations, whose own work could allocate or lock.
    check.stop();
    EXPECT_EQ (check.allocations(), 0u);
    EXPECT_EQ (check.locks(), 0u);
}

} // namespace utilityPluginTest
