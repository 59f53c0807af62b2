/*
 * Sends the graph's notes and controllers, a beat clock and the song's MIDI blocks to one output
 * device. Notes go through sendNoteEvent to the plain or the MPE form and on to emit, which
 * prefers an attached song queue over the device; song blocks go straight to the device through
 * sendSongMidi. heldNotes and mpeAllocator remember what is sounding, and reset reads them to
 * release it, so it has to run before the channel, the note mode or the device changes. Device
 * changes are made under the graph lock with the node withdrawn from its handle.
 */
#include "composition/nodes/io/MidiOutputNode.h"

#include "composition/midi/JuceMidiOutputDeviceProvider.h"
#include "composition/midi/SongOutputHandle.h"
#include "composition/midi/MpeMessages.h"
#include "composition/midi/MidiPortResolver.h"
#include "base/Logger.h"
#include "base/TreeValues.h"
#include "song/SilencingMarker.h"
#include "song/SongMidiInputQueue.h"

#include <cmath>

namespace orvel
{

namespace
{
namespace MidiOutputNodeKeys
{
const juce::Identifier deviceIdentifier ("deviceIdentifier");
const juce::Identifier deviceName ("deviceName");
const juce::Identifier midiChannel ("midiChannel");
const juce::Identifier mpeEnabled ("mpeEnabled");
const juce::Identifier mpePitchBendRange ("mpePitchBendRange");
const juce::Identifier sendClock ("sendClock");
} // namespace MidiOutputNodeKeys


bool isValidNote (int pitch) noexcept { return pitch >= 0 && pitch <= 127; }

} // namespace

/** Keeps the node withdrawn from its handle for the scope's lifetime; withdrawals nest. */
struct MidiOutputNode::Withdrawal
{
    explicit Withdrawal (MidiOutputNode& n) : node (n) { node.withdrawFromHandle(); }
    ~Withdrawal() { node.returnToHandle(); }
    // Not copyable: a copy's destructor would lower the withdrawal count a second time and publish
    // the node too early.
    Withdrawal (const Withdrawal&) = delete;
    Withdrawal& operator= (const Withdrawal&) = delete;
    MidiOutputNode& node;
};

/** Sends clock messages straight to a device, bypassing the schedule. */
struct MidiOutputNode::ImmediateClockSender final : MidiBeatClock::Sender
{
    explicit ImmediateClockSender (MidiOutputDevice& d) noexcept : device (d) {}
    void sendClockMessage (const juce::MidiMessage& message) override { device.sendMessageNow (message); }
    MidiOutputDevice& device;
};

//==============================================================================
MidiOutputNode::MidiOutputNode() : MidiOutputNode (JuceMidiOutputDeviceProvider::getShared()) {}

MidiOutputNode::MidiOutputNode (std::shared_ptr<MidiOutputDeviceProvider> p)
    : CompositionNode (nodeTypeNumber), provider (std::move (p))
{
    // Later calls use the provider without a null check, so one is required here.
    jassert (provider != nullptr);
    name = "MIDI Out";
    mpeAllocator.reset();
    // Room is reserved up front so that sendClockMessage can reuse this buffer for its single
    // short message without allocating.
    scratch.ensureSize (64);
    songOutputHandle = std::make_shared<SongOutputHandle> (this);
}

MidiOutputNode::~MidiOutputNode()
{
    // The order matters. With alive cleared, no later returnToHandle can publish a node that is
    // being destroyed, and the song queue is detached before closeOutput so that the final
    // note-offs go to the device itself.
    alive = false;
    setSongInputQueue (nullptr, {});
    withdrawFromHandle(); // never returned: the handle may outlive the node
    closeOutput();        // silences (reset included) and closes
}

//==============================================================================
void MidiOutputNode::withdrawFromHandle()
{
    // Only the outermost withdrawal reaches the handle. In setDeviceIdentifier the depth goes to
    // 1, closeOutput and openDevice each take it to 2 and back, and the node is published again
    // once, at 0, when the new device is in place.
    if (unpublishDepth++ == 0)
        songOutputHandle->withdraw();
}

void MidiOutputNode::returnToHandle()
{
    if (--unpublishDepth == 0 && alive)
        songOutputHandle->publish (this);
}

bool MidiOutputNode::hasOutput() const noexcept
{
    // An attached song queue counts as output even with no device open, so notes are still
    // accepted for it.
    return getPublishedSongQueue() != nullptr || device != nullptr;
}

void MidiOutputNode::replaceDevice (std::unique_ptr<MidiOutputDevice> newDevice)
{
    // The old device closes here, after the node has been withdrawn by the caller.
    std::swap (device, newDevice);
    newDevice.reset();
}

//==============================================================================
void MidiOutputNode::setDeviceIdentifier (const juce::String& identifier, const juce::String& portName)
{
    // The list is read before the lock: asking the system may take a moment.
    const auto listedName = portName.isNotEmpty() || identifier.isEmpty()
                                ? portName
                                : MidiPortResolver::nameOf (provider->getAvailableDevices(), identifier);

    // closeOutput and openDevice take this lock again, so it has to be re-entrant; holding it here
    // keeps the close and the reopen one step for other threads.
    const GraphLock lock (nodeMutex);
    const Withdrawal withdrawal (*this);

    // Choosing the same port again retries it when the node has no output. Otherwise only the name
    // is refreshed and sounding notes are not cut.
    if (identifier != deviceIdentifier || ! hasOutput())
    {
        // Closing comes before the new identifier is stored, so the old device gets its note-offs
        // first.
        closeOutput();
        deviceIdentifier = identifier;
        devicePortName = listedName;
        openDevice();
    }
    else if (listedName.isNotEmpty())
    {
        devicePortName = listedName;
    }
}

void MidiOutputNode::openDevice()
{
    const GraphLock lock (nodeMutex);
    const Withdrawal withdrawal (*this);

    if (deviceIdentifier.isEmpty())
        return;

    if (devicePortName.isNotEmpty())
    {
        // The identifier alone may no longer point at the chosen port, so the stored name helps to
        // find it. The result replaces deviceIdentifier, and saveState then writes the current
        // one.
        const auto resolved = MidiPortResolver::resolve (provider->getAvailableDevices(), deviceIdentifier, devicePortName);
        if (resolved != deviceIdentifier)
        {
            ORVEL_LOG_INFO ("MIDI output '%s': port '%s' is now '%s' (was '%s')", name.toRawUTF8(),
                            devicePortName.toRawUTF8(), resolved.toRawUTF8(), deviceIdentifier.toRawUTF8());
            deviceIdentifier = resolved;
        }
    }

    replaceDevice (provider->openDevice (deviceIdentifier));

    if (device == nullptr)
    {
        // Remembers whether the port was listed although it failed to open. checkDevice reopens
        // only on a change from unlisted to listed, so a port that is present but refuses isn't
        // tried again on every check.
        deviceListed = provider->isDeviceAvailable (deviceIdentifier);
        ORVEL_LOG_WARN ("MIDI output '%s' could not open device '%s'", name.toRawUTF8(), deviceIdentifier.toRawUTF8());
        return;
    }

    // The sender is started while the node is still withdrawn, before song blocks can be scheduled
    // through the handle. A newly opened device knows nothing of the MPE zone, so the zone is
    // described to it again.
    deviceListed = true;
    device->startBackgroundSender();
    if (mpeEnabled)
        sendZoneConfiguration();
}

void MidiOutputNode::closeOutput()
{
    const GraphLock lock (nodeMutex);
    const Withdrawal withdrawal (*this);

    // Stop goes out at once: a scheduled one would be dropped with the song's pending blocks below.
    if (device != nullptr)
    {
        ImmediateClockSender immediate { *device };
        beatClock.stop (immediate);
    }
    beatClock.clear();

    // Taking the mask and zeroing it in one step means each recorded channel is silenced once, and
    // blocks sent later start a new record.
    const auto usedChannels = usedChannelMask.exchange (0);
    if (device != nullptr && usedChannels != 0)
    {
        device->clearAllPendingMessages();
        // Bit 0 stands for channel 1, so a mask of 0x0005 silences channels 1 and 3. Controller 64
        // at 0 lifts the sustain pedal and controller 120 cuts all sound; these cover song notes,
        // which heldNotes and mpeAllocator don't know.
        for (int channel = 1; channel <= 16; ++channel)
        {
            if ((usedChannels & (1u << (channel - 1))) == 0)
                continue;
            device->sendMessageNow (juce::MidiMessage::controllerEvent (channel, 64, 0));
            device->sendMessageNow (juce::MidiMessage::controllerEvent (channel, 120, 0));
        }
    }

    // Needs the device still open, as its note-offs may go there; only then is the device dropped.
    reset();
    replaceDevice (nullptr);
}

void MidiOutputNode::checkDevice()
{
    const GraphLock lock (nodeMutex);

    if (deviceIdentifier.isEmpty())
        return;

    const bool listed = provider->isDeviceAvailable (deviceIdentifier);
    // Keeps the previous listing, so that the tests below can tell a port that has just come back
    // from one that was there all along.
    const bool wasListed = std::exchange (deviceListed, listed);

    if (device != nullptr && ! listed)
    {
        ORVEL_LOG_WARN ("MIDI output '%s' lost device '%s'; output is dropped until it returns",
                        name.toRawUTF8(), deviceIdentifier.toRawUTF8());
        // deviceIdentifier is kept, which lets a later check recognise the port and reopen it.
        closeOutput();
        return;
    }

    if (device == nullptr && listed && ! wasListed)
    {
        openDevice();
        if (device != nullptr)
            ORVEL_LOG_INFO ("MIDI output '%s' reconnected to device '%s'", name.toRawUTF8(), deviceIdentifier.toRawUTF8());
    }
}

//==============================================================================
void MidiOutputNode::setMidiChannel (int channel)
{
    const GraphLock lock (nodeMutex);
    // 0 means each event keeps its own channel; 1..16 forces that channel.
    channel = juce::jlimit (0, 16, channel);
    // An unchanged channel returns before reset, so setting it again doesn't cut held notes.
    if (channel == getMidiChannel())
        return;

    reset(); // release what is held on the old channel(s)
    midiChannel = channel;
}

void MidiOutputNode::setMpeEnabled (bool shouldBeEnabled)
{
    const GraphLock lock (nodeMutex);
    if (shouldBeEnabled == mpeEnabled)
        return;

    reset(); // release in the mode the notes were sent in
    mpeEnabled = shouldBeEnabled;
    if (mpeEnabled && hasOutput())
        sendZoneConfiguration();
}

void MidiOutputNode::setMpePitchBendRange (int semitones)
{
    const GraphLock lock (nodeMutex);
    semitones = juce::jlimit (minPitchBendRange, maxPitchBendRange, semitones);
    if (semitones == mpePitchBendRange)
        return;

    // sendMpeNote scales bends by this range, so the receiver has to be told the new one or its
    // notes would bend by the wrong amount.
    mpePitchBendRange = semitones;
    if (mpeEnabled && hasOutput())
        sendZoneConfiguration();
}

//==============================================================================
void MidiOutputNode::emit (const juce::MidiMessage& message)
{
    // A message goes to one place only: the queue if it takes it, else the device, and with
    // neither it is dropped.
    if (songQueue.pushIfAttached (message))
        return;

    if (device != nullptr)
        device->sendMessageNow (message);
}

void MidiOutputNode::sendZoneConfiguration()
{
    // Controllers 101 and 100 select a registered parameter and controller 6 writes its value, so
    // these three must stay in this order. Parameter 6 on the master channel declares the MPE
    // zone, with the number of member channels as its value.
    emit (juce::MidiMessage::controllerEvent (MpeChannelAllocator::masterChannel, 101, 0));
    emit (juce::MidiMessage::controllerEvent (MpeChannelAllocator::masterChannel, 100, 6));
    emit (juce::MidiMessage::controllerEvent (MpeChannelAllocator::masterChannel, 6, MpeChannelAllocator::numMemberChannels));

    for (int ch = MpeChannelAllocator::firstMemberChannel; ch <= MpeChannelAllocator::lastMemberChannel; ++ch)
    {
        // Parameter 0 is the pitch bend range in semitones, set on each member channel. It has to
        // follow the zone message, which puts the ranges back to their defaults.
        emit (juce::MidiMessage::controllerEvent (ch, 101, 0));
        emit (juce::MidiMessage::controllerEvent (ch, 100, 0));
        emit (juce::MidiMessage::controllerEvent (ch, 6, mpePitchBendRange));
    }
}

void MidiOutputNode::sendNoteEvent (const NoteEvent& event)
{
    // Pitches outside 0..127 stop here, so both senders and their records can rely on a valid note
    // number.
    if (! hasOutput() || ! isValidNote (event.pitch))
        return;

    if (mpeEnabled)
        sendMpeNote (event);
    else
        sendPlainNote (event);
}

void MidiOutputNode::sendPlainNote (const NoteEvent& event)
{
    const int fixedChannel = getMidiChannel();
    // An event channel of 0 is sent on 1 and one of 20 on 16, but only when no fixed channel is
    // set.
    const int channel = fixedChannel != 0 ? fixedChannel : juce::jlimit (1, 16, event.channel);
    const int note = event.pitch;

    if (event.isNoteOn)
    {
        // The note-on goes first and the expression follows. Only values above 0 are sent, so a
        // note without expression leaves the receiver's controllers as they are.
        emit (juce::MidiMessage::noteOn (channel, note, mpe::expressionByte (event.velocity)));
        if (event.aftertouch > 0.0f)
            emit (juce::MidiMessage::aftertouchChange (channel, note, mpe::expressionByte (event.aftertouch)));
        if (event.pressure > 0.0f)
            emit (juce::MidiMessage::channelPressureChange (channel, mpe::expressionByte (event.pressure)));
        if (event.slide > 0.0f)
            emit (juce::MidiMessage::controllerEvent (channel, 74, mpe::expressionByte (event.slide)));
        // Only the pitch is recorded, not the channel; reset makes up for that by releasing on
        // every channel the note could have used.
        heldNotes.insert (note);
    }
    else
    {
        emit (juce::MidiMessage::noteOff (channel, note, (juce::uint8) 0));
        heldNotes.erase (note);
    }

    activityCount.fetch_add (1, std::memory_order_relaxed);
}

void MidiOutputNode::sendMpeNote (const NoteEvent& event)
{
    const auto sendToDevice = [this] (const juce::MidiMessage& message) { emit (message); };
    const int note = event.pitch;

    // Serves both cases. For a note-off this is the whole release; for a note-on it ends an
    // earlier note of the same pitch, so a pitch holds one member channel at a time. A result of 0
    // means the pitch wasn't sounding.
    if (const int previous = mpeAllocator.release (note); previous != 0)
        emit (juce::MidiMessage::noteOff (previous, note, (juce::uint8) 0));

    if (event.isNoteOn)
    {
        const auto allocation = mpeAllocator.allocate (note);
        // With no free channel the allocator takes one from a sounding note. That note is ended
        // and its expression neutralised first, or its bend would carry over to the new note.
        if (allocation.stolen)
        {
            const int ch = allocation.stolenChannel;
            emit (juce::MidiMessage::noteOff (ch, allocation.stolenNote, (juce::uint8) 0));
            mpe::sendNeutralExpression (sendToDevice, ch);
        }

        const int m = allocation.channel;
        // A channel below the first member channel means none was assigned, so nothing is started
        // or counted.
        if (m < MpeChannelAllocator::firstMemberChannel)
            return;

        const int range = mpePitchBendRange;
        const float bend = std::isfinite (event.pitchBend) ? event.pitchBend : 0.0f;
        // The bend is a fraction of the range: 0.5 with a range of 48 is passed as 24 semitones.
        mpe::sendNoteStart (sendToDevice, m, MpeChannelAllocator::pitchWheelValue ((double) bend * range, range), event);
    }

    activityCount.fetch_add (1, std::memory_order_relaxed);
}

void MidiOutputNode::sendMidiMessage (const juce::MidiMessage& message)
{
    // Notes are refused here because they would bypass the records that reset depends on; they
    // belong in sendNoteEvent.
    if (! hasOutput() || message.isNoteOnOrOff())
        return;

    auto copy = message;
    // Channel 0 marks a message without a channel, such as a system message, which passes
    // unchanged. In MPE mode the rest go to the master channel, which applies to the whole zone.
    if (copy.getChannel() > 0)
    {
        if (mpeEnabled)
            copy.setChannel (MpeChannelAllocator::masterChannel);
        else if (const int fixed = getMidiChannel(); fixed != 0)
            copy.setChannel (fixed);
    }

    emit (copy);
}

void MidiOutputNode::sendSongMidi (const juce::MidiBuffer& buffer, bool immediate, double startMillis, double sampleRate) noexcept
{
    // Passes no beats, so lastSongBeat keeps its earlier value.
    sendSongMidi (buffer, nullptr, 0, immediate, startMillis, sampleRate);
}

void MidiOutputNode::sendSongMidi (const juce::MidiBuffer& buffer, const double* eventBeats, int numEvents, bool immediate,
                                   double startMillis, double sampleRate) noexcept
{
    std::uint16_t mask = 0;
    for (const auto metadata : buffer)
    {
        const auto status = metadata.numBytes > 0 ? metadata.data[0] : 0;
        // Only channel messages (0x80..0xef) carry a channel, in their low four bits: 0x93 sets
        // bit 3, which is channel 4. System messages from 0xf0 up must not mark one.
        if (status >= 0x80 && status < 0xf0)
            mask = (std::uint16_t) (mask | (1u << (status & 0x0f)));
    }

    if (immediate)
    {
        // An immediate buffer replaces everything still scheduled. The channel record is emptied
        // too, so closeOutput sends no silencing for blocks that came before.
        usedChannelMask.store (0);
        if (device != nullptr)
        {
            device->clearAllPendingMessages();
            for (const auto metadata : buffer)
                device->sendMessageNow (metadata.getMessage());
        }
        return;
    }

    // Channels add up over the blocks until closeOutput or an immediate buffer empties the record.
    usedChannelMask.fetch_or (mask);
    // The last entry stands for the end of the block; a beat that isn't finite leaves the earlier
    // one in place.
    if (eventBeats != nullptr && numEvents > 0 && std::isfinite (eventBeats[numEvents - 1]))
        lastSongBeat.store (eventBeats[numEvents - 1], std::memory_order_relaxed);
    // The rate turns sample positions into times, so it must be above 0: at 48000, an event at
    // sample 480 is due 10 ms after startMillis.
    if (device != nullptr && sampleRate > 0.0)
        device->sendBlockOfMessages (buffer, startMillis, sampleRate);
}

void MidiOutputNode::setSongInputQueue (std::shared_ptr<song::SongMidiInputQueue> queue, std::function<double()> positionCallback)
{
    // Queue and position callback change together under the lock, so that a thread holding it
    // can't meet one without the other.
    const GraphLock lock (nodeMutex);
    songQueue.attach (std::move (queue), std::move (positionCallback));
}

//==============================================================================
void MidiOutputNode::setSendClock (bool on)
{
    const bool wasOn = sendClock.exchange (on);
    // Only a change from on to off sends a stop. The flag is already off by then, so later
    // processClock calls return early.
    if (wasOn && ! on)
    {
        const GraphLock lock (nodeMutex);
        beatClock.stop (*this);
    }
}

void MidiOutputNode::processClock (bool playing, double beat)
{
    if (! isSendingClock() || ! hasOutput())
        return;

    // The clock decides which messages are due and hands them back through sendClockMessage.
    beatClock.process (playing, beat, *this);
}

void MidiOutputNode::sendClockMessage (const juce::MidiMessage& message)
{
    if (device == nullptr)
        return;

    if (getPublishedSongQueue() != nullptr)
    {
        // Scheduled for now, so that clock keeps its order with the song blocks on the device.
        scratch.clear();
        scratch.addEvent (message, 0);
        // At 1000 samples per second, position 0 falls exactly on the start time given, so the
        // message is due now.
        device->sendBlockOfMessages (scratch, juce::Time::getMillisecondCounterHiRes(), 1000.0);
        return;
    }

    device->sendMessageNow (message);
}

//==============================================================================
void MidiOutputNode::tick (double) {}

void MidiOutputNode::reset()
{
    const auto sendToDevice = [this] (const juce::MidiMessage& message) { emit (message); };
    const song::SilencingMarker::Scope silencing;

    // The generation is raised before the releases below are emitted, so they are pushed after the
    // change and not ahead of it.
    if (auto* queue = getPublishedSongQueue())
        queue->bumpGeneration();

    if (hasOutput())
    {
        if (mpeEnabled)
        {
            for (int note = 0; note <= 127; ++note)
                if (const int ch = mpeAllocator.channelOf (note); ch != 0)
                    emit (juce::MidiMessage::noteOff (ch, note, (juce::uint8) 0));

            // Controller 123 (all notes off) goes to every member channel, including those with no
            // recorded note, and their expression returns to neutral. The allocator is cleared
            // last because the loop above still reads it.
            for (int ch = MpeChannelAllocator::firstMemberChannel; ch <= MpeChannelAllocator::lastMemberChannel; ++ch)
            {
                emit (juce::MidiMessage::controllerEvent (ch, 123, 0));
                mpe::sendNeutralExpression (sendToDevice, ch);
            }
            mpeAllocator.reset();
        }
        else
        {
            // Without a fixed channel the held pitches may be on any of the 16, so all are
            // released on each: 2 held notes give 32 note-offs and 16 all-notes-off messages.
            const int fixed = getMidiChannel();
            const int first = fixed != 0 ? fixed : 1;
            const int last = fixed != 0 ? fixed : 16;
            for (int ch = first; ch <= last; ++ch)
            {
                for (const int note : heldNotes)
                    emit (juce::MidiMessage::noteOff (ch, note, (juce::uint8) 0));
                emit (juce::MidiMessage::controllerEvent (ch, 123, 0));
            }
        }
    }

    // Cleared even without an output, so stale pitches aren't released on a device opened later.
    heldNotes.clear();
}

//==============================================================================
juce::ValueTree MidiOutputNode::saveState() const
{
    const GraphReadLock lock (nodeMutex);

    auto tree = CompositionNode::saveState();
    tree.setProperty (MidiOutputNodeKeys::deviceIdentifier, deviceIdentifier, nullptr);
    if (devicePortName.isNotEmpty())
        tree.setProperty (MidiOutputNodeKeys::deviceName, devicePortName, nullptr);
    tree.setProperty (MidiOutputNodeKeys::midiChannel, getMidiChannel(), nullptr);
    // From here settings are written only when they differ from the default that restoreState
    // assumes for a missing property. Both sides must use the same defaults, or saved documents
    // would change meaning.
    if (mpeEnabled)
        tree.setProperty (MidiOutputNodeKeys::mpeEnabled, true, nullptr);
    if (mpePitchBendRange != defaultPitchBendRange)
        tree.setProperty (MidiOutputNodeKeys::mpePitchBendRange, mpePitchBendRange, nullptr);
    if (isSendingClock())
        tree.setProperty (MidiOutputNodeKeys::sendClock, true, nullptr);
    return tree;
}

void MidiOutputNode::restoreState (const juce::ValueTree& tree)
{
    const GraphLock lock (nodeMutex);
    const Withdrawal withdrawal (*this);

    CompositionNode::restoreState (tree);

    const auto identifier = readTreeString (tree, MidiOutputNodeKeys::deviceIdentifier);
    const auto portName = readTreeString (tree, MidiOutputNodeKeys::deviceName);
    // All values are read and limited before anything changes, so the comparisons below still see
    // the old settings.
    const int channel = juce::jlimit (0, 16, readTreeInt (tree, MidiOutputNodeKeys::midiChannel, defaultChannel));
    const bool mpe = readTreeBool (tree, MidiOutputNodeKeys::mpeEnabled, false);
    const int range = juce::jlimit (minPitchBendRange, maxPitchBendRange,
                                    readTreeInt (tree, MidiOutputNodeKeys::mpePitchBendRange, defaultPitchBendRange));

    // A live node releases what it sent before its device or its note mode changes under it.
    if (identifier != deviceIdentifier)
        closeOutput();
    else if (channel != getMidiChannel() || mpe != mpeEnabled)
        reset();

    // Fields are set directly, since the setters would each reset or send the zone again;
    // openDevice sends it once with the final range.
    deviceIdentifier = identifier;
    devicePortName = portName;
    midiChannel = channel;
    mpeEnabled = mpe;
    mpePitchBendRange = range;
    // Goes through the setter, so that a clock being switched off sends its stop while an
    // unchanged device is still open.
    setSendClock (readTreeBool (tree, MidiOutputNodeKeys::sendClock, false));

    openDevice();
}

} // namespace orvel
