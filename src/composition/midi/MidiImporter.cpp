/*
 * Reads MIDI data into the active state of a Pattern. The file and memory entry points check the
 * size, parse, and end in importSequence, which settles the time base, pairs the notes of each
 * track with a fresh reader, merges them by start time and caps their number. Only then does it
 * touch the Pattern, first replacing the notes and then setting the length.
 */
#include "composition/midi/MidiImporter.h"

#include "composition/sources/Pattern.h"
#include "base/Logger.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <set>

namespace orvel
{

namespace
{
/** Turns a time stamp in ticks into beats by the file's time format; nullopt for a format that
    counts nothing (a division of 0, or SMPTE with 0 frames or subframes). */
struct MidiImportTimeBase
{
    double ticksPerQuarter = 0.0;   // > 0: ticks per quarter note
    double ticksPerSecond = 0.0;    // > 0: SMPTE frames x subframes
    double beatsPerSecond = 2.0;

    double toBeats (double ticks) const noexcept
    {
        // At 480 ticks per quarter, tick 960 is beat 2 whatever the tempo. At 25 frames of 40
        // subframes there are 1000 ticks per second, so tick 1000 at 120 BPM is also beat 2.
        return ticksPerQuarter > 0.0 ? ticks / ticksPerQuarter : ticks / ticksPerSecond * beatsPerSecond;
    }
};

std::optional<MidiImportTimeBase> makeMidiImportTimeBase (short timeFormat, double bpm)
{
    MidiImportTimeBase base;
    base.beatsPerSecond = bpm / 60.0;
    if (timeFormat > 0)
    {
        base.ticksPerQuarter = timeFormat;
        return base;
    }
    if (timeFormat < 0)
    {
        // The high byte holds the frame rate as a negative number and the low byte the subframes:
        // bytes E7 28 (hex) give 25 frames of 40 subframes.
        const int framesPerSecond = -(timeFormat >> 8);
        const int subframes = timeFormat & 0xff;
        if (framesPerSecond > 0 && subframes > 0)
        {
            base.ticksPerSecond = framesPerSecond * subframes;
            return base;
        }
    }
    return std::nullopt;
}

// A note-on waiting for its note-off. The time stays in ticks until the note is produced.
struct MidiImportPending
{
    double ticks;
    float velocity;
};

/** One track's note pairing; keys are channel x 128 + note number. */
class MidiImportTrackReader
{
public:
    explicit MidiImportTrackReader (const MidiImportTimeBase& b) : base (b) {}

    void read (const juce::MidiMessageSequence& track)
    {
        for (int i = 0; i < track.getNumEvents(); ++i)
        {
            const auto& m = track.getEventPointer (i)->message;
            // A note-on with velocity 0 is refused here and accepted by the note-off test below,
            // as MIDI files often end notes that way.
            if (m.isNoteOn (false))
                noteOn (m.getTimeStamp(), m.getChannel() * 128 + m.getNoteNumber(), m.getFloatVelocity());
            else if (m.isNoteOff (true))
                noteOff (m.getTimeStamp(), m.getChannel() * 128 + m.getNoteNumber());
        }

        // Notes that never end last one beat, key by key, oldest first.
        for (auto& [key, list] : pending)
            for (const auto& p : list)
                produce (base.toBeats (p.ticks), MidiImporter::unendedNoteBeats, key, p.velocity);

        // Notes were produced in the order they ended, with the unended ones last, so they still
        // need sorting by start.
        std::stable_sort (notes.begin(), notes.end(), [] (const PatternNote& a, const PatternNote& b) { return a.start < b.start; });
    }

    std::vector<PatternNote> notes;
    int notesPastEnd = 0;

private:
    void noteOn (double ticks, int key, float velocity)
    {
        // A note-off stored just before its note-on at the same time: the shortest note.
        if (const auto found = unmatchedOffs.find ({ ticks, key }); found != unmatchedOffs.end())
        {
            // The stored note-off is used up, so that it ends one note and not a later one at the
            // same tick.
            unmatchedOffs.erase (found);
            produce (base.toBeats (ticks), MidiImporter::minimumNoteBeats, key, velocity);
            return;
        }
        pending[key].push_back ({ ticks, velocity });
    }

