#include "composition/nodes/samples/Slicer.h"

#include "audio/RexFileLoader.h"
#include "audio/TransientDetection.h"
#include "base/Logger.h"
#include "base/TreeValues.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

namespace
{
namespace SlicerKeys
{
const juce::Identifier nodeType ("nodeType");
const juce::Identifier length ("length");
const juce::Identifier lengthInSeconds ("lengthInSeconds");
const juce::Identifier numChannels ("numChannels");
const juce::Identifier audioSampleRate ("audioSampleRate");
const juce::Identifier sliceMode ("sliceMode");
const juce::Identifier transientSensitivity ("transientSensitivity");
const juce::Identifier presetWaveId ("presetWaveId");
const juce::Identifier sliceMarkers ("SliceMarkers");
const juce::Identifier marker ("Marker");
const juce::Identifier pos ("pos");
} // namespace SlicerKeys

const std::shared_ptr<const juce::AudioBuffer<float>>& emptySlicerBuffer()
{
    static const auto* empty = new std::shared_ptr<const juce::AudioBuffer<float>> (
        std::make_shared<const juce::AudioBuffer<float>>());
    return *empty;
}

bool slicesFitAudio (const std::vector<std::int64_t>& list, std::int64_t numSamples)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] < 0 || list[i] > numSamples || (i > 0 && list[i] < list[i - 1]))
            return false;
    return true;
}
} // namespace

Slicer::Slicer()
    : CompositionNode (toInt (NodeType::slicer)),
      decodedAudio (emptySlicerBuffer()),
      activeSliceMask (std::make_shared<std::atomic<std::uint64_t>> (0))
{
    name = "Slicer";
    addParameter ("gain", "Gain", 0.0f, 2.0f, 1.0f);
}

Slicer::~Slicer() = default;

void Slicer::loadAudioFile (const juce::File& file)
{
    if (! sample.copyFileIn (file, wavesFolder))
        return;
    finishLoad (file.getFileNameWithoutExtension());
    sample.presetWaveId = {};
}

void Slicer::loadAudioFromMemory (const void* data, size_t size, const juce::String& newName)
{
    if (! sample.writeBytesIn (data, size, newName, wavesFolder))
        return;
    finishLoad (newName);
}

void Slicer::finishLoad (const juce::String& newName)
{
    sample.readMetadata();
    loadBufferFromFile (sample.storedFile);
    sample.refreshThumbnail();
    name = newName;
    bumpChangeCounter();
}

void Slicer::loadBufferFromFile (const juce::File& file)
{
    double fileRate = 0.0;
    std::shared_ptr<const juce::AudioBuffer<float>> decoded = sample.decode (file, &fileRate);
    if (! (sample.audioSampleRate > 0.0) || ! std::isfinite (sample.audioSampleRate))
        sample.audioSampleRate = fileRate > 0.0 ? fileRate : 44100.0;
    decodedAudio = std::move (decoded);
    updateAudioSnapshot();
}

void Slicer::loadRexFile (const juce::File& file)
{
    auto loop = RexFileLoader::load (file, 44100.0);
    if (! loop.success)
    {
        ORVEL_LOG_WARN ("Slicer::loadRexFile: failed to load: %s", file.getFullPathName().toRawUTF8());
        return;
    }

    auto audio = std::make_shared<juce::AudioBuffer<float>> (std::move (loop.audio));
    replaceSlices (loop.sliceOffsets);
    sample.audioSampleRate = loop.sampleRate;
    decodedAudio = audio;
    updateAudioSnapshot();
    sliceMode = transientsOrLoop;

    sample.numChannels = audio->getNumChannels();
    sample.lengthInSeconds = (double) audio->getNumSamples() / sample.audioSampleRate;
    sample.length = loop.tempo / 60.0 * sample.lengthInSeconds;

    // The loop as a 16-bit WAV beside the other nodes' audio (a free name when another node's
    // file has that name); the node plays on from memory when it cannot be written.
    juce::MemoryBlock wavBytes;
    {
        juce::WavAudioFormat wav;
        auto* stream = new juce::MemoryOutputStream (wavBytes, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream, sample.audioSampleRate, (unsigned int) audio->getNumChannels(), 16, {}, 0));
        if (writer == nullptr)
            delete stream;
        else
            writer->writeFromAudioSampleBuffer (*audio, 0, audio->getNumSamples());
    }
    const auto written = wavBytes.isEmpty()
                             ? juce::File()
                             : SampleNodeAudio::placeBytes (SampleNodeAudio::getFolderFor (wavesFolder),
                                                            SampleNodeAudio::sanitiseBaseName (file.getFileNameWithoutExtension()) + ".wav",
                                                            wavBytes.getData(), wavBytes.getSize());
    if (written != juce::File())
        sample.storedFile = written;
    else
        ORVEL_LOG_WARN ("Slicer::loadRexFile: could not write the loop's audio for %s", file.getFullPathName().toRawUTF8());

    sample.refreshThumbnail();
    sample.presetWaveId = {};
    sample.missingAudio.clear();
    name = file.getFileNameWithoutExtension();
    bumpChangeCounter();
    ORVEL_LOG_INFO ("Slicer::loadRexFile: loaded %d slices, %.1f BPM, %.2f sec", (int) loop.sliceOffsets.size(),
                    loop.tempo, sample.lengthInSeconds);
}

