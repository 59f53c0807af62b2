/*
 * Draws one stem per note for the chosen lane and lets the pointer change the values. Painting and
 * editing share the same beat-to-x mapping and plot area, so a note is picked where it is drawn. A
 * press opens a stroke on the data source, drags edit within it, and release, a change of source
 * or destruction closes it. Note values live in the source and are read afresh for each paint and
 * edit. While any note is selected, unselected ones are dimmed and cannot be edited.
 */
#include "ui/widgets/VelocityLaneComponent.h"

#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <cmath>

namespace orvel
{

namespace
{

constexpr float velocityLaneReach = 8.0f;       // pixels: notes farther from the pointer are out of reach
constexpr float velocityLaneSelectedBias = 0.5f; // pixels an unselected note must be closer to win over a selected one
// The toggle ends at x = 28 at full width, so the plot starts 4 pixels to its right.
constexpr float velocityLaneToggleInset = 32.0f;

const char* velocityLaneModeText (int mode)
{
    switch (mode)
    {
        case VelocityLaneComponent::aftertouchMode: return "AT";
        case VelocityLaneComponent::pressureMode:   return "Prs";
        case VelocityLaneComponent::slideMode:      return "Sld";
        case VelocityLaneComponent::pitchBendMode:  return "PB";
        default:                                    return "Vel";
    }
}

} // namespace

VelocityLaneComponent::VelocityLaneComponent()
{
    setTitle ("Velocity Editor");
    setDescription ("Note velocity editor");
    laneToggle.setTitle ("Lane Mode");
    laneToggle.setTooltip ("Switch between velocity and the note expression lanes");
    laneToggle.onClick = [this] { cycleLaneMode(); };
    addChildComponent (laneToggle);
}

VelocityLaneComponent::~VelocityLaneComponent()
{
    // Closes a stroke still open, so the source must be alive at this point or have been replaced
    // through setDataSource before.
    endStroke();
}

void VelocityLaneComponent::setDataSource (VelocityLaneDataSource* source)
{
    // Must precede the assignment, so that the old source, which saw the stroke begin, also sees
    // it end.
    endStroke();
    dataSource = source;
    expressionAvailable = source != nullptr && (source->hasAftertouch() || source->hasMpeExpression());
    // Visibility affects more than the button: getPlotLeft reserves room for the toggle while it
    // is visible.
    laneToggle.setVisible (expressionAvailable);
    resized();
    repaint();
}

void VelocityLaneComponent::setAccentColour (juce::Colour colour)
{
    accentColour = colour;
    repaint();
}

void VelocityLaneComponent::cycleLaneMode()
{
    const bool mpe = dataSource != nullptr && dataSource->hasMpeExpression();
    switch (laneMode)
    {
        case velocityMode:   laneMode = aftertouchMode; break;
        // Pressure, slide and pitch bend follow only for a source with MPE expression; otherwise
        // the cycle is velocity, aftertouch, velocity.
        case aftertouchMode: laneMode = mpe ? pressureMode : velocityMode; break;
        case pressureMode:   laneMode = slideMode; break;
        case slideMode:      laneMode = pitchBendMode; break;
        default:             laneMode = velocityMode; break;
    }
    laneToggle.setButtonText (velocityLaneModeText (laneMode));
    repaint();
}

//==============================================================================
float VelocityLaneComponent::getPlotLeft() const
{
    if (dataSource == nullptr)
        return 0.0f;
    float inset = dataSource->getLeftInset();
    if (laneToggle.isVisible())
        inset = juce::jmax (inset, velocityLaneToggleInset);
    // Needed before the clamp: comparisons with NaN are false, so jlimit would pass it through
    // into the coordinates.
    if (! std::isfinite (inset))
        inset = 0.0f;
    return juce::jlimit (0.0f, (float) getWidth(), inset);
}

float VelocityLaneComponent::xForBeat (double beat) const
{
    const float left = getPlotLeft();
    if (dataSource == nullptr)
        return left;
    const double length = dataSource->getLengthBeats();
    const double zoom = dataSource->getZoom();
    const double span = zoom != 0.0 ? length / zoom : 0.0;
    // Written as negated comparisons so that NaN fails too. Without a usable span all beats fall
    // on the plot's left edge.
    if (! (length > 0.0) || ! (span > 0.0) || ! std::isfinite (span))
        return left;
    const double width = getWidth() - left;
    // With length 16 and zoom 2 the view spans 8 beats. For a plot 400 wide starting at x = 32 and
    // a view start of 4, beat 6 lies at 32 + 2 * 400 / 8 = 132. Beats outside the view give x
    // outside the plot.
    return (float) (left + (beat - (double) dataSource->getViewStart()) * width / span);
}

juce::Rectangle<float> VelocityLaneComponent::getPlotArea() const
{
    const float h = (float) getHeight();
    const float top = juce::jmin (h, 2.0f);
    // The margins give way in a very low lane: a height of 3 leaves top 2, bottom 1 and a plot
    // height of 0, not a negative one.
    const float bottom = juce::jmin (h - top, 2.0f);
    const float left = getPlotLeft();
    return { left, top, (float) getWidth() - left, h - top - bottom };
}

float VelocityLaneComponent::yForValue (float value) const
{
    const auto plot = getPlotArea();
    // Pitch bend runs from -1 at the bottom to 1 at the top. In a lane 60 high the plot is 56 high
    // from y = 2, so a bend of 0.5 lies at 2 + 0.25 * 56 = 16.
    if (laneMode == pitchBendMode)
        return plot.getY() + (1.0f - juce::jlimit (-1.0f, 1.0f, value)) * 0.5f * plot.getHeight();
    return plot.getBottom() - juce::jlimit (0.0f, 1.0f, value) * plot.getHeight();
}

// Requires a data source. The velocity is passed in because it comes with the note, while the
// expression values are looked up by id.
float VelocityLaneComponent::valueOf (int id, float velocity) const
{
    switch (laneMode)
    {
        case aftertouchMode: return dataSource->getAftertouch (id);
        case pressureMode:   return dataSource->getPressure (id);
        case slideMode:      return dataSource->getSlide (id);
        case pitchBendMode:  return dataSource->getPitchBend (id);
        default:             return velocity;
    }
}

//==============================================================================
void VelocityLaneComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    laneToggle.setBounds (2, 8, juce::jmax (0, juce::jmin (w, 30) - 4), juce::jmax (0, h - 16));
}

