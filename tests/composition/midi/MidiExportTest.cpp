// Exported clips read back by an independent reader (mido, from python3-mido) and by our own
// importer; refused exports leave the target file alone.

#include "TestSupport.h"
#include "composition/midi/MidiExport.h"
#include "composition/midi/MidiImporter.h"
#include "composition/sources/PatternTestSupport.h"
#include "composition/sources/Rhythm.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvel::test::midiExportTest
{

/** True when the system interpreter can import mido; the reason is written otherwise. */
bool midoAvailable (std::string& reason)
{
    // The import itself is the probe, since a missing module makes the interpreter exit with a
    // non-zero code. The reason is assigned on either result and has a meaning only when this
    // returns false.
    const auto r = runProcess ({ ORVEL_PYTHON3, "-c", "import mido" });
    reason = "python3-mido is not installed (" + r.err + "); scripts/deps.sh installs it";
    return r.exitCode == 0;
}

/** mido's view of each file, in order: one block of lines per file. */
std::vector<juce::StringArray> readBack (const std::vector<juce::File>& files)
{
    std::vector<std::string> args { ORVEL_PYTHON3, ORVEL_SOURCE_DIR "/tests/composition/midi/midi_readback.py" };
    for (const auto& f : files)
        args.push_back (f.getFullPathName().toStdString());
    const auto r = runProcess (args);
    EXPECT_EQ (r.exitCode, 0) << r.err;

    // Parsing relies on a "--" line after every file, the last included. Each one opens a new
    // block, so two files give three blocks, and pop_back drops the empty third.
    std::vector<juce::StringArray> blocks (1);
    juce::StringArray lines;
    lines.addLines (juce::String (r.out));
    for (const auto& line : lines)
    {
        if (line == "--")
            blocks.emplace_back();
        else if (line.isNotEmpty())
            blocks.back().add (line);
    }
    blocks.pop_back();
    return blocks;
}

// Sets length and loop on state 0 and then adds the notes to whatever p already holds. The cases
// below pass a loopEnd of -1 for a pattern without a loop end.
void setPatternNotes (Pattern& p, std::initializer_list<PatternNote> notes, double length, double loopStart, double loopEnd)
{
    auto& s = p.states[0];
    s.length = length;
    s.loopStart = loopStart;
    s.loopEnd = loopEnd;
    for (const auto& n : notes)
        p.addNote (n);
}

// One exported file and the lines the reader must print for it. The last expected line has to be
// the latest event, because its tick is reused for the end-of-track line; expected must therefore
// not be empty.
struct ExportCase
{
    const char* name;
    std::function<bool (const juce::File&)> write;
    std::vector<juce::String> expected;   // after the header line, before end of track
};

TEST (MidiExport, MidoReadsWhatWasWritten)
{
    std::string reason;
    if (! midoAvailable (reason))
        GTEST_SKIP() << reason;

    // Ticks in the expected lines count from the loop start, at 480 to a beat.
    const std::vector<ExportCase> cases {
        { "note cut to the loop 2..4", [] (const juce::File& f)
          {
              Pattern p;
              // The note covers beats 1 to 3 and the loop begins at 2, so beats 2 to 3 remain and
              // move to ticks 0 to 480. Velocity 0.5 * 127 = 63.5 is cut down to 63.
              setPatternNotes (p, { makeNote (1.0, 2.0, 64, 0.5f) }, 8.0, 2.0, 4.0);
              return exportPatternMidi (p, f);
          },
          { "0 note_on ch1 n64 v63", "480 note_off ch1 n64 v0" } },
        { "a note ending at the loop start is left out", [] (const juce::File& f)
          {
              Pattern p;
              setPatternNotes (p, { makeNote (0.0, 2.0, 60), makeNote (2.0, 1.0, 62) }, 8.0, 2.0, 4.0);
              return exportPatternMidi (p, f);
          },
          { "0 note_on ch1 n62 v101", "480 note_off ch1 n62 v0" } },
        { "velocity 0 becomes 1, velocity 1 is 127, channel kept", [] (const juce::File& f)
          {
              Pattern p;
              auto loud = makeNote (1.0, 1.0, 61, 1.0f);
              loud.channel = 3;
              // A note-on with velocity 0 means note-off in MIDI, so the silent note has to be
              // written with velocity 1 to survive as a note.
              setPatternNotes (p, { makeNote (0.0, 1.0, 60, 0.0f), loud }, 4.0, 0.0, -1.0);
              return exportPatternMidi (p, f);
          },
          { "0 note_on ch1 n60 v1", "480 note_off ch1 n60 v0", "480 note_on ch3 n61 v127", "960 note_off ch3 n61 v0" } },
        { "without a loop end the whole length 0..8", [] (const juce::File& f)
          {
              Pattern p;
              // The second note would run to beat 10 but is cut at the pattern's end: 7 * 480 =
              // 3360 and 8 * 480 = 3840.
              setPatternNotes (p, { makeNote (0.0, 1.0, 60), makeNote (7.0, 3.0, 67) }, 8.0, 0.0, -1.0);
              return exportPatternMidi (p, f);
          },
          { "0 note_on ch1 n60 v101", "480 note_off ch1 n60 v0", "3360 note_on ch1 n67 v101", "3840 note_off ch1 n67 v0" } },
        { "off before on where a note ends and the next of its pitch starts", [] (const juce::File& f)
          {
              Pattern p;
              // The first note's end and the second's start share tick 480. With the note-on
              // written first, the note-off after it would end the new note at once.
              setPatternNotes (p, { makeNote (0.0, 1.0, 60), makeNote (1.0, 1.0, 60, 0.25f) }, 4.0, 0.0, -1.0);
              return exportPatternMidi (p, f);
          },
          { "0 note_on ch1 n60 v101", "480 note_off ch1 n60 v0", "480 note_on ch1 n60 v31", "960 note_off ch1 n60 v0" } },
        { "rhythm: hit at 3.5 is a sixteenth on channel 10, the hit at the loop end is left out", [] (const juce::File& f)
          {
              Rhythm r;
              r.states[0].length = 8.0;
              r.states[0].loopEnd = 4.0;
              // Beat 3.5 is tick 1680, and a sixteenth adds 480 / 4 = 120, which gives 1800. The
              // loop end is exclusive, so the hit at 4.0 drops out.
              r.setHit (0, 3.5, 1.0f);
              r.setHit (1, 4.0, 1.0f);
              return exportRhythmMidi (r, f);
          },
          { "1680 note_on ch10 n36 v127", "1800 note_off ch10 n36 v0" } },
    };

    // createTempFile only picks an unused path and creates nothing, so the folder has to be made
    // here.
    const auto folder = juce::File::createTempFile ("orvel-midi-export");
    ASSERT_TRUE (folder.createDirectory());
    std::vector<juce::File> files;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        files.push_back (folder.getChildFile ("case" + juce::String ((int) i) + ".mid"));
        ASSERT_TRUE (cases[i].write (files.back())) << cases[i].name;
    }

    const auto blocks = readBack (files);
    // Fatal on purpose: blocks[i] is indexed below and must exist for each case.
    ASSERT_EQ (blocks.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i)
    {
        juce::StringArray expected;
        expected.add ("file type=1 tracks=1 tpb=480");
        for (const auto& line : cases[i].expected)
            expected.add (line);
        // The end-of-track event is the only meta event, at or after the last note-off.
        const auto lastTick = cases[i].expected.back().upToFirstOccurrenceOf (" ", false, false);
        // lastTick is the text before the first space, such as "960" from "960 note_off ch3 n61
        // v0".
        expected.add (lastTick + " meta end_of_track");
        EXPECT_EQ (blocks[i].joinIntoString ("\n"), expected.joinIntoString ("\n")) << cases[i].name;
    }
    folder.deleteRecursively();
}

