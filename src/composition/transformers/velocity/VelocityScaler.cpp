/*
 * Maps each note-on velocity through a power curve, then a gain and an offset. Nothing is
 * remembered between notes, so the result depends only on the event and the current settings.
 * transform() reads effective values through getEffective(), while the summary and saveState()
 * read plain ones through getSetting(); both fall back to the field. Every setter, and
 * restoreState() through them, ends in setSetting(), which keeps field and parameter equal.
 */
#include "composition/transformers/velocity/VelocityScaler.h"

#include "base/TreeValues.h"

#include <cmath>

namespace orvel
{

namespace
{
const juce::Identifier scaleKey ("scale");
const juce::Identifier offsetKey ("offset");
const juce::Identifier curveKey ("curve");
const juce::String scaleId ("scale");
const juce::String offsetId ("offset");
const juce::String curveId ("curve");

constexpr float minCurve = 0.1f;
constexpr float maxCurve = 4.0f;
} // namespace

VelocityScaler::VelocityScaler() : Transformer (typeName)
{
    addParameter (scaleId, "Scale", 0.0f, 2.0f, 1.0f);
    addParameter (offsetId, "Offset", -1.0f, 1.0f, 0.0f);
    addParameter (curveId, "Curve", minCurve, maxCurve, 1.0f);
}

float VelocityScaler::getSetting (const juce::String& parameterId, float field) const
{
    const auto* parameter = findParameter (parameterId);
    return parameter != nullptr ? parameter->getValue() : field;
}

float VelocityScaler::getEffective (const juce::String& parameterId, float field) const
{
    const auto* parameter = findParameter (parameterId);
    return parameter != nullptr ? parameter->getEffectiveValue() : field;
}

bool VelocityScaler::transform (NoteEvent& event)
{
    if (! event.isNoteOn)
        return true;

    const float exponent = getEffective (curveId, curve);
    const float velocity = event.velocity;
    // The power is skipped for an exponent within 0.0001 of 1, where it would change next to
    // nothing, and for velocities of 0 or less, since a negative base with a fractional exponent
    // gives NaN.
    const float shaped = velocity > 0.0f && std::abs (exponent - 1.0f) > 0.0001f ? std::pow (velocity, exponent)
                                                                                 : velocity;

    // Velocity 0.5 with curve 2, scale 1.5 and offset 0.1 becomes 0.25, then 0.375, then 0.475.
    // Only the end result is clamped, so an offset can bring back an overshoot: 0.9 at scale 2 and
    // offset -1 gives 0.8. A result of 0 still passes as a note-on.
    event.velocity = juce::jlimit (0.0f, 1.0f, shaped * getEffective (scaleId, scale) + getEffective (offsetId, offset));
    return true;
}

juce::String VelocityScaler::getSummaryText() const
{
    auto text = juce::String::fromUTF8 ("\xc3\x97 ") + juce::String (getSetting (scaleId, scale), 2);

    const float shownCurve = getSetting (curveId, curve);
    // The curve is shown only when it differs from the neutral 1.
    if (std::abs (shownCurve - 1.0f) > 0.001f)
        text << "  c" << juce::String (shownCurve, 1);

    return text;
}

// The field is changed through the reference, so the caller must pair it with its own parameter
// id. A non-finite value leaves both as they were; jlimit alone would let NaN through.
void VelocityScaler::setSetting (const juce::String& parameterId, float& field, float value, float minimum, float maximum)
{
    if (! std::isfinite (value))
        return;

    const GraphLock lock (nodeMutex);
    field = juce::jlimit (minimum, maximum, value);
    setParameterValue (parameterId, field);
}

// These limits repeat the parameter ranges in the constructor and the clamps in restoreState();
// change all three together.
void VelocityScaler::setScale (float newScale)   { setSetting (scaleId, scale, newScale, 0.0f, 2.0f); }
void VelocityScaler::setOffset (float newOffset) { setSetting (offsetId, offset, newOffset, -1.0f, 1.0f); }
void VelocityScaler::setCurve (float newCurve)   { setSetting (curveId, curve, newCurve, minCurve, maxCurve); }

juce::ValueTree VelocityScaler::saveState() const
{
    const GraphReadLock lock (nodeMutex);
    auto tree = Transformer::saveState();
    tree.setProperty (scaleKey, (double) getSetting (scaleId, scale), nullptr);
    tree.setProperty (offsetKey, (double) getSetting (offsetId, offset), nullptr);
    tree.setProperty (curveKey, (double) getSetting (curveId, curve), nullptr);
    return tree;
}

void VelocityScaler::restoreState (const juce::ValueTree& tree)
{
    // Held across the whole restore so the three settings change as one; the setters lock the same
    // mutex again inside it.
    const GraphLock lock (nodeMutex);
    Transformer::restoreState (tree);
    setScale (readClampedFloat (tree, scaleKey, 1.0f, 0.0f, 2.0f));
    setOffset (readClampedFloat (tree, offsetKey, 0.0f, -1.0f, 1.0f));
    setCurve (readClampedFloat (tree, curveKey, 1.0f, minCurve, maxCurve));
}

} // namespace orvel
