// Files dropped on the canvas of a real window under Xvfb (through the window's peer, as the
// system's drag and drop delivers them): MIDI files, audio files on the empty canvas and on sample
// sources, and drops that cannot be taken; the project's cannot-play report, and the screenshot of
// the window with its View menu open.

#include "TestSupport.h"
#include "composition/midi/MidiFileWriting.h"
#include "composition/midi/MidiImporter.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/SampleAudioFiles.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "composition/sources/Pattern.h"
#include "engine/model/Edit.h"
#include "engine/playback/OfflineRenderer.h"
#include "engine/playback/RenderTestSupport.h"
#include "mastering/LiveMasterRunSupport.h"
#include "core/host/HostTestSupport.h"
#include "core/project/OrvelProject.h"
#include "engine/EngineTestSupport.h"
#include "support/DamagedAudio.h"
#include "support/SyntheticInput.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/dialogs/FileDialogs.h"
#include "ui/framework/Announce.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainWindowFixture.h"

#include <gtest/gtest.h>

namespace orvel::test::mainComponentDropsTest
{

/** The window of every test here. */
struct WindowFixture : MainWindowFixture
{
    /** A sine file of that length in the test's folder, in the format of its extension. */
    juce::File soundFile (const juce::String& fileName, double seconds)
    {
        // The extension picks the writer: ".mp3" goes to the MP3 writer, and the others used here
        // (.wav, .flac, .ogg) go to writeAudioFile. The length is cut to whole frames, so 0.5 s
        // gives 22050 of them. A failed write is an EXPECT, because a fatal assertion cannot stand
        // in a function that returns a value; the file is returned even then.
        const auto file = files / fileName;
        const auto audio = sineBuffer (2, (int) (seconds * 44100.0), 44100.0, 330.0, 0.5f);
        const bool written = file.hasFileExtension (".mp3") ? writeMp3File (file, audio, 44100) : writeAudioFile (file, audio, 44100.0);
        EXPECT_TRUE (written) << fileName;
        return file;
    }

    /** The centre of a node's box in canvas coordinates of the view, where a drop lands on it. */
    juce::Point<int> centreOfBox (CompositionNode* node) const
    {
        // Without a box the test is marked as failed, and the point falls back to the origin
        // instead of reading through null.
        auto* box = main->getCanvas()->findComponentForNode (node);
        EXPECT_NE (box, nullptr);
        return box == nullptr ? juce::Point<int>() : main->getCanvas()->getLocalPoint (box, box->getLocalBounds().getCentre());
    }

