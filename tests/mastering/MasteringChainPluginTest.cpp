// The mastering chain plug-in driven directly, block by block, as the engine drives it.

#include "support/RealtimeGuard.h"
#include "mastering/TakeFileTestSupport.h"
#include "audio/OwnPluginTestSupport.h"
#include "composition/clock/Metronome.h"
#include "mastering/MasteringChainPlugin.h"
#include "mastering/MasteringChainTree.h"
#include "mastering/MasteringSession.h"
#include "mastering/ParameterSpec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace masteringChainPluginTest
{

using namespace orvel;
using namespace orvel::mastering;

namespace
{
// Decibels to a linear factor: 0 dB gives exactly 1 and -6 dB about 0.501.
float factorOf (float gainDb)
{
    return std::pow (10.0f, gainDb / 20.0f);
}

// Finds a parameter's position in the shared table, the number that setAutomatedValue and
// getParameterValue expect. An unknown id gives -1, which those calls treat as no row.
int rowOf (const std::string& id)
{
    const auto& specs = sharedParameterSpecs();
    for (size_t i = 0; i < specs.size(); ++i)
        if (specs[i].id == id)
            return (int) i;
    return -1;
}

/** Two channels (or more) of sines at 220 Hz and 330 Hz, at the given amplitude. */
juce::AudioBuffer<float> tones (int numSamples, float amplitude, double rate, int channels = 2)
{
    // Channel c carries 220 + 110c Hz, so a third channel sounds at 440 Hz. Different tones per
    // channel make a mix-up between channels visible.
    juce::AudioBuffer<float> b (channels, numSamples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * (220.0 + 110.0 * c) * i / rate));
    return b;
}

/** Rate 0: left for the plug-in's initialise to prepare. */
void startClicking (Metronome& m, double rate)
{
    m.setEnabled (true);
    m.setPlaying (true);
    // At 120 beats per minute a beat lasts half a second, 22050 samples at 44.1 kHz. Starting on
    // beat 0 puts a click at the very beginning, so even a buffer of 256 samples contains part of
    // one.
    m.setTempo (120.0);
    m.setBeat (0.0);
    if (rate > 0.0)
        m.prepare (rate);
}

/** The clicks a fresh metronome adds to silence over the same blocks. */
juce::AudioBuffer<float> clicksAlone (int channels, int numSamples, int block, double rate)
{
    Metronome m;
    startClicking (m, rate);
    juce::AudioBuffer<float> b (channels, numSamples);
    // render adds to what is already in the buffer, and a new AudioBuffer holds undefined samples,
    // so it has to be cleared first.
    b.clear();
    for (int start = 0; start < numSamples; start += block)
        m.render (b, start, std::min (block, numSamples - start), rate);
    return b;
}

// Compares only the channels and samples that both buffers have. A NaN difference leaves d as it
// was, so sizes and finite values need checks of their own.
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float d = 0.0f;
    for (int c = 0; c < std::min (a.getNumChannels(), b.getNumChannels()); ++c)
        for (int i = 0; i < std::min (a.getNumSamples(), b.getNumSamples()); ++i)
            d = std::max (d, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return d;
}

// Plays the part of the host for one plug-in: initialise hands over rate and block size, and run
// walks a buffer through applyToBuffer in blocks of that size.
struct DirectChain
{
    DirectChain()
    {
        // Member initialisers run before this body, so edit already exists. If the cache returned
        // some other type, the cast would leave plugin null, which the first test checks.
        plugin = dynamic_cast<MasteringChainPlugin*> (edit->getPluginCache().createNewPlugin (MasteringChainPlugin::xmlTypeName).get());
    }

    void initialise (double rate = 44100.0, int block = 256)
    {
        // Remembered for run, so the blocks that follow have the size the plug-in was prepared
        // for.
        blockSize = block;
        sampleRate = rate;
        engine::PluginInitialisationInfo info;
        info.sampleRate = rate;
        info.blockSizeSamples = block;
        plugin->initialise (info);
    }

    /** Runs the buffer through applyToBuffer in blocks, in place. */
    void run (juce::AudioBuffer<float>& buffer, bool rendering = false)
    {
        for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
        {
            engine::PluginRenderContext rc;
            // Each block gets the whole buffer plus an offset, not a slice, so the plug-in must
            // respect the start and length. The last block may be shorter: 300 samples split into
            // 256 and 44.
            rc.destBuffer = &buffer;
            rc.bufferStartSample = start;
            rc.bufferNumSamples = std::min (blockSize, buffer.getNumSamples() - start);
            rc.isRendering = rendering;
            rc.isPlaying = true;
            plugin->applyToBuffer (rc);
        }
    }

    orvel::test::OwnPluginTestEngine t;
    // Built from t, so t has to be declared first. Destruction runs the other way round and
    // releases the plug-in before the edit and the edit before the engine.
    std::unique_ptr<engine::Edit> edit = t.newEdit();
    juce::ReferenceCountedObjectPtr<MasteringChainPlugin> plugin;
    // This default lets run work before initialise has been called, as the first test needs.
    int blockSize = 256;
    double sampleRate = 44100.0;
};
} // namespace

