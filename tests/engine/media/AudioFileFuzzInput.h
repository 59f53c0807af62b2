#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel::test
{

/** One input of the audio reader fuzzing, in libFuzzer's form: the bytes of an audio file of any
    kind, opened by their signature as outside audio. A file that is refused must give a reason; a
    file that opens must keep to the rules of outside audio: its channels and rate within the
    limits, its length no more than its header declares, every sample it gives (from the start,
    from the middle, at its end, in any order) a number within +12 dBFS, and silence past its end.
    Returns what went wrong, or an empty text. */
juce::String checkAudioFileInput (const uint8_t* data, size_t size);

/** Small files of every kind the readers take (WAV of three sample formats, AIFF, FLAC, Ogg
    Vorbis, MP3 with its Info tag), whole and cut short, and a float WAV holding damage: the
    fuzzing's seeds and the replay test's starting points. */
std::vector<juce::MemoryBlock> makeAudioFileSeeds();

} // namespace orvel::test
