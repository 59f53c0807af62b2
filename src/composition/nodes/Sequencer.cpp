#include "composition/nodes/Sequencer.h"

#include "core/services/TreeValues.h"

#include <algorithm>
#include <limits>

namespace orvel
{

namespace
{
namespace Keys
{
const juce::Identifier nodeType ("nodeType");
const juce::Identifier endMode ("endMode");
const juce::Identifier jumpTarget ("jumpTarget");
const juce::Identifier targetNodeId ("targetNodeId");
const juce::Identifier steps ("steps");
} // namespace Keys

constexpr auto relaxed = std::memory_order_relaxed;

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

    std::int64_t value = 0;
    while (p.isDigit())
    {
        value = std::min<std::int64_t> (value * 10 + (p.getAndAdvance() - '0'),
                                        (std::int64_t) std::numeric_limits<int>::max() + 1);
    }

    value = negative ? -value : value;
    return (int) std::clamp<std::int64_t> (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

/** Holds the graph lock when the node has one. */
struct OptionalLock
{
    explicit OptionalLock (juce::CriticalSection* m) noexcept : mutex (m) { if (mutex != nullptr) mutex->enter(); }
    ~OptionalLock() { if (mutex != nullptr) mutex->exit(); }
    OptionalLock (const OptionalLock&) = delete;
    OptionalLock& operator= (const OptionalLock&) = delete;
    juce::CriticalSection* mutex;
};
} // namespace

Sequencer::Sequencer()
    : CompositionNode (toInt (NodeType::sequencer))
{
    name = "Sequencer";
    for (auto& step : steps)
        step.store (emptyStep, relaxed);
}

//==============================================================================
int Sequencer::getStep (int index) const noexcept
{
    if (index < 0 || index >= numSteps)
        return emptyStep;
    return steps[(size_t) index].load (relaxed);
}

void Sequencer::setStep (int index, int state) noexcept
{
    if (index >= 0 && index < numSteps)
        steps[(size_t) index].store (clampStepState (state), relaxed);
}

void Sequencer::clearSteps() noexcept
{
    for (auto& step : steps)
        step.store (emptyStep, relaxed);
    reset();
}

int Sequencer::getActiveLength() const noexcept
{
    int length = 0;
    while (length < numSteps && steps[(size_t) length].load (relaxed) != emptyStep)
        ++length;
    return length;
}

bool Sequencer::isStepValid (int index) const noexcept
{
    const int state = getStep (index);
    const int known = targetNumStates.load (relaxed);
    return ! (state >= 0 && known > 0 && known <= state);
}

//==============================================================================
void Sequencer::advance() noexcept
{
    if (holding.load (relaxed))
        return;

    const int length = getActiveLength();
    if (length == 0)
        return;

    int next = position.load (relaxed) + 1;
    if (next >= length)
    {
        switch (endMode.load (relaxed))
        {
            case loop:
                next = 0;
                break;

            case holdLast:
                holding.store (true, relaxed);
                return;

            case jumpToStep:
                next = std::clamp (jumpTarget.load (relaxed), 0, length - 1);
                break;

            default:
                // An unknown mode (hand-edited file) runs on past the active steps, where every
                // step reads as empty; it stops just past the last step rather than counting on.
                next = std::min (next, numSteps);
                break;
        }
    }

    position.store (next, relaxed);
}

void Sequencer::targetLoopCompleted (CompositionNode* target)
{
    if (target == nullptr)
        return;

    const int available = target->getNumStates();
    targetNumStates.store (available, relaxed);
    advance();

    const int state = getStep (getPosition());
    if (state >= 0 && state < available)
        target->setActiveState (state);
}

void Sequencer::reset()
{
    position.store (0, relaxed);
    holding.store (false, relaxed);
}

//==============================================================================
juce::ValueTree Sequencer::saveState() const
{
    const OptionalLock lock (nodeMutex);

    auto tree = CompositionNode::saveState();
    tree.setProperty (Keys::nodeType, "Sequencer", nullptr);
    tree.setProperty (Keys::endMode, getEndMode(), nullptr);
    tree.setProperty (Keys::jumpTarget, getJumpTarget(), nullptr);
    tree.setProperty (Keys::targetNodeId, targetNodeId.toString(), nullptr);

    juce::StringArray values;
    for (const auto& step : steps)
        values.add (juce::String (step.load (relaxed)));
    tree.setProperty (Keys::steps, values.joinIntoString (","), nullptr);

    return tree;
}

void Sequencer::restoreState (const juce::ValueTree& tree)
{
    const OptionalLock lock (nodeMutex);

    CompositionNode::restoreState (tree);

    setEndMode (readTreeInt (tree, Keys::endMode, loop));
    setJumpTarget (readTreeInt (tree, Keys::jumpTarget, 0));

    const auto targetText = readTreeString (tree, Keys::targetNodeId);
    if (targetText.isNotEmpty())
        targetNodeId = juce::Uuid (targetText);

    for (auto& step : steps)
        step.store (emptyStep, relaxed);

    const auto pieces = juce::StringArray::fromTokens (readTreeString (tree, Keys::steps), ",", {});
    const int count = std::min (pieces.size(), numSteps);
    // Step values from a document are brought into the range the editor can set, like setStep.
    for (int i = 0; i < count; ++i)
        steps[(size_t) i].store (clampStepState (leadingInt (pieces[i])), relaxed);
}

} // namespace orvel