TEST (MasteringChainPlugin, StartsWithTheFactorySettingsAndNothingAttached)
{
    DirectChain c;
    ASSERT_NE (c.plugin, nullptr);
    EXPECT_EQ (c.plugin->getState(), defaultState());
    EXPECT_EQ (c.plugin->getHostMasterGainDb(), 0.0f);
    EXPECT_EQ (c.plugin->getMetronome(), nullptr);
    EXPECT_EQ (c.plugin->getPreviewPlayer().getMode(), PreviewMode::off);
    EXPECT_TRUE (c.plugin->getPreviewPlayer().isLoudnessMatching());
    EXPECT_EQ (c.plugin->getCaptureService()->getState(), captureIdle);
    // Before the first initialise the spec holds its own starting values, 48 kHz and 512 samples,
    // and does not follow the device rate checked below.
    EXPECT_EQ (c.plugin->getProcessSpec(), (ProcessSpec { 48000.0, 512, 2, 0 }));
    EXPECT_EQ (c.plugin->getMeterSnapshot(), MeterSnapshot {});
    EXPECT_EQ (c.plugin->getDeviceSampleRate(), 44100.0);

    // Blocks before the first initialise pass untouched, chain on or off.
    for (const bool bypassed : { false, true })
    {
        c.plugin->setChainBypassed (bypassed);
        const auto input = tones (300, 0.5f, 44100.0);
        auto output = input;
        c.run (output);
        EXPECT_EQ (maxDifference (output, input), 0.0f);
    }
}

TEST (MasteringChainPlugin, BypassedOutputIsTheInputTimesTheHostGainPlusTheClicks)
{
    struct Case
    {
        float gainDb;
        double rate;
        int channels;
    } cases[] = { { 0.0f, 44100.0, 2 }, { -6.0f, 44100.0, 2 }, { 12.0f, 48000.0, 2 }, { -20.0f, 48000.0, 1 } };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << k.gainDb << " dB at " << k.rate << " Hz, " << k.channels << " channel(s)");
        DirectChain c;
        Metronome metronome;
        startClicking (metronome, 0.0); // initialise prepares it for the device rate
        c.plugin->setMetronome (&metronome);
        // The gain is set before initialise and so applies from the first sample. Set later it
        // would ramp for 10 ms, and the comparison with a constant factor would fail.
        c.plugin->setHostMasterGainDb (k.gainDb);
        c.plugin->setChainBypassed (true);
        c.initialise (k.rate, 256);

        // Half a second, which is exactly one beat at 120 beats per minute.
        const int n = (int) k.rate / 2;
        const auto input = tones (n, 0.4f, k.rate, k.channels);
        auto output = input;
        c.run (output);

        // The order matters: the gain scales the input only and the clicks are added afterwards,
        // so a host gain of -20 dB leaves them at full level.
        auto expected = input;
        expected.applyGain (factorOf (k.gainDb));
        const auto clicks = clicksAlone (k.channels, n, 256, k.rate);
        // Without an audible click the comparison would also pass for a plug-in that forgot the
        // metronome.
        ASSERT_GT (clicks.getMagnitude (0, 0, n), 0.1f) << "the metronome clicked";
        for (int ch = 0; ch < k.channels; ++ch)
            expected.addFrom (ch, 0, clicks, ch, 0, n);

        EXPECT_LT (maxDifference (output, expected), 1.0e-6f);
        const auto meters = c.plugin->getMeterSnapshot();
        EXPECT_GT (meters.inputPeakDb, -100.0f) << "the chain keeps running on a copy";
        EXPECT_GT (meters.outputPeakDb, -100.0f);
    }
}

