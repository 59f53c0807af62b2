/*
 * Checks MixerChannelPlugin in two ways: through offline renders of a small track, and by handing
 * it buffers directly. In the renders a source of known level feeds the channel, whose audible
 * slots add up to one gain for each side, so the expected output is the source level times that
 * sum. Settings reach the plug-in through its setters, which serve the single-threaded cases, the
 * check for allocations and locks, and the test where a second thread writes during a render.
 * Meters are read after the render that fills them. Each test builds its own engine and edit, so
 * no slot setting carries over from one to another.
 */
#include "audio/OwnPluginTestSupport.h"
#include "engine/plugins/FourOscPlugin.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <thread>

namespace mixerChannelPluginTest
{

using namespace orvel;
using namespace orvel::test;
using orvel::engine::test::renderOptions;

namespace
{
// The two sides differ so that swapped channels show up as a wrong value.
constexpr float srcLeft = 0.5f, srcRight = 0.25f;

/** A track: constant stereo source, mixer channel, probe, then the track's volume and meter. */
struct ChannelEdit
{
    // List position is signal order: the source at 0 feeds the mixer at 1, and the probe at 2 sees
    // what the mixer leaves in the buffer before the track's own volume and meter run.
    ChannelEdit()
    {
        track = edit->insertNewAudioTrack();
        source = insertPluginAt<StereoSourcePlugin> (*edit, *track, StereoSourcePlugin::xmlTypeName, 0);
        mixer = insertPluginAt<MixerChannelPlugin> (*edit, *track, MixerChannelPlugin::xmlTypeName, 1);
        probe = insertPluginAt<ProbePlugin> (*edit, *track, ProbePlugin::xmlTypeName, 2);
        source->left = srcLeft;
        source->right = srcRight;
    }

    /** The last rendered sample of each channel (the engine's gain ramps have settled). */
    std::pair<float, float> render()
    {
        const auto out = engine::OfflineRenderer::renderToBuffer (*edit, renderOptions (0.05));
        const int last = out.getNumSamples() - 1;
        // Covers every sample of the render, although only the last one is returned: a NaN early
        // on would otherwise go unseen.
        EXPECT_TRUE (std::isfinite (out.getMagnitude (0, out.getNumSamples())));
        return { out.getSample (0, last), out.getSample (1, last) };
    }

