/*
 * Drives a slicer editor panel in a desktop window against a real project and checks what each
 * action does to the node, its player track and the reports it sends. The fixture loads two
 * seconds of clicks into a node, wires a track for it and hands out the panel through open(),
 * which routes the panel's callbacks into the steps, statuses and recorder that the tests read
 * afterwards. Tests take fields() before and after an action and compare the two, so an unwanted
 * change to a recorded field shows as well as a missing one. What the panel should find at opening
 * is set on the node before open().
 */
#include "core/project/ConnectionTestSupport.h"
#include "engine/media/MediaTestSupport.h"

#include "audio/NodeAudioSnapshot.h"
#include "audio/RexFileLoader.h"
#include "audio/TransientDetection.h"
#include "audio/instruments/SlicerPlugin.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/WaveLibrary.h"
#include "engine/model/AudioTrack.h"
#include "support/NodeChangeRecorder.h"
#include "support/ScopedEnv.h"
#include "support/SyntheticInput.h"
#include "ui/editors/samples/SlicerEditorPanel.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <map>
#include <set>

namespace orvel::test::slicerEditorPanelTest
{
namespace
{

/** Clicks: a 2 ms burst every quarter second over silence, so transients are plain to find. */
bool writeClicks (const juce::File& file, double seconds)
{
    // At 44100 Hz a quarter second is 11025 samples and 2 ms is about 88. Two seconds therefore
    // give 88200 samples with eight bursts, starting at 0, 11025, 22050 and so on up to 77175.
    return engine::test::writeWavFile (file, 44100.0, (int) (seconds * 44100.0), 1, [] (int i, int)
    {
        const int inBeat = i % 11025;
        return inBeat < 88 ? 0.8f * std::sin ((float) i * 0.3f) : 0.0f;
    });
}

/** A loop file in the format of the stand-in REX library (tests/fixtures/rex). */
juce::File writeFakeLoop (const juce::File& file, std::vector<std::int32_t> lengths)
{
    // The fourth word must match the number of lengths that follow the ten leading words. The
    // lengths are in samples, one word for each slice, in playing order.
    std::vector<std::int32_t> words { 0x58455246, 2, 44100, (std::int32_t) lengths.size(), 0, 120000, 15360, 4, 4, 16 };
    words.insert (words.end(), lengths.begin(), lengths.end());
    file.replaceWithData (words.data(), words.size() * sizeof (std::int32_t));
    return file;
}

/** A Slicer node of a real project (its player track wired, so muted) with the editor the
    program makes for it on the desktop, its reports and requests recorded. */
struct SlicerEditorScene : ConnectionTest
{
    SlicerEditorScene()
    {
        tolerateXErrors();
        project->ensureMasterTrack();
        driveClockFrom (*project, nowMs);
        // The project takes ownership of the node, so the raw pointer kept here is good for as
        // long as the project holds the node.
        node = static_cast<Slicer*> (project->addNode (std::make_unique<Slicer>()));
        node->wavesFolder = (files / "waves").getFullPathName();
        EXPECT_TRUE (writeClicks (files / "clicks.wav", 2.0));
        node->loadAudioFile (files / "clicks.wav");
        node->applyTransientDetection();
        // The name is set before wiring because the track carries the node's name: the library
        // test expects a track with the node's new name and none called "Slicer 1" after a pick.
        node->name = "Slicer 1";
        project->wireUpSlicer (node);
        project->updateSlicerRouting (node);
    }

    ~SlicerEditorScene() override
    {
        // The panel is null when a test stopped at its display check before calling open().
        if (panel != nullptr)
        {
            panel->removeFromDesktop();
            panel->setLookAndFeel (nullptr);
        }
        // The REX library is shut down while its copied file and the environment variable still
        // exist, because the members that hold them are destroyed after this body. It also keeps
        // the loaded library from reaching the next test, and the drop test needs to start without
        // one.
        RexFileLoader::shutdown();
    }

