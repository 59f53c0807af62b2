#pragma once

#include "song/SongTempoMap.h"
#include "song/model/SongAutomationLane.h"

#include <vector>

namespace orvel::engine
{
class TempoSequence;
}

namespace orvel::song
{

class SongDocument;

/** The song's tempo as a list of points built from the song tempo and its tempo lane. Never
    changed after it is built, so the clock thread reads it through a pointer to const. */
class SongTempoPointMap final : public SongTempoMap
{
public:
    struct Point
    {
        double beat = 0.0;
        double bpm = 120.0;
        bool step = true; // holds until the next point; false ramps linearly to it
    };

    SongTempoPointMap() = default;
    /** Takes points in ascending beat order, as buildSongTempoMap makes them. */
    explicit SongTempoPointMap (std::vector<Point> pointsInOrder) : points (std::move (pointsInOrder)) {}

    const std::vector<Point>& getPoints() const noexcept { return points; }

    /** True for an empty map and when every tempo is within 1e-6 of the first. */
    bool isConstant() const noexcept;

    /** Binary search; allocates and locks nothing. */
    double getBpmAtBeat (double beat) const override;

    /** Writes the points into an edit's tempo sequence (step points with curve 1, ramps with 0)
        without remapping the edit's content. False, changing nothing, for an empty map or a
        sequence that already holds these points. Message thread. */
    bool applyToTempoSequence (engine::TempoSequence& sequence) const;

private:
    std::vector<Point> points;
};

/** The map for a song tempo (120 when not finite, limited to the engine's 20..999) and the first
    song tempo lane among the lanes: outside the lane's enabled envelopes the tempo is the base,
    inside them the lane's values, curved segments as seven straight pieces each. */
SongTempoPointMap buildSongTempoMap (double songTempo, const std::vector<SongAutomationLane>& lanes);
/** The map for a document's tempo and its song-level lanes. */
SongTempoPointMap buildSongTempoMap (const SongDocument& document);

} // namespace orvel::song
