#pragma once

// A factory content folder of the tests' own for the drum sampler's default kit, and a private
// per-user temporary root: while the object lives, the process's factory content is this folder
// and the kit's temporary files go under the object's own root.

#include "TestSupport.h"
#include "core/project/InternalPluginHelpers.h"
#include "base/FactoryResources.h"
#include "support/ScopedEnv.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <memory>

namespace orvel::test
{

class TestDrumFactoryFolder
{
public:
    TestDrumFactoryFolder()
    {
        auto waves = content / "waves";
        waves.createDirectory();
        waves.getChildFile ("01.wav").replaceWithData (sampleBytes (0).getData(), sampleBytes (0).getSize());
        drums().createDirectory();
        for (int slot = 0; slot < numPettorKitSlots; ++slot)
        {
            const auto bytes = sampleBytes (slot);
            sampleFile (slot).replaceWithData (bytes.getData(), bytes.getSize());
        }
        resources::setFactoryContentFolder (content.get());
    }

    ~TestDrumFactoryFolder() { resources::setFactoryContentFolder ({}); }

    juce::File drums() const { return content / "pettor_drums"; }
    juce::File sampleFile (int slot) const
    {
        return drums().getChildFile (juce::String (getPettorKitSlot (slot).factorySample) + ".wav");
    }
    /** The kit's folder of temporary copies under this object's root. */
    juce::File kitFolder() const { return getPettorKitFolder(); }

    /** A slot's sample: a 16-bit mono sine burst of its own pitch and length (0.05 s per slot
        number + 0.05 s), peak 0.5. */
    static juce::MemoryBlock sampleBytes (int slot)
    {
        constexpr double rate = 44100.0;
        const int length = (int) (rate * 0.05 * (slot + 1));
        juce::AudioBuffer<float> audio (1, length);
        for (int i = 0; i < length; ++i)
            audio.setSample (0, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (200.0 + 50.0 * slot) * i / rate));
        juce::MemoryBlock block;
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::MemoryOutputStream (block, false), rate, 1, 16, {}, 0));
            writer->writeFromAudioSampleBuffer (audio, 0, length);
        }
        return block;
    }

    static double sampleSeconds (int slot) { return (double) (int) (44100.0 * 0.05 * (slot + 1)) / 44100.0; }

private:
    TempFolder runtime;
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    TempFolder content;
};

} // namespace orvel::test
