/*
 * Plays a schedule of stored MIDI events and audio segments inside the audio callback, and lets
 * live input through where the schedule allows it. In each block applyToBuffer drains the input
 * queue, feeds the capture and picks the schedule, then either silences what is held or calls
 * playBlock, which works through the block in stretches. Messages the plug-in adds itself are
 * tracked in a note table, so that a stop, jump or switch can release them. New schedules are
 * published through an atomic holder, while an owning list keeps older ones alive until the
 * callback has moved past them.
 */
#include "song/playback/SongPlaybackPlugin.h"

#include "engine/model/Edit.h"
#include "engine/model/TempoSequence.h"
#include "engine/playback/MidiMessageArray.h"
#include "song/playback/SongMidiChase.h"
#include "song/playback/SongSegmentRenderer.h"

#include <algorithm>
#include <cmath>

namespace orvel::song
{

namespace
{
constexpr double jumpTolerance = 1.0e-4;   // beats between blocks that still count as continuous
// Boundaries closer than this count as one, so rounding cannot produce a stretch of almost no
// length.
constexpr double stretchTolerance = 1.0e-10;
constexpr double eventTolerance = 1.0e-8;
const juce::Identifier playbackMidiCapacityID ("midiOutputCapacity");

// Fills the holder before the first install, so the callback has an object to refer to. It treats
// sequence 0 as no schedule.
std::shared_ptr<const PartPlaybackSchedule> makeEmptySchedule()
{
    auto s = std::make_shared<PartPlaybackSchedule>();
    s->enabled = false;
    return s;
}
} // namespace

/** One block's song-beat range and how beats and MIDI times convert within it. */
struct SongPlaybackPlugin::BlockTiming
{
    // Held by reference, so a BlockTiming must not outlive the block it was made for.
    const engine::TempoSequence& tempo;
    double editStart = 0.0, midiOffset = 0.0;
    double startBeat = 0.0, endBeat = 0.0;
    bool rangeOk = false;

    // Beats before the block are clamped to its start. With editStart 10 s and midiOffset 0.002, a
    // beat at 10.005 s gives 0.007 and one at 9.99 s gives 0.002.
    double timeOfBeat (double beat) const noexcept
    {
        return std::max (0.0, tempo.toTime (beat) - editStart) + midiOffset;
    }

