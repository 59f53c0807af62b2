// The factory MIDI clips the build writes: the catalogues made from the built folder, every clip
// loaded into a Pattern or a Rhythm, names that carry the file's own tempo, and a generator that
// writes the same bytes on every run.

#include "TestSupport.h"
#include "composition/midi/FactoryMidiLibrary.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "base/FactoryResources.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace orvel::test::factoryMidiClipsTest
{
namespace
{

// Goes up two levels from the test program, as from out/tests/runner to out/OrvelResources, so the
// tests here depend on the build's folder layout.
juce::File builtContentFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile)
        .getParentDirectory()
        .getParentDirectory()
        .getChildFile ("OrvelResources");
}

/** A program the build makes beside the factory content folder. */
juce::File builtProgram (const char* name)
{
    return builtContentFolder().getSiblingFile (name);
}

/** The built folder's items of a kind, as the factory content locator lists them. */
std::vector<resources::FactoryItem> builtItems (FactoryContentKind kind)
{
    resources::FactoryContentLocator::Places places;
    places.resourcesDirVariable = builtContentFolder().getFullPathName();
    resources::FactoryContentLocator locator (places);
    // Only one place was filled in above; this check shows that the locator settled on it and does
    // not list content from some other folder.
    EXPECT_EQ (locator.getFactoryContentRoot(), builtContentFolder());
    return locator.getFactoryItems ((int) kind);
}

// What the tests need from a clip's raw file. It is read with JUCE alone, so it can be held
// against what the library and the loaders made of the same file.
struct ReadClip
{
    double bpm = 0.0;
    std::set<int> channels;
    std::set<int> pitches;
};

ReadClip readClip (const juce::File& file)
{
    // An unreadable file gives 0 BPM and empty sets, which the callers' checks on tempo, channels
    // and pitches turn down.
    juce::FileInputStream in (file);
    juce::MidiFile midi;
    ReadClip clip;
    if (! in.openedOk() || ! midi.readFrom (in))
        return clip;
    // The first tempo event decides: 0.5 s a quarter note gives 60 / 0.5 = 120 BPM. A clip with no
    // tempo event keeps 0.
    juce::MidiMessageSequence tempos;
    midi.findAllTempoEvents (tempos);
    if (tempos.getNumEvents() > 0)
        clip.bpm = 60.0 / tempos.getEventPointer (0)->message.getTempoSecondsPerQuarterNote();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* event : *midi.getTrack (t))
            if (event->message.isNoteOn())
            {
                clip.channels.insert (event->message.getChannel());
                clip.pitches.insert (event->message.getNoteNumber());
            }
    return clip;
}

// Lengths are in beats and a bar has four: 8 passes, while 6 leaves a remainder of 2 and fails.
// The lower bound is needed for 0, whose remainder is 0 as well.
bool isWholeBars (double beats)
{
    return beats >= 4.0 && std::abs (std::fmod (beats, 4.0)) < 1.0e-9;
}

/** Pitch limits by group: bass low, lead in the treble, the others in between. */
std::pair<int, int> registerOf (const juce::String& group)
{
    // Both limits are inclusive MIDI note numbers, so 60 is allowed for Bass and for Lead alike.
    // Any other group, even an unknown one, gets the last range.
    if (group == "Bass")
        return { 28, 60 };
    if (group == "Lead")
        return { 60, 88 };
    return { 36, 90 };
}

} // namespace

TEST (FactoryMidiClips, ThePatternCatalogueCoversTheGroupsAtSeveralTempi)
{
    const auto library = buildPatternMidiLibrary (builtItems (FactoryContentKind::patternMidi));
    ASSERT_GE (library.size(), 24u);

    std::set<juce::String> groups, names;
    std::set<int> tempi;
    for (const auto& entry : library)
    {
        SCOPED_TRACE (entry.file.getFileName().toStdString());
        groups.insert (entry.group);
        EXPECT_TRUE (names.insert (entry.name).second) << "a name used twice";
        tempi.insert (entry.bpm);
        // The tempo in the name is the clip's own.
        const auto clip = readClip (entry.file);
        // A MIDI file stores whole microseconds per quarter note, so a tempo may not come back
        // exactly: 174 BPM is stored as 344828, which reads as about 173.9998.
        EXPECT_NEAR (clip.bpm, entry.bpm, 0.01);
        EXPECT_EQ (clip.channels, std::set<int> { 1 });
    }
    // Equality, not inclusion: a missing group fails, and so does a clip filed under a new one.
    EXPECT_EQ (groups, (std::set<juce::String> { "Arp", "Bass", "Chords", "Lead", "Pad" }));
    EXPECT_GE (tempi.size(), 6u);
}