    // Call this after the node is prepared. The recorder and callbacks are attached before the
    // panel gets its size and is shown, so a report or rewire caused by laying it out or showing
    // it is caught too.
    SlicerEditorPanel& open (int width = 1200)
    {
        auto made = NodeEditorPanel::createForNode (node);
        // Ownership moves from the factory's base pointer to the fixture. The cast also checks
        // that a Slicer node gets this type of panel.
        panel.reset (dynamic_cast<SlicerEditorPanel*> (made.release()));
        EXPECT_NE (panel, nullptr);
        panel->project = project.get();
        // With the panel's timer stopped, its ticks cannot mix with what a test sets off, and the
        // exact counts of reports and rewires hold.
        panel->getPanelTimer().stopTimer();
        recorder = std::make_unique<NodeChangeRecorder> (*panel);
        // Notes the state at the very moment the panel is about to rewire. "stopped, old track"
        // shows both that the transport is already halted and that the old player still exists,
        // which a check after the action could not tell.
        panel->onBeforeRewire = [this]
        {
            steps.push_back (juce::String ("before rewire: ") + (project->isPlaying() ? "playing" : "stopped")
                             + (player() != nullptr ? ", old track" : ", no old track"));
        };
        panel->onStatusMessage = [this] (const juce::String& text) { statuses.add (text); };
        panel->setLookAndFeel (&lookAndFeel);
        panel->setBounds (0, 0, width, panel->getPreferredHeight() + NodeEditorPanel::headerHeight);
        panel->addToDesktop (0);
        panel->setVisible (true);
        pumpUiMessages (20);
        return *panel;
    }

    // Looked up again on each call because rewiring replaces the track, so a pointer kept from
    // before an action may be stale. The result is null when the node has no track or the track
    // has no SlicerPlugin.
    SlicerPlugin* player() const
    {
        if (auto* track = project->findTrackForNode (node))
            for (auto* plugin : track->getPluginList())
                if (auto* p = dynamic_cast<SlicerPlugin*> (plugin))
                    return p;
        return nullptr;
    }

    // Values are turned into text under a name, so one comparison covers different types and a
    // failed test can name the field. Slices become one entry, such as "0,11025,22050". A field
    // that is not listed here can change without any test that uses changed() noticing.
    std::map<juce::String, juce::String> fields() const
    {
        std::map<juce::String, juce::String> f;
        f["name"] = node->name;
        f["file"] = node->sample.storedFile.getFileName();
        f["sensitivity"] = juce::String (node->transientSensitivity);
        f["sliceMode"] = juce::String (node->sliceMode);
        juce::StringArray starts;
        for (auto s : node->getSlices())
            starts.add (juce::String (s));
        f["slices"] = starts.joinIntoString (",");
        f["presetWaveId"] = node->sample.presetWaveId;
        f["gain"] = juce::String (node->findParameter ("gain")->getValue());
        return f;
    }

    // Both maps should come from fields(), so that they have the same keys: at() throws for a key
    // that the earlier map lacks.
    static std::set<juce::String> changed (const std::map<juce::String, juce::String>& before,
                                           const std::map<juce::String, juce::String>& after)
    {
        std::set<juce::String> out;
        for (const auto& [key, value] : after)
            if (before.at (key) != value)
                out.insert (key);
        return out;
    }

    /** The stand-in REX library copied into a private folder and loaded. */
    bool loadFakeRexLibrary()
    {
        const auto library = files / "libFakeRex.so";
        if (! juce::File (ORVEL_FAKE_REX_LIBRARY).copyFileTo (library))
            return false;
        ::chmod (library.getFullPathName().toRawUTF8(), 0755);
        // The variable has to be set before initialise() looks for the library. It is held in a
        // member so that it stays set until the fixture is destroyed. A false result means that
        // the copy or the loading failed.
        rexPath = std::make_unique<ScopedEnv> ("ORVEL_REX_PATH", library.getFullPathName());
        return RexFileLoader::initialise();
    }

