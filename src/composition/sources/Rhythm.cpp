/*
 * Steps a looped drum grid along the clock and turns each hit it passes into a note-on at once and
 * a note-off a fixed time later. tick moves the playhead, counts down the pending note-offs, fires
 * the hits between the previous and the new playhead, and publishes progress. Editing, state
 * changes, saving and restoring work on the same state records under the node mutex, while the
 * progress getters read atomics that publish fills. Code that moves the playhead outside tick
 * first sends the pending note-offs, then sets both playhead values to the loop start, so that no
 * note hangs and no stale range is swept.
 */
#include "composition/sources/Rhythm.h"

#include "composition/nodes/NodeKinds.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/SourceStateKeys.h"
#include "base/TreeValues.h"

#include <algorithm>
#include <cmath>

namespace orvel
{
using SourceBeats::wrapIntoLength;
using SourceBeats::wrapSnap;
using SourceBeats::emptyRange;

namespace
{
namespace RhythmKeys
{
using namespace SourceStateKeys;
// These strings are part of the saved tree format; changing one makes the matching data in
// existing trees unreadable.
const juce::Identifier drumLanes ("DrumLanes");
const juce::Identifier drumLane ("DrumLane");
const juce::Identifier midiNote ("midiNote");
const juce::Identifier hits ("Hits");
const juce::Identifier hit ("Hit");
} // namespace RhythmKeys

// Two beats closer than this are the same step.
constexpr double sameStep = 0.01;
// Room for the note-offs of many simultaneous hits before the clock thread would allocate.
constexpr size_t pendingOffCapacity = 256;

bool isValidLane (int lane) noexcept { return lane >= 0 && lane < RhythmState::numLanes; }
bool isMidiNote (int note) noexcept { return note >= 0 && note <= 127; }

// The sort is stable, so hits with equal starts stay in the order they were added.
void sortHits (std::vector<DrumHit>& hits)
{
    std::stable_sort (hits.begin(), hits.end(), [] (const DrumHit& a, const DrumHit& b) { return a.start < b.start; });
}

/** Reads one state record from a "State" tree, or from the node tree of an older single-state tree. */
void readStateRecord (const juce::ValueTree& tree, RhythmState& record)
{
    record.length = SourceBeats::clampSavedBeats (readTreeDouble (tree, RhythmKeys::length, 4.0));
    record.outputRouting = std::clamp (readTreeInt (tree, RhythmKeys::outputRouting, 0), 0, 1);
    record.loopStart = SourceBeats::clampSavedBeats (readTreeDouble (tree, RhythmKeys::loopStart, 0.0));
    // The fallback of -1 matters: tick reads a negative loop end as "loop to the state length".
    record.loopEnd = SourceBeats::clampSavedBeats (readTreeDouble (tree, RhythmKeys::loopEnd, -1.0));

    const auto lanesTree = tree.getChildWithName (RhythmKeys::drumLanes);
    if (! lanesTree.isValid())
        return;

    const int count = std::min (lanesTree.getNumChildren(), RhythmState::numLanes);
    for (int c = 0; c < count; ++c)
    {
        const auto laneTree = lanesTree.getChild (c);
        auto& lane = record.lanes[(size_t) c];
        // A lane without a saved note gets the default of its position, and the clamp keeps the
        // value a valid MIDI note.
        lane.midiNote = std::clamp (readTreeInt (laneTree, RhythmKeys::midiNote, RhythmState::defaultLaneNotes[(size_t) c]), 0, 127);
        // Restoring can hit a record that already has content, so the old hits go first; otherwise
        // the saved ones would be appended to them.
        lane.hits.clear();

        if (const auto hitsTree = laneTree.getChildWithName (RhythmKeys::hits); hitsTree.isValid())
        {
            lane.hits.reserve ((size_t) hitsTree.getNumChildren());
            for (const auto& h : hitsTree)
                lane.hits.push_back ({ SourceBeats::clampSavedBeats (readTreeDouble (h, RhythmKeys::start, 0.0)),
                                       std::clamp (readTreeFloat (h, RhythmKeys::velocity, 0.8f), 0.0f, 1.0f) });
        }
    }
}
} // namespace

//==============================================================================
Rhythm::Rhythm()
    : CompositionNode (toInt (NodeType::rhythm))
{
    name = "Rhythm";
    addParameter ("velocityScale", "Velocity Scale", 0.0f, 2.0f, 1.0f);
    addParameter ("swing", "Swing", 0.0f, 1.0f, 0.0f);
    // The pointer is kept so that firing hits needs no lookup by name on the clock thread.
    velocityScaleParameter = findParameter ("velocityScale");
    pendingOffs.reserve (pendingOffCapacity);
}

Rhythm::~Rhythm() = default;

// Reads the published copy instead of pendingOffs.size(), because the vector changes under the
// node mutex and this method takes no lock.
int Rhythm::getActivityCount() const
{
    return publishedPendingCount.load (std::memory_order_relaxed);
}

// The two values are separate relaxed loads, so the pair can mix the count of one tick with the
// progress of another. That is fine for display, but not for logic that needs both from the same
// moment.
std::pair<int, double> Rhythm::getPlayheadProgress() const noexcept
{
    return { publishedPendingCount.load (std::memory_order_relaxed), publishedProgress.load (std::memory_order_relaxed) };
}

// Call this with the node mutex held, after any change to the playhead, the pending list or the
// active state. Playhead 1 in a state of length 4 publishes 0.25; a length of 0 publishes 0
// instead of dividing by it.
void Rhythm::publish() noexcept
{
    const double length = activeRecord().length;
    publishedProgress.store (length > 0.0 ? std::clamp (playhead / length, 0.0, 1.0) : 0.0, std::memory_order_relaxed);
    publishedPendingCount.store ((int) pendingOffs.size(), std::memory_order_relaxed);
}

//==============================================================================
void Rhythm::setActiveState (int index)
{
    const GraphLock lock (nodeMutex);
    // Choosing the state that is already active does nothing: it neither rewinds nor ends notes.
    // Use reset for that.
    if (index < 0 || index >= getNumStates() || index == getActiveState())
        return;

    // The note-offs go out before the switch because emitOff stamps them with the current
    // playhead, which still belongs to the old state here.
    releasePendingOffs();
    activeState.store (index, std::memory_order_release);
    // activeRecord() follows activeState, so this must come after the store to pick up the new
    // state's loop start.
    playhead = previousPlayhead = activeRecord().loopStart;
    publish();
}

int Rhythm::addState()
{
    const GraphLock lock (nodeMutex);
    const int n = getNumStates();
    if (n >= maxStates)
        return -1;

    // A slot beyond the count can still hold data, for instance from a restored tree with more
    // records than its count, so it is reset before use.
    states[(size_t) n] = RhythmState();
    // The count rises only after the record is filled. With the release store, a thread that reads
    // the new count also sees the finished record.
    numStates.store (n + 1, std::memory_order_release);
    return n;
}

int Rhythm::duplicateState (int index)
{
    const GraphLock lock (nodeMutex);
    const int n = getNumStates();
    if (index < 0 || index >= n || n >= maxStates)
        return -1;

    states[(size_t) n] = states[(size_t) index];
    numStates.store (n + 1, std::memory_order_release);
    return n;
}

void Rhythm::removeState (int index)
{
    const GraphLock lock (nodeMutex);
    const int n = getNumStates();
    // The last remaining state cannot be removed, so the active index has a record in use to point
    // at.
    if (index < 0 || index >= n || n <= 1)
        return;

    // Later states slide down one slot. With n = 4 and index = 1, records 2 and 3 move to 1 and 2,
    // and slot 3 is reset below.
    std::move (states.begin() + index + 1, states.begin() + n, states.begin() + index);
    states[(size_t) (n - 1)] = RhythmState();

    const int remaining = n - 1;
    // The index is kept, not the record: with state 2 active, removing state 0 leaves index 2
    // active, which now holds the former state 3. Only an index past the new end is pulled back to
    // the last state.
    if (getActiveState() >= remaining)
        activeState.store (remaining - 1, std::memory_order_release);
    // Stored after the active index, so a reader that sees the smaller count also sees an active
    // index that fits it.
    numStates.store (remaining, std::memory_order_release);
    publish();
}

//==============================================================================
void Rhythm::setLaneNote (int lane, int note)
{
    const GraphLock lock (nodeMutex);
    // Notes already sounding are unaffected: each pending note-off carries its own copy of the
    // pitch it started with.
    if (isValidLane (lane))
        activeRecord().lanes[(size_t) lane].midiNote = std::clamp (note, 0, 127);
}

int Rhythm::getLaneNote (int lane) const
{
    const GraphReadLock lock (nodeMutex);
    return isValidLane (lane) ? activeRecord().lanes[(size_t) lane].midiNote : 60;
}

void Rhythm::setHit (int lane, double beat, float velocity)
{
    const GraphLock lock (nodeMutex);
    setHitLocked (lane, beat, velocity);
}

// The caller must hold the node mutex; setHit and recordHit share this body. The beat is not
// checked against the state length.
void Rhythm::setHitLocked (int lane, double beat, float velocity)
{
    // A beat or velocity that is not a number would break the sorted order and the notes.
    if (! isValidLane (lane) || ! std::isfinite (beat) || ! std::isfinite (velocity))
        return;

    velocity = std::clamp (velocity, 0.0f, 1.0f);
    auto& hits = activeRecord().lanes[(size_t) lane].hits;

    for (auto& h : hits)
    {
        if (std::abs (h.start - beat) < sameStep)
        {
            // Only the velocity changes. The stored start stays, so the list needs no new sort.
            h.velocity = velocity;
            return;
        }
    }

    hits.push_back ({ beat, velocity });
    sortHits (hits);
}

void Rhythm::removeHit (int lane, double beat)
{
    const GraphLock lock (nodeMutex);
    if (! isValidLane (lane))
        return;

    auto& hits = activeRecord().lanes[(size_t) lane].hits;
    // Erases every hit within the tolerance, not just the nearest. Hits loaded from notes or a
    // saved tree are not merged and can lie closer together than one step.
    hits.erase (std::remove_if (hits.begin(), hits.end(), [beat] (const DrumHit& h) { return std::abs (h.start - beat) < sameStep; }),
                hits.end());
}

void Rhythm::clearHits()
{
    const GraphLock lock (nodeMutex);
    for (auto& lane : activeRecord().lanes)
        lane.hits.clear();
}

void Rhythm::recordHit (int note, float velocity, double beat)
{
    const GraphLock lock (nodeMutex);
    auto& record = activeRecord();
    const double b = wrapIntoLength (beat, record.length);

    int lane = -1;
    // The lane < 0 condition ends the search at the first match, so the lowest lane wins when
    // several share a note.
    for (int i = 0; i < numLanes && lane < 0; ++i)
        if (record.lanes[(size_t) i].midiNote == note)
            lane = i;

    for (int i = 0; i < numLanes && lane < 0; ++i)
    {
        if (record.lanes[(size_t) i].hits.empty())
        {
            lane = i;
            // The empty lane gives up its previous note, so the next hit with this note finds the
            // lane in the search above.
            record.lanes[(size_t) i].midiNote = std::clamp (note, 0, 127);
        }
    }

    // With no match and no empty lane, the hit lands in the last lane and will sound with that
    // lane's note, not the played one.
    if (lane < 0)
        lane = numLanes - 1;

    setHitLocked (lane, b, velocity);
}

//==============================================================================
void Rhythm::loadNotesFromPattern (const Pattern& pattern)
{
    const GraphLock lock (nodeMutex);
    const int patternState = pattern.getActiveState();
    const auto notes = pattern.copyNotes (patternState);

    auto& record = activeRecord();
    for (auto& lane : record.lanes)
        lane.hits.clear();
    record.length = pattern.states[(size_t) patternState].length;

    // Distinct pitches in order of first appearance; this order decides which ones get a lane when
    // there are more pitches than lanes.
    std::vector<int> pitches;
    for (const auto& n : notes)
        if (isMidiNote (n.pitch) && std::find (pitches.begin(), pitches.end(), n.pitch) == pitches.end())
            pitches.push_back (n.pitch);

    std::array<int, 128> laneOfPitch;
    laneOfPitch.fill (-1);
    std::array<bool, numLanes> taken {};

    // Pitches that equal a lane's default note claim that lane first, so an unrelated pitch that
    // appears earlier cannot take it.
    for (int pitch : pitches)
    {
        for (int i = 0; i < numLanes; ++i)
        {
            if (RhythmState::defaultLaneNotes[(size_t) i] == pitch && ! taken[(size_t) i])
            {
                taken[(size_t) i] = true;
                laneOfPitch[(size_t) pitch] = i;
                break;
            }
        }
    }

    // The remaining pitches fill the free lanes from the lowest up. With ten distinct pitches and
    // eight lanes, two keep -1 and their notes are left out.
    for (int pitch : pitches)
    {
        if (laneOfPitch[(size_t) pitch] >= 0)
            continue;
        for (int i = 0; i < numLanes; ++i)
        {
            if (! taken[(size_t) i])
            {
                taken[(size_t) i] = true;
                laneOfPitch[(size_t) pitch] = i;
                break;
            }
        }
    }

    // Lanes that got no pitch keep their current note.
    for (int pitch : pitches)
        if (const int lane = laneOfPitch[(size_t) pitch]; lane >= 0)
            record.lanes[(size_t) lane].midiNote = pitch;

    for (const auto& n : notes)
        if (isMidiNote (n.pitch))
            if (const int lane = laneOfPitch[(size_t) n.pitch]; lane >= 0)
                record.lanes[(size_t) lane].hits.push_back ({ n.start, std::clamp (n.velocity, 0.0f, 1.0f) });

    for (auto& lane : record.lanes)
        sortHits (lane.hits);
}

int Rhythm::addStateFromNotes (const std::vector<PatternNote>& notes, double length)
{
    const GraphLock lock (nodeMutex);
    // addState takes the node mutex again on this thread, so the mutex has to be re-entrant. It
    // also hands back a freshly reset record.
    const int index = addState();
    if (index < 0)
        return -1;

    auto& record = states[(size_t) index];
    record.length = length;

    // Marks the pitches that occur anywhere in the list, so that a lane whose own note is still to
    // come is not given away below.
    std::array<bool, 128> pitchInList {};
    for (const auto& n : notes)
        if (isMidiNote (n.pitch))
            pitchInList[(size_t) n.pitch] = true;

    for (const auto& n : notes)
    {
        // A pitch no MIDI note can carry, or a start that is not a number, has no place in a lane.
        if (! isMidiNote (n.pitch) || ! std::isfinite (n.start))
            continue;

        int lane = -1;
        for (int i = 0; i < numLanes && lane < 0; ++i)
            if (record.lanes[(size_t) i].midiNote == n.pitch)
                lane = i;

        for (int i = 0; i < numLanes && lane < 0; ++i)
        {
            auto& candidate = record.lanes[(size_t) i];
            // Suppose lane 0 holds 36 and the list is 40, then 36: 40 skips lane 0 and 36 finds it
            // by its note. Testing for empty hits is enough to spot a taken lane, because the hit
            // is added in the same pass that claims it. isMidiNote guards the array index.
            if (candidate.hits.empty() && ! (isMidiNote (candidate.midiNote) && pitchInList[(size_t) candidate.midiNote]))
            {
                lane = i;
                candidate.midiNote = n.pitch;
            }
        }

        // A note without a lane is dropped here, unlike in recordHit, which falls back to the last
        // lane.
        if (lane >= 0)
            record.lanes[(size_t) lane].hits.push_back ({ n.start, std::clamp (n.velocity, 0.0f, 1.0f) });
    }

    for (auto& lane : record.lanes)
        sortHits (lane.hits);
    return index;
}

std::vector<PatternNote> Rhythm::getActiveStateNotes() const
{
    const GraphReadLock lock (nodeMutex);
    std::vector<PatternNote> notes;
    // Going lane by lane means the result as a whole is not sorted by start.
    for (const auto& lane : activeRecord().lanes)
    {
        for (const auto& h : lane.hits)
        {
            PatternNote n;
            n.start = h.start;
            n.duration = hitDuration;
            n.pitch = lane.midiNote;
            n.velocity = h.velocity;
            n.channel = 1;
            notes.push_back (n);
        }
    }
    return notes;
}

//==============================================================================
void Rhythm::tick (double deltaBeats)
{
    const auto& s = activeRecord();
    // Written as a negated comparison so that a length that is not a number is rejected as well.
    if (! (s.length > 0.0))
        return;

    const double start = s.loopStart;
    const double end = s.loopEnd < 0.0 ? s.length : s.loopEnd;
    const double span = end - start;
    if (! (span > 0.0))
        return;

    // One subtraction covers every normal step; a span tiny against the step (only possible from a
    // hand-made document) is folded in with fmod so the clock thread never loops over it.
    double pos = playhead + deltaBeats;
    // In a loop from 0 to 4, playhead 3.9 plus 0.2 gives 4.1, which wraps to 0.1. The end itself
    // belongs to the next pass.
    bool wrapped = pos >= end;
    if (wrapped)
    {
        pos -= span;
        if (pos >= end)
            pos = start + std::fmod (pos - start, span);
        if (pos >= end)
            pos = start;
    }
    // Reached when the step is negative or when the loop start was moved past the playhead. In a
    // loop from 1 to 4, position 0.5 becomes 3.5.
    if (pos < start)
    {
        pos += span;
        if (pos < start)
        {
            // fmod keeps the sign of its first argument, so a negative remainder is lifted by one
            // span to land inside the loop.
            double r = std::fmod (pos - start, span);
            if (r < 0.0)
                r += span;
            pos = start + r;
        }
        // Adding the span to a tiny negative distance can round up to the end itself, which is
        // outside the half-open range.
        if (pos >= end)
            pos = start;
        wrapped = true;
    }
    if (std::abs (pos - start) < wrapSnap)
        pos = start;
    playhead = pos;

    // An edit of the loop range can leave the previous position outside it. Making the range empty
    // skips firing for this tick instead of sweeping from a position that no longer exists.
    if (previousPlayhead >= end || previousPlayhead < start)
        previousPlayhead = playhead;

    if (onNoteEvent)
    {
        // Runs before fireHits so that a new note is not shortened by the tick that starts it, and
        // a repeated drum gets its old note-off before its new note-on. With steps of 0.1, a note
        // of 0.25 goes to 0.15, 0.05 and -0.05, and ends on the third tick after its start.
        for (size_t i = 0; i < pendingOffs.size();)
        {
            auto& off = pendingOffs[i];
            off.remaining -= deltaBeats;
            if (off.remaining <= 0.0)
            {
                // off refers into the vector, so it must be sent before it is erased. The index
                // then stays put, since the next entry has moved into this place.
                emitOff (off);
                pendingOffs.erase (pendingOffs.begin() + (std::ptrdiff_t) i);
                continue;
            }
            ++i;
        }
    }

    fireHits (previousPlayhead, playhead);

    previousPlayhead = playhead;
    publish();
    // Comes last, so the callback finds the playhead and the published values up to date. It is
    // called once per tick, even if the step covered several loops.
    if (wrapped && onLoopCompleted)
        onLoopCompleted();
}

void Rhythm::fireHits (double from, double to)
{
    if (! onNoteEvent || std::abs (to - from) < emptyRange)
        return;

    const auto& s = activeRecord();
    // A range that runs backwards is taken as a wrap and split in two: from 3.9 to 0.1 in a loop
    // from 0 to 4 fires 3.9 to 4, then 0 to 0.1.
    if (from > to)
    {
        fireHitsInSpan (from, s.loopEnd < 0.0 ? s.length : s.loopEnd);
        from = s.loopStart;
    }
    fireHitsInSpan (from, to);
}

void Rhythm::fireHitsInSpan (double from, double to)
{
    const auto& s = activeRecord();
    const float scale = velocityScaleParameter != nullptr ? velocityScaleParameter->getEffectiveValue() : 1.0f;

    for (int i = 0; i < numLanes; ++i)
    {
        const auto& lane = s.lanes[(size_t) i];
        for (const auto& h : lane.hits)
        {
            // The range includes its start but not its end. One tick's end is the next tick's
            // start, so a hit exactly on the boundary fires once, not twice.
            if (! (from <= h.start && h.start < to))
                continue;

            // The note is captured here and used for both events, so the note-off matches its
            // note-on even if the lane's note or the hit is edited in between.
            RhythmPendingOff off;
            off.note.start = h.start;
            off.note.duration = hitDuration;
            off.note.pitch = lane.midiNote;
            // The scale goes up to 2, so a hit of 0.8 can reach 1.6 and is limited to 1.
            off.note.velocity = std::clamp (h.velocity * scale, 0.0f, 1.0f);
            off.note.channel = 1;
            off.remaining = hitDuration;
            off.outputIndex = i;

            // The event's time is the hit's own start, while its source position is the playhead
            // at the end of this tick.
            onNoteEvent (toNoteEvent (off.note, true, playhead, i));
            pendingOffs.push_back (off);
        }
    }
}

// Does not test the sink, and calling an empty std::function throws, so callers check onNoteEvent
// first. Removing the entry from pendingOffs is also up to them.
void Rhythm::emitOff (const RhythmPendingOff& off)
{
    onNoteEvent (toNoteEvent (off.note, false, playhead, off.outputIndex));
}

void Rhythm::releasePendingOffs()
{
    // Without a sink nothing is sent and the entries stay pending.
    if (! onNoteEvent)
        return;

    for (const auto& off : pendingOffs)
        emitOff (off);
    pendingOffs.clear();
}

void Rhythm::reset()
{
    const GraphLock lock (nodeMutex);
    releasePendingOffs();
    // With both values on the loop start, the next forward tick sweeps from there and includes a
    // hit placed exactly on it.
    playhead = previousPlayhead = activeRecord().loopStart;
    publish();
}

//==============================================================================
juce::ValueTree Rhythm::saveState() const
{
    const GraphReadLock lock (nodeMutex);
    auto tree = CompositionNode::saveState();
    tree.setProperty (RhythmKeys::nodeType, "Rhythm", nullptr);

    const int n = getNumStates();
    juce::ValueTree statesTree (RhythmKeys::states);
    statesTree.setProperty (RhythmKeys::activeState, getActiveState(), nullptr);
    statesTree.setProperty (RhythmKeys::numStates, n, nullptr);

    // Only the states in use are written, each with its index so that restoreState can put it back
    // in the same slot.
    for (int i = 0; i < n; ++i)
    {
        const auto& record = states[(size_t) i];
        juce::ValueTree stateTree (RhythmKeys::state);
        stateTree.setProperty (RhythmKeys::index, i, nullptr);
        stateTree.setProperty (RhythmKeys::length, record.length, nullptr);
        stateTree.setProperty (RhythmKeys::outputRouting, record.outputRouting, nullptr);
        stateTree.setProperty (RhythmKeys::loopStart, record.loopStart, nullptr);
        stateTree.setProperty (RhythmKeys::loopEnd, record.loopEnd, nullptr);

        juce::ValueTree lanesTree (RhythmKeys::drumLanes);
        for (const auto& lane : record.lanes)
        {
            juce::ValueTree laneTree (RhythmKeys::drumLane);
            laneTree.setProperty (RhythmKeys::midiNote, lane.midiNote, nullptr);
            juce::ValueTree hitsTree (RhythmKeys::hits);
            for (const auto& h : lane.hits)
            {
                juce::ValueTree hitTree (RhythmKeys::hit);
                hitTree.setProperty (RhythmKeys::start, h.start, nullptr);
                hitTree.setProperty (RhythmKeys::velocity, (double) h.velocity, nullptr);
                hitsTree.appendChild (hitTree, nullptr);
            }
            laneTree.appendChild (hitsTree, nullptr);
            lanesTree.appendChild (laneTree, nullptr);
        }
        stateTree.appendChild (lanesTree, nullptr);
        statesTree.appendChild (stateTree, nullptr);
    }

    tree.appendChild (statesTree, nullptr);
    return tree;
}

void Rhythm::restoreState (const juce::ValueTree& tree)
{
    const GraphLock lock (nodeMutex);
    CompositionNode::restoreState (tree);

    if (const auto statesTree = tree.getChildWithName (RhythmKeys::states); statesTree.isValid())
    {
        // Both numbers are forced into range before use: a saved count of 3 with active index 7
        // restores as state 2.
        const int n = std::clamp (readTreeInt (statesTree, RhythmKeys::numStates, 1), 1, maxStates);
        const int active = std::clamp (readTreeInt (statesTree, RhythmKeys::activeState, 0), 0, n - 1);

        for (int position = 0; position < statesTree.getNumChildren(); ++position)
        {
            const auto child = statesTree.getChild (position);
            // A record without an index goes to the slot of its position among the children; an
            // index outside the sixteen slots is skipped.
            const int index = readTreeInt (child, RhythmKeys::index, position);
            if (index >= 0 && index < maxStates)
                readStateRecord (child, states[(size_t) index]);
        }

        activeState.store (active, std::memory_order_release);
        numStates.store (n, std::memory_order_release);
    }
    else
    {
        // Without a "States" child, the node tree itself is read as the one and only state.
        readStateRecord (tree, states[0]);
        activeState.store (0, std::memory_order_release);
        numStates.store (1, std::memory_order_release);
    }
    publish();
}

} // namespace orvel
