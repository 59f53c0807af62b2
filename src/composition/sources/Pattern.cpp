/*
 * Plays the note lists of a bank of states through several parallel lanes, each with its own
 * speed, direction, pitch and velocity treatment, and reports note starts and ends to a callback.
 * A tick moves each enabled lane, counts down the notes it holds and then starts the notes its
 * playhead has just swept. When the first lane wraps, the active note list may be mutated before
 * the tick's new notes are picked. Live lanes hold the settings in use, so they must be written
 * back to the active record before another state takes over. The node mutex guards the whole
 * pattern, while a separate spin lock guards the note lists so they can be copied without waiting
 * for the node mutex.
 */
#include "composition/sources/Pattern.h"

#include "composition/sources/SourceStateKeys.h"
#include "base/TreeValues.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvel
{
using SourceBeats::wrapIntoLength;
using SourceBeats::wrapSnap;
using SourceBeats::emptyRange;

namespace
{
namespace PatternKeys
{
using namespace SourceStateKeys;
// These strings are the keys of saved trees, shared by the read and write functions below.
// Changing one makes values saved under the old key unreadable, and the reader then falls back to
// its default.
const juce::Identifier notes ("Notes");
const juce::Identifier note ("Note");
const juce::Identifier duration ("duration");
const juce::Identifier pitch ("pitch");
const juce::Identifier channel ("channel");
const juce::Identifier timingOffset ("timingOffset");
const juce::Identifier velocityVar ("velocityVar");
const juce::Identifier aftertouch ("aftertouch");
const juce::Identifier pressure ("pressure");
const juce::Identifier slide ("slide");
const juce::Identifier pitchBend ("pitchBend");
const juce::Identifier lanes ("Lanes");
const juce::Identifier lane ("Lane");
const juce::Identifier enabled ("enabled");
const juce::Identifier speedRatio ("speedRatio");
const juce::Identifier direction ("direction");
const juce::Identifier pitchOffset ("pitchOffset");
const juce::Identifier inverted ("inverted");
const juce::Identifier velocityScale ("velocityScale");
const juce::Identifier looping ("looping");
const juce::Identifier mutation ("Mutation");
const juce::Identifier pitchDrift ("pitchDrift");
const juce::Identifier timingDrift ("timingDrift");
const juce::Identifier velocityDrift ("velocityDrift");
const juce::Identifier noteDrop ("noteDrop");
const juce::Identifier noteAdd ("noteAdd");
const juce::Identifier driftAccumulation ("driftAccumulation");
const juce::Identifier maxPitchDeviation ("maxPitchDeviation");
} // namespace PatternKeys

constexpr std::uint64_t mutationSeedMask = 0xA5A5A5A5A5A5A5A5ull;
constexpr std::uint64_t initialMutationSeed = 42;

// The latest start a drifted note may take, before the state's end.
constexpr double latestStartMargin = 0.0625;
// Lower limit for the remaining time of a note that has just started, so that a note with zero
// duration, or one already overrun by a long tick, still gets its end on a later tick.
constexpr double shortestHold = 0.001;

// Lane settings read from documents are held to what the lane editor can set.
constexpr float minSpeedRatio = 0.0625f, maxSpeedRatio = 4.0f;
constexpr int maxLanePitchOffset = 48;
constexpr float maxLaneVelocityScale = 2.0f;


using NotesLock = juce::SpinLock::ScopedLockType;

/** Ascending start; a note whose start is not a number sorts last, so a damaged note cannot
    break the ordering the sort relies on. */
bool startsBefore (const PatternNote& a, const PatternNote& b) noexcept
{
    // Two NaN starts must compare as equivalent, and a number must come before a NaN; std::sort
    // needs such a consistent strict ordering and has undefined behaviour without it.
    if (std::isnan (b.start))
        return ! std::isnan (a.start);
    return a.start < b.start;
}

// std::sort is not stable, so notes with equal starts may change places; nothing may rely on the
// order within a chord. Callers sorting a list that belongs to a state hold the notes lock.
void sortByStart (std::vector<PatternNote>& list)
{
    std::sort (list.begin(), list.end(), startsBefore);
}

// Unlike std::clamp, this is defined when lo exceeds hi, in which case the result is hi. A NaN
// value passes through both comparisons unchanged, so callers that may receive one have to test
// for it first.
template <typename T>
T clampTo (T value, T lo, T hi) noexcept
{
    return std::min (std::max (value, lo), hi);
}

// Takes 64 bits so that callers can add offsets to a pitch before limiting it, without the sum
// overflowing an int.
int clampPitch (std::int64_t pitch) noexcept
{
    return (int) clampTo<std::int64_t> (pitch, 0, 127);
}

/** Uniform in [0, 1) in double precision from one output. */
double drawUnitDouble (NodeRng& rng)
{
    const double u = drawUniformDouble (rng);
    // A draw that came out as exactly 1.0 is pulled to the largest double below it. mutate()
    // multiplies the state length by this value, and a note starting at the length itself would be
    // skipped in playback.
    return u < 1.0 ? u : std::nextafter (1.0, 0.0);
}

//==============================================================================
PatternNote readNote (const juce::ValueTree& tree)
{
    // Values from a document are limited here, because playback uses them as they are. For
    // example, a saved pitch of 200 becomes 127 and a channel of 0 becomes 1.
    PatternNote n;
    n.start = SourceBeats::clampSavedBeats (readTreeDouble (tree, PatternKeys::start, 0.0));
    n.duration = std::clamp (readTreeDouble (tree, PatternKeys::duration, 1.0), 0.0, SourceBeats::maxSavedBeats);
    n.pitch = clampPitch (readTreeInt (tree, PatternKeys::pitch, 60));
    n.velocity = clampTo (readTreeFloat (tree, PatternKeys::velocity, 0.8f), 0.0f, 1.0f);
    n.channel = clampTo (readTreeInt (tree, PatternKeys::channel, 1), 1, 16);
    n.timingOffset = SourceBeats::clampSavedBeats (readTreeDouble (tree, PatternKeys::timingOffset, 0.0));
    n.velocityVar = readTreeFloat (tree, PatternKeys::velocityVar, 0.0f);
    n.aftertouch = clampTo (readTreeFloat (tree, PatternKeys::aftertouch, 0.0f), 0.0f, 1.0f);
    n.pressure = clampTo (readTreeFloat (tree, PatternKeys::pressure, 0.0f), 0.0f, 1.0f);
    n.slide = clampTo (readTreeFloat (tree, PatternKeys::slide, 0.0f), 0.0f, 1.0f);
    n.pitchBend = clampTo (readTreeFloat (tree, PatternKeys::pitchBend, 0.0f), -1.0f, 1.0f);
    return n;
}

juce::ValueTree writeNote (const PatternNote& n)
{
    juce::ValueTree tree (PatternKeys::note);
    tree.setProperty (PatternKeys::start, n.start, nullptr);
    tree.setProperty (PatternKeys::duration, n.duration, nullptr);
    tree.setProperty (PatternKeys::pitch, n.pitch, nullptr);
    tree.setProperty (PatternKeys::velocity, (double) n.velocity, nullptr);
    tree.setProperty (PatternKeys::channel, n.channel, nullptr);
    tree.setProperty (PatternKeys::timingOffset, n.timingOffset, nullptr);
    tree.setProperty (PatternKeys::velocityVar, (double) n.velocityVar, nullptr);
    // The expression values are written just when they differ from 0, which keeps trees small.
    // readNote() takes 0 for a missing key, so the round trip gives the same note.
    if (n.aftertouch > 0.0f)
        tree.setProperty (PatternKeys::aftertouch, (double) n.aftertouch, nullptr);
    if (n.pressure > 0.0f)
        tree.setProperty (PatternKeys::pressure, (double) n.pressure, nullptr);
    if (n.slide > 0.0f)
        tree.setProperty (PatternKeys::slide, (double) n.slide, nullptr);
    // Tested against 0 rather than for being positive, since a bend runs from -1 to 1 and downward
    // bends must be saved too.
    if (n.pitchBend != 0.0f)
        tree.setProperty (PatternKeys::pitchBend, (double) n.pitchBend, nullptr);
    return tree;
}

PatternLaneSettings readLane (const juce::ValueTree& tree, int laneIndex)
{
    PatternLaneSettings s;
    // Without a saved flag the first lane is on and the others are off, so such a tree plays as a
    // single voice.
    s.enabled = readTreeBool (tree, PatternKeys::enabled, laneIndex == 0);
    s.speedRatio = clampTo (readTreeFloat (tree, PatternKeys::speedRatio, 1.0f), minSpeedRatio, maxSpeedRatio);
    s.direction = readTreeInt (tree, PatternKeys::direction, 0);
    s.pitchOffset = clampTo (readTreeInt (tree, PatternKeys::pitchOffset, 0), -maxLanePitchOffset, maxLanePitchOffset);
    s.inverted = readTreeBool (tree, PatternKeys::inverted, false);
    s.velocityScale = clampTo (readTreeFloat (tree, PatternKeys::velocityScale, 1.0f), 0.0f, maxLaneVelocityScale);
    s.looping = readTreeBool (tree, PatternKeys::looping, true);
    return s;
}

juce::ValueTree writeLane (const PatternLaneSettings& s)
{
    juce::ValueTree tree (PatternKeys::lane);
    tree.setProperty (PatternKeys::enabled, s.enabled, nullptr);
    tree.setProperty (PatternKeys::speedRatio, (double) s.speedRatio, nullptr);
    tree.setProperty (PatternKeys::direction, s.direction, nullptr);
    tree.setProperty (PatternKeys::pitchOffset, s.pitchOffset, nullptr);
    tree.setProperty (PatternKeys::inverted, s.inverted, nullptr);
    tree.setProperty (PatternKeys::velocityScale, (double) s.velocityScale, nullptr);
    tree.setProperty (PatternKeys::looping, s.looping, nullptr);
    return tree;
}

PatternMutationSettings readMutation (const juce::ValueTree& tree)
{
    PatternMutationSettings m;
    m.enabled = readTreeBool (tree, PatternKeys::enabled, false);
    m.pitchDrift = readTreeFloat (tree, PatternKeys::pitchDrift, 0.0f);
    m.timingDrift = readTreeFloat (tree, PatternKeys::timingDrift, 0.0f);
    m.velocityDrift = readTreeFloat (tree, PatternKeys::velocityDrift, 0.0f);
    m.noteDrop = readTreeFloat (tree, PatternKeys::noteDrop, 0.0f);
    m.noteAdd = readTreeFloat (tree, PatternKeys::noteAdd, 0.0f);
    m.driftAccumulation = readTreeFloat (tree, PatternKeys::driftAccumulation, 0.0f);
    // The limit is a distance in semitones on either side of a reference pitch, so a negative
    // value would turn the range in mutate() inside out.
    m.maxPitchDeviation = clampTo (readTreeInt (tree, PatternKeys::maxPitchDeviation, 7), 0, 127);
    return m;
}

juce::ValueTree writeMutation (const PatternMutationSettings& m)
{
    juce::ValueTree tree (PatternKeys::mutation);
    tree.setProperty (PatternKeys::enabled, m.enabled, nullptr);
    tree.setProperty (PatternKeys::pitchDrift, (double) m.pitchDrift, nullptr);
    tree.setProperty (PatternKeys::timingDrift, (double) m.timingDrift, nullptr);
    tree.setProperty (PatternKeys::velocityDrift, (double) m.velocityDrift, nullptr);
    tree.setProperty (PatternKeys::noteDrop, (double) m.noteDrop, nullptr);
    tree.setProperty (PatternKeys::noteAdd, (double) m.noteAdd, nullptr);
    tree.setProperty (PatternKeys::driftAccumulation, (double) m.driftAccumulation, nullptr);
    tree.setProperty (PatternKeys::maxPitchDeviation, m.maxPitchDeviation, nullptr);
    return tree;
}

/** Reads one state record from a "State" tree (or, for older single-state trees, from the node
    tree itself). The note list is built aside and swapped in under the notes lock. */
void readStateRecord (const juce::ValueTree& tree, PatternState& record, juce::SpinLock& notesLock)
{
    record.length = SourceBeats::clampSavedBeats (readTreeDouble (tree, PatternKeys::length, 4.0));
    record.loopStart = SourceBeats::clampSavedBeats (readTreeDouble (tree, PatternKeys::loopStart, 0.0));
    // A negative loop end means that the loop runs to the end of the state; getLoopBounds() does
    // that substitution, so the -1 default follows later changes of the length.
    record.loopEnd = SourceBeats::clampSavedBeats (readTreeDouble (tree, PatternKeys::loopEnd, -1.0));
    record.outputRouting = readTreeInt (tree, PatternKeys::outputRouting, 0);

    // The vector outlives the lock's scope below. After the swap it holds the old list, whose
    // memory is therefore released once the spin lock is free again.
    std::vector<PatternNote> notes;
    const auto notesTree = tree.getChildWithName (PatternKeys::notes);
    notes.reserve ((size_t) notesTree.getNumChildren());
    for (const auto& child : notesTree)
        if (child.hasType (PatternKeys::note))
            notes.push_back (readNote (child));
    {
        const NotesLock lock (notesLock);
        record.notes.swap (notes);
    }

    // A tree without this child leaves the record's lanes as they were, and the same holds for the
    // mutation settings further down.
    if (const auto lanesTree = tree.getChildWithName (PatternKeys::lanes); lanesTree.isValid())
    {
        // Counts lane children rather than positions in the tree, so a child of another type does
        // not use up a lane number. Lanes beyond numLanes are ignored.
        int laneIndex = 0;
        for (const auto& child : lanesTree)
        {
            if (laneIndex >= PatternState::numLanes)
                break;
            if (child.hasType (PatternKeys::lane))
            {
                record.lanes[(size_t) laneIndex] = readLane (child, laneIndex);
                ++laneIndex;
            }
        }
    }

    if (const auto mutationTree = tree.getChildWithName (PatternKeys::mutation); mutationTree.isValid())
        record.mutation = readMutation (mutationTree);
}
} // namespace

//==============================================================================
Pattern::Pattern()
    : CompositionNode (0)
{
    name = "Pattern";
    addParameter ("transpose", "Transpose", -24.0f, 24.0f, 0.0f);
    addParameter ("velocityScale", "Velocity Scale", 0.0f, 2.0f, 1.0f);
    addParameter ("swing", "Swing", 0.0f, 1.0f, 0.0f);
    // The pointers are kept so that makeLaneNote() needs no lookup by name for each note; it also
    // copes with a null pointer.
    transposeParameter = findParameter ("transpose");
    velocityScaleParameter = findParameter ("velocityScale");

    // The fixed seed makes a new pattern's mutations repeatable until setRandomSeed() or a frozen
    // loop seeds the generator again.
    mutationRng.seed (initialMutationSeed);
    loadLanes();
}

Pattern::~Pattern() = default;

//==============================================================================
Pattern::LoopBounds Pattern::getLoopBounds() const noexcept
{
    // With a length of 4 and a loop from 1 to -1, the result is start 1, end 4, length 3. With a
    // loop from 3 to 2 the range is empty, and the whole state, 0 to 4, is returned. The length is
    // still 0 when the state itself has none, which advanceLane() and beatsUntilDue() test for.
    const auto& s = activeRecord();
    const double b = s.loopStart;
    const double c = s.loopEnd >= 0.0 ? s.loopEnd : s.length;
    if (c - b > 0.0)
        return { b, c, c - b };

    // An empty loop range plays the whole state: wrapping into an empty range would wrap, mutate
    // and report a completed loop on every tick.
    return { 0.0, s.length, s.length };
}

// Copies the live lane settings into the active record, which is stale after a lane edit until
// this runs. It has to be called before activeState changes, or the settings would land in the
// wrong state.
void Pattern::writeBackLanes()
{
    auto& record = activeRecord();
    for (size_t i = 0; i < lanes.size(); ++i)
        record.lanes[i] = lanes[i].getSettings();
}

void Pattern::loadLanes()
{
    const auto& record = activeRecord();
    for (size_t i = 0; i < lanes.size(); ++i)
        lanes[i].loadSettings (record.lanes[i]);
}

// Takes the notes lock itself, so the caller must hold the node mutex but not the notes lock: a
// juce::SpinLock is not re-entrant and would spin forever.
void Pattern::sortActiveNotesLocked()
{
    const NotesLock lock (notesLock);
    sortByStart (activeRecord().notes);
}

//==============================================================================
void Pattern::setActiveState (int index)
{
    const GraphLock lock (nodeMutex);
    if (index < 0 || index >= getNumStates() || index == getActiveState())
        return;

    // The settings must be saved and the sounding notes ended while the old state is still active;
    // loadLanes() then overwrites the live settings. releaseAllNotes() takes the node mutex again,
    // so that mutex has to be re-entrant.
    writeBackLanes();
    releaseAllNotes();

    activeState.store (index, std::memory_order_release);
    loadLanes();

    const double loopStart = getLoopBounds().start;
    for (auto& lane : lanes)
    {
        lane.position = lane.previousPosition = loopStart;
        lane.movingForward = true;
        lane.bounced = false;
        lane.pendingToggle = 0;
    }

    // The notes as they stand at the switch become the new reference for mutation, replacing a
    // baseline captured earlier for this state.
    auto& record = activeRecord();
    if (record.mutation.enabled)
        record.baseline = record.notes;
}

int Pattern::addState()
{
    const GraphLock lock (nodeMutex);
    const int n = getNumStates();
    if (n >= maxStates)
        return -1;

    writeBackLanes();
    {
        // The slot is cleared before the count is raised below, so a thread in copyNotes(), which
        // does not take the node mutex, finds an initialised record once the new index passes its
        // range check.
        const NotesLock notes (notesLock);
        states[(size_t) n] = PatternState();
    }
    numStates.store (n + 1, std::memory_order_release);
    return n;
}

int Pattern::duplicateState (int index)
{
    const GraphLock lock (nodeMutex);
    const int n = getNumStates();
    if (index < 0 || index >= n || n >= maxStates)
        return -1;

    // The active record's lanes may be out of date, and the copy should carry the live settings.
    // For another index the record is already current.
    if (index == getActiveState())
        writeBackLanes();
    {
        const NotesLock notes (notesLock);
        states[(size_t) n] = states[(size_t) index];
    }
    numStates.store (n + 1, std::memory_order_release);
    return n;
}

// Removes a state and closes the gap; the last remaining state cannot be removed. With four
// states, removing index 1 moves 2 and 3 down to 1 and 2 and clears slot 3. An active index of 2
// becomes 1, and so still names the same state.
void Pattern::removeState (int index)
{
    const GraphLock lock (nodeMutex);
    const int n = getNumStates();
    if (index < 0 || index >= n || n <= 1)
        return;

    const int current = getActiveState();
    // The active state's live lane edits would otherwise be lost when the lanes are reloaded.
    if (index != current)
        writeBackLanes();

    {
        const NotesLock notes (notesLock);
        std::move (states.begin() + index + 1, states.begin() + n, states.begin() + index);
        states[(size_t) (n - 1)] = PatternState();
    }

    const int remaining = n - 1;
    int newActive = current > index ? current - 1 : current;   // the same state stays active
    // Reached when the active state was itself the last one, for example index 3 of four: the new
    // last state, 2, takes over.
    if (newActive >= remaining)
        newActive = remaining - 1;

    // The active index is lowered before the count, so a reader without the node mutex does not
    // see an active index beyond the number of states.
    activeState.store (newActive, std::memory_order_release);
    numStates.store (remaining, std::memory_order_release);
    loadLanes();
}

// Counts held notes over the lanes, including those whose start is still delayed and which have
// not sounded yet.
int Pattern::getActivityCount() const
{
    const GraphReadLock lock (nodeMutex);
    size_t count = 0;
    for (const auto& lane : lanes)
        count += lane.heldNotes.size();
    return (int) count;
}

void Pattern::setRandomSeed (std::uint64_t seed)
{
    CompositionNode::setRandomSeed (seed);
    // The mask gives the mutation generator a different seed from the one passed to the base
    // class, so the two do not start from the same value.
    mutationRng.seed (seed ^ mutationSeedMask);
}

//==============================================================================
void Pattern::addNote (const PatternNote& note)
{
    const GraphLock lock (nodeMutex);
    const NotesLock notes (notesLock);
    auto& list = activeRecord().notes;
    list.push_back (note);
    sortByStart (list);
}

void Pattern::sortNotes()
{
    const GraphLock lock (nodeMutex);
    sortActiveNotesLocked();
}

void Pattern::sortNotes (int stateIndex)
{
    const GraphLock lock (nodeMutex);
    if (stateIndex < 0 || stateIndex >= getNumStates())
        return;
    const NotesLock notes (notesLock);
    sortByStart (states[(size_t) stateIndex].notes);
}

// Indexes refer to the sorted list and so shift after each insertion or removal. An index past the
// end is ignored, and erasing leaves the rest in order.
void Pattern::removeNote (std::size_t index)
{
    const GraphLock lock (nodeMutex);
    const NotesLock notes (notesLock);
    auto& list = activeRecord().notes;
    if (index < list.size())
        list.erase (list.begin() + (std::ptrdiff_t) index);
}

void Pattern::clearNotes()
{
    const GraphLock lock (nodeMutex);
    const NotesLock notes (notesLock);
    activeRecord().notes.clear();
}

void Pattern::replaceNotes (std::vector<PatternNote> newNotes)
{
    // The list still belongs to this call alone, so it is sorted before the locks are taken, and
    // the notes lock covers nothing but the swap.
    sortByStart (newNotes);
    const GraphLock lock (nodeMutex);
    const NotesLock notes (notesLock);
    activeRecord().notes.swap (newNotes);
}

// Stores a played note in the active state, wrapping its beat into the state. With a length of 4,
// beat 9.5 is stored at 1.5. A beat that is not finite goes to 0.
void Pattern::recordNote (int pitch, float velocity, double beat, double duration)
{
    const GraphLock lock (nodeMutex);
    const double length = activeRecord().length;

    PatternNote note;
    if (! std::isfinite (beat))
        note.start = 0.0;
    else if (length > 0.0)
        note.start = wrapIntoLength (beat, length);
    else
        note.start = std::max (beat, 0.0);   // a state without length has no place to wrap to

    if (length > 0.0 && note.start >= length)   // a tiny negative beat can round up to the length
        note.start = 0.0;

    // The comparison is false for NaN as well, so both a negative and an undefined duration are
    // stored as 0. Playback then holds such a note for shortestHold.
    note.duration = duration > 0.0 ? duration : 0.0;
    note.pitch = clampPitch (pitch);
    // clampTo() would let a NaN through, hence the separate test.
    note.velocity = std::isnan (velocity) ? 0.0f : clampTo (velocity, 0.0f, 1.0f);
    note.channel = 1;
    note.timingOffset = 0.0;
    addNote (note);
}

void Pattern::captureBaseline()
{
    const GraphLock lock (nodeMutex);
    auto& record = activeRecord();
    record.baseline = record.notes;
}

void Pattern::resetToBaseline()
{
    const GraphLock lock (nodeMutex);
    replaceActiveNotesWithBaseline();
}

// The caller must hold the node mutex, because spareNotes is a shared work buffer that mutate()
// uses too. Copying and sorting happen there, outside the notes lock, and the swap keeps both
// buffers' memory for reuse. An empty baseline counts as not captured and leaves the notes alone.
void Pattern::replaceActiveNotesWithBaseline()
{
    auto& record = activeRecord();
    if (record.baseline.empty())
        return;

    spareNotes.assign (record.baseline.begin(), record.baseline.end());
    sortByStart (spareNotes);

    const NotesLock lock (notesLock);
    record.notes.swap (spareNotes);
}

// Returns the new state's index, or -1 when the bank is full. addState() takes and releases the
// notes lock itself, so this method may take it only after that call has returned.
int Pattern::addStateFromNotes (const std::vector<PatternNote>& notesToAdd, double length)
{
    const GraphLock lock (nodeMutex);
    const int index = addState();
    if (index < 0)
        return -1;

    auto sorted = notesToAdd;
    sortByStart (sorted);

    auto& record = states[(size_t) index];
    record.length = length;
    const NotesLock notes (notesLock);
    record.notes.swap (sorted);
    return index;
}

// Holds just the notes lock, so an editor can copy a list without waiting for work done under the
// node mutex. This is why code that changes a note list has to take the notes lock as well, even
// under the node mutex. An invalid index gives an empty list.
std::vector<PatternNote> Pattern::copyNotes (int stateIndex) const
{
    if (stateIndex < 0 || stateIndex >= getNumStates())
        return {};

    const NotesLock lock (notesLock);
    return states[(size_t) stateIndex].notes;
}

//==============================================================================
// Playback

void Pattern::tick (double deltaBeats)
{
    const double old = elapsedBeats;
    elapsedBeats += deltaBeats;

    const auto bounds = getLoopBounds();

    // True when the step crosses a whole beat: from 0.98 to 1.03 it is, from 1.03 to 1.08 it is
    // not. Switching before the lanes move lets a lane that has just been turned on play from the
    // loop start within this same tick.
    if (std::floor (elapsedBeats) > std::floor (old))
        applyPendingToggles (bounds);

    for (size_t i = 0; i < lanes.size(); ++i)
    {
        auto& lane = lanes[i];
        if (lane.enabled)
            advanceLane (lane, (int) i, deltaBeats, bounds);
        else if (! lane.heldNotes.empty())
            endStartedNotes (lane, (int) i);
    }

    // The callback waits until the lanes have been stepped, so that whatever it changes does not
    // affect a pass in progress. The flag is cleared first, so it is not left set for the next
    // tick.
    if (loopCompleted)
    {
        loopCompleted = false;
        if (onLoopCompleted)
            onLoopCompleted();
    }
}

// Tells how many node beats may pass before a tick has something to do: 0 means at once, dueNever
// that nothing is coming, and dueUnknown that the moment cannot be predicted. It has to foresee
// whatever tick() acts on, so a new kind of timed event there needs a matching entry here.
double Pattern::beatsUntilDue() const
{
    double due = dueNever;

    // Pending lane switches happen at the next whole node beat.
    if (std::any_of (lanes.begin(), lanes.end(), [] (const PatternLane& l) { return l.pendingToggle != 0; }))
        due = std::floor (elapsedBeats) + 1.0 - elapsedBeats;

    const auto bounds = getLoopBounds();
    const auto& record = activeRecord();
    const double b = bounds.start, c = bounds.end, d = bounds.length;

    for (size_t i = 0; i < lanes.size(); ++i)
    {
        const auto& lane = lanes[i];
        if (! lane.enabled)
        {
            if (! lane.heldNotes.empty())
                return 0.0;   // the next tick ends them
            continue;
        }
        if (! (d > 0.0))
            continue;   // an empty state does not move

        // Forward lanes only; a reverse or pendulum lane, or one outside its loop, is stepped
        // every millisecond.
        const double speed = (double) lane.speedRatio;
        if (lane.direction != 0 || ! (speed > 0.0) || ! std::isfinite (speed) || lane.position < b
            || lane.position > c || ! std::isfinite (lane.position))
            return dueUnknown;

        // Lane beats until the lane reaches a point, turned into node beats.
        double laneDue = dueNever;
        // Keeps the earliest point seen so far; one that has already passed counts as due now.
        const auto at = [&laneDue] (double laneBeats) { laneDue = std::min (laneDue, std::max (0.0, laneBeats)); };

        if (lane.looping && i == 0)
            at (c - lane.position);   // the loop end: mutation, the completed-loop callback

        if (onNoteEvent)
        {
            // A delayed note is next due when its delay runs out, a sounding one when its
            // remaining time does. Both are counted in lane beats, as in updateHeldNotes().
            for (const auto& h : lane.heldNotes)
                at (h.startDelay > 0.0 ? h.startDelay : h.remaining);

            const double length = record.length;
            for (const auto& note : record.notes)
            {
                if (! (note.start < length))
                    continue;
                const double start = wrapIntoLength (note.start, length);
                // A note ahead of the playhead is reached directly, and one behind it after the
                // wrap. In a loop from 0 to 4 with the playhead at 3.5, a note at 0.25 is 4 - 3.5
                // + 0.25 - 0 = 0.75 lane beats away. A note exactly at the playhead is due now,
                // since the last sweep excluded its upper end.
                if (start >= lane.position && start < c)
                    at (start - lane.position);
                else if (lane.looping && start >= b && start < lane.position)
                    at (c - lane.position + start - b);
            }
        }

        // A lane at double speed covers 0.75 lane beats in 0.375 node beats.
        due = std::min (due, laneDue / speed);
    }

    return due;
}

// Carries out the switches waiting for a whole beat: 1 turns a lane on from the loop start, 2
// turns it off, and 0 means nothing is waiting.
void Pattern::applyPendingToggles (const LoopBounds& bounds)
{
    for (size_t i = 0; i < lanes.size(); ++i)
    {
        auto& lane = lanes[i];
        if (lane.pendingToggle == 2)
        {
            lane.enabled = false;
            endStartedNotes (lane, (int) i);
            lane.pendingToggle = 0;
        }
        else if (lane.pendingToggle == 1)
        {
            // A lane that was still sounding (switched on while already on) ends its notes
            // rather than leaving them hanging at the receiver.
            endStartedNotes (lane, (int) i);
            lane.enabled = true;
            lane.position = lane.previousPosition = bounds.start;
            lane.movingForward = true;
            lane.bounced = false;
            lane.pendingToggle = 0;
        }
    }
}

// Moves one lane and plays what it passed. The order matters: the position is wrapped or reflected
// first, then held notes are counted down, and only then are new notes started. A note that ends
// in this tick is thus released before another begins, and a new note does not lose the same step
// twice.
void Pattern::advanceLane (PatternLane& lane, int index, double deltaBeats, const LoopBounds& bounds)
{
    const double b = bounds.start, c = bounds.end, d = bounds.length;
    if (! (d > 0.0))
        return;

    const double step = (double) lane.speedRatio * deltaBeats;

    // Direction 0 runs forward, 1 backward and 2 back and forth; with another value the lane
    // stands still.
    switch (lane.direction)
    {
        case 0: lane.position += step; break;
        case 1: lane.position -= step; break;
        case 2:
            lane.bounced = false;
            lane.position += lane.movingForward ? step : -step;
            if (lane.position >= c)
            {
                // Reflects the overshoot at the loop end: with the end at 4, a position of 4.1
                // becomes 3.9. The edge is remembered so that the swept range below can reach all
                // the way to the turn.
                lane.position = c - (lane.position - c);
                lane.movingForward = false;
                lane.bounced = true;
                lane.bounceEdge = c;
            }
            else if (lane.position < b)
            {
                lane.position = b + (b - lane.position);
                lane.movingForward = true;
                lane.bounced = true;
                lane.bounceEdge = b;
            }
            break;
        default: break;
    }

    // A pendulum that turns exactly on the loop end rests there for this tick; wrapping it would
    // throw it back to the loop start and sweep the whole loop in one go.
    const bool restingOnTurn = lane.direction == 2 && lane.bounced && lane.position == c;

    if (lane.looping && ! restingOnTurn)
    {
        bool wrapped = false;

        // One subtraction or addition covers every normal step; far larger jumps (a huge speed
        // or a tiny loop) are folded in with fmod so the clock thread never loops over them.
        if (lane.position >= c)
        {
            // In a loop from 1 to 4, a position of 4.2 becomes 1.2. If one loop length is not
            // enough, as with 11.5, the first step gives 8.5 and fmod then leaves 1 + 1.5 = 2.5.
            wrapped = true;
            lane.position -= d;
            if (lane.position >= c)
                lane.position = b + std::fmod (lane.position - b, d);
        }
        if (lane.position < b)
        {
            wrapped = true;
            lane.position += d;
            if (lane.position < b)
            {
                // fmod keeps the sign of its first argument, so a negative remainder is raised by
                // one loop length to land inside the loop.
                double r = std::fmod (lane.position - b, d);
                if (r < 0.0)
                    r += d;
                lane.position = b + r;
            }
        }

        if (wrapped)
        {
            if (lane.position >= c)   // rounding at the far edge
                lane.position = b;
            // Drops a tiny rounding remainder at the loop start, so it is not carried on from loop
            // to loop.
            if (std::abs (lane.position - b) < wrapSnap)
                lane.position = b;
            // The first lane alone defines when the pattern has completed a loop. The mutation
            // this may trigger happens before the notes are picked below, so this tick already
            // plays from the new list.
            if (index == 0)
                completeLoopOnFirstLane();
        }
    }

    // A previous position outside the loop, for instance after the loop was made shorter, would
    // make the sweep cover beats the lane never passed. Starting from the current position leaves
    // an empty range instead.
    if (lane.previousPosition >= c || lane.previousPosition < b)
        lane.previousPosition = lane.position;

    updateHeldNotes (lane, index, step);

    double lo, hi;
    // On a turn, a single range from the edge to the farther of the two positions covers the way
    // out and the way back. Going from 3.95 to the end at 4 and back to 3.9 gives 3.9 to 4, so a
    // note at 3.97 sounds once, not twice.
    if (lane.direction == 2 && lane.bounced)
    {
        if (lane.movingForward)
        {
            lo = lane.bounceEdge;
            hi = std::max (lane.position, lane.previousPosition);
        }
        else
        {
            lo = std::min (lane.position, lane.previousPosition);
            hi = lane.bounceEdge;
        }
    }
    else if (lane.direction == 0 || (lane.direction == 2 && lane.movingForward))
    {
        // After a wrap, lo ends up above hi in either direction, and emitNotesInRange() recognises
        // the wrap by that.
        lo = lane.previousPosition;
        hi = lane.position;
    }
    else
    {
        lo = lane.position;
        hi = lane.previousPosition;
    }

    emitNotesInRange (lane, index, lo, hi, bounds);
    lane.previousPosition = lane.position;
}

// Runs at each wrap of the first lane, with the node mutex held by the clock. While frozen, both
// generators are seeded again and the notes return to the baseline before mutating, so with
// unchanged settings each loop gets the same variation. Otherwise each pass draws on from where
// the generator stands.
void Pattern::completeLoopOnFirstLane()
{
    // An open editor gesture keeps the list it grabbed; this pass is skipped, not deferred.
    const bool mutationOn = activeRecord().mutation.enabled && ! isEditGestureOpen();

    if (isFrozen())
    {
        rng.seed (getFrozenSeedState());
        mutationRng.seed (getFrozenSeedState());
        if (mutationOn)
        {
            replaceActiveNotesWithBaseline();
            mutate();
        }
    }
    else if (mutationOn)
    {
        mutate();
    }

    loopCompleted = true;
}

// Counts held notes down by the lane's own step, so a lane at double speed ends its notes in half
// the node time. The index stays put after an erase because the next note has moved into its
// place.
void Pattern::updateHeldNotes (PatternLane& lane, int index, double step)
{
    if (! onNoteEvent)
        return;

    auto& held = lane.heldNotes;
    for (size_t i = 0; i < held.size();)
    {
        auto& h = held[i];
        if (h.startDelay <= 0.0)
        {
            h.remaining -= step;
            if (h.remaining <= 0.0)
            {
                emit (h.note, false, lane, index);
                held.erase (held.begin() + (std::ptrdiff_t) i);
                continue;
            }
        }
        else
        {
            // The remaining time is not touched until the delay has run out, so a late start moves
            // the end of the note instead of shortening it.
            h.startDelay -= step;
            if (h.startDelay <= 0.0)
                emit (h.note, true, lane, index);
        }
        ++i;
    }
}

// Starts the notes whose position lies from lo up to, but not including, hi. When lo is above hi
// the lane has wrapped: in a loop from 0 to 4, the range 3.9 to 0.1 is played as 3.9 to 4 and then
// 0 to 0.1.
void Pattern::emitNotesInRange (PatternLane& lane, int index, double lo, double hi, const LoopBounds& bounds)
{
    if (! onNoteEvent || std::abs (hi - lo) < emptyRange)
        return;

    const double b = bounds.start, c = bounds.end;

    if (! lane.looping)
    {
        // A lane that does not loop keeps moving past the end, so its range is cut to the loop:
        // 3.9 to 4.1 becomes 3.9 to 4, and later ranges are empty.
        lo = clampTo (lo, b, c);
        hi = clampTo (hi, b, c);
        if (lo >= hi)
            return;
    }

    const double loopSpan = lane.looping ? c - b : 0.0;

    if (lo > hi)
    {
        emitNotesInSpan (lane, index, lo, c, loopSpan);
        emitNotesInSpan (lane, index, b, hi, loopSpan);
    }
    else
    {
        emitNotesInSpan (lane, index, lo, hi, loopSpan);
    }
}

void Pattern::emitNotesInSpan (PatternLane& lane, int index, double lo, double hi, double loopSpan)
{
    const auto& record = activeRecord();
    const double length = record.length;

    for (const auto& note : record.notes)
    {
        // Notes at or beyond the state's length stay in the list but are silent. Written as a
        // negation, the test also skips a start that is NaN.
        if (! (note.start < length))
            continue;

        const double at = wrapIntoLength (note.start, length);
        // Because the upper end is excluded, a note on the border between two ticks belongs to the
        // later one and does not sound in both.
        if (! (at >= lo && at < hi))
            continue;

        const auto n = makeLaneNote (note, lane);
        // A positive offset holds the start back, leaving it to updateHeldNotes(); an offset of 0
        // or less starts the note at once.
        const double delay = n.timingOffset > 0.0 ? n.timingOffset : 0.0;
        if (delay == 0.0)
            emit (n, true, lane, index);

        // How far the playhead already is past the note's start; around a loop, the shorter way.
        double elapsed = std::abs (lane.position - note.start);
        // In a loop from 0 to 4, with the playhead at 0.1 after passing a note at 3.95, the plain
        // distance is 3.85 and the way around is 0.15, which is the time that has really gone by.
        // A span of 0 stands for a lane that does not loop.
        if (loopSpan > 0.0)
            elapsed = std::min (elapsed, loopSpan - elapsed);

        // Taking off the time already passed keeps the end of the note from depending on the tick
        // size: a duration of 0.5 entered 0.02 late has 0.48 left.
        const double left = n.duration - elapsed;
        lane.heldNotes.push_back ({ n, left > shortestHold ? left : shortestHold, delay });
    }
}

// Applies the lane's settings first and the node's parameters second. A pitch of 64 with a lane
// offset of 12 becomes 76, inverted 44, and with a transposition of 2 ends at 46. Velocity is
// limited after each stage, so 0.8 at lane scale 2 is cut to 1 and a node scale of 0.5 then gives
// 0.5, not 0.8.
PatternNote Pattern::makeLaneNote (const PatternNote& note, const PatternLane& lane) const noexcept
{
    PatternNote n = note;

    const auto shifted = (std::int64_t) note.pitch + lane.pitchOffset;
    int pitch = clampPitch (shifted);
    // Inversion mirrors around pitch 60, so 72 becomes 48. From 121 upwards the mirrored pitch
    // would be negative, so 0 is used.
    if (lane.inverted)
        pitch = shifted >= 121 ? 0 : 120 - pitch;

    float velocity = clampTo (note.velocity * lane.velocityScale, 0.0f, 1.0f);

    if (transposeParameter != nullptr)
        pitch = clampPitch ((std::int64_t) pitch + (std::int64_t) std::round (transposeParameter->getEffectiveValue()));

    if (velocityScaleParameter != nullptr)
        velocity = clampTo (velocity * velocityScaleParameter->getEffectiveValue(), 0.0f, 1.0f);

    n.pitch = pitch;
    n.velocity = velocity;
    return n;
}

// Empties a lane's held notes and sends an end for those that have sounded. A note still waiting
// for its delay never sent a start, so it is dropped silently.
void Pattern::endStartedNotes (PatternLane& lane, int index)
{
    if (onNoteEvent)
        for (const auto& h : lane.heldNotes)
            if (h.startDelay <= 0.0)
                emit (h.note, false, lane, index);

    lane.heldNotes.clear();
}

// Calls the callback without testing it, so callers must have checked that onNoteEvent is set.
void Pattern::emit (const PatternNote& note, bool isNoteOn, const PatternLane& lane, int index)
{
    onNoteEvent (toNoteEvent (note, isNoteOn, lane.position, index));
}

void Pattern::releaseAllNotes()
{
    const GraphLock lock (nodeMutex);
    if (! onNoteEvent)
        return;

    for (size_t i = 0; i < lanes.size(); ++i)
        endStartedNotes (lanes[i], (int) i);
}

// Switches a lane immediately instead of at the next whole beat, and discards a switch that was
// still waiting, which could otherwise undo this one. Sounding notes are ended in both cases,
// before the lane jumps to the loop start.
void Pattern::switchLaneNow (int laneIndex, bool on)
{
    const GraphLock lock (nodeMutex);
    if (laneIndex < 0 || laneIndex >= numLanes)
        return;

    auto& lane = lanes[(size_t) laneIndex];
    endStartedNotes (lane, laneIndex);
    lane.pendingToggle = 0;
    lane.enabled = on;
    if (on)
    {
        lane.position = lane.previousPosition = getLoopBounds().start;
        lane.movingForward = true;
        lane.bounced = false;
    }
}

// Rewinds the clock and the playheads after ending the held notes, and forgets switches still
// waiting for a beat. Which lanes are enabled, and the notes themselves, stay as they are.
void Pattern::reset()
{
    const GraphLock lock (nodeMutex);
    elapsedBeats = 0.0;
    releaseAllNotes();

    for (auto& lane : lanes)
    {
        lane.position = lane.previousPosition = 0.0;
        lane.movingForward = true;
        lane.bounced = false;
        lane.pendingToggle = 0;
    }
}

std::array<LanePlayhead, Pattern::numLanes> Pattern::getLanePlayheads() const
{
    const GraphReadLock lock (nodeMutex);
    std::array<LanePlayhead, numLanes> result {};

    const double length = activeRecord().length;
    if (! (length > 0.0))
        return result;

    for (size_t i = 0; i < lanes.size(); ++i)
    {
        const auto& lane = lanes[i];
        if (! lane.enabled)
            continue;

        // A fraction of the state's length, not of the loop: in a state of 4 beats looping from 2
        // to 4, position 3 gives 0.75. The limit matters for a lane without looping, whose
        // position runs past the end. Disabled lanes keep the default entry.
        result[i].position = clampTo (lane.position / length, 0.0, 1.0);
        result[i].activeNotes = (std::int32_t) lane.heldNotes.size();
        result[i].forward = lane.direction == 0 || (lane.direction == 2 && lane.movingForward);
    }
    return result;
}

//==============================================================================
// Mutation

void Pattern::mutate()
{
    auto& record = activeRecord();
    const auto& settings = record.mutation;
    auto& work = spareNotes;

    {
        const NotesLock lock (notesLock);
        if (record.baseline.empty())
            record.baseline = record.notes;

        // Below half accumulation the pass starts from the baseline, otherwise from the current
        // notes. Room for one added note: the list and the spare trade buffers pass by pass, so
        // both soon hold enough and steady passes stop allocating.
        const auto& source = settings.driftAccumulation < 0.5f ? record.baseline : record.notes;
        work.reserve (source.size() + 1);
        work.assign (source.begin(), source.end());
    }

    // The baseline only changes under the node mutex, which the clock holds for this pass.
    const auto& base = record.baseline;

    const double length = record.length;
    const double latest = length - latestStartMargin;
    const int maxDeviation = clampTo (settings.maxPitchDeviation, 0, 127);

    for (size_t i = 0; i < work.size();)
    {
        if (settings.noteDrop > drawUniformBelowOne (mutationRng))
        {
            work.erase (work.begin() + (std::ptrdiff_t) i);
            continue;
        }

        auto& note = work[i];
        const float r2 = drawUniformBelowOne (mutationRng);
        // A note beyond the end of the baseline has no counterpart there and is measured against
        // its own pitch.
        const std::int64_t referencePitch = i < base.size() ? base[i].pitch : note.pitch;

        if (settings.pitchDrift > r2)
        {
            const int s = drawInt (mutationRng, -2, 2);
            // Limits the total distance from the reference, not the single step, so drift cannot
            // wander off over many loops. With a reference of 60, a note at 66, a step of 2 and a
            // limit of 7, the distance 8 is cut to 7 and the note lands on 67.
            const auto deviation = clampTo<std::int64_t> ((std::int64_t) note.pitch + s - referencePitch,
                                                          -maxDeviation, maxDeviation);
            note.pitch = clampPitch (referencePitch + deviation);
        }

        if (settings.timingDrift > 0.0f)
        {
            const double drift = settings.timingDrift;
            const double u = drawUnitDouble (mutationRng);
            // Shifts the start by up to an eighth of a beat either way at full drift. With a drift
            // of 0.5 and a draw of 0.75 the shift is -0.0625 + 0.09375 = 0.03125 beats.
            note.start += -drift / 8.0 + u * drift / 4.0;
            // Starts must stay below the length, or playback would skip the note. A state of 4
            // beats allows 3.9375 at most, and one too short for the margin puts the note at 0.
            note.start = latest > 0.0 ? clampTo (note.start, 0.0, latest) : 0.0;
        }

        if (settings.velocityDrift > 0.0f)
        {
            const float drift = settings.velocityDrift;
            const float u = drawUniformBelowOne (mutationRng);
            // At full drift the velocity moves by up to 0.3 either way. The lower limit of 0.05
            // keeps drift from bringing a note down to zero velocity.
            note.velocity += -0.3f * drift + u * 0.6f * drift;
            note.velocity = clampTo (note.velocity, 0.05f, 1.0f);
        }

        ++i;
    }

    const float r4 = drawUniformBelowOne (mutationRng);
    // The added note is a copy of a random baseline note with a new start and a nearby pitch.
    // Without a baseline there is nothing to copy, and the index range below would be invalid.
    if (settings.noteAdd > r4 && ! base.empty())
    {
        const auto k = (size_t) drawInt (mutationRng, 0, (int) base.size() - 1);
        PatternNote added = base[k];
        added.start = length * drawUnitDouble (mutationRng);
        added.pitch = clampPitch ((std::int64_t) base[k].pitch + drawInt (mutationRng, -3, 3));
        work.push_back (added);
    }

    // Timing drift and the added note can both break the start order, so it is restored before the
    // list is published.
    sortByStart (work);

    const NotesLock lock (notesLock);
    record.notes.swap (work);
}

//==============================================================================
juce::ValueTree Pattern::saveState() const
{
    const GraphReadLock lock (nodeMutex);
    auto tree = CompositionNode::saveState();
    tree.setProperty (PatternKeys::nodeType, "Pattern", nullptr);

    const int n = getNumStates();
    const int active = getActiveState();

    juce::ValueTree statesTree (PatternKeys::states);
    statesTree.setProperty (PatternKeys::activeState, active, nullptr);
    statesTree.setProperty (PatternKeys::numStates, n, nullptr);

    for (int i = 0; i < n; ++i)
    {
        const auto& record = states[(size_t) i];
        juce::ValueTree stateTree (PatternKeys::state);
        stateTree.setProperty (PatternKeys::index, i, nullptr);
        stateTree.setProperty (PatternKeys::length, record.length, nullptr);
        stateTree.setProperty (PatternKeys::loopStart, record.loopStart, nullptr);
        stateTree.setProperty (PatternKeys::loopEnd, record.loopEnd, nullptr);
        stateTree.setProperty (PatternKeys::outputRouting, record.outputRouting, nullptr);

        juce::ValueTree notesTree (PatternKeys::notes);
        for (const auto& note : record.notes)
            notesTree.appendChild (writeNote (note), nullptr);
        stateTree.appendChild (notesTree, nullptr);

        // The active state's lane settings live in the live lanes.
        juce::ValueTree lanesTree (PatternKeys::lanes);
        // As this method is const and holds a read lock, it does not write the live lanes back to
        // the record but reads their settings directly for the active state.
        for (size_t l = 0; l < lanes.size(); ++l)
            lanesTree.appendChild (writeLane (i == active ? lanes[l].getSettings() : record.lanes[l]), nullptr);
        stateTree.appendChild (lanesTree, nullptr);

        stateTree.appendChild (writeMutation (record.mutation), nullptr);
        statesTree.appendChild (stateTree, nullptr);
    }

    tree.appendChild (statesTree, nullptr);
    return tree;
}

void Pattern::restoreState (const juce::ValueTree& tree)
{
    const GraphLock lock (nodeMutex);
    CompositionNode::restoreState (tree);

    if (const auto statesTree = tree.getChildWithName (PatternKeys::states); statesTree.isValid())
    {
        // At least one state always exists, and the active index must lie within the count: 3
        // saved states with an active index of 5 give 2.
        const int n = clampTo (readTreeInt (statesTree, PatternKeys::numStates, 1), 1, maxStates);
        const int active = clampTo (readTreeInt (statesTree, PatternKeys::activeState, 0), 0, n - 1);

        for (int position = 0; position < statesTree.getNumChildren(); ++position)
        {
            const auto child = statesTree.getChild (position);
            // A record without an index takes its position in the tree, and one whose index does
            // not fit the bank is skipped.
            const int index = readTreeInt (child, PatternKeys::index, position);
            if (index < 0 || index >= maxStates)
                continue;
            readStateRecord (child, states[(size_t) index], notesLock);
        }

        activeState.store (active, std::memory_order_release);
        numStates.store (n, std::memory_order_release);
    }
    else
    {
        readStateRecord (tree, states[0], notesLock);
        activeState.store (0, std::memory_order_release);
        numStates.store (1, std::memory_order_release);
    }

    // The records have been replaced, so the live lanes must take over the active one's settings;
    // otherwise the next write-back would overwrite the restored values with the old ones.
    loadLanes();
}

} // namespace orvel