TEST (MidiExport, NothingToExportLeavesTheOldFileByteForByte)
{
    const auto folder = juce::File::createTempFile ("orvel-midi-export");
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("clip.mid");
    const juce::String oldContent = "the user's earlier clip";
    ASSERT_TRUE (target.replaceWithText (oldContent));

    Pattern empty;
    EXPECT_FALSE (exportPatternMidi (empty, target));

    Rhythm outsideTheLoop;
    // The rhythm does hold a hit, but at beat 1, before the loop start at 2, so nothing inside the
    // loop is left to write.
    outsideTheLoop.states[0].loopStart = 2.0;
    outsideTheLoop.setHit (0, 1.0, 1.0f);
    EXPECT_FALSE (exportRhythmMidi (outsideTheLoop, target));

    // A target that cannot be written: the write fails and the folder's file is still the old one.
    Pattern full;
    full.addNote (makeNote (0.0, 1.0, 60));
    // target is a regular file, so no path below it can be created, whatever the permissions.
    EXPECT_FALSE (exportPatternMidi (full, target.getChildFile ("inside-a-file.mid")));

    EXPECT_EQ (target.loadFileAsString(), oldContent);
    // A count of one also shows that the failed exports left no temporary file beside the target.
    EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // A successful export replaces the old file entirely.
    ASSERT_TRUE (exportPatternMidi (full, target));
    juce::FileInputStream in (target);
    juce::MidiFile read;
    ASSERT_TRUE (read.readFrom (in));
    EXPECT_EQ (read.getNumTracks(), 1);
    folder.deleteRecursively();
}

