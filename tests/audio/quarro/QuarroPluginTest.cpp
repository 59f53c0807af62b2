/*
 * Drives an eight-channel drum synth plugin block by block at 44.1 kHz and checks its samples,
 * parameters and patch trees against numbers worked out by hand. A case builds a DirectQuarro,
 * changes settings through set() or the automatable parameters, queues notes with hit() and
 * examines the buffer that render() returns. Parameters are smoothed, so a case that changes one
 * and needs its value from the first sample calls settle() before the hit. The patch cases feed
 * trees to restorePatchTree() and read the result back through createPatchTree(), the parameters
 * and the plugin's atomic fields.
 */
#include "audio/OwnPluginTestSupport.h"
#include "audio/quarro/QuarroPlugin.h"
#include "base/LogLines.h"
#include "support/BlocksOnAnotherThread.h"
#include "support/RealtimeGuard.h"

#include <gtest/gtest.h>

#include <optional>

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace quarroPluginTest
{

using namespace orvel;
using namespace orvel::engine;

namespace
{
constexpr double testRate = 44100.0;
constexpr int testBlock = 512;
// Equal-power pan at the centre: cos(pi/4) is about 0.7071 for both sides, so the squares of the
// two gains add up to 1. Tests that need absolute sample values multiply by it.
const float centreGain = std::cos (juce::MathConstants<float>::pi / 4.0f);

/** A drum synth driven directly, block by block; every hit of a block starts at its first sample. */
struct DirectQuarro
{
    DirectQuarro()
    {
        // The temporary reference from createNewPlugin() lives until the end of this statement, so
        // the member takes its own reference before that one is dropped.
        plugin = dynamic_cast<QuarroPlugin*> (edit->getPluginCache().createNewPlugin (QuarroPlugin::xmlTypeName).get());
        PluginInitialisationInfo info;
        info.sampleRate = testRate;
        info.blockSizeSamples = testBlock;
        plugin->initialise (info);
        midi.reserve (64);
    }

    // Queues the note without rendering; it sounds in the next applyToBuffer() call that receives
    // the midi array. A velocity of 0 produces what MIDI treats as a note-off.
    void hit (int note, int velocity = 127, int channel = 1)
    {
        midi.addMidiMessage (juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity), 0.0);
    }

    /** Renders whole blocks; hits queued before the call start in its first block. */
    juce::AudioBuffer<float> render (int numSamples, int channels = 2)
    {
        // JUCE leaves the samples of a new AudioBuffer uninitialised, so tests that expect exact
        // silence also depend on the plugin overwriting the block it is given.
        juce::AudioBuffer<float> out (channels, numSamples);
        juce::AudioBuffer<float> block (channels, testBlock);
        for (int start = 0; start < numSamples; start += testBlock)
        {
            // The last block may be shorter: 88200 samples are 172 blocks of 512 and a final one
            // of 136.
            const int num = juce::jmin (testBlock, numSamples - start);
            PluginRenderContext rc;
            rc.destBuffer = &block;
            rc.bufferNumSamples = num;
            rc.bufferForMidiMessages = &midi;
            plugin->applyToBuffer (rc);
            // Without this the same notes would strike again at the start of the following block.
            midi.clear();
            for (int ch = 0; ch < channels; ++ch)
                out.copyFrom (ch, start, block, ch, 0, num);
        }
        return out;
    }

    /** Binding passes until the smoothed parameters have landed on their values. */
    void settle()
    {
        // An empty context has no buffer and no notes, so a pass renders nothing and just moves
        // the parameter values on into the channel settings. Calling this before hit() keeps a
        // parameter from gliding during the sound under test.
        for (int i = 0; i < 60; ++i)
            plugin->applyToBuffer (PluginRenderContext {});
    }

    // A fatal assertion needs a function returning void and leaves this helper, not the calling
    // test. A rejected key is therefore reported by name while the test runs on.
    void set (int channel, const char* key, double value) { ASSERT_TRUE (plugin->setChannelSetting (channel, key, value)) << key; }

    // The order of these members matters. The edit is made from the engine and the plugin from the
    // edit, and C++ destroys members in reverse, so the plugin reference goes first and the engine
    // last.
    orvel::test::OwnPluginTestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
    juce::ReferenceCountedObjectPtr<QuarroPlugin> plugin;
    MidiMessageArray midi;
};

float peakOf (const juce::AudioBuffer<float>& b)
{
    float peak = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        peak = juce::jmax (peak, b.getMagnitude (ch, 0, b.getNumSamples()));
    return peak;
}

/** The strongest frequency of a stretch of channel 0: Hann window, FFT, parabolic interpolation
    of the log magnitudes around the peak bin. */
double dominantFrequency (const juce::AudioBuffer<float>& audio, int start, int order)
{
    // The caller must supply start + 2^order samples. Order 16 reads 65536 of them, which gives
    // bins 44100 / 65536 = 0.67 Hz apart.
    const int n = 1 << order;
    juce::dsp::FFT fft (order);
    // The JUCE transform works in place and needs room for twice the number of input samples.
    std::vector<float> data ((size_t) (2 * n), 0.0f);
    for (int i = 0; i < n; ++i)
    {
        const float w = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) (n - 1));
        data[(size_t) i] = audio.getSample (0, start + i) * w;
    }
    fft.performFrequencyOnlyForwardTransform (data.data());
    // Bin 0 holds the constant part and is left out. With the search running from 1 to n/2 - 2,
    // both neighbours of the best bin exist for the interpolation below.
    int best = 1;
    for (int i = 2; i < n / 2 - 1; ++i)
        if (data[(size_t) i] > data[(size_t) best])
            best = i;
    // The small constant keeps the logarithm finite for a bin that is exactly zero.
    const double a = std::log (data[(size_t) best - 1] + 1.0e-12), b = std::log (data[(size_t) best] + 1.0e-12),
                 c = std::log (data[(size_t) best + 1] + 1.0e-12);
    // Vertex of the parabola through the three points, in bins from the best one. Equal neighbours
    // give 0; a = -2, b = 0, c = -1 gives 0.5 * -1 / -3 = 0.17, towards the louder side. Pure
    // silence gives 0 / 0, and the resulting NaN fails the caller's comparison.
    const double offset = 0.5 * (a - c) / (a - 2.0 * b + c);
    return ((double) best + offset) * testRate / n;
}
} // namespace