    // Renders the project's Edit offline, so no audio device is needed, and gives the largest
    // absolute sample over all channels of the result.
    float renderedPeak (double seconds)
    {
        const auto out = engine::OfflineRenderer::renderToBuffer (*main->getProject().getEdit(), engine::test::renderOptions (seconds));
        return out.getMagnitude (0, out.getNumSamples());
    }
};

TEST_F (WindowFixture, AMidiFileDroppedOnTheEmptyCanvasBecomesAPattern)
{
    const auto file = files / "Bass Line.mid";
    // The first list holds only a tempo. The second holds two on/off pairs, 0 to 480 and 960 to
    // 1440, which are the two notes counted in the Pattern below.
    ASSERT_TRUE (writeMidiFile (file, 1, 480, { { tempoAt (0, 90) }, { noteOnAt (0, 1, 40, 100), noteOffAt (480, 1, 40), noteOnAt (960, 1, 43, 90), noteOffAt (1440, 1, 43) } }));
    const auto nodesBefore = main->getProject().getNodes().size();
    const int before = snapshots();
    const juce::Point<int> spot (80, 90);
    // Worked out before the drop, with the view as it stands when the file lands. Node positions
    // are canvas coordinates while the drop point is a view point, so the two can only be compared
    // after this conversion.
    const auto expectedAt = main->getCanvas()->viewToCanvas (spot.toFloat());

    dropOnCanvas ({ file.getFullPathName() }, spot);

    ASSERT_EQ (main->getProject().getNodes().size(), nodesBefore + 1);
    // A new node is appended, so the last one is the import's. The cast gives null for a node of
    // any other kind, which the next assertion catches before the pointer is used.
    auto* pattern = dynamic_cast<Pattern*> (main->getProject().getNodes().back().get());
    ASSERT_NE (pattern, nullptr);
    EXPECT_EQ (pattern->name, "Bass Line");
    EXPECT_NEAR (pattern->posX, expectedAt.x, 0.5f);
    EXPECT_NEAR (pattern->posY, expectedAt.y, 0.5f);
    EXPECT_EQ (pattern->copyNotes (0).size(), 2u);
    EXPECT_NE (main->getCanvas()->findComponentForNode (pattern), nullptr);
    // The whole import must add exactly one snapshot; a second one would leave the single undo
    // below with a half-removed import.
    EXPECT_EQ (snapshots(), before + 1);
    EXPECT_EQ (main->getStatusText(), "Imported: Bass Line");
    EXPECT_TRUE (alerts.empty());

    main->undo();
    EXPECT_EQ (main->getProject().getNodes().size(), nodesBefore) << "one undo step takes it away";
}

TEST_F (WindowFixture, AFileThatIsNoMidiFileIsRefusedWithTheReason)
{
    const auto text = files / "notes.txt";
    ASSERT_TRUE (text.replaceWithText ("C D E F G"));
    // The right extension over the wrong bytes: the refusal has to come from reading the content,
    // not from the name.
    const auto disguised = files / "riff.mid";
    ASSERT_TRUE (disguised.replaceWithText ("not really MIDI"));
    // A directory that carries the MIDI extension, so its name alone does not give it away.
    const auto folder = files / "clips.mid";
    ASSERT_TRUE (folder.createDirectory());
    const auto nodesBefore = main->getProject().getNodes().size();
    const int before = snapshots();

    // Called directly because a .txt file dropped on the canvas gets a different message, "Not an
    // audio or MIDI file", and would not show the importer's own refusal.
    main->importDroppedMidiFile (text, { 100.0f, 100.0f });   // what the canvas's MIDI drop callback runs
    EXPECT_EQ (main->getStatusText(), "Failed to import MIDI: notes.txt");
    dropOnCanvas ({ disguised.getFullPathName() }, { 80, 90 });
    EXPECT_EQ (main->getStatusText(), "Failed to import MIDI: riff.mid");
    dropOnCanvas ({ folder.getFullPathName() }, { 80, 90 });
    EXPECT_EQ (main->getStatusText(), "Failed to import MIDI: clips.mid");

    // Fatal, since the lines below index into the list. Each of the three refusals raises one
    // alert, in the order of the calls.
    ASSERT_EQ (alerts.size(), 3u);
    EXPECT_EQ (alerts[0].first, "Couldn't import notes.txt");
    EXPECT_EQ (alerts[1].first, "Couldn't import riff.mid");
    for (const auto& alert : alerts)
        EXPECT_EQ (alert.second, "It isn't a Standard MIDI File Orvel can read, or it has no notes in it.");
    EXPECT_EQ (main->getProject().getNodes().size(), nodesBefore);
    // A refused import must leave no undo step behind, or the next undo would appear to do
    // nothing.
    EXPECT_EQ (snapshots(), before);
}

//==============================================================================
TEST_F (WindowFixture, AnAudioFileDroppedOnTheCanvasBecomesAWaveformOnTheMixerThatPlays)
{
    auto* mixer = dynamic_cast<MixerNode*> (main->getMixerNode());
    ASSERT_NE (mixer, nullptr);
    // The baseline for the end of the test: the same half second must rise from under 0.0001 to
    // over 0.05 once the files are dropped.
    EXPECT_LT (renderedPeak (0.5), 1.0e-4f) << "silent before";
    // Counts the files taken so far, and so is also the Mixer channel expected for the next one:
    // Kick.wav on 0, Pad.flac on 1, Bell.ogg on 2, Voice.mp3 on 3.
    int port = 0;
    for (const juce::String name : { "Kick.wav", "Pad.flac", "Bell.ogg", "Voice.mp3" })
    {
        SCOPED_TRACE (name.toStdString());
        const auto file = soundFile (name, 1.0);
        const int before = snapshots();
        const auto nodes = main->getProject().getNodes().size();
        // The drops land at x = 100, 300, 500 and 700, to stay clear of the Waveforms already
        // there. A file dropped on one of those boxes would replace its audio instead of making a
        // node.
        const juce::Point<int> spot (100 + 200 * port, 120);
        const auto expectedAt = main->getCanvas()->viewToCanvas (spot.toFloat());

        dropOnCanvas ({ file.getFullPathName() }, spot);

        ASSERT_EQ (main->getProject().getNodes().size(), nodes + 1);
        auto* waveform = dynamic_cast<Waveform*> (newest());
        ASSERT_NE (waveform, nullptr);
        EXPECT_EQ (waveform->name, file.getFileNameWithoutExtension());
        // The tolerance of 0.1 s is wide for the sake of the MP3; the test below that uses only
        // WAV files allows 0.01 s.
        EXPECT_NEAR (waveform->sample.lengthInSeconds, 1.0, 0.1) << "MP3 adds its encoder's padding";
        EXPECT_NEAR (waveform->posX, expectedAt.x, 0.5f);
        EXPECT_NEAR (waveform->posY, expectedAt.y, 0.5f);
        EXPECT_TRUE (linked (waveform, mixer, port)) << "the next Mixer channel";
        EXPECT_NE (main->getCanvas()->findComponentForNode (waveform), nullptr);
        EXPECT_EQ (main->getStatusText(), "Loaded audio: " + file.getFileNameWithoutExtension());
        EXPECT_EQ (snapshots(), before + 1);
        ++port;
    }
    // One cable for each of the four files, and none besides.
    EXPECT_EQ (main->getCanvas()->getCables().size(), 4u);
    EXPECT_GT (renderedPeak (0.5), 0.05f) << "the dropped audio is heard through the Mixer";

    // The same file again makes a node of its own name: two nodes never share their tracks.
    dropOnCanvas ({ (files / "Kick.wav").getFullPathName() }, { 100, 400 });
    EXPECT_EQ (newest()->name, "Kick 1");
    EXPECT_TRUE (alerts.empty());
}

TEST_F (WindowFixture, AFileDroppedOnASampleSourceBecomesItsAudio)
{
    auto& project = main->getProject();
    const auto first = soundFile ("first.wav", 0.5);
    // addNode takes over the node and hands back a plain pointer to it. The project owns the three
    // nodes from here on, so the pointers hold only while they stay in the project.
    auto* waveform = static_cast<Waveform*> (project.addNode (std::make_unique<Waveform>()));
    auto* slicer = static_cast<Slicer*> (project.addNode (std::make_unique<Slicer>()));
    auto* granular = static_cast<Granular*> (project.addNode (std::make_unique<Granular>()));
    waveform->loadAudioFile (first);
    slicer->loadAudioFile (first);
    granular->loadAudioFile (first);
    // Named after loading, and unlike either file, so that a drop which renamed its node to
    // "second" would be noticed.
    waveform->name = "Loop";
    slicer->name = "Chops";
    granular->name = "Cloud";
    // Set 300 apart, so that the centre of each box belongs to that box alone and a drop there
    // reaches the intended node.
    waveform->posX = 100.0f;
    slicer->posX = 400.0f;
    granular->posX = 700.0f;
    project.wireUpSlicer (slicer);
    project.wireUpGranular (granular);
    // The nodes were added to the project directly, so the canvas has to be refreshed before it
    // has boxes for them. Fitting the view and pumping messages then settle where the boxes lie,
    // which centreOfBox relies on.
    main->refreshCanvas();
    main->getCanvas()->fitAll();
    pumpUiMessages (50);

    struct Case
    {
        CompositionNode* node;
        // A reference to the node's own audio, not a copy: read after the drop, it shows what the
        // node holds by then. A copy would still report the 0.5 s of the first file.
        const SampleNodeAudio& sample;
        juce::String status;
    };
    const Case cases[] { { waveform, waveform->sample, "Reloaded audio: second" },
                         { slicer, slicer->sample, "Reloaded slicer audio: second" },
                         { granular, granular->sample, "Reloaded granular audio: second" } };
    // Three times as long as the first file, so the length alone tells which audio a node holds.
    const auto second = soundFile ("second.wav", 1.5);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.node->name.toStdString());
        const auto nodes = project.getNodes().size();
        const auto name = c.node->name;
        const int before = snapshots();
        // The centre is asked for anew before each drop, so it is still right if an earlier drop
        // moved or rebuilt the boxes.
        dropOnCanvas ({ second.getFullPathName() }, centreOfBox (c.node));
        EXPECT_EQ (main->getStatusText(), c.status);
        EXPECT_EQ (project.getNodes().size(), nodes) << "no new node";
        EXPECT_NEAR (c.sample.lengthInSeconds, 1.5, 0.01) << "the node holds the dropped audio";
        EXPECT_EQ (c.node->name, name) << "the node keeps its name";
        EXPECT_EQ (snapshots(), before + 1);
    }
    {
        // The graph lock is held while the sample players are looked up, and the block ends it
        // before the next drop, which must not run under it.
        const juce::ScopedLock lock (project.getGraphLock());
        EXPECT_NE (project.findSamplePlayer (slicer->getId()), nullptr) << "wired again";
        EXPECT_NE (project.findSamplePlayer (granular->getId()), nullptr);
    }

    // A file that cannot be read leaves the node's audio as it was.
    const auto noise = files / "noise.wav";
    ASSERT_TRUE (noise.replaceWithText ("not audio at all"));
    // The Slicer holds the second file by now, so 1.5 s afterwards means that the failed drop
    // neither emptied it nor brought back an older sound.
    dropOnCanvas ({ noise.getFullPathName() }, centreOfBox (slicer));
    EXPECT_EQ (main->getStatusText(), "Failed to load audio: noise.wav (not a sound file Orvel can read)");
    EXPECT_NEAR (slicer->sample.lengthInSeconds, 1.5, 0.01);
}

