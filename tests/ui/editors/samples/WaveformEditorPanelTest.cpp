/*
 * Drives the waveform editor the way a user would, with clicks, file drops, scrubs and direct
 * calls, and checks what reaches the node, the project's tracks and the files on disk. A shared
 * fixture builds a project with one wired node, and open() puts the editor on the desktop and
 * hooks up recorders for its reports, rewire callbacks and status texts. Tests compare snapshots
 * of the node's fields taken before and after an action. The recorders keep adding up within a
 * test, so a test clears them or counts on from the earlier total.
 */
#include "core/project/ConnectionTestSupport.h"
#include "engine/media/MediaTestSupport.h"

#include "composition/nodes/samples/WaveLibrary.h"
#include "composition/nodes/samples/Waveform.h"
#include "audio/instruments/ScribblePlugin.h"
#include "base/DurableFile.h"
#include "base/UserTempRoot.h"
#include "engine/plugins/PluginRenderContext.h"
#include "support/NodeChangeRecorder.h"
#include "support/SyntheticInput.h"
#include "ui/editors/samples/SampleNodeRewire.h"
#include "ui/editors/samples/WaveformEditorPanel.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace orvel::test::waveformEditorPanelTest
{
namespace
{

/** A Waveform node of a real project (its lane tracks wired) with the editor the program makes
    for it on the desktop, its reports and requests recorded. */
struct WaveformEditorScene : ConnectionTest
{
    // Leaves the node loaded, named, wired and routed, but makes no editor, so a test can still
    // change the node before it calls open().
    WaveformEditorScene()
    {
        tolerateXErrors();
        project->ensureMasterTrack();
        driveClockFrom (*project, nowMs);
        // The project takes ownership of the node; the fixture keeps a plain pointer that is valid
        // as long as the project holds it.
        node = static_cast<Waveform*> (project->addNode (std::make_unique<Waveform>()));
        node->wavesFolder = (files / "waves").getFullPathName();
        node->loadAudioFile (sine ("first.wav", 2.0));
        // Set after the load and before the wiring, because the tracks are looked up by the node's
        // name and the tests expect "Waveform 1" as the old one.
        node->name = "Waveform 1";
        project->wireUpWaveform (node);
        project->updateWaveformRouting (node);
    }

    ~WaveformEditorScene() override
    {
        // The panel is null in a test that never calls open(), such as the one that runs the
        // rewire steps directly.
        if (panel != nullptr)
        {
            panel->removeFromDesktop();
            panel->setLookAndFeel (nullptr);
        }
    }

    // Writes a 220 Hz tone into the fixture's temporary folder. The check is an EXPECT because a
    // gtest ASSERT cannot be used in a function that returns a value.
    juce::File sine (const juce::String& name, double seconds)
    {
        const auto file = files / name;
        EXPECT_TRUE (engine::test::writeSineFile (file, 44100.0, 220.0, seconds));
        return file;
    }

    // Makes the editor through the general factory, so the choice of panel type for a Waveform
    // node is tested too. The callbacks are set before the panel is shown, which lets a test prove
    // that opening reports nothing.
    WaveformEditorPanel& open (int width = 1200)
    {
        auto made = NodeEditorPanel::createForNode (node);
        panel.reset (dynamic_cast<WaveformEditorPanel*> (made.release()));
        EXPECT_NE (panel, nullptr);
        panel->project = project.get();
        // With the panel's timer stopped, none of its ticks can run between a test's action and
        // its checks.
        panel->getPanelTimer().stopTimer();
        recorder = std::make_unique<NodeChangeRecorder> (*panel);
        panel->onBeforeRewire = [this]
        {
            // Project state is read at the moment of the callback, so the text proves the order:
            // "stopped, old tracks" means playback had already paused while the tracks under
            // oldName still existed.
            steps.push_back (juce::String ("before rewire: ") + (project->isPlaying() ? "playing" : "stopped")
                             + (project->hasWaveformTracks (oldName) ? ", old tracks" : ", no old tracks"));
        };
        panel->onStatusMessage = [this] (const juce::String& text) { statuses.add (text); };
        panel->setLookAndFeel (&lookAndFeel);
        // The preferred height leaves out the header, so the header is added here and wherever a
        // test resizes the panel.
        panel->setBounds (0, 0, width, panel->getPreferredHeight() + NodeEditorPanel::headerHeight);
        panel->addToDesktop (0);
        panel->setVisible (true);
        pumpUiMessages (20);
        return *panel;
    }

    /** The node's fields the editor edits, by name. */
    std::map<juce::String, juce::String> fields() const
    {
        // Values are kept as text so that numbers, names and flags can share one map and be
        // compared in one pass.
        std::map<juce::String, juce::String> f;
        f["name"] = node->name;
        f["file"] = node->sample.storedFile.getFileName();
        f["length"] = juce::String (node->sample.length.load());
        f["sampleStart"] = juce::String (node->sampleStart.load());
        f["sampleEnd"] = juce::String (node->sampleEnd.load());
        f["loopStart"] = juce::String (node->loopStart.load());
        f["loopEnd"] = juce::String (node->loopEnd.load());
        f["timeStretchMode"] = juce::String (node->timeStretchMode);
        f["outputRouting"] = juce::String (node->outputRouting);
        f["presetWaveId"] = node->sample.presetWaveId;
        // Keys count lanes from 1, so index 2 gives "lane3.". A lane's pendingState is not part of
        // the snapshot; a test that cares about it must read it from the node.
        for (int i = 0; i < Waveform::numLanes; ++i)
        {
            const auto& l = node->getLane (i);
            const auto prefix = "lane" + juce::String (i + 1) + ".";
            f[prefix + "enabled"] = juce::String ((int) l.enabled.load());
            f[prefix + "speedRatio"] = juce::String (l.speedRatio.load());
            f[prefix + "direction"] = juce::String (l.direction.load());
            f[prefix + "gainScale"] = juce::String (l.gainScale.load());
        }
        return f;
    }

    // Names the fields whose text differs. Both maps must have the same keys, as two results of
    // fields() do, because at() throws for a key that "before" lacks.
    static std::set<juce::String> changed (const std::map<juce::String, juce::String>& before,
                                           const std::map<juce::String, juce::String>& after)
    {
        std::set<juce::String> out;
        for (const auto& [key, value] : after)
            if (before.at (key) != value)
                out.insert (key);
        return out;
    }

    // Members are destroyed in reverse order: the recorder goes before the panel it was built on,
    // and the panel goes before its look and feel and the temporary folder. Keep that order when
    // adding members.
    TempFolder files;
    double nowMs = 0.0;
    Waveform* node = nullptr;
    OrvelLookAndFeel lookAndFeel;
    std::unique_ptr<WaveformEditorPanel> panel;
    std::unique_ptr<NodeChangeRecorder> recorder;
    std::vector<juce::String> steps;
    juce::StringArray statuses;
    // The name whose tracks the rewire callback looks for. A test that renames the node must
    // update this before the next load, or the recorded step would say "no old tracks".
    juce::String oldName { "Waveform 1" };
};

TEST_F (WaveformEditorScene, OpeningReportsNothingAndEachControlChangesOnlyItsField)
{
    // The editor becomes a real desktop window and takes synthetic clicks, so without a display
    // the test ends here.
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    EXPECT_TRUE (recorder->reports.empty());
    EXPECT_EQ (p.getWaveform(), node);
    EXPECT_EQ (p.routingButton->getButtonText(), "Merged");
    EXPECT_EQ (p.stretchButton->getButtonText(), "Repitch");
    EXPECT_FALSE (p.windowSizeSlider.isVisible());

    // Chosen so that halving meets the lower limit: 1.5 / 2 would be 0.75, but the length stops at
    // 1.
    node->sample.length = 1.5;
    // One action, the exact set of snapshot fields it may change, and a further check on the
    // resulting value or button text. An empty set means the snapshot must stay as it was.
    struct Case
    {
        const char* what;
        std::function<void()> act;
        std::set<juce::String> fields;
        std::function<void()> check;
    };
    // The cases share one node and run in order, so each starts from what the last one left. The
    // second "/2" relies on the first having brought the length to 1, and the cap case finds 128
    // and writes 1024 before its click.
    const Case cases[] = {
        { "/2 of 1.5", [&] { clickComponent (*p.halveButton); }, { "length" }, [&] { EXPECT_EQ (node->sample.length.load(), 1.0); } },
        { "/2 of 1", [&] { clickComponent (*p.halveButton); }, {}, [&] { EXPECT_EQ (node->sample.length.load(), 1.0); } },
        { "x2 of 64", [&] { node->sample.length = 64.0; clickComponent (*p.doubleButton); }, { "length" },
          [&] { EXPECT_EQ (node->sample.length.load(), 128.0); } },
        { "x2 at the cap", [&] { node->sample.length = 1024.0; clickComponent (*p.doubleButton); }, { "length" },
          [&] { EXPECT_EQ (node->sample.length.load(), 1024.0); } },
        { "stretch", [&] { clickComponent (*p.stretchButton); }, { "timeStretchMode" },
          [&] { EXPECT_EQ (p.stretchButton->getButtonText(), "Stretch"); } },
        { "routing", [&] { clickComponent (*p.routingButton); }, { "outputRouting" },
          [&] { EXPECT_EQ (p.routingButton->getButtonText(), "Per-Lane"); } },
        { "reset", [&] { node->loopStart = 1.0; node->sampleEnd = 3.0; clickComponent (*p.resetButton); }, { "loopStart", "sampleEnd" },
          [&] { EXPECT_EQ (node->loopEnd.load(), -1.0); } },
        { "lane 3 speed", [&] { clickComponent (p.laneStrips[2].speedButtons[3]); }, { "lane3.speedRatio" }, [] {} },
        { "lane 2 level", [&] { p.laneStrips[1].levelSlider.setValue (0.5, juce::sendNotificationSync); }, { "lane2.gainScale" }, [] {} },
        { "lane 4 on", [&] { clickComponent (p.laneStrips[3].enableButton); }, {}, [&] {
              // Turning the lane on only marks it as pending, so "enabled" stays the same and the
              // expected set above is empty.
              EXPECT_EQ (node->getLane (3).pendingState.load(), Waveform::pendingStart) << "lane 1 plays: it waits for the beat"; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Some cases click the same button twice in a row, and those clicks must count as separate
        // single clicks.
        startNewClickSequence();
        // Fields a case's own setup writes count as the starting point.
        auto before = fields();
        // Puts a text no number can equal into the fields that the action itself writes, so they
        // show up as changed whatever their final value. Without it, a reset that brought
        // loopStart back to its earlier value would look like no change. The check function then
        // tests a real value.
        const auto setupOnly = [&]
        {
            if (juce::String (c.what).startsWith ("x2"))
                before["length"] = "set";
            if (juce::String (c.what) == "reset")
                before["loopStart"] = before["sampleEnd"] = "set";
        };
        setupOnly();
        const auto reportsBefore = recorder->reports.size();
        c.act();
        EXPECT_EQ (changed (before, fields()), c.fields);
        // Holds even when the value is already at its limit, as with "/2 of 1": the control
        // reports although no field changed.
        EXPECT_GT (recorder->reports.size(), reportsBefore) << "every control reports";
        c.check();
    }
}

// Follows a load from playing, then one from stopped, then two that are refused.
TEST_F (WaveformEditorScene, ALoadWhilePlayingPausesRewiresByTheOldNameAndPlaysAgain)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    project->play();
    ASSERT_TRUE (project->isPlaying());

    p.loadFile (sine ("second.wav", 4.0));
    // The comparison covers the whole list, so it also proves that the callback ran exactly once.
    EXPECT_EQ (steps, (std::vector<juce::String> { "before rewire: stopped, old tracks" }));
    EXPECT_TRUE (project->isPlaying());
    EXPECT_EQ (node->sample.storedFile.getFileName(), "second.wav");
    // The node takes the file's name; its tracks follow, the old name's are gone.
    EXPECT_EQ (node->name, "second");
    EXPECT_EQ (p.titleLabel.getText(), "second");
    EXPECT_TRUE (project->hasWaveformTracks ("second"));
    EXPECT_FALSE (project->hasWaveformTracks ("Waveform 1"));
    // The next load starts from this name, so the callback must look for its tracks.
    oldName = "second";
    // Lengths are in beats, at two beats a second here: 4 s gives 8.
    EXPECT_EQ (node->sample.length.load(), 8.0);
    EXPECT_EQ (recorder->reports, (std::vector<bool> { true }));

    // Stopped stays stopped; a file that cannot be played changes nothing.
    project->stop();
    steps.clear();
    p.loadFile (sine ("third.wav", 1.0));
    EXPECT_EQ (steps, (std::vector<juce::String> { "before rewire: stopped, old tracks" }));
    EXPECT_FALSE (project->isPlaying());
    // The extension is right but the content is not audio, so the refusal has to come from reading
    // the file and not from its name.
    const auto text = files / "notes.wav";
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    const auto before = fields();
    steps.clear();
    p.loadFile (text);
    p.loadFile (files / "missing.wav");
    EXPECT_TRUE (changed (before, fields()).empty());
    EXPECT_TRUE (steps.empty());
    // One message for each refused file. The list is never cleared, so this also shows that the
    // two good loads sent none.
    EXPECT_EQ (statuses.size(), 2);
}

// Runs the rewire helper by itself, with steps that only note their turn and the playing state. No
// panel is opened, so no display is needed.
TEST_F (WaveformEditorScene, TheRewireStopsThenUnwiresLoadsWiresAndPlaysInThatOrder)
{
    std::vector<juce::String> order;
    const auto state = [this] { return juce::String (project->isPlaying() ? " (playing)" : " (stopped)"); };
    SampleNodeRewire::Steps rewire;
    rewire.beforeRewire = [&] { order.push_back ("before rewire" + state()); };
    rewire.unwire = [&] { order.push_back ("unwire" + state()); };
    rewire.change = [&] { order.push_back ("load" + state()); };
    rewire.wire = [&] { order.push_back ("wire and route" + state()); };

    for (const bool playing : { true, false })
    {
        SCOPED_TRACE (playing);
        order.clear();
        if (playing)
            project->play();
        SampleNodeRewire::run (project.get(), rewire);
        EXPECT_EQ (order, (std::vector<juce::String> { "before rewire (stopped)", "unwire (stopped)", "load (stopped)",
                                                       "wire and route (stopped)" }));
        EXPECT_EQ (project->isPlaying(), playing) << "plays again only when it played";
        // Lets the second pass begin stopped, and makes the run without a project below record
        // "(stopped)".
        project->stop();
    }

    // Without a project only the change runs.
    order.clear();
    SampleNodeRewire::run (nullptr, rewire);
    // The other three callbacks are set as well, so their absence from the list shows that they
    // were skipped.
    EXPECT_EQ (order, (std::vector<juce::String> { "load (stopped)" }));
}

TEST_F (WaveformEditorScene, ALibraryPickRenamesTheNodeAfterRemovingTheOldTracksAndBadIdsChangeNothing)
{
    ASSERT_TRUE (displayAvailable());
    const WaveLibrary library ({ { "Bell", "01.wav", sine ("01.wav", 1.0) }, { "Drone", "02.wav", sine ("02.wav", 3.0) } });
    ASSERT_EQ (library.getEntries().size(), 2u);
    auto& p = open();
    p.setWaveLibrary (&library);

    // Taken as a copy, for comparing with the node after the load.
    const auto drone = library.getEntries()[1];
    p.loadLibraryEntry (1);
    EXPECT_EQ (steps, (std::vector<juce::String> { "before rewire: stopped, old tracks" }));
    EXPECT_EQ (node->name, drone.name);
    EXPECT_EQ (node->sample.presetWaveId, drone.id);
    EXPECT_EQ (p.titleLabel.getText(), drone.name);
    EXPECT_FALSE (project->hasWaveformTracks ("Waveform 1"));
    EXPECT_TRUE (project->hasWaveformTracks (drone.name));
    EXPECT_EQ (recorder->reports, (std::vector<bool> { true }));

    const auto before = fields();
    // The library holds two entries, so -1 and 2 lie just outside the valid indexes 0 and 1.
    for (int bad : { -1, 2, 1000 })
        p.loadLibraryEntry (bad);
    EXPECT_TRUE (changed (before, fields()).empty());
    // Still the one report from the good pick: a bad index does not report either.
    EXPECT_EQ (recorder->reports.size(), 1u);

    // A random pick is one of the entries.
    oldName = node->name;
    p.randomizeWave();
    // The pick may land on the entry that is already loaded, so both names are accepted, yet a
    // second report is expected in either case.
    EXPECT_TRUE (node->name == library.getEntries()[0].name || node->name == drone.name) << node->name;
    EXPECT_EQ (recorder->reports.size(), 2u);
}

TEST_F (WaveformEditorScene, DropsLoadTheFirstAudioFileWhateverTheCaseOfItsExtension)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    const auto wav = sine ("loud.wav", 1.0);
    const auto flac = files / "LOUD.FLAC";
    // The FLAC file is made with the sox command line tool, which picks the output format from the
    // extension. The test fails on a machine without sox.
    juce::ChildProcess sox;
    ASSERT_TRUE (sox.start (juce::StringArray { "sox", wav.getFullPathName(), flac.getFullPathName() }));
    ASSERT_TRUE (sox.waitForProcessToFinish (30000));
    ASSERT_TRUE (flac.existsAsFile());
    const auto text = files / "readme.txt";
    ASSERT_TRUE (text.replaceWithText ("x"));

    EXPECT_FALSE (p.isInterestedInFileDrag ({ text.getFullPathName() }));
    // The text file comes first, so the drop has to pass over it to reach the audio.
    const juce::StringArray both { text.getFullPathName(), flac.getFullPathName() };
    ASSERT_TRUE (p.isInterestedInFileDrag (both));
    p.filesDropped (both, 10, 10);
    EXPECT_EQ (node->sample.storedFile.getFileName(), "LOUD.FLAC");
    EXPECT_EQ (recorder->reports, (std::vector<bool> { true }));
}

/** A sync call that always fails, so a durable write gives up before replacing its target. */
int failingSync (int)
{
    // The same value a failed POSIX fsync returns.
    return -1;
}

TEST_F (WaveformEditorScene, TheLoopRegionIsExportedAs16BitWavAndAFailedWriteKeepsTheOldFile)
{
    ASSERT_TRUE (displayAvailable());
    // 80000 frames at 20 kHz: 4 s, so 8 beats of 10000 frames.
    const auto source = files / "ramp.wav";
    // Each sample is a multiple of 1/1024, which 16 bits can hold exactly: frame 0 is -500/1024,
    // or -16000/32768. That is why the samples can be compared for equality further down.
    ASSERT_TRUE (engine::test::writeWavFile (source, 20000.0, 80000, 1, [] (int i, int) { return (float) ((i % 1000) - 500) / 1024.0f; }));
    node->loadAudioFile (source);
    ASSERT_EQ (node->sample.length.load(), 8.0);
    node->loopStart = 2.0;
    node->loopEnd = 4.0;
    auto& p = open();

    const auto target = files / "region";   // ".wav" is added
    ASSERT_TRUE (p.writeRegionWav (target));
    const auto written = files / "region.wav";
    ASSERT_TRUE (written.existsAsFile());
    // Reads the header with a separate tool, so the export is not judged by JUCE alone: "-b" gives
    // the bits per sample and "-s" the number of frames.
    const auto soxi = [&] (const char* option)
    {
        juce::ChildProcess tool;
        EXPECT_TRUE (tool.start (juce::StringArray { "soxi", option, written.getFullPathName() }));
        return tool.readAllProcessOutput().trim();
    };
    EXPECT_EQ (soxi ("-b"), "16");
    // Beats 2 to 4 at 10000 frames a beat.
    EXPECT_EQ (soxi ("-s"), "20000");

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> a (formats.createReaderFor (written)), b (formats.createReaderFor (source));
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);
    juce::AudioBuffer<float> got (1, 20000), want (1, 20000);
    a->read (&got, 0, 20000, 0, true, false);
    // The source is read from frame 20000, where beat 2 begins, while the export is read from its
    // own start.
    b->read (&want, 0, 20000, 20000, true, false);
    for (int i = 0; i < 20000; i += 997)
        EXPECT_EQ (got.getSample (0, i), want.getSample (0, i)) << i;

    // A write that fails keeps the old file and says so.
    juce::MemoryBlock old, now;
    ASSERT_TRUE (written.loadFileAsData (old));
    // Widens the region to beats 0 to 4, so a write that did go through would leave different
    // bytes from the ones kept in "old".
    node->loopStart = 0.0;
    setFileSyncCall (&failingSync);
    const bool ok = p.writeRegionWav (written);
    // The override is removed before any check runs, because a failing ASSERT leaves the test at
    // once and the failing call would stay in place for later tests.
    setFileSyncCall (nullptr);
    EXPECT_FALSE (ok);
    ASSERT_TRUE (written.loadFileAsData (now));
    EXPECT_TRUE (now == old);
    ASSERT_FALSE (statuses.isEmpty());
    EXPECT_TRUE (statuses[statuses.size() - 1].startsWith ("Couldn't save region.wav")) << statuses[statuses.size() - 1];

    // An empty region writes nothing.
    node->loopStart = 4.0;
    // Start and end on the same beat make a region of no length. The call must return false and
    // create no file.
    node->loopEnd = 4.0;
    EXPECT_FALSE (p.writeRegionWav (files / "empty.wav"));
    EXPECT_FALSE ((files / "empty.wav").existsAsFile());
}

TEST_F (WaveformEditorScene, RecPressAndReleaseAskToRecordAndScribbleWithoutAScrubChangesNothing)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    std::vector<std::pair<Waveform*, bool>> requests;
    p.onRecordAudio = [&] (Waveform* w, bool start) { requests.emplace_back (w, start); };
    startNewClickSequence();
    ASSERT_TRUE (clickComponent (p.recButton));
    // A single click gives both requests: the press asks to start and the release asks to stop.
    EXPECT_EQ (requests, (std::vector<std::pair<Waveform*, bool>> { { node, true }, { node, false } }));
    // The button's lit state is set from outside through this call.
    p.setRecordButtonState (true);
    EXPECT_TRUE (p.recButton.getToggleState());

    const auto before = fields();
    // The snapshot holds just the file's name, so the full path is kept as well, to notice a
    // reload from another folder.
    const auto file = node->sample.storedFile;
    clickComponent (*p.scribbleButton);
    ASSERT_TRUE (p.isScribbling());
    EXPECT_EQ (p.scribbleButton->getButtonText(), "Done");
    EXPECT_TRUE (p.windowSizeSlider.isVisible());
    // The plugin exists for the node during scribble mode only; the second click, on "Done", takes
    // it away again.
    EXPECT_NE (project->getScribblePlugin (node), nullptr);
    startNewClickSequence();
    clickComponent (*p.scribbleButton);
    EXPECT_FALSE (p.isScribbling());
    EXPECT_EQ (project->getScribblePlugin (node), nullptr);
    EXPECT_TRUE (changed (before, fields()).empty());
    EXPECT_EQ (node->sample.storedFile, file);
}

