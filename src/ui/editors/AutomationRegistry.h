#pragma once

#include "song/automation/ParameterGesture.h"
#include "song/model/ParameterAddress.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace orvel
{

/** The description of an automatable parameter as the Song's parameter registry holds it. */
struct AutomationDescriptor
{
    song::ParameterAddress address;
    juce::String label;
    bool automatable = false;
};

/** What a node editor needs of the Song's parameter registry and controller: lookup, gesture
    reports and the two ways of showing automation. Message thread. */
class AutomationRegistry
{
public:
    virtual ~AutomationRegistry() = default;

    virtual std::optional<AutomationDescriptor> findDescriptor (const song::ParameterAddress& address) const = 0;
    /** Every descriptor whose owner is the given node. */
    virtual std::vector<AutomationDescriptor> getDescriptorsOf (const juce::Uuid& owner) const = 0;
    /** A slider gesture with the slider's plain value. */
    virtual void reportGesture (const song::ParameterAddress& address, song::ParameterGesturePhase phase,
                                song::ParameterChangeOrigin origin, double value) = 0;
    /** Shows the automation lane of a parameter of the live project. */
    virtual void requestShowAutomation (const song::ParameterAddress& address) = 0;
    /** Adds an automation lane for a parameter of a recipe copy at an occurrence. */
    virtual void addAutomationLane (const song::ParameterAddress& address, const juce::Uuid& occurrence) = 0;
};

} // namespace orvel
