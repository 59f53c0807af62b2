/*
 * Presents drum hits as notes for a velocity lane and writes edited velocities back. Each note
 * carries an id made from its lane and index, which setVelocity splits again to find the hit. Hits
 * are read and written under the node's mutex. Between beginStroke and endStroke, writes are tied
 * to the rhythm and state that were current at the start.
 */
#include "ui/rhythm/RhythmVelocityDataSource.h"

#include "composition/sources/Rhythm.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

RhythmEditorPanel::RhythmVelocityDataSource::RhythmVelocityDataSource (RhythmEditorPanel& o) : owner (o) {}

RhythmEditorPanel::RhythmVelocityDataSource::~RhythmVelocityDataSource() = default;

std::vector<VelocityLaneDataSource::LaneNote> RhythmEditorPanel::RhythmVelocityDataSource::getNotes()
{
    std::vector<LaneNote> result;
    auto* rhythm = owner.getRhythm();
    if (rhythm == nullptr)
        return result;

    const auto& grid = owner.grid;
    // A selected lane outside the valid range becomes -1, which lets all lanes through.
    const int only = grid.selectedLane >= 0 && grid.selectedLane < RhythmState::numLanes ? grid.selectedLane : -1;
    {
        const CompositionNode::GraphLock lock (rhythm->nodeMutex);
        const auto& state = rhythm->states[(size_t) rhythm->getActiveState()];
        for (int lane = 0; lane < RhythmState::numLanes; ++lane)
        {
            if (only >= 0 && lane != only)
                continue;
            const auto& hits = state.lanes[(size_t) lane].hits;
            // Index 1 << 24 in lane 0 would get the same id as index 0 in lane 1, so counting
            // stops at the stride.
            const int count = (int) std::min<size_t> (hits.size(), (size_t) hitIdStride);
            for (int i = 0; i < count; ++i)
            {
                // With nothing selected in the grid, every hit counts as selected.
                const bool selected = grid.selectedHits.empty() || grid.selectedHits.count ({ lane, i }) > 0;
                result.push_back ({ hits[(size_t) i].start, hits[(size_t) i].velocity, selected, makeId (lane, i) });
            }
        }
    }
    // Runs on the copied notes after the lock is released. Hits on the same beat stay in lane
    // order, and ids still fit because they travel with the notes.
    std::stable_sort (result.begin(), result.end(), [] (const LaneNote& a, const LaneNote& b) { return a.beat < b.beat; });
    return result;
}

void RhythmEditorPanel::RhythmVelocityDataSource::setVelocity (int id, float value)
{
    auto* rhythm = owner.getRhythm();
    if (rhythm == nullptr || id < 0 || ! std::isfinite (value))
        return;
    // Undoes makeId: 33554437 is 2 * 16777216 + 5, so lane 2, index 5.
    const int lane = id / hitIdStride, index = id % hitIdStride;
    if (lane >= RhythmState::numLanes)
        return;

    const CompositionNode::GraphLock lock (rhythm->nodeMutex);
    const int active = rhythm->getActiveState();
    if (strokeState >= 0 && (rhythm != strokeRhythm || active != strokeState))
        return;   // the ids of this stroke belong to a state no longer shown
    auto& hits = rhythm->states[(size_t) active].lanes[(size_t) lane].hits;
    // The lane may have fewer hits than when the id was handed out.
    if ((size_t) index < hits.size())
        hits[(size_t) index].velocity = std::clamp (value, 0.01f, 1.0f);
}

double RhythmEditorPanel::RhythmVelocityDataSource::getLengthBeats()
{
    // The grid's layout length, so the lane's time axis lines up with the grid's.
    return owner.getRhythm() != nullptr ? owner.grid.getLayout().length : 4.0;
}

float RhythmEditorPanel::RhythmVelocityDataSource::getZoom() { return owner.grid.zoom; }
float RhythmEditorPanel::RhythmVelocityDataSource::getViewStart() { return owner.grid.viewStart; }

void RhythmEditorPanel::RhythmVelocityDataSource::beginStroke()
{
    // Without a bound rhythm this still leaves no earlier stroke in force.
    endStroke();
    if (auto* rhythm = owner.getRhythm())
    {
        strokeRhythm = rhythm;
        strokeState = rhythm->getActiveState();
    }
}

void RhythmEditorPanel::RhythmVelocityDataSource::endStroke()
{
    strokeRhythm = nullptr;
    strokeState = -1;
}

} // namespace orvel
