/*
 * Edits the envelopes of one song automation lane in place, finding the target by its id on each
 * call. Points are stored as beat offsets from their envelope's start, whereas adding and
 * splitting take song beats. Adding to a new envelope, splitting and duplicating grow the lane's
 * vector, and removing a sole point shrinks it, so a pointer from the lookup must not be kept
 * across such an edit.
 */
#include "ui/song/automation/SongEnvelopeEdits.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

using song::AutomationEnvelope;
using song::AutomationPoint;

namespace
{
AutomationPoint linearPoint (double beat, float value)
{
    AutomationPoint p;
    p.beat = beat;
    p.value = value;
    p.interpolation = AutomationPoint::linear;
    return p;
}
} // namespace

AutomationEnvelope* SongEnvelopeEdits::find (song::SongAutomationLane& lane, const juce::Uuid& envelopeId)
{
    // A null id means that nothing was picked, so it never matches, not even an envelope whose own
    // id is null.
    if (envelopeId.isNull())
        return nullptr;
    for (auto& envelope : lane.envelopes)
        if (envelope.id == envelopeId)
            return &envelope;
    return nullptr;
}

SongEnvelopeEdits::PointRef SongEnvelopeEdits::addPoint (const song::SongDocument& document, song::SongAutomationLane& lane,
                                                         const juce::Uuid& pickedEnvelopeId, double beat, float value,
                                                         float currentValue)
{
    auto* envelope = find (lane, pickedEnvelopeId);
    if (envelope == nullptr)
    {
        AutomationEnvelope fresh;
        fresh.enabled = true;
        const double beatsPerBar = document.beatsPerBar > 0 ? (double) document.beatsPerBar : 4.0;
        // Rounds down to the bar line: with 4 beats per bar, beat 13.5 gives a start of 12 and a
        // length of 32.
        fresh.startBeat = std::floor (beat / beatsPerBar) * beatsPerBar;
        fresh.lengthBeats = newEnvelopeBars * beatsPerBar;
        // The loop does not stop at a match, so where sections overlap the last one holding the
        // beat wins. A section's end beat belongs to whatever follows it.
        for (const auto& section : document.sections)
            if (section.startBeat <= beat && beat < section.startBeat + section.lengthBeats)
            {
                fresh.startBeat = section.startBeat;
                fresh.lengthBeats = section.lengthBeats;
            }
        const float startValue = std::clamp (currentValue, 0.0f, 1.0f);
        fresh.points = { linearPoint (0.0, startValue), linearPoint (fresh.lengthBeats, startValue) };
        lane.envelopes.push_back (std::move (fresh));
        envelope = &lane.envelopes.back();
    }

    // A beat outside the envelope lands on its nearer edge: for a start of 8 and a length of 16,
    // beat 30 gives 22, clamped to 16.
    const double offset = std::clamp (beat - envelope->startBeat, 0.0, envelope->lengthBeats);
    envelope->points.push_back (linearPoint (offset, std::clamp (value, 0.0f, 1.0f)));
    envelope->sanitise();

    // The index is searched for only after sanitise has run, because the pushed point need not
    // still be the last one. It stays -1 if no point is close enough.
    PointRef added { envelope->id, -1 };
    for (size_t i = 0; i < envelope->points.size(); ++i)
        if (std::abs (envelope->points[i].beat - offset) <= 1.0e-4)
            added.pointIndex = (int) i;
    return added;
}

bool SongEnvelopeEdits::removePoint (song::SongAutomationLane& lane, const juce::Uuid& envelopeId, int pointIndex)
{
    auto* envelope = find (lane, envelopeId);
    if (envelope == nullptr || pointIndex < 0 || pointIndex >= (int) envelope->points.size())
        return false;
    // Taking the only point removes the whole envelope; the pointer difference gives its index in
    // the lane.
    if (envelope->points.size() == 1)
    {
        lane.envelopes.erase (lane.envelopes.begin() + (envelope - lane.envelopes.data()));
        return true;
    }
    envelope->points.erase (envelope->points.begin() + pointIndex);
    return true;
}

bool SongEnvelopeEdits::setSegmentShape (song::SongAutomationLane& lane, const juce::Uuid& envelopeId, int pointIndex, int interpolation)
{
    auto* envelope = find (lane, envelopeId);
    if (envelope == nullptr || pointIndex < 0 || pointIndex >= (int) envelope->points.size())
        return false;
    auto& point = envelope->points[(size_t) pointIndex];
    // Out-of-range shapes are pulled to the nearest valid one instead of being refused.
    point.interpolation = std::clamp (interpolation, (int) AutomationPoint::linear, (int) AutomationPoint::curved);
    point.curve = point.interpolation == AutomationPoint::curved ? 0.5f : 0.0f;
    point.curveStart = 0.0f;
    point.curveEnd = 1.0f;
    return true;
}

bool SongEnvelopeEdits::splitEnvelope (song::SongAutomationLane& lane, const juce::Uuid& envelopeId, double beat)
{
    auto* envelope = find (lane, envelopeId);
    if (envelope == nullptr || ! (envelope->startBeat < beat && beat < envelope->startBeat + envelope->lengthBeats))
        return false;
    // Both pieces are cut before the original is overwritten, since each reads it. The push comes
    // last because it may reallocate the vector and leave the envelope pointer dangling.
    auto left = envelope->slice (envelope->startBeat, beat);
    auto right = envelope->slice (beat, envelope->startBeat + envelope->lengthBeats);
    *envelope = std::move (left);
    lane.envelopes.push_back (std::move (right));
    return true;
}

bool SongEnvelopeEdits::duplicateEnvelope (song::SongAutomationLane& lane, const juce::Uuid& envelopeId)
{
    const auto* envelope = find (lane, envelopeId);
    if (envelope == nullptr)
        return false;
    // The copy is complete before the push, which may move the original. An envelope at beat 8
    // with length 16 gets its copy at beat 24.
    auto copy = *envelope;
    copy.id = juce::Uuid();
    copy.startBeat += envelope->lengthBeats;
    lane.envelopes.push_back (std::move (copy));
    return true;
}

} // namespace orvel
