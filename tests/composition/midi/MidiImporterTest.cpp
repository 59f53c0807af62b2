// Reading Standard MIDI Files that the tests write into Patterns: times and pairing, tempo,
// lengths, and files that must be refused or bounded.

#include "TestSupport.h"
#include "composition/midi/MidiFileWriting.h"
#include "composition/midi/MidiImporter.h"
#include "composition/sources/Pattern.h"
#include "base/LogLines.h"

#include <gtest/gtest.h>

namespace orvel::test::midiImporterTest
{

// Start and duration are in beats; channels count from 1.
struct ExpectedNote
{
    double start, duration;
    int pitch, channel;
};

// Reads whichever state is active, as activeLength does, so the checks do not depend on a fixed
// state index.
std::vector<PatternNote> activeNotes (const Pattern& p)
{
    return p.copyNotes (p.getActiveState());
}

double activeLength (const Pattern& p)
{
    return p.states[(size_t) p.getActiveState()].length;
}

// Compares by index, so the expected notes must be listed in the pattern's own order. A wrong
// count ends only this helper, and the calling test goes on.
void expectNotes (const Pattern& p, const std::vector<ExpectedNote>& expected, const char* name)
{
    const auto notes = activeNotes (p);
    ASSERT_EQ (notes.size(), expected.size()) << name;
    for (size_t i = 0; i < notes.size(); ++i)
    {
        EXPECT_NEAR (notes[i].start, expected[i].start, 1e-5) << name << " note " << i;
        EXPECT_NEAR (notes[i].duration, expected[i].duration, 1e-5) << name << " note " << i;
        EXPECT_EQ (notes[i].pitch, expected[i].pitch) << name << " note " << i;
        EXPECT_EQ (notes[i].channel, expected[i].channel) << name << " note " << i;
    }
}

// importFile reads from a path, so the bytes go through a temporary file. A failed write returns
// false, just like a refused import.
bool importBytes (Pattern& pattern, const juce::MemoryBlock& bytes, const MidiImporter::Options& options = {})
{
    TempFolder folder;
    const auto file = folder / "clip.mid";
    if (! file.replaceWithData (bytes.getData(), bytes.getSize()))
        return false;
    return MidiImporter::importFile (pattern, file, options);
}

//==============================================================================
TEST (MidiImporter, FilesBecomeNotesOnTheirBeats)
{
    struct Case
    {
        const char* name;
        // For files counted in quarter notes a beat is tick / division whatever the tempo: 96 / 96
        // and 960 / 960 are both one beat, even at 90 BPM. The tempo change to 60 likewise leaves
        // tick 1440 of 480 at beat 3.
        int type, division;
        std::vector<MidiTrackEvents> tracks;
        // In the overlapping case notes start at beats 0 and 1 and note-offs come at 2 and 3.
        // First in, first out gives 0 to 2 and 1 to 3; pairing the latest note first would give 1
        // to 2 and 0 to 3. A note of 10 ticks at 960 lasts about 0.01 beats and is raised to
        // 0.0625.
        std::vector<ExpectedNote> notes;
        // The end of the last note rounded up to a multiple of four beats, with four as the least:
        // an end at 1 gives 4, at 5 gives 8, and exactly 8 stays 8.
        double length;
        // Non-zero values replace the division by frames. At 25 frames of 40 subframes a second
        // has 1000 ticks, so ticks 1000 to 2000 are seconds 1 to 2; at 90 BPM, or 1.5 beats a
        // second, the note starts at 1.5 and lasts 1.5.
        int smpteFps = 0, smpteSubframes = 0;
    };

    const Case cases[] = {
        { "type 0, 96 per quarter, 90 BPM quarter note", 0, 96,
          { { tempoAt (0, 90), noteOnAt (0, 1, 60, 100), noteOffAt (96, 1, 60) } },
          { { 0.0, 1.0, 60, 1 } }, 4.0 },
        { "type 1, 960 per quarter, tempo in its own track", 1, 960,
          { { tempoAt (0, 90) }, { noteOnAt (0, 1, 60, 100), noteOffAt (960, 1, 60) } },
          { { 0.0, 1.0, 60, 1 } }, 4.0 },
        { "overlapping notes of one key pair first in, first out", 0, 96,
          { { noteOnAt (0, 1, 64, 90), noteOnAt (96, 1, 64, 90), noteOffAt (192, 1, 64), noteOffAt (288, 1, 64) } },
          { { 0.0, 2.0, 64, 1 }, { 1.0, 2.0, 64, 1 } }, 4.0 },
        { "a note-off and a note-on at one time with nothing pending give the shortest note", 0, 96,
          { { noteOffAt (192, 1, 62), noteOnAt (192, 1, 62, 90) } },
          { { 2.0, 0.0625, 62, 1 } }, 4.0 },
        { "a lone note-off is ignored, a note that never ends lasts a beat", 0, 96,
          { { noteOffAt (48, 1, 50), noteOnAt (96, 1, 55, 90) } },
          { { 1.0, 1.0, 55, 1 } }, 4.0 },
        { "channel 10 stays channel 10; very short notes get the shortest length", 1, 960,
          { { noteOnAt (0, 10, 36, 120), noteOffAt (10, 10, 36), noteOnAt (0, 2, 40, 60), noteOffAt (960, 2, 40) } },
          { { 0.0, 0.0625, 36, 10 }, { 0.0, 1.0, 40, 2 } }, 4.0 },
        { "notes ending at beat 5 give 8 beats", 0, 96,
          { { noteOnAt (384, 1, 60, 90), noteOffAt (480, 1, 60) } },
          { { 4.0, 1.0, 60, 1 } }, 8.0 },
        { "notes ending at exactly 8 give 8 beats", 0, 96,
          { { noteOnAt (0, 1, 60, 90), noteOffAt (768, 1, 60) } },
          { { 0.0, 8.0, 60, 1 } }, 8.0 },
        { "notes after a tempo change stay on their beats", 1, 480,
          { { tempoAt (0, 120), tempoAt (960, 60) },
            { noteOnAt (480, 1, 60, 90), noteOffAt (960, 1, 60), noteOnAt (1440, 1, 67, 90), noteOffAt (1920, 1, 67) } },
          { { 1.0, 1.0, 60, 1 }, { 3.0, 1.0, 67, 1 } }, 4.0 },
        { "frame-counted files are placed by their seconds at the first tempo", 0, 96,
          { { tempoAt (0, 90), noteOnAt (1000, 1, 60, 90), noteOffAt (2000, 1, 60) } },
          { { 1.5, 1.5, 60, 1 } }, 4.0, 25, 40 },
    };

    for (const auto& c : cases)
    {
        // A new pattern for each case, so no notes or length carry over from the one before.
        Pattern pattern;
        const auto bytes = makeMidiFileBytes (c.type, c.division, c.tracks, c.smpteFps, c.smpteSubframes);
        EXPECT_TRUE (importBytes (pattern, bytes)) << c.name;
        expectNotes (pattern, c.notes, c.name);
        EXPECT_DOUBLE_EQ (activeLength (pattern), c.length) << c.name;
    }
}

TEST (MidiImporter, VelocitiesAndTheChosenTrack)
{
    const auto bytes = makeMidiFileBytes (1, 96, { { noteOnAt (0, 1, 60, 127), noteOffAt (96, 1, 60) },
                                                   { noteOnAt (0, 1, 72, 64), noteOffAt (96, 1, 72) } });
    Pattern all;
    ASSERT_TRUE (importBytes (all, bytes));
    const auto notes = activeNotes (all);
    // Without a chosen track both tracks are merged into one pattern. The count is fatal because
    // the notes are indexed next.
    ASSERT_EQ (notes.size(), 2u);
    EXPECT_FLOAT_EQ (notes[0].velocity, 1.0f);
    EXPECT_FLOAT_EQ (notes[1].velocity, 64.0f / 127.0f);

    Pattern second;
    MidiImporter::Options options;
    // Track numbers count from 0, so 1 selects the second track, which holds note 72.
    options.track = 1;
    ASSERT_TRUE (importBytes (second, bytes, options));
    expectNotes (second, { { 0.0, 1.0, 72, 1 } }, "track 1 only");
}

TEST (MidiImporter, TempoIsTheFirstOneThatIsNot120)
{
    struct Case
    {
        const char* name;
        std::vector<MidiTrackEvents> tracks;
        double bpm;
    };
    // In the second case the 120 is passed over, and the 100 at tick 0 of the next track wins over
    // the 140 at tick 96 of the first, so track order alone does not decide. A file without tempo
    // events gives 120, the MIDI default.
    const Case cases[] = {
        { "no tempo events", { { noteOnAt (0, 1, 60, 90) } }, 120.0 },
        { "120 first, then 100 in the next track", { { tempoAt (0, 120), tempoAt (96, 140) }, { tempoAt (0, 100) } }, 100.0 },
        { "100 first, whatever follows", { { tempoAt (0, 100) }, { tempoAt (0, 140) } }, 100.0 },
    };
    for (const auto& c : cases)
    {
        const auto bytes = makeMidiFileBytes (1, 96, c.tracks);
        // false makes the stream read from bytes without copying them, so bytes must outlive it.
        juce::MemoryInputStream in (bytes, false);
        juce::MidiFile file;
        // false keeps JUCE from adding note-offs, so the first case's unfinished note is read as
        // it was written.
        ASSERT_TRUE (file.readFrom (in, false)) << c.name;
        EXPECT_NEAR (MidiImporter::findFileTempo (file), c.bpm, 0.01) << c.name;
    }
}

TEST (MidiImporter, ReplacingSetsTheLengthFromTheNewNotes)
{
    Pattern pattern;
    // The old length and the old note at beats 10 to 12 are both beyond the new material. If
    // either still counted, the length could not drop to 4 for a note that ends at 288 / 96 = 3.
    pattern.states[0].length = 16.0;
    pattern.addNote (PatternNote { 10.0, 2.0, 48, 0.5f, 1 });
    const auto bytes = makeMidiFileBytes (0, 96, { { noteOnAt (0, 1, 60, 90), noteOffAt (288, 1, 60) } });
    ASSERT_TRUE (importBytes (pattern, bytes));
    expectNotes (pattern, { { 0.0, 3.0, 60, 1 } }, "replaced");
    EXPECT_DOUBLE_EQ (activeLength (pattern), 4.0);

    MidiImporter::Options keep;
    // Without replace the earlier note stays and the new one, at ticks 96 to 192 or beats 1 to 2,
    // joins it.
    keep.replace = false;
    ASSERT_TRUE (importBytes (pattern, makeMidiFileBytes (0, 96, { { noteOnAt (96, 1, 62, 90), noteOffAt (192, 1, 62) } }), keep));
    expectNotes (pattern, { { 0.0, 3.0, 60, 1 }, { 1.0, 1.0, 62, 1 } }, "added");
}

TEST (MidiImporter, UnreadableFilesLeaveThePatternAsItWas)
{
    TempFolder folder;
    const auto text = folder / "notes.txt";
    ASSERT_TRUE (text.replaceWithText ("just some words, no notes"));
    const auto subfolder = folder / "clips.mid";
    ASSERT_TRUE (subfolder.createDirectory());

    const auto good = makeMidiFileBytes (0, 96, { { noteOnAt (0, 1, 60, 90), noteOffAt (96, 1, 60) } });
    const auto truncatedFile = folder / "truncated.mid";
    // Dropping the last six bytes leaves the track chunk shorter than the length stated in its
    // header.
    ASSERT_TRUE (truncatedFile.replaceWithData (good.getData(), good.getSize() - 6));
    const auto noDivision = folder / "division0.mid";
    // A division of 0 gives no ticks per beat to divide by, so the file parses but its events
    // cannot be placed.
    ASSERT_TRUE (writeMidiFile (noDivision, 0, 0, { { noteOnAt (0, 1, 60, 90), noteOffAt (96, 1, 60) } }));
    const auto empty = folder / "empty.mid";
    // A well-formed file with a tempo and no notes: it parses, yet the import still returns false.
    ASSERT_TRUE (writeMidiFile (empty, 0, 96, { { tempoAt (0, 100) } }));

    struct Case
    {
        juce::File file;
        const char* logLine;
    };
    const Case cases[] = {
        { folder / "missing.mid", "Failed to open MIDI file: " },
        { subfolder, "Failed to open MIDI file: " },
        { text, "Failed to parse MIDI file: " },
        { truncatedFile, "Failed to parse MIDI file: " },
        { noDivision, "MIDI file has no usable time division" },
        { empty, "Imported MIDI: 0 notes, length=8.0 beats" },
    };
    for (const auto& c : cases)
    {
        // Length and note are known beforehand, so a partly applied import would show up in the
        // checks below.
        Pattern pattern;
        pattern.states[0].length = 8.0;
        pattern.addNote (PatternNote { 1.0, 1.0, 50, 0.5f, 1 });
        // Earlier cases and tests may have logged the same text, so the count is taken before the
        // import and must rise by exactly one. The file without notes is reported as INFO, the
        // others as ERROR.
        const auto before = countLogLines (c.file == empty ? "INFO" : "ERROR", c.logLine);
        EXPECT_FALSE (MidiImporter::importFile (pattern, c.file)) << c.file.getFileName();
        EXPECT_EQ (countLogLines (c.file == empty ? "INFO" : "ERROR", c.logLine), before + 1) << c.file.getFileName();
        EXPECT_DOUBLE_EQ (activeLength (pattern), 8.0) << c.file.getFileName();
        if (c.file != empty)   // a file with no notes empties the state it replaces
            expectNotes (pattern, { { 1.0, 1.0, 50, 1 } }, "unchanged");
        else
            EXPECT_TRUE (activeNotes (pattern).empty());
        // Comes after the log count, because this loads the same file again and may log the same
        // line.
        EXPECT_TRUE (MidiImporter::createPatternFromFile (c.file) == nullptr) << c.file.getFileName();
    }
}

TEST (MidiImporter, NotesFarAwayAreLeftOutAndTheLengthIsBounded)
{
    // Deltas below 2^28 ticks (the longest a file can write), so the last events sit just below tick 2^31.
    MidiTrackEvents farEvents { noteOnAt (0, 1, 60, 90) };
    // Controllers serve as stepping stones, since one delta cannot span the distance. The seventh
    // is at tick 1879048185, which leaves 268434815 to the far note, still below the limit.
    for (int k = 1; k < 8; ++k)
        farEvents.push_back (atTick (juce::MidiMessage::controllerEvent (1, 7, 100), k * 268435455.0));
    farEvents.push_back (noteOnAt (2147483000.0, 1, 64, 90));
    farEvents.push_back (noteOffAt (2147483500.0, 1, 64));
    // Ends the note begun at tick 0. At 96 ticks per beat that is over 22 million beats, so the
    // note has to be cut to maximumBeats, while note 64 starts beyond the bound and is left out.
    farEvents.push_back (noteOffAt (2147483600.0, 1, 60));

    Pattern bounded;
    ASSERT_TRUE (importBytes (bounded, makeMidiFileBytes (0, 96, { farEvents })));
    expectNotes (bounded, { { 0.0, MidiImporter::maximumBeats, 60, 1 } }, "bounded");
    EXPECT_DOUBLE_EQ (activeLength (bounded), MidiImporter::maximumBeats);

    // Only the far note: nothing is left, the import is refused.
    const MidiTrackEvents onlyFar (farEvents.begin() + 1, farEvents.end() - 1);
    // Leaving off the first and last events removed note 60 entirely; the controllers and the far
    // note 64 remain.
    Pattern refused;
    EXPECT_FALSE (importBytes (refused, makeMidiFileBytes (0, 96, { onlyFar })));
    EXPECT_TRUE (activeNotes (refused).empty());
}

TEST (MidiImporter, PatternsAreNamedAfterTheirSource)
{
    TempFolder folder;
    const auto file = folder / "Bass Line.mid";
    ASSERT_TRUE (writeMidiFile (file, 0, 96, { { noteOnAt (0, 1, 40, 90), noteOffAt (96, 1, 40) } }));
    const auto fromFile = MidiImporter::createPatternFromFile (file);
    ASSERT_TRUE (fromFile != nullptr);
    // The name is the file name without its extension, with the space kept.
    EXPECT_EQ (fromFile->name, "Bass Line");
    expectNotes (*fromFile, { { 0.0, 1.0, 40, 1 } }, "from file");

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // The same bytes without a file: the name now comes from the argument, and the notes must be
    // the same.
    const auto fromMemory = MidiImporter::createPatternFromMemory (bytes.getData(), bytes.getSize(), "Groove 1");
    ASSERT_TRUE (fromMemory != nullptr);
    EXPECT_EQ (fromMemory->name, "Groove 1");
    expectNotes (*fromMemory, { { 0.0, 1.0, 40, 1 } }, "from memory");

    const char garbage[] = "not a midi file";
    // The pattern's name is part of the logged line, and one failed call must add exactly one such
    // line.
    const auto before = countLogLines ("ERROR", "Failed to parse MIDI data for: Broken");
    EXPECT_TRUE (MidiImporter::createPatternFromMemory (garbage, sizeof (garbage), "Broken") == nullptr);
    EXPECT_EQ (countLogLines ("ERROR", "Failed to parse MIDI data for: Broken"), before + 1);
}

} // namespace orvel::test::midiImporterTest
