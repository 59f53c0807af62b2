// The main road through the project, mastered: a Pattern cabled into a Tidwel node cabled into
// the Mixer plays through "~Master" and its mastering chain. Rendered offline, the engaged chain
// keeps a hot mix loud and under its -1 dB ceiling while the same project bypassed goes over it;
// played live on the null device with capture and the visual tap running, the audio thread
// neither allocates nor takes a lock of its own, and the take holds every captured frame.

#include "core/project/ConnectionTestSupport.h"
#include "composition/sources/PatternTestSupport.h"
#include "mastering/ChainTestSupport.h"
#include "mastering/LiveMasterRunSupport.h"
#include "support/RealtimeGuard.h"

#include "audio/instruments/TidwelPlugin.h"
#include "composition/sources/Pattern.h"
#include "core/export/ProjectAudioExport.h"
#include "core/project/InternalPluginHelpers.h"
#include "mastering/MasteringChainPlugin.h"
#include "mastering/offline/MasterDelivery.h"

#include <cmath>

namespace orvel::test::masteredMainRoadTest
{
namespace
{

constexpr float ceilingDb = -1.0f;
const float ceilingLevel = std::pow (10.0f, ceilingDb / 20.0f);
constexpr float hostGainDb = 18.0f; // hot enough that the unlimited mix goes far over the ceiling
constexpr double renderRate = 44100.0;
constexpr double renderSeconds = 3.0;

struct MasteredMainRoad : ConnectionTest
{
    /** Builds the road with the project's own calls; with a manual clock for offline rendering. */
    void build (bool manualClock)
    {
        if (manualClock)
            driveClockFrom (*project, nowMs);
        project->setTempo (120.0);
        project->ensureMasterTrack();
        chain = project->getMasteringChainPlugin();
        ASSERT_NE (chain, nullptr);
        EXPECT_TRUE (chain->getState().globalBypassed) << "a new \"~Master\" starts with its chain bypassed";

        // A chord held for most of each 4-beat loop, at full velocity.
        pattern = add<Pattern> ("Pat");
        for (int pitch : { 48, 55, 60, 64, 67 })
            pattern->addNote (makeNote (0.0, 3.5, pitch, 1.0f));
        tidwel = project->loadInternalPluginAsNode ("tidwel");
        ASSERT_NE (tidwel, nullptr);
        applyTidwelPreset (tidwel->getPlugin(), 0); // a fixed sound: the starting sound is drawn at random
        mixer = addMixer();
        using R = OrvelProject::ConnectionResult;
        ASSERT_EQ (project->addConnection (pattern, 0, tidwel, 0), R::connected);
        ASSERT_EQ (project->addConnection (tidwel, 0, mixer, 0), R::connected);
        ASSERT_EQ (tidwel->getTrack()->getOutput().getDestinationTrack(), project->getMasterTrack());
    }

    /** The chain switched on or off, its limiter ceiling at -1 dB and the host gain raised. */
    void engage (bool on)
    {
        auto settings = chain->getState();
        settings.globalBypassed = ! on;
        settings.maximizer.drive = 12.0f;
        settings.maximizer.ceiling = ceilingDb;
        chain->setState (settings);
        chain->setHostMasterGainDb (hostGainDb);
        ASSERT_EQ (chain->getState().globalBypassed, ! on);
    }

    juce::AudioBuffer<float> render() { return renderPlaying (*project, nowMs, renderSeconds, renderRate, 64); }

    /** The road built for live playback on the null device, its chain engaged; null (after a
        failure) when the device does not open or the road cannot be built. */
    engine::VirtualAudioIODevice* buildLive()
    {
        auto* device = openNullDevice (env.engine);
        EXPECT_NE (device, nullptr);
        if (device == nullptr)
            return nullptr;
        build (false);
        if (::testing::Test::HasFatalFailure())
            return nullptr;
        engage (true);
        return device;
    }

    /** Lets go of the device the live road played on. */
    void closeLive()
    {
        project->getEdit()->getTransport().freePlaybackContext();
        env.engine.getDeviceManager().getAudioDeviceManager().closeAudioDevice();
    }

    /** The ceiling where it is measured: the edit's master volume comes before the chain, so the
        rendered output holds the chain's own ceiling. */
    double outputCeiling() const { return ceilingLevel; }

