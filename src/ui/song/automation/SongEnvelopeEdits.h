#pragma once

#include "song/model/SongDocument.h"

namespace orvel
{

/** The Song view's edits of song automation envelopes: points added by a double-click (with a
    new envelope when none is under the pointer), points removed, segment shapes, and envelopes
    split or duplicated. Each works on one lane and leaves committing to the view. */
struct SongEnvelopeEdits
{
    static constexpr double newEnvelopeBars = 8.0;

    struct PointRef
    {
        juce::Uuid envelopeId { juce::Uuid::null() };
        int pointIndex = -1;
    };

    /** Adds a point at a song beat with a 0..1 value. Into the envelope pickedEnvelopeId when the
        lane has it; else into a new envelope over the section holding the beat, or eight bars
        from the bar the beat is in, that starts and ends at currentValue. The point selected
        after the add: the last whose offset lies within 1e-4 beat of the new one. */
    static PointRef addPoint (const song::SongDocument& document, song::SongAutomationLane& lane, const juce::Uuid& pickedEnvelopeId,
                              double beat, float value, float currentValue);

    /** Removes a point; an envelope left without points goes from the lane. False when the
        envelope or the point is not there. */
    static bool removePoint (song::SongAutomationLane& lane, const juce::Uuid& envelopeId, int pointIndex);

    /** The shape of the segment after a point: AutomationPoint::linear, step or curved (bent by
        0.5); the whole curve window. False when the point is not there. */
    static bool setSegmentShape (song::SongAutomationLane& lane, const juce::Uuid& envelopeId, int pointIndex, int interpolation);

    /** Replaces an envelope by its two pieces before and from the beat (fresh ids), when the beat
        lies strictly inside it. False otherwise. */
    static bool splitEnvelope (song::SongAutomationLane& lane, const juce::Uuid& envelopeId, double beat);

    /** Appends a copy (fresh id) that starts where the envelope ends. False when it is not there. */
    static bool duplicateEnvelope (song::SongAutomationLane& lane, const juce::Uuid& envelopeId);

    static song::AutomationEnvelope* find (song::SongAutomationLane& lane, const juce::Uuid& envelopeId);
};

} // namespace orvel
