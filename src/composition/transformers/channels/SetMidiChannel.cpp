/*
 * Replaces the channel of passing notes with one chosen setting while keeping note-on and note-off
 * paired. receiveNoteEvent() files the outgoing channel in sentChannels, then lets the base run
 * transform(), which does the stamping; a matching note-off skips transform() and uses the filed
 * channel.
 */
#include "composition/transformers/channels/SetMidiChannel.h"

#include "base/TreeValues.h"

namespace orvel
{

namespace
{
const juce::Identifier channelKey ("channel");
const juce::String channelId ("channel");
} // namespace

SetMidiChannel::SetMidiChannel() : Transformer (typeName)
{
    addParameter (channelId, "Channel", 1.0f, 16.0f, 1.0f);
}

int SetMidiChannel::getStampedChannel() const
{
    // Reads the unmodulated value and cuts off the fraction, so 5.9 gives channel 5.
    const auto* parameter = findParameter (channelId);
    return parameter != nullptr ? juce::jlimit (1, 16, (int) parameter->getValue()) : channel;
}

void SetMidiChannel::receiveNoteEvent (const NoteEvent& event)
{
    if (event.isNoteOn)
    {
        // Remembered before sending, so a note-off coming back through a cycle finds it.
        sentChannels.push (event, enabled ? getStampedChannel() : event.channel);
        Transformer::receiveNoteEvent (event);
        return;
    }

    if (const auto sentOn = sentChannels.pop (event))
    {
        auto off = event;
        off.channel = *sentOn;
        emit (off);
        return;
    }

    // With nothing remembered, an enabled node stamps the note-off with the current channel
    // through transform(); a bypassed one leaves it alone.
    Transformer::receiveNoteEvent (event);
}

bool SetMidiChannel::transform (NoteEvent& event)
{
    event.channel = getStampedChannel();
    return true;
}

void SetMidiChannel::reset()
{
    Transformer::reset();
    sentChannels.clear();
}

juce::String SetMidiChannel::getSummaryText() const
{
    return "Ch " + juce::String (getStampedChannel());
}

void SetMidiChannel::setChannel (int newChannel)
{
    const GraphLock lock (nodeMutex);
    channel = juce::jlimit (1, 16, newChannel);
    setParameterValue (channelId, (float) channel);
}

juce::ValueTree SetMidiChannel::saveState() const
{
    const GraphReadLock lock (nodeMutex);
    auto tree = Transformer::saveState();
    tree.setProperty (channelKey, getStampedChannel(), nullptr);
    return tree;
}

void SetMidiChannel::restoreState (const juce::ValueTree& tree)
{
    const GraphLock lock (nodeMutex);
    Transformer::restoreState (tree);
    // Comes after the base restore so that the saved "channel" decides both the field and the
    // parameter.
    setChannel (readClampedInt (tree, channelKey, 1, 1, 16));
}

} // namespace orvel