// Uses a constant input, so the output is the gain curve itself. The ramp length in samples is the
// rate divided by 100.
TEST (MasteringChainPlugin, HostGainRampLastsTenMillisecondsInEqualSteps)
{
    struct Case
    {
        double rate;
        int rampLength;
        float fromDb, toDb;
    } cases[] = { { 44100.0, 441, 0.0f, -6.0f }, { 48000.0, 480, 0.0f, 6.0f }, { 96000.0, 960, -12.0f, 0.0f } };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.rate);
        DirectChain c;
        c.plugin->setChainBypassed (true);
        c.plugin->setHostMasterGainDb (k.fromDb);
        c.initialise (k.rate, 128);

        // Two blocks at the starting gain, which must already be in force and not ramp up from
        // some other value.
        juce::AudioBuffer<float> steady (2, 256);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (steady.getWritePointer (ch), 0.5f, 256);
        c.run (steady);
        EXPECT_FLOAT_EQ (steady.getSample (0, 255), 0.5f * factorOf (k.fromDb)) << "no ramp at the start";

        c.plugin->setHostMasterGainDb (k.toDb);
        // The signal runs in blocks of 128, so a ramp of 441 samples crosses three block borders
        // and has to carry on where the last block stopped.
        juce::AudioBuffer<float> dc (2, k.rampLength + 300);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (dc.getWritePointer (ch), 0.5f, dc.getNumSamples());
        c.run (dc);

        const float from = 0.5f * factorOf (k.fromDb), to = 0.5f * factorOf (k.toDb);
        // From 0 to -6 dB the level goes from 0.5 to about 0.2506 in 441 equal steps of about
        // -0.00057.
        const float step = (to - from) / (float) k.rampLength;
        // The first sample has already moved by one step, which is why i + 1 is used and why the
        // target is reached at the last sample of the ramp.
        for (int i = 0; i < k.rampLength; ++i)
            ASSERT_NEAR (dc.getSample (0, i), from + step * (float) (i + 1), 2.0e-5f) << "sample " << i;
        // Exact equality: adding up hundreds of float steps would miss the target by some rounding
        // error, so the end value has to be set outright.
        EXPECT_EQ (dc.getSample (0, k.rampLength - 1), to) << "the last step lands on the target";
        // One sample earlier the ramp must still be under way, which fixes its length from the
        // other side.
        EXPECT_NE (dc.getSample (0, k.rampLength - 2), to);
        // Looks at the right channel this time, so both channels are known to arrive.
        for (int i = k.rampLength; i < dc.getNumSamples(); ++i)
            ASSERT_EQ (dc.getSample (1, i), to);
    }
}

// Finite values are limited to -60 to +24 dB. NaN and both infinities store 0 dB, so even plus
// infinity does not turn into the upper limit.
TEST (MasteringChainPlugin, HostGainIsClampedAndNonFiniteStoresZero)
{
    struct Case
    {
        float given, stored;
    } cases[] = { { 30.0f, 24.0f },
                  { -80.0f, -60.0f },
                  { 24.0f, 24.0f },
                  { -3.5f, -3.5f },
                  { std::numeric_limits<float>::quiet_NaN(), 0.0f },
                  { std::numeric_limits<float>::infinity(), 0.0f },
                  { -std::numeric_limits<float>::infinity(), 0.0f } };
    DirectChain c;
    for (const auto& k : cases)
    {
        // Starts each case from 7 dB: a bad value that was merely ignored would leave 7 behind and
        // not the expected 0.
        c.plugin->setHostMasterGainDb (7.0f);
        c.plugin->setHostMasterGainDb (k.given);
        EXPECT_EQ (c.plugin->getHostMasterGainDb(), k.stored) << k.given;
    }
}

