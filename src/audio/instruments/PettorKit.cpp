/*
 * Turns factory drum samples held in memory into WAV files on disk and points a sampler's sounds
 * at them. Configuring and restoring both go through pettorSlotFile, which loads a slot's bytes,
 * writes them with writeTempDrumWav and reports failure as an empty File, so one bad slot is
 * skipped and the loop goes on. Configuring appends sounds and sets their notes and gains, while
 * restoring changes only the source and name of sounds already there.
 */
#include "audio/instruments/PettorKit.h"

#include "base/FactoryResources.h"
#include "base/Logger.h"
#include "base/UserTempRoot.h"
#include "engine/plugins/SamplerPlugin.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <memory>

namespace orvel
{

namespace
{
// Order matters: restorePettorKitFiles pairs sound i with row i. The first string also becomes the
// file name, the second is the lookup key.
const std::array<PettorKitSlot, numPettorKitSlots> pettorKitSlots { {
    { "Kick", "Kick", 36 },       { "Snare", "Snare", 38 }, { "Closed HH", "Closed_HH", 42 }, { "Open HH", "Open_HH", 46 },
    { "Clap", "Clap", 39 },       { "Low Tom", "Low_Tom", 45 }, { "Crash", "Crash", 49 },   { "Ride", "Ride", 51 },
} };

/** The length in seconds of WAV bytes; 1 s when they cannot be read. */
double pettorSampleSeconds (const juce::MemoryBlock& bytes)
{
    juce::WavAudioFormat wav;
    // The stream refers to bytes without copying them, so bytes must outlive the reader. Passing
    // true deletes the stream if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (bytes, false), true));
    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->lengthInSamples <= 0)
        return 1.0;
    // For example, 22050 samples at 44100 Hz give 0.5 s.
    return (double) reader->lengthInSamples / reader->sampleRate;
}

/** The slot's bytes written to the kit folder: the file, or empty when it cannot be had. */
juce::File pettorSlotFile (int slot, bool logErrors)
{
    const auto& s = getPettorKitSlot (slot);
    const auto bytes = loadFactoryDrumSample (slot);
    if (bytes.isEmpty())
    {
        if (logErrors)
            ORVEL_LOG_ERROR ("Pettor: missing factory sample for %s", s.name);
        return {};
    }
    auto file = writeTempDrumWav (s.name, bytes);
    if (file == juce::File() || ! file.existsAsFile())
    {
        if (logErrors)
            ORVEL_LOG_ERROR ("Pettor: Failed to write temp WAV for %s", s.name);
        return {};
    }
    return file;
}
} // namespace

const PettorKitSlot& getPettorKitSlot (int slot)
{
    return pettorKitSlots[juce::isPositiveAndBelow (slot, numPettorKitSlots) ? (size_t) slot : 0];
}

juce::File getPettorKitFolder()
{
    const auto root = UserTempRoot::get();
    return root == juce::File() ? juce::File() : root.getChildFile ("OrvelPettor");
}

juce::File getPettorCustomSampleFolder()
{
    const auto root = UserTempRoot::get();
    return root == juce::File() ? juce::File() : root.getChildFile ("orvel_pettor_samples");
}

juce::MemoryBlock loadFactoryDrumSample (int slot)
{
    if (! juce::isPositiveAndBelow (slot, numPettorKitSlots))
        return {};
    return resources::loadFactoryItemByName ((int) FactoryContentKind::drumKitSamples, pettorKitSlots[(size_t) slot].factorySample);
}

juce::File writeTempDrumWav (const juce::String& name, const juce::MemoryBlock& bytes)
{
    const auto folder = getPettorKitFolder();
    // An existing folder counts as success here. Empty bytes are refused before replaceWithData,
    // which would delete the file for a size of zero.
    if (folder == juce::File() || bytes.isEmpty() || ! folder.createDirectory())
        return {};

    const auto file = folder.getChildFile (juce::File::createLegalFileName (name) + ".wav");
    if (! file.isAChildOf (folder))
        return {};

    // Only the same bytes are reused: a file of the same size may hold another sound.
    if (file.existsAsFile() && file.getSize() == (juce::int64) bytes.getSize())
    {
        // Contents are read only once the sizes agree, so a changed sample costs no extra read.
        juce::MemoryBlock existing;
        if (file.loadFileAsData (existing) && existing == bytes)
            return file;
    }
    // The data goes to a temporary file that then replaces the target, so a failed write does not
    // leave a half-written WAV.
    return file.replaceWithData (bytes.getData(), bytes.getSize()) ? file : juce::File();
}

int configureDefaultPettorKit (engine::Plugin* plugin)
{
    auto* sampler = dynamic_cast<engine::SamplerPlugin*> (plugin);
    if (sampler == nullptr)
        return -1;

    int configured = 0;
    for (int slot = 0; slot < numPettorKitSlots; ++slot)
    {
        const auto file = pettorSlotFile (slot, true);
        if (file == juce::File())
            continue;

        const auto& s = pettorKitSlots[(size_t) slot];
        // The length comes from the sample's own bytes, so the sound covers the whole sample.
        const double seconds = pettorSampleSeconds (loadFactoryDrumSample (slot));
        const auto error = sampler->addSound (file.getFullPathName(), s.name, 0.0, seconds, 0.0f);
        if (error.isNotEmpty())
        {
            ORVEL_LOG_ERROR ("Pettor: could not add %s: %s", s.name, error.toRawUTF8());
            continue;
        }
        // The sound just added is taken to be the last one, so the index must be read after a
        // successful addSound and before another.
        const int index = sampler->getNumSounds() - 1;
        // All three note arguments are equal, so the kick gets 36, 36, 36 and answers to one key.
        sampler->setSoundParams (index, s.note, s.note, s.note);
        sampler->setSoundGains (index, -6.0f, 0.0f);
        sampler->setSoundOpenEnded (index, false);
        ++configured;
    }

    if (configured == numPettorKitSlots)
        ORVEL_LOG_INFO ("Pettor: Default drum kit configured with %d samples", configured);
    else
        ORVEL_LOG_WARN ("Pettor: Default drum kit configured with %d samples", configured);
    return configured;
}

int restorePettorKitFiles (engine::Plugin* plugin)
{
    auto* sampler = dynamic_cast<engine::SamplerPlugin*> (plugin);
    if (sampler == nullptr)
        return 0;

    int repointed = 0;
    // A sampler with 3 sounds has slots 0 to 2 visited; one with 12 keeps sounds 8 to 11
    // untouched.
    const int count = juce::jmin (sampler->getNumSounds(), numPettorKitSlots);
    for (int slot = 0; slot < count; ++slot)
    {
        const auto file = pettorSlotFile (slot, false);
        if (file == juce::File())
            continue;
        // Reached only with a file on disk; a slot that failed keeps its old source and name.
        sampler->setSoundSource (slot, file.getFullPathName());
        sampler->setSoundName (slot, pettorKitSlots[(size_t) slot].name);
        ++repointed;
    }
    return repointed;
}

} // namespace orvel
