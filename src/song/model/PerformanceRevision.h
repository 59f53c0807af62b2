#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <vector>

namespace orvel::song
{

/** One MIDI message of a performance at a beat of the song timeline (the message keeps its own
    timestamp as given). */
struct PerformanceEvent
{
    double beat = 0.0;
    juce::MidiMessage message;
};

/** One prepared result of playing a recipe: its MIDI events on the song's beat timeline, the
    controls captured with them and, for rendered or captured clips, audio kept in the sample
    store. Built by its producer, then shared as a pointer to const and never changed. */
struct PerformanceRevision
{
    static constexpr size_t maxEvents = 1000000;
    static constexpr size_t maxEncodedBytes = 67108864;
    static constexpr int maxMessageBytes = 65536;
    static constexpr double minSampleRate = 8000.0;
    static constexpr double maxSampleRate = 768000.0;

    PerformanceRevision();

    juce::Uuid id;
    juce::int64 recipeRevision = 1;
    juce::int64 seed = 1;
    double lengthBeats = 32.0;
    /** Sorted by beat; equal beats keep their order. */
    std::vector<PerformanceEvent> events;
    /** The sample store file of the performance's audio, or none. */
    juce::File audioFile;
    double sampleRate = 0.0;
    juce::int64 numSamples = 0;
    juce::ValueTree controls;
    /** The "Controls" property that gives how many seconds of release a render kept past the
        performance's length; absent for audio that ends with the performance. */
    static const juce::Identifier releaseSecondsKey;
    /** Names the audio in the sample store ("sampleHash", "sampleExt", "embeddedAudioName",
        "embeddedAudioFileName"). */
    juce::ValueTree audioReference;

    /** Imports the audio file into the sample store and keeps its reference. False, changing
        nothing, for no samples, a rate outside 8,000..768,000 Hz or a failed import. */
    bool setAudioAsset (const juce::File& file, juce::int64 numberOfSamples, double rate);

    /** The "Performance" tree, its events as one Base64 "MidiData" stream. */
    static juce::ValueTree toValueTree (const PerformanceRevision& performance);

    /** Reads a "Performance" tree (the binary "MidiData" or the older per-event "Midi" form);
        null when any check fails. The audio comes only from a sample store reference (or older
        embedded audio moved into the store), never from a stored path. */
    static std::shared_ptr<PerformanceRevision> fromValueTree (const juce::ValueTree& tree);
};

/** The sample store file that a tree's "sampleHash" and "sampleExt" name, or, when that entry is
    missing, the older "embeddedAudio" moved into the store (the tree then names the new entry
    and loses "embeddedAudio"). No file, and the tree unchanged, when neither yields one. */
juce::File restoreSampleReference (juce::ValueTree& tree);

} // namespace orvel::song
