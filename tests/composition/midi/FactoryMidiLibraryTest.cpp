// The factory clip catalogues, built from a factory content folder the test writes, and loading
// their entries into Patterns and Rhythms.

#include "composition/midi/FactoryMidiLibrary.h"
#include "composition/midi/MidiFileWriting.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"

#include <gtest/gtest.h>

namespace orvel::test::factoryMidiLibraryTest
{

/** A factory content folder with clips named as given; each clip holds one note ending at `end`. */
struct FactoryFolder
{
    FactoryFolder()
    {
        // createTempFile only picks an unused path; creating the waves folder below it is what
        // makes the root directory.
        root = juce::File::createTempFile ("orvel-factory-midi");
        root.getChildFile ("waves").createDirectory();
        root.getChildFile ("waves/01.wav").replaceWithText ("a wave");
    }

    ~FactoryFolder() { root.deleteRecursively(); }

    juce::File addClip (const char* kind, const juce::String& name, double endBeats = 1.0, int pitch = 60)
    {
        const auto file = root.getChildFile (kind).getChildFile (name + ".mid");
        file.getParentDirectory().createDirectory();
        // Times are in ticks at 96 to the beat, so an end at beat 5 is written as 480. EXPECT is
        // used rather than ASSERT because the method returns a value.
        EXPECT_TRUE (writeMidiFile (file, 1, 96, { { noteOnAt (0, 1, pitch, 100), noteOffAt (endBeats * 96.0, 1, pitch) } }));
        return file;
    }

    /** The items as the factory content locator lists them with ORVEL_RESOURCES_DIR set to the folder. */
    std::vector<resources::FactoryItem> items (FactoryContentKind kind) const
    {
        resources::FactoryContentLocator::Places places;
        places.resourcesDirVariable = root.getFullPathName();
        resources::FactoryContentLocator locator (places);
        // Makes sure the items come from this folder and not from factory content elsewhere on the
        // machine.
        EXPECT_EQ (locator.getFactoryContentRoot(), root);
        return locator.getFactoryItems ((int) kind);
    }

    juce::File root;
};

TEST (FactoryMidiLibrary, PatternEntriesFromFileNames)
{
    FactoryFolder folder;
    // Underscores split a file name into name, group and tempo. 90bpm reads as 90, while fast and
    // 0 give no usable tempo and fall back to 120. With only two parts, the whole file name
    // becomes the name, under the group "?".
    for (const auto* name : { "Riff_Bass", "Riff_Bass_90bpm_x", "Lofi Keys_Chords_84", "Riff_Bass_fast", "Zed_Bass_0", "Pad_ambient_70",
                              "Hook_Funk_100" })
        folder.addClip ("pattern_midi", name);
    const auto library = buildPatternMidiLibrary (folder.items (FactoryContentKind::patternMidi));

    juce::StringArray listed;
    for (const auto& e : library)
        listed.add (e.group + "/" + e.name + "/" + juce::String (e.bpm) + "/" + e.file.getFileName());
    // Groups in code-point order ("?" and upper case before lower case), then names.
    EXPECT_EQ (listed.joinIntoString ("|"),
               "?/Riff_Bass/120/Riff_Bass.mid"
               "|Bass/Riff/90/Riff_Bass_90bpm_x.mid"
               "|Bass/Riff/120/Riff_Bass_fast.mid"
               "|Bass/Zed/120/Zed_Bass_0.mid"
               "|Chords/Lofi Keys/84/Lofi Keys_Chords_84.mid"
               "|Funk/Hook/100/Hook_Funk_100.mid"
               "|ambient/Pad/70/Pad_ambient_70.mid");
}

TEST (FactoryMidiLibrary, DrumEntriesFromFileNames)
{
    FactoryFolder folder;
    // The third part is the kit and the fourth the tempo. groove_x_3 has no fourth part, so it is
    // listed under its file name with kit 0 and 120 BPM.
    for (const auto* name : { "groove_x_3_120", "groove_x_30_110", "groove_x_1_140", "groove_x_3_90", "groove_x_3" })
        folder.addClip ("drum_midi", name);
    const auto library = buildDrumMidiLibrary (folder.items (FactoryContentKind::drumMidi));

    juce::StringArray listed;
    for (const auto& e : library)
        listed.add (e.displayName + "/" + juce::String (e.kitIndex) + "/" + juce::String (e.bpm));
    // Kit and tempo are ordered as numbers: within kit 3, 90 comes before 120, where the order of
    // the file names would put 120 first.
    EXPECT_EQ (listed.joinIntoString ("|"),
               "groove_x_3/0/120|Teacup (140 BPM)/1/140|Pinecone (90 BPM)/3/90|Pinecone (120 BPM)/3/120|Kit 30 (110 BPM)/30/110");

    // Kits 1, 3 and 25 have names of their own, while 0, 26 and -1 fall back to a name made from
    // the number.
    const std::vector<std::pair<int, const char*>> kits { { 1, "Teacup" }, { 3, "Pinecone" }, { 25, "Pinwheel" },
                                                          { 0, "Kit 0" }, { 26, "Kit 26" }, { -1, "Kit -1" } };
    for (const auto& [index, name] : kits)
        EXPECT_EQ (getDrumKitName (index), name) << index;
}

TEST (FactoryMidiLibrary, MissingFilesAndEmptyFolders)
{
    FactoryFolder folder;
    const auto gone = folder.addClip ("pattern_midi", "Gone_Bass_100");
    folder.addClip ("pattern_midi", "Kept_Bass_100");
    auto items = folder.items (FactoryContentKind::patternMidi);
    // Deleted after the items were listed, so the list still names the file and the builder itself
    // has to notice that it is gone.
    gone.deleteFile();
    const auto library = buildPatternMidiLibrary (items);
    ASSERT_EQ (library.size(), 1u);
    EXPECT_EQ (library[0].name, "Kept");

    EXPECT_TRUE (buildDrumMidiLibrary (folder.items (FactoryContentKind::drumMidi)).empty());
}

TEST (FactoryMidiLibrary, LoadingAPatternClipReplacesNotesAndLengthAndRenames)
{
    FactoryFolder folder;
    PatternMidiEntry entry { "Riff", "Bass", 90, folder.addClip ("pattern_midi", "Riff_Bass_90", 5.0, 40) };

    // The pattern holds pointers to the lock and the counter, so both are declared before it and
    // outlive it.
    juce::CriticalSection graphLock;
    std::atomic<std::int32_t> changes { 0 };
    Pattern p;
    p.nodeMutex = &graphLock;
    p.changeCounter = &changes;
    p.name = "Pattern 1";
    p.states[0].length = 16.0;
    p.states[0].loopEnd = 3.0;
    // With two notes in place beforehand, adding the clip's note instead of replacing them would
    // leave three.
    p.addNote ({});
    p.addNote ({ 2.0, 1.0, 72 });

    ASSERT_TRUE (loadPatternMidiEntry (entry, p));
    const auto notes = p.copyNotes (0);
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].pitch, 40);
    EXPECT_DOUBLE_EQ (notes[0].duration, 5.0);
    // The clip's note ends at beat 5, and the length is rounded up to 8 beats instead of stopping
    // at the note's end.
    EXPECT_EQ (p.states[0].length, 8.0);
    EXPECT_EQ (p.states[0].loopEnd, 3.0);   // only notes and length change
    EXPECT_EQ (p.name, "Riff");
    // Notes, length and name together count as one change, and the two addNote calls above add
    // nothing to the counter.
    EXPECT_EQ (changes.load(), 1);
}

