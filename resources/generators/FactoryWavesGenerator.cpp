// Renders the factory waves ("waves" factory content, 01.wav to 09.wav): short loops played by the
// built-in wavetable synthesizer with its factory presets, one phrase per wave. Each loop is two
// bars at 120 BPM; the release tail that rings past the loop's end is folded back onto its start,
// so the wave repeats without a gap or a click. Every wave is normalised to -1 dBFS peak and
// written as 24-bit 48 kHz stereo WAV.
// Usage: orvel_factory_waves <output folder>

#include "audio/OwnPluginTypes.h"
#include "audio/instruments/TidwelPlugin.h"
#include "core/project/InternalPluginHelpers.h"
#include "engine/Engine.h"
#include "engine/EngineBehaviour.h"
#include "engine/PropertyStorage.h"
#include "engine/UIBehaviour.h"
#include "engine/devices/NullAudioIODeviceType.h"
#include "engine/model/Edit.h"
#include "engine/playback/MidiMessageArray.h"
#include "engine/plugins/PluginCache.h"
#include "engine/plugins/PluginManager.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
using namespace orvel;

constexpr double waveRate = 48000.0;
constexpr double beatsPerMinute = 120.0;
constexpr double loopBeats = 8.0;  // two bars of 4/4
constexpr double tailBeats = 8.0;  // rendered past the loop and folded back onto its start
constexpr int blockSize = 256;
constexpr float peakTarget = 0.8913f; // -1 dBFS

/** One note of a phrase, in beats. */
struct WaveNote
{
    double start, length;
    int note;
    int velocity;
};

/** A wave: the synthesizer preset it is played with and its phrase. */
struct WaveRecipe
{
    const char* fileName;
    const char* presetName;
    std::vector<WaveNote> notes;
};

/** Repeats a figure of notes every `period` beats across the loop. */
std::vector<WaveNote> repeated (const std::vector<WaveNote>& figure, double period)
{
    std::vector<WaveNote> out;
    for (double offset = 0.0; offset < loopBeats - 1.0e-9; offset += period)
        for (auto n : figure)
        {
            n.start += offset;
            out.push_back (n);
        }
    return out;
}

/** Chords of equal length, one after the other. */
std::vector<WaveNote> chords (const std::vector<std::vector<int>>& progression, double length, int velocity)
{
    std::vector<WaveNote> out;
    double start = 0.0;
    for (const auto& chord : progression)
    {
        for (const int note : chord)
            out.push_back ({ start, length * 0.95, note, velocity });
        start += length;
    }
    return out;
}