TEST_F (WaveformEditorScene, AScrubIsWrittenToTheUserRootAndReloadedIntoTheNode)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    p.startScribble();
    ASSERT_TRUE (p.isScribbling());
    auto* scrubber = project->getScribblePlugin (node);
    ASSERT_NE (scrubber, nullptr);
    EXPECT_EQ (scrubber->getGrainLength(), 100.0f) << "the window size slider's value";
    // The test feeds the plugin blocks by hand, so it also sets up the capture buffer itself, for
    // 44100 Hz.
    scrubber->prepareCaptureBuffer (44100.0);

    // A press at the middle of the wave area and the top of the ruler: position 0.5, fastest.
    p.display.onScrub (0.5, 0.0, true);
    EXPECT_DOUBLE_EQ (scrubber->getCursor(), 0.5);
    EXPECT_DOUBLE_EQ (scrubber->getSpeed(), 4.0);
    EXPECT_TRUE (scrubber->isHeld());
    juce::AudioBuffer<float> block (2, 512);
    // Twenty blocks of 512 frames make 10240 frames, about 0.23 s at 44100 Hz, rendered while the
    // scrub is held.
    for (int i = 0; i < 20; ++i)
    {
        engine::PluginRenderContext rc;
        rc.destBuffer = &block;
        rc.bufferNumSamples = 512;
        scrubber->applyToBuffer (rc);
    }
    p.display.onScrub (0.5, 1.0, false);
    // Makes sure there is something to write: ending scribble mode without a scrub leaves the
    // node's sample as it was.
    ASSERT_GT (scrubber->getCapturePosition(), 0);

    // Forgets what happened up to here, so the counts below belong to endScribble() alone.
    recorder->clear();
    steps.clear();
    // Removes the plugin from the project, so "scrubber" must not be used after this call.
    p.endScribble();
    EXPECT_FALSE (p.isScribbling());
    EXPECT_EQ (project->getScribblePlugin (node), nullptr);
    EXPECT_TRUE (node->sample.storedFile.getFileName().startsWith ("orvel_scribble_")) << node->sample.storedFile.getFullPathName();
    juce::Array<juce::File> written;
    UserTempRoot::get().findChildFiles (written, juce::File::findFiles, false, "orvel_scribble_*.wav");
    // Counts matching files in the whole folder, so the test needs one with no earlier scribble
    // files in it.
    EXPECT_EQ (written.size(), 1);
    EXPECT_EQ (steps.size(), 1u) << "reloaded through the rewire";
    EXPECT_EQ (recorder->reports, (std::vector<bool> { true }));
}