TEST (FactoryMidiClips, EveryPatternClipLoadsInWholeBarsAndInItsGroupsRegister)
{
    const auto library = buildPatternMidiLibrary (builtItems (FactoryContentKind::patternMidi));
    ASSERT_FALSE (library.empty());
    std::set<double> lengths;
    for (const auto& entry : library)
    {
        SCOPED_TRACE (entry.file.getFileName().toStdString());
        Pattern pattern;
        ASSERT_TRUE (loadPatternMidiEntry (entry, pattern));
        EXPECT_EQ (pattern.name, entry.name);
        const double length = pattern.states[0].length;
        EXPECT_TRUE (isWholeBars (length)) << length;
        EXPECT_LE (length, 16.0);
        lengths.insert (length);

        auto notes = pattern.copyNotes (0);
        ASSERT_FALSE (notes.empty());
        // The overlap check below compares neighbours, so it needs the notes in time order. Notes
        // with the same start may come out in either order without changing a result.
        std::sort (notes.begin(), notes.end(), [] (const auto& a, const auto& b) { return a.start < b.start; });
        const auto [low, high] = registerOf (entry.group);
        std::set<double> starts;
        for (const auto& n : notes)
        {
            EXPECT_GE (n.pitch, low);
            EXPECT_LE (n.pitch, high);
            EXPECT_LE (n.start + n.duration, length + 1.0e-6) << "a note past the loop's end";
            EXPECT_GT (n.velocity, 0.2f);
            starts.insert (n.start);
        }

        // Chord clips may overlap where a line may not: in a line, a note at beat 0 lasting one
        // beat fails when the next starts at 0.5. Chord notes are counted by their exact start, so
        // one strummed a little later would not count.
        if (entry.group == "Chords" || entry.group == "Pad")
        {
            // Chords: at least three notes start together at the top of the clip.
            const auto together = std::count_if (notes.begin(), notes.end(), [&] (const auto& n) { return n.start == notes[0].start; });
            EXPECT_GE (together, 3);
        }
        else
        {
            // Lines: one note at a time, and more than one pitch.
            for (size_t i = 1; i < notes.size(); ++i)
                EXPECT_LE (notes[i - 1].start + notes[i - 1].duration, notes[i].start + 1.0e-6) << "overlap at beat " << notes[i].start;
            EXPECT_GT (readClip (entry.file).pitches.size(), 1u);
        }
    }
    // Collected over the whole library; lengths of 4, 8 and 16 beats are enough to pass.
    EXPECT_GE (lengths.size(), 3u) << "clips of one, two and four bars";
}

TEST (FactoryMidiClips, TheDrumCatalogueNamesKnownKitsAndTempi)
{
    const auto library = buildDrumMidiLibrary (builtItems (FactoryContentKind::drumMidi));
    ASSERT_GE (library.size(), 16u);
    std::set<juce::String> shown;
    std::set<int> kits, tempi;
    for (const auto& entry : library)
    {
        SCOPED_TRACE (entry.file.getFileName().toStdString());
        EXPECT_GE (entry.kitIndex, 1);
        EXPECT_LE (entry.kitIndex, 25);
        EXPECT_FALSE (getDrumKitName (entry.kitIndex).startsWith ("Kit "));
        EXPECT_EQ (entry.displayName, getDrumKitName (entry.kitIndex) + " (" + juce::String (entry.bpm) + " BPM)");
        // The shown name holds just the kit and the tempo, so two grooves for the same kit need
        // different tempi.
        EXPECT_TRUE (shown.insert (entry.displayName).second) << "two grooves the menu cannot tell apart";
        kits.insert (entry.kitIndex);
        tempi.insert (entry.bpm);
        EXPECT_NEAR (readClip (entry.file).bpm, entry.bpm, 0.01);
    }
    EXPECT_GE (kits.size(), 16u);
    EXPECT_GE (tempi.size(), 8u);
}