//==============================================================================
TEST (QuarroPlugin, NotesHitTheirChannelsAndNothingElse)
{
    struct Case
    {
        int note, velocity, channel; // channel -1: nothing sounds
    };
    // Notes 37 and 40 lie between mapped notes and must stay silent, which shows that a note is
    // not rounded to a neighbour. The last row repeats the kick's note with velocity 0, which must
    // not count as a hit.
    const Case cases[] = { { 36, 100, 0 }, { 38, 100, 1 }, { 42, 100, 2 }, { 46, 100, 3 }, { 39, 100, 4 }, { 45, 100, 5 },
                           { 49, 100, 6 }, { 51, 100, 7 }, { 37, 100, -1 }, { 40, 100, -1 }, { 36, 0, -1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.note) + " velocity " + juce::String (c.velocity));
        // A fresh synth per row, so a channel still ringing from the row before cannot pass for
        // one started by this note.
        DirectQuarro q;
        // Sent on MIDI channel 10, while the other tests use hit()'s default of 1; both reach the
        // same drum channels.
        q.hit (c.note, c.velocity, 10);
        const auto out = q.render (testBlock);
        for (int ch = 0; ch < QuarroPlugin::numChannels; ++ch)
            EXPECT_EQ (q.plugin->isChannelActive (ch), ch == c.channel) << "channel " << ch;
        if (c.channel < 0)
        {
            EXPECT_EQ (peakOf (out), 0.0f);
        }
        else
        {
            EXPECT_GT (peakOf (out), 0.01f);
            // Velocity is stored as a fraction of 127, so 100 becomes about 0.787.
            EXPECT_NEAR (q.plugin->getChannelVelocity (c.channel), c.velocity / 127.0f, 1.0e-6f);
        }
    }
}

TEST (QuarroPlugin, NoteOffsAndOtherMessagesAreIgnored)
{
    DirectQuarro q;
    q.midi.addMidiMessage (juce::MidiMessage::noteOff (1, 36), 0.0);
    q.midi.addMidiMessage (juce::MidiMessage::controllerEvent (1, 7, 100), 0.0);
    q.midi.addMidiMessage (juce::MidiMessage::pitchWheel (1, 1000), 0.0);
    EXPECT_EQ (peakOf (q.render (testBlock)), 0.0f);

    // A note-off does not stop a hit either.
    q.hit (36);
    const auto before = q.render (testBlock);
    q.midi.addMidiMessage (juce::MidiMessage::noteOff (1, 36), 0.0);
    const auto after = q.render (testBlock);
    // This block covers samples 512 to 1023 and begins with the note-off, so its level can come
    // from nothing but the hit of the block before.
    EXPECT_GT (peakOf (after), 0.1f);
    EXPECT_TRUE (q.plugin->isChannelActive (0));
}

