#pragma once

#include "base/FactoryResources.h"

#include <memory>
#include <vector>

namespace orvel
{

class Granular;
class Slicer;
class Waveform;

/** The factory waves a sample node can load instead of a user file. A node loaded from the
    library remembers the entry's id in its presetWaveId instead of putting the audio into the
    sample store, and the library reloads it by that id when a project is opened.

    Each entry keeps its audio in memory as well, so it still loads when its factory file has
    gone. The process-wide library is made once, on first use, from the factory items of the
    waves kind; tests make their own from a folder of their own. Entries never change. */
class WaveLibrary
{
public:
    struct Entry
    {
        juce::String id;             // the factory file's name, e.g. "01.wav"
        juce::String name;           // display name, also the node's name and its copy's name
        juce::File file;
        const void* data = nullptr;  // the same audio in memory (owned by the library)
        int size = 0;
    };

    /** Entries from factory items, sorted by id; their files are read into memory here. */
    explicit WaveLibrary (const std::vector<resources::FactoryItem>& items);

    /** The process-wide library (thread-safe first use). */
    static WaveLibrary& getProcessLibrary();

    /** "Amber" ... "Ivory" for the numbers 1 to 9 at the start of the id, else "Wave <id>". */
    static juce::String nameForId (const juce::String& id);

    const std::vector<Entry>& getEntries() const noexcept { return entries; }
    /** The first entry with that id, or null. */
    const Entry* findEntry (const juce::String& id) const;

    /** Loads the entry's audio (its file, or its bytes in memory when the file is missing) with
        the node's memory load; presetWaveId is left alone. An unreadable or empty file loads nothing. */
    static void loadIntoWaveform (Waveform& node, const Entry& entry);
    static void loadIntoSlicer (Slicer& node, const Entry& entry);
    static void loadIntoGranular (Granular& node, const Entry& entry);

    /** A new Waveform holding a randomly chosen entry (its presetWaveId set); an empty Waveform
        when the library is empty; null when the chosen entry has neither a file nor bytes. */
    std::unique_ptr<Waveform> createRandomWaveform() const;

    /** Reloads the node's entry by its presetWaveId; false when the id is empty or unknown. */
    bool restorePresetWave (Waveform& node) const;
    bool restorePresetWave (Slicer& node) const;
    bool restorePresetWave (Granular& node) const;

private:
    std::vector<Entry> entries;
    std::vector<std::unique_ptr<juce::MemoryBlock>> storage;
};

} // namespace orvel
