/*
 * Moves one value between the atomic that other threads read, the bound state property and the
 * automation curve. setParameter pushes a value out to the property, valueTreePropertyChanged
 * pulls outside changes in, and a flag shared by both keeps a write from coming back as a change.
 * Both paths pass through sanitise. updateFromAutomation stores the curve's value apart from the
 * explicit one, so what was set survives automation.
 */
#include "engine/model/AutomatableParameter.h"

#include <cmath>

namespace orvel::engine
{

AutomatableParameter::AutomatableParameter (AutomatableEditItem& o, const juce::String& id, const juce::String& name,
                                            juce::NormalisableRange<float> r, float def, const juce::String& unitLabel)
    : owner (o), paramID (id), paramName (name), label (unitLabel), range (std::move (r)),
      defaultValue (def), currentValue (def)
{
    jassert (range.start <= def && def <= range.end);
}

AutomatableParameter::~AutomatableParameter()
{
    detachFromCurrentValue();
}

// A count of 0 or below makes the parameter continuous.
void AutomatableParameter::setDiscrete (int numStates, juce::StringArray stateLabels)
{
    numberOfStates = juce::jmax (0, numStates);
    labels = std::move (stateLabels);
}

float AutomatableParameter::getValueForState (int state) const
{
    if (numberOfStates < 2)
        return range.start;
    // With 5 states on a linear range of 0 to 1, state 3 gives 3 / 4 = 0.75, and state 9 is held
    // at 4, which gives 1.
    const auto proportion = (float) juce::jlimit (0, numberOfStates - 1, state) / (float) (numberOfStates - 1);
    return range.convertFrom0to1 (proportion);
}

int AutomatableParameter::getStateForValue (float value) const
{
    if (numberOfStates < 2)
        return 0;
    // With the same 5 states and no snapping interval, 0.6 gives 0.6 * 4 = 2.4, so state 2.
    return juce::roundToInt (range.convertTo0to1 (sanitise (value)) * (float) (numberOfStates - 1));
}

juce::String AutomatableParameter::valueToString (float value) const
{
    // Labels are used only when there is exactly one per state; otherwise the number is shown.
    if (isDiscrete() && labels.size() == numberOfStates)
        return labels[getStateForValue (value)];

    auto text = juce::String (sanitise (value), 2);
    return label.isEmpty() ? text : text + " " + label;
}

float AutomatableParameter::sanitise (float value) const noexcept
{
    // NaN has to be caught first: the comparisons in the clamp are all false for it and would let
    // it through.
    if (std::isnan (value))
        return defaultValue;
    return range.snapToLegalValue (juce::jlimit (range.start, range.end, value));
}

void AutomatableParameter::attachToCurrentValue (juce::CachedValue<float>& value)
{
    detachFromCurrentValue();
    attachedValue = &value;
    // Listeners belong to a ValueTree object, not to the data it shares, so the parameter keeps
    // its own copy to register on and unregister from.
    boundTree = value.getValueTree();
    boundProperty = value.getPropertyID();
    boundTree.addListener (this);
    takeValueFromTree (false);
}

void AutomatableParameter::detachFromCurrentValue()
{
    if (attachedValue == nullptr)
        return;
    // Only the parameter's own tree copy is used here, never the CachedValue behind attachedValue,
    // which may already be destroyed when an owner's base destructor gets here.
    boundTree.removeListener (this);
    boundTree = {};
    attachedValue = nullptr;
}

void AutomatableParameter::setParameter (float value, juce::NotificationType notification)
{
    value = sanitise (value);
    // This must be worked out before the store, after which the two would be equal.
    const bool changed = value != getCurrentExplicitValue();
    currentValue.store (value, std::memory_order_relaxed);

    if (attachedValue != nullptr)
    {
        const juce::ScopedValueSetter<bool> svs (isWritingProperty, true);
        *attachedValue = value;
    }

    // Runs even when the value did not change, unlike the listeners.
    explicitValueSet (value);

    if (changed && notification != juce::dontSendNotification)
        notifyListeners();
}

void AutomatableParameter::setNormalisedParameter (float normalised, juce::NotificationType notification)
{
    setParameter (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)), notification);
}

void AutomatableParameter::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (property == boundProperty && tree == boundTree && ! isWritingProperty)
        takeValueFromTree (true);
}

void AutomatableParameter::takeValueFromTree (bool notify)
{
    const auto* stored = boundTree.getPropertyPointer (boundProperty);
    // A missing property gives the cached value's default and is not created.
    const float raw = stored != nullptr ? (float) *stored : attachedValue->getDefault();
    const float value = sanitise (raw);

    // A stored value outside the range is replaced by the clamped one, so the property and
    // the parameter agree.
    if (stored != nullptr && ! (raw == value))
    {
        // On a range of 0 to 1 a stored 1.7 is rewritten as 1, without an undo step; the flag
        // keeps this write from calling back in here.
        const juce::ScopedValueSetter<bool> svs (isWritingProperty, true);
        boundTree.setProperty (boundProperty, value, nullptr);
    }

    const bool changed = value != getCurrentExplicitValue();
    currentValue.store (value, std::memory_order_relaxed);
    if (notify && changed)
        notifyListeners();
}

void AutomatableParameter::setCurveParent (const juce::ValueTree& parent, juce::UndoManager* um)
{
    curve = std::make_unique<AutomationCurve> (parent, paramID, um);
}

void AutomatableParameter::updateFromAutomation (double editSeconds, const TempoSequence& tempo, bool automationRead) noexcept
{
    float value = 0.0f;
    if (automationRead && curve != nullptr && curve->evaluate (editSeconds, tempo, value))
    {
        value = sanitise (value);
        automatedValue.store (value, std::memory_order_relaxed);
        automationActive.store (true, std::memory_order_relaxed);
        automationValueApplied (value);
    }
    else
    {
        // With the flag off, getUnmodulatedValue falls back to the explicit value.
        automationActive.store (false, std::memory_order_relaxed);
    }
}

void AutomatableParameter::notifyListeners()
{
    // Backwards by index, so a listener may remove itself.
    for (int i = listeners.size(); --i >= 0;)
        if (auto* l = listeners[i])
            l->currentValueChanged (*this);
}

} // namespace orvel::engine