TEST_F (WindowFixture, DropsThatCannotBeTakenSayWhyAndAddNothing)
{
    const auto good = soundFile ("good.wav", 0.5);
    const auto noise = files / "noise.wav";
    ASSERT_TRUE (noise.replaceWithText ("not audio at all"));
    const auto empty = files / "empty.wav";
    ASSERT_TRUE (empty.create());
    // A folder named like a sound file, so the extension alone does not rule it out.
    const auto folder = files / "loops.wav";
    ASSERT_TRUE (folder.createDirectory());
    const auto gone = soundFile ("gone.wav", 0.5);
    ASSERT_TRUE (gone.deleteFile());   // it vanished between the drag and the drop
    // The same readable file fifty times over: nothing is wrong with the files, so only their
    // number, above the limit of 16, can cause the refusal.
    juce::StringArray fifty;
    for (int i = 0; i < 50; ++i)
        fifty.add (good.getFullPathName());

    struct Case
    {
        juce::StringArray paths;
        juce::String status;
    };
    const Case cases[] {
        { { noise.getFullPathName() }, "Failed to load audio: noise.wav (not a sound file Orvel can read)" },
        { { empty.getFullPathName() }, "Failed to load audio: empty.wav (the file is empty)" },
        { { folder.getFullPathName() }, "Failed to load audio: loops.wav (it is a folder)" },
        { { gone.getFullPathName() }, "Failed to load audio: gone.wav (the file is gone)" },
        { fifty, "Too many files dropped (50): drop at most 16 at once" },
    };
    const auto nodes = main->getProject().getNodes().size();
    // Both counts are taken once, before the loop, so something left behind by one case would also
    // fail the cases after it.
    const int before = snapshots();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status.toStdString());
        dropOnCanvas (c.paths, { 200, 200 });
        EXPECT_EQ (main->getStatusText(), c.status);
        EXPECT_EQ (main->getProject().getNodes().size(), nodes) << "nothing added";
        EXPECT_EQ (main->getCanvas()->getCables().size(), 0u);
        EXPECT_EQ (snapshots(), before);
    }

    // Beside a good file, a file that is neither audio nor MIDI is named; the good one is taken.
    const auto text = files / "notes.txt";
    ASSERT_TRUE (text.replaceWithText ("C D E"));
    dropOnCanvas ({ good.getFullPathName(), text.getFullPathName() }, { 200, 200 });
    // One node more for two files. The status line names the file left out rather than the one
    // loaded, and no alert opens for it.
    EXPECT_EQ (main->getProject().getNodes().size(), nodes + 1);
    EXPECT_EQ (main->getStatusText(), "Not an audio or MIDI file: notes.txt");
    EXPECT_TRUE (alerts.empty());
}

