#pragma once

// The wavetable synthesizer's reference renders: one fixed note sequence played through a freshly
// made synth with a factory preset or the default patch, and the FLAC files that keep them
// (tests/audio/resources/tidwel-golden, in the form of support/GoldenAudio.h).

#include "audio/instruments/TidwelPlugin.h"
#include "core/project/InternalPluginHelpers.h"
#include "engine/model/Edit.h"
#include "engine/playback/MidiMessageArray.h"
#include "engine/plugins/PluginCache.h"
#include "support/GoldenAudio.h"

#include <array>
#include <cmath>
#include <memory>
#include <vector>

namespace orvel::test::tidwelGolden
{

using namespace orvel::engine;

constexpr double goldenRate = 48000.0;
constexpr int goldenFrames = 9600; // 0.2 s
constexpr int goldenChannels = 2;

/** Block sizes the render cycles through, so events fall at many places inside blocks and the
    voices see sub-blocks of every length. */
constexpr std::array<int, 5> blockPattern { 256, 61, 500, 128, 7 };

struct GoldenEvent
{
    int frame;
    juce::MidiMessage message;
};

/** The note sequence: a chord, a fourth note, a release, a bend, a burst that makes the synth
    steal voices, a release of most notes and a late note on a freed voice. */
inline std::vector<GoldenEvent> goldenSequence()
{
    std::vector<GoldenEvent> events {
        { 0, juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100) },
        { 0, juce::MidiMessage::noteOn (1, 55, (juce::uint8) 90) },
        { 0, juce::MidiMessage::noteOn (2, 64, (juce::uint8) 127) },
        { 1500, juce::MidiMessage::noteOn (1, 72, (juce::uint8) 80) },
        { 3000, juce::MidiMessage::noteOff (1, 55) },
        { 3500, juce::MidiMessage::pitchWheel (2, 12000) },
    };
    for (int k = 0; k < 14; ++k)
        events.push_back ({ 4000 + 41 * k, juce::MidiMessage::noteOn (3, 36 + 5 * k, (juce::uint8) (60 + 4 * k)) });
    events.push_back ({ 6000, juce::MidiMessage::noteOff (1, 48) });
    events.push_back ({ 6000, juce::MidiMessage::noteOff (1, 72) });
    for (int k = 0; k < 14; ++k)
        events.push_back ({ 6003 + 13 * k, juce::MidiMessage::noteOff (3, 36 + 5 * k) });
    events.push_back ({ 7200, juce::MidiMessage::noteOn (4, 60, (juce::uint8) 110) });
    return events;
}

/** Renders the sequence through a freshly made synth with the given preset (-1: the default
    patch), driven block by block as the engine drives it. */
inline juce::AudioBuffer<float> renderGolden (engine::Edit& edit, int preset)
{
    auto created = edit.getPluginCache().createNewPlugin (TidwelPlugin::xmlTypeName);
    auto* synth = dynamic_cast<TidwelPlugin*> (created.get());
    if (synth == nullptr)
        return {};
    if (preset >= 0)
        applyTidwelPreset (synth, preset);

    PluginInitialisationInfo info;
    info.sampleRate = goldenRate;
    info.blockSizeSamples = 512;
    synth->initialise (info);

    const auto events = goldenSequence();
    juce::AudioBuffer<float> out (goldenChannels, goldenFrames);
    juce::AudioBuffer<float> block (goldenChannels, 512);
    MidiMessageArray midi;
    midi.reserve (64);

    size_t next = 0, blockIndex = 0;
    for (int start = 0; start < goldenFrames;)
    {
        const int num = juce::jmin (blockPattern[blockIndex++ % blockPattern.size()], goldenFrames - start);
        midi.clear();
        for (; next < events.size() && events[next].frame < start + num; ++next)
            midi.addMidiMessage (events[next].message, (events[next].frame - start) / goldenRate);

        PluginRenderContext rc;
        rc.destBuffer = &block;
        rc.bufferStartSample = 0;
        rc.bufferNumSamples = num;
        rc.bufferForMidiMessages = &midi;
        synth->applyToBuffer (rc);
        for (int ch = 0; ch < goldenChannels; ++ch)
            out.copyFrom (ch, start, block, ch, 0, num);
        start += num;
    }
    synth->deinitialise();
    return out;
}

inline juce::String goldenName (int preset)
{
    return preset < 0 ? juce::String ("default") : "preset-" + juce::String (preset).paddedLeft ('0', 2);
}

inline juce::File goldenFile (int preset)
{
    return juce::File (ORVEL_SOURCE_DIR "/tests/audio/resources/tidwel-golden").getChildFile (goldenName (preset) + ".flac");
}

inline bool writeGolden (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    return golden::write (file, audio, goldenRate);
}

/** The stored render, or an empty buffer when the file is missing or not the expected shape. */
inline juce::AudioBuffer<float> readGolden (const juce::File& file)
{
    return golden::read (file, goldenChannels, goldenFrames);
}

} // namespace orvel::test::tidwelGolden
