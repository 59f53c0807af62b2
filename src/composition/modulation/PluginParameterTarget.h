#pragma once

#include "composition/modulation/ModTarget.h"

namespace orvel
{

/** A parameter of a Plugin node's engine plug-in as a modulation target. Its id is the node's id
    text + ":" + the parameter id, which the project forms as "plugin:" + the engine parameter's id. */
class PluginParameterTarget : public ModTarget
{
public:
    PluginParameterTarget (const juce::String& nodeIdText, const juce::String& parameterIdText,
                           const juce::String& targetDisplayName, float minimumValue, float maximumValue,
                           float defaultValueToUse)
        : ModTarget (nodeIdText + ":" + parameterIdText, targetDisplayName, minimumValue, maximumValue,
                     defaultValueToUse),
          nodeId (nodeIdText),
          parameterId (parameterIdText)
    {
    }

    const juce::String nodeId;
    const juce::String parameterId;
};

} // namespace orvel