// A file of damaged samples, or one cut short, dropped on the canvas plays what is safe of it and
// the status line says what; what cannot be played at all is refused with its reason.
TEST_F (WindowFixture, DamagedAudioDroppedOnTheCanvasPlaysWhatIsSafeAndSaysWhat)
{
    const auto damage = files / "damage.wav";
    // Two channels of 44100 frames make the 88200 damaged samples in the expected status: every
    // sample of the file counts as damaged.
    ASSERT_TRUE (writeBytes (damage, wavBytes (2, 44100, true, 44100, damagedSample)));
    const auto half = soundFile ("half.flac", 1.0);
    // Cuts the written file to half its size, so that the sound ends early though the file began
    // as a full second.
    ASSERT_TRUE (keepFirstPart (half, 0.5));
    const auto many = files / "many.wav";
    // 65 channels, one more than the 64 that can be played, to test the limit at its edge. The
    // samples themselves are a plain sine, so only the channel count is at fault.
    ASSERT_TRUE (writeBytes (many, wavBytes (65, 44100, false, 64, sineAt (44100.0))));

    dropOnCanvas ({ damage.getFullPathName() }, { 150, 150 });
    EXPECT_EQ (main->getStatusText(), "Loaded audio: damage, but it holds 88200 damaged samples, played as silence or at +12 dBFS");
    const float peak = renderedPeak (0.5);
    EXPECT_TRUE (std::isfinite (peak));
    // +12 dBFS is a gain of 10^(12/20), about 3.98, so a bound of 4.0 leaves just a little room
    // above the promised ceiling.
    EXPECT_LE (peak, 4.0f);

    dropOnCanvas ({ half.getFullPathName() }, { 350, 150 });
    // Only the start of the message is compared, because the exact length that survives depends on
    // where the cut falls in the compressed data. It has to be under one second, hence "0.".
    EXPECT_TRUE (main->getStatusText().startsWith ("Loaded audio: half, but it is cut short: 0."))
        << main->getStatusText();
    EXPECT_LT (dynamic_cast<Waveform*> (newest())->sample.lengthInSeconds, 0.6);
    saveScreenshot (*main, "drop-of-a-file-cut-short");

    // Counted again here, because the two files before this one were taken and each added a node.
    const auto nodes = main->getProject().getNodes().size();
    dropOnCanvas ({ many.getFullPathName() }, { 550, 150 });
    EXPECT_EQ (main->getStatusText(), "Failed to load audio: many.wav (too many channels: it has 65, Orvel plays up to 64)");
    EXPECT_EQ (main->getProject().getNodes().size(), nodes);
}

