// The "Export Audio" dialog in the real main window: Ctrl+E opens it scaled like the other
// dialogs, the song choice stays disabled (the reason in its tooltip) until the project has a
// song and is then chosen at first, the summary follows the Bars field, a setting the format
// cannot hold and the nodes that will be silent are said before any file is asked for, an export
// shows its progress, keeps the window responsive and ends with the file, its length, loudness
// and true peak on the status line, and one that clips stays open to say so.

#include "support/SanitizerBuild.h"
#include "core/host/HostTestSupport.h"
#include "core/project/OrvelProject.h"
#include "composition/nodes/samples/Waveform.h"
#include "core/export/ExportTestSupport.h"
#include "base/FactoryResources.h"
#include "engine/media/MediaTestSupport.h"
#include "mastering/MasteringChainPlugin.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"
#include "support/SliderTyping.h"
#include "engine/EngineTestSupport.h"
#include "support/SyntheticInput.h"
#include "ui/dialogs/ExportAudioContent.h"
#include "ui/dialogs/ScaledDialogContent.h"
#include "ui/dialogs/UIScale.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/main/MainComponent.h"

#include <gtest/gtest.h>

namespace orvel::test::exportAudioContentTest
{
namespace
{

// Searches all top-level windows by name. Null means that no such dialog is open, which the tests
// use both to wait for its opening and to prove that it closed.
juce::DialogWindow* findDialog (const juce::String& title)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* d = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)); d != nullptr && d->getName() == title)
            return d;
    return nullptr;
}

/** Pumps messages until the condition holds or about 20 s have passed (ten times that in a
    sanitizer build, where a render runs many times slower). */
template <typename Condition>
bool waitFor (Condition&& condition)
{
    const int rounds = isSanitizerBuild() ? 20000 : 2000;
    for (int i = 0; i < rounds; ++i)
    {
        if (condition())
            return true;
        pumpUiMessages (10);
    }
    // One more look after the last pump, so a condition met during that final round still counts.
    return condition();
}

// Handles both ways a dialog is built: inside the scaling wrapper or placed directly. Gives null
// when the content is of another type, so callers check the result.
ExportAudioContent* contentOf (juce::DialogWindow& window)
{
    auto* content = window.getContentComponent();
    if (auto* wrapper = dynamic_cast<ScaledDialogContent*> (content))
        return dynamic_cast<ExportAudioContent*> (&wrapper->getContent());
    return dynamic_cast<ExportAudioContent*> (content);
}

// Gives each test a visible main window with the first demo loaded. Members are built in order and
// destroyed in reverse, so the home and the environment variable are in place before `main` exists
// and outlast it.
struct ExportDialog : ::testing::Test
{
    ScopedHome home;
    TempFolder runtime, out;
    // Must stay below `runtime`, whose path it reads while it is being initialised.
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    std::unique_ptr<MainComponent> main;

    void SetUp() override
    {
        ASSERT_TRUE (displayAvailable());
        tolerateXErrors();
        // A static flag, so it has to be cleared before the window is constructed; TearDown sets
        // it again for other tests.
        MainComponent::scheduleStartupOffersOnConstruction = false;
        main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
        main->setSize (1200, 800);
        main->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        main->setVisible (true);
        // Set ahead of the demo load, so the factory content is taken from beside the
        // application's binary and not from beside the test's.
        resources::setFactoryContentFolder (juce::File (ORVEL_APP_BINARY).getSiblingFile ("OrvelResources"));
        main->loadDemoProject (0);
        // Loading finishes later than the call, and the status line tells when. A failed ASSERT
        // here makes GoogleTest skip the test body, but TearDown still runs.
        ASSERT_TRUE (waitFor ([this] { return main->getStatusText().startsWith ("Demo: "); })) << main->getStatusText();
    }

    // The order matters: a dialog left open is dismissed first and messages are pumped while the
    // main window still exists, as JUCE finishes a modal dialog from a posted message. The window
    // goes next, and the global settings are restored once nothing uses them.
    void TearDown() override
    {
        if (auto* window = findDialog ("Export Audio"))
            window->exitModalState (0);
        pumpUiMessages (50);
        main.reset();
        pumpUiMessages (50);
        defaultUIScale = 1.0f;
        MainComponent::scheduleStartupOffersOnConstruction = true;
        resources::setFactoryContentFolder ({});
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failure
    // therefore comes back as null, and each test asserts on that before going on.
    ExportAudioContent* openWithKey()
    {
        EXPECT_TRUE (pressKey (*main, juce::KeyPress ('e', juce::ModifierKeys::commandModifier, 0)));
        juce::DialogWindow* window = nullptr;
        // The condition stores what it finds, so `window` still holds the dialog once the wait is
        // over.
        EXPECT_TRUE (waitFor ([&] { return (window = findDialog ("Export Audio")) != nullptr && window->isShowing(); }));
        return window != nullptr ? contentOf (*window) : nullptr;
    }
};

} // namespace

