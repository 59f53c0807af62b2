#pragma once

#include "composition/livecode/PatternNode.h"
#include "composition/livecode/QueryWorkspace.h"
#include "composition/modulation/ModSource.h"

#include <atomic>
#include <vector>

namespace orvel
{

/** Turns a line of mini-notation into a continuously changing value: the pattern is read as a
    value at the transport position, cycling a chosen number of times per beat, and optionally
    smoothed. A text that does not parse leaves the previous pattern playing; an empty text
    clears it (the output then goes to 0).

    The tree is swapped on the message thread and read on the clock thread, both under the
    source's own spin lock, so a tree is never released during an evaluation. Parsing happens
    outside any lock, and the old tree is released after the lock is left. */
class MiniNotationSource : public ModSource
{
public:
    static constexpr float minRate = 0.1f, maxRate = 16.0f;

    MiniNotationSource();
    ~MiniNotationSource() override;

    float getValue() const override { return value; }
    void advance (double deltaSeconds) override;
    void reset() override;
    std::vector<SourceParam> getModulatableSourceParams() const override;
    void clearSourceParamModulation() override { rateOffset = 0.0f; }
    void addSourceParamModulation (const juce::String& paramId, float amount) override;
    juce::ValueTree toValueTree() const override;
    void fromValueTree (const juce::ValueTree& tree) override;

    /** Stores the position and the cycle there; the value follows at the next advance. */
    void syncToTransport (double newBeat, double newTempo) noexcept;

    const juce::String& getPatternText() const noexcept { return patternText; }
    /** Message thread: stores the text, then reparses it. */
    void setPatternText (const juce::String& text);
    /** Parses the stored text; only a text that parses replaces the tree, an empty one clears it. */
    void reparse();
    bool hasPattern() const noexcept;

    float getRate() const noexcept { return rate.load (std::memory_order_relaxed); }
    void setRate (float cyclesPerBeat) noexcept;
    float getSmoothing() const noexcept { return smoothing.load (std::memory_order_relaxed); }
    void setSmoothing (float amount) noexcept;

    /** The rate in use (setting plus offset, clamped to 0.1..16) and the cycle length 1 / rate. */
    float getEffectiveRate() const noexcept;
    double getCycleLength() const noexcept;

    double getPosition() const noexcept { return position; }
    int getCycle() const noexcept { return cycle; }
    float getRawValue() const noexcept { return rawValue; }

private:
    void positionAt (double transportBeat) noexcept;

    juce::String patternText;
    mininotation::PatternNode::Ptr tree;
    /** Sized for the tree when it is parsed and swapped in with it, so evaluating never allocates. */
    std::unique_ptr<mininotation::QueryWorkspace> treeWorkspace;
    mutable juce::SpinLock treeLock;
    std::atomic<float> rate { 1.0f };
    float rateOffset = 0.0f;
    std::atomic<float> smoothing { 0.0f };
    double position = 0.0;
    int cycle = 0;
    float value = 0.0f;
    float rawValue = 0.0f;
    /** The query's workspace, reserved once so that evaluations do not allocate. */
    std::vector<mininotation::PatternEvent> scratchEvents;
};

} // namespace orvel
