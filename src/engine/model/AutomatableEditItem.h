#pragma once

#include "engine/model/AutomatableParameter.h"

namespace orvel::engine
{

/** Owner of an ordered list of automatable parameters. Hosted plug-ins may rebuild the list;
    callers then find parameters again by id. */
class AutomatableEditItem
{
public:
    AutomatableEditItem() = default;
    virtual ~AutomatableEditItem();

    virtual juce::String getItemName() const = 0;

    void addAutomatableParameter (const AutomatableParameter::Ptr&);
    void clearAutomatableParameters();

    int getNumAutomatableParameters() const noexcept { return parameters.size(); }
    AutomatableParameter* getAutomatableParameter (int index) const { return parameters[index].get(); }
    juce::Array<AutomatableParameter*> getAutomatableParameters() const;
    AutomatableParameter::Ptr getAutomatableParameterByID (const juce::String& paramID) const;

private:
    juce::ReferenceCountedArray<AutomatableParameter> parameters;

    JUCE_DECLARE_NON_COPYABLE (AutomatableEditItem)
};

} // namespace orvel::engine
