#pragma once

#include "song/automation/ParameterGesture.h"
#include "song/model/AutomationEnvelope.h"

#include <optional>
#include <vector>

namespace orvel::song
{

/** Turns the gestures on one live control into automation envelopes while a song plays. In Read
    nothing is written and the touched value is held; Touch writes while the control is dragged
    and then glides back to the lane's curve over 0.1 second; Latch keeps writing the last value
    until finish. One recorder per touched parameter; message thread, no locks. */
class AutomationRecorder
{
public:
    enum Mode
    {
        read = 0,
        touch = 1,
        latch = 2
    };

    AutomationRecorder() = default;

    /** Closes an open envelope at its present end, then takes the mode and drops the touch and
        the held value. */
    void setMode (int newMode);
    int getMode() const noexcept { return mode; }

    /** A drag starts at a song beat with a normalised value. Non-finite beats or values and
        origins outside 0..2 are ignored. */
    void beginGesture (ParameterChangeOrigin origin, double beat, float value);
    /** The value changes while dragged (a change without a begin starts the gesture). */
    void updateGesture (ParameterChangeOrigin origin, double beat, float value);
    /** The drag ends: Touch writes the held value, closes the envelope there and starts the glide
        back; Latch keeps the envelope open. */
    void endGesture (double beat);

    /** In Latch, with a released control, writes the held value at the beat. */
    void continueLatch (double beat);
    /** Writes the held value and closes the envelope at the beat, then returns to Read. */
    void finish (double beat);
    /** In Read only: forgets the held value (playback starts again). */
    void resetIfReading();

    /** The value to play now: the held value while touched or latched, then (continuous controls
        only) a 0.1 second linear glide to the curve value; none once the curve has taken over. */
    std::optional<float> valueAfterRelease (bool noGlide, double beat, float curveValue, double tempoBpm) const;

    /** The closed envelopes so far, moved out; the recorder's list is empty afterwards. */
    std::vector<AutomationEnvelope> takeFinishedEnvelopes();

    bool isTouching() const noexcept { return touching; }
    bool isWriting() const noexcept { return writing; }
    /** The envelope being written (its length grows with the points). */
    const AutomationEnvelope& getCurrentEnvelope() const noexcept { return current; }

private:
    void writePoint (double beat, float value);
    void closeEnvelope (double endBeat);
    void openEnvelope (double beat);
    void closeAtPresentEnd();
    static bool acceptsGesture (ParameterChangeOrigin origin, double beat, float value) noexcept;

    int mode = read;
    bool touching = false;
    bool writing = false;
    float heldValue = 0.0f;
    bool hasHeldValue = false;
    double releaseBeat = -1.0;
    AutomationEnvelope current;
    std::vector<AutomationEnvelope> finished;
};

} // namespace orvel::song
