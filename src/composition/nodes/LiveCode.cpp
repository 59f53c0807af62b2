#include "composition/nodes/LiveCode.h"

#include "composition/livecode/MiniNotationParser.h"
#include "composition/livecode/PatternQuery.h"
#include "composition/nodes/NodeKinds.h"
#include "composition/sources/SourceStateKeys.h"
#include "base/TreeValues.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace orvel
{

namespace
{
namespace LiveCodeKeys
{
using namespace SourceStateKeys;
const juce::Identifier liveCodeMode ("liveCodeMode");
const juce::Identifier text ("text");
} // namespace LiveCodeKeys

constexpr double liveCodeDefaultCycleLength = 4.0;
constexpr float liveCodeDefaultVelocity = 0.8f;

/** floor (value), saturated to the 64-bit range; NaN gives 0. */
int64_t liveCodeFloorToCycle (double value) noexcept
{
    if (std::isnan (value))
        return 0;
    const auto floored = std::floor (value);
    if (floored >= 9.2e18)
        return std::numeric_limits<int64_t>::max();
    if (floored <= -9.2e18)
        return std::numeric_limits<int64_t>::min();
    return (int64_t) floored;
}

int liveCodeSaturateInt (int64_t value) noexcept
{
    return (int) std::clamp (value, (int64_t) std::numeric_limits<int>::min(), (int64_t) std::numeric_limits<int>::max());
}
} // namespace

LiveCode::LiveCode()
    : CompositionNode (toInt (NodeType::liveCode))
{
    name = "LiveCode";
    addParameter ("cycleLength", "Cycle Length", 0.25f, 16.0f, 4.0f);
    addParameter ("transpose", "Transpose", -24.0f, 24.0f, 0.0f);
    addParameter ("velocity", "Velocity", 0.0f, 1.0f, liveCodeDefaultVelocity);
    addParameter ("swing", "Swing", 0.0f, 1.0f, 0.0f);
    cycleLengthParameter = findParameter ("cycleLength");
    transposeParameter = findParameter ("transpose");
    velocityParameter = findParameter ("velocity");

    heldNotes.reserve ((size_t) maxHeldNotes);
    queried.reserve ((size_t) mininotation::maxEventsPerQuery);
    playedPhases.reserve ((size_t) maxPhases);
    shownPhases.reserve ((size_t) maxPhases);
}

LiveCode::~LiveCode() = default;

//==============================================================================
int LiveCode::getActivityCount() const
{
    return publishedHeld.load (std::memory_order_relaxed);
}

void LiveCode::publish() noexcept
{
    publishedPosition.store (position - (frameBeat - frameCycles * frameLength), std::memory_order_relaxed);
    publishedHeld.store ((int) heldNotes.size(), std::memory_order_relaxed);
}

double LiveCode::effectiveCycleLength() const noexcept
{
    if (cycleLengthParameter == nullptr)
        return liveCodeDefaultCycleLength;
    const auto value = (double) cycleLengthParameter->getEffectiveValue();
    return std::isfinite (value) ? value : liveCodeDefaultCycleLength;
}

double LiveCode::getCycleLength() const
{
    return effectiveCycleLength();
}

void LiveCode::restartCycleFrame() noexcept
{
    frameBeat = 0.0;
    frameCycles = 0.0;
    frameLength = 0.0;
}

std::pair<int, double> LiveCode::getCyclePhase() const
{
    const auto length = effectiveCycleLength();
    const auto at = publishedPosition.load (std::memory_order_relaxed);
    const auto phase = length > 0.0 ? std::fmod (at, length) / length : 0.0;
    return { publishedHeld.load (std::memory_order_relaxed), std::isfinite (phase) ? phase : 0.0 };
}

std::vector<float> LiveCode::getCycleEvents() const
{
    const juce::SpinLock::ScopedLockType lock (displayLock);
    return shownPhases.empty() ? playedPhases : shownPhases;
}

//==============================================================================
LiveCode::TextState LiveCode::compileText (const juce::String& text)
{
    TextState state;
    state.text = text;
    if (text.isEmpty())
        return state;

    const auto refuse = [&state] (const juce::String& message, int position)
    {
        state.parseOk = false;
        state.error = message;
        state.errorPosition = position;
        return state;
    };

    // Parsing costs time in proportion to the text, so an over-long text is refused unread.
    if (text.length() > maxTextLength)
        return refuse ("The text is too long (" + juce::String (maxTextLength) + " characters at most)", maxTextLength);

    auto result = mininotation::parsePattern (text);
    if (! result.succeeded())
        return refuse (result.error.isNotEmpty() ? result.error : juce::String ("Parse error"), result.errorPosition);

    if (mininotation::countDistinctNodes (result.root) > maxPatternNodes)
        return refuse ("The pattern is too large (" + juce::String (maxPatternNodes) + " parts at most)", 0);

    state.eventsPerCycle = mininotation::countEventsPerCycle (result.root);
    state.workspace = std::make_shared<mininotation::QueryWorkspace> (result.root.get());
    state.root = std::move (result.root);
    return state;
}

void LiveCode::setText (const juce::String& text)
{
    auto compiled = compileText (text);

    // What the swap replaces is released after the lock, on this thread.
    mininotation::PatternNode::Ptr replacedPending, retired;
    std::shared_ptr<mininotation::QueryWorkspace> replacedPendingRoom, retiredRoom;
    {
        const PendingLock lock (pendingLock);
        auto& state = states[(size_t) getActiveState()];
        std::swap (state.text, compiled.text);
        retired = std::move (retiredRoot);
        retiredRoom = std::move (retiredWorkspace);

        // A refused text leaves the previous tree, and its event count, playing.
        state.parseOk = compiled.parseOk;
        state.error = compiled.error;
        state.errorPosition = compiled.errorPosition;
        if (! compiled.parseOk)
            return;

        replacedPending = std::move (pending.root);
        replacedPendingRoom = std::move (pending.workspace);
        pending.root = std::move (compiled.root);
        pending.workspace = std::move (compiled.workspace);
        pending.eventsPerCycle = compiled.eventsPerCycle;
        pendingReady.store (true, std::memory_order_release);
        state.eventsPerCycle = compiled.eventsPerCycle;
    }
}

juce::String LiveCode::getText() const
{
    const PendingLock lock (pendingLock);
    return states[(size_t) getActiveState()].text;
}

juce::String LiveCode::getStateText (int index) const
{
    const PendingLock lock (pendingLock);
    return index >= 0 && index < getNumStates() ? states[(size_t) index].text : juce::String();
}

LiveCode::ParseStatus LiveCode::getParseResult() const
{
    const PendingLock lock (pendingLock);
    const auto& state = states[(size_t) getActiveState()];
    ParseStatus status;
    status.ok = state.parseOk;
    status.error = state.error;
    status.errorPosition = state.errorPosition;
    status.eventsPerCycle = state.eventsPerCycle;
    status.eventsCapped = state.eventsPerCycle > maxEventsPerCycle || capReached.load (std::memory_order_relaxed);
    return status;
}

void LiveCode::adoptPendingPattern()
{
    if (! pendingReady.load (std::memory_order_acquire))
        return;

    {
        const PendingLock lock (pendingLock);
        if (! pendingReady.load (std::memory_order_relaxed))
            return;
        auto& state = states[(size_t) getActiveState()];
        // The old tree goes to the message thread, which frees it at its next text: a free here
        // could release a whole tree on the clock thread. Every adoption follows a setText, which
        // empties the slot, so the slot is free now.
        jassert (retiredRoot == nullptr && retiredWorkspace == nullptr);
        retiredRoot = std::move (state.root);
        retiredWorkspace = std::move (state.workspace);
        state.root = std::move (pending.root);
        state.workspace = std::move (pending.workspace);
        // The status already describes the pending tree, unless a text typed after it failed to
        // parse: then the status keeps that error, as the editor still shows that text.
        state.eventsPerCycle = pending.eventsPerCycle;
        pendingReady.store (false, std::memory_order_release);
    }
    capReached.store (false, std::memory_order_relaxed);
}

//==============================================================================
void LiveCode::setActiveState (int index)
{
    const GraphLock lock (nodeMutex);
    if (index < 0 || index >= getNumStates() || index == getActiveState())
        return;

    releaseAllHeld (position);
    {
        const PendingLock pendingGuard (pendingLock);
        activeState.store (index, std::memory_order_release);
        // A tree that waited for the previous state is dropped; that state keeps its new text.
        pendingReady.store (false, std::memory_order_release);
    }
    position = 0.0;
    cycleIndex = 0;
    restartCycleFrame();
    eventsThisCycle = 0;
    ++stateSwitches;
    capReached.store (false, std::memory_order_relaxed);
    publish();
}

int LiveCode::addState()
{
    const GraphLock lock (nodeMutex);
    const PendingLock pendingGuard (pendingLock);
    const int n = getNumStates();
    if (n >= maxStates)
        return -1;
    states[(size_t) n] = TextState();
    numStates.store (n + 1, std::memory_order_release);
    return n;
}

int LiveCode::duplicateState (int index)
{
    const GraphLock lock (nodeMutex);
    const PendingLock pendingGuard (pendingLock);
    const int n = getNumStates();
    if (index < 0 || index >= n || n >= maxStates)
        return -1;
    states[(size_t) n] = states[(size_t) index];
    numStates.store (n + 1, std::memory_order_release);
    return n;
}

void LiveCode::removeState (int index)
{
    const GraphLock lock (nodeMutex);
    const PendingLock pendingGuard (pendingLock);
    const int n = getNumStates();
    if (index < 0 || index >= n || n <= 1)
        return;
    std::move (states.begin() + index + 1, states.begin() + n, states.begin() + index);
    states[(size_t) (n - 1)] = TextState();
    const int remaining = n - 1;
    // A tree waiting for the playing state belongs to that state's text. The playing state stays in
    // the playing slot when a later state goes, or moves down with it when it was the last one;
    // any other removal puts another state there, and the tree is dropped.
    const int active = getActiveState();
    const bool playingStateStays = index > active || (index < active && active == n - 1);
    if (! playingStateStays)
        pendingReady.store (false, std::memory_order_release);
    if (getActiveState() >= remaining)
        activeState.store (remaining - 1, std::memory_order_release);
    numStates.store (remaining, std::memory_order_release);
}

//==============================================================================
void LiveCode::releaseAllHeld (double sourcePosition)
{
    if (onNoteEvent)
        for (const auto& held : heldNotes)
        {
            auto off = held.note;
            off.isNoteOn = false;
            off.sourcePosition = sourcePosition;
            off.outputIndex = 0;
            onNoteEvent (off);
        }
    heldNotes.clear();
}

void LiveCode::reset()
{
    const GraphLock lock (nodeMutex);
    position = 0.0;
    cycleIndex = 0;
    restartCycleFrame();
    eventsThisCycle = 0;
    releaseAllHeld (0.0);
    adoptPendingPattern();
    {
        const juce::SpinLock::ScopedLockType display (displayLock);
        playedPhases.clear();
        shownPhases.clear();
    }
    publish();
}

void LiveCode::tick (double deltaBeats)
{
    // A step that is not a number would poison the position for good.
    if (! std::isfinite (deltaBeats))
        return;

    // A loop callback that switches the state restarts the node at the cycle boundary; the rest of
    // the step then plays the new state, so a Sequencer's switch neither plays the old state's
    // downbeat nor loses the beats of the step that crossed the boundary. Each pass after the first
    // plays what is left of the step, a cycle or more less than before, within one tick budget.
    int tickBudget = maxEventsPerCycle;
    std::optional<double> remaining = deltaBeats;
    for (int pass = 0; pass < maxStates && remaining.has_value(); ++pass)
        remaining = advance (*remaining, tickBudget);
    publish();
}

std::optional<double> LiveCode::advance (double deltaBeats, int& tickBudget)
{
    const auto previous = position;
    const auto advanced = position + deltaBeats;
    position = std::isfinite (advanced) ? advanced : previous;

    const auto length = effectiveCycleLength();
    if (! (length > 0.0))
        return std::nullopt;

    // Due note-offs, in the order the notes were sent.
    {
        size_t kept = 0;
        for (size_t i = 0; i < heldNotes.size(); ++i)
        {
            const auto& held = heldNotes[i];
            if (held.endBeat <= position)
            {
                if (onNoteEvent)
                {
                    auto off = held.note;
                    off.isNoteOn = false;
                    off.sourcePosition = position;
                    off.outputIndex = 0;
                    onNoteEvent (off);
                }
            }
            else
                heldNotes[kept++] = held;
        }
        heldNotes.resize (kept);
    }

    const auto transposeValue = transposeParameter != nullptr ? (double) transposeParameter->getEffectiveValue() : 0.0;
    const int transpose = std::isfinite (transposeValue) ? (int) std::clamp (std::round (transposeValue), -127.0, 127.0) : 0;
    const auto velocityValue = velocityParameter != nullptr ? velocityParameter->getEffectiveValue() : liveCodeDefaultVelocity;
    const float scale = std::isfinite (velocityValue) ? velocityValue : liveCodeDefaultVelocity;

    // Cycles are counted in a frame whose beats are the position's beats moved by an offset. A new
    // length restarts the frame at the previous position with the cycles played so far, so a
    // modulated length keeps one continuous cycle phase; an unchanged length keeps the offset 0
    // and the frame is the position itself.
    if (length != frameLength)
    {
        if (frameLength > 0.0)
        {
            frameCycles += (previous - frameBeat) / frameLength;
            frameBeat = previous;
        }
        frameLength = length;
    }
    const auto beatOffset = frameBeat - frameCycles * length;
    const auto framePrevious = previous - beatOffset;
    const auto framePosition = position - beatOffset;

    const auto c0 = liveCodeFloorToCycle (framePrevious / length);
    const auto c1 = liveCodeFloorToCycle (framePosition / length);
    if (c0 > c1)
        return std::nullopt;

    // More than four boundaries crossed in one tick: resume at the start of the fourth cycle back.
    const auto catchUp = c1 - 4 > c0;
    const auto first = catchUp ? c1 - 4 : c0;
    auto from = catchUp ? (double) first * length : framePrevious;

    bool calledBack = false;
    for (auto k = first;; ++k)
    {
        if (k > c0)
        {
            cycleIndex = liveCodeSaturateInt (k);
            {
                const juce::SpinLock::ScopedLockType display (displayLock);
                std::swap (playedPhases, shownPhases);
                playedPhases.clear();
            }
            eventsThisCycle = 0;
            adoptPendingPattern();

            if (! calledBack && onLoopCompleted)
            {
                calledBack = true;
                const auto end = position;
                const auto switches = stateSwitches;
                onLoopCompleted();
                if (stateSwitches != switches)
                {
                    const auto left = end - ((double) k * length + beatOffset);
                    return std::isfinite (left) && left > 0.0 ? std::optional<double> (left) : std::nullopt;
                }
            }
        }
        else if (states[(size_t) getActiveState()].root == nullptr)
            adoptPendingPattern();

        const auto to = std::min (((double) k + 1.0) * length, framePosition);
        if (to > from)
        {
            emitSpan (cycleIndex, transpose, from, to, length, beatOffset, scale, tickBudget);
            from = to;
        }
        if (k >= c1)
            break;
    }
    return std::nullopt;
}

void LiveCode::emitSpan (int cycle, int transpose, double from, double to, double cycleLength, double beatOffset,
                         float scale, int& tickBudget)
{
    const auto& state = states[(size_t) getActiveState()];
    const auto* root = state.root.get();
    if (root == nullptr)
        return;

    bool overflowed = false;
    jassert (state.workspace != nullptr);
    mininotation::queryEvents (*root, cycle, cycleLength, from, to, queried, &overflowed, state.workspace.get());
    if (overflowed)
        capReached.store (true, std::memory_order_relaxed);
    if (! onNoteEvent)
        return;

    const bool slices = getMode() == Slices;
    for (const auto& event : queried)
    {
        if (eventsThisCycle >= maxEventsPerCycle || tickBudget <= 0 || (int) heldNotes.size() >= maxHeldNotes)
        {
            capReached.store (true, std::memory_order_relaxed);
            return;
        }
        ++eventsThisCycle;
        --tickBudget;

        NoteEvent on;
        on.time = event.begin + beatOffset;
        on.duration = event.duration;
        on.pitch = std::clamp (event.note + (slices ? 48 : 0) + transpose, 0, 127);
        on.velocity = std::clamp (event.velocity * scale, 0.0f, 1.0f);
        on.channel = 1;
        on.isNoteOn = true;
        on.sourcePosition = position;
        on.outputIndex = 0;
        onNoteEvent (on);

        heldNotes.push_back ({ on, on.time + event.duration });

        const juce::SpinLock::ScopedLockType display (displayLock);
        if ((int) playedPhases.size() < maxPhases)
            playedPhases.push_back ((float) (std::fmod (event.begin, cycleLength) / cycleLength));
    }
}

//==============================================================================
juce::ValueTree LiveCode::saveState() const
{
    const GraphReadLock lock (nodeMutex);
    auto tree = CompositionNode::saveState();
    tree.setProperty (LiveCodeKeys::nodeType, "LiveCode", nullptr);
    tree.setProperty (LiveCodeKeys::liveCodeMode, getMode(), nullptr);

    const PendingLock pendingGuard (pendingLock);
    const int n = getNumStates();
    juce::ValueTree statesTree (LiveCodeKeys::states);
    statesTree.setProperty (LiveCodeKeys::activeState, getActiveState(), nullptr);
    statesTree.setProperty (LiveCodeKeys::numStates, n, nullptr);
    for (int i = 0; i < n; ++i)
    {
        juce::ValueTree stateTree (LiveCodeKeys::state);
        stateTree.setProperty (LiveCodeKeys::index, i, nullptr);
        stateTree.setProperty (LiveCodeKeys::text, states[(size_t) i].text, nullptr);
        statesTree.appendChild (stateTree, nullptr);
    }
    tree.appendChild (statesTree, nullptr);
    return tree;
}

void LiveCode::restoreState (const juce::ValueTree& tree)
{
    // The texts are parsed before the graph lock is taken, so a long parse never holds up the clock.
    const auto statesTree = tree.getChildWithName (LiveCodeKeys::states);
    const int n = statesTree.isValid() ? readClampedInt (statesTree, LiveCodeKeys::numStates, 1, 1, maxStates) : 0;
    std::array<std::optional<TextState>, maxStates> restored;
    for (int i = 0; i < n; ++i)
        for (const auto& child : statesTree)
            if (child.hasType (LiveCodeKeys::state) && readTreeInt (child, LiveCodeKeys::index, -1) == i)
            {
                restored[(size_t) i] = compileText (readTreeString (child, LiveCodeKeys::text));
                break;
            }

    // The trees replaced here are released after the locks, when `restored` and these go.
    mininotation::PatternNode::Ptr replacedPending, retired;
    std::shared_ptr<mininotation::QueryWorkspace> replacedPendingRoom, retiredRoom;

    const GraphLock lock (nodeMutex);
    CompositionNode::restoreState (tree);
    setMode (readClampedInt (tree, LiveCodeKeys::liveCodeMode, 0, 0, 1));
    if (! statesTree.isValid())
        return;

    const int active = readClampedInt (statesTree, LiveCodeKeys::activeState, 0, 0, n - 1);
    if (active != getActiveState())
    {
        // A restore that switches the playing state ends the notes of the old one.
        releaseAllHeld (position);
        position = 0.0;
        cycleIndex = 0;
        restartCycleFrame();
        ++stateSwitches;
    }

    const PendingLock pendingGuard (pendingLock);
    for (int i = 0; i < n; ++i)
        if (restored[(size_t) i].has_value())
            std::swap (states[(size_t) i], *restored[(size_t) i]);
    activeState.store (active, std::memory_order_release);
    numStates.store (n, std::memory_order_release);
    pendingReady.store (false, std::memory_order_release);
    replacedPending = std::move (pending.root);
    replacedPendingRoom = std::move (pending.workspace);
    retired = std::move (retiredRoot);
    retiredRoom = std::move (retiredWorkspace);
    capReached.store (false, std::memory_order_relaxed);
    publish();
}

} // namespace orvel
