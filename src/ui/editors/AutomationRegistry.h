#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace orvel
{

/** One automatable parameter of a node: owner node id, parameter id and, for a copy inside a
    Song recipe, the occurrence. The empty address has a null owner and an empty parameter id. */
struct AutomationAddress
{
    juce::Uuid owner { juce::Uuid::null() };
    juce::String parameterId;
    juce::Uuid occurrence { juce::Uuid::null() };

    bool isValid() const { return ! owner.isNull() && parameterId.isNotEmpty(); }
    bool operator== (const AutomationAddress& o) const
    {
        return owner == o.owner && parameterId == o.parameterId && occurrence == o.occurrence;
    }
};

/** The description of an automatable parameter as the Song's parameter registry holds it. */
struct AutomationDescriptor
{
    AutomationAddress address;
    juce::String label;
    bool automatable = false;
};

/** What a node editor needs of the Song's parameter registry and controller: lookup, gesture
    reports and the two ways of showing automation. Message thread. */
class AutomationRegistry
{
public:
    virtual ~AutomationRegistry() = default;

    virtual std::optional<AutomationDescriptor> findDescriptor (const AutomationAddress& address) const = 0;
    /** Every descriptor whose owner is the given node. */
    virtual std::vector<AutomationDescriptor> getDescriptorsOf (const juce::Uuid& owner) const = 0;
    /** A slider gesture: phase 0 start, 1 change, 2 end; origin 0 is the user. */
    virtual void reportGesture (const AutomationAddress& address, int phase, int origin, double value) = 0;
    /** Shows the automation lane of a parameter of the live project. */
    virtual void requestShowAutomation (const AutomationAddress& address) = 0;
    /** Adds an automation lane for a parameter of a recipe copy at an occurrence. */
    virtual void addAutomationLane (const AutomationAddress& address, const juce::Uuid& occurrence) = 0;
};

} // namespace orvel
