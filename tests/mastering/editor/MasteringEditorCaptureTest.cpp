// Capturing from the Takes tab while the project's main road plays on the null device: the clicks
// start a real capture into the work folder's "Takes", only the stop is usable meanwhile, and the
// stopped take is listed and selected; in deep mode finishing the capture starts the proposals.

#include "composition/sources/PatternTestSupport.h"
#include "mastering/LiveMasterRunSupport.h"
#include "mastering/editor/MasteringSessionViewsSupport.h"

#include "audio/instruments/TidwelPlugin.h"
#include "composition/sources/Pattern.h"
#include "core/project/InternalPluginHelpers.h"

namespace orvel::mastering::test
{
namespace
{

struct MasteringEditorCapture : MasteringSessionViews
{
    /** Pattern -> Tidwel -> Mixer -> "~Master" with the chain on, playing. */
    void playRoad()
    {
        project->setTempo (120.0);
        auto* pattern = add<Pattern> ("Pat");
        for (int pitch : { 48, 55, 60, 64 })
            pattern->addNote (orvel::test::makeNote (0.0, 3.5, pitch, 1.0f));
        auto* tidwel = project->loadInternalPluginAsNode ("tidwel");
        ASSERT_NE (tidwel, nullptr);
        orvel::applyTidwelPreset (tidwel->getPlugin(), 0);
        auto* mixer = addMixer();
        using R = OrvelProject::ConnectionResult;
        ASSERT_EQ (project->addConnection (pattern, 0, tidwel, 0), R::connected);
        ASSERT_EQ (project->addConnection (tidwel, 0, mixer, 0), R::connected);
        project->startPlayback();
        ASSERT_TRUE (engine::test::waitFor ([this] { return device->getNumCallbacks() > 20; }));
    }

    /** Refreshes as the panel does until the condition holds (false after a generous time-out). */
    bool refreshUntil (const std::function<bool()>& done)
    {
        for (int frame = 0; frame < 6000; ++frame)
        {
            tick();
            if (done())
                return true;
            engine::test::pumpMessages (10);
        }
        return false;
    }

    /** Captures until the service has taken the seconds of audio, then clicks the stop. */
    void captureFor (double seconds, const juce::String& startText, const juce::String& stopText)
    {
        auto service = chain->getCaptureService();
        ASSERT_TRUE (click (startText));
        tick();
        ASSERT_TRUE (controller->view().capturing) << controller->view().statusText;

        // Only the stop is usable while capturing.
        for (const auto& row : impl().deck.getRows())
        {
            if (auto* b = dynamic_cast<juce::Button*> (row->control.get()))
            {
                EXPECT_EQ (b->isEnabled(), b->getButtonText() == stopText) << b->getButtonText() << " while capturing";
            }
        }
        EXPECT_FALSE (enabled ("Captured performance"));
        EXPECT_FALSE (enabled ("Master settings"));

        const auto rate = chain->getProcessSpec().sampleRate;
        ASSERT_TRUE (refreshUntil ([&] { return (double) service->getFramesPushed() >= seconds * rate; }));
        ASSERT_TRUE (click (stopText));
    }

    void stop()
    {
        project->stopPlayback();
        project->getEdit()->getTransport().freePlaybackContext();
        env.engine.getDeviceManager().getAudioDeviceManager().closeAudioDevice();
    }

    engine::VirtualAudioIODevice* device = nullptr;
};

TEST_F (MasteringEditorCapture, ACaptureFromTheTakesTabBecomesTheSelectedTake)
{
    device = orvel::test::openNullDevice (env.engine);
    ASSERT_NE (device, nullptr);
    makeEditor (1000, 700);
    playRoad();
    if (HasFatalFailure())
        return;
    openTab (1);

    captureFor (2.0, "Capture performance", "Stop capture");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE (refreshUntil ([this] { return ! controller->view().capturing && controller->view().takes.size() == 1; }))
        << controller->view().statusText;
    const auto& take = controller->view().takes[0];
    EXPECT_EQ (controller->view().selectedTake, 0);
    EXPECT_TRUE (take.file.existsAsFile());
    EXPECT_EQ (take.file.getParentDirectory(), takesFolder (host.workFolder));
    EXPECT_GE ((double) take.frames, 2.0 * take.sampleRate);
    EXPECT_EQ (itemsOf ("Captured performance"), juce::StringArray { take.name });
    EXPECT_EQ (combo ("Captured performance")->getSelectedItemIndex(), 0);
    EXPECT_TRUE (enabled ("Capture performance"));
    EXPECT_FALSE (controller->view().jobRunning) << "a plain capture analyzes nothing";

    // Deep mode: Deep Mastering builds proposals for the listed take; a deep capture finished with
    // "Finish capture and analyze" starts the proposal job for the new take.
    ASSERT_TRUE (orvel::test::clickComponent (impl().deepMasteringButton));
    ASSERT_TRUE (refreshUntil ([this] { return ! controller->view().jobRunning; }));
    captureFor (1.0, "Capture for Deep Analysis", "Finish capture and analyze");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE (refreshUntil ([this] { return controller->view().takes.size() == 2 && controller->view().jobRunning; }))
        << controller->view().statusText;
    EXPECT_EQ (controller->view().selectedTake, 1);
    EXPECT_EQ (controller->view().statusText, "Analyzing and preparing proposals...");
    ASSERT_TRUE (refreshUntil ([this] { return ! controller->view().jobRunning; }));
    EXPECT_EQ (controller->view().candidates.size(), 3u) << controller->view().statusText;
    EXPECT_TRUE (controller->view().analysisReport.isNotEmpty());
    stop();

    tick();
    impl().deckViewport.setViewPosition (0, 0);
    EXPECT_TRUE (orvel::test::saveScreenshot (*editor, "mastering-takes").existsAsFile());
}

} // namespace
} // namespace orvel::mastering::test