void VelocityLaneComponent::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::getBackgroundColour().darker (0.15f));
    g.setColour (ThemePalette::getSurfaceColour().brighter (0.1f));
    g.fillRect (0, 0, getWidth(), 1);

    if (dataSource == nullptr)
        return;

    const auto plot = getPlotArea();
    const bool bipolar = laneMode == pitchBendMode;

    // Reference lines with their labels.
    struct ReferenceLine
    {
        float value;
        const char* label;
    };
    static constexpr ReferenceLine unipolarLines[] { { 1.0f, "127" }, { 0.75f, "96" }, { 0.5f, "64" }, { 0.25f, "32" } };
    static constexpr ReferenceLine bipolarLines[] { { 1.0f, "+1" }, { 0.5f, "+.5" }, { 0.0f, "0" }, { -0.5f, "-.5" }, { -1.0f, "-1" } };
    const auto secondary = ThemePalette::getSecondaryTextColour();
    g.setFont (OrvelLookAndFeel::getFont (1, 8.0f));
    // A generic lambda, because the two line tables are arrays of different lengths and so of
    // different types.
    const auto drawLines = [&] (const auto& lines)
    {
        for (const auto& line : lines)
        {
            const float y = yForValue (line.value);
            g.setColour (secondary.withAlpha (bipolar && line.value == 0.0f ? 0.5f : 0.2f));
            g.drawHorizontalLine (juce::roundToInt (y), plot.getX(), plot.getRight());
            g.setColour (secondary.withAlpha (0.35f));
            g.drawText (line.label, juce::Rectangle<float> (plot.getX() + 2.0f, y - 6.0f, 24.0f, 12.0f),
                        juce::Justification::centredLeft, false);
        }
    };
    if (bipolar)
        drawLines (bipolarLines);
    else
        drawLines (unipolarLines);

    juce::Colour colour = accentColour;
    switch (laneMode)
    {
        case aftertouchMode: colour = ThemePalette::getExpressionLaneColour(); break;
        case pressureMode:   colour = ThemePalette::getSourceColour (1); break;
        case slideMode:      colour = ThemePalette::getSourceColour (3); break;
        case pitchBendMode:  colour = ThemePalette::getSourceColour (4); break;
        default: break;
    }

    const auto notes = dataSource->getNotes();
    bool anySelected = false;
    for (const auto& n : notes)
        anySelected = anySelected || n.selected;

    // Pitch bend stems grow up or down from the zero line, the others up from the bottom.
    const float baseline = bipolar ? yForValue (0.0f) : plot.getBottom();
    for (const auto& n : notes)
    {
        const float x = xForBeat (n.beat);
        // The dots have a radius of 3.5, so notes just past an edge are still drawn for the part
        // that shows.
        if (x < plot.getX() - 4.0f || x > plot.getRight() + 4.0f)
            continue;
        const float alpha = (! anySelected || n.selected) ? 1.0f : 0.3f;
        const float y = yForValue (valueOf (n.id, n.velocity));
        g.setColour (colour.withMultipliedAlpha (0.7f * alpha));
        g.drawLine (x, baseline, x, y, 2.0f);
        g.setColour (colour.withMultipliedAlpha (alpha));
        g.fillEllipse (x - 3.5f, y - 3.5f, 7.0f, 7.0f);
    }
}

