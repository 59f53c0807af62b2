/*
 * Searches a given list of present ports for a stored one, letting a stored name outrank the
 * identifier, and looks up names by identifier. No state is kept.
 */
#include "composition/midi/MidiPortResolver.h"

namespace orvel
{

juce::String MidiPortResolver::resolve (const juce::Array<juce::MidiDeviceInfo>& present, const juce::String& identifier,
                                        const juce::String& name)
{
    // Without a stored name there is nothing to check the identifier against.
    if (name.isEmpty())
        return identifier;

    for (const auto& info : present)
        if (info.identifier == identifier && info.name == name)
            return identifier;

    for (const auto& info : present)
        if (info.name == name)
            return info.identifier;

    return identifier;
}

juce::String MidiPortResolver::nameOf (const juce::Array<juce::MidiDeviceInfo>& present, const juce::String& identifier)
{
    for (const auto& info : present)
        if (info.identifier == identifier)
            return info.name;
    return {};
}

} // namespace orvel