    // Declaration order matters: the edit is made from the engine, and destruction runs backwards,
    // so the plug-in references go first, then the edit, then the engine.
    OwnPluginTestEngine t;
    std::unique_ptr<engine::Edit> edit = t.newEdit();
    engine::AudioTrack* track = nullptr;
    juce::ReferenceCountedObjectPtr<StereoSourcePlugin> source;
    juce::ReferenceCountedObjectPtr<MixerChannelPlugin> mixer;
    juce::ReferenceCountedObjectPtr<ProbePlugin> probe;
};

// Writes all five settings, so a second call for the same slot resets pan, mute and solo to the
// defaults unless they are passed again. Soloing a slot here does not tell the plug-in that a solo
// exists somewhere; a test that wants solo to take effect also calls setAnySolo.
void slot (MixerChannelPlugin& m, int k, float gain, float pan = 0.0f, bool muted = false, bool soloed = false)
{
    m.setSlotActive (k, true);
    m.setSlotGain (k, gain);
    m.setSlotPan (k, pan);
    m.setSlotMuted (k, muted);
    m.setSlotSoloed (k, soloed);
}
} // namespace

TEST (MixerChannel, GainPanMuteAndSoloRenderedThroughTheEngine)
{
    const float half = std::sqrt (0.5f);
    // The output factors are multiplied by the source levels at check time, after setUp may have
    // changed them, while the meter values are absolute.
    struct Case
    {
        const char* what;
        std::function<void (ChannelEdit&)> setUp;
        float left, right;           // output relative to the source's levels
        float meterLeft, meterRight; // slot 0's meter
    };
    // Two rules run through the table. Pan only turns down the far side: -0.5 keeps left at 1 and
    // scales right by sqrt(0.5), about 0.7071. The meter reads after gain and pan but before mute,
    // solo and the audibility limit, so a slot with gain 1e-4 puts out 0 yet meters 1e-4 * 0.5 =
    // 0.00005 on the left.
    const Case cases[] = {
        { "no active slot", [] (ChannelEdit&) {}, 0, 0, 0, 0 },
        { "unity", [] (ChannelEdit& e) { slot (*e.mixer, 0, 1.0f); }, 1, 1, srcLeft, srcRight },
        { "pan hard right", [] (ChannelEdit& e) { slot (*e.mixer, 0, 0.8f, 1.0f); }, 0, 0.8f, 0, 0.8f * srcRight },
        { "pan hard left", [] (ChannelEdit& e) { slot (*e.mixer, 0, 1.0f, -1.0f); }, 1, 0, srcLeft, 0 },
        { "pan -0.5", [] (ChannelEdit& e) { slot (*e.mixer, 0, 0.5f, -0.5f); }, 0.5f, 0.5f * half, 0.5f * srcLeft,
          0.5f * half * srcRight },
        { "pan beyond the range is clamped", [] (ChannelEdit& e) { slot (*e.mixer, 0, 1.0f, 7.0f); }, 0, 1, 0, srcRight },
        { "two slots summed",
          [] (ChannelEdit& e) {
              // The output carries 0.5 + 0.25 = 0.75, while slot 0's meter shows its own share
              // only, 0.5 * 0.5 = 0.25 on the left.
              slot (*e.mixer, 0, 0.5f);
              slot (*e.mixer, 5, 0.25f);
          },
          0.75f, 0.75f, 0.5f * srcLeft, 0.5f * srcRight },
        { "muted slot", [] (ChannelEdit& e) { slot (*e.mixer, 0, 1.0f, 0.0f, true); }, 0, 0, srcLeft, srcRight },
        { "solo elsewhere silences an unsoloed slot but it still meters",
          [] (ChannelEdit& e) {
              slot (*e.mixer, 0, 1.0f);
              // The flag alone is enough to silence slot 0: no slot of this channel is soloed, as
              // when the solo sits on another track.
              e.mixer->setAnySolo (true);
          },
          0, 0, srcLeft, srcRight },
        { "solo picks the soloed slot of the track",
          [] (ChannelEdit& e) {
              // With the flag set only slot 1 passes, giving 0.25 rather than the sum of 0.75.
              slot (*e.mixer, 0, 0.5f);
              slot (*e.mixer, 1, 0.25f, 0.0f, false, true);
              e.mixer->setAnySolo (true);
          },
          0.25f, 0.25f, 0.5f * srcLeft, 0.5f * srcRight },
        { "gain exactly 1e-4 is not audible", [] (ChannelEdit& e) { slot (*e.mixer, 0, 1.0e-4f); }, 0, 0,
          1.0e-4f * srcLeft, 1.0e-4f * srcRight },
        { "gain just above 1e-4 is audible", [] (ChannelEdit& e) { slot (*e.mixer, 0, 2.0e-4f); }, 2.0e-4f, 2.0e-4f,
          2.0e-4f * srcLeft, 2.0e-4f * srcRight },
        { "level below -100 dB is silence", [] (ChannelEdit& e) {
             slot (*e.mixer, 0, 1.0f);
             e.mixer->setSlotGainDb (0, -120.0f);
         }, 0, 0, 0, 0 },
        { "-6 dB", [] (ChannelEdit& e) {
             // The dB call replaces the gain of 1 set just before: 10^(-6/20) = 0.501187.
             slot (*e.mixer, 0, 1.0f);
             e.mixer->setSlotGainDb (0, -6.0f);
         }, 0.501187f, 0.501187f, 0.501187f * srcLeft, 0.501187f * srcRight },
        { "mono source", [] (ChannelEdit& e) {
             e.source->right = 0.0f;
             slot (*e.mixer, 0, 0.5f, 0.5f);
         }, 0.5f * half, 0, 0.5f * half * srcLeft, 0 },
        { "non-finite and out-of-range writes are ignored",
          [] (ChannelEdit& e) {
              // These valid values must survive everything below. The expected output is theirs:
              // 0.5 on the left and 0.5 * 0.7071 on the right.
              slot (*e.mixer, 0, 0.5f, -0.5f);
              const float nan = std::numeric_limits<float>::quiet_NaN();
              const float inf = std::numeric_limits<float>::infinity();
              e.mixer->setSlotGain (0, nan);
              e.mixer->setSlotGain (0, inf);
              e.mixer->setSlotGainDb (0, nan);
              e.mixer->setSlotGainDb (0, inf);
              e.mixer->setSlotPan (0, nan);
              // Indices just below the slots, just past them and far outside. The gain of 8 makes
              // a write that landed in a real slot stand out against the expected 0.5.
              for (int bad : { -1, 16, 1 << 30 })
              {
                  e.mixer->setSlotActive (bad, true);
                  e.mixer->setSlotGain (bad, 8.0f);
                  e.mixer->setSlotSoloed (bad, true);
              }
          },
          0.5f, 0.5f * half, 0.5f * srcLeft, 0.5f * half * srcRight },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ChannelEdit e;
        c.setUp (e);
        const auto [l, r] = e.render();
        EXPECT_NEAR (l, c.left * (e.source->left.load()), 1.0e-6f);
        EXPECT_NEAR (r, c.right * (e.source->right.load()), 1.0e-6f);
        const auto meter = e.mixer->getSlotMeter (0);
        EXPECT_NEAR (meter.left, c.meterLeft, 1.0e-6f);
        EXPECT_NEAR (meter.right, c.meterRight, 1.0e-6f);
        // When both sides end up silent, the buffer must arrive at the probe marked as clear, not
        // merely filled with zeros; when either side sounds, the mark must be absent.
        EXPECT_EQ (e.probe->lastBlockClear, c.left == 0.0f && c.right == 0.0f);
    }
}

// Renders the same three-note chord without the channel, with it at gain 1, and with it at gain
// 0.5. Comparing bytes is stricter than comparing floats, since even 0.0 and -0.0 differ, so unity
// gain may not alter a sample in any way.
TEST (MixerChannel, UnityGainLeavesASynthBitIdentical)
{
    auto renderSynth = [] (bool withChannel, bool unity) {
        OwnPluginTestEngine t;
        auto edit = t.newEdit();
        auto* track = edit->insertNewAudioTrack();
        insertPluginAt<engine::FourOscPlugin> (*edit, *track, "4osc", 0);
        if (withChannel)
        {
            auto mixer = insertPluginAt<MixerChannelPlugin> (*edit, *track, MixerChannelPlugin::xmlTypeName, 1);
            slot (*mixer, 2, unity ? 1.0f : 0.5f);
        }
        for (int note : { 48, 55, 64 })
            track->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, note, (juce::uint8) 110));
        return engine::OfflineRenderer::renderToBuffer (*edit, renderOptions (0.5));
    };

    const auto plain = renderSynth (false, true);
    const auto unity = renderSynth (true, true);
    const auto halved = renderSynth (true, false);
    // Guards the comparisons below: two silent renders would match without proving anything.
    ASSERT_GT (plain.getMagnitude (0, 0, plain.getNumSamples()), 0.05f);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (std::memcmp (plain.getReadPointer (ch), unity.getReadPointer (ch),
                                sizeof (float) * (size_t) plain.getNumSamples()),
                   0);
        EXPECT_NEAR (halved.getRMSLevel (ch, 0, halved.getNumSamples()), 0.5f * plain.getRMSLevel (ch, 0, plain.getNumSamples()),
                     1.0e-5f);
    }
}

