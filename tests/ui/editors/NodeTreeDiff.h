#pragma once

// The saved properties of a node that differ between two of its saved trees, by path, so that a
// test can say "this control changed exactly this field".

#include <juce_data_structures/juce_data_structures.h>

#include <set>
#include <string>

namespace orvel::test
{

inline void collectTreeChanges (const juce::ValueTree& before, const juce::ValueTree& after, const std::string& path,
                                std::set<std::string>& changed)
{
    std::set<juce::Identifier> names;
    for (int i = 0; i < before.getNumProperties(); ++i)
        names.insert (before.getPropertyName (i));
    for (int i = 0; i < after.getNumProperties(); ++i)
        names.insert (after.getPropertyName (i));
    for (const auto& name : names)
        if (before[name] != after[name] || before.hasProperty (name) != after.hasProperty (name))
            changed.insert (path + name.toString().toStdString());

    const int children = juce::jmax (before.getNumChildren(), after.getNumChildren());
    for (int i = 0; i < children; ++i)
        collectTreeChanges (before.getChild (i), after.getChild (i),
                            path + (before.getChild (i).isValid() ? before.getChild (i) : after.getChild (i)).getType().toString().toStdString()
                                + "[" + std::to_string (i) + "].",
                            changed);
}

/** The property paths ("steps", "State[1].text") that differ between two saved trees. */
inline std::set<std::string> treeChanges (const juce::ValueTree& before, const juce::ValueTree& after)
{
    std::set<std::string> changed;
    collectTreeChanges (before, after, {}, changed);
    return changed;
}

} // namespace orvel::test
