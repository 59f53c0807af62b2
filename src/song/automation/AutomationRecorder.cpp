/*
 * Turns begin, update and end calls on one control into envelopes whose points are offsets from
 * the envelope's start beat. Gestures and latch ticks pass through writePoint, which extends the
 * open envelope or splits it when the beat goes back. Closed envelopes collect in a list until the
 * caller takes them. The held value and the release beat are shared with valueAfterRelease, which
 * derives from them what to play between gestures.
 */
#include "song/automation/AutomationRecorder.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace orvel::song
{
namespace
{
constexpr double sameOffsetTolerance = 1.0e-10;
constexpr double shortestEnvelope = 1.0e-6;
constexpr double glideSeconds = 0.1;
constexpr double glideEndTolerance = 1.0e-9;

float clampRecordedValue (float x) noexcept
{
    return std::isfinite (x) ? std::clamp (x, 0.0f, 1.0f) : 0.0f;
}
} // namespace

bool AutomationRecorder::acceptsGesture (ParameterChangeOrigin origin, double beat, float value) noexcept
{
    const auto o = static_cast<int> (origin);
    return std::isfinite (beat) && std::isfinite (value) && o >= 0 && o <= 2;
}

void AutomationRecorder::closeEnvelope (double endBeat)
{
    // The floor keeps an envelope closed at its own start beat, such as a single click, from
    // having zero length.
    current.lengthBeats = std::max (endBeat - current.startBeat, shortestEnvelope);
    current.sanitise();
    // An envelope left without points after sanitising is dropped; otherwise it is moved out, so
    // current must be reset before its next use.
    if (! current.points.empty())
        finished.push_back (std::move (current));
    current = AutomationEnvelope();
    writing = false;
}

void AutomationRecorder::closeAtPresentEnd()
{
    closeEnvelope (current.startBeat + current.lengthBeats);
}

void AutomationRecorder::openEnvelope (double beat)
{
    current = AutomationEnvelope();
    current.enabled = true;
    current.startBeat = std::isfinite (beat) ? std::clamp (beat, 0.0, AutomationEnvelope::maxBeat) : 0.0;
    current.lengthBeats = 0.0;
    writing = true;
}

void AutomationRecorder::writePoint (double beat, float value)
{
    // The transport jumped or looped back: the open envelope ends where it got to.
    if (beat < current.startBeat + current.lengthBeats - sameOffsetTolerance)
    {
        // With an envelope that starts at beat 4 and is 3 long, a write at beat 5 closes it as 4
        // to 7 and opens a new one at 5.
        closeAtPresentEnd();
        openEnvelope (beat);
    }

    const double offset = std::max (beat - current.startBeat, 0.0);
    const float v = clampRecordedValue (value);
    if (! current.points.empty() && std::abs (offset - current.points.back().beat) <= sameOffsetTolerance)
    {
        // A second value at the same offset replaces the first, so points never share a beat.
        // updateGesture relies on this when it starts a gesture and then writes the same beat
        // again.
        current.points.back().value = v;
    }
    else
    {
        AutomationPoint p;
        p.beat = offset;
        p.value = v;
        current.points.push_back (p);
    }
    current.lengthBeats = offset;
}

void AutomationRecorder::setMode (int newMode)
{
    if (writing)
        closeAtPresentEnd();
    mode = newMode;
    touching = false;
    hasHeldValue = false;
    releaseBeat = -1.0;
}

void AutomationRecorder::beginGesture (ParameterChangeOrigin origin, double beat, float value)
{
    if (! acceptsGesture (origin, beat, value))
        return;
    touching = true;
    releaseBeat = -1.0;
    heldValue = clampRecordedValue (value);
    hasHeldValue = true;

    if (mode == touch || mode == latch)
    {
        // A new drag in Latch finds the envelope still open and continues it.
        if (! writing)
            openEnvelope (beat);
        writePoint (beat, value);
    }
}

void AutomationRecorder::updateGesture (ParameterChangeOrigin origin, double beat, float value)
{
    if (! acceptsGesture (origin, beat, value))
        return;
    // In Latch after a release the envelope is still open, so the change is written without
    // starting a new touch.
    if (! touching && ! writing)
        beginGesture (origin, beat, value);
    heldValue = clampRecordedValue (value);
    hasHeldValue = true;
    if (writing)
        writePoint (beat, value);
}

void AutomationRecorder::endGesture (double beat)
{
    touching = false;
    if (mode != touch)
        return;
    // This write comes before the close because it may split the envelope, and closeEnvelope
    // measures from the start beat of the one then open.
    if (hasHeldValue && writing)
        writePoint (beat, heldValue);
    if (writing)
        closeEnvelope (beat);
    releaseBeat = beat;
}

void AutomationRecorder::continueLatch (double beat)
{
    if (mode == latch && writing && ! touching && hasHeldValue)
        writePoint (beat, heldValue);
}

void AutomationRecorder::finish (double beat)
{
    if (writing)
    {
        if (hasHeldValue)
            writePoint (beat, heldValue);
        closeEnvelope (beat);
    }
    touching = false;
    mode = read;
    hasHeldValue = false;
    releaseBeat = -1.0;
}

void AutomationRecorder::resetIfReading()
{
    if (mode != read)
        return;
    hasHeldValue = false;
    releaseBeat = -1.0;
}

std::optional<float> AutomationRecorder::valueAfterRelease (bool noGlide, double beat, float curveValue, double tempoBpm) const
{
    if (! hasHeldValue)
        return std::nullopt;
    // A negative release beat means no glide has begun: Read and Latch never set one, so they keep
    // the held value after the drag ends.
    if (releaseBeat < 0.0)
        return heldValue;
    // Without a glide, or without a usable tempo to turn seconds into beats, the curve takes over
    // at once.
    if (noGlide || ! std::isfinite (tempoBpm) || ! (tempoBpm > 0.0))
        return std::nullopt;

    // The glide ends within a rounding error of its length too: a beat like 8.2 minus 8.0 falls
    // a hair short of 0.2 in binary.
    const double t = (beat - releaseBeat) / (tempoBpm * glideSeconds / 60.0);
    if (t >= 1.0 - glideEndTolerance)
        return std::nullopt;
    const float f = std::isfinite (t) ? (float) std::clamp (t, 0.0, 1.0) : 0.0f;
    // At 120 BPM the glide lasts 120 x 0.1 / 60 = 0.2 beats, so 0.1 beats after the release the
    // result is halfway between the held value and the curve.
    return heldValue + (clampRecordedValue (curveValue) - heldValue) * f;
}

std::vector<AutomationEnvelope> AutomationRecorder::takeFinishedEnvelopes()
{
    return std::exchange (finished, {});
}

} // namespace orvel::song
