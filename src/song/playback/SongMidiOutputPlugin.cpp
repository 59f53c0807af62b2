#include "song/playback/SongMidiOutputPlugin.h"

#include "composition/midi/SongOutputHandle.h"
#include "engine/model/Edit.h"
#include "engine/model/TempoSequence.h"
#include "engine/playback/MidiMessageArray.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace orvel::song
{

namespace
{
const juce::Identifier midiOutputCapacityID ("midiOutputCapacity");
constexpr int silenceMessages = 48;   // controllers 64, 120, 123 on 16 channels

/** Appends one message at the end of a buffer whose events are all at or before the position.
    MidiBuffer::addEvent searches from the start for every message, which makes a block of n
    messages cost n squared; this writes the buffer's own layout (sample position, byte count,
    bytes) in place, allocating nothing while the storage reserved suffices. */
void appendInOrder (juce::MidiBuffer& buffer, int position, const std::uint8_t* bytes, int numBytes) noexcept
{
    const int header = (int) (sizeof (std::int32_t) + sizeof (std::uint16_t));
    const int offset = buffer.data.size();
    buffer.data.insertMultiple (offset, 0, header + numBytes);
    auto* d = buffer.data.begin() + offset;
    juce::writeUnaligned<std::int32_t> (d, position);
    juce::writeUnaligned<std::uint16_t> (d + sizeof (std::int32_t), (std::uint16_t) numBytes);
    std::memcpy (d + header, bytes, (size_t) numBytes);
}
} // namespace

SongMidiOutputPlugin::SongMidiOutputPlugin (const engine::PluginCreationInfo& info)
    : OwnEnginePlugin (info),
      eventBeats ((size_t) maxMessagesPerBlock, 0.0),
      positions ((size_t) maxMessagesPerBlock, 0),
      sources ((size_t) maxMessagesPerBlock, 0),
      order ((size_t) maxMessagesPerBlock, 0)
{
    midiOut.ensureSize ((size_t) reservedBufferBytes);
    state.setProperty (midiOutputCapacityID, maxMessagesPerBlock, nullptr);
}

SongMidiOutputPlugin::~SongMidiOutputPlugin()
{
    setOutputNode (nullptr);
}

void SongMidiOutputPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    if (info.sampleRate > 0.0 && std::isfinite (info.sampleRate))
        sampleRate = info.sampleRate;
    midiOut.clear();
}

//==============================================================================
void SongMidiOutputPlugin::setOutputNode (MidiOutputNode* node)
{
    auto newHandle = node != nullptr ? node->getSongOutputHandle() : nullptr;
    if (newHandle.get() == currentHandle.load())
        return;

    // Unpublish, then wait for every block that took the old handle before the clear. Both sides
    // are sequentially consistent: a block's count-in is ordered before its read of the handle.
    auto* old = currentHandle.exchange (nullptr);
    while (busy.load() != 0)
        std::this_thread::yield();

    if (old != nullptr)
    {
        MidiOutputNode::SongOutputHandle::fillTargetChangeSilence (midiOut);
        std::fill (eventBeats.begin(), eventBeats.begin() + silenceMessages, lastBeat);
        old->sendSongMidi (midiOut, eventBeats.data(), silenceMessages, true,
                           juce::Time::getMillisecondCounterHiRes(), sampleRate);
        midiOut.clear();
    }

    if (newHandle != nullptr)
    {
        if (std::find (handles.begin(), handles.end(), newHandle) == handles.end())
            handles.push_back (newHandle);
        currentHandle.store (newHandle.get());
    }
}

//==============================================================================
void SongMidiOutputPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    if (rc.bufferForMidiMessages == nullptr || rc.isRendering)
        return;

    busy.fetch_add (1);
    if (auto* handle = currentHandle.load())
        sendBlock (*handle, rc);
    busy.fetch_sub (1);
}

void SongMidiOutputPlugin::sendBlock (MidiOutputNode::SongOutputHandle& handle, const engine::PluginRenderContext& rc) noexcept
{
    auto& list = *rc.bufferForMidiMessages;
    const int lastPosition = std::max (rc.bufferNumSamples - 1, 0);

    int taken = 0, countedBytes = 0;
    for (int i = 0; i < list.size() && taken < maxMessagesPerBlock; ++i)
    {
        const double offsetTime = list.getTime (i) - rc.midiBufferOffset;
        const int numBytes = list.getNumBytes (i);
        if (! std::isfinite (offsetTime) || numBytes <= 0)
            continue;
        if (countedBytes + numBytes > maxBytesPerBlock)
            break;
        countedBytes += numBytes;

        // nearbyint rounds halves to even in the default rounding mode.
        positions[(size_t) taken] = (int) std::clamp (std::nearbyint (offsetTime * sampleRate), 0.0, (double) lastPosition);
        sources[(size_t) taken] = i;
        ++taken;
    }

    if (list.isAllNotesOff())
        for (int channel = 1; channel <= 16 && taken < maxMessagesPerBlock; ++channel, ++taken)
        {
            positions[(size_t) taken] = 0;
            sources[(size_t) taken] = -channel;
        }

    // Position order, keeping the list's order among equal positions; usually already sorted.
    for (int k = 0; k < taken; ++k)
        order[(size_t) k] = k;
    const auto earlier = [this] (int a, int b)
    { return positions[(size_t) a] < positions[(size_t) b] || (positions[(size_t) a] == positions[(size_t) b] && a < b); };
    if (! std::is_sorted (order.begin(), order.begin() + taken, earlier))
        std::sort (order.begin(), order.begin() + taken, earlier);

    midiOut.clear();
    for (int k = 0; k < taken; ++k)
    {
        const int index = order[(size_t) k];
        const int source = sources[(size_t) index];
        if (source >= 0)
        {
            appendInOrder (midiOut, positions[(size_t) index], list.getData (source), list.getNumBytes (source));
        }
        else
        {
            const std::uint8_t allNotesOff[] = { (std::uint8_t) (0xb0 | (-source - 1)), 123, 0 };
            appendInOrder (midiOut, positions[(size_t) index], allNotesOff, 3);
        }
    }

    const auto& tempo = getEdit().getTempoSequence();
    int index = 0;
    for (const auto metadata : midiOut)
        eventBeats[(size_t) index++] = tempo.toBeats ((double) metadata.samplePosition / sampleRate + rc.editTimeStart);

    const bool sent = handle.sendSongMidi (midiOut, eventBeats.data(), index, false,
                                           juce::Time::getMillisecondCounterHiRes(), sampleRate);
    if (! sent)
        return;   // the node is withdrawn or gone: the track keeps its MIDI

    if (index > 0)
        lastBeat = eventBeats[(size_t) index - 1];
    list.clear();
    list.setAllNotesOff (false);
}

} // namespace orvel::song
