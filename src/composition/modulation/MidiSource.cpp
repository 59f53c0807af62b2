/*
 * Filters incoming MIDI by mode and channel into a target, which advance then follows with the
 * current value, directly or by a glide. The output is read from the current value, so a message
 * has no effect until the next advance.
 */
#include "composition/modulation/MidiSource.h"

#include "composition/modulation/ModSourceMaths.h"
#include "base/TreeValues.h"

namespace orvel
{

MidiSource::MidiSource() : ModSource (midiKind)
{
}

void MidiSource::setMode (int newMode) noexcept
{
    mode.store (newMode, std::memory_order_relaxed);
    // Modes differ in range, so a value left from pitch bend, which may be negative, must not
    // carry over into a 0..1 mode.
    current = target = 0.0f;
    received = false;
}

void MidiSource::setSmoothing (float amount) noexcept
{
    // Infinities clamp to 0 or 1, but a NaN would not be caught by the limits, hence the separate
    // test.
    if (! std::isnan (amount))
        smoothing.store (juce::jlimit (0.0f, 1.0f, amount), std::memory_order_relaxed);
}

bool MidiSource::acceptsChannel (int midiChannel) const noexcept
{
    const int filter = getChannel();
    return filter == -1 || filter == midiChannel;
}

void MidiSource::receive (float newTarget) noexcept
{
    target = newTarget;
    received = true;
}

void MidiSource::handleController (int number, int value, int midiChannel) noexcept
{
    if (getMode() != controllerMode)
        return;
    // The exchange reads and disarms in one step, so exactly one message is learnt. The channel
    // filter is not consulted here, and a message in another mode returns earlier and leaves
    // learning armed.
    if (learning.exchange (false))
    {
        ccNumber.store (number, std::memory_order_relaxed);
        return;
    }
    if (number == getCCNumber() && acceptsChannel (midiChannel))
        receive ((float) juce::jlimit (0, 127, value) / 127.0f);
}

void MidiSource::handleNoteOn (int, bool isNoteOn, float velocity) noexcept
{
    // Note-offs are dropped, so the last velocity holds after the key is released.
    if (isNoteOn && getMode() == velocityMode && getChannel() == -1 && std::isfinite (velocity))
        receive (juce::jlimit (0.0f, 1.0f, velocity));
}

void MidiSource::handleChannelPressure (int value, int midiChannel) noexcept
{
    if (getMode() == pressureMode && acceptsChannel (midiChannel))
        receive ((float) juce::jlimit (0, 127, value) / 127.0f);
}

void MidiSource::handlePitchBend (int value, int midiChannel) noexcept
{
    // The centre 8192 gives 0, 0 gives -1 and the top value 16383 gives 8191 / 8192, just under 1.
    // The received flag is not needed, as getValue ignores it in this mode.
    if (getMode() == pitchBendMode && acceptsChannel (midiChannel))
        target = (float) (juce::jlimit (0, 16383, value) - 8192) / 8192.0f;
}

void MidiSource::advance (double deltaSeconds)
{
    const float s = modmaths::clampSetting ((double) getSmoothing() + smoothingOffset, 0.0f, 1.0f);
    // Below 0.001 the value jumps straight to the target, so the glide is never handed a near-zero
    // time.
    current = s < 0.001f ? target : modmaths::glideTowards (current, target, deltaSeconds, 0.5 * (double) s);
}

float MidiSource::getValue() const
{
    if (getMode() == pitchBendMode || ! isCentred())
        return current;
    // Without the flag, a centred source that has heard nothing would sit at -1 instead of 0.
    // After input, 0.75 reads as 0.5.
    return received ? 2.0f * current - 1.0f : 0.0f;
}

void MidiSource::reset()
{
    current = target = 0.0f;
    received = false;
    learning.store (false);
}

std::vector<ModSource::SourceParam> MidiSource::getModulatableSourceParams() const
{
    return { { "smoothing", "Smooth", 0.0f, 1.0f, 0.0f, [this] { return getSmoothing(); } } };
}

void MidiSource::addSourceParamModulation (const juce::String& paramId, float amount)
{
    if (paramId == "smoothing" && std::isfinite (amount))
        smoothingOffset += amount;
}

juce::ValueTree MidiSource::toValueTree() const
{
    auto tree = ModSource::toValueTree();
    tree.setProperty ("sourceType", getSourceTypeName (midiKind), nullptr);
    tree.setProperty ("mode", getMode(), nullptr);
    tree.setProperty ("ccNumber", getCCNumber(), nullptr);
    tree.setProperty ("channel", getChannel(), nullptr);
    tree.setProperty ("smoothing", (double) getSmoothing(), nullptr);
    tree.setProperty ("centred", isCentred(), nullptr);
    return tree;
}

void MidiSource::fromValueTree (const juce::ValueTree& tree)
{
    ModSource::fromValueTree (tree);
    // setMode also clears the running values, so a loaded source starts at rest.
    setMode (readTreeInt (tree, "mode", controllerMode));
    setCCNumber (readTreeInt (tree, "ccNumber", -1));
    setChannel (readTreeInt (tree, "channel", -1));
    setSmoothing (readTreeFloat (tree, "smoothing", 0.0f));
    setCentred (readTreeBool (tree, "centred", false));
}

} // namespace orvel
