#pragma once

#include "composition/nodes/HeldNoteQueue.h"
#include "composition/transformers/Transformer.h"

#include <vector>

namespace orvel
{

/** Adds echoes of every note: up to `repeats` copies, each `delay` beats after the one before,
    its velocity multiplied by `feedback` and its pitch moved by `pitchOffset` each time. A chain
    stops at a note-on velocity below 0.005 or at a pitch outside 0..127.

    The echoes a note-on started are remembered until its note-off, which then ends exactly those
    echoes, at their pitches and at the same gaps, even when the settings or the bypass switch
    changed meanwhile. A note-off with nothing remembered (its note-on came before a reset) gets
    the chain of the current settings. Echoes wait in the base's delayed queue, so a reset sends
    the pending echo note-offs at once and drops the pending echo note-ons. */
class NoteDelay final : public Transformer
{
public:
    static constexpr const char* typeName = "Note Delay";

    static constexpr double minDelay = 1.0 / 64.0;
    static constexpr double maxDelay = 8.0;
    static constexpr int maxRepeats = 16;
    static constexpr int maxPitchOffset = 24;

    NoteDelay();

    void receiveNoteEvent (const NoteEvent& event) override;
    bool transform (NoteEvent& event) override;
    void reset() override;
    juce::String getSummaryText() const override;

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

    /** The editor's setters: fields and parameter values together, clamped to their ranges
        (delay 1/64..8 beats, feedback 0..1, repeats 1..16, pitch offset -24..24). */
    void setDelay (double newDelay);
    void setFeedback (float newFeedback);
    void setRepeats (int newRepeats);
    void setPitchOffset (int newPitchOffset);

    double delay = 0.25;     // used when the "delay" parameter is missing
    int repeats = 3;
    float feedback = 0.6f;   // used when the "feedback" parameter is missing
    int pitchOffset = 0;

private:
    struct Echo
    {
        int pitch;
        double beats;
    };

    /** Queues the echoes of an event with the current settings; returns those it queued. */
    std::vector<Echo> sendEchoes (const NoteEvent& event);
    double getDelaySetting() const;
    float getFeedbackSetting() const;

    HeldNoteQueue<std::vector<Echo>> startedEchoes;
};

} // namespace orvel
