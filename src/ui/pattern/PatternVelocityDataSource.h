#pragma once

#include "ui/pattern/PatternEditorPanel.h"
#include "ui/widgets/VelocityLaneDataSource.h"

namespace orvel
{

/** The velocity lane's view of the Pattern editor: the notes of the bound Pattern's active state
    (id = the note's index in the state's list), aligned with the piano roll's time axis, with all
    four expression lanes. While a stroke is open the Pattern's mutation pass is held off, so the
    ids the lane was given keep naming the same notes; a stroke whose state stopped being the
    active one (a Sequencer switched states) writes nothing more. Message thread. */
class PatternEditorPanel::PatternVelocityDataSource : public VelocityLaneDataSource
{
public:
    explicit PatternVelocityDataSource (PatternEditorPanel& owner);
    ~PatternVelocityDataSource() override;

    /** The grid's keyboard column. */
    static constexpr float keyboardInset = 32.0f;

    std::vector<LaneNote> getNotes() override;
    void setVelocity (int id, float value) override;
    double getLengthBeats() override;
    float getZoom() override;
    float getViewStart() override;
    float getLeftInset() override { return keyboardInset; }
    bool hasAftertouch() override { return true; }
    float getAftertouch (int id) override;
    void setAftertouch (int id, float value) override;
    bool hasMpeExpression() override { return true; }
    float getPressure (int id) override;
    void setPressure (int id, float value) override;
    float getSlide (int id) override;
    void setSlide (int id, float value) override;
    float getPitchBend (int id) override;
    void setPitchBend (int id, float value) override;

    void beginStroke() override;
    void endStroke() override;

private:
    float readField (int id, float PatternNote::*field) const;
    void writeField (int id, float PatternNote::*field, float value, float lowest, float highest);

    PatternEditorPanel& owner;
    Pattern* strokePattern = nullptr;   // the Pattern an open stroke holds its gesture on
    int strokeState = -1;               // the active state when the stroke began; -1 without a stroke
};

} // namespace orvel
