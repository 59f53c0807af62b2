#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace orvel::engine
{

class MidiMessageArray;

/** One block of work for a plug-in: a range of the shared track buffer and the track's MIDI
    list, both rewritten in place. */
struct PluginRenderContext
{
    juce::AudioBuffer<float>* destBuffer = nullptr; // may be null
    int bufferStartSample = 0;
    int bufferNumSamples = 0;
    MidiMessageArray* bufferForMidiMessages = nullptr; // may be null
    double midiBufferOffset = 0.0;
    double editTimeStart = 0.0, editTimeEnd = 0.0; // seconds, [start, end)
    bool isPlaying = false;
    bool isScrubbing = false;
    bool isRendering = false;
};

} // namespace orvel::engine
