/*
 * Turns the MIDI files of the factory content into two sorted catalogues and loads a chosen entry
 * into a Pattern or a Rhythm. The builders take names, kit numbers and tempos from the item names
 * alone and do not read the files, so an unreadable clip is noticed only on loading. Loading first
 * reads the clip into a temporary Pattern, then copies from it and renames the node last, so a
 * failed read leaves the target untouched.
 */
#include "composition/midi/FactoryMidiLibrary.h"

#include "composition/midi/MidiImporter.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"

#include <algorithm>
#include <array>
#include <memory>

namespace orvel
{

namespace
{

/** The parts of a factory clip's name between underscores (two in a row give an empty part). */
juce::StringArray factoryClipNameParts (const juce::String& name)
{
    juce::StringArray parts;
    parts.addTokens (name, "_", {});
    return parts;
}

/** The leading integer of a name part; 120 when it is 0 or less (no digits, or "0"). */
int factoryClipTempo (const juce::String& part)
{
    const int bpm = part.getIntValue();
    return bpm > 0 ? bpm : 120;
}

std::vector<resources::FactoryItem> existingFactoryFiles (const std::vector<resources::FactoryItem>& items)
{
    std::vector<resources::FactoryItem> result;
    for (const auto& item : items)
        if (item.file.existsAsFile())
            result.push_back (item);
    return result;
}

/** The clip's notes in a Pattern of their own, or null when the file is unreadable or empty. */
std::unique_ptr<Pattern> readFactoryClip (const juce::File& file, const juce::String& name)
{
    const auto bytes = resources::loadFactoryItemData ({ file.getFileNameWithoutExtension(), file.getFileName(), file });
    if (bytes.isEmpty())
        return nullptr;
    return MidiImporter::createPatternFromMemory (bytes.getData(), bytes.getSize(), name);
}

void renameLoadedNode (CompositionNode& node, const juce::String& name)
{
    node.name = name;
    // A node may have no counter. Where it has one, the count goes up after the new name is
    // stored.
    if (node.changeCounter != nullptr)
        node.changeCounter->fetch_add (1);
}

} // namespace

std::vector<PatternMidiEntry> buildPatternMidiLibrary (const std::vector<resources::FactoryItem>& items)
{
    std::vector<PatternMidiEntry> entries;
    for (const auto& item : existingFactoryFiles (items))
    {
        PatternMidiEntry entry;
        const auto parts = factoryClipNameParts (item.name);
        // Night_Bass_95 gives name Night, group Bass and 95 BPM, and parts after the third are
        // ignored. A shorter name is kept whole at the default 120 BPM.
        if (parts.size() < 3)
        {
            entry.name = item.name;
            entry.group = "?";
        }
        else
        {
            entry.name = parts[0];
            entry.group = parts[1];
            entry.bpm = factoryClipTempo (parts[2]);
        }
        entry.file = item.file;
        entries.push_back (std::move (entry));
    }
    // Group ? sorts before groups that start with a letter and after those that start with a
    // digit. Clips equal in group and name keep the item order.
    std::stable_sort (entries.begin(), entries.end(), [] (const PatternMidiEntry& a, const PatternMidiEntry& b)
    {
        if (const int byGroup = a.group.compare (b.group); byGroup != 0)
            return byGroup < 0;
        return a.name.compare (b.name) < 0;
    });
    return entries;
}

std::vector<DrumMidiEntry> buildDrumMidiLibrary (const std::vector<resources::FactoryItem>& items)
{
    std::vector<DrumMidiEntry> entries;
    for (const auto& item : existingFactoryFiles (items))
    {
        DrumMidiEntry entry;
        const auto parts = factoryClipNameParts (item.name);
        // The first two parts are not used: a_b_3_110 gives kit 3 and the text Pinecone (110 BPM).
        // A shorter name keeps kit 0 and so sorts ahead of kits 1 and up.
        if (parts.size() < 4)
            entry.displayName = item.name;
        else
        {
            entry.kitIndex = parts[2].getIntValue();
            entry.bpm = factoryClipTempo (parts[3]);
            entry.displayName = getDrumKitName (entry.kitIndex) + " (" + juce::String (entry.bpm) + " BPM)";
        }
        entry.file = item.file;
        entries.push_back (std::move (entry));
    }
    std::stable_sort (entries.begin(), entries.end(), [] (const DrumMidiEntry& a, const DrumMidiEntry& b)
    {
        return a.kitIndex != b.kitIndex ? a.kitIndex < b.kitIndex : a.bpm < b.bpm;
    });
    return entries;
}

const std::vector<PatternMidiEntry>& getPatternMidiLibrary()
{
    static const auto library = buildPatternMidiLibrary (resources::getFactoryItems ((int) FactoryContentKind::patternMidi));
    return library;
}

const std::vector<DrumMidiEntry>& getDrumMidiLibrary()
{
    static const auto library = buildDrumMidiLibrary (resources::getFactoryItems ((int) FactoryContentKind::drumMidi));
    return library;
}

juce::String getDrumKitName (int index)
{
    static constexpr std::array<const char*, 25> kitNames {
        "Teacup", "Hatstand", "Pinecone", "Gumdrop", "Thimble", "Birdcage", "Washtub", "Kettle", "Lampshade",
        "Windchime", "Chalkline", "Paperclip", "Snowglobe", "Keyring", "Eggshell", "Buttonhook", "Hayloft",
        "Stovepipe", "Footstool", "Oilcan", "Rainspout", "Shoelace", "Saltshaker", "Mitten", "Pinwheel"
    };
    // Kit numbers start at 1 and array positions at 0, so 1 reads element 0 and 25 reads element
    // 24. 0, 26 and negative numbers fall through.
    if (index >= 1 && index <= (int) kitNames.size())
        return kitNames[(size_t) index - 1];
    return "Kit " + juce::String (index);
}

bool loadPatternMidiEntry (const PatternMidiEntry& entry, Pattern& pattern)
{
    const auto clip = readFactoryClip (entry.file, entry.name);
    if (clip == nullptr)
        return false;

    // The clip and the target each have an active state of their own, and the two indexes need not
    // match.
    const int clipState = clip->getActiveState();
    pattern.replaceNotes (clip->copyNotes (clipState));
    {
        // Only the target is locked, as the clip belongs to this call alone.
        const CompositionNode::GraphLock lock (pattern.nodeMutex);
        // The floor keeps a zero or tiny length from reaching the pattern: 0 becomes 0.0625, while
        // 4 stays 4.
        pattern.states[(size_t) pattern.getActiveState()].length = std::max (clip->states[(size_t) clipState].length, 0.0625);
    }
    renameLoadedNode (pattern, entry.name);
    return true;
}

bool loadDrumMidiEntry (const DrumMidiEntry& entry, Rhythm& rhythm)
{
    const auto clip = readFactoryClip (entry.file, entry.displayName);
    if (clip == nullptr)
        return false;
    rhythm.loadNotesFromPattern (*clip);
    renameLoadedNode (rhythm, entry.displayName);
    return true;
}

} // namespace orvel