// Checks the layout of a fresh tree first, then sends changed settings through text into a second
// plug-in.
TEST (MasteringChainPlugin, StateTreeRoundTripsWithGainAndSession)
{
    DirectChain fresh;
    const auto first = fresh.plugin->createStateTree();
    EXPECT_EQ (first.getType().toString(), "MasteringChain");
    EXPECT_EQ ((int) first["engineVersion"], 2);
    EXPECT_EQ ((double) first["hostMasterGainDb"], 0.0);
    ASSERT_GT (first.getNumChildren(), 0);
    // The session is the last child of the tree and is written even when it is empty.
    const auto lastChild = first.getChild (first.getNumChildren() - 1);
    EXPECT_TRUE (lastChild.hasType ("MasteringSession"));
    EXPECT_EQ (lastChild.getNumChildren() + lastChild.getNumProperties(), 0) << "an empty session";

    DirectChain source;
    // These values differ from the factory settings, so a restore that did nothing could not pass.
    auto settings = defaultState();
    settings.inputGainDb = 4.5f;
    settings.maximizer.ceiling = -2.0f;
    settings.enabled[moduleColor] = true;
    source.plugin->setState (settings);
    source.plugin->setHostMasterGainDb (-3.5f);
    MasteringSession session;
    MasteringTake take;
    // Fills in the fields of one take by hand; 480000 frames at 48 kHz stand for ten seconds. This
    // test writes no audio file.
    take.id = newTakeId();
    take.name = "one";
    take.file = juce::File ("/tmp/one.wav");
    take.sampleRate = 48000.0;
    take.channels = 2;
    take.frames = 480000;
    session.takes.push_back (take);
    session.selectedTake = 0;
    source.plugin->setSessionState (sessionToValueTree (session));

    // Through XML text, as a project file carries it.
    const auto saved = juce::ValueTree::fromXml (source.plugin->createStateTree().toXmlString());
    DirectChain restored;
    ASSERT_TRUE (restored.plugin->restoreStateTree (saved));
    // Compared with the sanitised settings, because what the plug-in stores has been brought into
    // range.
    EXPECT_EQ (restored.plugin->getState(), sanitize (settings));
    EXPECT_EQ (restored.plugin->getHostMasterGainDb(), -3.5f);
    EXPECT_TRUE (restored.plugin->getSessionState().isEquivalentTo (source.plugin->getSessionState()));
    // Walks from the session to its Takes child and the first entry, then turns that back into a
    // take, so names, numbers and the file path all survive the text form.
    EXPECT_EQ (takeFromValueTree (restored.plugin->getSessionState().getChildWithName ("Takes").getChild (0)), take);
}

TEST (MasteringChainPlugin, RestoringClampsTheHostGainAndDefaultsMissingParts)
{
    struct Case
    {
        const char* what;
        juce::var gain; // void: the key is absent
        bool withSession;
        float expectedGain;
    } cases[] = {
        { "gain 40", 40.0, true, 24.0f },
        { "gain -80", -80.0, true, -60.0f },
        { "gain as text", "-7.5", true, -7.5f },
        { "gain not a number", "nan", true, 0.0f },
        { "gain absent", juce::var(), false, 0.0f },
    };
    for (const auto& k : cases)
    {
        DirectChain c;
        // Gives the plug-in an old gain and, below, an old session, so anything a restore fails to
        // reset stays visible.
        c.plugin->setHostMasterGainDb (5.0f);
        juce::ValueTree oldSession ("MasteringSession");
        oldSession.setProperty ("selectedTake", 0, nullptr);
        c.plugin->setSessionState (oldSession);

        auto settings = defaultState();
        settings.inputGainDb = -2.0f;
        auto tree = stateToValueTree (settings);
        if (! k.gain.isVoid())
            tree.setProperty ("hostMasterGainDb", k.gain, nullptr);
        if (k.withSession)
        {
            juce::ValueTree session ("MasteringSession");
            session.setProperty ("selectedTake", -1, nullptr);
            tree.appendChild (session, nullptr);
        }

        ASSERT_TRUE (c.plugin->restoreStateTree (tree)) << k.what;
        // Text is accepted as a number, so "-7.5" works. A value that is not a number, or no value
        // at all, gives 0 dB and not the 5 dB set before.
        EXPECT_EQ (c.plugin->getHostMasterGainDb(), k.expectedGain) << k.what;
        EXPECT_EQ (c.plugin->getState().inputGainDb, -2.0f) << k.what;
        const auto session = c.plugin->getSessionState();
        EXPECT_TRUE (session.hasType ("MasteringSession")) << k.what;
        // 99 is what getProperty returns for a missing property, so it proves the session is
        // empty. A leftover old session would give 0 instead.
        EXPECT_EQ ((int) session.getProperty ("selectedTake", 99), k.withSession ? -1 : 99) << k.what;
    }
}

TEST (MasteringChainPlugin, AnUnusableTreeChangesNothing)
{
    DirectChain c;
    auto settings = defaultState();
    settings.inputGainDb = 3.0f;
    c.plugin->setState (settings);
    c.plugin->setHostMasterGainDb (-4.0f);
    juce::ValueTree session ("MasteringSession");
    session.setProperty ("selectedTake", 0, nullptr);
    c.plugin->setSessionState (session);

    // Correct in everything but its version, so the version alone must be the reason for turning
    // it down.
    auto future = stateToValueTree (defaultState());
    future.setProperty ("engineVersion", 3, nullptr);
    // Each tree that can hold a property carries 10 dB, so a restore that read the gain before
    // judging the tree would be caught.
    future.setProperty ("hostMasterGainDb", 10.0, nullptr);
    auto foreign = juce::ValueTree ("SomethingElse");
    foreign.setProperty ("hostMasterGainDb", 10.0, nullptr);

    // The last entry is an invalid tree, with no type and no data.
    for (const auto& tree : { future, foreign, juce::ValueTree() })
    {
        EXPECT_FALSE (c.plugin->restoreStateTree (tree));
        // A refused restore is all or nothing: settings, gain and session each keep the values set
        // above.
        EXPECT_EQ (c.plugin->getState(), sanitize (settings));
        EXPECT_EQ (c.plugin->getHostMasterGainDb(), -4.0f);
        EXPECT_TRUE (c.plugin->getSessionState().isEquivalentTo (session));
    }
}

