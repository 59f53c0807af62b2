/*
 * Plays one audio file through several lanes, each with its own position, speed, direction and
 * gain, all measured in beats of the node's length. Loading stores the file, reads its length and
 * rate, checks it and redraws the thumbnail. From then on tick() moves the enabled lanes round the
 * loop range and carries out requested starts and stops when a whole beat is passed. Lane fields
 * are atomics so that other threads can read and set them, while changes to the length are made
 * under nodeMutex. Saving and restoring use the same keys, with restored numbers held within
 * bounds.
 */
#include "composition/nodes/samples/Waveform.h"

#include "audio/TransientDetection.h"
#include "core/services/Logger.h"
#include "core/services/SampleStore.h"
#include "core/services/TreeValues.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel
{

namespace
{
namespace WaveformKeys
{
// These texts are what saved projects contain: changing one makes restoreState miss the old value
// and use its default.
const juce::Identifier nodeType ("nodeType");
const juce::Identifier length ("length");
const juce::Identifier lengthInSeconds ("lengthInSeconds");
const juce::Identifier numChannels ("numChannels");
const juce::Identifier audioSampleRate ("audioSampleRate");
const juce::Identifier sampleStart ("sampleStart");
const juce::Identifier sampleEnd ("sampleEnd");
const juce::Identifier loopStart ("loopStart");
const juce::Identifier loopEnd ("loopEnd");
const juce::Identifier outputRouting ("outputRouting");
const juce::Identifier timeStretchMode ("timeStretchMode");
const juce::Identifier presetWaveId ("presetWaveId");
// The next two name child trees rather than properties: one WaveLanes tree holds a WaveLane child
// for each lane.
const juce::Identifier waveLanes ("WaveLanes");
const juce::Identifier waveLane ("WaveLane");
const juce::Identifier enabled ("enabled");
const juce::Identifier speedRatio ("speedRatio");
const juce::Identifier direction ("direction");
const juce::Identifier gainScale ("gainScale");
const juce::Identifier looping ("looping");
} // namespace WaveformKeys

// Samples searched on each side of a position, about 23 ms at 44100 Hz.
constexpr int waveformSnapWindow = 1024;

/** A position inside [start, start + span), by the floored remainder: one step however far the
    position ran out, so a tiny span or a huge speed cannot keep the clock thread busy. */
double wrapWaveformPosition (double position, double start, double span)
{
    // The span must be positive and finite. fmod keeps the sign of its first argument, so a
    // position before the start needs one span added: with start 2 and span 4, position 1 gives
    // -1, then 3, and lands on 5, while 11 gives 1 and lands on 3.
    double r = std::fmod (position - start, span);
    if (r < 0.0)
        r += span;
    double wrapped = start + r;
    const double end = start + span;
    if (wrapped >= end)   // rounding of a remainder just below the span
        wrapped = std::nextafter (end, start);
    return wrapped;
}
} // namespace

Waveform::Waveform()
    : CompositionNode (toInt (NodeType::waveform))
{
    name = "Waveform";
    addParameter ("gain", "Gain", 0.0f, 2.0f, 1.0f);
    // Kept for the gain methods, which use it without a null check, so the parameter must be added
    // first.
    gain = findParameter ("gain");
    // restoreState falls back to the same choice: lane 0 on when the tree does not say.
    lanes[0].enabled.store (true, std::memory_order_relaxed);
}

Waveform::~Waveform() = default;

void Waveform::loadAudioFile (const juce::File& file)
{
    if (! sample.copyFileIn (file, wavesFolder))
        return;
    ORVEL_LOG_INFO ("loadAudioFile: src=%s dst=%s dstSize=%lld", file.getFullPathName().toRawUTF8(),
                    sample.storedFile.getFullPathName().toRawUTF8(), (long long) sample.storedFile.getSize());
    finishLoad (file.getFileNameWithoutExtension());
    // The audio is now a user file. With an id left here, restoreState would skip the stored
    // sample and wait for the wave library instead.
    sample.presetWaveId = {};
}

// Leaves presetWaveId alone, because the wave library reloads through here by that very id.
void Waveform::loadAudioFromMemory (const void* data, size_t size, const juce::String& newName)
{
    if (! sample.writeBytesIn (data, size, newName, wavesFolder))
        return;
    finishLoad (newName);
}

void Waveform::finishLoad (const juce::String& newName)
{
    {
        // The clock thread reads the length while it ticks.
        const GraphLock lock (nodeMutex);
        if (sample.readMetadata())
            ORVEL_LOG_INFO ("loadAudioFile: lengthSec=%.3f channels=%d sampleRate=%.0f lengthBeats=%.1f",
                            sample.lengthInSeconds, sample.numChannels, sample.audioSampleRate, sample.length.load());
    }
    // The engine plays the file without decoding it here: one read through tells whether it was
    // cut short or holds damaged samples, which the engine's reader repairs as it plays.
    sample.inspectStoredFile (true);
    // Unreadable audio is only logged: the node still takes the new name and keeps the stored
    // file.
    if (sample.unplayableReason.isNotEmpty())
        ORVEL_LOG_WARN ("loadAudioFile: failed to create reader for %s (%s)", sample.storedFile.getFullPathName().toRawUTF8(),
                        sample.unplayableReason.toRawUTF8());
    // The counter goes up last, so whoever reacts to it finds the lengths, thumbnail and name
    // already set.
    sample.refreshThumbnail();
    name = newName;
    bumpChangeCounter();
}

void Waveform::updateLengthForTempo (double bpm)
{
    // The comparisons are negated so that NaN is turned away along with zero and negative values.
    if (! (bpm > 0.0) || ! std::isfinite (bpm) || ! (sample.lengthInSeconds > 0.0)
        || ! std::isfinite (sample.lengthInSeconds))
        return;

    // Picks the nearest of 4, 8, 16, 32 and 64 beats. 10 seconds at 120 bpm is 20 beats and
    // becomes 16. A tie keeps the shorter length, as the test is strict: 12 beats become 8.
    const double beats = sample.lengthInSeconds * bpm / 60.0;
    double best = 4.0;
    for (double candidate : { 8.0, 16.0, 32.0, 64.0 })
        if (std::abs (candidate - beats) < std::abs (best - beats))
            best = candidate;

    const GraphLock lock (nodeMutex);
    sample.length = best;
}

// Differs from getSetLaneGain only in the gain value passed on: the parameter's effective value
// here, its plain value there.
float Waveform::getLaneGain (int index) const noexcept
{
    return laneGainWith (index, gain->getEffectiveValue());
}

float Waveform::getSetLaneGain (int index) const noexcept
{
    return laneGainWith (index, gain->getValue());
}

float Waveform::laneGainToDb (float gain) noexcept
{
    constexpr float silentDb = -100.0f;
    // Zero, negative and NaN gains skip the logarithm and read as the floor. 0.5 gives about -6
    // dB; 0.000001 would give -120 and is held at -100.
    return gain > 0.0f ? std::max (silentDb, 20.0f * std::log10 (gain)) : silentDb;
}

float Waveform::laneGainWith (int index, float nodeGain) const noexcept
{
    // The index is not checked here: callers must pass 0 to numLanes - 1.
    const auto& lane = lanes[(size_t) index];
    if (! lane.enabled.load (std::memory_order_relaxed))
        return 0.0f;
    if (! std::isfinite (nodeGain))
        nodeGain = gain->defaultValue;
    const float product = lane.gainScale.load (std::memory_order_relaxed) * std::max (0.0f, nodeGain);
    // A negative, NaN or overflowing product ends as silence. Normally this is a plain product:
    // scale 0.5 at node gain 1.5 gives 0.75.
    return product > 0.0f && std::isfinite (product) ? product : 0.0f;
}

std::array<double, Waveform::numLanes> Waveform::getLanePositions() const
{
    std::array<double, numLanes> result {};
    // Read once, so that all lanes are divided by the same length even if it changes meanwhile.
    const double len = sample.length;
    for (size_t i = 0; i < lanes.size(); ++i)
    {
        if (! lanes[i].enabled.load (std::memory_order_relaxed) || ! (len > 0.0))
            continue;
        // Position 6 in a length of 8 reads 0.75. A lane that does not loop can run past the end,
        // and the clamp holds it at 1. Disabled lanes stay at 0.
        const double p = lanes[i].position.load (std::memory_order_relaxed) / len;
        result[i] = std::isfinite (p) ? std::clamp (p, 0.0, 1.0) : 0.0;
    }
    return result;
}

// Takes and returns beats, but searches in the file's samples. Whenever the search cannot be done,
// x comes back unchanged.
double Waveform::snapToZeroCrossing (double x) const
{
    if (! std::isfinite (x) || ! (sample.lengthInSeconds > 0.0) || ! (sample.length > 0.0)
        || ! sample.storedFile.existsAsFile())
        return x;

    const auto reader = const_cast<SampleNodeAudio&> (sample).createReader (sample.storedFile);
    if (reader == nullptr)
        return x;

    const auto numSamples = reader->lengthInSamples;
    // With a length of 4 beats and 176400 samples, beat 1 is sample 44100. Clamping happens while
    // the value is still a double, since a huge x would not fit the integer.
    const double scaled = std::clamp (std::trunc (x / sample.length * (double) numSamples), 0.0, (double) (numSamples - 1));
    const auto t = (juce::int64) scaled;
    // The window is cut at the file's ends. For t = 44100 it runs from 43076 up to but not
    // including 45125, 2049 samples; fewer than two cannot form a crossing.
    const auto lo = std::max<juce::int64> (t - waveformSnapWindow, 0);
    const auto hi = std::min<juce::int64> (t + waveformSnapWindow + 1, numSamples);
    if (hi - lo < 2)
        return x;

    // Only this window is decoded, which keeps the cost the same for long files.
    juce::AudioBuffer<float> window ((int) reader->numChannels, (int) (hi - lo));
    window.clear();
    if (! reader->read (&window, 0, (int) (hi - lo), lo, true, false))
        return x;

    // The search counts from the window's start, so t goes in less lo and the result gets lo added
    // back.
    const auto local = orvel::snapToZeroCrossing (window, t - lo, waveformSnapWindow);
    const auto snapped = local + lo;
    if (snapped == t)
    {
        // No crossing, or the crossing is t itself: only the latter moves x onto the sample grid.
        const bool crossingAtT = t - lo + 1 < window.getNumSamples()
                                 && isZeroCrossingPair (window.getSample (0, (int) (t - lo)),
                                                        window.getSample (0, (int) (t - lo + 1)));
        if (! crossingAtT)
            return x;
    }
    // Back to beats, the reverse of the scaling above: sample 44110 of 176400 in 4 beats is about
    // 1.0002.
    return (double) snapped / (double) numSamples * sample.length;
}

void Waveform::setLaneSpeedRatio (int lane, float ratio)
{
    if (lane < 0 || lane >= numLanes || ! std::isfinite (ratio))
        return;
    // A ratio of 0 holds the lane still. Negative ratios also become 0, as playing backwards is
    // set by the lane's direction.
    lanes[(size_t) lane].speedRatio.store (std::clamp (ratio, 0.0f, (float) maxSpeedRatio), std::memory_order_relaxed);
}

// Carries out a lane's request if it is the expected one, and returns whether it did.
bool Waveform::applyPendingSwitch (int index, int expectedState)
{
    if (index < 0 || index >= numLanes || expectedState == nothingPending)
        return false;

    auto& lane = lanes[(size_t) index];
    int expected = expectedState;
    // Checks and clears the request in one step, so it is carried out once and a different request
    // stays in place.
    if (! lane.pendingState.compare_exchange_strong (expected, nothingPending, std::memory_order_acq_rel))
        return false;

    if (expectedState == pendingStart)
    {
        // The positions are written before enabled, whose release store lets a reader that
        // acquires it see the new start as well.
        const double start = loopStart.load (std::memory_order_relaxed);
        lane.position.store (start, std::memory_order_relaxed);
        lane.displayPosition.store (start, std::memory_order_relaxed);
        lane.enabled.store (true, std::memory_order_release);
    }
    else
    {
        // The position stays where it stopped; the next start overwrites it.
        lane.enabled.store (false, std::memory_order_release);
    }
    return true;
}

void Waveform::tick (double delta)
{
    if (! std::isfinite (delta))
        return;

    const double previous = beatCounter;
    beatCounter += delta;
    if (! std::isfinite (beatCounter))
        beatCounter = 0.0;

    // True when this step passes a whole beat: 3.9 plus 0.2 goes from 3 to 4, while 3.5 plus 0.2
    // does not. Switching comes before the lanes move, so a lane started here already advances in
    // this tick.
    if (std::floor (beatCounter) > std::floor (previous))
        for (int i = 0; i < numLanes; ++i)
            if (! applyPendingSwitch (i, pendingStart))
                applyPendingSwitch (i, pendingStop);

    const double len = sample.length;
    // The loop ends at whichever end comes first: loop start 2 with ends at 8 and 6 gives a span
    // of 4, from 2 to 6.
    const double regionEnd = std::min (getEffectiveSampleEnd(), getEffectiveLoopEnd());
    const double loopFrom = loopStart.load (std::memory_order_relaxed);
    double start = loopFrom;
    double span = regionEnd - start;
    if (! (span > 0.0))
    {
        // An empty or reversed loop range plays the whole audio.
        start = 0.0;
        span = len;
    }
    const double end = start + span;

    for (auto& lane : lanes)
    {
        if (! lane.enabled.load (std::memory_order_relaxed))
            continue;

        double p = lane.position.load (std::memory_order_relaxed);
        // Speed 2 with a delta of 0.25 moves half a beat. Direction 0 adds it, 1 subtracts it, and
        // other values leave the lane where it is.
        const double step = (double) lane.speedRatio.load (std::memory_order_relaxed) * delta;
        const int dir = lane.direction.load (std::memory_order_relaxed);
        if (dir == 0)
            p += step;
        else if (dir == 1)
            p -= step;

        // The end itself is outside the range, so in a loop from 2 to 6 position 6 goes to 2, and
        // a backward lane at 1.5 goes to 5.5. Lanes that do not loop run on without wrapping.
        if (lane.looping.load (std::memory_order_relaxed) && span > 0.0 && std::isfinite (span)
            && (p >= end || p < start))
            p = wrapWaveformPosition (p, start, span);
        // An infinite position comes out of the wrap as NaN; this puts the lane back at the loop
        // start instead of leaving it stuck there.
        if (! std::isfinite (p))
            p = loopFrom;

        lane.position.store (p, std::memory_order_relaxed);
        lane.displayPosition.store (p, std::memory_order_relaxed);
    }
}

// Sends the lanes to the loop start and drops waiting requests, but leaves enabled lanes enabled.
// With the counter at 0, the next switch can happen one full beat later.
void Waveform::reset()
{
    beatCounter = 0.0;
    const double start = loopStart.load (std::memory_order_relaxed);
    for (auto& lane : lanes)
    {
        lane.position.store (start, std::memory_order_relaxed);
        lane.displayPosition.store (start, std::memory_order_relaxed);
        lane.pendingState.store (nothingPending, std::memory_order_relaxed);
    }
}

juce::ValueTree Waveform::saveState() const
{
    auto tree = CompositionNode::saveState();
    tree.setProperty (WaveformKeys::nodeType, "Waveform", nullptr);
    tree.setProperty (WaveformKeys::length, sample.length.load(), nullptr);
    tree.setProperty (WaveformKeys::lengthInSeconds, sample.lengthInSeconds, nullptr);
    tree.setProperty (WaveformKeys::numChannels, sample.numChannels, nullptr);
    tree.setProperty (WaveformKeys::audioSampleRate, sample.audioSampleRate, nullptr);
    tree.setProperty (WaveformKeys::sampleStart, sampleStart.load(), nullptr);
    tree.setProperty (WaveformKeys::sampleEnd, sampleEnd.load(), nullptr);
    tree.setProperty (WaveformKeys::loopStart, loopStart.load(), nullptr);
    tree.setProperty (WaveformKeys::loopEnd, loopEnd.load(), nullptr);
    tree.setProperty (WaveformKeys::outputRouting, outputRouting, nullptr);
    tree.setProperty (WaveformKeys::timeStretchMode, timeStretchMode, nullptr);
    tree.setProperty (WaveformKeys::presetWaveId, sample.presetWaveId, nullptr);

    juce::ValueTree laneTrees (WaveformKeys::waveLanes);
    // No lane number is stored: restoreState matches the children by their order. Positions and
    // waiting requests are not saved.
    for (const auto& lane : lanes)
    {
        juce::ValueTree child (WaveformKeys::waveLane);
        child.setProperty (WaveformKeys::enabled, lane.enabled.load (std::memory_order_relaxed), nullptr);
        // A juce::var has no float type, hence the widening to double.
        child.setProperty (WaveformKeys::speedRatio, (double) lane.speedRatio.load (std::memory_order_relaxed), nullptr);
        child.setProperty (WaveformKeys::direction, lane.direction.load (std::memory_order_relaxed), nullptr);
        child.setProperty (WaveformKeys::gainScale, (double) lane.gainScale.load (std::memory_order_relaxed), nullptr);
        child.setProperty (WaveformKeys::looping, lane.looping.load (std::memory_order_relaxed), nullptr);
        laneTrees.appendChild (child, nullptr);
    }
    tree.appendChild (laneTrees, nullptr);

    sample.saveSample (tree, displayName.isNotEmpty() ? displayName : name);
    return tree;
}

void Waveform::restoreState (const juce::ValueTree& tree)
{
    CompositionNode::restoreState (tree);

    // Values that are not finite read their defaults; huge ones are held within bounds so the
    // clock's arithmetic stays finite.
    {
        // Held for the values only; the file work further down runs after it is released.
        const GraphLock lock (nodeMutex);
        sample.length = readClampedDouble (tree, WaveformKeys::length, 4.0, 0.0, maxBeats);
        sample.lengthInSeconds = readClampedDouble (tree, WaveformKeys::lengthInSeconds, 0.0, 0.0, 1.0e7);
        sample.numChannels = readClampedInt (tree, WaveformKeys::numChannels, 0, 0, SampleNodeAudio::maxDecodedChannels);
        sample.audioSampleRate = readTreeDouble (tree, WaveformKeys::audioSampleRate, 44100.0);
        // Zero and negative rates are finite, so the read lets them through and they are replaced
        // here.
        if (! (sample.audioSampleRate > 0.0))
            sample.audioSampleRate = 44100.0;
        sampleStart = readClampedDouble (tree, WaveformKeys::sampleStart, 0.0, 0.0, maxBeats);
        // Both ends default to -1, a value no real position can have, so their lower bound is -1
        // where the starts have 0.
        sampleEnd = readClampedDouble (tree, WaveformKeys::sampleEnd, -1.0, -1.0, maxBeats);
        loopStart = readClampedDouble (tree, WaveformKeys::loopStart, 0.0, 0.0, maxBeats);
        loopEnd = readClampedDouble (tree, WaveformKeys::loopEnd, -1.0, -1.0, maxBeats);
        outputRouting = readClampedInt (tree, WaveformKeys::outputRouting, 0, 0, 1);
        timeStretchMode = readClampedInt (tree, WaveformKeys::timeStretchMode, 0, 0, 1);
        sample.presetWaveId = readTreeString (tree, WaveformKeys::presetWaveId);

        // Counts only WaveLane children, so another kind of child does not shift the lanes after
        // it. Extra children are ignored, and lanes without one keep their present settings.
        int index = 0;
        for (const auto& child : tree.getChildWithName (WaveformKeys::waveLanes))
        {
            if (index >= numLanes)
                break;
            if (! child.hasType (WaveformKeys::waveLane))
                continue;
            auto& lane = lanes[(size_t) index];
            lane.enabled.store (readTreeBool (child, WaveformKeys::enabled, index == 0), std::memory_order_relaxed);
            lane.speedRatio.store (readClampedFloat (child, WaveformKeys::speedRatio, 1.0f, 0.0f, (float) maxSpeedRatio),
                                   std::memory_order_relaxed);
            lane.direction.store (readClampedInt (child, WaveformKeys::direction, 0, 0, 1), std::memory_order_relaxed);
            lane.gainScale.store (readClampedFloat (child, WaveformKeys::gainScale, 1.0f, 0.0f, 4.0f),
                                  std::memory_order_relaxed);
            lane.looping.store (readTreeBool (child, WaveformKeys::looping, true), std::memory_order_relaxed);
            ++index;
        }
    }

    // A factory wave comes back with the project's wiring (the wave library), which says when
    // it is not installed.
    sample.missingAudio.clear();
    // With a preset id nothing is loaded here: the node has its settings but waits for
    // restorePresetWave to bring the audio.
    if (sample.presetWaveId.isEmpty())
    {
        const auto file = sample.restoreSample (tree, wavesFolder);
        if (file.existsAsFile())
        {
            // Kept as the node's file (saving again loses nothing), but audio that cannot be read
            // is not played; a file cut short plays what it holds and says so.
            sample.storedFile = file;
            // Inspects storedFile, so that must be set first.
            sample.inspectStoredFile (false);
            if (sample.unplayableReason.isNotEmpty())
                ORVEL_LOG_WARN ("Waveform::restoreState: the audio of %s cannot be read (%s): %s", name.toRawUTF8(),
                                sample.unplayableReason.toRawUTF8(), file.getFullPathName().toRawUTF8());
            sample.refreshThumbnail();
        }
        else if (! namesSample (tree) && sample.lengthInSeconds > 0.0)
        {
            // Saved with a length but without its audio (the file was gone when it was saved).
            sample.missingAudio = "its audio";
        }
    }
}

} // namespace orvel
