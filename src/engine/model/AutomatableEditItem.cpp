/*
 * Keeps parameters in the order they were added and unbinds each from its state property before
 * letting go of it, because a reference held elsewhere may outlive this item.
 */
#include "engine/model/AutomatableEditItem.h"

namespace orvel::engine
{

AutomatableEditItem::~AutomatableEditItem()
{
    clearAutomatableParameters();
}

void AutomatableEditItem::addAutomatableParameter (const AutomatableParameter::Ptr& p)
{
    // Ids must be unique, since the lookup by id stops at the first match.
    jassert (p != nullptr && getAutomatableParameterByID (p->getParameterID()) == nullptr);
    parameters.add (p);
}

void AutomatableEditItem::clearAutomatableParameters()
{
    for (auto* p : parameters)
        p->detachFromCurrentValue();
    parameters.clear();
}

juce::Array<AutomatableParameter*> AutomatableEditItem::getAutomatableParameters() const
{
    juce::Array<AutomatableParameter*> list;
    for (auto* p : parameters)
        list.add (p);
    return list;
}

AutomatableParameter::Ptr AutomatableEditItem::getAutomatableParameterByID (const juce::String& paramID) const
{
    for (auto* p : parameters)
        if (p->getParameterID() == paramID)
            return p;
    return {};
}

} // namespace orvel::engine