// A ValueTree is a handle to shared data, so storing or returning it without a copy would let
// outside edits reach the plug-in.
TEST (MasteringChainPlugin, SessionStateIsCopiedInAndOut)
{
    DirectChain c;
    juce::ValueTree session ("MasteringSession");
    session.setProperty ("selectedTake", 0, nullptr);
    c.plugin->setSessionState (session);
    // Changes the original after it was handed in, and then the returned tree as well; the stored
    // value has to remain 0 through both.
    session.setProperty ("selectedTake", 5, nullptr);
    auto copy = c.plugin->getSessionState();
    copy.setProperty ("selectedTake", 7, nullptr);
    EXPECT_EQ ((int) c.plugin->getSessionState()["selectedTake"], 0);

    // An invalid tree or one of another type does not leave the old session in place: it is
    // replaced by an empty one of the right type.
    for (const auto& bad : { juce::ValueTree(), juce::ValueTree ("Takes") })
    {
        c.plugin->setSessionState (bad);
        const auto stored = c.plugin->getSessionState();
        EXPECT_TRUE (stored.hasType ("MasteringSession"));
        EXPECT_EQ (stored.getNumProperties() + stored.getNumChildren(), 0);
    }
}

// While a preparation is in progress the chain cannot run, so the block takes a simpler route:
// clipped at the ceiling when the chain is on, passed as it is when bypassed, with the clicks
// added in both cases.
TEST (MasteringChainPlugin, ABlockDuringPreparationKeepsTheCeilingAndStillClicks)
{
    struct Case
    {
        const char* what;
        bool bypassed;
        float ceilingDb;
    } cases[] = { { "chain on, -1 dB", false, -1.0f }, { "chain on, -6 dB", false, -6.0f }, { "chain bypassed", true, -1.0f } };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.what);
        DirectChain c;
        Metronome metronome;
        startClicking (metronome, 44100.0);
        c.plugin->setMetronome (&metronome);
        auto settings = defaultState();
        settings.maximizer.ceiling = k.ceilingDb;
        settings.globalBypassed = k.bypassed;
        c.plugin->setState (settings);
        // This gain is absent from the expected samples below, as the fallback route does not
        // apply it.
        c.plugin->setHostMasterGainDb (6.0f);
        c.initialise (44100.0, 256);

        // An amplitude of 1.8 goes well over both ceilings, about 0.891 and 0.501, so clipping has
        // to take place.
        const auto input = tones (256, 1.8f, 44100.0);
        auto output = input;
        {
            // The object marks the plug-in as being prepared for as long as it lives, so the block
            // has to run inside these braces.
            const MasteringChainPlugin::Preparation preparing (*c.plugin);
            c.run (output);
        }

        const auto clicks = clicksAlone (2, 256, 256, 44100.0);
        ASSERT_GT (clicks.getMagnitude (0, 256), 0.0f);
        const float ceiling = factorOf (k.ceilingDb);
        auto expected = input;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
            {
                const float x = input.getSample (ch, i);
                // Clicks are added after the clamp. A sample of 1.5 under a -1 dB ceiling becomes
                // 0.891 plus the click, so the sum may pass the ceiling.
                expected.setSample (ch, i, (k.bypassed ? x : std::clamp (x, -ceiling, ceiling)) + clicks.getSample (ch, i));
            }
        EXPECT_LT (maxDifference (output, expected), 1.0e-6f);
        EXPECT_EQ (c.plugin->getMeterSnapshot(), MeterSnapshot {}) << "no meters published";

        // The next block runs the chain again, with the host gain.
        auto after = tones (256, 0.1f, 44100.0);
        c.run (after);
        // With the preparation over, the chain processes again and publishes meters.
        EXPECT_NE (c.plugin->getMeterSnapshot(), MeterSnapshot {});
    }
}

