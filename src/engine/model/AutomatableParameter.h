#pragma once

#include "engine/model/AutomationCurve.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cmath>
#include <memory>

namespace orvel::engine
{

class AutomatableEditItem;
class TempoSequence;

/** One automatable value of a plug-in. It holds its explicit value in an atomic (readable on
    any thread) and may be bound to a float property of a state tree through a CachedValue:
    the parameter then follows the property and writes its own changes back, so the two never
    disagree. Values outside the range are clamped and snapped to its interval; NaN gives the
    default. Set and bind on the message thread. */
class AutomatableParameter : public juce::ReferenceCountedObject,
                             private juce::ValueTree::Listener
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AutomatableParameter>;

    struct Listener
    {
        virtual ~Listener() = default;
        /** The explicit value changed (called on the message thread). */
        virtual void currentValueChanged (AutomatableParameter&) = 0;
    };

    AutomatableParameter (AutomatableEditItem& owner, const juce::String& paramID, const juce::String& name,
                          juce::NormalisableRange<float> range, float defaultValue,
                          const juce::String& unitLabel = {});
    ~AutomatableParameter() override;

    const juce::String& getParameterID() const noexcept { return paramID; }
    const juce::String& getParameterName() const noexcept { return paramName; }
    const juce::String& getLabel() const noexcept { return label; }
    const juce::NormalisableRange<float>& getValueRange() const noexcept { return range; }
    float getDefaultValue() const noexcept { return defaultValue; }
    AutomatableEditItem& getOwner() const noexcept { return owner; }

    /** Discrete parameters: a fixed number of states, optionally with labels. */
    void setDiscrete (int numStates, juce::StringArray stateLabels = {});
    bool isDiscrete() const noexcept { return numberOfStates > 0; }
    int getNumberOfStates() const noexcept { return numberOfStates; }
    const juce::StringArray& getStateLabels() const noexcept { return labels; }
    float getValueForState (int state) const;
    int getStateForValue (float value) const;

    juce::String valueToString (float value) const;

    /** Clamps and snaps a value into the range; NaN gives the default. */
    float sanitise (float value) const noexcept;

    /** Binds the parameter to the cached value's property: it takes the property's value now. */
    void attachToCurrentValue (juce::CachedValue<float>&);
    void detachFromCurrentValue();
    bool isAttached() const noexcept { return attachedValue != nullptr; }

    /** The name of the bound state property, empty when unbound. */
    juce::String getBoundPropertyName() const { return attachedValue != nullptr ? boundProperty.toString() : juce::String(); }

    /** Sets the explicit value, writes the bound property and notifies listeners when asked. */
    void setParameter (float value, juce::NotificationType);
    void setNormalisedParameter (float normalised, juce::NotificationType);

    float getCurrentExplicitValue() const noexcept { return currentValue.load (std::memory_order_relaxed); }
    /** The value playback uses: the unmodulated value with the modulation offset added, clamped
        to the range. Any thread. */
    float getCurrentValue() const noexcept
    {
        const float value = getUnmodulatedValue();
        const float offset = modulationOffset.load (std::memory_order_relaxed);
        return offset == 0.0f ? value : sanitise (value + offset);
    }
    /** The curve's value at the last block start while the edit reads automation and the curve
        is active, else the explicit value. Any thread. */
    float getUnmodulatedValue() const noexcept
    {
        if (automationActive.load (std::memory_order_relaxed) && curve != nullptr && curve->getLiveSnapshot() != nullptr)
            return automatedValue.load (std::memory_order_relaxed);
        return getCurrentExplicitValue();
    }
    float getCurrentNormalisedValue() const noexcept { return range.convertTo0to1 (getCurrentValue()); }

    void addListener (Listener* l) { listeners.addIfNotAlreadyThere (l); }
    void removeListener (Listener* l) { listeners.removeFirstMatchingValue (l); }

    /** Gives the parameter its automation curve, kept under the given tree (message thread). */
    void setCurveParent (const juce::ValueTree& parent, juce::UndoManager*);
    /** The curve; null for a parameter that cannot be automated. */
    AutomationCurve* getCurve() const noexcept { return curve.get(); }
    bool hasActiveCurve() const noexcept { return curve != nullptr && curve->getLiveSnapshot() != nullptr; }

    /** Rendering thread, once per block: reads the curve at the block's start time. */
    void updateFromAutomation (double editSeconds, const TempoSequence&, bool automationRead) noexcept;

    /** Modulation riding on the value: playback adds this offset (in the parameter's own units)
        to the unmodulated value, while the explicit value, its bound property and everything
        saved keep what was set. 0 is none; a value that is not finite counts as 0. Any thread,
        lock-free: the modulation step writes it, the rendering thread reads it per block. */
    void setModulationOffset (float offset) noexcept
    {
        modulationOffset.store (std::isfinite (offset) ? offset : 0.0f, std::memory_order_relaxed);
    }
    float getModulationOffset() const noexcept { return modulationOffset.load (std::memory_order_relaxed); }

    /** Rendering thread, once per block, for a parameter its plug-in lists as modulated: hands
        the value playback uses to whatever lies behind the parameter (a hosted plug-in's own
        parameter). Parameters whose owner reads getCurrentValue itself do nothing. */
    virtual void applyModulationForBlock() noexcept {}
    /** Whether the parameter takes no modulation and nothing behind it holds a modulated value
        any more, so that its plug-in may stop listing it (message thread). */
    virtual bool isModulationSettled() const noexcept { return getModulationOffset() == 0.0f; }

protected:
    /** Called after setParameter stored a new explicit value (message thread). */
    virtual void explicitValueSet (float) {}
    /** Called on the rendering thread with each block's curve value. */
    virtual void automationValueApplied (float) noexcept {}
    /** Stores the explicit value only: no property, no listeners (any thread). */
    void storeExplicitValue (float v) noexcept { currentValue.store (sanitise (v), std::memory_order_relaxed); }

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void takeValueFromTree (bool notify);
    void notifyListeners();

    AutomatableEditItem& owner;
    const juce::String paramID, paramName, label;
    const juce::NormalisableRange<float> range;
    const float defaultValue;
    int numberOfStates = 0;
    juce::StringArray labels;

    std::atomic<float> currentValue;
    std::atomic<float> automatedValue { 0.0f };
    std::atomic<bool> automationActive { false };
    std::atomic<float> modulationOffset { 0.0f };
    std::unique_ptr<AutomationCurve> curve;
    juce::CachedValue<float>* attachedValue = nullptr;
    juce::ValueTree boundTree;
    juce::Identifier boundProperty;
    bool isWritingProperty = false;

    juce::Array<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE (AutomatableParameter)
};

} // namespace orvel::engine