/** The nine waves, all in A minor / C major so they sit together in one patch. */
std::vector<WaveRecipe> waveRecipes()
{
    return {
        // Amber: a warm, syncopated bass line.
        { "01.wav", "Warm Bass",
          { { 0.0, 0.45, 33, 112 }, { 0.75, 0.2, 45, 90 }, { 1.5, 0.45, 33, 104 }, { 2.5, 0.45, 36, 100 },
            { 3.0, 0.45, 38, 96 },  { 3.5, 0.2, 40, 90 },  { 4.0, 0.45, 29, 112 }, { 4.75, 0.2, 41, 90 },
            { 5.5, 0.45, 29, 104 }, { 6.5, 0.45, 31, 100 }, { 7.0, 0.45, 35, 96 }, { 7.5, 0.2, 43, 88 } } },
        // Breeze: slow string chords.
        { "02.wav", "Ethereal Strings", chords ({ { 57, 60, 64 }, { 53, 57, 60 }, { 55, 59, 62 }, { 52, 55, 59 } }, 2.0, 84) },
        // Crystal: a bell arpeggio in eighths.
        { "03.wav", "Crystal Bell",
          repeated ({ { 0.0, 0.4, 69, 100 }, { 0.5, 0.4, 72, 84 }, { 1.0, 0.4, 76, 92 }, { 1.5, 0.4, 79, 80 },
                      { 2.0, 0.4, 81, 96 }, { 2.5, 0.4, 76, 80 }, { 3.0, 0.4, 72, 88 }, { 3.5, 0.4, 74, 76 } },
                    4.0) },
        // Drift: a held vocal chord that moves once.
        { "04.wav", "Vocal Drift", chords ({ { 57, 64, 69 }, { 53, 60, 65 } }, 4.0, 90) },
        // Echo: offbeat plucks.
        { "05.wav", "Digital Pluck",
          repeated ({ { 0.5, 0.2, 64, 104 }, { 1.25, 0.2, 67, 90 }, { 1.5, 0.2, 69, 100 }, { 2.5, 0.2, 72, 96 },
                      { 3.0, 0.2, 67, 84 }, { 3.75, 0.2, 64, 92 } },
                    4.0) },
        // Frost: a metallic pad.
        { "06.wav", "Metal Pad", chords ({ { 45, 52, 60, 64 }, { 43, 50, 59, 62 } }, 4.0, 80) },
        // Glaze: morphing chords in quarter-note stabs.
        { "07.wav", "Morphscape",
          [] {
              std::vector<WaveNote> out;
              const std::vector<std::vector<int>> progression { { 57, 60, 64 }, { 53, 57, 60 }, { 48, 55, 64 }, { 55, 59, 62 } };
              for (int beat = 0; beat < 8; ++beat)
                  for (const int note : progression[(size_t) beat / 2])
                      out.push_back ({ (double) beat, 0.7, note, beat % 2 == 0 ? 100 : 76 });
              return out;
          }() },
        // Haze: a slow texture of two long chords.
        { "08.wav", "Texture Wash", chords ({ { 45, 57, 64, 71 }, { 41, 53, 60, 67 } }, 4.0, 76) },
        // Ivory: a lead melody.
        { "09.wav", "PWM Lead",
          { { 0.0, 0.9, 69, 100 }, { 1.0, 0.45, 72, 92 }, { 1.5, 0.45, 71, 88 }, { 2.0, 1.4, 67, 96 },
            { 3.5, 0.45, 64, 84 }, { 4.0, 0.9, 65, 100 }, { 5.0, 0.45, 67, 90 }, { 5.5, 0.45, 69, 92 },
            { 6.0, 1.9, 64, 96 } } },
    };
}

int findTidwelPreset (const juce::String& name)
{
    for (int i = 0; i < numTidwelPresets; ++i)
        if (getTidwelPresetName (i) == name)
            return i;
    return -1;
}

/** Keeps the engine's settings out of the user's folders. */
class ScratchPropertyStorage : public engine::PropertyStorage
{
public:
    explicit ScratchPropertyStorage (juce::File f) : PropertyStorage ("OrvelFactoryWaves"), folder (std::move (f)) {}
    juce::File getAppPrefsFolder() override { return folder; }

private:
    juce::File folder;
};

/** No audio devices: the waves are rendered offline. */
class OfflineBehaviour : public engine::EngineBehaviour
{
public:
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
    void addExtraAudioIODeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        types.add (new engine::NullAudioIODeviceType());
    }
};

int beatsToFrames (double beats)
{
    return (int) std::lround (beats * 60.0 / beatsPerMinute * waveRate);
}