TEST_F (WaveformEditorScene, TheEditorAt1200PixelsShowsLoopTrimAndPlayheads)
{
    ASSERT_TRUE (displayAvailable());
    // The marks are nested so that each can be told apart in the picture: the loop from 2 to 6
    // lies inside the trim from 0.5 to 7.25 of 8 beats, and the two playheads at 3 and 5 lie
    // inside the loop.
    node->sample.length = 8.0;
    node->sampleStart = 0.5;
    node->sampleEnd = 7.25;
    node->loopStart = 2.0;
    node->loopEnd = 6.0;
    node->getLane (0).enabled = true;
    node->getLane (0).position = 3.0;
    node->getLane (1).enabled = true;
    node->getLane (1).position = 5.0;
    auto& p = open (1200);
    EXPECT_EQ (p.getWidth(), 1200);
    // Wide: Rec and "WAV" right of the toolbar.
    EXPECT_GT (p.wavButton.getX(), p.toolbar.getRight());
    EXPECT_EQ (p.recButton.getY(), p.toolbar.getY());
    pumpUiMessages (200);
    const auto shot = saveScreenshot (p, "waveform-editor");
    EXPECT_TRUE (shot.existsAsFile());

    // Scribble mode moves them under the toolbar, with the window size at the row's left.
    const int wideHeight = p.getPreferredHeight();
    p.startScribble();
    ASSERT_TRUE (p.isScribbling());
    // The test applies the new height itself, and the positions checked below are those of the
    // layout at this size.
    p.setSize (1200, p.getPreferredHeight() + NodeEditorPanel::headerHeight);
    EXPECT_GT (p.getPreferredHeight(), wideHeight);
    EXPECT_GE (p.wavButton.getY(), p.toolbar.getBottom());
    EXPECT_TRUE (p.windowSizeSlider.isVisible());
    EXPECT_EQ (p.windowSizeSlider.getX(), p.toolbar.getX());
    EXPECT_LE (p.windowSizeSlider.getRight(), p.wavButton.getX());
    EXPECT_EQ (p.scribbleButton->getButtonText(), "Done");
    saveScreenshot (p, "waveform-editor-scribble");
    p.endScribble();
}

} // namespace
} // namespace orvel::test::waveformEditorPanelTest
