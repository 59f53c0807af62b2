/*
 * Turns a parameter value into MIDI controller messages, one possible message per tick. tick reads
 * the parameter, rounds and clamps it, and compares it with lastSent to suppress repeats; reset
 * and restoreState put lastSent back to -1 so that the next usable value goes out again.
 */
#include "composition/nodes/io/MidiCCOutNode.h"

#include "base/TreeValues.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

namespace
{
namespace MidiCCOutNodeKeys
{
const juce::Identifier ccNumber ("ccNumber");
const juce::Identifier channel ("channel");
const juce::Identifier value ("value");
const juce::Identifier sendContinuously ("sendContinuously");
} // namespace MidiCCOutNodeKeys

const juce::String valueParameterId ("value");
} // namespace

MidiCCOutNode::MidiCCOutNode()
    : CompositionNode (toInt (NodeType::midiCCOut))
{
    name = "CC Out";
    addParameter (valueParameterId, "Value", 0.0f, 127.0f, 0.0f);
}

void MidiCCOutNode::tick (double)
{
    if (! midiSender)
        return;

    // The value member is the fallback for a missing parameter, here and in saveState.
    const auto* parameter = findParameter (valueParameterId);
    const float v = parameter != nullptr ? parameter->getEffectiveValue() : value.load();
    // Checked before the cast below: clamp lets a NaN through, and converting one to int is
    // undefined.
    if (! std::isfinite (v))
        return;

    // For example 63.5 gives 64, and 130.2 gives 127.
    const int n = (int) std::clamp (std::round (v), 0.0f, 127.0f);
    if (! sendContinuously && n == lastSent)
        return;

    lastSent = n;
    activityCount.fetch_add (1, std::memory_order_relaxed);
    // Channel and controller number are clamped at the point of use, since both are public atomics
    // that can be written without a check.
    midiSender (juce::MidiMessage::controllerEvent (std::clamp (channel.load(), 1, 16), std::clamp (ccNumber.load(), 0, 127), n));
}

void MidiCCOutNode::reset()
{
    // -1 lies outside 0..127, so it can't equal a value about to be sent.
    lastSent = -1;
}

juce::ValueTree MidiCCOutNode::saveState() const
{
    auto tree = CompositionNode::saveState();
    tree.setProperty (MidiCCOutNodeKeys::ccNumber, ccNumber.load(), nullptr);
    tree.setProperty (MidiCCOutNodeKeys::channel, channel.load(), nullptr);
    const auto* parameter = findParameter (valueParameterId);
    tree.setProperty (MidiCCOutNodeKeys::value, parameter != nullptr ? parameter->getValue() : value.load(), nullptr);
    tree.setProperty (MidiCCOutNodeKeys::sendContinuously, sendContinuously.load(), nullptr);
    return tree;
}

void MidiCCOutNode::restoreState (const juce::ValueTree& tree)
{
    const GraphLock lock (nodeMutex);   // a live node ticks on the clock thread meanwhile
    CompositionNode::restoreState (tree);
    ccNumber = std::clamp (readTreeInt (tree, MidiCCOutNodeKeys::ccNumber, 1), 0, 127);
    channel = std::clamp (readTreeInt (tree, MidiCCOutNodeKeys::channel, 1), 1, 16);
    value = std::clamp (readTreeFloat (tree, MidiCCOutNodeKeys::value, 0.0f), 0.0f, 127.0f);
    // Runs after the base class has restored its own state, so the stored "value" property decides
    // what the parameter holds; the atomic gets the same number.
    setParameterValue (valueParameterId, value.load());
    sendContinuously = readTreeBool (tree, MidiCCOutNodeKeys::sendContinuously, false);
    lastSent = -1;
}

} // namespace orvel
