#pragma once

#include "composition/transformers/Transformer.h"

#include <vector>

namespace orvel
{

/** Swallows incoming notes, keeps the set of held pitches and plays them itself, one step at a
    time from tick(), in one of six orders over one or more octaves.

    Every played step is a note-on of velocity 0.8 on channel 1 lasting `gateLength` x the step
    length, followed by its note-off through the delayed queue. The step length is the node
    parameter "rate" (beats). Changing `pattern` or `octaveRange` takes effect at the next change
    of the held pitches. */
class Arpeggiator final : public Transformer
{
public:
    /** Values of `pattern`: the order in which the held pitches are played. */
    enum NoteOrder { up = 0, down, upDown, downUp, randomPick, arrivalOrder };

    /** Octave ranges above this are cut to it on restore (the editor offers 1 to 4). */
    static constexpr int maxOctaveRange = 4;

    Arpeggiator();

    bool usesRandomness() const override { return true; }
    void tick (double deltaBeats) override;
    void reset() override;
    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;
    juce::String getSummaryText() const override;

    /** Updates the held pitches and the sequence; never lets an event pass. */
    bool transform (NoteEvent& event) override;

    /** Recomputes the sequence from the held pitches, the pattern and the octave range. */
    void rebuildSequence();

    /** The expanded sequence the steps walk (pitches, before the range check). */
    const std::vector<int>& getSequence() const noexcept { return sequence; }
    const std::vector<int>& getHeldPitches() const noexcept { return heldPitches; }
    /** The index into the sequence of the step played next; read under the graph lock. */
    size_t getStepIndex() const noexcept { return stepIndex; }

    int pattern = up;
    double rate = 0.25;        // beats per step; mirrored by the parameter "rate"
    int octaveRange = 1;
    float gateLength = 0.8f;   // fraction of a step each note sounds

private:
    double getStepLength() const;

    std::vector<int> heldPitches;   // in order of arrival, each at most once
    std::vector<int> sequence;
    size_t stepIndex = 0;
    double beatAccumulator = 0.0;
};

} // namespace orvel