// The expected sound is a single hit at velocity 64. Had the two hits been added together, or had
// the first velocity of 127 won, the samples would differ, and exact equality leaves no room for
// either.
TEST (QuarroPlugin, TwoHitsInOneBlockStartOnceWithTheLaterVelocity)
{
    DirectQuarro once, twice;
    once.hit (36, 64);
    twice.hit (36, 127);
    twice.hit (36, 64);
    const auto a = once.render (4 * testBlock);
    const auto b = twice.render (4 * testBlock);
    for (int i = 0; i < a.getNumSamples(); ++i)
        ASSERT_EQ (a.getSample (0, i), b.getSample (0, i)) << i;
}

TEST (QuarroPlugin, KickSettlesOnItsNoteAndTuneMovesIt)
{
    struct Case
    {
        float tune;
        double hz;
    };
    // Twelve semitones are one octave, so the second frequency is double the first apart from
    // rounding.
    for (const auto& c : { Case { 0.0f, 65.41 }, Case { 12.0f, 130.81 } })
    {
        SCOPED_TRACE (c.tune);
        DirectQuarro q;
        q.plugin->getParameterByID ("ch1Tune")->setParameter (c.tune, juce::sendNotificationSync);
        // Keeps the tone loud through the analysed stretch. The linear fall starts near 0.5 s and
        // takes 5 s, so at 1.69 s, where the FFT window ends, about 76 % of the level is left.
        q.set (0, "hold", 0.5);
        q.set (0, "decay", 5.0);
        // Tune was set through its smoothed parameter; without these passes the pitch would still
        // be moving when the note starts.
        q.settle();
        q.hit (36);
        // Two seconds are 88200 samples. The analysis starts at 8820 and needs 65536, so it ends
        // at 74356, inside the buffer.
        const auto out = q.render ((int) (2.0 * testRate));
        // After the 60 ms sweep; 1.49 s of a steady tone.
        EXPECT_NEAR (dominantFrequency (out, (int) (0.2 * testRate), 16), c.hz, 0.5);
    }
}

TEST (QuarroPlugin, TheSweepStartsTwoOctavesUp)
{
    DirectQuarro q;
    q.set (0, "waveShape", 3);
    // A sweep of one second hardly moves within the 30 ms examined, so the starting pitch can be
    // counted as if it were steady.
    q.set (0, "pitchDecay", 1.0);
    q.set (0, "decay", 5.0);
    q.set (0, "hold", 0.5);
    q.hit (36);
    const auto out = q.render (4096);
    // Within the first 30 ms the square changes sign at about 4 x 65.4 Hz: 2 x 7.8 crossings.
    int crossings = 0;
    // 1323 samples. The expected count is about 15.7, so 14 to 17 crossings pass, while a start
    // just one octave up would give about 7.8 and fail.
    const int window = (int) (0.03 * testRate);
    for (int i = 1; i < window; ++i)
        if ((out.getSample (0, i) > 0.0f) != (out.getSample (0, i - 1) > 0.0f))
            ++crossings;
    EXPECT_NEAR (crossings, 2.0 * 4.0 * 65.41 * 0.03, 2.0);
}

TEST (QuarroPlugin, AttackHoldDecayIsALinearRiseAPlateauAndALinearFall)
{
    DirectQuarro q;
    q.set (0, "waveShape", 3); // a noise-free square: |sample| is the envelope times the gains
    q.set (0, "attack", 0.01);
    q.set (0, "hold", 0.02);
    q.set (0, "decay", 0.1);
    q.hit (36);
    const auto out = q.render ((int) (0.2 * testRate));

    // 0.8 * 0.8 * 0.7071 is about 0.4525. Velocity is missing from the product because hit()
    // defaults to 127, which is full scale.
    const float gain = 0.8f * 0.8f * centreGain; // level x master x pan
    auto env = [&] (int i) { return std::abs (out.getSample (0, i)) / gain; };
    // The three times in samples at 44.1 kHz. The fall therefore begins at 441 + 882 = 1323 and
    // ends at 5733, well inside the 8820 samples rendered.
    const int attack = 441, hold = 882, decay = 4410;

    // Rise: one increment per sample.
    for (int i = 0; i < attack - 1; ++i)
        ASSERT_NEAR (env (i), (float) (i + 1) / attack, 2.0e-3f) << i;
    // Plateau at full level for the hold.
    for (int i = attack + 1; i < attack + hold - 1; ++i)
        ASSERT_NEAR (env (i), 1.0f, 1.0e-6f) << i;
    // Fall: down by one decrement per sample, then silence.
    const int fallStart = attack + hold;
    // Two samples at either end are left out because rounding can shift a corner slightly. Halfway
    // down, at 1323 + 2205 = 3528, the expected envelope is 0.5.
    for (int i = fallStart + 2; i < fallStart + decay - 2; ++i)
        ASSERT_NEAR (env (i), 1.0f - (float) (i - fallStart) / decay, 3.0e-3f) << i;
    // Exact zero, not a small tolerance: the voice has to end instead of leaving a faint tail.
    for (int i = fallStart + decay + 2; i < out.getNumSamples(); ++i)
        ASSERT_EQ (out.getSample (0, i), 0.0f) << i;
}