/** Plays the phrase through a fresh synthesizer with the preset; returns the folded loop. */
juce::AudioBuffer<float> renderWave (engine::Edit& edit, const WaveRecipe& recipe)
{
    auto created = edit.getPluginCache().createNewPlugin (TidwelPlugin::xmlTypeName);
    auto* synth = dynamic_cast<TidwelPlugin*> (created.get());
    const int preset = findTidwelPreset (recipe.presetName);
    if (synth == nullptr || preset < 0)
    {
        std::fprintf (stderr, "%s\n", synth == nullptr ? "the synthesizer is not registered" : "unknown preset");
        return {};
    }
    applyTidwelPreset (synth, preset);

    engine::PluginInitialisationInfo info;
    info.sampleRate = waveRate;
    info.blockSizeSamples = blockSize;
    synth->initialise (info);

    struct Event
    {
        int frame;
        juce::MidiMessage message;
    };
    std::vector<Event> events;
    for (const auto& n : recipe.notes)
    {
        events.push_back ({ beatsToFrames (n.start), juce::MidiMessage::noteOn (1, n.note, (juce::uint8) n.velocity) });
        events.push_back ({ beatsToFrames (n.start + n.length), juce::MidiMessage::noteOff (1, n.note) });
    }
    // Note-offs first where an off and an on share a frame, so repeated notes retrigger.
    std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b) {
        return a.frame != b.frame ? a.frame < b.frame : (a.message.isNoteOff() && b.message.isNoteOn());
    });

    const int loopFrames = beatsToFrames (loopBeats);
    const int totalFrames = loopFrames + beatsToFrames (tailBeats);
    juce::AudioBuffer<float> rendered (2, totalFrames);
    juce::AudioBuffer<float> block (2, blockSize);
    engine::MidiMessageArray midi;
    midi.reserve ((int) events.size()); // the array takes no more than it has room for
    size_t next = 0;
    for (int start = 0; start < totalFrames; start += blockSize)
    {
        const int num = juce::jmin (blockSize, totalFrames - start);
        midi.clear();
        for (; next < events.size() && events[next].frame < start + num; ++next)
            midi.addMidiMessage (events[next].message, (events[next].frame - start) / waveRate);

        block.clear();
        engine::PluginRenderContext rc;
        rc.destBuffer = &block;
        rc.bufferStartSample = 0;
        rc.bufferNumSamples = num;
        rc.bufferForMidiMessages = &midi;
        synth->applyToBuffer (rc);
        for (int ch = 0; ch < 2; ++ch)
            rendered.copyFrom (ch, start, block, ch, 0, num);
    }
    synth->deinitialise();

    juce::AudioBuffer<float> loop (2, loopFrames);
    for (int ch = 0; ch < 2; ++ch)
    {
        loop.copyFrom (ch, 0, rendered, ch, 0, loopFrames);
        for (int tail = loopFrames; tail < totalFrames; tail += loopFrames)
            loop.addFrom (ch, 0, rendered, ch, tail, juce::jmin (loopFrames, totalFrames - tail));
    }

    const float peak = juce::jmax (loop.getMagnitude (0, 0, loopFrames), loop.getMagnitude (1, 0, loopFrames));
    if (! std::isfinite (peak) || peak < 1.0e-4f)
    {
        std::fprintf (stderr, "%s is silent\n", recipe.fileName);
        return {};
    }
    loop.applyGain (peakTarget / peak);
    return loop;
}

bool writeWave (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    const auto temporary = file.getSiblingFile (file.getFileName() + ".part");
    temporary.deleteFile();
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary);
        if (! stream->openedOk())
            return false;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), waveRate, 2, 24, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release(); // the writer owns it now
        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return false;
    }
    return temporary.moveFileTo (file);
}

} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: orvel_factory_waves <output folder>\n");
        return 2;
    }
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[argc - 1]));
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot make %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const juce::TemporaryFile scratch;
    scratch.getFile().createDirectory();
    int failures = 0;
    {
        engine::Engine engine (std::make_unique<ScratchPropertyStorage> (scratch.getFile()), nullptr,
                               std::make_unique<OfflineBehaviour>());
        registerOwnPluginTypes (engine.getPluginManager());
        auto edit = engine::Edit::createEdit ({ engine });

        for (const auto& recipe : waveRecipes())
        {
            const auto audio = renderWave (*edit, recipe);
            const auto file = folder.getChildFile (recipe.fileName);
            if (audio.getNumSamples() == 0 || ! writeWave (file, audio))
            {
                std::fprintf (stderr, "could not make %s\n", file.getFullPathName().toRawUTF8());
                ++failures;
            }
        }
    }
    scratch.getFile().deleteRecursively();
    return failures == 0 ? 0 : 1;
}
