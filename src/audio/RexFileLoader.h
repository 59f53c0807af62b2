#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace orvel
{

/** Turns a REX loop file (".rex", ".rx2") into decoded audio with its slice points and tempo,
    through the REX shared library. The library is loaded at run time from the absolute path in
    ORVEL_REX_PATH (a regular file owned by root or the user and not writable by group or
    others); without it every load fails as "not initialized". One thread at a time. */
class RexFileLoader
{
public:
    struct Result
    {
        juce::AudioBuffer<float> audio;            // one or two channels, all slices in order
        double sampleRate = 44100.0;               // the rate asked for
        std::vector<std::int64_t> sliceOffsets;    // start frame of each slice in `audio`
        double tempo = 0.0;                        // beats per minute
        int timeSigNumerator = 4, timeSigDenominator = 4;
        bool success = false;
    };

    /** The longest loop that is rendered, in seconds at the output rate. */
    static constexpr double maxRenderedSeconds = 20.0 * 60.0;

    /** Loads the library and initialises it (results 1 and 201 count as success). */
    static bool initialise();
    /** Uninitialises and unloads the library when it was initialised. */
    static void shutdown();
    static bool isInitialised() noexcept;

    /** Decodes a loop file at the given output rate; a failed result (empty audio) after one
        WARN naming the step. */
    static Result load (const juce::File& file, double outputSampleRate);

    /** Whether a library file may be loaded: an absolute path to a regular file owned by root or
        this user, not writable by group or others. */
    static bool isTrustedLibraryFile (const juce::String& path, juce::String& whyNot);
};

} // namespace orvel