    void noteOff (double ticks, int key)
    {
        const auto found = pending.find (key);
        if (found == pending.end() || found->second.empty())
        {
            // Kept for a note-on of the same key at exactly this tick; if none follows, it has no
            // effect.
            unmatchedOffs.insert ({ ticks, key });
            return;
        }
        // The oldest waiting note ends first. With one key on at ticks 0 and 240 and off at 480
        // and 960, 480 ticks per quarter give notes from beat 0 to 1 and from 0.5 to 2.
        const auto first = found->second.front();
        found->second.pop_front();
        const double start = base.toBeats (first.ticks);
        produce (start, std::max (MidiImporter::minimumNoteBeats, base.toBeats (ticks) - start), key, first.velocity);
    }

    void produce (double start, double duration, int key, float velocity)
    {
        // The finite check comes first because a NaN start would compare false against the limit
        // and get through.
        if (! std::isfinite (start) || start >= MidiImporter::maximumBeats)
        {
            ++notesPastEnd;
            return;
        }
        PatternNote n;
        n.start = start;
        n.duration = std::min (duration, MidiImporter::maximumBeats - start);
        // The minimum is applied after the cut and wins over it, so a note starting just before
        // maximumBeats can end slightly past it; importSequence limits the state's length
        // separately.
        n.duration = std::max (n.duration, MidiImporter::minimumNoteBeats);
        // Undoes the key: channel 3, note 60 is key 444, and 444 % 128 is 60 while 444 / 128 is 3.
        n.pitch = key % 128;
        n.channel = key / 128;
        n.velocity = velocity;
        n.timingOffset = 0.0;
        n.velocityVar = 0.0f;
        n.aftertouch = n.pressure = n.slide = n.pitchBend = 0.0f;
        notes.push_back (n);
    }

