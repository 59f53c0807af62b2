#pragma once

#include <cstddef>
#include <vector>

namespace orvel::song
{

/** The modulation that reaches one automated parameter, rendered offline: beat-stamped values in
    the parameter's normalised units, in strictly increasing beat order from beat 0 to the song's
    end. Filled once by the render, then never changed and shared with the plans that read it on
    the audio thread. */
struct DeterministicControlStream
{
    struct Sample
    {
        double beat = 0.0;
        float value = 0.0f;
    };

    std::vector<Sample> samples;

    /** 0 without samples; the first or last value outside them; linear in between. Allocates nothing. */
    float valueAtBeat (double beat) const noexcept;

    /** valueAtBeat, trying first the pair of samples a previous call left in `after` (the index of
        the later sample) and the pair after it before searching outwards from there; writes the
        pair it used back. */
    float valueAtBeat (double beat, size_t& after) const noexcept;
};

} // namespace orvel::song
