#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace orvel
{

/** What a node editor reads of the project's modulation matrix for one target id (the node's id
    text followed by ":parameter" or ":plugin:parameter"). Implemented over the matrix. */
class EditorModulationView
{
public:
    virtual ~EditorModulationView() = default;

    /** Whether any route modulates the target. */
    virtual bool hasRoutesForTarget (const juce::String& targetId) const = 0;
    /** The colour of the source of the target's first route, when that source exists. */
    virtual std::optional<juce::Colour> getFirstRouteSourceColour (const juce::String& targetId) const = 0;
    /** The target's current (modulated) value, when the matrix knows the target. */
    virtual std::optional<double> getTargetCurrentValue (const juce::String& targetId) const = 0;
};

} // namespace orvel