//==============================================================================
void VelocityLaneComponent::editAt (juce::Point<float> position, float penPressure)
{
    // Callers guarantee a data source. The local copy must live through the search, as candidate
    // points into it.
    const auto notes = dataSource->getNotes();
    if (notes.empty())
        return;
    const auto plot = getPlotArea();
    if (! (plot.getHeight() > 0.0f))
        return;   // no plot height: no value could be read from the position

    bool anySelected = false;
    for (const auto& n : notes)
        anySelected = anySelected || n.selected;

    const VelocityLaneDataSource::LaneNote* candidate = nullptr;
    float best = velocityLaneReach;
    for (const auto& n : notes)
    {
        const float d = std::abs (position.x - xForBeat (n.beat));
        // Picks the nearest note within reach, with the bias toward selected ones applied in
        // either list order: here a closer unselected note must beat a selected candidate by more
        // than the bias, and the branch below lets a slightly farther selected note replace an
        // unselected one. At equal distance, as in a chord, a selected note wins; without a
        // selection the first in the list stays.
        if (d < best)
        {
            const bool keepSelected = anySelected && candidate != nullptr && candidate->selected && ! n.selected;
            if (! keepSelected || d < best - velocityLaneSelectedBias)
            {
                candidate = &n;
                best = d;
            }
        }
        else if (d <= best + velocityLaneSelectedBias && anySelected && n.selected && candidate != nullptr && ! candidate->selected)
        {
            candidate = &n;
            best = d;
        }
    }
    // With a selection, a nearest note outside it means no edit at all, not a jump to a selected
    // note farther off.
    if (candidate == nullptr || (anySelected && ! candidate->selected))
        return;

    // Inverse of yForValue. With a plot from y = 2 to 58, a pointer at y = 30 gives 28 / 56 = 0.5,
    // and the readout truncates 63.5 to 63. Positions beyond the plot clamp to 0 or 1.
    const float unipolar = juce::jlimit (0.0f, 1.0f, (plot.getBottom() - position.y) / plot.getHeight());
    const int id = candidate->id;
    juce::String readout;
    switch (laneMode)
    {
        case aftertouchMode:
            dataSource->setAftertouch (id, unipolar);
            readout = "Aftertouch: " + juce::String ((int) (unipolar * 127.0f));
            break;
        case pressureMode:
            dataSource->setPressure (id, unipolar);
            readout = "Pressure: " + juce::String ((int) (unipolar * 127.0f));
            break;
        case slideMode:
            dataSource->setSlide (id, unipolar);
            readout = "Slide: " + juce::String ((int) (unipolar * 127.0f));
            break;
        case pitchBendMode:
        {
            // The same plot at y = 16 gives 1 - 2 * 14 / 56 = 0.5, shown as 50%.
            const float bend = juce::jlimit (-1.0f, 1.0f, 1.0f - 2.0f * (position.y - plot.getY()) / plot.getHeight());
            dataSource->setPitchBend (id, bend);
            readout = "Pitch Bend: " + juce::String ((int) (bend * 100.0f)) + "%";
            break;
        }
        default:
        {
            // Valid pen pressure replaces the height of the pointer, in the velocity lane alone; a
            // negative value means that there is none.
            const float value = penPressure >= 0.0f ? juce::jmin (penPressure, 1.0f) : unipolar;
            dataSource->setVelocity (id, value);
            readout = "Velocity: " + juce::String ((int) (value * 127.0f));
            break;
        }
    }
    if (onStatusText)
        onStatusText (readout);
    repaint();
}

void VelocityLaneComponent::mouseDown (const juce::MouseEvent& e)
{
    if (dataSource == nullptr)
        return;
    dragging = true;
    // Opened before the first edit, so that a plain click is also enclosed in a stroke.
    dataSource->beginStroke();
    editAt (e.position, e.isPressureValid() ? e.pressure : -1.0f);
}

void VelocityLaneComponent::mouseDrag (const juce::MouseEvent& e)
{
    // Replacing the source in mid-drag clears dragging, so the rest of that gesture does not edit
    // the new source.
    if (dragging && dataSource != nullptr)
        editAt (e.position, e.isPressureValid() ? e.pressure : -1.0f);
}

void VelocityLaneComponent::mouseUp (const juce::MouseEvent&)
{
    if (! dragging)
        return;
    // The stroke is closed before the callbacks run, so onEditFinished finds the edit complete on
    // the source.
    endStroke();
    if (onStatusText)
        onStatusText ({});
    if (onEditFinished)
        onEditFinished();
}

void VelocityLaneComponent::endStroke()
{
    // The flag pairs each end with an earlier beginStroke, which makes repeated calls harmless.
    if (dragging && dataSource != nullptr)
        dataSource->endStroke();
    dragging = false;
}

} // namespace orvel