TEST (QuarroPlugin, WithoutHoldTheFallStartsAtTheSampleThatReachesFullLevel)
{
    DirectQuarro q;
    q.set (0, "waveShape", 3);
    // The rise adds 1 / 44.1 per sample. After 44 steps it stands at about 0.998, so the 45th
    // step, at index 44, is the one that reaches full level.
    q.set (0, "attack", 0.001); // 44.1 samples
    q.set (0, "decay", 0.1);
    q.hit (36);
    const auto out = q.render (testBlock);
    const float gain = 0.8f * 0.8f * centreGain;
    int top = 0;
    // The strict comparison keeps the first of several equal peaks. A plateau of even one extra
    // sample would then show up as top + 1 being just as loud, and the EXPECT_LT below would fail.
    for (int i = 1; i < out.getNumSamples(); ++i)
        if (std::abs (out.getSample (0, i)) > std::abs (out.getSample (0, top)))
            top = i;
    EXPECT_NEAR (std::abs (out.getSample (0, top)) / gain, 1.0f, 1.0e-6f);
    EXPECT_LT (std::abs (out.getSample (0, top + 1)) / gain, 1.0f);
    EXPECT_NEAR (top, 44, 1);
}

TEST (QuarroPlugin, AClosedHatLeavesARingingOpenHatAlone)
{
    const int length = 16 * testBlock;
    // Renders the same 8192 samples with either hat left out: the open hat may strike at sample 0,
    // the closed one at sample 2048. A new synth per call makes the three runs start from the same
    // state.
    auto renderWith = [&] (bool withOpen, bool withClosed)
    {
        DirectQuarro q;
        q.set (2, "noiseLevel", 0.8);
        q.set (3, "noiseLevel", 0.8);
        q.set (3, "decay", 1.0);
        if (withOpen)
            q.hit (46);
        auto first = q.render (4 * testBlock);
        if (withClosed)
            q.hit (42);
        auto rest = q.render (length - 4 * testBlock);
        juce::AudioBuffer<float> all (2, length);
        for (int ch = 0; ch < 2; ++ch)
        {
            all.copyFrom (ch, 0, first, ch, 0, first.getNumSamples());
            all.copyFrom (ch, first.getNumSamples(), rest, ch, 0, rest.getNumSamples());
        }
        return all;
    };

    const auto both = renderWith (true, true);
    const auto openOnly = renderWith (true, false);
    const auto closedOnly = renderWith (false, true);
    // Looks at samples 6144 to 8191, well after the closed hat's strike. Without this check the
    // sum below would also hold for an open hat that had already died away.
    EXPECT_GT (openOnly.getMagnitude (0, 12 * testBlock, 4 * testBlock), 0.05f) << "the open hat still rings";
    // If the hats are independent, playing both equals the sum of playing them singly. A closed
    // hat that choked the open one, or a hit that disturbed the other channel's noise, would break
    // the sum.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            ASSERT_NEAR (both.getSample (ch, i), openOnly.getSample (ch, i) + closedOnly.getSample (ch, i), 1.0e-6f) << i;
}

TEST (QuarroPlugin, TheFilterStaysOutAtTwentyKilohertzAndEngagesJustBelow)
{
    // A square over a long plateau: unfiltered, every sample has the same size.
    auto plateauSpread = [] (double cutoff)
    {
        DirectQuarro q;
        q.set (0, "waveShape", 3);
        q.set (0, "hold", 0.5);
        q.set (0, "filterCutoff", cutoff);
        q.hit (36);
        const auto out = q.render ((int) (0.3 * testRate));
        float lo = 10.0f, hi = 0.0f;
        // Skips the first 441 samples to get past the attack. The render stops at 0.3 s, inside
        // the 0.5 s hold, so neither the rise nor the fall adds to the spread.
        for (int i = (int) (0.01 * testRate); i < out.getNumSamples(); ++i)
        {
            lo = juce::jmin (lo, std::abs (out.getSample (0, i)));
            hi = juce::jmax (hi, std::abs (out.getSample (0, i)));
        }
        return hi - lo;
    };
    // Together with the next two lines this pins the switch-over: 19999 Hz still bypasses the
    // filter completely, and 19998 Hz already changes the square measurably.
    EXPECT_EQ (plateauSpread (20000.0), 0.0f);
    EXPECT_EQ (plateauSpread (19999.0), 0.0f);
    EXPECT_GT (plateauSpread (19998.0), 0.01f);
    EXPECT_GT (plateauSpread (2000.0), 0.1f);
}

