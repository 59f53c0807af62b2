/*
 * Keeps the factory waves in memory, sorted by id, and loads them into sample nodes. The three
 * node types share one template, which picks the bytes from disk or memory and hands them to the
 * node's own loadAudioFromMemory. Restoring a project goes from the node's presetWaveId through
 * findEntry to that load; a random pick loads the same way and then records the id. Entries stay
 * fixed once the constructor ends, so lookups take no lock, while the shared random generator has
 * its own mutex.
 */
#include "composition/nodes/samples/WaveLibrary.h"

#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "base/Logger.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <random>

namespace orvel
{

namespace
{
/** Reads the entry's audio: the file's bytes when it exists (nothing when it cannot be read or
    is empty), else the bytes kept in memory. */
juce::MemoryBlock waveEntryBytes (const WaveLibrary::Entry& entry, bool& fromMemory)
{
    // A file that exists wins over the memory copy even when it turns out unreadable: the flag
    // stays false and the caller warns instead of falling back.
    fromMemory = ! entry.file.existsAsFile();
    if (fromMemory)
        return {};
    juce::MemoryBlock bytes;
    // A failed read may leave some bytes behind; clearing them makes size 0 the one sign of
    // failure.
    if (! entry.file.loadFileAsData (bytes))
        bytes.reset();
    return bytes;
}

template <typename Node>
void loadWaveEntryInto (Node& node, const WaveLibrary::Entry& entry)
{
    // The bytes read from disk live only until this function returns, so a node's load must be
    // done with the pointer by then.
    bool fromMemory = false;
    const auto bytes = waveEntryBytes (entry, fromMemory);
    if (fromMemory)
        node.loadAudioFromMemory (entry.data, (size_t) entry.size, entry.name);
    else if (bytes.getSize() > 0)
        node.loadAudioFromMemory (bytes.getData(), bytes.getSize(), entry.name);
    else
        ORVEL_LOG_WARN ("WaveLibrary: %s is empty or unreadable", entry.file.getFullPathName().toRawUTF8());
}

// Hands out the generator together with its mutex; the caller must hold that mutex while drawing,
// since the generator's state changes with each draw.
std::mt19937& waveLibraryRandom (std::mutex*& guard)
{
    static std::mutex lock;
    static std::mt19937 generator { std::random_device {}() };
    guard = &lock;
    return generator;
}
} // namespace

WaveLibrary::WaveLibrary (const std::vector<resources::FactoryItem>& items)
{
    for (const auto& item : items)
    {
        // Each block sits behind its own pointer, so the address stored in the entry holds while
        // the vectors grow and the pointer moves into storage.
        auto bytes = std::make_unique<juce::MemoryBlock> (resources::loadFactoryItemData (item));
        Entry entry;
        entry.id = item.fileName;
        entry.name = nameForId (item.fileName);
        entry.file = item.file;
        // The entry's size is an int; an empty or larger block leaves data null, and such an entry
        // can load from its file alone.
        if (bytes->getSize() > 0 && bytes->getSize() <= (size_t) INT_MAX)
        {
            entry.data = bytes->getData();
            entry.size = (int) bytes->getSize();
        }
        entries.push_back (entry);
        storage.push_back (std::move (bytes));
    }
    // Ids sort as text, so "10.wav" comes before "2.wav". Only entries is reordered: its indexes
    // need not match those of storage afterwards.
    std::stable_sort (entries.begin(), entries.end(),
                      [] (const Entry& a, const Entry& b) { return a.id.compare (b.id) < 0; });
}

WaveLibrary& WaveLibrary::getProcessLibrary()
{
    static WaveLibrary library (resources::getFactoryItems ((int) FactoryContentKind::waves));
    return library;
}

juce::String WaveLibrary::nameForId (const juce::String& id)
{
    static const char* const names[] = { "Amber", "Breeze", "Crystal", "Drift", "Echo",
                                         "Frost", "Glaze",  "Haze",    "Ivory" };
    // "01.wav" gives "01", then 1 and "Amber"; "007" gives 7 and "Glaze"; "10.wav" gives 10 and so
    // "Wave 10.wav".
    const auto digits = id.initialSectionContainingOnly ("0123456789");
    // Only short runs of digits can name 1 to 9; longer ones would overflow the integer.
    const auto number = digits.isNotEmpty() && digits.trimCharactersAtStart ("0").length() <= 2 ? digits.getIntValue() : 0;
    if (number >= 1 && number <= 9)
        return names[number - 1];
    return "Wave " + id;
}

// The pointer leads into entries and lasts as long as the library.
const WaveLibrary::Entry* WaveLibrary::findEntry (const juce::String& id) const
{
    for (const auto& entry : entries)
        if (entry.id == id)
            return &entry;
    return nullptr;
}

void WaveLibrary::loadIntoWaveform (Waveform& node, const Entry& entry)
{
    loadWaveEntryInto (node, entry);
}

void WaveLibrary::loadIntoSlicer (Slicer& node, const Entry& entry)
{
    loadWaveEntryInto (node, entry);
}

void WaveLibrary::loadIntoGranular (Granular& node, const Entry& entry)
{
    loadWaveEntryInto (node, entry);
}

std::unique_ptr<Waveform> WaveLibrary::createRandomWaveform() const
{
    // Must come before the draw: with no entries, size() - 1 would wrap round to a huge index.
    if (entries.empty())
        return std::make_unique<Waveform>();

    size_t index = 0;
    {
        std::mutex* guard = nullptr;
        auto& generator = waveLibraryRandom (guard);
        const std::lock_guard<std::mutex> lock (*guard);
        index = std::uniform_int_distribution<size_t> (0, entries.size() - 1) (generator);
    }

    const auto& entry = entries[index];
    if (! entry.file.existsAsFile() && (entry.data == nullptr || entry.size <= 0))
        return nullptr;

    auto node = std::make_unique<Waveform>();
    loadIntoWaveform (*node, entry);
    node->sample.presetWaveId = entry.id;
    return node;
}

// True means the id was found, not that audio was loaded: an unreadable file only logs a warning.
bool WaveLibrary::restorePresetWave (Waveform& node) const
{
    const auto* entry = node.sample.presetWaveId.isEmpty() ? nullptr : findEntry (node.sample.presetWaveId);
    if (entry == nullptr)
        return false;
    loadIntoWaveform (node, *entry);
    return true;
}

bool WaveLibrary::restorePresetWave (Slicer& node) const
{
    const auto* entry = node.sample.presetWaveId.isEmpty() ? nullptr : findEntry (node.sample.presetWaveId);
    if (entry == nullptr)
        return false;
    loadIntoSlicer (node, *entry);
    return true;
}

bool WaveLibrary::restorePresetWave (Granular& node) const
{
    const auto* entry = node.sample.presetWaveId.isEmpty() ? nullptr : findEntry (node.sample.presetWaveId);
    if (entry == nullptr)
        return false;
    loadIntoGranular (node, *entry);
    return true;
}

} // namespace orvel
