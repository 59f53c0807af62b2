// The Rhythm editor's drum library, randomiser and MIDI files, on grooves and files the tests
// write: the kit menu, loading and renaming, the seeded randomiser and its three passes, saving,
// dragging out, dropping, refused files, and the written clip read back by an independent reader.

#include "TestSupport.h"
#include "composition/midi/MidiImporter.h"
#include "support/ScopedEnv.h"
#include "ui/dialogs/AnsweredFileDialogs.h"
#include "ui/dialogs/FileDialogs.h"
#include "ui/rhythm/DrumRandomiser.h"
#include "ui/rhythm/RhythmEditorTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace orvel::test::rhythmEditorMidiTest
{
namespace
{

/** A panel on a Rhythm of its own; dialogs are answered by the test and alerts recorded. */
struct MidiPanel : AnsweredFileDialogs
{
    // The rhythm starts with one hit, on beat 1 of lane 0 at velocity 0.9. Later tests count on it
    // as the one note in a saved file and as the hit that a drop must replace.
    MidiPanel() : AnsweredFileDialogs ("orvel-rhythm-midi")
    {
        // graphLock is declared before rhythm and panel, so it is destroyed after both and the
        // pointer stays valid for as long as either lives.
        rhythm.nodeMutex = &graphLock;
        rhythm.name = "Beat 1";
        rhythm.setHit (0, 1.0, 0.9f);
        panel = std::make_unique<RhythmEditorPanel> (&rhythm);
        panel->setLookAndFeel (&lookAndFeel);
        panel->onNodeChanged = [this] (bool commit) { reports.add (commit ? "commit" : "later"); };
        panel->setBounds (0, 0, 900, 500);
    }

    ~MidiPanel()
    {
        if (panel->isOnDesktop())
            panel->removeFromDesktop();
        panel->setLookAndFeel (nullptr);
    }

    RhythmState& state() { return rhythm.states[(size_t) rhythm.getActiveState()]; }

    /** Every lane's note and hits. */
    juce::String allLanes() const
    {
        // The note is part of the text because a load can remap a lane while its hits stay alike;
        // comparing hits alone would miss that.
        juce::StringArray a;
        for (int lane = 0; lane < RhythmState::numLanes; ++lane)
            a.add (juce::String (rhythm.getLaneNote (lane)) + ": " + laneText (rhythm, lane));
        return a.joinIntoString (" | ");
    }

    OrvelLookAndFeel lookAndFeel;
    juce::CriticalSection graphLock;
    Rhythm rhythm;
    std::unique_ptr<RhythmEditorPanel> panel;
    juce::StringArray reports;
};

bool midoAvailable()
{
    return runProcess ({ ORVEL_PYTHON3, "-c", "import mido" }).exitCode == 0;
}

//==============================================================================
TEST (RhythmEditorLibrary, KitsAreSubmenusInAscendingOrderAndAnItemLoadsItsEntry)
{
    GrooveFolder grooves;
    // The last two numbers of a name become kit and tempo: groove_a_3_120 is kit 3 at 120 BPM. The
    // name "loose" carries neither and ends up in kit 0 at 120 BPM, as the expected menu below
    // shows.
    grooves.add ("groove_a_3_120", { 36, 42 });
    grooves.add ("groove_a_1_90", { 38 });
    grooves.add ("groove_b_3_100", { 49, 36, 51 }, 2);
    grooves.add ("loose", { 46 });
    MidiPanel m;
    m.panel->setDrumLibrary (grooves.library());

    juce::StringArray shown;
    const auto menu = m.panel->buildDrumLibraryMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        juce::StringArray sub;
        for (juce::PopupMenu::MenuItemIterator inner (*it.getItem().subMenu); inner.next();)
            sub.add (juce::String (inner.getItem().itemID) + "=" + inner.getItem().text + (inner.getItem().isTicked ? " (ticked)" : ""));
        shown.add (it.getItem().text + ": " + sub.joinIntoString (", "));
    }
    // Item ids run through the whole library, not per kit, and are the library index plus one,
    // which leaves 0 free for a dismissed menu. The library is ordered by kit, then tempo: "loose"
    // is index 0, kit 1 is 1, kit 3 at 100 BPM is 2 and at 120 BPM is 3.
    EXPECT_EQ (shown.joinIntoString ("\n"), "Kit 0: 1=120 BPM\n"
                                            "Teacup: 2=90 BPM\n"
                                            "Pinecone: 3=100 BPM, 4=120 BPM");

    // Item 3 is library index 2: the two-beat groove of kit 3 at 100 BPM.
    m.panel->chooseDrumLibraryItem (3);
    EXPECT_EQ (m.rhythm.name, "Pinecone (100 BPM)");
    EXPECT_EQ (m.panel->titleLabel.getText(), "Pinecone (100 BPM)");
    EXPECT_DOUBLE_EQ (m.state().length, 4.0) << "two beats of notes, rounded up to a bar";
    // The notes 49, 36, 51 repeat over eight steps of a quarter beat: 49 falls on steps 0, 3 and
    // 6, 36 on 1, 4 and 7, 51 on 2 and 5. Lane 0 thus starts at 1 x 0.25 = 0.25.
    EXPECT_EQ (m.rhythm.getLaneNote (0), 36);
    ASSERT_EQ (m.state().lanes[0].hits.size(), 3u);   // note 36 on steps 1, 4 and 7
    EXPECT_DOUBLE_EQ (m.state().lanes[0].hits[0].start, 0.25);
    EXPECT_FLOAT_EQ (m.state().lanes[0].hits[0].velocity, 80.0f / 127.0f);
    EXPECT_EQ (m.state().lanes[6].hits.size(), 3u);   // note 49, the crash lane
    EXPECT_EQ (m.reports.joinIntoString (","), "commit");

    // Dismissed menus, unknown items, unreadable grooves and choices for another node change nothing.
    auto library = grooves.library();
    // Only entry 0 loses its file. Item 2 stays readable, so the last call below can be stopped by
    // nothing except the id, a fresh Uuid that isn't this node's.
    library[0].file = m.folder.getChildFile ("missing.mid");
    m.panel->setDrumLibrary (library);
    const auto before = m.allLanes();
    m.panel->chooseDrumLibraryItem (0);
    m.panel->chooseDrumLibraryItem (5);
    m.panel->chooseDrumLibraryItem (1);
    m.panel->chooseDrumLibraryItem (2, juce::Uuid());
    EXPECT_EQ (m.allLanes(), before);
    EXPECT_EQ (m.rhythm.name, "Pinecone (100 BPM)");
    EXPECT_EQ (m.reports.joinIntoString (","), "commit");

    // An empty library gives an empty menu and a randomiser that does nothing.
    m.panel->setDrumLibrary ({});
    EXPECT_EQ (m.panel->buildDrumLibraryMenu().getNumItems(), 0);
    std::mt19937 random (1);
    m.panel->randomizePattern (random);
    EXPECT_EQ (m.allLanes(), before);
}

//==============================================================================
TEST (DrumRandomiser, ThinningKeepsASubsetInOrder)
{
    // Removals are added up over all the seeds because one run says little: 16 hits lose 2.4 on
    // average, while 640 lose about 96, well inside the bounds at the end.
    int removed = 0;
    for (std::uint32_t seed = 1; seed <= 40; ++seed)
    {
        std::vector<DrumHit> hits;
        // The velocity encodes the index, so a kept hit can be checked from its start alone: start
        // 0.75 gives index 3 and velocity 0.53.
        for (int i = 0; i < 16; ++i)
            hits.push_back ({ i * 0.25, 0.5f + 0.01f * (float) i });
        auto kept = hits;
        std::mt19937 random (seed);
        DrumRandomiser::thinLane (kept, random);
        EXPECT_TRUE (std::includes (hits.begin(), hits.end(), kept.begin(), kept.end(),
                                    [] (const DrumHit& a, const DrumHit& b) { return a.start < b.start; }));
        for (const auto& h : kept)
            EXPECT_FLOAT_EQ (h.velocity, 0.5f + 0.01f * (float) (h.start * 4.0));
        removed += 16 - (int) kept.size();
    }
    // 640 hits at a chance of 0.15: far from none and far from all.
    EXPECT_GT (removed, 40);
    EXPECT_LT (removed, 160);
}

// Filling is random, so single runs are checked for what may not happen, and the union of
// positions over 300 seeds for what must: the first and the last step are each reached at least
// once.
TEST (DrumRandomiser, FillingTestsEveryStepBeforeTheEndOnceAndOnlyFreeOnes)
{
    struct Case
    {
        double length, step;
        double lastPosition;
    };
    // The end itself is not a step: length 4 at 0.25 ends with 3.75. With length 4.0005, beat 4
    // lies only 0.0005 before the end and is still left out, so a rounding remainder adds no extra
    // step.
    for (const auto& c : { Case { 4.0, 0.25, 3.75 }, Case { 4.0005, 0.25, 3.75 }, Case { 2.0, 0.125, 1.875 }, Case { 1.0, 0.0625, 0.9375 } })
    {
        SCOPED_TRACE (c.length);
        std::set<double> positions;
        for (std::uint32_t seed = 1; seed <= 300; ++seed)
        {
            // One hit sits exactly on a step and one 0.0005 beside a step, so both an equal and a
            // nearly equal position must count as taken. In the case of length 1 the second hit
            // lies beyond the end and must still survive.
            std::vector<DrumHit> hits { { 0.5, 0.9f }, { 1.0005, 0.9f } };
            std::mt19937 random (seed);
            DrumRandomiser::fillLane (hits, c.length, c.step, random);
            ASSERT_GE (hits.size(), 2u);
            EXPECT_DOUBLE_EQ (hits[0].start, 0.5);
            EXPECT_DOUBLE_EQ (hits[1].start, 1.0005);
            // fillLane appends its hits behind the existing ones without sorting, hence the two
            // originals keep indices 0 and 1 and the new hits begin at 2.
            for (size_t i = 2; i < hits.size(); ++i)
            {
                const double steps = hits[i].start / c.step;
                EXPECT_DOUBLE_EQ (steps, std::round (steps)) << "on the grid";
                EXPECT_NE (hits[i].start, 0.5) << "a taken position";
                EXPECT_NE (hits[i].start, 1.0) << "within 0.001 of a hit";
                EXPECT_GE (hits[i].velocity, 0.5f);
                EXPECT_LE (hits[i].velocity, 1.0f);
                positions.insert (hits[i].start);
            }
        }
        EXPECT_EQ (*positions.rbegin(), c.lastPosition);
        EXPECT_EQ (*positions.begin(), 0.0);
    }

    // Nothing to walk: no length, a step that is no step, a length beyond any saved state.
    for (const auto& [length, step] : { std::pair { 0.001, 0.25 }, std::pair { -1.0, 0.25 }, std::pair { 4.0, 0.0 },
                                        std::pair { 1.0e9, 0.25 }, std::pair { std::nan (""), 0.25 } })
    {
        std::vector<DrumHit> hits;
        std::mt19937 random (5);
        DrumRandomiser::fillLane (hits, length, step, random);
        EXPECT_TRUE (hits.empty()) << length << " " << step;
    }
}

TEST (DrumRandomiser, VariationMovesVelocitiesByAtMostAQuarterAndAHalfTenthWithinTheirRange)
{
    int varied = 0;
    for (std::uint32_t seed = 1; seed <= 50; ++seed)
    {
        std::vector<DrumHit> hits;
        // Both velocities lie close to a limit, so an unclamped change of 0.15 would show: 0.31
        // could fall to 0.16 and 0.95 could rise to 1.10.
        for (int i = 0; i < 10; ++i)
            hits.push_back ({ i * 0.5, i % 2 == 0 ? 0.31f : 0.95f });
        const auto before = hits;
        std::mt19937 random (seed);
        DrumRandomiser::varyLane (hits, random);
        for (size_t i = 0; i < hits.size(); ++i)
        {
            EXPECT_DOUBLE_EQ (hits[i].start, before[i].start);
            EXPECT_GE (hits[i].velocity, 0.3f);
            EXPECT_LE (hits[i].velocity, 1.0f);
            EXPECT_LE (std::abs (hits[i].velocity - before[i].velocity), 0.15f + 1.0e-6f);
            varied += hits[i].velocity != before[i].velocity ? 1 : 0;
        }
    }
    // 50 runs of 10 hits make 500 velocities, so more than a tenth and fewer than three tenths of
    // them have to change.
    EXPECT_GT (varied, 50);
    EXPECT_LT (varied, 150);
}

TEST (RhythmEditorRandomiser, ASeededRunLoadsAGrooveVariesItAndSwapsItIn)
{
    GrooveFolder grooves;
    grooves.add ("groove_a_1_90", { 36, 38, 42, 42 });
    grooves.add ("groove_a_2_120", { 36, 46, 38, 51 });
    MidiPanel m;
    m.panel->setDrumLibrary (grooves.library());
    m.state().loopStart = 1.0;
    m.state().outputRouting = 1;
    // This is half the grooves' own spacing of 0.25, so filled hits may land between groove hits
    // and still lie on multiples of 0.125.
    m.panel->grid.stepBeats = 0.125;

    juce::StringArray names;
    for (std::uint32_t seed = 1; seed <= 12; ++seed)
    {
        SCOPED_TRACE ((int) seed);
        m.reports.clear();
        std::mt19937 random (seed);
        m.panel->randomizePattern (random);
        names.addIfNotAlreadyThere (m.rhythm.name);
        EXPECT_EQ (m.reports.joinIntoString (","), "commit");
        EXPECT_DOUBLE_EQ (m.state().length, 4.0);
        EXPECT_DOUBLE_EQ (m.state().loopStart, 1.0) << "the loop and routing stay";
        EXPECT_EQ (m.state().outputRouting, 1);

        int hits = 0;
        for (const auto& lane : m.state().lanes)
        {
            // Filling appends out of order, so the lanes have to be put back in order by the time
            // the run ends.
            EXPECT_TRUE (std::is_sorted (lane.hits.begin(), lane.hits.end(),
                                         [] (const DrumHit& a, const DrumHit& b) { return a.start < b.start; }));
            for (const auto& h : lane.hits)
            {
                EXPECT_GE (h.velocity, 0.3f);
                EXPECT_LE (h.velocity, 1.0f);
                EXPECT_GE (h.start, 0.0);
                EXPECT_LT (h.start, 4.0);
                const double eighths = h.start / 0.125;
                EXPECT_DOUBLE_EQ (eighths, std::round (eighths)) << "groove hits and filled hits lie on eighths";
            }
            hits += (int) lane.hits.size();
        }
        EXPECT_GT (hits, 0);
        // A selection names hits by lane and index; after the swap the same pair would point to
        // another hit, or to none.
        EXPECT_TRUE (m.panel->grid.selectedHits.empty());
    }
    names.sort (false);
    EXPECT_EQ (names.joinIntoString ("|"), "Hatstand (120 BPM)|Teacup (90 BPM)") << "both grooves are drawn";

    // A groove that cannot be read leaves the node as it was and reports nothing.
    auto library = grooves.library();
    // Every entry loses its file, so the run fails whichever one it draws.
    for (auto& e : library)
        e.file = m.folder.getChildFile ("gone.mid");
    m.panel->setDrumLibrary (library);
    const auto before = m.allLanes();
    const auto name = m.rhythm.name;
    m.reports.clear();
    std::mt19937 random (9);
    m.panel->randomizePattern (random);
    EXPECT_EQ (m.allLanes(), before);
    EXPECT_EQ (m.rhythm.name, name);
    EXPECT_TRUE (m.reports.isEmpty());
}

//==============================================================================
TEST (RhythmEditorMidi, SavingNamesTheFileAfterTheNodeWithTheMidExtension)
{
    MidiPanel m;
    // The region ends after the fixture's hit on beat 1, so each saved file holds exactly one
    // note.
    m.state().loopEnd = 2.0;
    struct Case
    {
        const char* chosen;
        const char* written;
    };
    for (const auto& c : { Case { "groove.midi", "groove.mid" }, Case { "Loud.MID", "Loud.MID" }, Case { "plain", "plain.mid" } })
    {
        m.requests.clear();
        m.answer = m.folder.getChildFile (c.chosen);
        m.panel->showSaveMidiDialog();
        EXPECT_EQ (m.requests.joinIntoString ("\n"), "save | Save MIDI File | Beat 1.mid | *.mid");
        EXPECT_TRUE (m.folder.getChildFile (c.written).existsAsFile()) << c.chosen;
        Pattern back;
        EXPECT_TRUE (MidiImporter::importFile (back, m.folder.getChildFile (c.written)));
        EXPECT_EQ (back.copyNotes (0).size(), 1u);
    }
    EXPECT_FALSE (m.folder.getChildFile ("groove.midi").exists());

    m.rhythm.name = "";
    m.requests.clear();
    // An empty File answers like a cancelled dialog. The request is still recorded, which is all
    // this step needs: a node without a name is offered as rhythm.mid.
    m.answer = juce::File();
    m.panel->showSaveMidiDialog();
    EXPECT_EQ (m.requests.joinIntoString ("\n"), "save | Save MIDI File | rhythm.mid | *.mid");

    // A loop region without hits writes no file.
    m.state().loopStart = 2.0;
    // The only hit is on beat 1 and the region now runs from 2 to 3. Dragging out obeys the same
    // region and answers with an empty File.
    m.state().loopEnd = 3.0;
    EXPECT_FALSE (m.panel->saveMidiFile (m.folder.getChildFile ("empty.mid")));
    EXPECT_FALSE (m.folder.getChildFile ("empty.mid").exists());
    EXPECT_EQ (m.panel->writeDragOutFile(), juce::File());
}

TEST (RhythmEditorMidi, TheClipDragsOutOfThePrivateOutbox)
{
    ASSERT_TRUE (displayAvailable());
    MidiPanel m;
    tolerateXErrors();
    m.panel->addToDesktop (0);
    m.panel->setVisible (true);
    pumpUiMessages (20);

    const auto runtime = m.folder.getChildFile ("runtime");
    ASSERT_TRUE (runtime.createDirectory());
    // createDirectory leaves the mode to the process's umask, while a runtime directory is
    // expected to be open to its owner only.
    ASSERT_EQ (::chmod (runtime.getFullPathName().toRawUTF8(), 0700), 0);
    const ScopedEnv env ("XDG_RUNTIME_DIR", runtime.getFullPathName());
    const auto outbox = runtime.getChildFile ("orvel/orvel_outbox");

    std::vector<juce::File> dragged;
    m.panel->midiButton.startExternalDrag = [&dragged] (const juce::File& f)
    {
        dragged.push_back (f);
        return true;
    };
    // A slash would otherwise split the name into folders. It and the colon are dropped, so the
    // file lies directly in the outbox as abc.mid.
    m.rhythm.name = "a/b:c";
    auto& button = m.panel->midiButton;
    const auto held = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const juce::Point<float> start (10.0f, 14.0f);
    // Hover, press, move 20 px with the button held, release. The order matters: the move can
    // begin a drag only after the press, and one gesture must yield exactly one file.
    sendMouseEvent (button, start, {});
    sendMouseEvent (button, start, held);
    sendMouseEvent (button, start + juce::Point<float> (20.0f, 0.0f), held);
    sendMouseEvent (button, start + juce::Point<float> (20.0f, 0.0f), {});
    ASSERT_EQ (dragged.size(), 1u);
    EXPECT_EQ (dragged[0], outbox.getChildFile ("abc.mid"));
    Pattern back;
    ASSERT_TRUE (MidiImporter::importFile (back, dragged[0]));
    ASSERT_EQ (back.copyNotes (0).size(), 1u);
    EXPECT_EQ (back.copyNotes (0)[0].pitch, 36);

    m.rhythm.name = "";
    EXPECT_EQ (m.panel->writeDragOutFile().getFileName(), "rhythm.mid");
    m.rhythm.clearHits();
    EXPECT_EQ (m.panel->writeDragOutFile(), juce::File());
}

TEST (RhythmEditorMidi, DropsImportTheFirstMidiFileAndRefusedFilesKeepTheHits)
{
    MidiPanel m;
    const auto wav = m.folder.getChildFile ("loop.WAV");
    ASSERT_TRUE (wav.replaceWithText ("RIFF"));
    const auto drums = m.folder.getChildFile ("drums.MID");
    // At 96 ticks to the beat, tick 144 is beat 1.5, and velocity 64 becomes 64 / 127 = 0.503937.
    ASSERT_TRUE (writeMidiFile (drums, 1, 96, { { noteOnAt (0, 10, 38, 127), noteOffAt (24, 10, 38), noteOnAt (144, 10, 42, 64),
                                                  noteOffAt (168, 10, 42) } }));
    const auto second = m.folder.getChildFile ("second.mid");
    ASSERT_TRUE (writeMidiFile (second, 1, 96, { { noteOnAt (0, 10, 50, 100), noteOffAt (24, 10, 50) } }));

    const juce::StringArray dropped { wav.getFullPathName(), drums.getFullPathName(), second.getFullPathName() };
    EXPECT_TRUE (m.panel->isInterestedInFileDrag (dropped));
    EXPECT_FALSE (m.panel->isInterestedInFileDrag ({ m.folder.getChildFile ("notes.txt").getFullPathName() }));
    m.panel->filesDropped (dropped, 300, 200);
    EXPECT_EQ (m.rhythm.getLaneNote (1), 38);
    EXPECT_EQ (laneText (m.rhythm, 1), "0@1");
    EXPECT_EQ (m.rhythm.getLaneNote (2), 42);
    EXPECT_EQ (laneText (m.rhythm, 2), "1.5@0.503937");
    // A total of two shows that the fixture's own hit on lane 0 is gone and that second.mid was
    // not imported as well.
    EXPECT_EQ (totalHits (m.rhythm), 2);
    EXPECT_EQ (m.reports.joinIntoString (","), "commit");
    EXPECT_TRUE (m.alerts.isEmpty());

    // A file without notes: the alert names it, and the hits stay.
    const auto silent = m.folder.getChildFile ("silent.mid");
    ASSERT_TRUE (writeMidiFile (silent, 1, 480, { { tempoAt (0, 100) } }));
    const auto before = m.allLanes();
    m.reports.clear();
    m.panel->filesDropped ({ silent.getFullPathName() }, 0, 0);
    EXPECT_EQ (m.alerts.joinIntoString ("\n"), "Couldn't import silent.mid | It isn't a Standard MIDI File Orvel can read, or it has no notes in it.");
    EXPECT_EQ (m.allLanes(), before);
    EXPECT_TRUE (m.reports.isEmpty());

    // A path that is no file is passed over without a word.
    m.alerts.clear();
    m.panel->filesDropped ({ m.folder.getChildFile ("absent.mid").getFullPathName() }, 0, 0);
    EXPECT_TRUE (m.alerts.isEmpty());
    EXPECT_EQ (m.allLanes(), before);

    // Load through the MIDI menu's open dialog.
    m.answer = second;
    const auto midiMenu = m.panel->buildMidiMenu();
    // Calls the item's action directly, with no menu on screen. The answer has to be set
    // beforehand, because the action asks for the file and the result is checked right after.
    for (juce::PopupMenu::MenuItemIterator it (midiMenu); it.next();)
        if (it.getItem().text == "Load MIDI...")
            it.getItem().action();
    EXPECT_TRUE (m.requests[0].startsWith ("open | Import MIDI File | ")) << m.requests[0];
    EXPECT_TRUE (m.requests[0].endsWith (" | *.mid;*.midi")) << m.requests[0];
    EXPECT_EQ (totalHits (m.rhythm), 1);
    EXPECT_EQ (m.reports.joinIntoString (","), "commit");
}

TEST (RhythmEditorMidi, AnIndependentReaderSeesChannelTenSixteenths)
{
    if (! midoAvailable())
        GTEST_SKIP() << "python3-mido is not installed; scripts/deps.sh installs it";
    MidiPanel m;
    m.rhythm.clearHits();
    m.rhythm.setHit (0, 0.0, 1.0f);
    m.rhythm.setHit (2, 0.5, 0.5f);
    m.rhythm.setHit (1, 1.75, 0.25f);
    const auto file = m.folder.getChildFile ("saved.mid");
    ASSERT_TRUE (m.panel->saveMidiFile (file));

    const auto r = runProcess ({ ORVEL_PYTHON3, ORVEL_SOURCE_DIR "/tests/composition/midi/midi_readback.py", file.getFullPathName().toStdString() });
    ASSERT_EQ (r.exitCode, 0) << r.err;
    juce::StringArray lines;
    lines.addLines (juce::String (r.out));
    lines.removeEmptyStrings();
    juce::StringArray notes;
    for (const auto& line : lines)
        if (line.contains ("note_"))
            notes.add (line);
    // At 480 ticks to the beat, 0.5 becomes 240 and 1.75 becomes 840, and each hit lasts 120
    // ticks, a sixteenth. Velocities are cut, not rounded: 0.5 x 127 = 63.5 gives 63 and 0.25 x
    // 127 = 31.75 gives 31.
    EXPECT_EQ (notes.joinIntoString ("\n"), "0 note_on ch10 n36 v127\n"
                                            "120 note_off ch10 n36 v0\n"
                                            "240 note_on ch10 n42 v63\n"
                                            "360 note_off ch10 n42 v0\n"
                                            "840 note_on ch10 n38 v31\n"
                                            "960 note_off ch10 n38 v0");
}

} // namespace
} // namespace orvel::test::rhythmEditorMidiTest