    // Members are destroyed from the bottom up, so their order matters: the recorder goes before
    // the panel it watches, the panel before its look and feel, and the folder last.
    TempFolder files;
    double nowMs = 0.0;
    Slicer* node = nullptr;
    OrvelLookAndFeel lookAndFeel;
    std::unique_ptr<SlicerEditorPanel> panel;
    std::unique_ptr<NodeChangeRecorder> recorder;
    std::unique_ptr<ScopedEnv> rexPath;
    std::vector<juce::String> steps;
    juce::StringArray statuses;
};

TEST_F (SlicerEditorScene, OpeningReportsNothingAndEachControlChangesOnlyItsFieldsAfterTheMixerLetsGo)
{
    ASSERT_TRUE (displayAvailable());
    // The straight slice counts follow from this length in beats: 8 beats hold 8 x 2 = 16 eighths
    // or 8 x 4 = 32 sixteenths.
    node->sample.length = 8.0;
    auto& p = open();
    EXPECT_TRUE (recorder->reports.empty());
    EXPECT_TRUE (steps.empty());
    EXPECT_EQ (p.getSlicer(), node);
    EXPECT_EQ (p.sensitivitySlider.getValue(), 0.5);
    EXPECT_FALSE (p.windowSizeSlider.isVisible());

    // Detects again on each call at the sensitivity the node has by then, so a case can compare
    // with it after its action has changed the value.
    const auto detected = [&] { return detectTransients (*node->getAudioBuffer(), node->sample.audioSampleRate, node->transientSensitivity); };
    struct Case
    {
        const char* what;
        std::function<void()> act;
        std::set<juce::String> fields;      // must change
        std::set<juce::String> mayChange;   // may change as well
        std::function<size_t()> slices;
        bool snapshotNow;
    };
    // The order matters, as each case starts from what the one before left. Each button must
    // change sliceMode, so no two in a row may choose the same mode, and Detect comes last of the
    // three so that the sensitivity case slices by transients.
    const Case cases[] = {
        { "1/8 of an 8-beat loop", [&] { clickComponent (*p.eighthsButton); }, { "sliceMode", "slices" }, {}, [] { return size_t { 16 }; }, true },
        { "1/16 of an 8-beat loop", [&] { clickComponent (*p.sixteenthsButton); }, { "sliceMode", "slices" }, {}, [] { return size_t { 32 }; }, true },
        { "Detect", [&] { clickComponent (*p.detectButton); }, { "sliceMode", "slices" }, {}, [&] { return detected().size(); }, true },
        { "sensitivity typed or reset (no drag)", [&] { p.sensitivitySlider.setValue (0.8, juce::sendNotificationSync); },
          { "sensitivity" }, { "slices" }, [&] { return detected().size(); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        startNewClickSequence();
        const auto before = fields();
        recorder->clear();
        steps.clear();
        c.act();
        // Required fields are taken out of the set one by one, and whatever is left must be
        // allowed. For the sensitivity case the set may be { sensitivity, slices }: the first is
        // required and removed, the second is then accepted.
        auto moved = changed (before, fields());
        for (const auto& f : c.fields)
            EXPECT_EQ (moved.erase (f), 1u) << f;
        for (const auto& f : moved)
            EXPECT_EQ (c.mayChange.count (f), 1u) << f << " changed";
        EXPECT_EQ (node->getSlices().size(), c.slices());
        // Comparing with a list of one catches a second report as well as a wrong flag. The
        // buttons report true and the slider reports false.
        EXPECT_EQ (recorder->reports, (std::vector<bool> { c.snapshotNow }));
        EXPECT_EQ (steps, (std::vector<juce::String> { "before rewire: stopped, old track" })) << "the mixer lets go before the old track is deleted";
        EXPECT_NE (player(), nullptr) << "wired again";
    }
    EXPECT_EQ (node->getSlices(), detected());
    // Without this the equality above would also hold if detection found next to nothing.
    EXPECT_GT (node->getSlices().size(), 1u);
    // The multiplication comes before the division so that rounding does not add up: 88200 / 16 is
    // 5512.5, and the starts are 0, 5512, 11025, 16537 and so on.
    const std::vector<std::int64_t> eighths = [] { std::vector<std::int64_t> v; for (int k = 0; k < 16; ++k) v.push_back (k * 88200 / 16); return v; }();
    clickComponent (*p.eighthsButton);
    EXPECT_EQ (node->getSlices(), eighths) << "straight slices";
}

TEST_F (SlicerEditorScene, ASensitivityDragOf20StepsReslicesOnceWhereItEnds)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    const auto& s = p.sensitivitySlider;
    // The slider's track runs right of its text box; the drag starts at its middle and moves
    // right in 20 steps of 3 px.
    const auto start = juce::Point<float> ((float) s.getWidth() * 0.6f, (float) s.getHeight() / 2.0f);
    startNewClickSequence();
    auto& slider = p.sensitivitySlider;
    // The first event has no button down and brings the pointer over the slider, and the second
    // one presses.
    sendMouseEvent (slider, start, {});
    sendMouseEvent (slider, start, juce::ModifierKeys::leftButtonModifier);
    for (int i = 1; i <= 20; ++i)
        sendMouseEvent (slider, start + juce::Point<float> (3.0f * (float) i, 0.0f), juce::ModifierKeys::leftButtonModifier);
    EXPECT_TRUE (steps.empty()) << "nothing is rewired while the drag runs";
    EXPECT_EQ (p.getResliceCount(), 0);
    // The button comes up where the last step ended, 20 x 3 = 60 px from the start, so the reslice
    // counted below belongs to the release and not to another move.
    sendMouseEvent (slider, start + juce::Point<float> (60.0f, 0.0f), {});

    EXPECT_GT (node->transientSensitivity, 0.5f);
    EXPECT_EQ ((float) slider.getValue(), node->transientSensitivity);
    EXPECT_EQ (p.getResliceCount(), 1);
    EXPECT_EQ (steps.size(), 1u);
    // The exact number is left open. What matters is that the value is reported along the way
    // while the reslice waits for the end.
    EXPECT_GE (recorder->reports.size(), 2u);
    for (const bool r : recorder->reports)
        EXPECT_FALSE (r) << "a slider only marks the project changed";
    // The slices are the transients at the new sensitivity.
    EXPECT_EQ (node->getSlices(), detectTransients (*node->getAudioBuffer(), node->sample.audioSampleRate, node->transientSensitivity));
}

TEST_F (SlicerEditorScene, ALoadWhilePlayingPausesRewiresAndPlaysAgainAndAudioIsSlicedAtTransients)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    // Set on the node without telling the panel, whose slider opened at 0.5. The load has to slice
    // at the node's own value.
    node->transientSensitivity = 0.3f;
    project->play();
    ASSERT_TRUE (project->isPlaying());
    const auto second = files / "second.wav";
    ASSERT_TRUE (writeClicks (second, 3.0));
    p.loadFile (second);
    // The entry says "stopped" although the project was playing, so the pause came before the
    // rewire. The next check shows that playback was taken up again.
    EXPECT_EQ (steps, (std::vector<juce::String> { "before rewire: stopped, old track" }));
    EXPECT_TRUE (project->isPlaying());
    EXPECT_EQ (node->name, "second");
    EXPECT_EQ (p.titleLabel.getText(), "second");
    EXPECT_NE (player(), nullptr);
    EXPECT_EQ (node->getSlices(), detectTransients (*node->getAudioBuffer(), node->sample.audioSampleRate, 0.3f));
    EXPECT_GT (node->getSlices().size(), 1u);
    EXPECT_EQ (recorder->reports, (std::vector<bool> { true }));
    project->stop();

    // A file that cannot be played changes nothing and reports nothing.
    const auto text = files / "notes.wav";
    // The file has the extension of a playable file, so it can be refused only by its contents.
    ASSERT_TRUE (text.replaceWithText ("not audio"));
    const auto before = fields();
    steps.clear();
    p.loadFile (text);
    EXPECT_TRUE (changed (before, fields()).empty());
    EXPECT_TRUE (steps.empty());
    // Neither list was cleared after the good load, so these are totals over both loads: one
    // report and one status message.
    EXPECT_EQ (recorder->reports.size(), 1u);
    EXPECT_EQ (statuses.size(), 1);
}

TEST_F (SlicerEditorScene, ALibraryPickRenamesTheNodeAfterRemovingTheOldTrackAndBadIdsChangeNothing)
{
    ASSERT_TRUE (displayAvailable());
    ASSERT_TRUE (writeClicks (files / "01.wav", 1.0));
    ASSERT_TRUE (writeClicks (files / "02.wav", 1.5));
    const WaveLibrary library ({ { "Knock", "01.wav", files / "01.wav" }, { "Rattle", "02.wav", files / "02.wav" } });
    ASSERT_EQ (library.getEntries().size(), 2u);
    auto& p = open();
    p.setWaveLibrary (&library);
    const auto trackNamed = [this] (const juce::String& name)
    {
        for (auto* track : project->getEdit()->getAudioTracks())
            if (track->getName() == name)
                return true;
        return false;
    };

    // The entry is read back by its index, so the test does not depend on the order in which the
    // library keeps its entries.
    const auto rattle = library.getEntries()[1];
    p.loadLibraryEntry (1);
    EXPECT_EQ (steps, (std::vector<juce::String> { "before rewire: stopped, old track" }));
    EXPECT_EQ (node->name, rattle.name);
    EXPECT_EQ (node->sample.presetWaveId, rattle.id);
    EXPECT_EQ (p.titleLabel.getText(), rattle.name);
    // The old track carried the old name. If it were looked for under the new name, it would be
    // left behind, and this check would find it.
    EXPECT_FALSE (trackNamed ("Slicer 1"));
    EXPECT_TRUE (trackNamed (rattle.name));
    EXPECT_EQ (node->getSlices(), detectTransients (*node->getAudioBuffer(), node->sample.audioSampleRate, node->transientSensitivity));
    EXPECT_EQ (recorder->reports, (std::vector<bool> { true }));

    const auto before = fields();
    // Two entries make 0 and 1 the valid indices, so -1 and 2 lie just outside each end and 1000
    // lies far beyond.
    for (int bad : { -1, 2, 1000 })
        p.loadLibraryEntry (bad);
    EXPECT_TRUE (changed (before, fields()).empty());
    EXPECT_EQ (recorder->reports.size(), 1u);

    // The pick may fall on the entry already loaded, so either name is accepted, and a report is
    // expected in both cases.
    p.randomizeWave();
    EXPECT_TRUE (node->name == library.getEntries()[0].name || node->name == rattle.name) << node->name;
    EXPECT_EQ (recorder->reports.size(), 2u);
}

TEST_F (SlicerEditorScene, AnUppercaseRexDroppedWithTextGoesToTheLoopLoaderAndKeepsItsSlices)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    const auto loop = writeFakeLoop (files / "Break.REX", { 1000, 2000, 500 });
    const auto text = files / "readme.txt";
    ASSERT_TRUE (text.replaceWithText ("x"));
    // The text file comes first, so the drop has to look through the list for a file it can load
    // and not just take the first path.
    const juce::StringArray both { text.getFullPathName(), loop.getFullPathName() };
    EXPECT_FALSE (p.isInterestedInFileDrag ({ text.getFullPathName() }));
    ASSERT_TRUE (p.isInterestedInFileDrag (both));

