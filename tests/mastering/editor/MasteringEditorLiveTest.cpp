// The mastering editor over the project's main road playing live on the null device: refreshed
// at 60 Hz with display drags, module and tab switches it never blocks or allocates in the audio
// callbacks, which keep their pace through a stalled message thread; and pictures of the strip,
// the Chain tab and a proposal preview with the meters and graphs fed by the playing chain.

#include "support/SanitizerBuild.h"
#include "composition/sources/PatternTestSupport.h"
#include "mastering/LiveMasterRunSupport.h"
#include "mastering/editor/MasteringEditorTestSupport.h"
#include "support/RealtimeGuard.h"

#include "audio/instruments/TidwelPlugin.h"
#include "composition/sources/Pattern.h"
#include "core/project/InternalPluginHelpers.h"

#include <chrono>

namespace orvel::mastering::test
{
namespace
{

struct MasteringEditorLive : MasteringEditorRig
{
    /** Pattern -> Tidwel -> Mixer -> "~Master" with the chain on, its output heard. */
    void buildRoad()
    {
        project->setTempo (120.0);
        pattern = add<Pattern> ("Pat");
        for (int pitch : { 48, 55, 60, 64, 67 })
            pattern->addNote (orvel::test::makeNote (0.0, 3.5, pitch, 1.0f));
        tidwel = project->loadInternalPluginAsNode ("tidwel");
        ASSERT_NE (tidwel, nullptr);
        orvel::applyTidwelPreset (tidwel->getPlugin(), 0);
        auto* mixer = addMixer();
        using R = OrvelProject::ConnectionResult;
        ASSERT_EQ (project->addConnection (pattern, 0, tidwel, 0), R::connected);
        ASSERT_EQ (project->addConnection (tidwel, 0, mixer, 0), R::connected);
        auto settings = chain->getState();
        settings.maximizer.drive = 6.0f;
        settings.eqBands[3].gain = 3.0f;
        chain->setState (settings);
        chain->setHostMasterGainDb (12.0f);
    }

    /** Plays until the device has run a few callbacks. */
    void play()
    {
        project->startPlayback();
        ASSERT_TRUE (engine::test::waitFor ([this] { return device->getNumCallbacks() > 20; }));
    }

    /** Refreshes at about 60 Hz for a while, as the panel's frame clock does. */
    void refreshFor (int frames)
    {
        for (int f = 0; f < frames; ++f)
        {
            tick();
            engine::test::pumpMessages (16);
        }
    }

    void stop()
    {
        project->stopPlayback();
        device->setCallbackObserver (nullptr);
        project->getEdit()->getTransport().freePlaybackContext();
        env.engine.getDeviceManager().getAudioDeviceManager().closeAudioDevice();
    }

