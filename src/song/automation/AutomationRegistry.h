#pragma once

#include "song/automation/ParameterDescriptor.h"
#include "song/automation/ParameterGesture.h"
#include "song/model/ParameterAddress.h"

#include <vector>

namespace orvel::song
{

/** What a control's editor needs of a parameter registry: lookup, gesture reports and the two
    ways of asking for automation. The song parameter registry implements it for the live project;
    the Song workspace may put its own in front of a recipe copy. Message thread. */
class AutomationRegistry
{
public:
    virtual ~AutomationRegistry() = default;

    /** The descriptor of a control, null when none; valid until the registry changes. */
    virtual const ParameterDescriptor* findDescriptor (const ParameterAddress& address) const = 0;
    /** Every descriptor whose owner is the given object, in registration order. */
    virtual std::vector<ParameterDescriptor> getDescriptorsOf (const juce::Uuid& owner) const = 0;
    /** A gesture on a control with its plain value. */
    virtual void reportGesture (const ParameterAddress& address, ParameterGesturePhase phase, float plainValue,
                                ParameterChangeOrigin origin) = 0;
    /** Asks for the song automation lane of a control to be shown (made when missing). */
    virtual void requestShowAutomation (const ParameterAddress& address) = 0;
    /** Asks for an automation lane of a control tied to one clip occurrence. */
    virtual void addAutomationLane (const ParameterAddress& address, const juce::Uuid& occurrence) = 0;
};

} // namespace orvel::song