TEST_F (WindowFixture, MainRoadAWavDroppedOnTheCanvasPlays)
{
    // Opened before the drop, so that playback has an output whose peaks can be read without any
    // sound hardware.
    auto* device = openNullDevice (main->getEngine());
    ASSERT_NE (device, nullptr);
    const auto file = soundFile ("Groove.wav", 2.0);
    dropOnCanvas ({ file.getFullPathName() }, { 300, 250 });
    ASSERT_EQ (main->getStatusText(), "Loaded audio: Groove");
    main->getCanvas()->fitAll();

    // Clears the peaks gathered so far, so that a level above 0.01 can only come from playback
    // started after this point.
    device->resetOutputPeaks();
    main->getCanvas()->grabKeyboardFocus();
    pumpUiMessages (20);
    ASSERT_TRUE (pressKey (*main, juce::KeyPress (juce::KeyPress::spaceKey)));
    // Playback starts and fills its blocks over time, so the level is polled while messages keep
    // running; sound on either channel is enough.
    ASSERT_TRUE (pumpUntil ([&] { return std::max (device->getOutputPeak (0), device->getOutputPeak (1)) > 0.01f; }))
        << "the dropped file is heard";
    EXPECT_TRUE (main->getProject().isPlaying());
    pumpUiMessages (300);
    saveScreenshot (*main, "main-road-waveform");
    main->getProject().stop();
}