    engine::VirtualAudioIODevice* device = nullptr;
    Pattern* pattern = nullptr;
    PluginNode* tidwel = nullptr;
};

TEST_F (MasteringEditorLive, RefreshesDragsAndSwitchesNeverBlockTheAudioCallbacks)
{
    device = orvel::test::openNullDevice (env.engine);
    ASSERT_NE (device, nullptr);
    makeEditor (1000, 700);
    buildRoad();
    if (HasFatalFailure())
        return;
    editor->setShowing (true);

    // The device manager takes its own lock in every callback and Tidwel's synthesiser locks its
    // voices; any other lock would be the chain's or the editor's.
    orvel::test::DeviceCallbackCounter counter;
    counter.isKnownLock = orvel::test::locksInside ({ orvel::test::extentOf (env.engine.getDeviceManager().getAudioDeviceManager()),
                                                      orvel::test::extentOf (dynamic_cast<TidwelPlugin&> (*tidwel->getPlugin())) });
    device->setCallbackObserver (counter.observer());
    play();
    counter.measuring = true;

    // 3 s of frames: every half second another module, a drag over its display, a look at the
    // Compare tab and back.
    const int modules[] = { moduleEQ, moduleDynamics, moduleImager, moduleClean, moduleMaximizer, moduleEQ };
    std::vector<juce::Point<float>> path;
    for (int f = 0; f < 180; ++f)
    {
        const int phase = f % 30;
        if (phase == 0)
            openOn (modules[f / 30]);
        if (phase == 2)
        {
            juce::Component& display = impl().selectedModule == moduleEQ        ? (juce::Component&) impl().eqDisplay
                                       : impl().selectedModule == moduleDynamics ? (juce::Component&) impl().dynamicsDisplay
                                       : impl().selectedModule == moduleImager   ? (juce::Component&) impl().imagerDisplay
                                       : impl().selectedModule == moduleMaximizer ? (juce::Component&) impl().maximizerDisplay
                                                                                  : (juce::Component&) impl().characterDisplay;
            const auto centre = inWindow (display, display.getLocalBounds().toFloat().getCentre());
            path = { centre };
            orvel::test::startNewClickSequence();
            orvel::test::sendMouseEvent (window, centre, {});
            orvel::test::sendMouseEvent (window, centre, juce::ModifierKeys::leftButtonModifier);
        }
        if (phase > 2 && phase < 14)
            orvel::test::sendMouseEvent (window, path.front() + juce::Point<float> (3.0f * (float) phase, -2.0f * (float) phase),
                                         juce::ModifierKeys::leftButtonModifier);
        if (phase == 14)
            orvel::test::sendMouseEvent (window, path.front(), {});
        if (phase == 20)
            impl().selectTab (2);
        if (phase == 24)
            impl().selectTab (0);
        tick();
        engine::test::pumpMessages (16);
    }
    EXPECT_FALSE (gestures.empty()) << "the drags edited the chain";

    // A stalled message thread: the device keeps calling back in real time.
    const auto before = device->getNumCallbacks();
    const auto stallEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds (500);
    while (std::chrono::steady_clock::now() < stallEnd)
    {
    }
    const auto during = device->getNumCallbacks() - before;
    const auto expected = orvel::test::callbacksFor (*device, 0.5);
    // A sanitizer build cannot keep real-time pace at all, stalled or not: there the pace says nothing.
    if (! orvel::test::isSanitizerBuild())
    {
        EXPECT_GE (during * 2, expected) << during << " callbacks during 500 ms, " << expected << " due";
    }
    counter.measuring = false;

    EXPECT_GT (counter.callbacks.load(), 100u);
    EXPECT_EQ (counter.allocations.load(), 0u);
    if (orvel::test::ScopedRealtimeCheck::locksAreCounted())
    {
        EXPECT_EQ (counter.unknownLocks.load(), 0u) << "a lock at " << counter.lastUnknownLock.load();
    }
    stop();
}

TEST_F (MasteringEditorLive, PicturesOfTheStripTheChainTabAndAProposalPreview)
{
    device = orvel::test::openNullDevice (env.engine);
    ASSERT_NE (device, nullptr);
    makeEditor (800, 500);
    buildRoad();
    if (HasFatalFailure())
        return;
    play();
    refreshFor (200); // past the 3 s of the short-term loudness
    EXPECT_GT (controller->view().meters.outputPeakDb, -40.0f) << "the strip meters the playing road";
    EXPECT_TRUE (orvel::test::saveScreenshot (*editor, "mastering-strip").existsAsFile());

    window.setSize (1000, 700);
    editor->setSize (1000, 700);
    openOn (moduleEQ);
    refreshFor (30);
    EXPECT_TRUE (orvel::test::saveScreenshot (*editor, "mastering-chain-eq").existsAsFile());
    openOn (moduleDynamics);
    refreshFor (30);
    EXPECT_TRUE (orvel::test::saveScreenshot (*editor, "mastering-chain-dynamics").existsAsFile());

    makeProposals();
    if (HasFatalFailure())
        return;
    openOn (moduleEQ);
    impl().showProposalPreview();
    refreshFor (10);
    ASSERT_TRUE (impl().proposalPreview);
    EXPECT_TRUE (orvel::test::saveScreenshot (*editor, "mastering-proposal-preview").existsAsFile());
    stop();
}

} // namespace
} // namespace orvel::mastering::test