TEST_F (ExportDialog, CtrlEOpensTheScaledDialogWithTheSongChoiceDisabled)
{
    // A scale other than 1, set before the dialog opens, so that the content is wrapped.
    main->setUiScale (false, 1.25f);
    auto* content = openWithKey();
    ASSERT_NE (content, nullptr);
    auto* window = findDialog ("Export Audio");
    EXPECT_TRUE (window->isCurrentlyModal());
    EXPECT_NE (dynamic_cast<ScaledDialogContent*> (window->getContentComponent()), nullptr) << "wrapped for the UI scale";

    auto& range = content->getRangeBox();
    EXPECT_EQ (range.getSelectedId(), 1) << "the loop of the longest source by default";
    EXPECT_FALSE (range.isItemEnabled (3)) << "the song, until it exists";
    EXPECT_TRUE (range.getTooltip().contains ("no song")) << range.getTooltip();
    EXPECT_FALSE (content->getBarsSlider().isEnabled()) << "bars count only when bars are chosen";
    // The synchronous notification runs the dialog's handler before this call returns, so the next
    // line can check its effect without pumping messages.
    range.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (content->getBarsSlider().isEnabled());
    EXPECT_EQ (content->getTailSlider().getValue(), 2.0);

    // What the format cannot hold is said at once, and nothing can be started.
    struct Case
    {
        int format, rate;
        bool allowed;
    };
    // Format 5 is refused at rate 4 but accepted at rate 3, and format 4 accepts rate 4, so it is
    // the pair that decides and neither choice alone.
    for (const auto& c : { Case { 5, 4, false }, Case { 5, 3, true }, Case { 4, 4, true }, Case { 1, 2, true } })
    {
        SCOPED_TRACE (juce::String (c.format) + "/" + juce::String (c.rate));
        content->getFormatBox().setSelectedId (c.format, juce::sendNotificationSync);
        content->getRateBox().setSelectedId (c.rate, juce::sendNotificationSync);
        EXPECT_EQ (content->getExportButton().isEnabled(), c.allowed) << content->getMessageText();
        // The message names MP3 exactly when the pair is refused, so an allowed pair must also
        // clear an earlier complaint.
        EXPECT_EQ (content->getMessageText().contains ("MP3"), ! c.allowed) << content->getMessageText();
    }
    // The last case left format 1 chosen, which gives the .wav ending.
    EXPECT_EQ (content->getSuggestedFile().getFileName(), "Untitled.wav");

    content->getFormatBox().setSelectedId (2, juce::sendNotificationSync);
    range.setSelectedId (1, juce::sendNotificationSync);
    pumpUiMessages (50);
    saveScreenshot (*window, "export-audio-dialog");
}

TEST_F (ExportDialog, TheSummaryFollowsTheBarsFieldAndNamesTheNodesThatWillBeSilent)
{
    // A Waveform whose audio has gone since it was loaded.
    TempFolder files;
    const auto sine = files / "sine.wav";
    ASSERT_TRUE (engine::test::writeSineFile (sine, 48000.0, 440.0, 1.0));
    auto* waveform = static_cast<Waveform*> (main->getProject().addNode (std::make_unique<Waveform>()));
    waveform->loadAudioFile (sine);
    waveform->name = "Gone Loop";
    // Removes the file the node itself refers to, after loading and before the dialog opens, so
    // the node still has a sample but its audio is missing.
    ASSERT_TRUE (waveform->sample.storedFile.deleteFile());

    auto* content = openWithKey();
    ASSERT_NE (content, nullptr);
    // The warning is there as soon as the dialog opens, before any setting is touched.
    EXPECT_TRUE (content->getWarningText().contains ("'Gone Loop' (its sample audio is missing)")) << content->getWarningText();

    content->getRangeBox().setSelectedId (2, juce::sendNotificationSync);
    typeIntoSlider (content->getBarsSlider(), "201");
    EXPECT_EQ (content->getBarsSlider().getValue(), 201.0);
    // Worked out from the project's own metre and tempo, so another demo would not break the test.
    // With 4 beats to the bar at 120 beats a minute, 201 bars would be 201 x 4 x 60 / 120 = 402.0
    // s.
    const double seconds = 201.0 * main->getProject().getClock().getBeatsPerBar() * 60.0 / main->getProject().getTempo();
    EXPECT_TRUE (content->getMessageText().startsWith ("201 bars, " + juce::String (seconds, 1) + " s")) << content->getMessageText();
}

