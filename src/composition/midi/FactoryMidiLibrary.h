#pragma once

#include "base/FactoryResources.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace orvel
{

class Pattern;
class Rhythm;

/** A factory pattern clip: a file named "<name>_<group>_<bpm>.mid". */
struct PatternMidiEntry
{
    juce::String name;
    juce::String group;
    int bpm = 120;
    juce::File file;
};

/** A factory drum groove: a file named "<any>_<any>_<kit index>_<bpm>.mid". */
struct DrumMidiEntry
{
    juce::String displayName;
    int kitIndex = 0;
    int bpm = 120;
    juce::File file;
};

/** The pattern clips of the factory content, ordered by group and then name (code-point order,
    so upper case sorts first). Built once, on first use, from any thread; never changed after. */
const std::vector<PatternMidiEntry>& getPatternMidiLibrary();
/** The drum grooves of the factory content, ordered by kit index and then tempo. Built once. */
const std::vector<DrumMidiEntry>& getDrumMidiLibrary();

/** The catalogues made from factory items (items whose file is missing are left out). */
std::vector<PatternMidiEntry> buildPatternMidiLibrary (const std::vector<resources::FactoryItem>& items);
std::vector<DrumMidiEntry> buildDrumMidiLibrary (const std::vector<resources::FactoryItem>& items);

/** "Teacup" for 1 up to "Pinwheel" for 25; "Kit " and the number for any other index. */
juce::String getDrumKitName (int index);

/** Replaces the notes and length of the Pattern's active state by the clip's and names the node
    after the entry. False, with the node unchanged, when the clip cannot be read or holds no
    notes. Message thread. */
bool loadPatternMidiEntry (const PatternMidiEntry& entry, Pattern& pattern);
/** Replaces the hits and length of the Rhythm's active state by the groove's, lane by drum note,
    and names the node after the entry. False, with the node unchanged, on an unreadable groove. */
bool loadDrumMidiEntry (const DrumMidiEntry& entry, Rhythm& rhythm);

} // namespace orvel
