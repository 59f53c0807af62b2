#pragma once

#include "ui/widgets/VelocityLaneDataSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

/** The strip under a note grid in which the user draws each note's velocity and, where the source
    offers them, its aftertouch, pressure, slide and pitch bend. A stem and a dot per note stand at
    the note's start on the grid's time axis; a press or a stroke across the lane sets the value of
    the note nearest the pointer (within 8 pixels; while notes are selected, only selected notes).

    The lane keeps no notes: every paint and edit asks the source again. The owner destroys the
    lane before its source, or clears the source first. Message thread only. */
class VelocityLaneComponent : public juce::Component
{
public:
    enum LaneMode
    {
        velocityMode = 0,
        aftertouchMode,
        pressureMode,
        slideMode,
        pitchBendMode
    };

    VelocityLaneComponent();
    ~VelocityLaneComponent() override;

    /** Called when the mouse is released after a press with a source bound. */
    std::function<void()> onEditFinished;
    /** The value readout while the user edits ("Velocity: 96"), an empty text at the release. */
    std::function<void (const juce::String&)> onStatusText;

    /** Binds a source (or none). The mode button shows when the source offers any expression;
        the mode itself is kept. */
    void setDataSource (VelocityLaneDataSource* source);
    VelocityLaneDataSource* getDataSource() const noexcept { return dataSource; }
    void setAccentColour (juce::Colour colour);
    juce::Colour getAccentColour() const noexcept { return accentColour; }

    int getLaneMode() const noexcept { return laneMode; }
    /** Moves to the next mode: Vel, AT, then Prs, Sld and PB when MPE expression is offered. */
    void cycleLaneMode();

    /** Geometry in the lane's own coordinates. */
    float getPlotLeft() const;
    float xForBeat (double beat) const;
    juce::Rectangle<float> getPlotArea() const;
    /** The y of a value: 0..1, or -1..1 in the pitch-bend mode. */
    float yForValue (float value) const;

    /** The mode button ("Vel", "AT", "Prs", "Sld", "PB"). */
    juce::TextButton laneToggle { "Vel" };

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

private:
    void editAt (juce::Point<float> position, float penPressure);
    float valueOf (int id, float velocity) const;
    void endStroke();

    VelocityLaneDataSource* dataSource = nullptr;
    juce::Colour accentColour { 0xff4fc3f7 };
    int laneMode = velocityMode;
    bool expressionAvailable = false;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelocityLaneComponent)
};

} // namespace orvel