TEST_F (ExportDialog, TheSongIsChosenOnceTheProjectHasOneAndExportsWhole)
{
    // The demo's first two sources, one in each of two sections of the song.
    auto& controller = main->getProject().getSongController();
    controller.refreshLibrary();
    const auto entries = controller.getLibraryEntries();
    ASSERT_GE (entries.size(), 2u);
    const double bar = (double) main->getProject().getClock().getBeatsPerBar();
    // Positions and lengths are in beats. With 4 beats to the bar, the first source covers beats 0
    // to 16 and the second 16 to 32, so the song is 8 bars long. A null result means that nothing
    // was placed.
    ASSERT_FALSE (controller.placeState (entries[0], 0.0, 4.0 * bar).isNull());
    ASSERT_FALSE (controller.placeState (entries[1], 4.0 * bar, 4.0 * bar).isNull());
    auto& document = controller.getDocument();
    // Emptied first, so the song has exactly the two sections added here.
    document.sections.clear();
    document.sections.push_back (song::SongSection::over ("Verse", 0.0, 4.0 * bar));
    document.sections.push_back (song::SongSection::over ("Chorus", 4.0 * bar, 4.0 * bar));
    controller.commitEdit (false);
    // The controller may go on working after the commit. The dialog is opened only when it is idle
    // and reports no playback problem, as the song has to be ready to be offered.
    ASSERT_TRUE (waitFor ([&] { return ! controller.isBusy() && controller.getPlaybackProblem().isEmpty(); }))
        << controller.getPlaybackProblem().toStdString();

    auto* content = openWithKey();
    ASSERT_NE (content, nullptr);
    // The other tests, which have no song, start on the loop with id 1.
    EXPECT_EQ (content->getRangeBox().getSelectedId(), 3) << "the song at first";
    EXPECT_TRUE (content->getRangeBox().isItemEnabled (3));
    const double seconds = 8.0 * bar * 60.0 / main->getProject().getTempo();
    EXPECT_TRUE (content->getMessageText().startsWith ("The song: 8 bars, " + juce::String (seconds, 1) + " s")) << content->getMessageText();
    EXPECT_TRUE (content->getExportButton().isEnabled());
    pumpUiMessages (50);
    if (auto* window = findDialog ("Export Audio"))
        saveScreenshot (*window, "export-audio-song");

    const auto target = out / "song.wav";
    // Stands in for the file picker and answers at once, so no window waits for a user.
    content->chooseFile = [&] (const juce::File&, std::function<void (const juce::File&)> done) { done (target); };
    ASSERT_TRUE (clickComponent (content->getExportButton()));
    ASSERT_TRUE (waitFor ([&] { return main->getStatusText().startsWith ("Exported song.wav"); })) << main->getStatusText();
    double rate = 0.0;
    const auto audio = readExportedAudio (target, &rate);
    // The length is rounded down because the song may end within a sample, and more is allowed
    // because a tail may follow. At 48000 Hz a song of 16 s needs at least 768000 samples.
    EXPECT_GE ((double) audio.getNumSamples(), std::floor (seconds * rate)) << "the whole song";
}

TEST_F (ExportDialog, AnExportThatClipsStaysOpenToSaySo)
{
    auto& project = main->getProject();
    // Comes before the chain is asked for, so that there is a master track to hold it.
    project.ensureMasterTrack();
    auto* chain = project.getMasteringChainPlugin();
    ASSERT_NE (chain, nullptr);
    // With the chain bypassed its processing cannot hold the peaks down, and 24 dB of gain makes
    // the signal about 16 times larger, so the export is sure to exceed full scale.
    chain->setChainBypassed (true);
    chain->setHostMasterGainDb (24.0f);

    auto* content = openWithKey();
    ASSERT_NE (content, nullptr);
    content->chooseFile = [this] (const juce::File&, std::function<void (const juce::File&)> done) { done (out / "hot.wav"); };
    content->getRangeBox().setSelectedId (2, juce::sendNotificationSync);
    // Two bars are enough to clip and keep the render short.
    typeIntoSlider (content->getBarsSlider(), "2");
    ASSERT_TRUE (clickComponent (content->getExportButton()));
    ASSERT_TRUE (waitFor ([&] { return main->getStatusText().startsWith ("Exported"); })) << main->getStatusText();
    EXPECT_TRUE (main->getStatusText().contains ("clips")) << main->getStatusText();
    // Looked up again after the export has ended, since an export that does not clip closes the
    // dialog.
    auto* window = findDialog ("Export Audio");
    ASSERT_NE (window, nullptr) << "the dialog stays";
    EXPECT_TRUE (content->getWarningText().contains ("maximizer")) << content->getWarningText();
    EXPECT_EQ (content->getCancelButton().getButtonText(), "Close");
    EXPECT_TRUE ((out / "hot.wav").existsAsFile()) << "the file is written all the same";
    pumpUiMessages (50);
    saveScreenshot (*window, "export-audio-clipping");
}

