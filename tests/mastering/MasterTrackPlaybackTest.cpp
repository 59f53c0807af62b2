// The mastering chain on a "~Master" track of an engine edit fed by an instrument track:
// rendered offline and played in real time on the null device.

#include "mastering/LiveMasterRunSupport.h"
#include "support/RealtimeGuard.h"
#include "mastering/TakeFileTestSupport.h"
#include "audio/OwnPluginTestSupport.h"
#include "audio/instruments/TidwelPlugin.h"
#include "engine/devices/DeviceManager.h"
#include "engine/plugins/FourOscPlugin.h"
#include "engine/devices/VirtualAudioIODevice.h"
#include "mastering/MasteringChainPlugin.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <utility>

namespace masterTrackPlaybackTest
{

using namespace orvel;
using namespace orvel::engine;
using namespace orvel::engine::test;
using namespace orvel::mastering;

namespace
{
// Used both as the maximizer's setting and as the limit in the checks, so the two cannot drift
// apart.
constexpr float ceilingDb = -1.0f;

// The ceiling as a linear sample value: 10^(-1 / 20) = 0.891.
float ceilingLevel()
{
    return std::pow (10.0f, ceilingDb / 20.0f);
}

/** An instrument track feeding the "~Master" track, whose chain sits before its last plug-in. */
struct MasteredEdit
{
    MasteredEdit (bool chainOn, const char* instrumentType)
    {
        instrument = edit->insertNewAudioTrack();
        synth = orvel::test::insertPluginAt<Plugin> (*edit, *instrument, instrumentType, 0);

        master = edit->insertNewAudioTrack();
        master->setName ("~Master");
        // Inserting at size - 1 pushes the last plug-in back by one: with two plug-ins the chain
        // goes to index 1 and the old last one moves to 2. The max keeps the index at 0 for an
        // empty list.
        const int beforeLast = std::max (0, master->getPluginList().size() - 1);
        chain = orvel::test::insertPluginAt<MasteringChainPlugin> (*edit, *master, MasteringChainPlugin::xmlTypeName,
                                                                   beforeLast);
        instrument->getOutput().setOutputToTrack (master);

        // A hot mix: the host gain and the maximizer drive push it far over the ceiling.
        auto settings = defaultState();
        settings.globalBypassed = ! chainOn;
        settings.maximizer.drive = 12.0f;
        settings.maximizer.ceiling = ceilingDb;
        chain->setState (settings);
        chain->setHostMasterGainDb (18.0f);
    }

    // Plays root, major third, fifth and octave at full velocity; root 48 gives notes 48, 52, 55
    // and 60. They sound until release() is called with the same root.
    void chord (int root)
    {
        for (int n : { 0, 4, 7, 12 })
            instrument->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, root + n, (juce::uint8) 127));
    }

    void release (int root)
    {
        for (int n : { 0, 4, 7, 12 })
            instrument->injectLiveMidiMessage (juce::MidiMessage::noteOff (1, root + n));
    }

    // The engine is declared before the edit made from it, so it is built first and destroyed
    // last. Members are initialised before the constructor body runs, which is why that body can
    // already use the edit.
    orvel::test::OwnPluginTestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
    AudioTrack* instrument = nullptr;
    AudioTrack* master = nullptr;
    Plugin::Ptr synth;
    juce::ReferenceCountedObjectPtr<MasteringChainPlugin> chain;
};

/** A note played at a known edit sample into a MasteredEdit's instrument: an emitter before the
    synth sends the note-on at a block and sample of its own counting. */
struct NoteAtKnownSample
{
    // The offset of 17 puts the note inside a block, so an onset rounded to a block boundary would
    // be noticed.
    static constexpr int noteBlock = 20, noteOffset = 17;
    double rate = 48000.0;

    // The emitter goes in at index 0, ahead of the synth that MasteredEdit put there, so its note
    // reaches the synth. The MasteredEdit is held by reference and must outlive this object.
    explicit NoteAtKnownSample (MasteredEdit& m) : e (m)
    {
        emitter = orvel::test::insertPluginAt<TestSignalPlugin> (*e.edit, *e.instrument, TestSignalPlugin::xmlTypeName, 0);
        // A short attack, so the note is heard from its first samples on.
        if (auto* osc = dynamic_cast<FourOscPlugin*> (e.synth.get()))
            osc->ampAttack->setParameter (0.001f, juce::sendNotificationSync);
    }