TEST (FactoryMidiClips, EveryGrooveFillsTheLanesOfItsOwnDrumsWithShapedHits)
{
    const auto library = buildDrumMidiLibrary (builtItems (FactoryContentKind::drumMidi));
    ASSERT_FALSE (library.empty());
    int swung = 0;
    for (const auto& entry : library)
    {
        SCOPED_TRACE (entry.file.getFileName().toStdString());
        const auto clip = readClip (entry.file);
        EXPECT_EQ (clip.channels, std::set<int> { 10 }) << "General MIDI drums";

        Rhythm rhythm;
        ASSERT_TRUE (loadDrumMidiEntry (entry, rhythm));
        EXPECT_EQ (rhythm.name, entry.displayName);
        const auto& state = rhythm.states[0];
        EXPECT_TRUE (isWholeBars (state.length)) << state.length;

        // Every drum of the file is one of the eight lane notes and keeps its own lane.
        std::set<int> heard;
        std::set<float> velocities;
        bool offGrid = false;
        for (int lane = 0; lane < Rhythm::numLanes; ++lane)
        {
            const auto& l = state.lanes[(size_t) lane];
            // A groove need not use each lane, and the note of an empty lane goes unchecked.
            if (l.hits.empty())
                continue;
            EXPECT_EQ (l.midiNote, RhythmState::defaultLaneNotes[(size_t) lane]);
            heard.insert (l.midiNote);
            for (const auto& hit : l.hits)
            {
                // Strictly less: a hit at the length itself would already belong to the next round
                // of the loop.
                EXPECT_LT (hit.start, state.length);
                velocities.insert (hit.velocity);
                // Starts are in beats, so start * 4 is whole on the sixteenth grid and start * 3
                // on the triplet grid. A hit counts as swung when it misses both by more than
                // 0.02: 0.58 gives 2.32 and 1.74 and counts, while 2/3 gives 2.667 and 2.0 and is
                // a plain triplet. One such hit marks the whole groove.
                const double sixteenths = hit.start * 4.0, triplets = hit.start * 3.0;
                offGrid = offGrid || (std::abs (sixteenths - std::round (sixteenths)) > 0.02 && std::abs (triplets - std::round (triplets)) > 0.02);
            }
        }
        // Works both ways: a drum of the file that found no lane is missing from heard, and a lane
        // note the file does not play is one too many.
        EXPECT_EQ (heard, clip.pitches);
        EXPECT_GE (velocities.size(), 3u) << "accents and soft hits, not one level";
        swung += offGrid ? 1 : 0;
    }
    EXPECT_GE (swung, 3) << "some grooves swing";
}

TEST (FactoryMidiClips, TheGeneratorWritesTheSameBytesOnEveryRun)
{
    // The first word is the program's argument, the second the built folder to compare with. Each
    // kind gets its own TempFolder, so the file counts do not mix.
    for (const auto& [kind, folderName] : { std::pair { "pattern", "pattern_midi" }, std::pair { "drum", "drum_midi" } })
    {
        SCOPED_TRACE (kind);
        TempFolder again;
        const auto result = runProcess ({ builtProgram ("orvel_factory_midi_clips").getFullPathName().toStdString(), kind, again.get().getFullPathName().toStdString() });
        ASSERT_EQ (result.exitCode, 0) << result.err;

        const auto built = builtContentFolder().getChildFile (folderName).findChildFiles (juce::File::findFiles, false, "*.mid");
        const auto written = again.get().findChildFiles (juce::File::findFiles, false, "*");
        ASSERT_FALSE (built.isEmpty());
        // The new folder is listed in full, so an extra file that is not a .mid fails as well.
        EXPECT_EQ (written.size(), built.size());
        for (const auto& file : built)
        {
            juce::MemoryBlock a, b;
            ASSERT_TRUE (file.loadFileAsData (a));
            ASSERT_TRUE (again.get().getChildFile (file.getFileName()).loadFileAsData (b)) << file.getFileName();
            EXPECT_TRUE (a == b) << file.getFileName();
        }
    }
}

} // namespace orvel::test::factoryMidiClipsTest