    double nowMs = 0.0;
    MasteringChainPlugin* chain = nullptr;
    Pattern* pattern = nullptr;
    PluginNode* tidwel = nullptr;
    MixerNode* mixer = nullptr;
};

struct Measured
{
    double samplePeak, truePeak, rms;
};

Measured measure (const juce::AudioBuffer<float>& out)
{
    Measured m { 0.0, 0.0, 0.0 };
    const int from = (int) (0.1 * renderRate); // past the attack
    for (int ch = 0; ch < 2; ++ch)
    {
        const std::vector<float> x (out.getReadPointer (ch), out.getReadPointer (ch) + out.getNumSamples());
        m.samplePeak = std::max (m.samplePeak, mastering::test::samplePeak (x));
        m.truePeak = std::max (m.truePeak, mastering::test::truePeak4x (x, renderRate));
        m.rms = std::max (m.rms, (double) out.getRMSLevel (ch, from, out.getNumSamples() - from));
    }
    return m;
}

TEST_F (MasteredMainRoad, TheEngagedChainKeepsTheRenderedMixLoudAndUnderItsCeiling)
{
    build (true);
    if (HasFatalFailure())
        return;

    // Engaged, bypassed and engaged again in the same project.
    struct Case
    {
        bool engaged;
        Measured out;
        mastering::MeterSnapshot meters;
    };
    std::vector<Case> cases { { true, {}, {} }, { false, {}, {} }, { true, {}, {} } };
    for (auto& c : cases)
    {
        engage (c.engaged);
        c.out = measure (render());
        c.meters = chain->getMeterSnapshot();
    }

    for (const auto& c : cases)
    {
        if (! c.engaged)
            continue;
        EXPECT_GT (c.out.rms, 0.25 * outputCeiling()) << "the mix is heard, and loud";
        // At the chain: its own output meter; after it, the rendered output.
        EXPECT_LE (c.meters.outputPeakDb, ceilingDb);
        EXPECT_LE (c.out.samplePeak, outputCeiling()) << "sample peak " << mastering::test::dbOf (c.out.samplePeak) << " dB";
        // The limiter aims 0.15 dB under the ceiling; a true peak up to 0.1 dB over it passes.
        EXPECT_LE (c.meters.truePeakDb, ceilingDb + 0.1f);
        EXPECT_LE (mastering::test::dbOf (c.out.truePeak), mastering::test::dbOf (outputCeiling()) + 0.1);
        EXPECT_GT (c.out.samplePeak, 0.8 * outputCeiling()) << "the limiter works close to its ceiling";
        EXPECT_LT (c.meters.moduleGainReductionDb[mastering::moduleMaximizer], -3.0f) << "the limiter is working";
    }

    // Bypassed, nothing holds the same hot mix under the ceiling: the chain is in the road.
    const auto& bypassed = cases[1];
    EXPECT_GT (bypassed.out.samplePeak, 1.5 * outputCeiling()) << "bypassed peak " << mastering::test::dbOf (bypassed.out.samplePeak) << " dB";
    EXPECT_GT (bypassed.meters.inputPeakDb, ceilingDb + 3.0f);
    // The engaged renders agree with each other.
    EXPECT_NEAR (cases[0].out.rms, cases[2].out.rms, 0.02 * cases[0].out.rms);
}

TEST_F (MasteredMainRoad, FiveSecondsLiveWithCaptureAndTheVisualTapNeitherAllocateNorLock)
{
    auto* device = buildLive();
    if (device == nullptr)
        return;
    const double rate = device->getCurrentSampleRate();

    // The device manager takes its own callback lock in every callback, and the framework's MPE
    // synthesiser inside Tidwel locks its voices; any other lock is the road's own.
    DeviceCallbackCounter counter;
    counter.isKnownLock = locksInside ({ extentOf (env.engine.getDeviceManager().getAudioDeviceManager()),
                                         extentOf (dynamic_cast<TidwelPlugin&> (*tidwel->getPlugin())) });
    device->setCallbackObserver (counter.observer());

    chain->getVisualTap().setEnabled (true);
    project->startPlayback();
    ASSERT_TRUE (engine::test::waitFor ([&] { return device->getNumCallbacks() > 20; }));
    EXPECT_EQ (chain->getProcessSpec().sampleRate, rate);

    TempFolder folder;
    const auto takeFile = (folder / "Takes").getChildFile ("road.wav");
    ASSERT_EQ (startCapture (*chain, takeFile, rate), "");
    ASSERT_TRUE (waitUntilCapturing (*chain));

    device->resetOutputPeaks();
    counter.measuring = true;
    const auto start = device->getNumCallbacks();
    const auto fiveSeconds = callbacksFor (*device, 5.0);
    float highestTruePeakDb = -100.0f;
    float highestScopePeak = 0.0f;
    while (device->getNumCallbacks() < start + fiveSeconds)
    {
        // The displays read the meters and the tap while the audio runs.
        highestTruePeakDb = std::max (highestTruePeakDb, chain->getMeterSnapshot().truePeakDb);
        if (const auto snapshot = chain->getVisualTap().makeSnapshot(); snapshot.valid)
            for (float v : snapshot.scopeLeft)
                highestScopePeak = std::max (highestScopePeak, std::abs (v));
        engine::test::pumpMessages (10);
    }
    counter.measuring = false;
    project->stopPlayback();

    EXPECT_GE (counter.callbacks.load(), (std::uint64_t) fiveSeconds);
    EXPECT_EQ (counter.allocations.load(), 0u);
    if (ScopedRealtimeCheck::locksAreCounted())
    {
        EXPECT_GE (counter.locks.load(), counter.callbacks.load()) << "the device manager's lock is seen";
        EXPECT_EQ (counter.unknownLocks.load(), 0u) << "a lock at " << counter.lastUnknownLock.load();
    }
    EXPECT_GT (highestScopePeak, 0.1f) << "the visual tap shows the output";

    const float peak = std::max (device->getOutputPeak (0), device->getOutputPeak (1));
    EXPECT_GT (peak, 0.5 * outputCeiling()) << "the mix is heard";
    EXPECT_LE (peak, outputCeiling());
    EXPECT_GT (highestTruePeakDb, ceilingDb - 3.0f);
    EXPECT_LE (highestTruePeakDb, ceilingDb + 0.1f);

    expectCaptureHoldsEveryPushedFrame (*chain, takeFile, (std::int64_t) (5.0 * rate));

    device->setCallbackObserver (nullptr);
    closeLive();
}

TEST_F (MasteredMainRoad, AMasteringDeliveryReadsAsLoudAsTheExportOfTheProject)
{
    // The take is captured from live playback, as the Takes view does, and delivered through the
    // chain's settings; Export Audio renders the same project. Both are what leaves the program.
    auto* device = buildLive();
    if (device == nullptr)
        return;
    chain->setHostMasterGainDb (6.0f);
    pattern->clearNotes();
    for (int pitch : { 48, 55, 60, 64, 67 })
        pattern->addNote (makeNote (0.0, 4.0, pitch, 1.0f)); // held through the loop: a steady level
    const double rate = device->getCurrentSampleRate();

    project->startPlayback();
    ASSERT_TRUE (engine::test::waitFor ([&] { return device->getNumCallbacks() > 20; }));
    TempFolder folder;
    const auto takeFile = (folder / "Takes").getChildFile ("take.wav");
    ASSERT_EQ (startCapture (*chain, takeFile, rate), "");
    ASSERT_TRUE (waitUntilCapturing (*chain));
    const auto start = device->getNumCallbacks();
    const auto fourSeconds = callbacksFor (*device, 4.0);
    while (device->getNumCallbacks() < start + fourSeconds)
        engine::test::pumpMessages (10);
    expectCaptureHoldsEveryPushedFrame (*chain, takeFile, (std::int64_t) (4.0 * rate));
    project->stopPlayback();
    closeLive();

    mastering::MasteringTake take;
    ASSERT_EQ (mastering::probeTakeFile (takeFile, take), "");
    const auto delivered = mastering::deliverMaster (take, chain->getState(), { folder / "delivered.wav", 2, false, 0.0 }, nullptr);
    ASSERT_TRUE (delivered.error.isEmpty()) << delivered.error;

    ProjectAudioExport::Options options;
    options.range = ProjectAudioExport::Range::bars;
    options.bars = 4;
    options.sampleRate = rate;
    options.format = ProjectAudioExport::Format::wav32f;
    options.tailSeconds = 0.0;
    options.destination = folder / "exported.wav";
    ProjectAudioExport::Summary exported;
    ASSERT_TRUE (ProjectAudioExport::run (*project, options, &exported).wasOk());

    EXPECT_NEAR (delivered.verification.meter.integratedLufs, exported.integratedLufs, 0.1f);
    EXPECT_NEAR (delivered.verification.meter.truePeakDb, exported.truePeakDb, 0.3f);
}

} // namespace
} // namespace orvel::test::masteredMainRoadTest