    // The inverse of timeOfBeat, with the same clamp: 0.007 leads back to the beat at 10.005 s.
    double beatOfTime (double time) const noexcept
    {
        return tempo.toBeats (std::max (0.0, time - midiOffset) + editStart);
    }
};

SongPlaybackPlugin::SongPlaybackPlugin (const engine::PluginCreationInfo& info)
    : OwnEnginePlugin (info),
      latestSchedule (makeEmptySchedule()),
      chaseState (std::make_unique<SongChaseState>()),
      queueBlock (std::make_unique<SongQueueBlock> (SongQueueBlock::defaultMaxEvents,
                                                    SongMidiInputQueue::numSlots * 64))
{
    state.setProperty (playbackMidiCapacityID, maxMessagesPerBlock, nullptr);
}

SongPlaybackPlugin::~SongPlaybackPlugin() = default;

// Resets playback but leaves the schedules alone. The note table is emptied without sending
// note-offs. The negative block ends mean that no block came before, and the requested chase makes
// the next block restore the state at its position.
void SongPlaybackPlugin::initialise (const engine::PluginInitialisationInfo& info)
{
    sampleRate = info.sampleRate;
    for (auto& channel : noteTable)
        channel.fill (0);
    sustain.fill (false);
    if (scratch.getNumChannels() != 2 || scratch.getNumSamples() != SongSegmentRenderer::scratchFrames)
        scratch.setSize (2, SongSegmentRenderer::scratchFrames);
    scratch.clear();
    lastBlockEnd = -1.0;
    lastDrainEnd = -1.0;
    eventCursor = 0;
    lastInsideLive = false;
    chaseRequested.store (true, std::memory_order_release);
}

//==============================================================================
void SongPlaybackPlugin::installSchedule (std::unique_ptr<PartPlaybackSchedule> schedule, double switchBeat)
{
    if (schedule == nullptr)
        return;

    // All changes must be made before publishing, since the callback may read the schedule from
    // that moment on. A switch beat that is not finite becomes -1, which no block from beat 0
    // onwards lies before, so the switch is immediate.
    schedule->prepare();
    schedule->switchBeat = std::isfinite (switchBeat) ? switchBeat : -1.0;
    schedule->sequence = ++scheduleCounter;

    std::shared_ptr<const PartPlaybackSchedule> published (std::move (schedule));
    // This list holds an owning reference, because the callback keeps only a bare pointer in
    // current.
    schedules.push_back (published);
    latestSchedule.store (std::move (published));
    collectRetiredSchedules();
}

// Drops schedules older than the one the callback last reported. With 3, 4 and 5 installed and 4
// in use, 3 goes; 5 stays as it may be taken next. A report that lags behind only keeps more.
void SongPlaybackPlugin::collectRetiredSchedules()
{
    const auto latest = latestSchedule.load();
    const auto inUse = inUseSequence.load (std::memory_order_acquire);
    schedules.erase (std::remove_if (schedules.begin(), schedules.end(),
                                     [&] (const std::shared_ptr<const PartPlaybackSchedule>& s)
                                     { return s != latest && s->sequence < inUse; }),
                     schedules.end());
    latestSchedule.releaseRetired();
}

// The queue is created on first request and also published as a bare pointer for the callback. No
// lock guards the creation, so calls must not overlap.
std::shared_ptr<SongMidiInputQueue> SongPlaybackPlugin::getMidiInputQueue()
{
    if (inputQueue == nullptr)
    {
        inputQueue = std::make_shared<SongMidiInputQueue>();
        inputQueueLive.store (inputQueue.get(), std::memory_order_release);
    }
    return inputQueue;
}

// The count taken from the queue is thrown away; taking it is what resets it.
void SongPlaybackPlugin::clearInputOverflow() noexcept
{
    overflowed.store (false, std::memory_order_release);
    if (auto* q = inputQueueLive.load (std::memory_order_acquire))
        q->takeDropped();
}

// The generation is bumped before the flag is released, so a block that sees the flag also sees
// the new generation.
void SongPlaybackPlugin::requestChase() noexcept
{
    if (auto* q = inputQueueLive.load (std::memory_order_acquire))
        q->bumpGeneration();
    chaseRequested.store (true, std::memory_order_release);
}

//==============================================================================
void SongPlaybackPlugin::markDropped (engine::MidiMessageArray* midi) noexcept
{
    // The flag stays set until clearInputOverflow. A lost message may have been a note-off, so all
    // notes are ended rather than risking one that hangs. A null buffer is accepted.
    overflowed.store (true, std::memory_order_release);
    if (midi != nullptr)
        midi->setAllNotesOff (true);
    if (capture.isArmed())
        capture.setOverflowed();
}

// Keeps the table of sounding notes and pedals from raw bytes. Bytes 0x93, 60, 100 store 100 for
// note 60 on channel index 3; velocity 0 stores 0 and so counts as a note-off. The table holds a
// velocity and not a count, so a repeated note needs one release.
void SongPlaybackPlugin::followNote (const std::uint8_t* data, int numBytes) noexcept
{
    if (numBytes < 3 || data[0] < 0x80 || data[0] >= 0xf0)
        return;
    const auto channel = (size_t) (data[0] & 0x0f);
    const int kind = data[0] & 0xf0;
    const int d1 = data[1] & 0x7f, d2 = data[2] & 0x7f;

    if (kind == 0x90 || kind == 0x80)
        noteTable[channel][(size_t) d1] = (std::uint8_t) (kind == 0x90 ? d2 : 0);
    else if (kind == 0xb0 && d1 == 64)
        sustain[channel] = d2 >= 64;
    else if (kind == 0xb0 && (d1 == 120 || d1 == 123))
        noteTable[channel].fill (0);
    else if (kind == 0xb0 && d1 == 121)
        sustain[channel] = false;
}

bool SongPlaybackPlugin::addOwnMessage (engine::MidiMessageArray& midi, const std::uint8_t* data, int numBytes,
                                        double time) noexcept
{
    // The size is tested first, so a full buffer is never grown from here.
    if (midi.size() >= maxMessagesPerBlock || ! midi.addMidiMessage (data, numBytes, time))
    {
        markDropped (&midi);
        return false;
    }
    // The plug-in's own messages stay ahead of the others, in the order added.
    midi.move (midi.size() - 1, insertionPosition++);
    // Followed only once it is in the buffer, so a dropped note-on is not taken for a sounding
    // note.
    followNote (data, numBytes);
    return true;
}

// Sends what is needed to silence the tracked notes, with pedals lifted first so that the
// note-offs take effect. With nothing held it adds no messages, so it can be called on every
// stopped block.
void SongPlaybackPlugin::releaseHeldNotes (engine::MidiMessageArray& midi, double time) noexcept
{
    for (int c = 0; c < 16; ++c)
        if (sustain[(size_t) c])
        {
            const std::uint8_t m[] = { (std::uint8_t) (0xb0 | c), 64, 0 };
            addOwnMessage (midi, m, 3, time);
        }

    for (int c = 0; c < 16; ++c)
        for (int n = 0; n < 128; ++n)
            if (noteTable[(size_t) c][(size_t) n] != 0)
            {
                const std::uint8_t m[] = { (std::uint8_t) (0x80 | c), (std::uint8_t) n, 0 };
                addOwnMessage (midi, m, 3, time);
            }

    // Entries are already cleared as their messages are added; this also clears those whose
    // message did not fit.
    for (auto& channel : noteTable)
        channel.fill (0);
    sustain.fill (false);
}

//==============================================================================
void SongPlaybackPlugin::drainQueue (SongMidiInputQueue& queue, const engine::PluginRenderContext& rc,
                                     const BlockTiming& timing) noexcept
{
    auto* midi = rc.bufferForMidiMessages;
    SongMidiInputQueue::DrainOptions options;
    // The queue is drained even when its content cannot be used, so old input does not pile up and
    // sound later.
    options.discardAll = midi == nullptr || rc.isRendering || ! timing.rangeOk;

    if (! options.discardAll)
    {
        // A block that does not follow the last drained one (a loop wrap, a seek): slots stamped
        // before the jump would otherwise wait for their beat to come round again.
        options.lateSlotsAtStart = chaseRequested.load (std::memory_order_acquire)
                                   || (lastDrainEnd >= 0.0 && std::abs (timing.startBeat - lastDrainEnd) > jumpTolerance);
        // The limit lies one block length past the end: a block from 4.0 to 4.5 gives 5.0.
        options.lateLimitBeat = timing.endBeat + (timing.endBeat - timing.startBeat);
        lastDrainEnd = timing.endBeat;
    }
    else
    {
        // Forgets the position, so the next usable block is not taken for a jump by the distance
        // test.
        lastDrainEnd = -1.0;
    }

    auto& block = *queueBlock;
    block.clear();
    block.clearOverflow();
    const auto result = queue.drainBlock (timing.startBeat, timing.endBeat, block, options);

    // After a loss the rest of the input is incomplete, so the buffer is emptied. Marking follows
    // the clearing, so the all-notes-off flag is set on the emptied buffer.
    if (result.wasDropped)
    {
        if (midi != nullptr)
            midi->clear();
        markDropped (midi);
    }
    if (block.hasOverflowed())
        markDropped (midi);

    if (midi == nullptr)
        return;

    for (int i = 0; i < block.size(); ++i)
    {
        const auto& e = block.getEvent (i);
        if (midi->size() >= maxMessagesPerBlock)
        {
            markDropped (midi);
            continue;
        }
        // Resets after a loss go to the start of the block, as do all events when the block's
        // beats are unusable.
        const double time = e.rank == SongQueueBlock::Rank::dropReset || ! timing.rangeOk
                                ? timing.midiOffset
                                : timing.timeOfBeat (e.beat);
        // The flush id marks everything but plain events so that the sort below can put them
        // first. Unless input is chained, the mark is removed again afterwards.
        const auto id = e.rank == SongQueueBlock::Rank::plain ? 0u : engine::MidiMessageArray::flushSourceID;
        if (! midi->addMidiMessage (block.getBytes (i), e.numBytes, time, id))
            markDropped (midi);
    }

    if (midi->size() > 1)
        midi->sortByTimeFlushFirst();

    if (! chainedInput.load (std::memory_order_acquire))
        for (int i = 0; i < midi->size(); ++i)
            if (midi->getSourceID (i) == engine::MidiMessageArray::flushSourceID)
                midi->setSourceID (i, 0);
}

//==============================================================================
void SongPlaybackPlugin::applyToBuffer (const engine::PluginRenderContext& rc)
{
    auto* midi = rc.bufferForMidiMessages;
    const auto& tempo = getEdit().getTempoSequence();
    BlockTiming timing { tempo, rc.editTimeStart, rc.midiBufferOffset };
    timing.startBeat = tempo.toBeats (rc.editTimeStart);
    timing.endBeat = tempo.toBeats (rc.editTimeEnd);
    timing.rangeOk = std::isfinite (timing.startBeat) && std::isfinite (timing.endBeat) && timing.startBeat < timing.endBeat;

    if (auto* q = inputQueueLive.load (std::memory_order_acquire))
        drainQueue (*q, rc, timing);
    // Captured before the plug-in adds messages of its own, so a take holds the input and not the
    // schedule's notes.
    if (midi != nullptr && capture.isArmed())
        capture.captureBlock (*midi, rc.editTimeStart, rc.midiBufferOffset);
    insertionPosition = 0;

    const bool playing = rc.isPlaying || rc.isRendering;
    // The flag is cleared only here, after drainQueue has looked at it, so one request reaches
    // both.
    const bool chase = chaseRequested.exchange (false, std::memory_order_acq_rel);
    // The negated comparison makes a NaN distance count as a jump. After an end at 8.0, a start at
    // 8.00005 is continuous and one at 8.5 is not.
    const bool jump = chase || lastBlockEnd < 0.0 || ! (std::abs (timing.startBeat - lastBlockEnd) <= jumpTolerance);

    const auto& latestRef = latestSchedule.acquire();
    const auto* latest = latestRef.sequence != 0 ? &latestRef : nullptr;
    bool switched = false;
    if (current != latest && latest != nullptr)
    {
        // The old schedule goes on only while playback runs continuously towards the switch beat.
        // With a switch at 16, a block from 15.9 to 16.1 keeps it and playBlock changes over at
        // 16; after a jump to 12 the new one is taken at once.
        const bool keep = current != nullptr && ! jump && playing && timing.startBeat < latest->switchBeat;
        if (! keep)
        {
            current = latest;
            switched = true;
        }
    }

    // Nothing is played, but the incoming MIDI stays in the buffer. The reset block end makes the
    // next playing block chase.
    if (! active.load (std::memory_order_acquire) || current == nullptr || ! playing || ! current->enabled || ! timing.rangeOk)
    {
        if (midi != nullptr)
            releaseHeldNotes (*midi, rc.midiBufferOffset);
        lastBlockEnd = -1.0;
        lastInsideLive = false;
    }
    else if (! audible.load (std::memory_order_acquire))
    {
        // Unlike the stopped case, incoming MIDI is removed too, and so is the audio if the
        // schedule is an audio endpoint. The clearing comes first, or it would take the releases
        // with it.
        if (midi != nullptr)
        {
            midi->clear();
            releaseHeldNotes (*midi, rc.midiBufferOffset);
        }
        if (current->audioEndpoint && rc.destBuffer != nullptr)
            for (int ch = 0; ch < rc.destBuffer->getNumChannels(); ++ch)
                rc.destBuffer->clear (ch, rc.bufferStartSample, rc.bufferNumSamples);
        lastBlockEnd = -1.0;
        lastInsideLive = false;
    }
    else
    {
        playBlock (rc, timing, current != latest ? latest : nullptr, jump || switched);
    }

    // Reported after the block is done, so a schedule replaced in the middle of it cannot be freed
    // while still being read.
    if (current != nullptr)
        inUseSequence.store (current->sequence, std::memory_order_release);
}

void SongPlaybackPlugin::playBlock (const engine::PluginRenderContext& rc, const BlockTiming& timing,
                                    const PartPlaybackSchedule* newer, bool jump) noexcept
{
    auto* midi = rc.bufferForMidiMessages;
    bool incomingAllNotesOff = false;

    if (midi != nullptr)
    {
        // Remembered before it is cleared: the flag on the whole buffer would also end the
        // schedule's notes, so it is turned into messages inside live ranges instead.
        incomingAllNotesOff = midi->isAllNotesOff();
        if (! current->passThrough)
            midi->setAllNotesOff (false);

        // Live input is kept only where the schedule in force at its beat lets it through.
        for (int i = midi->size(); --i >= 0;)
        {
            const double beat = timing.beatOfTime (midi->getTime (i));
            const auto* s = newer != nullptr && beat >= newer->switchBeat ? newer : current;
            if (! s->passThrough && s->findLiveRange (beat) < 0)
                midi->remove (i);
        }
    }

    SongSegmentRenderer::Block segmentBlock;
    segmentBlock.startBeat = timing.startBeat;
    segmentBlock.endBeat = timing.endBeat;
    segmentBlock.buffer = rc.destBuffer;
    segmentBlock.bufferStartSample = rc.bufferStartSample;
    segmentBlock.numSamples = rc.bufferNumSamples;
    segmentBlock.offline = rc.isRendering;

    bool allNotesOffUsed = false;
    double t = timing.startBeat;

    // Each pass handles one stretch in which nothing changes. A block from 7.9 to 8.1 with a live
    // range that starts at 8 is split into 7.9 to 8 from the schedule and 8 to 8.1 live.
    while (t < timing.endBeat - stretchTolerance)
    {
        if (newer != nullptr && newer->switchBeat - stretchTolerance <= t)
        {
            // Treated as a jump, so the old schedule's notes are released and the cursor, which
            // indexed the old events, is placed anew.
            current = newer;
            newer = nullptr;
            jump = true;
        }

        const auto& s = *current;
        const bool inside = s.findLiveRange (t) >= 0 && t < s.endBeat;

        double u = timing.endBeat;
        // The stretch ends at the nearest boundary. Searching from just after t avoids finding the
        // boundary where it begins.
        if (const int next = s.findNextLiveRange (t + stretchTolerance); next < (int) s.liveRanges.size())
            u = std::min (u, s.liveRanges[(size_t) next].start);
        if (const int holding = s.findLiveRange (t + stretchTolerance); holding >= 0)
            u = std::min (u, s.liveRanges[(size_t) holding].end);
        if (t < s.endBeat && s.endBeat < u)
            u = s.endBeat;
        if (newer != nullptr && t < newer->switchBeat)
            u = std::min (u, newer->switchBeat);
        // If rounding leaves no usable length, the stretch runs to the end of the block, so the
        // loop always moves on.
        if (u <= t + stretchTolerance)
            u = timing.endBeat;

        if (midi != nullptr && ! s.passThrough)
        {
            const double timeOfT = timing.timeOfBeat (t);

            // Release comes before the chase, or the notes the chase starts would be ended again.
            // Inside a live range or past the end there is no stored state to restore, so only the
            // cursor moves.
            if (jump || inside != lastInsideLive)
            {
                releaseHeldNotes (*midi, timeOfT);
                if (inside || t >= s.endBeat)
                    eventCursor = s.findFirstEventAtOrAfter (t);
                else
                    eventCursor = SongMidiChase::chaseFromSnapshots (s, t, *chaseState,
                                                                     [&] (const ShortMidiMessage& m)
                                                                     { addOwnMessage (*midi, m.bytes, m.numBytes, timeOfT); });
            }

            if (inside)
            {
                // Sent once per block, on all 16 channels. Passing through addOwnMessage also
                // clears the note table.
                if (incomingAllNotesOff && ! allNotesOffUsed)
                {
                    allNotesOffUsed = true;
                    for (int c = 0; c < 16; ++c)
                    {
                        const std::uint8_t m[] = { (std::uint8_t) (0xb0 | c), 123, 0 };
                        addOwnMessage (*midi, m, 3, timeOfT);
                    }
                }
                // Live notes are followed so that they are released when the range ends.
                for (int i = insertionPosition; i < midi->size(); ++i)
                {
                    const double beat = timing.beatOfTime (midi->getTime (i));
                    if (beat >= t && beat < u)
                        followNote (midi->getData (i), midi->getNumBytes (i));
                }
            }
            else
            {
                const auto& events = s.events;
                while (eventCursor < events.size() && events[(size_t) eventCursor].beat < u - stretchTolerance)
                {
                    const auto& e = events[(size_t) eventCursor++];
                    // The cursor moves past skipped events too. The small tolerance admits an
                    // event that rounding put just before t.
                    if (e.beat >= t - eventTolerance && e.beat < s.endBeat)
                        addOwnMessage (*midi, e.message.getRawData(), e.message.getRawDataSize(), timing.timeOfBeat (e.beat));
                }
                // Stretches are cut at the schedule's end, so notes still held are released
                // exactly there, or at t if the end has already passed.
                if (s.endBeat <= t || s.endBeat <= u)
                    releaseHeldNotes (*midi, timing.timeOfBeat (std::max (s.endBeat, t)));
            }
        }

        // Audio does not depend on the MIDI buffer and is rendered for schedules that pass MIDI
        // through as well.
        if (! inside)
        {
            segmentBlock.fromBeat = t;
            segmentBlock.toBeat = u;
            SongSegmentRenderer::render (s, segmentBlock, scratch, overflowed);
        }

        lastInsideLive = inside;
        t = u;
        jump = false;
    }

    // The plug-in's messages were gathered at the front whatever their time. Sorting has to wait
    // until here, because insertionPosition relies on that layout during the loop.
    if (midi != nullptr)
        midi->sortByTime();
    lastBlockEnd = timing.endBeat;
}

} // namespace orvel::song
