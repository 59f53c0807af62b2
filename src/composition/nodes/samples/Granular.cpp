#include "composition/nodes/samples/Granular.h"

#include "core/services/TreeValues.h"

#include <cmath>

namespace orvel
{

namespace
{
namespace GranularKeys
{
const juce::Identifier nodeType ("nodeType");
const juce::Identifier audioSampleRate ("audioSampleRate");
const juce::Identifier numChannels ("numChannels");
const juce::Identifier presetWaveId ("presetWaveId");
const juce::Identifier granularMode ("granularMode");
const juce::Identifier envelopeType ("envelopeType");
} // namespace GranularKeys

const std::shared_ptr<const juce::AudioBuffer<float>>& emptyGranularBuffer()
{
    static const auto* empty = new std::shared_ptr<const juce::AudioBuffer<float>> (
        std::make_shared<const juce::AudioBuffer<float>>());
    return *empty;
}
} // namespace

Granular::Granular() : CompositionNode (toInt (NodeType::granular)), decodedAudio (emptyGranularBuffer())
{
    name = "Granular";
    addParameter ("position", "Position", 0.0f, 1.0f, 0.5f);
    addParameter ("grainSize", "Grain Size", 10.0f, 500.0f, 80.0f);
    addParameter ("density", "Density", 0.5f, 100.0f, 10.0f);
    addParameter ("scatter", "Scatter", 0.0f, 1.0f, 0.1f);
    addParameter ("pitch", "Pitch", -24.0f, 24.0f, 0.0f);
    addParameter ("panSpread", "Pan Spread", 0.0f, 1.0f, 0.5f);
    addParameter ("reverseProb", "Reverse", 0.0f, 1.0f, 0.0f);
    addParameter ("gain", "Gain", 0.0f, 2.0f, 1.0f);
}

Granular::~Granular() = default;

void Granular::loadAudioFile (const juce::File& file)
{
    if (! sample.copyFileIn (file, wavesFolder))
        return;
    finishLoad();
    // A file of the user's own; a library wave (a memory load) keeps the id the library sets.
    sample.presetWaveId = {};
}

void Granular::loadAudioFromMemory (const void* data, size_t size, const juce::String& fileName)
{
    if (! sample.writeBytesIn (data, size, fileName, wavesFolder))
        return;
    finishLoad();
}

void Granular::finishLoad()
{
    sample.readMetadata();
    double fileRate = 0.0;
    std::shared_ptr<const juce::AudioBuffer<float>> decoded = sample.decode (sample.storedFile, &fileRate);
    if (! (sample.audioSampleRate > 0.0) || ! std::isfinite (sample.audioSampleRate))
        sample.audioSampleRate = fileRate > 0.0 ? fileRate : 44100.0;
    decodedAudio = std::move (decoded);
    updateAudioSnapshot();
    sample.refreshThumbnail();
}

void Granular::updateAudioSnapshot()
{
    auto snapshot = std::make_shared<NodeAudioSnapshot>();
    snapshot->audio = decodedAudio;
    snapshot->sampleRate = sample.audioSampleRate;
    storeNodeAudioSnapshot (snapshotSlot, std::move (snapshot));
}

std::shared_ptr<const juce::AudioBuffer<float>> Granular::getAudioBuffer() const
{
    return decodedAudio;
}

void Granular::countNoteActivity (const NoteEvent& event) noexcept
{
    if (event.isNoteOn)
        activityCount.fetch_add (1, std::memory_order_relaxed);
}

juce::ValueTree Granular::saveState() const
{
    auto tree = CompositionNode::saveState();
    tree.setProperty (GranularKeys::nodeType, "Granular", nullptr);
    tree.setProperty (GranularKeys::audioSampleRate, sample.audioSampleRate, nullptr);
    tree.setProperty (GranularKeys::numChannels, sample.numChannels, nullptr);
    tree.setProperty (GranularKeys::presetWaveId, sample.presetWaveId, nullptr);
    tree.setProperty (GranularKeys::granularMode, granularMode.load(), nullptr);
    tree.setProperty (GranularKeys::envelopeType, envelopeType.load(), nullptr);
    sample.saveSample (tree, displayName.isNotEmpty() ? displayName : name);
    return tree;
}

void Granular::restoreState (const juce::ValueTree& tree)
{
    CompositionNode::restoreState (tree);
    // A missing or unusable rate is taken from the audio file once it is decoded.
    sample.audioSampleRate = readTreeDouble (tree, GranularKeys::audioSampleRate, 44100.0);
    const bool rateFromFile = ! (sample.audioSampleRate > 0.0) || ! std::isfinite (sample.audioSampleRate);
    if (rateFromFile)
        sample.audioSampleRate = 44100.0;
    sample.numChannels = readTreeInt (tree, GranularKeys::numChannels, 0);
    sample.presetWaveId = readTreeString (tree, GranularKeys::presetWaveId);
    // The player takes any mode other than 0 as note-triggered and any envelope beyond 2 as flat.
    granularMode.store (readTreeInt (tree, GranularKeys::granularMode, freeRunning));
    envelopeType.store (readTreeInt (tree, GranularKeys::envelopeType, 0));

    sample.missingAudio.clear();
    if (sample.presetWaveId.isEmpty())
    {
        const auto file = sample.restoreSample (tree, wavesFolder);
        if (file.existsAsFile())
        {
            sample.storedFile = file;
            if (rateFromFile)
                sample.audioSampleRate = 0.0;
            double fileRate = 0.0;
            std::shared_ptr<const juce::AudioBuffer<float>> decoded = sample.decode (file, &fileRate);
            if (! (sample.audioSampleRate > 0.0))
                sample.audioSampleRate = fileRate > 0.0 ? fileRate : 44100.0;
            decodedAudio = std::move (decoded);
            updateAudioSnapshot();
            sample.refreshThumbnail();
            if (decodedAudio->getNumSamples() == 0)
                sample.missingAudio = file.getFileName();
        }
    }
}

} // namespace orvel
