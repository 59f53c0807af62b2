#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace orvel
{

class Pattern;

/** How a file is read into a Pattern. */
struct MidiImportOptions
{
    bool replace = true;   // empty the active state's notes first
    int track = -1;        // the one track to read; below 0 every track
};

/** Reads Standard MIDI Files (type 0, 1 or 2) into the active state of a Pattern: note-ons are
    paired with note-offs first in, first out per channel and key, times become beats, and the
    state's length becomes the notes' end rounded up to whole bars of four beats.

    Files counted in ticks per quarter note are placed by their ticks, so notes stay on their beats
    through tempo changes; files counted in SMPTE frames are placed by their seconds at the file's
    first tempo. Files without a usable time division are refused; notes past maximumBeats are
    left out and the length stays within it. Message thread; the Pattern's node mutex is taken
    while its notes and length change. */
class MidiImporter
{
public:
    using Options = MidiImportOptions;

    static constexpr double minimumNoteBeats = 0.0625;
    static constexpr double unendedNoteBeats = 1.0;
    static constexpr double maximumBeats = 4096.0;
    static constexpr int maximumNotes = 65536;
    static constexpr juce::int64 maximumFileBytes = 16 * 1024 * 1024;

    /** What the user is told when an import gives nothing. */
    static constexpr const char* failureReason = "It isn't a Standard MIDI File Orvel can read, or it has no notes in it.";

    /** Reads the file into the Pattern; true when its active state holds a note afterwards. A file
        that cannot be opened or parsed leaves the Pattern unchanged (ERROR logged). */
    static bool importFile (Pattern& pattern, const juce::File& file, const Options& options = {});

    /** The import proper, from a parsed file whose time stamps are still in ticks. */
    static bool importSequence (const juce::MidiFile& midiFile, Pattern& pattern, const Options& options = {});

    /** A new Pattern named after the file (without its extension) holding the file's notes, or
        null when the import gives none. */
    static std::unique_ptr<Pattern> createPatternFromFile (const juce::File& file);

    /** The same for a file's bytes held in memory (not copied); the Pattern is named `name`. */
    static std::unique_ptr<Pattern> createPatternFromMemory (const void* data, size_t size, const juce::String& name);

    /** The file's tempo in BPM: the first tempo event of each track in turn, until one differs
        from 120 by more than 0.1; 120 without any. */
    static double findFileTempo (const juce::MidiFile& midiFile);
};

} // namespace orvel