void Slicer::applyTransientDetection()
{
    if (decodedAudio->getNumSamples() == 0)
        return;

    auto found = detectTransients (*decodedAudio, sample.audioSampleRate, transientSensitivity);
    const int count = (int) found.size();
    replaceSlices (std::move (found));
    updateAudioSnapshot();
    sliceMode = transientsOrLoop;
    ORVEL_LOG_INFO ("Slicer::applyTransientDetection: found %d slices at sensitivity %.2f", count,
                    (double) transientSensitivity);
}

void Slicer::applyStraightSlices (int mode)
{
    const auto numSamples = (double) decodedAudio->getNumSamples();
    if (numSamples == 0.0 || ! (sample.length > 0.0))
        return;

    sliceMode = mode;
    // The count follows the node's own length in beats; bounded so a huge saved length cannot
    // ask for more slices than there are samples.
    const double perBeat = mode == straightEighths ? 2.0 : 4.0;
    const auto n = (std::int64_t) std::clamp (std::floor (sample.length) * perBeat, 1.0, numSamples);

    std::vector<std::int64_t> even ((size_t) n);
    for (std::int64_t i = 0; i < n; ++i)
        even[(size_t) i] = (std::int64_t) ((double) i / (double) n * numSamples);
    replaceSlices (std::move (even));
    updateAudioSnapshot();
    ORVEL_LOG_INFO ("Slicer::applyStraightSlices: %d slices (%s)", (int) n, mode == straightEighths ? "8th" : "16th");
}

std::int64_t Slicer::snapToZeroCrossing (std::int64_t position) const
{
    return orvel::snapToZeroCrossing (*decodedAudio, position, 1024);
}

void Slicer::updateAudioSnapshot()
{
    auto snapshot = std::make_shared<NodeAudioSnapshot>();
    snapshot->audio = decodedAudio;
    {
        const juce::SpinLock::ScopedLockType lock (sliceLock);
        snapshot->sliceStarts = slices;
    }
    snapshot->sampleRate = sample.audioSampleRate;
    snapshot->activeSliceMask = activeSliceMask;
    storeNodeAudioSnapshot (snapshotSlot, std::move (snapshot));
}

std::shared_ptr<const juce::AudioBuffer<float>> Slicer::getAudioBuffer() const
{
    return decodedAudio;
}

std::vector<std::int64_t> Slicer::getSlices() const
{
    const juce::SpinLock::ScopedLockType lock (sliceLock);
    return slices;
}

std::uint64_t Slicer::copySlices (std::vector<std::int64_t>& into) const
{
    const juce::SpinLock::ScopedLockType lock (sliceLock);
    into.assign (slices.begin(), slices.end());
    return slicesRevision.load (std::memory_order_relaxed);
}

void Slicer::replaceSlices (std::vector<std::int64_t> newSlices)
{
    const juce::SpinLock::ScopedLockType lock (sliceLock);
    slices = std::move (newSlices);
    slicesRevision.fetch_add (1, std::memory_order_release);
}