    // Held by reference, so the time base must outlive the reader.
    const MidiImportTimeBase& base;
    std::map<int, std::deque<MidiImportPending>> pending;
    std::set<std::pair<double, int>> unmatchedOffs;
};
} // namespace

//==============================================================================
double MidiImporter::findFileTempo (const juce::MidiFile& midiFile)
{
    // Each track's first tempo event overwrites the value, and a tempo close to 120 does not stop
    // the search, so a later track can still supply a different one.
    double bpm = 120.0;
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
    {
        const auto* track = midiFile.getTrack (t);
        for (int i = 0; i < track->getNumEvents(); ++i)
        {
            const auto& m = track->getEventPointer (i)->message;
            if (m.isTempoMetaEvent())
            {
                const double secondsPerQuarter = m.getTempoSecondsPerQuarterNote();
                if (secondsPerQuarter > 0.0)
                    bpm = 60.0 / secondsPerQuarter;
                break;
            }
        }
        if (std::abs (bpm - 120.0) > 0.1)
            break;
    }
    return bpm;
}

bool MidiImporter::importSequence (const juce::MidiFile& midiFile, Pattern& pattern, const Options& options)
{
    // The tempo matters only for SMPTE files; toBeats ignores it when ticks per quarter are known.
    const auto base = makeMidiImportTimeBase (midiFile.getTimeFormat(), findFileTempo (midiFile));
    if (! base.has_value())
    {
        ORVEL_LOG_ERROR ("MIDI file has no usable time division (%d)", (int) midiFile.getTimeFormat());
        return false;
    }

    std::vector<PatternNote> imported;
    int notesPastEnd = 0;
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
    {
        if (options.track >= 0 && t != options.track)
            continue;
        // A new reader for each track keeps a note-off in one track from ending a note in another.
        MidiImportTrackReader reader (*base);
        reader.read (*midiFile.getTrack (t));
        notesPastEnd += reader.notesPastEnd;
        imported.insert (imported.end(), reader.notes.begin(), reader.notes.end());
    }
    // Sorting across tracks before the cap means that the notes starting last are the ones
    // dropped, not simply those of the last track.
    std::stable_sort (imported.begin(), imported.end(), [] (const PatternNote& a, const PatternNote& b) { return a.start < b.start; });
    if ((int) imported.size() > maximumNotes)
    {
        notesPastEnd += (int) imported.size() - maximumNotes;
        imported.resize ((size_t) maximumNotes);
    }
    if (notesPastEnd > 0)
        ORVEL_LOG_WARN ("MIDI import left out %d notes past beat %.0f or past %d notes", notesPastEnd, maximumBeats, maximumNotes);

    // The notes are ordered by start, so the last one need not end last; each end has to be looked
    // at.
    double end = 0.0;
    for (const auto& n : imported)
        end = std::max (end, n.start + n.duration);

    std::vector<PatternNote> result;
    if (! options.replace)
        result = pattern.copyNotes (pattern.getActiveState());
    result.insert (result.end(), imported.begin(), imported.end());
    pattern.replaceNotes (std::move (result));

    int count = 0;
    double length = 0.0;
    {
        const CompositionNode::GraphLock lock (pattern.nodeMutex);
        auto& state = pattern.states[(size_t) pattern.getActiveState()];
        // Rounds up to whole bars of four beats: an end at 9.5 gives 12, while an end at exactly 8
        // stays 8. When nothing was imported the length is left as it was.
        if (end > 0.0)
            state.length = std::min (maximumBeats, std::max (minimumNoteBeats, std::ceil (end / 4.0) * 4.0));
        count = (int) state.notes.size();
        length = state.length;
    }
    ORVEL_LOG_INFO ("Imported MIDI: %d notes, length=%.1f beats", count, length);
    return count > 0;
}

bool MidiImporter::importFile (Pattern& pattern, const juce::File& file, const Options& options)
{
    const auto path = file.getFullPathName();
    std::unique_ptr<juce::FileInputStream> stream;
    if (file.existsAsFile())
        stream = file.createInputStream();
    if (stream == nullptr || ! stream->openedOk())
    {
        ORVEL_LOG_ERROR ("Failed to open MIDI file: %s", path.toRawUTF8());
        return false;
    }
    // Checked before parsing, so an oversized file is never read into memory.
    if (stream->getTotalLength() > maximumFileBytes)
    {
        ORVEL_LOG_ERROR ("MIDI file too large to import: %s", path.toRawUTF8());
        return false;
    }

    juce::MidiFile midiFile;
    // Passing false stops JUCE from matching notes and adding note-offs of its own;
    // MidiImportTrackReader does the pairing and needs the events as stored.
    if (! midiFile.readFrom (*stream, false))
    {
        ORVEL_LOG_ERROR ("Failed to parse MIDI file: %s", path.toRawUTF8());
        return false;
    }
    return importSequence (midiFile, pattern, options);
}

std::unique_ptr<Pattern> MidiImporter::createPatternFromFile (const juce::File& file)
{
    auto pattern = std::make_unique<Pattern>();
    pattern->name = file.getFileNameWithoutExtension();
    if (! importFile (*pattern, file, {}))
        return nullptr;
    return pattern;
}

std::unique_ptr<Pattern> MidiImporter::createPatternFromMemory (const void* data, size_t size, const juce::String& name)
{
    if (data == nullptr || size > (size_t) maximumFileBytes)
    {
        ORVEL_LOG_ERROR ("Failed to parse MIDI data for: %s", name.toRawUTF8());
        return nullptr;
    }
    // The stream reads the caller's bytes in place, so they must stay valid until parsing is done,
    // which is before this function returns.
    juce::MemoryInputStream stream (data, size, false);
    juce::MidiFile midiFile;
    if (! midiFile.readFrom (stream, false))
    {
        ORVEL_LOG_ERROR ("Failed to parse MIDI data for: %s", name.toRawUTF8());
        return nullptr;
    }
    auto pattern = std::make_unique<Pattern>();
    pattern->name = name;
    if (! importSequence (midiFile, *pattern, {}))
        return nullptr;
    return pattern;
}

} // namespace orvel