TEST (MasteringChainPlugin, AutomatedEnabledBelowHalfBypassesWithoutTouchingTheStoredSettings)
{
    DirectChain c;
    c.plugin->setHostMasterGainDb (-6.0f);
    c.initialise (44100.0, 256);
    // With the chain on there is a delay for the host to compensate; it is compared with the
    // bypassed state further down.
    EXPECT_GT (c.plugin->getLatencySeconds(), 0.0);
    auto warmUp = tones (2048, 0.3f, 44100.0);
    c.run (warmUp);
    EXPECT_FALSE (c.plugin->takeBypassChange());

    // Row 0 is the on/off parameter, and a value under one half counts as off.
    c.plugin->setAutomatedValue (0, 0.2f);
    const auto input = tones (1024, 0.3f, 44100.0);
    auto output = input;
    c.run (output);
    auto expected = input;
    expected.applyGain (factorOf (-6.0f));
    // Compared from the first sample, so the bypass takes hold at once, with neither the chain's
    // delay nor a crossfade in the output.
    EXPECT_LT (maxDifference (output, expected), 1.0e-6f);
    EXPECT_FALSE (c.plugin->getState().globalBypassed);
    // Reads back as 0 and not as the 0.2 that was written, because the parameter has only two
    // states.
    EXPECT_EQ (c.plugin->getParameterValue (0), 0.0f);

    // Taking the notice clears it, so the second call finds nothing. It tells the caller that the
    // latency has to be read again, and that is now 0.
    EXPECT_TRUE (c.plugin->takeBypassChange()) << "reported once";
    EXPECT_FALSE (c.plugin->takeBypassChange());
    EXPECT_EQ (c.plugin->getLatencySeconds(), 0.0);
    c.run (output);
    EXPECT_FALSE (c.plugin->takeBypassChange()) << "the latency query has seen the new state";

    c.plugin->clearAutomatedValues();
    // Clearing the automation has its effect in the next block, and only after that block is there
    // a change to report.
    c.run (output);
    EXPECT_TRUE (c.plugin->takeBypassChange());
    EXPECT_GT (c.plugin->getLatencySeconds(), 0.0);
    EXPECT_EQ (c.plugin->getParameterValue (0), 1.0f);
}

TEST (MasteringChainPlugin, ParameterValuesFollowAutomationAndIgnoreInvalidWrites)
{
    DirectChain c;
    const int inputGain = rowOf ("inputGainDb");
    ASSERT_GE (inputGain, 0);
    auto settings = defaultState();
    settings.inputGainDb = 3.0f;
    c.plugin->setState (settings);

    EXPECT_EQ (c.plugin->getParameterValue (inputGain), 3.0f) << "before preparation: the stored settings";
    // Rows on either side of the table answer NaN, which cannot be mistaken for a real parameter
    // value.
    EXPECT_TRUE (std::isnan (c.plugin->getParameterValue (numMasteringParameters)));
    EXPECT_TRUE (std::isnan (c.plugin->getParameterValue (-1)));

    c.initialise();
    // The block is silent because its content does not matter: running it is what makes the
    // plug-in take over new automation values.
    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    c.plugin->setAutomatedValue (inputGain, 5.0f);
    c.run (block);
    EXPECT_EQ (c.plugin->getParameterValue (inputGain), 5.0f);
    EXPECT_EQ (c.plugin->getState().inputGainDb, 3.0f) << "automation stays out of the stored settings";

    const float inf = std::numeric_limits<float>::infinity();
    const auto generation = c.plugin->getAutomationGeneration();
    // None of these may change anything: NaN, both infinities, a row past the last slot, a
    // negative row, and a repeat of the value already in place.
    for (const auto& [row, value] : { std::pair { inputGain, std::numeric_limits<float>::quiet_NaN() },
                                      std::pair { inputGain, inf }, std::pair { inputGain, -inf },
                                      std::pair { MasteringChainPlugin::numAutomationSlots, -1.0f },
                                      std::pair { -1, -1.0f }, std::pair { inputGain, 5.0f } })
    {
        c.plugin->setAutomatedValue (row, value);
        c.run (block);
        EXPECT_EQ (c.plugin->getParameterValue (inputGain), 5.0f) << row << " " << value;
        // The generation counts real changes, so it has to stand still for a refused or repeated
        // write.
        EXPECT_EQ (c.plugin->getAutomationGeneration(), generation) << row << " " << value;
    }

    // Rows past the table have slots of their own; a repeated value counts once.
    c.plugin->setAutomatedValue (MasteringChainPlugin::numAutomationSlots - 1, 0.5f);
    c.plugin->setAutomatedValue (MasteringChainPlugin::numAutomationSlots - 1, 0.5f);
    EXPECT_EQ (c.plugin->getAutomationGeneration(), generation + 1);
    c.plugin->clearAutomatedValues();
    // Clearing adds one to the count, however many slots held a value.
    EXPECT_EQ (c.plugin->getAutomationGeneration(), generation + 2);
    c.run (block);
    EXPECT_EQ (c.plugin->getParameterValue (inputGain), 3.0f) << "cleared: the stored value again";
    c.plugin->setAutomatedValue (inputGain, 5.0f);

    c.plugin->setAutomatedValue (inputGain, 99.0f); // sanitised into range
    c.run (block);
    // 99 dB is far outside the range and comes back as its upper end, 24 dB.
    EXPECT_EQ (c.plugin->getParameterValue (inputGain), 24.0f);
}

