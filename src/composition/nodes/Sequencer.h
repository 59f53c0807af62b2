#pragma once

#include "composition/nodes/CompositionNode.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace orvel
{

/** Switches the states of one target node: a row of 32 steps, each naming a state (A..P as
    0..15) or empty (-1). It keeps no time of its own; each time the target completes a loop
    the project's loop-completed callback calls `advance` and switches the target to the state
    the new step names.

    Steps and the stepping state are atomics: the editor writes them on the message thread while
    `advance` runs on the clock thread under the graph lock. */
class Sequencer : public CompositionNode
{
public:
    static constexpr int numSteps = 32;
    static constexpr int maxStateIndex = 15;
    static constexpr int emptyStep = -1;

    enum EndMode : std::int32_t
    {
        loop = 0,          // "Loop"
        holdLast = 1,      // "Hold Last"
        jumpToStep = 2     // "Jump To Step"
    };

    Sequencer();

    //==============================================================================
    /** The step's state index; -1 for an empty step and for an index outside 0..31. */
    int getStep (int index) const noexcept;
    /** Index 0..31 only; a state below 0 empties the step, one above 15 becomes 15. */
    void setStep (int index, int state) noexcept;
    /** Empties every step and rewinds. */
    void clearSteps() noexcept;
    /** The number of steps before the first empty one (0..32); later steps never play. */
    int getActiveLength() const noexcept;
    /** False only when the step names a state the target is known not to have. */
    bool isStepValid (int index) const noexcept;

    /** Moves one step on, following the end mode at the end of the active steps. */
    void advance() noexcept;

    /** What the project's loop-completed callback does for the target it installed itself on:
        refreshes the known state count, advances, and switches the target to the new step's
        state when the target has it. A null target (deleted) changes nothing. Clock thread,
        graph lock held. */
    void targetLoopCompleted (CompositionNode* target);

    int getPosition() const noexcept { return position.load (std::memory_order_relaxed); }
    bool isHolding() const noexcept { return holding.load (std::memory_order_relaxed); }
    int getEndMode() const noexcept { return endMode.load (std::memory_order_relaxed); }
    void setEndMode (int mode) noexcept { endMode.store (mode, std::memory_order_relaxed); }
    int getJumpTarget() const noexcept { return jumpTarget.load (std::memory_order_relaxed); }
    void setJumpTarget (int step) noexcept { jumpTarget.store (step, std::memory_order_relaxed); }

    //==============================================================================
    void tick (double) override {}
    /** Its tick does nothing: no step is ever due for it. */
    double beatsUntilDue() const override { return dueNever; }
    /** Transport stop and jumps: back to the first step, no longer holding. */
    void reset() override;

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

    //==============================================================================
    /** The node this Sequencer drives (null when none); set by the project when it links them. */
    juce::Uuid targetNodeId = juce::Uuid::null();
    /** The target's state count when last linked or advanced; 0 = not known. */
    std::atomic<std::int32_t> targetNumStates { 0 };

private:
    std::array<std::atomic<std::int32_t>, numSteps> steps;
    std::atomic<std::int32_t> position { 0 };
    std::atomic<std::int32_t> endMode { loop };
    std::atomic<std::int32_t> jumpTarget { 0 };
    std::atomic<bool> holding { false };
};

} // namespace orvel
