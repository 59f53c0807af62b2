#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace orvel::engine
{

class AuxBusBuffers;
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

    // Routing, filled in by the render plan.
    AuxBusBuffers* auxBuses = nullptr;                        // the plan's aux buses (sends add, returns read)
    const juce::AudioBuffer<float>* sidechainBuffer = nullptr; // the keying track's output this block, or none
    bool isTrackMuted = false;                                // the track (or a destination) is muted: sends stay silent
};

} // namespace orvel::engine
