#pragma once

#include "composition/transformers/Transformer.h"

#include <atomic>
#include <vector>

namespace orvel
{

/** Turns a held note into a rhythm: `hits` spread as evenly as possible over `steps` (a
    Euclidean rhythm), rotated to start at `rotation`, walked at `stepLength` beats per step.

    While a note is held at the input, every hit step plays a copy of the latest note-on with
    0.8 x `stepLength` as its length, followed by its note-off. Any note-off stops the rhythm.
    Incoming events never pass. */
class EuclideanRhythm final : public Transformer
{
public:
    /** The editor's ranges, applied to restored values. */
    static constexpr int maxSteps = 32;
    static constexpr double minimumStepLength = 0.0625;

    EuclideanRhythm();

    void tick (double deltaBeats) override;
    void reset() override;
    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;
    juce::String getSummaryText() const override;

    /** Stores the latest note-on as the note to play, or stops on a note-off; always false. */
    bool transform (NoteEvent& event) override;

    /** Recomputes the pattern from `steps`, `hits` and `rotation`. Call it after changing them. */
    void rebuildPattern();

    /** `hits` spread over `steps` by Bjorklund's algorithm, unrotated; it begins with a hit.
        0 steps or fewer give an empty list, 0 hits or fewer only rests, hits >= steps only hits. */
    static std::vector<bool> distributeHits (int steps, int hits);

    /** The pattern the steps walk (true = hit), for the editor's preview. */
    const std::vector<bool>& getPattern() const noexcept { return pattern; }
    bool isActive() const noexcept { return active; }
    /** The index into the pattern of the step played next; read under the graph lock. */
    size_t getStepIndex() const noexcept { return stepIndex; }
    /** The step index as last published by tick() and reset(); safe from any thread without the
        lock, for displays that poll it. */
    int getPlayPosition() const noexcept { return playPosition.load (std::memory_order_relaxed); }

    int steps = 8;
    int hits = 3;
    int rotation = 0;
    double stepLength = 0.5;   // beats; must be above 0

private:
    std::vector<bool> pattern;
    size_t stepIndex = 0;
    std::atomic<int> playPosition { 0 };
    double beatAccumulator = 0.0;
    NoteEvent noteTemplate;   // time .. pitch bend of the latest note-on
    bool active = false;
};

} // namespace orvel
