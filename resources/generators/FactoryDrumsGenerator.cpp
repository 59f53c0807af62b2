// Renders the factory drum samples ("pettor_drums" factory content): the eight sounds of the
// drum sampler's default kit, each one hit of the built-in drum synthesizer playing its
// "Default Kit". A sample lasts as long as its channel's envelope plus a short tail, is
// normalised to -3 dBFS peak and written as 24-bit 48 kHz stereo WAV.
// Usage: orvel_factory_drums <output folder>

#include "audio/OwnPluginTypes.h"
#include "audio/quarro/QuarroPlugin.h"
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

#include <cmath>
#include <cstdio>
#include <memory>

namespace
{
using namespace orvel;

constexpr double drumRate = 48000.0;
constexpr int drumBlock = 256;
constexpr double tailSeconds = 0.05;
constexpr float drumPeak = 0.7079f; // -3 dBFS

/** Keeps the engine's settings out of the user's folders. */
class DrumsPropertyStorage : public engine::PropertyStorage
{
public:
    explicit DrumsPropertyStorage (juce::File f) : PropertyStorage ("OrvelFactoryDrums"), folder (std::move (f)) {}
    juce::File getAppPrefsFolder() override { return folder; }

private:
    juce::File folder;
};

/** No audio devices: the samples are rendered offline. */
class DrumsOfflineBehaviour : public engine::EngineBehaviour
{
public:
    bool autoInitialiseDeviceManager() override { return false; }
    bool addSystemAudioIODeviceTypes() override { return false; }
    void addExtraAudioIODeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        types.add (new engine::NullAudioIODeviceType());
    }
};

/** One hit of the default kit's channel for the slot's note; empty when it cannot be made. */
juce::AudioBuffer<float> renderDrum (engine::Edit& edit, int slot)
{
    auto created = edit.getPluginCache().createNewPlugin (QuarroPlugin::xmlTypeName);
    auto* drums = dynamic_cast<QuarroPlugin*> (created.get());
    if (drums == nullptr || ! loadDefaultQuarroKit (drums))
    {
        std::fprintf (stderr, "the drum synthesizer is not registered\n");
        return {};
    }

    const int note = getPettorKitSlot (slot).note;
    const int channel = QuarroPlugin::channelForNote (note);
    if (channel < 0)
        return {};

    engine::PluginInitialisationInfo info;
    info.sampleRate = drumRate;
    info.blockSizeSamples = drumBlock;
    drums->initialise (info);
    // The parameters hold the kit; let the smoothed ones land before the hit.
    for (int i = 0; i < 64; ++i)
        drums->applyToBuffer (engine::PluginRenderContext {});

    const double seconds = drums->getChannelSetting (channel, "attack") + drums->getChannelSetting (channel, "hold")
                           + drums->getChannelSetting (channel, "decay") + tailSeconds;
    const int total = (int) std::ceil (seconds * drumRate);

    juce::AudioBuffer<float> out (2, total), block (2, drumBlock);
    engine::MidiMessageArray midi;
    midi.reserve (4);
    midi.addMidiMessage (juce::MidiMessage::noteOn (10, note, (juce::uint8) 127), 0.0);
    for (int start = 0; start < total; start += drumBlock)
    {
        const int num = juce::jmin (drumBlock, total - start);
        engine::PluginRenderContext rc;
        rc.destBuffer = &block;
        rc.bufferNumSamples = num;
        rc.bufferForMidiMessages = &midi;
        drums->applyToBuffer (rc);
        midi.clear();
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, start, block, ch, 0, num);
    }

    const float peak = juce::jmax (out.getMagnitude (0, 0, total), out.getMagnitude (1, 0, total));
    if (! std::isfinite (peak) || peak < 1.0e-4f)
    {
        std::fprintf (stderr, "%s is silent\n", getPettorKitSlot (slot).factorySample);
        return {};
    }
    out.applyGain (drumPeak / peak);
    return out;
}

bool writeDrum (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    const auto temporary = file.getSiblingFile (file.getFileName() + ".part");
    temporary.deleteFile();
    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary);
        if (! stream->openedOk())
            return false;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), drumRate, 2, 24, {}, 0));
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
        std::fprintf (stderr, "usage: orvel_factory_drums <output folder>\n");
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
        engine::Engine engine (std::make_unique<DrumsPropertyStorage> (scratch.getFile()), nullptr,
                               std::make_unique<DrumsOfflineBehaviour>());
        registerOwnPluginTypes (engine.getPluginManager());
        auto edit = engine::Edit::createEdit ({ engine });

        for (int slot = 0; slot < numPettorKitSlots; ++slot)
        {
            const auto audio = renderDrum (*edit, slot);
            const auto file = folder.getChildFile (juce::String (getPettorKitSlot (slot).factorySample) + ".wav");
            if (audio.getNumSamples() == 0 || ! writeDrum (file, audio))
            {
                std::fprintf (stderr, "could not make %s\n", file.getFullPathName().toRawUTF8());
                ++failures;
            }
        }
    }
    scratch.getFile().deleteRecursively();
    return failures == 0 ? 0 : 1;
}