    /** The mix and the edit sample at which the note began. */
    std::pair<juce::AudioBuffer<float>, juce::int64> render()
    {
        emitter->emitAtBlock = noteBlock;
        emitter->emitAtSample = noteOffset;
        emitter->emitMessage = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127);
        auto out = OfflineRenderer::renderToBuffer (*e.edit, renderOptions (0.5, rate));
        // If the render had ended before block 20, the start time read below would not belong to
        // this note.
        EXPECT_GT (emitter->numBlocks.load(), noteBlock);
        // The block's start in seconds becomes a sample index, then the offset is added: a block
        // starting at 0.2 s at 48 kHz would give 9600 + 17 = 9617.
        const auto noteSample = (juce::int64) std::llround (emitter->blocks[(size_t) noteBlock].start * rate) + noteOffset;
        return { std::move (out), noteSample };
    }

    MasteredEdit& e;
    juce::ReferenceCountedObjectPtr<TestSignalPlugin> emitter;
};

/** The first sample of either channel above -40 dBFS, or -1. (The chain's linear-phase
    oversampling filters ring ahead of an onset, but only far below that.) */
int firstAudibleSample (const juce::AudioBuffer<float>& b)
{
    // Frames are the outer loop, so the earliest sample of either channel wins, not the first one
    // of channel 0.
    for (int i = 0; i < b.getNumSamples(); ++i)
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            if (std::abs (b.getSample (ch, i)) > 1.0e-2f)
                return i;
    return -1;
}

// Buffers of different shape give infinity, which fails any upper bound and avoids reading past
// the shorter one.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumSamples() != b.getNumSamples() || a.getNumChannels() != b.getNumChannels())
        return std::numeric_limits<float>::infinity();
    float d = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            d = std::max (d, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return d;
}
} // namespace

// The bypassed render is the control: the same chord must exceed 1.5 x 0.891 = 1.34, which shows
// that the mix really needs limiting and that the mastered peak is the chain's doing.
TEST (MasterTrackPlayback, OfflineRenderIsLoudAndNeverAboveTheCeiling)
{
    struct Result
    {
        float peak, rms;
    };
    const auto render = [] (bool chainOn, const char* instrumentType)
    {
        MasteredEdit e (chainOn, instrumentType);
        EXPECT_NE (e.synth, nullptr);
        EXPECT_NE (e.chain, nullptr);
        EXPECT_EQ (e.master->getPluginList().indexOf (e.chain.get()), e.master->getPluginList().size() - 2);
        e.chord (48);
        const auto out = OfflineRenderer::renderToBuffer (*e.edit, renderOptions (3.0));
        const int start = 4410; // past the attack
        const int n = out.getNumSamples() - start;
        // The peak covers the whole render, attack included, because the ceiling has to hold there
        // too. The RMS level leaves the attack out. Both take the louder channel.
        return Result { std::max (out.getMagnitude (0, 0, out.getNumSamples()), out.getMagnitude (1, 0, out.getNumSamples())),
                        std::max (out.getRMSLevel (0, start, n), out.getRMSLevel (1, start, n)) };
    };

    for (const char* instrumentType : { TidwelPlugin::xmlTypeName, "4osc" })
    {
        SCOPED_TRACE (instrumentType);
        const auto mastered = render (true, instrumentType);
        EXPECT_GT (mastered.rms, 0.1f) << "the mix is heard";
        EXPECT_LE (mastered.peak, ceilingLevel());
        EXPECT_GT (mastered.peak, ceilingLevel() * 0.7f) << "the limiter works close to its ceiling";

        const auto bypassed = render (false, instrumentType);
        EXPECT_GT (bypassed.peak, ceilingLevel() * 1.5f) << "without the chain the same mix goes over";
    }
}

class MasterTrackRealTime : public ::testing::TestWithParam<const char*>
{
};

