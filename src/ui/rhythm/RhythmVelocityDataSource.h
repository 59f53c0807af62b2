#pragma once

#include "ui/rhythm/RhythmEditorPanel.h"
#include "ui/widgets/VelocityLaneDataSource.h"

namespace orvel
{

/** The velocity lane's view of the Rhythm editor: the hits of the bound Rhythm's active state
    (only the grid's selected lane when one is selected), aligned with the drum grid's time axis.

    A hit's id is lane x hitIdStride + its index in the lane. The stride leaves room for every
    hit a lane can hold, so no two hits share an id; ids are never saved. A stroke whose state
    stopped being the active one writes nothing more. Message thread. */
class RhythmEditorPanel::RhythmVelocityDataSource : public VelocityLaneDataSource
{
public:
    static constexpr int hitIdStride = 1 << 24;

    explicit RhythmVelocityDataSource (RhythmEditorPanel& owner);
    ~RhythmVelocityDataSource() override;

    static int makeId (int lane, int index) noexcept { return lane * hitIdStride + index; }

    std::vector<LaneNote> getNotes() override;
    /** Sets a hit's velocity, held to 0.01..1, under the node mutex; unknown ids are ignored. */
    void setVelocity (int id, float value) override;
    double getLengthBeats() override;
    float getZoom() override;
    float getViewStart() override;
    float getLeftInset() override { return DrumGrid::labelColumnWidth; }
    bool hasAftertouch() override { return false; }
    float getAftertouch (int) override { return 0.0f; }
    void setAftertouch (int, float) override {}
    bool hasMpeExpression() override { return false; }
    float getPressure (int) override { return 0.0f; }
    void setPressure (int, float) override {}
    float getSlide (int) override { return 0.0f; }
    void setSlide (int, float) override {}
    float getPitchBend (int) override { return 0.0f; }
    void setPitchBend (int, float) override {}

    void beginStroke() override;
    void endStroke() override;

private:
    RhythmEditorPanel& owner;
    Rhythm* strokeRhythm = nullptr;
    int strokeState = -1;   // the active state when the stroke began; -1 without a stroke
};

} // namespace orvel
