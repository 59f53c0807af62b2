/*
 * Keeps play state, position and speed in atomics that other threads can read, and the loop
 * settings in the state tree alone. The position is held in both, so setPosition() writes both.
 * Changing the loop calls markChanged() on the edit; moving the position does not.
 */
#include "engine/TransportControl.h"

#include "engine/Edit.h"
#include "engine/EngineIDs.h"

#include <cmath>

namespace orvel::engine
{

TransportControl::TransportControl (Edit& e, const juce::ValueTree& v) : state (v), edit (e)
{
    // A missing property reads as 0, and a saved value that is negative or not finite also starts
    // at 0.
    const double saved = state[IDs::position];
    position = std::isfinite (saved) && saved >= 0.0 ? saved : 0.0;
}

bool TransportControl::isLooping() const
{
    return state[IDs::looping];
}

void TransportControl::play (bool)
{
    playing = true;
}

void TransportControl::stop (bool, bool, bool)
{
    playing = false;
}

bool TransportControl::setPosition (double seconds)
{
    if (! std::isfinite (seconds) || seconds < 0.0)
        return false;
    position = seconds;
    state.setProperty (IDs::position, seconds, nullptr);
    return true;
}

void TransportControl::setLooping (bool shouldLoop)
{
    state.setProperty (IDs::looping, shouldLoop, nullptr);
    edit.markChanged();
}

juce::Range<double> TransportControl::getLoopRange() const
{
    // Checked again on reading, since the tree may hold any values. With both properties missing,
    // start and end are 0 and the result is an empty range.
    const double start = state[IDs::loopStart], end = state[IDs::loopEnd];
    if (std::isfinite (start) && std::isfinite (end) && start >= 0.0 && end > start)
        return { start, end };
    return {};
}

bool TransportControl::setLoopRange (juce::Range<double> range)
{
    const auto start = range.getStart(), end = range.getEnd();
    if (! std::isfinite (start) || ! std::isfinite (end) || start < 0.0 || end <= start)
        return false;
    state.setProperty (IDs::loopStart, start, nullptr);
    state.setProperty (IDs::loopEnd, end, nullptr);
    edit.markChanged();
    return true;
}

bool TransportControl::setPlaybackSpeedRatio (double ratio)
{
    if (! std::isfinite (ratio) || ratio <= 0.0)
        return false;
    speedRatio = ratio;
    return true;
}

} // namespace orvel::engine