// Playback, the visual tap and the file capture all run before counting begins, so their start-up
// work is left out and the counters see only steady playback. Meanwhile this thread plays chords
// and reads the meters, as a user interface would.
TEST_P (MasterTrackRealTime, FiveSecondsOnTheNullDeviceStayUnderTheCeilingWithoutAllocating)
{
    const juce::String instrumentType = GetParam();
    MasteredEdit e (true, GetParam());
    orvel::test::TempFolder folder;
    auto& dm = e.t.engine.getDeviceManager();
    auto* device = orvel::test::openNullDevice (e.t.engine);
    ASSERT_NE (device, nullptr);
    const double rate = device->getCurrentSampleRate();
    const int blockSize = device->getCurrentBufferSizeSamples();

    orvel::test::DeviceCallbackCounter counter;
    auto& measuring = counter.measuring;
    auto& allocations = counter.allocations;
    auto& locks = counter.locks;
    auto& callbacks = counter.callbacks;
    // juce::AudioDeviceManager takes its own callback lock once per callback, and the framework's
    // MPE synthesiser inside Tidwel locks its voices in each block; the engine and the chain
    // take none.
    std::vector<orvel::test::ObjectExtent> knownLocks { orvel::test::extentOf (dm.getAudioDeviceManager()) };
    if (auto* tidwel = dynamic_cast<TidwelPlugin*> (e.synth.get()))
        knownLocks.push_back (orvel::test::extentOf (*tidwel));
    counter.isKnownLock = orvel::test::locksInside (std::move (knownLocks));
    device->setCallbackObserver (counter.observer());

    e.chain->getVisualTap().setEnabled (true);
    e.edit->getTransport().play();
    e.edit->getTransport().ensureContextAllocated();
    e.chord (48);
    ASSERT_TRUE (waitFor ([&] { return device->getNumCallbacks() > 20; }));
    EXPECT_EQ (e.chain->getProcessSpec().sampleRate, rate);

    const auto takeFile = (folder / "Takes").getChildFile ("run.wav");
    ASSERT_EQ (orvel::test::startCapture (*e.chain, takeFile, rate), "");
    ASSERT_TRUE (orvel::test::waitUntilCapturing (*e.chain));

    // Peaks from the start-up phase are cleared so that the later peak checks describe the
    // measured stretch.
    device->resetOutputPeaks();
    measuring = true;
    const auto start = device->getNumCallbacks();
    const auto fiveSeconds = orvel::test::callbacksFor (*device, 5.0);
    float highestTruePeakDb = -100.0f;
    // The root also counts half seconds: the change away from 48 comes after (48 - 47) / 2 = 0.5 s
    // and the one from 49 after 1.0 s, so the chord climbs a semitone about nine times in five
    // seconds.
    int root = 48;
    while (device->getNumCallbacks() < start + fiveSeconds)
    {
        // New chords as a composition would play them, and the display reading the meters.
        if ((device->getNumCallbacks() - start) * blockSize > (juce::int64) ((root - 47) * rate / 2))
        {
            e.release (root);
            e.chord (++root);
        }
        highestTruePeakDb = std::max (highestTruePeakDb, e.chain->getMeterSnapshot().truePeakDb);
        e.chain->getVisualTap().makeSnapshot();
        pumpMessages (10);
    }
    // Counting stops before the checks and the teardown, which may allocate.
    measuring = false;

    // Shows that the counters did observe the callbacks; without this, zero allocations would
    // prove nothing.
    EXPECT_GE (callbacks.load(), (std::uint64_t) fiveSeconds);
    EXPECT_EQ (allocations.load(), 0u);
    if (orvel::test::ScopedRealtimeCheck::locksAreCounted())
    {
        EXPECT_EQ (counter.unknownLocks.load(), 0u) << "a lock at " << counter.lastUnknownLock.load();
        // With this synth the device manager's own lock is the only one expected, hence exactly
        // one per callback.
        if (instrumentType == "4osc")
        {
            EXPECT_EQ (locks.load(), callbacks.load());
        }
    }

    const float peak = std::max (device->getOutputPeak (0), device->getOutputPeak (1));
    EXPECT_GT (peak, 0.5f) << "the mix is heard";
    EXPECT_LE (peak, ceilingLevel());
    // The highest true peak must lie between -4 and -0.99 dB, so a meter stuck at its floor fails
    // as well.
    EXPECT_GT (highestTruePeakDb, ceilingDb - 3.0f);
    EXPECT_LE (highestTruePeakDb, ceilingDb + 0.01f);

    orvel::test::expectCaptureHoldsEveryPushedFrame (*e.chain, takeFile, (std::int64_t) (5.0 * rate));

    e.edit->getTransport().freePlaybackContext();
    dm.getAudioDeviceManager().closeAudioDevice();
}

