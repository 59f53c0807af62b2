#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <memory>
#include <vector>
#include "engine/RetiredObjects.h"

namespace orvel::engine
{

class Edit;

/** The edit's tempo map and time signature, bound to the "TEMPOSEQUENCE" tree: "TEMPO" children
    {startBeat, bpm, curve} in beat order, the first at beat 0. A point's curve is 1 for a step
    (its tempo holds until the next point) and 0 for a ramp (the tempo changes linearly in beats
    towards the next point's); the last point holds for ever. Beats and seconds convert in closed
    form (a linear ramp in beats is a logarithm in time).

    Edited on the message thread; every change publishes an immutable snapshot, so conversions are
    lock-free and allocation-free on any thread. Replaced snapshots are freed on the message
    thread once at least 500 ms out of use. */
class TempoSequence : private juce::ValueTree::Listener
{
public:
    static constexpr double minBpm = 20.0, maxBpm = 999.0, defaultBpm = 120.0;

    struct TempoPoint
    {
        double startBeat = 0.0;
        double bpm = defaultBpm;
        float curve = 1.0f; // 1 step, 0 linear ramp towards the next point
    };

    TempoSequence (Edit&, const juce::ValueTree& state);
    ~TempoSequence() override;

    juce::ValueTree state;

    int getNumTempos() const noexcept;
    /** The point at an index in beat order (the first point for an index out of range). */
    TempoPoint getTempo (int index) const noexcept;

    /** Adds a point after the first (undoable), keeping beat order; the tempo is clamped to
        20..999 BPM and the curve to 0..1. Refused (-1) when the beat or tempo is not finite or
        not above 0, the curve not finite, or a point already lies at that beat. Returns the new
        point's index. Nothing is remapped: clips keep their times. */
    int insertTempo (double beat, double bpm, float curve);
    /** Removes a point other than the first (undoable); false for any other index. */
    bool removeTempo (int index);

    /** Replaces the whole map in one undoable step that publishes one snapshot: the first point
        stays at beat 0 and takes the first given tempo and curve, every other point is removed,
        and the rest of the given points follow in beat order. Points insertTempo would refuse
        (and repeats of a beat) are left out. Returns how many of the given points after the
        first were kept. Nothing is remapped. */
    int replaceTempos (const std::vector<TempoPoint>& points);

    /** Counts the snapshots published so far: it changes whenever the map or the time signature
        is read again from the tree. */
    juce::uint64 getSnapshotCount() const noexcept { return snapshotCount.load (std::memory_order_relaxed); }

    double getStartBpm() const noexcept { return getTempo (0).bpm; }
    /** Clamped to 20..999 BPM; not finite or not above 0 leaves the tempo unchanged (false). */
    bool setStartBpm (double bpm);
    float getStartCurve() const noexcept { return getTempo (0).curve; }
    /** Clamped to 0..1; not finite is refused (false). */
    bool setStartCurve (float curve);

    int getTimeSigNumerator() const noexcept { return numeratorLive.load(); }
    int getTimeSigDenominator() const noexcept { return denominatorLive.load(); }
    /** Numerator 1..32, denominator a power of two up to 32; false otherwise. */
    bool setTimeSignature (int numerator, int denominator);

    /** Seconds at a beat; before beat 0 the first tempo continues. */
    double toTime (double beats) const noexcept;
    /** Beats at a time in seconds; the inverse of toTime. */
    double toBeats (double seconds) const noexcept;
    double getBpmAtBeat (double beats) const noexcept;
    double getBpmAt (double seconds) const noexcept { return getBpmAtBeat (toBeats (seconds)); }

private:
    /** One point with what its section needs for the conversions. */
    struct Section
    {
        double beat, time, bpm;
        double slope; // BPM per beat towards the next point; 0 for a step or the last point
        float curve;
    };

    struct Snapshot
    {
        std::vector<Section> sections; // never empty, beat and time ascending
    };

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override;
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override;
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override;
    void readFromState();
    void publish (std::unique_ptr<Snapshot>);
    juce::ValueTree getTempoTree (int index) const;
    juce::ValueTree getFirstTempoTree();
    const Snapshot& snapshot() const noexcept { return *live.load (std::memory_order_acquire); }

    Edit& edit;
    juce::ValueTree timeSig;
    std::unique_ptr<Snapshot> current;
    std::atomic<const Snapshot*> live { nullptr };
    RetiredObjects<Snapshot> retired;
    std::atomic<int> numeratorLive { 4 }, denominatorLive { 4 };
    std::atomic<juce::uint64> snapshotCount { 0 };
    /** Set while a batch edits the tree: the tree is read once at its end. */
    bool batching = false;

    JUCE_DECLARE_NON_COPYABLE (TempoSequence)
};

} // namespace orvel::engine