TEST (FactoryMidiLibrary, UnreadableClipsLeaveTheNodeUnchanged)
{
    FactoryFolder folder;
    const auto text = folder.root.getChildFile ("pattern_midi/Text_Bass_100.mid");
    text.getParentDirectory().createDirectory();
    ASSERT_TRUE (text.replaceWithText ("not a MIDI file"));
    // A readable MIDI file that holds a tempo but no notes has to be refused just like a broken
    // one.
    const auto noNotes = folder.root.getChildFile ("pattern_midi/Silent_Bass_100.mid");
    ASSERT_TRUE (writeMidiFile (noNotes, 1, 96, { { tempoAt (0, 100) } }));

    for (const auto& file : { text, noNotes, folder.root.getChildFile ("pattern_midi/Missing_Bass_1.mid") })
    {
        // New nodes for each file, so the checks after one failed load don't depend on the load
        // before it.
        Pattern p;
        p.name = "Keep";
        p.addNote ({ 1.0, 1.0, 64 });
        EXPECT_FALSE (loadPatternMidiEntry ({ "X", "Bass", 100, file }, p)) << file.getFileName();
        EXPECT_EQ (p.copyNotes (0).size(), 1u);
        EXPECT_EQ (p.states[0].length, 4.0);
        EXPECT_EQ (p.name, "Keep");

        Rhythm r;
        r.name = "Drums";
        r.setHit (0, 1.0, 0.5f);
        EXPECT_FALSE (loadDrumMidiEntry ({ "X (100 BPM)", 0, 100, file }, r)) << file.getFileName();
        EXPECT_EQ (r.states[0].lanes[0].hits.size(), 1u);
        EXPECT_EQ (r.name, "Drums");
    }
}

TEST (FactoryMidiLibrary, LoadingADrumGrooveFillsTheLaneOfItsNote)
{
    FactoryFolder folder;
    DrumMidiEntry entry { "Pinecone (110 BPM)", 3, 110, folder.addClip ("drum_midi", "groove_x_3_110", 6.0, 38) };
    Rhythm r;
    // This hit must go although the clip has nothing for lane 0: loading also clears lanes that
    // its notes don't touch.
    r.setHit (0, 0.0, 1.0f);
    ASSERT_TRUE (loadDrumMidiEntry (entry, r));
    EXPECT_TRUE (r.states[0].lanes[0].hits.empty());
    ASSERT_EQ (r.states[0].lanes[1].hits.size(), 1u);   // the snare lane holds note 38
    EXPECT_EQ (r.states[0].length, 8.0);
    // The rhythm takes the display name with its tempo, whereas a pattern takes the bare name.
    EXPECT_EQ (r.name, "Pinecone (110 BPM)");
}

} // namespace orvel::test::factoryMidiLibraryTest