// The source writes NaN and -infinity into the first two samples of each block. Multiplying by the
// gain would keep both broken, so they have to be replaced; the intact samples come out at 0.5 * 2
// = 1.
TEST (MixerChannel, BrokenSamplesBecomeZeroBeforeGain)
{
    ChannelEdit e;
    e.source->brokenSamples = true;
    slot (*e.mixer, 0, 2.0f);
    const auto out = engine::OfflineRenderer::renderToBuffer (*e.edit, renderOptions (0.02));
    for (int i = 0; i < out.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (out.getSample (0, i))) << i;
    // Index 64 is a block's first sample only while the render's block size divides 64; another
    // block size in the options would move these checks.
    EXPECT_EQ (out.getSample (0, 64), 0.0f);     // a block's first sample was NaN
    EXPECT_EQ (out.getSample (0, 65), 0.0f);     // the second -inf
    EXPECT_NEAR (out.getSample (0, 66), 1.0f, 1.0e-6f);
    EXPECT_NEAR (e.mixer->getSlotMeter (0).left, 1.0f, 1.0e-6f); // the peak ignores them
}

// Calls applyToBuffer without a renderer, which allows a mono buffer, a range inside a buffer and
// a null buffer. The same context is reused throughout, so each part changes only the fields it
// needs.
TEST (MixerChannel, BuffersAndRangesTheTrackPlanDoesNotMake)
{
    OwnPluginTestEngine t;
    auto edit = t.newEdit();
    auto mixer = insertPluginAt<MixerChannelPlugin> (*edit, *edit->insertNewAudioTrack(), MixerChannelPlugin::xmlTypeName, 0);

    // A mono buffer: only channel 0 is scaled by the left total, the right meter reads 0.
    juce::AudioBuffer<float> mono (1, 32);
    juce::FloatVectorOperations::fill (mono.getWritePointer (0), 0.5f, 32);
    slot (*mixer, 0, 0.5f, 0.5f);
    engine::PluginRenderContext rc;
    rc.destBuffer = &mono;
    rc.bufferNumSamples = 32;
    mixer->applyToBuffer (rc);
    EXPECT_FLOAT_EQ (mono.getSample (0, 31), 0.5f * 0.5f * std::sqrt (0.5f));
    EXPECT_FLOAT_EQ (mixer->getSlotMeter (0).left, 0.5f * 0.5f * std::sqrt (0.5f));
    EXPECT_EQ (mixer->getSlotMeter (0).right, 0.0f);

    // Silencing part of a buffer clears only that range and does not mark the buffer clear.
    juce::AudioBuffer<float> stereo (2, 64);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (stereo.getWritePointer (ch), 0.25f, 64);
    // Slot 0 was the only active one, so the channel now has nothing to play and must silence its
    // range.
    mixer->setSlotActive (0, false);
    EXPECT_FALSE (mixer->hasActiveSlots());
    rc.destBuffer = &stereo;
    rc.bufferStartSample = 16;
    rc.bufferNumSamples = 32;
    mixer->applyToBuffer (rc);
    // The mark covers a whole JUCE buffer. Setting it here would declare samples 0 to 15 and 48 to
    // 63 silent while they still hold 0.25.
    EXPECT_FALSE (stereo.hasBeenCleared());
    EXPECT_EQ (stereo.getSample (1, 15), 0.25f);
    EXPECT_EQ (stereo.getSample (1, 16), 0.0f);
    EXPECT_EQ (stereo.getSample (1, 47), 0.0f);
    EXPECT_EQ (stereo.getSample (0, 48), 0.25f);

    // No buffer or no samples: nothing happens.
    rc.destBuffer = nullptr;
    mixer->applyToBuffer (rc);
}