    // Without the library: the status says so, the node keeps what it had, nothing is reported.
    const auto before = fields();
    p.filesDropped (both, 10, 10);
    EXPECT_TRUE (changed (before, fields()).empty());
    EXPECT_TRUE (recorder->reports.empty());
    ASSERT_EQ (statuses.size(), 1);
    EXPECT_TRUE (statuses[0].contains ("Break.REX")) << statuses[0];
    EXPECT_TRUE (statuses[0].contains ("REX")) << statuses[0];
    EXPECT_NE (player(), nullptr) << "the node still plays what it had";

    ASSERT_TRUE (loadFakeRexLibrary());
    steps.clear();
    p.filesDropped (both, 10, 10);
    // The starts are the running sum of the lengths: 0, then 1000, then 1000 + 2000 = 3000. The
    // last slice adds 500 samples, which makes the 3500 checked next.
    EXPECT_EQ (node->getSlices(), (std::vector<std::int64_t> { 0, 1000, 3000 })) << "the loop's own slices";
    EXPECT_EQ (node->getAudioBuffer()->getNumSamples(), 3500);
    EXPECT_EQ (node->name, "Break");
    EXPECT_EQ (steps, (std::vector<juce::String> { "before rewire: stopped, old track" }));
    EXPECT_EQ (recorder->reports, (std::vector<bool> { true }));
    ASSERT_NE (player(), nullptr);
    EXPECT_EQ (player()->getNumSlices(), 3);
}

TEST_F (SlicerEditorScene, PressingSlice3SendsNote51AtVelocity102OnChannel1AndUnmutesTheTrack)
{
    ASSERT_TRUE (displayAvailable());
    node->setSlices ({ 0, 10000, 20000, 30000, 40000, 50000, 60000, 70000 });
    auto& p = open();
    auto* track = project->findTrackForNode (node);
    ASSERT_NE (track, nullptr);
    ASSERT_TRUE (track->isMuted (false)) << "a Slicer without a cable is wired muted";
    ASSERT_NE (player(), nullptr);

    // A press in the middle of slice 3, away from the markers.
    auto& d = p.display;
    // Slice 3 runs from 30000 to 40000, so sample 35000 is as far as it can be from both markers
    // and the press cannot grab one.
    const float x = (float) (d.xOfSample (35000.0));
    const juce::Point<float> at { x, d.getSliceArea().getY() + 30.0f };
    startNewClickSequence();
    sendMouseEvent (d, at, {});
    sendMouseEvent (d, at, juce::ModifierKeys::leftButtonModifier);
    auto queued = player()->getQueuedMessages();
    ASSERT_EQ (queued.size(), 1u);
    EXPECT_TRUE (queued[0].isNoteOn());
    // The note is 48 plus the slice index, here 48 + 3 = 51.
    EXPECT_EQ (queued[0].getNoteNumber(), 51);
    EXPECT_EQ (queued[0].getVelocity(), 102);
    EXPECT_EQ (queued[0].getChannel(), 1);
    EXPECT_FALSE (track->isMuted (false)) << "a muted track is unmuted to be heard";
    // An event with no button at the same place is the release. The queue still holds the note on,
    // so the note off is its second message.
    sendMouseEvent (d, at, {});
    queued = player()->getQueuedMessages();
    ASSERT_EQ (queued.size(), 2u);
    EXPECT_TRUE (queued[1].isNoteOff());
    EXPECT_EQ (queued[1].getNoteNumber(), 51);
    EXPECT_EQ (queued[1].getChannel(), 1);
    EXPECT_TRUE (recorder->reports.empty()) << "an audition changes nothing";

    // Slices 80 and above would need notes above 127: they send nothing.
    for (const int slice : { 79, 80, 81, 200 })
    {
        SCOPED_TRACE (slice);
        const auto count = player()->getQueuedMessages().size();
        // The callback is called directly because the node has just 8 slices, so none of these
        // indices can be reached with the mouse.
        d.onSliceAudition (slice, true);
        d.onSliceAudition (slice, false);
        EXPECT_EQ (player()->getQueuedMessages().size(), count + (slice < 80 ? 2u : 0u));
        if (slice == 79)
        {
            // The index is the queue's size before this pass, so it picks the note on just added:
            // 48 + 79 = 127, the highest MIDI note.
            EXPECT_EQ (player()->getQueuedMessages()[count].getNoteNumber(), 127);
        }
    }
}

TEST_F (SlicerEditorScene, ToWaveformAsksOnlyWithAnAudioFileAndNaNSensitivityShowsTheDefault)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    std::vector<juce::File> asked;
    p.onSendToWaveform = [&] (const juce::File& f) { asked.push_back (f); };
    startNewClickSequence();
    clickComponent (*p.waveformButton);
    EXPECT_EQ (asked, (std::vector<juce::File> { node->sample.storedFile }));
    // No such file was written, so the node now holds a path that leads nowhere, and the request
    // must not be sent.
    node->sample.storedFile = files / "gone.wav";
    p.sendToWaveform();
    EXPECT_EQ (asked.size(), 1u);