TEST (QuarroPlugin, NoiseLevelCrossfadesOscillatorAndNoise)
{
    auto render = [] (double noiseLevel, int waveShape)
    {
        DirectQuarro q;
        q.set (0, "noiseLevel", noiseLevel);
        q.set (0, "waveShape", waveShape);
        q.hit (36);
        return q.render (4 * testBlock);
    };
    // Noise only: the oscillator's shape makes no difference.
    const auto sineNoise = render (1.0, 0), squareNoise = render (1.0, 3);
    // Equality to the last bit means that the oscillator's share is exactly zero at noise level 1,
    // and that two new synths produce the same noise sequence.
    for (int i = 0; i < sineNoise.getNumSamples(); ++i)
        ASSERT_EQ (sineNoise.getSample (0, i), squareNoise.getSample (0, i)) << i;
    EXPECT_GT (peakOf (sineNoise), 0.01f);
    // No noise and a silent oscillator (shape 9): nothing.
    EXPECT_EQ (peakOf (render (0.0, 9)), 0.0f);
}

TEST (QuarroPlugin, PanSendsFullLeftToTheLeftOnlyAndTheCentreEquallyToBoth)
{
    DirectQuarro left;
    left.plugin->getParameterByID ("ch1Pan")->setParameter (-1.0f, juce::sendNotificationSync);
    // Pan is smoothed as well; hitting at once would let some of the sound through on the right
    // while the value travels from the centre.
    left.settle();
    left.hit (36);
    const auto l = left.render (4 * testBlock);
    EXPECT_GT (l.getMagnitude (0, 0, l.getNumSamples()), 0.1f);
    EXPECT_EQ (l.getMagnitude (1, 0, l.getNumSamples()), 0.0f);

    DirectQuarro centre;
    centre.hit (36);
    const auto c = centre.render (4 * testBlock);
    for (int i = 0; i < c.getNumSamples(); ++i)
        ASSERT_EQ (c.getSample (0, i), c.getSample (1, i)) << i;
    // Full left has a gain of 1 and the centre cos(pi/4), so the ratio of the left peaks has to be
    // about 0.7071.
    EXPECT_NEAR (c.getMagnitude (0, 0, c.getNumSamples()) / l.getMagnitude (0, 0, l.getNumSamples()), centreGain, 1.0e-4f);
}

TEST (QuarroPlugin, MonoAndMissingBuffersStaySilent)
{
    DirectQuarro q;
    q.hit (36);
    const auto mono = q.render (testBlock, 1);
    EXPECT_EQ (mono.getMagnitude (0, 0, testBlock), 0.0f);

    DirectQuarro lost;
    lost.hit (36);
    // Has notes but no audio buffer, unlike the contexts in settle(). The notes must be dropped,
    // not kept for a later block that can be heard.
    PluginRenderContext noBuffer;
    noBuffer.bufferForMidiMessages = &lost.midi;
    lost.plugin->applyToBuffer (noBuffer);
    EXPECT_FALSE (lost.plugin->isChannelActive (0)) << "the block's hits are lost";
}

