/*
 * Steps a target node through a row of stored states, one step for each loop the target completes.
 * targetLoopCompleted is the driving call: it notes the target's state count, lets advance move
 * the position, then reads the step there and switches the target. The active steps run from index
 * 0 to the first empty one, and advance applies the end mode when it runs off them. Position and
 * the holding flag are the playing state, which reset rewinds; saveState and restoreState carry
 * the steps and settings but not that playing state.
 */
#include "composition/nodes/Sequencer.h"

#include "base/TreeValues.h"

#include <algorithm>
#include <limits>

namespace orvel
{

namespace
{
namespace SequencerKeys
{
const juce::Identifier nodeType ("nodeType");
const juce::Identifier endMode ("endMode");
const juce::Identifier jumpTarget ("jumpTarget");
const juce::Identifier targetNodeId ("targetNodeId");
const juce::Identifier steps ("steps");
} // namespace SequencerKeys


// Brings a state into the stored range: -5 becomes -1 (empty), 7 stays 7 and 20 becomes 15.
int clampStepState (int state) noexcept
{
    return state < 0 ? Sequencer::emptyStep : std::min (state, Sequencer::maxStateIndex);
}

/** The leading integer of a text (after blanks, with an optional sign), saturated to int; 0 when
    the text starts with no digits. */
int leadingInt (const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    // The sum is capped at 2147483648, one above the largest int, so that "-2147483648" still
    // comes out exact; the final clamp takes a positive 2147483648 down to 2147483647. Capping at
    // each digit also keeps value * 10 far inside 64 bits however long the text is.
    std::int64_t value = 0;
    while (p.isDigit())
    {
        value = std::min<std::int64_t> (value * 10 + (p.getAndAdvance() - '0'),
                                        (std::int64_t) std::numeric_limits<int>::max() + 1);
    }

    value = negative ? -value : value;
    return (int) std::clamp<std::int64_t> (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

} // namespace

Sequencer::Sequencer()
    : CompositionNode (toInt (NodeType::sequencer))
{
    name = "Sequencer";
    // Filled by hand because the array has no initialiser of its own, and a zero would name state
    // 0 instead of an empty step.
    for (auto& step : steps)
        step.store (emptyStep, std::memory_order_relaxed);
}

//==============================================================================
int Sequencer::getStep (int index) const noexcept
{
    if (index < 0 || index >= numSteps)
        return emptyStep;
    return steps[(size_t) index].load (std::memory_order_relaxed);
}

void Sequencer::setStep (int index, int state) noexcept
{
    if (index >= 0 && index < numSteps)
        steps[(size_t) index].store (clampStepState (state), std::memory_order_relaxed);
}

void Sequencer::clearSteps() noexcept
{
    for (auto& step : steps)
        step.store (emptyStep, std::memory_order_relaxed);
    reset();
}

int Sequencer::getActiveLength() const noexcept
{
    int length = 0;
    while (length < numSteps && steps[(size_t) length].load (std::memory_order_relaxed) != emptyStep)
        ++length;
    return length;
}

bool Sequencer::isStepValid (int index) const noexcept
{
    const int state = getStep (index);
    const int known = targetNumStates.load (std::memory_order_relaxed);
    // A known count of 4 makes state 3 valid and state 4 invalid. An empty step, or a count of 0
    // (not known), is reported as valid.
    return ! (state >= 0 && known > 0 && known <= state);
}

//==============================================================================
void Sequencer::advance() noexcept
{
    // Once held, the position stays put until reset clears the flag.
    if (holding.load (std::memory_order_relaxed))
        return;

    const int length = getActiveLength();
    if (length == 0)
        return;

    // Steps may be emptied while playing: at position 10 with only 4 active steps left, next is
    // 11, so the end mode applies at once.
    int next = position.load (std::memory_order_relaxed) + 1;
    if (next >= length)
    {
        switch (endMode.load (std::memory_order_relaxed))
        {
            case loop:
                next = 0;
                break;

            case holdLast:
                holding.store (true, std::memory_order_relaxed);
                return;

            case jumpToStep:
                // The target is clamped here because the active length can change after it was
                // set. With 4 active steps a target of 1 plays 0 1 2 3 1 2 3, and a target of 9
                // lands on step 3.
                next = std::clamp (jumpTarget.load (std::memory_order_relaxed), 0, length - 1);
                break;

            default:
                // An unknown mode (hand-edited file) runs on past the active steps, where every
                // step reads as empty; it stops just past the last step rather than counting on.
                next = std::min (next, numSteps);
                break;
        }
    }

    position.store (next, std::memory_order_relaxed);
}

void Sequencer::targetLoopCompleted (CompositionNode* target)
{
    if (target == nullptr)
        return;

    // The count is read afresh on each call, so isStepValid and the check below follow a target
    // whose states were added or removed.
    const int available = target->getNumStates();
    targetNumStates.store (available, std::memory_order_relaxed);
    advance();

    // While holding, the last step's state is applied again on each loop. With no active steps the
    // position stays where it was, and an empty step there leaves the target alone.
    const int state = getStep (getPosition());
    if (state >= 0 && state < available)
        target->setActiveState (state);
}

void Sequencer::reset()
{
    position.store (0, std::memory_order_relaxed);
    holding.store (false, std::memory_order_relaxed);
}

//==============================================================================
juce::ValueTree Sequencer::saveState() const
{
    const GraphReadLock lock (nodeMutex);

    auto tree = CompositionNode::saveState();
    tree.setProperty (SequencerKeys::nodeType, "Sequencer", nullptr);
    tree.setProperty (SequencerKeys::endMode, getEndMode(), nullptr);
    tree.setProperty (SequencerKeys::jumpTarget, getJumpTarget(), nullptr);
    tree.setProperty (SequencerKeys::targetNodeId, targetNodeId.toString(), nullptr);

    juce::StringArray values;
    // All 32 steps are written, empty ones as -1, so a value's place in the list is its step
    // index.
    for (const auto& step : steps)
        values.add (juce::String (step.load (std::memory_order_relaxed)));
    tree.setProperty (SequencerKeys::steps, values.joinIntoString (","), nullptr);

    return tree;
}

void Sequencer::restoreState (const juce::ValueTree& tree)
{
    const GraphLock lock (nodeMutex);

    CompositionNode::restoreState (tree);

    // Stored unchecked: advance copes with a mode it doesn't know, and clamps the jump target when
    // it uses it.
    setEndMode (readTreeInt (tree, SequencerKeys::endMode, loop));
    setJumpTarget (readTreeInt (tree, SequencerKeys::jumpTarget, 0));

    const auto targetText = readTreeString (tree, SequencerKeys::targetNodeId);
    if (targetText.isNotEmpty())
        targetNodeId = juce::Uuid (targetText);

    // Emptied first, so that a list with fewer than 32 entries leaves no old steps behind; entries
    // past the 32nd are ignored.
    for (auto& step : steps)
        step.store (emptyStep, std::memory_order_relaxed);

    const auto pieces = juce::StringArray::fromTokens (readTreeString (tree, SequencerKeys::steps), ",", {});
    const int count = std::min (pieces.size(), numSteps);
    // Step values from a document are brought into the range the editor can set, like setStep.
    for (int i = 0; i < count; ++i)
        steps[(size_t) i].store (clampStepState (leadingInt (pieces[i])), std::memory_order_relaxed);
}

} // namespace orvel