    // A sensitivity that is not a number, read from a document or set on the node, shows the default.
    auto tree = node->saveState();
    tree.setProperty ("transientSensitivity", "nan", nullptr);
    Slicer restored;
    restored.wavesFolder = node->wavesFolder;
    restored.restoreState (tree);
    EXPECT_EQ (restored.transientSensitivity, 0.5f);
    node->transientSensitivity = std::numeric_limits<float>::quiet_NaN();
    // Giving the panel the same node again makes it fill its controls from the node's present
    // values.
    p.setNode (node);
    EXPECT_EQ (p.sensitivitySlider.getValue(), 0.5);
    EXPECT_TRUE (recorder->reports.empty());
}

TEST_F (SlicerEditorScene, TheEditorAt1200PixelsPutsRecAndWavRightOfTheToolbarUntilScribble)
{
    ASSERT_TRUE (displayAvailable());
    node->setSlices ({ 0, 8000, 20000, 26000, 44100, 52000, 66150, 80000 });
    // Bit 2 marks slice 2 as sounding, so that the saved picture includes a shaded slice.
    if (const auto snapshot = loadNodeAudioSnapshot (node->getSnapshotSlot()))
        snapshot->activeSliceMask->store (std::uint64_t { 1 } << 2);
    auto& p = open (1200);
    EXPECT_EQ (p.getWidth(), 1200);
    EXPECT_GT (p.wavButton.getX(), p.toolbar.getRight());
    EXPECT_EQ (p.recButton.getY(), p.toolbar.getY());
    EXPECT_GT (p.sensitivitySlider.getY(), p.display.getBottom());
    EXPECT_GT (p.display.getHeight(), 150);
    // The path does not exist, so the answer has to come from the extension alone.
    EXPECT_TRUE (p.isInterestedInFileDrag ({ "/x/a.rx2" }));
    pumpUiMessages (200);
    EXPECT_TRUE (saveScreenshot (p, "slicer-editor").existsAsFile());

    const int wideHeight = p.getPreferredHeight();
    p.startScribble();
    ASSERT_TRUE (p.isScribbling());
    // The test gives the panel its new height itself, header included as in open(). The positions
    // below are those of this taller layout.
    p.setSize (1200, p.getPreferredHeight() + NodeEditorPanel::headerHeight);
    EXPECT_GT (p.getPreferredHeight(), wideHeight);
    EXPECT_GE (p.wavButton.getY(), p.toolbar.getBottom());
    EXPECT_TRUE (p.windowSizeSlider.isVisible());
    EXPECT_EQ (p.windowSizeSlider.getX(), p.toolbar.getX());
    EXPECT_LE (p.windowSizeSlider.getRight(), p.wavButton.getX());
    // Taken while scribbling, so the comparison covers just what ending it does.
    const auto before = fields();
    p.endScribble();
    EXPECT_FALSE (p.isScribbling());
    EXPECT_TRUE (changed (before, fields()).empty()) << "ending without a scrub leaves the audio";
}

} // namespace
} // namespace orvel::test::slicerEditorPanelTest
