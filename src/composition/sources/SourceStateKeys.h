#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace orvel
{

/** Saved keys that the Pattern and the Rhythm write in the same form: the node's state list and
    the per-state playback range. */
namespace SourceStateKeys
{
inline const juce::Identifier nodeType ("nodeType");
inline const juce::Identifier states ("States");
inline const juce::Identifier state ("State");
inline const juce::Identifier activeState ("activeState");
inline const juce::Identifier numStates ("numStates");
inline const juce::Identifier index ("index");
inline const juce::Identifier length ("length");
inline const juce::Identifier loopStart ("loopStart");
inline const juce::Identifier loopEnd ("loopEnd");
inline const juce::Identifier outputRouting ("outputRouting");
inline const juce::Identifier start ("start");
inline const juce::Identifier velocity ("velocity");
} // namespace SourceStateKeys

namespace SourceBeats
{
/** A playhead this close to the loop start after a wrap is put exactly on it. */
inline constexpr double wrapSnap = 1.0e-9;
/** A loop range shorter than this counts as empty. */
inline constexpr double emptyRange = 1.0e-12;
/** Saved beat positions, lengths and durations are read within +-this: far beyond any state an
    editor makes, and small enough that every value is written back exactly as read. */
inline constexpr double maxSavedBeats = 65536.0;

/** A saved beat value within +-maxSavedBeats (readTreeDouble has already refused non-numbers). */
inline double clampSavedBeats (double beats) noexcept
{
    return std::clamp (beats, -maxSavedBeats, maxSavedBeats);
}

/** beat modulo length, in [0, length); the beat itself when the length is not positive. */
inline double wrapIntoLength (double beat, double length) noexcept
{
    if (! (length > 0.0))
        return beat;
    if (beat >= 0.0 && beat < length)
        return beat;
    double m = std::fmod (beat, length);
    if (m < 0.0)
        m += length;
    return m < length ? m : 0.0;
}
} // namespace SourceBeats

} // namespace orvel