TEST (MixerChannel, ApplyToBufferNeitherAllocatesNorLocks)
{
    ChannelEdit e;
    slot (*e.mixer, 0, 0.5f, 0.3f);
    // Slot 9 is soloed, so it stays audible when the solo flag goes up, while slot 0 drops out.
    slot (*e.mixer, 9, 0.25f, -0.7f, false, true);
    engine::OfflineRenderer renderer (*e.edit, renderOptions (2.0));
    juce::AudioBuffer<float> out (2, 64);
    // Runs the first blocks uncounted, so that one-time setup in the engine is not charged to the
    // plug-in. With the 500 below that makes 520 blocks of at most 64 samples, 33280 in all, which
    // fits in 2 seconds at any rate above 16640 Hz.
    for (int i = 0; i < 20; ++i)
        renderer.renderNextBlock (out, 0);

    std::uint64_t allocations = 0, locks = 0;
    for (int i = 0; i < 500; ++i)
    {
        // Switches solo every 25 blocks, so both ways of summing the slots are measured.
        e.mixer->setAnySolo (i % 50 < 25); // the writers' work, not counted
        e.mixer->setSlotGainDb (0, (float) -(i % 40));
        const ScopedRealtimeCheck check;
        renderer.renderNextBlock (out, 0);
        allocations += check.allocations();
        locks += check.locks();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
}

TEST (MixerChannel, SlotsWrittenFromAnotherThreadWhileTheEngineRendersTakeEffectByTheNextBlock)
{
    ChannelEdit e;
    slot (*e.mixer, 0, 1.0f);
    std::atomic<bool> done { false };
    std::thread writer ([&] {
        for (int i = 0; ! done.load(); ++i)
        {
            // Gain runs from 0 to -23 dB and pan from -1 to 1, so whatever mix of old and new
            // settings a block picks up, its gain cannot pass 1. That is what makes the bound on
            // the loudest sample valid.
            e.mixer->setSlotGainDb (0, (float) -(i % 24));
            e.mixer->setSlotPan (0, (float) (i % 21 - 10) / 10.0f);
            e.mixer->setSlotMuted (0, i % 7 == 0);
            e.mixer->setAnySolo (i % 11 == 0);
            (void) e.mixer->getSlotMeter (0);
        }
    });

    engine::OfflineRenderer renderer (*e.edit, renderOptions (1.0));
    juce::AudioBuffer<float> out (2, 64);
    float loudest = 0.0f;
    while (! renderer.isFinished())
    {
        const int written = renderer.renderNextBlock (out, 0);
        loudest = juce::jmax (loudest, out.getMagnitude (0, 0, written), out.getMagnitude (1, 0, written));
    }
    done = true;
    // The writer has to be finished before the settled values go in, or it could overwrite them.
    writer.join();
    EXPECT_LE (loudest, srcLeft + 1.0e-6f); // no slot setting ever exceeds unity

    // Settled writes: the next rendered block follows them exactly.
    e.mixer->setSlotGainDb (0, -6.0f);
    e.mixer->setSlotPan (0, 0.0f);
    e.mixer->setSlotMuted (0, false);
    e.mixer->setAnySolo (false);
    const auto [l, r] = e.render();
    EXPECT_NEAR (l, 0.501187f * srcLeft, 1.0e-6f);
    EXPECT_NEAR (r, 0.501187f * srcRight, 1.0e-6f);
}

} // namespace mixerChannelPluginTest
