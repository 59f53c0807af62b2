/*
 * Turns numeric messages arriving at one address into a modulation value. Each accepted message is
 * mapped through the range into a target, and advance then moves the current value towards it, at
 * once or by gliding. While learning, a message sets the address instead of the target. Settings
 * round-trip through the value tree.
 */
#include "composition/modulation/OscSource.h"

#include "composition/modulation/ModSourceMaths.h"
#include "base/TreeValues.h"

namespace orvel
{

OscSource::OscSource() : ModSource (oscKind)
{
}

void OscSource::setRange (float minimum, float maximum) noexcept
{
    // Both ends are checked before either is stored, so one bad end leaves the old range whole.
    if (! std::isfinite (minimum) || ! std::isfinite (maximum))
        return;
    rangeMin.store (minimum, std::memory_order_relaxed);
    rangeMax.store (maximum, std::memory_order_relaxed);
}

void OscSource::setSmoothing (float amount) noexcept
{
    // NaN is ignored because clamping cannot order it; infinities clamp to 0 or 1.
    if (! std::isnan (amount))
        smoothing.store (juce::jlimit (0.0f, 1.0f, amount), std::memory_order_relaxed);
}

float OscSource::mapValue (float value) const noexcept
{
    const double lo = getRangeMin(), hi = getRangeMax();
    // A reversed range inverts the response: with 10 to 0, an input of 2.5 gives 0.75, or 0.5 when
    // bipolar. Equal ends give 0 instead of dividing by zero.
    const double t = hi != lo ? ((double) value - lo) / (hi - lo) : 0.0;
    const float clamped = modmaths::clampSetting (t, 0.0f, 1.0f);
    return isBipolar() ? 2.0f * clamped - 1.0f : clamped;
}

void OscSource::handleValue (const juce::String& incomingAddress, float value)
{
    // The exchange ends learning as it tests it, so one message is consumed and its value is
    // dropped.
    if (learning.exchange (false))
    {
        address = incomingAddress;
        return;
    }
    // A value that is not finite carries no position in the range: dropped, not mapped to an end.
    if (address.isEmpty() || address != incomingAddress || ! std::isfinite (value))
        return;
    target = mapValue (value);
}

void OscSource::advance (double deltaSeconds)
{
    const float s = modmaths::clampSetting ((double) getSmoothing() + smoothingOffset, 0.0f, 1.0f);
    current = s < 0.001f ? target : modmaths::glideTowards (current, target, deltaSeconds, 0.5 * (double) s);
}

void OscSource::reset()
{
    // Clearing the target too keeps the next advance from returning to the last received value.
    current = target = 0.0f;
    learning.store (false);
}

std::vector<ModSource::SourceParam> OscSource::getModulatableSourceParams() const
{
    // The getter captures this, so it must not be called after the source is destroyed.
    return { { "smoothing", "Smooth", 0.0f, 1.0f, 0.0f, [this] { return getSmoothing(); } } };
}

void OscSource::addSourceParamModulation (const juce::String& paramId, float amount)
{
    // Amounts add up across calls, and advance clamps their sum with the stored setting.
    if (paramId == "smoothing" && std::isfinite (amount))
        smoothingOffset += amount;
}

juce::ValueTree OscSource::toValueTree() const
{
    auto tree = ModSource::toValueTree();
    tree.setProperty ("sourceType", getSourceTypeName (oscKind), nullptr);
    tree.setProperty ("address", address, nullptr);
    tree.setProperty ("rangeMin", (double) getRangeMin(), nullptr);
    tree.setProperty ("rangeMax", (double) getRangeMax(), nullptr);
    tree.setProperty ("bipolar", isBipolar(), nullptr);
    tree.setProperty ("smoothing", (double) getSmoothing(), nullptr);
    return tree;
}

void OscSource::fromValueTree (const juce::ValueTree& tree)
{
    ModSource::fromValueTree (tree);
    setAddress (readTreeString (tree, "address", {}));
    setRange (readTreeFloat (tree, "rangeMin", 0.0f), readTreeFloat (tree, "rangeMax", 1.0f));
    setBipolar (readTreeBool (tree, "bipolar", false));
    setSmoothing (readTreeFloat (tree, "smoothing", 0.0f));
}

} // namespace orvel
