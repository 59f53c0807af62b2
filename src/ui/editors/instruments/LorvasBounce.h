#pragma once

#include "audio/WavExport.h"
#include "engine/plugins/Plugin.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>

namespace orvel
{

class LorvasPlugin;

/** Renders a voice phrase of the singing synthesizer to a WAV file off the message thread: one
    note per syllable of the active lyric state, 0.4 s long every 0.5 s, rising chromatically
    from middle C and starting again every twelve notes, rendered at 44100 Hz and written as a
    16-bit stereo WAV (a temporary file beside the target, then replacing it).

    A job keeps the plug-in alive while it renders and comes back on the message thread through
    its completion; the owner passes a completion that holds only weak references to itself. */
class LorvasBounce
{
public:
    static constexpr double sampleRate = 44100.0;
    static constexpr int samplesPerNote = 22050;
    static constexpr int firstNote = 60;

    /** The MIDI of a phrase of n notes (n at least 1). */
    static juce::MidiBuffer makeMidi (int numNotes);
    /** The phrase's length in seconds: n × 0.5 + 1. */
    static double lengthSeconds (int numNotes);
    /** The notes of the active lyric state: its syllable count, at least 1. */
    static int notesFor (const LorvasPlugin& plugin);

    /** The bounce file, "lorvas_bounce.wav" in the per-user temporary root; an empty File when
        the root is refused. */
    static juce::File defaultFile();

    /** Renders the plug-in's phrase and returns the audio. Any thread but the audio thread. */
    static juce::AudioBuffer<float> render (LorvasPlugin& plugin, int numNotes);

    /** Writes a stereo buffer as a 16-bit WAV at 44100 Hz through a temporary sibling. */
    static bool writeFile (const juce::AudioBuffer<float>& audio, const juce::File& destination,
                           const WavStreamOpener& openStream = {});

    struct Result
    {
        bool written = false;
        juce::File file;
        int numNotes = 0;
    };

    /** Renders and writes on a thread of its own; `done` is called on the message thread with the
        result, unless the message loop has stopped. The plug-in is held until then. */
    static void start (engine::Plugin::Ptr plugin, const juce::File& destination, std::function<void (Result)> done,
                       WavStreamOpener openStream = {});
};

} // namespace orvel