TEST_F (ExportDialog, AnExportShowsProgressAndEndsOnTheStatusLine)
{
    auto* content = openWithKey();
    ASSERT_NE (content, nullptr);
    const auto target = out / "demo.wav";
    juce::File offered;
    // Notes the suggested file before answering with the test's own, so the suggestion can be
    // checked below.
    content->chooseFile = [&] (const juce::File& suggested, std::function<void (const juce::File&)> done)
    {
        offered = suggested;
        done (target);
    };
    content->getRangeBox().setSelectedId (2, juce::sendNotificationSync);
    content->getBarsSlider().setValue (16);
    // Started before the export, so the last check can tell whether playback survives it.
    main->getProject().startPlayback();

    ASSERT_TRUE (clickComponent (content->getExportButton()));
    // Already true when the click returns, because the replaced chooseFile answers within the same
    // call.
    ASSERT_TRUE (content->isExporting());
    EXPECT_EQ (offered.getFileExtension(), ".wav");

    // The window is drawn and answers while the render runs.
    ASSERT_TRUE (waitFor ([&] { return content->isExporting() && content->getExport()->getBarsDone() >= 2; }));
    EXPECT_TRUE (content->getProgressText().startsWith ("Bar ")) << content->getProgressText();
    EXPECT_TRUE (content->getProgressText().contains ("of 16")) << content->getProgressText();
    EXPECT_FALSE (content->getExportButton().isEnabled());
    EXPECT_TRUE (content->getCancelButton().isEnabled());
    if (auto* window = findDialog ("Export Audio"))
        saveScreenshot (*window, "export-audio-progress");

    // From here on `content` may be deleted together with the dialog, so the remaining checks use
    // only the main window and the file.
    ASSERT_TRUE (waitFor ([&] { return main->getStatusText().startsWith ("Exported"); })) << main->getStatusText();
    const auto status = main->getStatusText();
    EXPECT_TRUE (status.contains ("demo.wav")) << status;
    EXPECT_TRUE (status.contains ("LUFS")) << status;
    EXPECT_TRUE (status.contains ("dBTP")) << status;
    EXPECT_TRUE (target.existsAsFile());
    // The dialog may close a little after the status line changes, so this is waited for as well.
    EXPECT_TRUE (waitFor ([] { return findDialog ("Export Audio") == nullptr; })) << "a finished export closes the dialog";
    EXPECT_TRUE (main->getProject().isPlaying()) << "playback goes on after the export";
}

TEST_F (ExportDialog, CancelStopsTheRenderAndLeavesNoFile)
{
    auto* content = openWithKey();
    ASSERT_NE (content, nullptr);
    content->chooseFile = [this] (const juce::File&, std::function<void (const juce::File&)> done) { done (out / "gone.wav"); };
    content->getRangeBox().setSelectedId (2, juce::sendNotificationSync);
    // Long enough that the render still has most of its work ahead when it reaches a tenth and is
    // cancelled.
    content->getBarsSlider().setValue (64);
    ASSERT_TRUE (clickComponent (content->getExportButton()));
    ASSERT_TRUE (waitFor ([&] { return content->isExporting() && content->getExport()->getProgress() >= 0.1; }));
    ASSERT_TRUE (clickComponent (content->getCancelButton()));
    // The click only asks the render to stop; the checks below hold once it has ended.
    ASSERT_TRUE (waitFor ([&] { return ! content->isExporting(); }));
    EXPECT_TRUE (main->getStatusText().contains ("cancelled")) << main->getStatusText();
    // Looks at the whole folder and not just for gone.wav, so a partial file left under another
    // name would be found too.
    EXPECT_TRUE (out.get().findChildFiles (juce::File::findFiles, false, "*").isEmpty());
    EXPECT_TRUE (content->getExportButton().isEnabled()) << "the dialog stays for another try";
}

} // namespace orvel::test::exportAudioContentTest