INSTANTIATE_TEST_SUITE_P (Instruments, MasterTrackRealTime, ::testing::Values (TidwelPlugin::xmlTypeName, "4osc"),
                          [] (const auto& param) { return std::string (param.index == 0 ? "Tidwel" : "FourOsc"); });

// Counts plan compiles to tell the two kinds of change apart: input gain must leave the count
// alone, while a new quality and a bypass each add exactly one. Latency has to follow, growing
// with the finalize quality and dropping to zero in bypass.
TEST (MasterTrackPlayback, QualityAndBypassChangesRestartPlaybackAndReportTheNewLatency)
{
    MasteredEdit e (true, "4osc");
    auto& transport = e.edit->getTransport();
    transport.ensureContextAllocated (true);
    const int compiles = transport.getNumPlanCompiles();
    EXPECT_EQ (e.chain->getProcessSpec().quality, qualityPerformance);
    const double performanceLatency = e.chain->getLatencySeconds();
    EXPECT_GT (performanceLatency, 0.0);

    // An edit that is not a quality or bypass change keeps the plan.
    auto settings = e.chain->getState();
    settings.inputGainDb = -3.0f;
    e.chain->setState (settings);
    EXPECT_EQ (transport.getNumPlanCompiles(), compiles);

    settings.quality = qualityFinalize;
    e.chain->setState (settings);
    EXPECT_EQ (transport.getNumPlanCompiles(), compiles + 1);
    EXPECT_EQ (e.chain->getProcessSpec().quality, qualityFinalize) << "prepared again for the new quality";
    EXPECT_GT (e.chain->getLatencySeconds(), performanceLatency);

    e.chain->setChainBypassed (true);
    EXPECT_EQ (transport.getNumPlanCompiles(), compiles + 2);
    EXPECT_EQ (e.chain->getLatencySeconds(), 0.0);

    transport.freePlaybackContext();
}

// Renders twice per situation. A latency learned only during the first render would shift its
// onset or make it differ from the second.
TEST (MasterTrackPlayback, AFreshEditsFirstRenderIsAlignedToTheNoteAndEqualsTheSecond)
{
    MasteredEdit e (true, "4osc");
    NoteAtKnownSample note (e);

    const auto check = [&note] (const char* when)
    {
        SCOPED_TRACE (when);
        const auto [first, noteSample] = note.render();
        const auto [second, secondNoteSample] = note.render();
        EXPECT_EQ (noteSample, secondNoteSample);
        const int onset = firstAudibleSample (first);
        EXPECT_NEAR (onset, (double) noteSample, 1.0) << "the master path's latency is compensated";
        EXPECT_EQ (firstAudibleSample (second), onset);
        EXPECT_LT (largestDifference (first, second), 1.0e-6f) << "the first render equals the second";
        // The tail is there: the note still sounds at the end of the range.
        EXPECT_GT (first.getRMSLevel (0, first.getNumSamples() - 480, 480), 0.01f);
    };

    // This has to come first, since any earlier render would leave the edit no longer fresh.
    check ("fresh edit");
    // With no latency in the chain, the aligned onset above would say nothing about compensation.
    ASSERT_GT (e.chain->getLatencySeconds(), 0.0);

    auto settings = e.chain->getState();
    settings.quality = qualityFinalize;
    // Read before setState(), so that the comparison after the renders has the old quality's
    // value.
    const double before = e.chain->getLatencySeconds();
    e.chain->setState (settings);
    check ("after a quality change");
    EXPECT_GT (e.chain->getLatencySeconds(), before) << "the quality change did change the latency";

    // The note stays at block 20, offset 17, but its edit sample is worked out anew from the new
    // rate.
    note.rate = 96000.0;
    check ("after a rate change");
}

} // namespace masterTrackPlaybackTest