TEST (QuarroPlugin, MasterLevelModulationIsAnOffsetOnTheStoredLevel)
{
    DirectQuarro plain, modulated;
    EXPECT_TRUE (modulated.plugin->setModulationOffset ("masterLevel", -0.4f));
    // Of the two parameters tried here, the master level takes a modulation offset and a channel's
    // level refuses it by returning false.
    EXPECT_FALSE (modulated.plugin->setModulationOffset ("ch1Level", 0.1f));
    plain.hit (36);
    modulated.hit (36);
    const auto a = plain.render (2 * testBlock), b = modulated.render (2 * testBlock);
    // The offset turns 0.8 into 0.4, so the otherwise identical hit comes out at half the peak.
    EXPECT_NEAR (peakOf (b) / peakOf (a), 0.4f / 0.8f, 1.0e-4f);
    EXPECT_FLOAT_EQ (modulated.plugin->masterLevel.load(), 0.8f) << "the stored level stays the user's";

    // The sum is clamped; a damaged offset counts as none.
    modulated.plugin->setModulationOffset ("masterLevel", 5.0f);
    // 0.8 + 5.0 is held at the upper limit of 1.0.
    EXPECT_FLOAT_EQ (modulated.plugin->getModulatedMasterLevel(), 1.0f);
    modulated.plugin->setModulationOffset ("masterLevel", std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (modulated.plugin->getModulatedMasterLevel(), 0.8f);
}

TEST (QuarroPlugin, TheParametersAreNamedChannelByChannel)
{
    DirectQuarro q;
    const auto params = q.plugin->getAutomatableParameters();
    // Eight channels with level, pan and tune, plus the master level: 8 * 3 + 1. A parameter's
    // index is 3 * channel + 0, 1 or 2, so index 5 is the tune of the second channel and 23 that
    // of the eighth.
    ASSERT_EQ (params.size(), 25);
    EXPECT_EQ (params[0]->getParameterID(), "ch1Level");
    EXPECT_EQ (params[0]->getParameterName(), "1 Kick Level");
    EXPECT_EQ (params[1]->getParameterID(), "ch1Pan");
    EXPECT_EQ (params[5]->getParameterName(), "2 Snare Tune");
    EXPECT_EQ (params[23]->getParameterName(), "8 Ride Tune");
    EXPECT_EQ (params[24]->getParameterID(), "masterLevel");
    EXPECT_EQ (params[24]->getParameterName(), "Master Level");
    EXPECT_EQ (params[2]->getValueRange().start, -24.0f);
    EXPECT_EQ (params[2]->getValueRange().end, 24.0f);
}

TEST (QuarroPlugin, RenderingNeitherAllocatesNorLocks)
{
    DirectQuarro q;
    // Filter and drive are switched on so that their code runs inside the measured stretch too.
    q.set (0, "filterCutoff", 3000.0);
    q.set (0, "drive", 0.5);
    for (int note : { 36, 38, 39, 42, 45, 46, 49, 51 })
        q.hit (note);
    juce::AudioBuffer<float> block (2, testBlock);
    PluginRenderContext rc;
    rc.destBuffer = &block;
    rc.bufferNumSamples = testBlock;
    rc.bufferForMidiMessages = &q.midi;

    // The plugin, buffer and queued notes exist before counting begins. The midi array is not
    // cleared between the blocks, so the eight notes strike again in all eight of them and
    // starting a hit is measured as well. Counting stops before the assertions, which may
    // allocate.
    orvel::test::ScopedRealtimeCheck check;
    for (int i = 0; i < 8; ++i)
        q.plugin->applyToBuffer (rc);
    check.stop();
    EXPECT_EQ (check.allocations(), 0u);
    EXPECT_EQ (check.locks(), 0u);
}

//==============================================================================
TEST (QuarroPatch, RoundTripsEverySettingAndName)
{
    DirectQuarro source;
    source.set (2, "waveShape", 2);
    source.set (2, "noiseColor", 5000);
    source.set (2, "filterCutoff", 1200);
    source.set (2, "filterReso", 0.6);
    source.set (5, "hold", 0.25);
    source.plugin->setChannelName (6, "Cowbell");
    // Parameter IDs count channels from 1 while set(), the patch children and the channels array
    // count from 0, so ch3Tune belongs to index 2.
    source.plugin->getParameterByID ("ch3Tune")->setParameter (-7.0f, juce::sendNotificationSync);
    source.plugin->getParameterByID ("ch4Level")->setParameter (0.3f, juce::sendNotificationSync);
    source.plugin->getParameterByID ("masterLevel")->setParameter (0.55f, juce::sendNotificationSync);
    const auto saved = source.plugin->createPatchTree();
    ASSERT_EQ (saved.getNumChildren(), 8);
    EXPECT_EQ ((int) saved.getChild (2)["waveShape"], 2);
    EXPECT_NEAR ((double) saved.getChild (2)["tune"], -7.0, 1.0e-6) << "taken from the parameter";

    DirectQuarro target;
    // The log may already contain this message from other restores, so the test compares the count
    // before and after instead of expecting exactly one line.
    const int restored = orvel::test::countLogLines ("INFO", "QuarroPlugin: Patch state restored");
    target.plugin->restorePatchTree (saved);
    EXPECT_EQ (orvel::test::countLogLines ("INFO", "QuarroPlugin: Patch state restored"), restored + 1);
    EXPECT_TRUE (target.plugin->createPatchTree().isEquivalentTo (saved));
    EXPECT_EQ (target.plugin->getChannelName (6), "Cowbell");
    EXPECT_FLOAT_EQ (target.plugin->getParameterByID ("ch4Level")->getCurrentValue(), 0.3f);
    EXPECT_FLOAT_EQ (target.plugin->getParameterByID ("masterLevel")->getCurrentValue(), 0.55f);

    // The parameters hold the restored values, so the next binding passes keep them.
    target.settle();
    EXPECT_FLOAT_EQ (target.plugin->channels[3].level.load(), 0.3f);
    EXPECT_FLOAT_EQ (target.plugin->channels[2].tune.load(), -7.0f);
}

TEST (QuarroPatch, APatchRestoredWhileTheAudioThreadRendersKeepsItsBoundValues)
{
    // Each block writes the bound settings from their parameters; a restore racing with the
    // blocks must still leave every bound parameter at the patch's value.
    DirectQuarro q;
    // Starts from a complete patch and overwrites the four bound values. A ValueTree is a handle
    // to shared data, so setting a property on the loop's copy of a child changes the patch
    // itself.
    const auto patchWith = [&q] (float level, float pan, float tune, float master)
    {
        auto patch = q.plugin->createPatchTree();
        patch.setProperty ("masterLevel", master, nullptr);
        for (auto child : patch)
        {
            child.setProperty ("level", level, nullptr);
            child.setProperty ("pan", pan, nullptr);
            child.setProperty ("tune", tune, nullptr);
        }
        return patch;
    };
    // The two patches differ in all four values and alternate, so a parameter left over from the
    // previous round cannot match by chance.
    const juce::ValueTree patches[] = { patchWith (0.2f, -0.5f, 3.0f, 0.3f), patchWith (0.7f, 0.4f, -5.0f, 0.9f) };

    // Created after the patches, so building them does not race with the blocks. Being declared
    // after q, it is also destroyed before the plugin that its lambda uses.
    std::optional<orvel::test::BlocksOnAnotherThread> audio;
    audio.emplace ([&] { q.plugin->applyToBuffer (PluginRenderContext {}); });

    // Mismatches are counted and just the first is named, since 300 rounds of 25 comparisons could
    // otherwise print thousands of failures. The increment sits behind &&, so a matching value
    // leaves the count alone.
    int wrong = 0;
    juce::String firstWrong;
    for (int round = 0; round < 300; ++round)
    {
        const auto& patch = patches[round % 2];
        q.plugin->restorePatchTree (patch);
        for (int c = 0; c < QuarroPlugin::numChannels; ++c)
            for (const auto* key : { "Level", "Pan", "Tune" })
            {
                const auto id = "ch" + juce::String (c + 1) + key;
                const float expected = patch.getChild (c)[juce::String (key).toLowerCase().toRawUTF8()];
                if (q.plugin->getParameterByID (id)->getCurrentValue() != expected && wrong++ == 0)
                    firstWrong = id + " in round " + juce::String (round);
            }
        if (q.plugin->getParameterByID ("masterLevel")->getCurrentValue() != (float) patch["masterLevel"] && wrong++ == 0)
            firstWrong = "masterLevel in round " + juce::String (round);
    }
    audio.reset();
    EXPECT_EQ (wrong, 0) << "first: " << firstWrong;
}

TEST (QuarroPatch, MissingKeysTakeTheConstructionDefaultsNotTheCurrentValues)
{
    DirectQuarro q;
    // These values differ from the defaults on purpose: decay has to return to 0.4, which shows
    // that the missing key neither kept 2.0 nor was ignored.
    q.set (1, "decay", 2.0);
    q.set (1, "noiseLevel", 0.9);
    q.plugin->setChannelName (1, "Rim");
    juce::ValueTree patch ("QuarroPatch");
    juce::ValueTree child ("Channel");
    child.setProperty ("index", 1, nullptr);
    child.setProperty ("noiseLevel", 0.25, nullptr);
    patch.appendChild (child, nullptr);

    q.plugin->restorePatchTree (patch);
    EXPECT_FLOAT_EQ (q.plugin->channels[1].decay.load(), 0.4f);
    EXPECT_FLOAT_EQ (q.plugin->channels[1].noiseLevel.load(), 0.25f);
    EXPECT_EQ (q.plugin->getChannelName (1), "Rim") << "a missing name leaves the name";
    EXPECT_FLOAT_EQ (q.plugin->masterLevel.load(), 0.8f);
}

TEST (QuarroPatch, ReadsEightChildrenAtMostAndSkipsIndicesOutsideTheChannels)
{
    DirectQuarro q;
    juce::ValueTree patch ("QuarroPatch");
    // Children without an index take their position as the channel, so positions 1 to 7 fill
    // channels 1 to 7. Position 0 names channel 9 and is skipped; channel 0 therefore keeps its
    // name unless the ninth child, which does point at it, were read.
    for (int position = 0; position < 9; ++position)
    {
        juce::ValueTree child ("Channel");
        child.setProperty ("decay", 1.0 + position * 0.1, nullptr);
        child.setProperty ("name", "P" + juce::String (position), nullptr);
        if (position == 0)
            child.setProperty ("index", 9, nullptr); // no such channel
        if (position == 8)
            child.setProperty ("index", 0, nullptr); // the ninth child is never read
        patch.appendChild (child, nullptr);
    }
    q.plugin->restorePatchTree (patch);
    EXPECT_EQ (q.plugin->getChannelName (0), "Kick");
    EXPECT_FLOAT_EQ (q.plugin->channels[0].decay.load(), 0.4f);
    for (int c = 1; c < 8; ++c)
    {
        EXPECT_EQ (q.plugin->getChannelName (c), "P" + juce::String (c));
        EXPECT_NEAR (q.plugin->channels[(size_t) c].decay.load(), 1.0 + c * 0.1, 1.0e-6);
    }

    // An invalid tree changes nothing.
    q.plugin->restorePatchTree ({});
    EXPECT_EQ (q.plugin->getChannelName (1), "P1");
}

TEST (QuarroPatch, DamagedValuesAreClampedOrDefaulted)
{
    struct Case
    {
        const char* key;
        const char* text;
        float expected;
    };
    // Numbers outside a range go to the nearest limit, such as filterReso 5 to 1 and decay -3 to
    // 0.01. Values that are not finite fall back to the setting's default instead, so a level of
    // nan becomes 0.8. The properties are strings, which makes the restore parse them too.
    const Case cases[] = {
        { "filterReso", "5", 1.0f },       { "filterReso", "-2", 0.0f },    { "noiseColor", "nan", 8000.0f },
        { "noiseColor", "1e30", 16000.0f }, { "decay", "-3", 0.01f },        { "attack", "inf", 0.001f },
        { "pitchDecay", "0", 0.001f },      { "filterCutoff", "99999", 20000.0f }, { "drive", "abc", 0.0f },
        { "tune", "-400", -24.0f },         { "pan", "7", 1.0f },            { "level", "nan", 0.8f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + "=" + c.text);
        DirectQuarro q;
        juce::ValueTree patch ("QuarroPatch");
        patch.setProperty ("masterLevel", "1e9", nullptr);
        juce::ValueTree child ("Channel");
        child.setProperty (c.key, c.text, nullptr);
        // Far beyond the range of an int, so it has to be limited before the conversion, which
        // would otherwise be undefined behaviour. The finite-audio check below covers its effect.
        child.setProperty ("waveShape", "-1e12", nullptr);
        patch.appendChild (child, nullptr);
        q.plugin->restorePatchTree (patch);
        EXPECT_FLOAT_EQ ((float) q.plugin->getChannelSetting (0, c.key), c.expected);
        EXPECT_FLOAT_EQ (q.plugin->masterLevel.load(), 1.0f);

        // Whatever was read, a hit renders finite audio.
        q.settle();
        q.hit (36);
        const auto out = q.render (8 * testBlock);
        for (int i = 0; i < out.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (0, i)) && std::abs (out.getSample (0, i)) <= 2.0f) << i;
    }
}

TEST (QuarroPlugin, FilterFrequenciesStayBelowNyquistAtLowRates)
{
    DirectQuarro q;
    PluginInitialisationInfo info;
    // Nyquist is 11025 Hz here, below both the noise colour of 16000 and the cutoff of 15000 set
    // further down. Filter coefficients computed from such frequencies directly could make the
    // filters unstable.
    info.sampleRate = 22050.0;
    info.blockSizeSamples = testBlock;
    q.plugin->initialise (info);
    q.set (0, "noiseLevel", 1.0);
    q.set (0, "noiseColor", 16000.0);
    q.set (0, "filterCutoff", 15000.0);
    q.set (0, "decay", 2.0);
    q.hit (36);
    // One second at the new rate; render() counts samples and does not use testRate.
    const auto out = q.render ((int) (22050.0 * 1.0));
    EXPECT_GT (peakOf (out), 0.01f);
    EXPECT_LE (peakOf (out), 1.0f) << "no filter blows up";
}

} // namespace quarroPluginTest