TEST_F (WindowFixture, ACannotPlayReportArrivesLaterAndOnlyWhileTheWindowExists)
{
    std::vector<std::pair<juce::String, juce::AccessibilityHandler::AnnouncementPriority>> heard;
    setAnnouncementObserver ([&heard] (const juce::String& text, juce::AccessibilityHandler::AnnouncementPriority priority)
                             { heard.emplace_back (text, priority); });
    // The observer is shared by the whole program and holds a reference to the local list. The
    // guard is declared after that list and so runs before the list is destroyed, also when an
    // assertion leaves the test early.
    const juce::ScopeGuard stopListening { [] { setAnnouncementObserver ({}); } };

    // A copy of the callback, so it can still be called after the window's component is gone.
    auto report = main->getProject().onPlaybackMessage;
    ASSERT_TRUE (report != nullptr);
    main->setStatusText ("before");
    report ("The Song has no parts.");
    EXPECT_EQ (main->getStatusText(), "before") << "posted, not set at once";
    pumpUiMessages (30);
    const juce::String expected = "Nothing to play. The Song has no parts. Or turn Arr off to play the canvas.";
    EXPECT_EQ (main->getStatusText(), expected);
    // Exactly one announcement for one report, checked fatally because its entry is read next.
    ASSERT_EQ (heard.size(), 1u);
    EXPECT_EQ (heard[0].first, expected);
    EXPECT_EQ (heard[0].second, juce::AccessibilityHandler::AnnouncementPriority::high);

    // This report is posted while the component still exists, and no messages are pumped before it
    // goes, so the call is left waiting. The window lets go of its content first, then the
    // component is destroyed, and only then does the pump deliver the call.
    report ("Late.");
    window->clearContentComponent();
    main.reset();
    pumpUiMessages (30);   // the posted call finds no component
    EXPECT_EQ (heard.size(), 1u) << "nothing is said once the window is gone";
}

TEST_F (WindowFixture, ScreenshotWithTheViewMenuOpen)
{
    // The menu follows the display's pointer, which goes out of the way first; on the test's own
    // display no other window takes the focus, which would close it.
    const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (true);
    juce::Desktop::setMousePosition (screen.getBottomRight() - juce::Point<int> (1, 1));
    // Menu indexes start at 0, so 2 is the third menu of the bar.
    main->getMenuBar().showMenu (2);
    // An open menu is a desktop window of its own, not a child of the main window, so it is
    // searched for among the desktop's components: visible, modal and not the test's window.
    // Passing false accepts it even when it is not the foremost modal component.
    const auto openMenu = [this]() -> juce::Component*
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != window.get() && c->isVisible() && c->isCurrentlyModal (false))
                return c;
        return nullptr;
    };
    // The menu's window may appear only after some messages have run, so the search is repeated
    // until it finds one.
    ASSERT_TRUE (pumpUntil ([&] { return openMenu() != nullptr; })) << "the View menu did not open";
    auto* menuWindow = openMenu();
    EXPECT_GT (menuWindow->getHeight(), 220) << "the View menu's fifteen rows";
    // A snapshot covers the component and its children, so the menu, being a separate window, is
    // missing from it and is painted on below. Scale 1.0 keeps one pixel per unit, which the size
    // checks and the menu's offset depend on.
    auto image = main->createComponentSnapshot (main->getLocalBounds(), true, 1.0f);
    {
        juce::Graphics g (image);
        // With null as the source, the point is taken as a screen position and turned into the
        // main component's coordinates, which are also the pixels of the image.
        const auto offset = main->getLocalPoint (nullptr, menuWindow->getScreenPosition());
        g.drawImageAt (menuWindow->createComponentSnapshot (menuWindow->getLocalBounds(), true, 1.0f), offset.x, offset.y);
    }
    juce::PopupMenu::dismissAllActiveMenus();
    EXPECT_EQ (image.getWidth(), 1600);
    EXPECT_EQ (image.getHeight(), 1000);
    juce::FileOutputStream out (screenshotFolder().getChildFile ("menus.png"));
    ASSERT_TRUE (out.openedOk());
    // A file stream opens an existing file at its end. Going back to 0 and truncating makes the
    // new picture replace one from an earlier run instead of following it.
    out.setPosition (0);
    out.truncate();
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

} // namespace orvel::test::mainComponentDropsTest