// Sends the same blocks once as an offline render and once live. Only the live run may reach the
// capture, the visual tap and the metronome.
TEST (MasteringChainPlugin, OfflineRendersGetNoCaptureTapPreviewOrClicks)
{
    for (const bool rendering : { true, false })
    {
        SCOPED_TRACE (rendering ? "offline" : "live");
        orvel::test::TempFolder folder;
        DirectChain c;
        Metronome metronome;
        startClicking (metronome, 44100.0);
        c.plugin->setMetronome (&metronome);
        // With the chain bypassed and the host gain at 0 dB the output equals the input plus
        // clicks, so the difference measured below is the clicks alone.
        c.plugin->setChainBypassed (true);
        c.initialise (44100.0, 256);
        // Switched on in both runs, so an empty history in the offline run cannot be blamed on a
        // disabled tap.
        c.plugin->getVisualTap().setEnabled (true);
        CaptureService::StartOptions capture;
        capture.file = folder / "take.wav";
        capture.sampleRate = 44100.0;
        auto service = c.plugin->getCaptureService();
        // start returns an error text, and an empty one means that the capture is running.
        ASSERT_EQ (service->start (capture), "");

        const auto input = tones (4096, 0.25f, 44100.0);
        auto output = input;
        c.run (output, rendering);

        // A live run hands each of the 4096 frames to the capture, an offline run none.
        EXPECT_EQ (service->getFramesPushed(), rendering ? 0 : 4096);
        const auto clickEnergy = maxDifference (output, input);
        if (rendering)
            EXPECT_EQ (clickEnergy, 0.0f);
        else
            EXPECT_GT (clickEnergy, 0.1f);
        const auto snapshot = c.plugin->getVisualTap().makeSnapshot();
        const auto peakIn = *std::max_element (snapshot.inputPeakHistory.begin(), snapshot.inputPeakHistory.end());
        if (rendering)
            EXPECT_EQ (peakIn, 0.0f);
        else
            EXPECT_GT (peakIn, 0.1f);

        service->finish();
        // finish returns before the capture is complete, so the test looks again every 2 ms and
        // gives up after 10 seconds instead of hanging.
        const auto end = juce::Time::getMillisecondCounterHiRes() + 10000;
        while (service->getState() == captureFinishing && juce::Time::getMillisecondCounterHiRes() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        if (rendering)
            EXPECT_EQ (service->getError(), "No audio was captured.");
        else
            EXPECT_EQ (service->getCapturedTake().frames, 4096);
    }
}

TEST (MasteringChainPlugin, QualityChangeEndsACaptureAndPreparesAgainOnlyWhenNeeded)
{
    orvel::test::TempFolder folder;
    DirectChain c;
    c.initialise (44100.0, 256);
    CaptureService::StartOptions capture;
    capture.file = folder / "take.wav";
    capture.sampleRate = 44100.0;
    auto service = c.plugin->getCaptureService();
    ASSERT_EQ (service->start (capture), "");

    engine::PluginInitialisationInfo info;
    info.sampleRate = 44100.0;
    // Half the block size it was prepared with. Such blocks still fit, so this alone gives no
    // cause to prepare again.
    info.blockSizeSamples = 128;
    c.plugin->initialiseWithoutStopping (info);
    EXPECT_EQ (c.plugin->getProcessSpec(), (ProcessSpec { 44100.0, 256, 2, 0 })) << "same quality: not prepared again";
    // The capture has to survive a call to initialiseWithoutStopping that changes nothing.
    EXPECT_EQ (service->getState(), captureCapturing);

    auto settings = c.plugin->getState();
    settings.quality = qualityFinalize;
    c.plugin->setState (settings);
    // The capture ends in setState itself, before the plug-in has been prepared for the new
    // quality.
    EXPECT_NE (service->getState(), captureCapturing) << "the quality change ends the capture";

    c.plugin->initialiseWithoutStopping (info);
    // Now the spec is taken over as a whole: the new quality 1 and also the block size of 128 that
    // was passed over before.
    EXPECT_EQ (c.plugin->getProcessSpec(), (ProcessSpec { 44100.0, 128, 2, 1 }));
}

TEST (MasteringChainPlugin, NonFiniteSamplesBecomeZeroAndExtraChannelsAreLeftAlone)
{
    DirectChain c;
    c.plugin->setChainBypassed (true);
    c.plugin->setHostMasterGainDb (-6.0f);
    c.initialise (44100.0, 256);

    // Three channels, of which the chain handles the first two.
    auto buffer = tones (256, 0.5f, 44100.0, 3);
    const auto original = buffer;
    buffer.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (1, 20, std::numeric_limits<float>::infinity());
    c.run (buffer);

    EXPECT_EQ (buffer.getSample (0, 10), 0.0f);
    EXPECT_EQ (buffer.getSample (1, 20), 0.0f);
    // The neighbour of a bad sample still gets its normal value, so only the bad sample is
    // replaced and not the whole block.
    EXPECT_NEAR (buffer.getSample (0, 11), original.getSample (0, 11) * factorOf (-6.0f), 1.0e-6f);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (buffer.getSample (2, i), original.getSample (2, i)) << "a third channel gets no gain";
}

// Whatever a damaged file or a plug-in gone wrong sends, the chain takes in no more than +24 dBFS.
TEST (MasteringChainPlugin, NothingBeyondPlus24DecibelsComesIn)
{
    DirectChain c;
    c.plugin->setChainBypassed (true);
    c.plugin->setHostMasterGainDb (0.0f);
    c.initialise (44100.0, 256);

    auto buffer = tones (256, 0.5f, 44100.0, 2);
    const auto original = buffer;
    // A finite number, so a test for NaN or infinity lets it through, yet its square is already
    // too large for a float.
    buffer.setSample (0, 10, 6.0e19f);
    // Negative peaks are limited in the same way and keep their sign.
    buffer.setSample (1, 20, -1.0e6f);
    // Just under the limit, as 24 dB is a factor of about 15.85, so this sample has to pass
    // unchanged.
    buffer.setSample (0, 30, 15.0f);
    c.run (buffer);

    EXPECT_NEAR (buffer.getSample (0, 10), MasteringChainPlugin::inputCeiling, 1.0e-3f);
    EXPECT_NEAR (buffer.getSample (1, 20), -MasteringChainPlugin::inputCeiling, 1.0e-3f);
    EXPECT_NEAR (buffer.getSample (0, 30), 15.0f, 1.0e-4f) << "a loud mix below the ceiling passes as it is";
    EXPECT_NEAR (buffer.getSample (0, 31), original.getSample (0, 31), 1.0e-6f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (MasteringChainPlugin::inputCeiling), 24.0f, 1.0e-3f);
}

// Runs 300 blocks with metronome, visual tap and capture all active, the fullest path a live block
// takes here, and adds up what the guard counts.
TEST (MasteringChainPlugin, BlocksNeitherAllocateNorLockAfterPreparation)
{
    orvel::test::TempFolder folder;
    DirectChain c;
    Metronome metronome;
    startClicking (metronome, 44100.0);
    c.plugin->setMetronome (&metronome);
    c.initialise (44100.0, 256);
    c.plugin->getVisualTap().setEnabled (true);
    CaptureService::StartOptions capture;
    capture.file = folder / "take.wav";
    capture.sampleRate = 44100.0;
    ASSERT_EQ (c.plugin->getCaptureService()->start (capture), "");
    auto buffer = tones (256, 0.8f, 44100.0);
    // The first block runs before any counting starts.
    c.run (buffer);

    std::uint64_t allocations = 0, locks = 0;
    for (int b = 0; b < 300; ++b)
    {
        // True for blocks 10, 60, 110, 160, 210 and 260. The setters run before the guard is
        // created, so only the block that picks up the new values is counted.
        if (b % 50 == 10)
        {
            auto settings = c.plugin->getState();
            settings.inputGainDb = (float) (b % 7);
            c.plugin->setState (settings);
            c.plugin->setAutomatedValue (rowOf ("maximizer.ceilingDb"), -(float) (b % 5));
            // A new gain starts a 10 ms ramp of 441 samples, which reaches into a second block of
            // 256, so blocks in mid-ramp are counted too.
            c.plugin->setHostMasterGainDb ((float) (b % 3));
        }
        // A new guard for each block keeps the test's own work between blocks out of the count.
        const orvel::test::ScopedRealtimeCheck check;
        c.run (buffer);
        allocations += check.allocations();
        locks += check.locks();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
}

} // namespace masteringChainPluginTest
