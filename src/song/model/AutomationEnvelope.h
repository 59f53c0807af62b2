#pragma once

#include "song/model/AutomationPoint.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <optional>
#include <vector>

namespace orvel::song
{

/** The value of a segment from `left` to a point at `rightBeat` with `rightValue`, at offset x:
    step holds the left value, linear and curved move towards the right value (a curve bends by
    the exponent 2^(4 x curve), over the window curveStart..curveEnd of that curve). 0..1. */
float interpolateSegment (const AutomationPoint& left, double rightBeat, float rightValue, double x) noexcept;

/** A stretch of song time, startBeat up to (not including) startBeat + lengthBeats, carrying
    breakpoints with offsets from its start. Kept sorted; lookups are binary searches and allocate
    nothing. A new envelope has a fresh id, start 0, length 4, no points and is enabled. */
struct AutomationEnvelope
{
    static constexpr double maxBeat = 1.0e9;
    static constexpr size_t maxPoints = 1000000;

    juce::Uuid id;
    double startBeat = 0.0;
    double lengthBeats = 4.0;
    std::vector<AutomationPoint> points;
    bool enabled = true;

    /** Repairs the envelope in place: times and values into range (non-finite numbers to their
        defaults), at most maxPoints points, sorted by beat, and of points within 1e-10 beat of
        each other only the last one kept. Every writer calls it before an envelope is stored. */
    void sanitise();

    /** The value at an offset from the start, whatever the coverage and the enabled flag: no
        points give 0, offsets outside the points give the nearest end point's value. */
    float valueAt (double offset) const noexcept;

    /** A segment for valueAt that names none: the lookup then searches from where the offset
        would lie were the points spread evenly, reading nothing near a stale position. */
    static constexpr size_t unknownSegment = ~(size_t) 0;

    /** valueAt, trying first the segment a previous call left in `segment` (the index of the
        segment's right point) and the one after it, and searching outwards from there only when
        neither holds the offset. Any number is a safe start; the found segment is written back, so offsets that
        move forward a little at a time cost no search. On points in beat order only the two
        points around the offset are read (and the first point when the offset lies on a point
        or after the last one). */
    float valueAt (double offset, size_t& segment) const noexcept;

    /** Requests from memory the points valueAt (offset, segment) will read (the segment it tries
        first and the one its search starts at), without waiting for them, so that a reader with
        many envelopes to look up can overlap their cache misses. */
    void prefetchFor (double offset, size_t segment) const noexcept;

    /** The value at a song beat: only when enabled, with points, and covering that beat. */
    std::optional<float> valueAtBeat (double songBeat) const noexcept;

    /** A point at an offset that can be inserted there without changing the envelope's shape. */
    AutomationPoint pointAt (double offset) const noexcept;

    /** The part of the envelope inside the song range from..to as a new envelope (fresh id) whose
        points are relative to its own start and follow the source's shape exactly. */
    AutomationEnvelope slice (double from, double to) const;

    /** The "AutomationEnvelope" tree. */
    juce::ValueTree toValueTree() const;
    /** Reads an "AutomationEnvelope" tree and sanitises it; any other tree gives a new envelope,
        disabled. Missing "lengthBeats" reads as 0. */
    static AutomationEnvelope fromValueTree (const juce::ValueTree& tree);

private:
    /** The index of the first point whose beat is greater than the offset. */
    size_t firstPointAfter (double offset) const noexcept;
    /** Where valueAt's search starts after a jump: the segment the offset would lie in were the
        points spread evenly over the envelope. */
    size_t estimatedSegment (double offset, size_t hint) const noexcept;
};

} // namespace orvel::song
