#pragma once

#include "song/automation/AutomationRegistry.h"
#include "song/automation/ParameterBinding.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace orvel::song
{

/** A captured plain value of a live control. */
struct CapturedParameterValue
{
    ParameterAddress address;
    float value = 0.0f;
};

/** Every control song automation can name: descriptors and bindings in registration order (index
    i of both describes one control), an alias table from older addresses to current ones, and the
    two callbacks through which controls ask for their lane and report gestures. The owner (the
    song controller) sets the callbacks. Message thread only. */
class SongParameterRegistry : public AutomationRegistry
{
public:
    using ShowAutomationCallback = std::function<void (const ParameterAddress&)>;
    using GestureCallback = std::function<void (const ParameterAddress&, ParameterGesturePhase, float, ParameterChangeOrigin)>;

    /** Makes sure the address has a song automation lane and shows it. */
    ShowAutomationCallback onShowAutomation;
    /** Feeds Touch and Latch recording. */
    GestureCallback onGesture;

    /** Registers a control; a second registration of an equal address takes the first's place,
        whose binding becomes inactive. Empty (and nothing registered) for an address without owner
        or parameter id. */
    std::shared_ptr<ParameterBinding> add (ParameterDescriptor descriptor);
    /** Alias-resolved, occurrence ignored; empty when none. */
    std::shared_ptr<ParameterBinding> findBinding (const ParameterAddress& address) const;
    const ParameterDescriptor* findDescriptor (const ParameterAddress& address) const override;
    std::vector<ParameterDescriptor> getDescriptorsOf (const juce::Uuid& owner) const override;
    /** One alias step; the caller's occurrence id is kept. */
    ParameterAddress resolveAlias (const ParameterAddress& address) const;
    /** Both addresses are stored without occurrence; a second alias from one address replaces the first. */
    void addAlias (const ParameterAddress& from, const ParameterAddress& to);
    /** Deactivates every binding, then drops bindings, descriptors and aliases. */
    void clear();
    /** Stores every active binding's live value as its cached value. */
    void refreshCachedValues();
    /** The finite values of the active `Live` controls (only the shared ones when asked). */
    std::vector<CapturedParameterValue> captureValues (bool onlyShared) const;

    void requestShowAutomation (const ParameterAddress& address) override;
    void reportGesture (const ParameterAddress& address, ParameterGesturePhase phase, float plainValue,
                        ParameterChangeOrigin origin) override;
    /** A lane for a clip occurrence goes through onShowAutomation with that occurrence in the address. */
    void addAutomationLane (const ParameterAddress& address, const juce::Uuid& occurrence) override;

    const std::vector<std::shared_ptr<ParameterBinding>>& getBindings() const noexcept { return bindings; }
    const std::vector<ParameterDescriptor>& getDescriptors() const noexcept { return descriptors; }

private:
    int indexOf (const ParameterAddress& address) const noexcept;

    std::vector<std::shared_ptr<ParameterBinding>> bindings;
    std::vector<ParameterDescriptor> descriptors;
    std::vector<std::pair<ParameterAddress, ParameterAddress>> aliases;
};

} // namespace orvel::song
