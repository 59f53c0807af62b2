#pragma once

#include <vector>

namespace orvel
{

/** What a velocity lane reads and edits of the note editor above it. Each note is known by an id
    of the source's own, which the lane hands back unchanged; the setters clamp and lock for
    themselves. Message thread. */
class VelocityLaneDataSource
{
public:
    /** One note as the lane shows it. */
    struct LaneNote
    {
        double beat = 0.0;
        float velocity = 0.0f;
        bool selected = false;   // selected in the editor above
        int id = -1;
    };

    virtual ~VelocityLaneDataSource() = default;

    virtual std::vector<LaneNote> getNotes() = 0;
    virtual void setVelocity (int id, float value) = 0;
    /** The length of the edited notes' time span in beats. */
    virtual double getLengthBeats() = 0;
    /** The horizontal zoom of the editor above: it shows length / zoom beats. */
    virtual float getZoom() = 0;
    /** The beat at the left edge of the time axis. */
    virtual float getViewStart() = 0;
    /** Pixels at the lane's left before the time axis begins (the editor's key or name column). */
    virtual float getLeftInset() = 0;
    virtual bool hasAftertouch() = 0;
    virtual float getAftertouch (int id) = 0;
    virtual void setAftertouch (int id, float value) = 0;
    /** Pressure, slide and pitch bend are offered. */
    virtual bool hasMpeExpression() = 0;
    virtual float getPressure (int id) = 0;
    virtual void setPressure (int id, float value) = 0;
    virtual float getSlide (int id) = 0;
    virtual void setSlide (int id, float value) = 0;
    virtual float getPitchBend (int id) = 0;
    virtual void setPitchBend (int id, float value) = 0;

    /** A stroke begins (the press) and ends (the release): the ids handed out between the two stay
        valid for the source, which may keep other writers off its notes meanwhile. */
    virtual void beginStroke() {}
    virtual void endStroke() {}
};

} // namespace orvel