TEST (MidiExport, ReimportGivesTheSameNotes)
{
    Pattern source;
    // The starts and durations in this test are whole ticks at 480 per beat (1.25 beats are 600,
    // 0.25 are 120), so they can come back exactly.
    auto chord = makeNote (0.5, 1.25, 64, 0.5f);
    chord.channel = 2;
    setPatternNotes (source, { makeNote (0.0, 1.0, 60, 0.8f), chord, makeNote (3.0, 0.25, 72, 0.0f), makeNote (3.5, 0.5, 48, 1.0f) },
                     4.0, 0.0, -1.0);

    const auto file = juce::File::createTempFile (".mid");
    ASSERT_TRUE (exportPatternMidi (source, file));

    Pattern target;
    ASSERT_TRUE (MidiImporter::importFile (target, file));
    const auto before = source.copyNotes (0);
    const auto after = target.copyNotes (0);
    ASSERT_EQ (after.size(), before.size());
    // Notes are paired by index, so both copies must list them in the same order.
    for (size_t i = 0; i < before.size(); ++i)
    {
        EXPECT_DOUBLE_EQ (after[i].start, before[i].start) << i;
        EXPECT_DOUBLE_EQ (after[i].duration, before[i].duration) << i;
        EXPECT_EQ (after[i].pitch, before[i].pitch) << i;
        EXPECT_EQ (after[i].channel, before[i].channel) << i;
        // Export cuts velocity down to a whole step: 0.8 * 127 = 101.6 becomes 101, less than
        // 1/127 away. The silent note was written as 1, so it is compared with 1/127 and not with
        // 0.
        EXPECT_NEAR (after[i].velocity, std::max (before[i].velocity, 1.0f / 127.0f), 1.0f / 127.0f) << i;
    }
    EXPECT_EQ (target.states[0].length, 4.0);
    file.deleteFile();
}

TEST (MidiExport, VelocityBytes)
{
    // The product with 127 is cut down, not rounded, and kept within 1 to 127. The values 0.0157
    // (1.99, so 1) and 0.016 (2.03, so 2) lie on either side of a step. NaN has to give the lowest
    // byte.
    const std::vector<std::pair<float, int>> table { { 0.0f, 1 }, { 0.01f, 1 }, { 0.0157f, 1 }, { 0.016f, 2 }, { 0.5f, 63 },
                                                     { 0.999f, 126 }, { 1.0f, 127 }, { 1.5f, 127 }, { -0.5f, 1 },
                                                     { std::numeric_limits<float>::quiet_NaN(), 1 } };
    for (const auto& [velocity, byte] : table)
        EXPECT_EQ (midiExportVelocityByte (velocity), byte) << velocity;
}

} // namespace orvel::test::midiExportTest