void Slicer::setSlices (std::vector<std::int64_t> newSlices)
{
    replaceSlices (std::move (newSlices));
    updateAudioSnapshot();
}

float Slicer::getGain() const
{
    const auto* gain = findParameter ("gain");
    return gain != nullptr ? gain->getEffectiveValue() : 1.0f;
}

void Slicer::countNoteActivity (const NoteEvent& event) noexcept
{
    if (event.isNoteOn)
        activityCount.fetch_add (1, std::memory_order_relaxed);
}

juce::ValueTree Slicer::saveState() const
{
    auto tree = CompositionNode::saveState();
    tree.setProperty (SlicerKeys::nodeType, "Slicer", nullptr);
    tree.setProperty (SlicerKeys::length, sample.length.load(), nullptr);
    tree.setProperty (SlicerKeys::lengthInSeconds, sample.lengthInSeconds, nullptr);
    tree.setProperty (SlicerKeys::numChannels, sample.numChannels, nullptr);
    tree.setProperty (SlicerKeys::audioSampleRate, sample.audioSampleRate, nullptr);
    tree.setProperty (SlicerKeys::sliceMode, sliceMode, nullptr);
    tree.setProperty (SlicerKeys::transientSensitivity, (double) transientSensitivity, nullptr);
    tree.setProperty (SlicerKeys::presetWaveId, sample.presetWaveId, nullptr);

    juce::ValueTree markers (SlicerKeys::sliceMarkers);
    {
        const juce::SpinLock::ScopedLockType lock (sliceLock);
        for (auto start : slices)
        {
            juce::ValueTree marker (SlicerKeys::marker);
            marker.setProperty (SlicerKeys::pos, (juce::int64) start, nullptr);
            markers.appendChild (marker, nullptr);
        }
    }
    tree.appendChild (markers, nullptr);

    sample.saveSample (tree, displayName.isNotEmpty() ? displayName : name);
    return tree;
}

void Slicer::restoreState (const juce::ValueTree& tree)
{
    CompositionNode::restoreState (tree);
    sample.length = readTreeDouble (tree, SlicerKeys::length, 4.0);
    sample.lengthInSeconds = readTreeDouble (tree, SlicerKeys::lengthInSeconds, 0.0);
    sample.numChannels = readTreeInt (tree, SlicerKeys::numChannels, 0);
    // A missing or unusable rate is taken from the audio file once it is decoded.
    sample.audioSampleRate = readTreeDouble (tree, SlicerKeys::audioSampleRate, 0.0);
    const bool rateFromFile = ! (sample.audioSampleRate > 0.0);
    if (rateFromFile)
        sample.audioSampleRate = 44100.0;
    sliceMode = readTreeInt (tree, SlicerKeys::sliceMode, 0);
    transientSensitivity = readClampedFloat (tree, SlicerKeys::transientSensitivity, 0.5f, 0.0f, 1.0f);
    sample.presetWaveId = readTreeString (tree, SlicerKeys::presetWaveId);

    std::vector<std::int64_t> restored;
    const auto markers = tree.getChildWithName (SlicerKeys::sliceMarkers);
    for (const auto& marker : markers)
        if (marker.hasType (SlicerKeys::marker))
            restored.push_back (readTreeInt64 (marker, SlicerKeys::pos, 0));
    replaceSlices (std::move (restored));
    updateAudioSnapshot();

    sample.missingAudio.clear();
    if (sample.presetWaveId.isEmpty())
    {
        const auto file = sample.restoreSample (tree, wavesFolder);
        if (file.existsAsFile())
        {
            sample.storedFile = file;
            if (rateFromFile)
                sample.audioSampleRate = 0.0;
            loadBufferFromFile (file);
            sample.refreshThumbnail();
            if (decodedAudio->getNumSamples() == 0)
                sample.missingAudio = file.getFileName();
        }
    }

    if (decodedAudio->getNumSamples() > 0 && ! slicesFitAudio (getSlices(), decodedAudio->getNumSamples()))
        ORVEL_LOG_WARN ("Slicer::restoreState: slice markers of %s are out of order or outside the audio; "
                        "the player keeps to the audio",
                        getIdText().toRawUTF8());
}

} // namespace orvel
