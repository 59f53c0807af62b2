/*
 * Draws and edits the breakpoints of one automation source against a zoomable range of beats.
 * Breakpoint values are shares of the routed target's range, turned into that target's numbers and
 * unit for display and back again for typing. Mouse presses, drags and double-clicks change the
 * source directly, and reportEdit then tells the owner, once per press for drags and drawn curves.
 * Every view change goes through clampView, which keeps zoom, visible beats and scroll bar in
 * agreement. A timer polls the route, the recording state and the transport, so changes made
 * elsewhere appear without a call to this panel.
 */
#include "ui/song/automation/AutomationLanePanel.h"

#include "composition/modulation/ModulationMatrix.h"
#include "core/project/OrvelProject.h"
#include "song/SongArrangement.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"
#include "ui/main/commands/DialogOwner.h"
#include "ui/song/automation/AutomationEditorWindow.h"

#include <cmath>
#include <cstdlib>
#include <utility>

namespace orvel
{

namespace
{
/** Decimals that show a value of a range this wide to about a thousandth of it. */
int decimalsFor (float span) noexcept
{
    // A span of 72 gets one decimal and a span of 1 gets two; wide ranges show whole numbers.
    return span >= 100.0f ? 0 : span >= 10.0f ? 1 : span >= 1.0f ? 2 : 3;
}

juce::String numberText (float value, float span)
{
    // "-0.0" reads as a different value from "0.0".
    const auto text = juce::String (value, decimalsFor (span));
    // The test matches text made up of nothing but minus signs, zeros and points. With a span of
    // 1, -0.004 prints as "-0.00" and becomes "0.00", while "-0.01" keeps its sign.
    return text.containsOnly ("-0.") ? text.removeCharacters ("-") : text;
}
} // namespace

// The handlers look the source up again on each call instead of keeping a raw pointer, because the
// source may be deleted while the panel is open.
AutomationLanePanel::AutomationLanePanel (AutomationSource* sourceToEdit, ModulationMatrix* matrixOfSource)
    : source (sourceToEdit), matrix (matrixOfSource)
{
    setTitle ("Automation Editor");
    setDescription ("Parameter automation editor");

    recButton.setClickingTogglesState (true);
    setButtonRole (recButton, ButtonRole::toggle);
    recButton.setTooltip ("Arm automation recording");
    recButton.setColour (juce::TextButton::buttonOnColourId, ThemePalette::getRecordColour().darker (0.4f));
    recButton.onClick = [this]
    {
        auto* s = source.get();
        if (s == nullptr)
        {
            // The click has already flipped the button, so it is put back without a notification.
            recButton.setToggleState (false, juce::dontSendNotification);   // nothing to record
            return;
        }
        if (recButton.getToggleState())
        {
            s->startRecording();
        }
        else
        {
            // Stopping reports the recorded take as an edit; starting reports nothing, since the
            // curve has not changed yet.
            s->stopRecording();
            reportEdit();
        }
        repaint();
    };
    clearButton.setTooltip ("Clear all breakpoints");
    clearButton.onClick = [this]
    {
        if (auto* s = source.get())
        {
            s->clearBreakpoints();
            repaint();
            reportEdit();
        }
    };
    windowButton.setButtonText (juce::String::charToString ((juce::juce_wchar) 0xE89D));
    windowButton.setTooltip ("Open in editor window");
    windowButton.setTitle ("Open in editor window");
    windowButton.onClick = [this] { openWindow(); };

    modeBox.addItem ("Linear", 1);
    modeBox.addItem ("Step", 2);
    modeBox.addItem ("Smooth", 3);
    // The box shows the source's own mode, so it never claims one the curve does not use.
    const int mode = source != nullptr ? juce::jlimit (0, 2, source->getInterpolation()) : 0;
    // Item ids are the mode plus one, because a ComboBox uses id 0 for no selection: mode 2
    // selects id 3, "Smooth". Showing the stored mode sends no notification, so opening the panel
    // does not count as an edit.
    modeBox.setSelectedId (mode + 1, juce::dontSendNotification);
    modeBox.onChange = [this]
    {
        const int id = modeBox.getSelectedId();
        if (auto* s = source.get(); s != nullptr && id >= 1 && id <= 3)
        {
            s->setInterpolation (id - 1);
            repaint();
            reportEdit();
        }
    };

    zoomStrip.scrollBar.setTitle ("Automation scroll");
    zoomStrip.scrollBar.setSingleStepSize (1.0);
    // The bar reports a start beat, which is clamped again because the limits depend on the zoom.
    // clampView writes back to the bar without notifying, so this handler is not called in a loop.
    zoomStrip.onScroll = [this] (double start)
    {
        viewStartBeat = start;
        clampView();
        repaint();
    };
    // The strip has no pointer position over the plot to zoom about, so the beat in the middle of
    // the plot is held still.
    zoomStrip.onZoom = [this] (float factor) { zoomAbout (factor, getPlotArea().getCentreX()); };

    targetLabel.setFont (OrvelLookAndFeel::getFont (1, 11.0f));
    targetLabel.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
    targetLabel.setJustificationType (juce::Justification::centredLeft);
    targetLabel.setInterceptsMouseClicks (false, false);

    valueEditor.setTitle ("Point value");
    valueEditor.setMultiLine (false);
    valueEditor.setFont (OrvelLookAndFeel::getFont (1, 12.0f));
    valueEditor.setJustification (juce::Justification::centred);
    valueEditor.onReturnKey = [this] { commitTypedValue(); };
    valueEditor.onEscapeKey = [this] { closeValueEditor(); };
    // Clicking elsewhere commits like Return; Escape is the way to leave a point unchanged.
    valueEditor.onFocusLost = [this] { commitTypedValue(); };
    // Added hidden, unlike the controls below; editPointValue shows it over a point.
    addChildComponent (valueEditor);

    for (juce::Component* c : { (juce::Component*) &recButton, (juce::Component*) &clearButton, (juce::Component*) &windowButton,
                                (juce::Component*) &modeBox, (juce::Component*) &targetLabel, (juce::Component*) &zoomStrip })
        addAndMakeVisible (c);

    updateViewRange();
    startTimerHz (timerHz);
    timerCallback();   // the target's name at once
}

AutomationLanePanel::~AutomationLanePanel()
{
    stopTimer();
}

// The length of the lane can come from the project's arrangement and clock, so the range is worked
// out again for the new project.
void AutomationLanePanel::setProject (OrvelProject* newProject)
{
    project = newProject;
    updateViewRange();
    repaint();
}

//==============================================================================
ModulationMatrix* AutomationLanePanel::matrixInUse() const
{
    // An explicit matrix wins over the project's own; with neither, the lane counts as not routed.
    if (matrix != nullptr)
        return matrix;
    return project != nullptr ? &project->getModulationMatrix() : nullptr;
}

AutomationLanePanel::Target AutomationLanePanel::getTarget() const
{
    // Without a source, a matrix or a matching route, the Target keeps its default values and is
    // returned like that.
    Target result;
    auto* s = source.get();
    auto* m = s != nullptr ? matrixInUse() : nullptr;
    if (m == nullptr)
        return result;
    // Playback follows the source's first route only.
    for (const auto& route : m->getRoutes())
    {
        if (route.sourceId != s->id)
            continue;
        if (const auto target = m->getTarget (route.targetId))
        {
            const float low = target->getMinimum(), high = target->getMaximum();
            // A range that is empty, reversed or not finite is not taken over, because formatValue
            // and parseValue scale by its span. The name, unit and routed flag are still filled
            // in, so the label can name the target.
            if (std::isfinite (low) && std::isfinite (high) && high > low)
            {
                result.minimum = low;
                result.maximum = high;
            }
            result.name = target->displayName;
            result.unit = target->getUnit();
            result.routed = true;
        }
        // Leaves the loop even if the route's target was not found, so a later route of the same
        // source is not shown in its place.
        break;
    }
    return result;
}

// Maps a share onto the target's range. With a range of -60 to 12 and the unit dB, the span is 72
// and a share of 0.5 gives -60 + 36, shown as "-24.0 dB". A share that is not finite is shown as
// the minimum.
juce::String AutomationLanePanel::formatValue (const Target& target, float share)
{
    const float span = target.maximum - target.minimum;
    const float clamped = std::isfinite (share) ? juce::jlimit (0.0f, 1.0f, share) : 0.0f;
    const auto number = numberText (target.minimum + clamped * span, span);
    return target.unit.isNotEmpty() ? number + " " + target.unit : number;
}

// The reverse of formatValue, giving a share or nothing if the text is not a number within the
// range. For -60 to 12 dB, "-24 dB" loses its unit and gives 36 / 72 = 0.5. The unit may be left
// out or typed in another case.
std::optional<float> AutomationLanePanel::parseValue (const Target& target, const juce::String& text)
{
    auto typed = text.trim();
    if (target.unit.isNotEmpty() && typed.endsWithIgnoreCase (target.unit))
        typed = typed.dropLastCharacters (target.unit.length()).trimEnd();
    if (typed.isEmpty())
        return std::nullopt;
    const auto utf8 = typed.toStdString();
    char* end = nullptr;
    const double value = std::strtod (utf8.c_str(), &end);
    // strtod stops at the first character it cannot use, so text left over, as in "12abc", is
    // refused as well as text with no number. It also accepts "inf" and "nan", which the last test
    // turns away.
    if (end == utf8.c_str() || *end != '\0' || ! std::isfinite (value))
        return std::nullopt;
    const double span = (double) target.maximum - (double) target.minimum;
    // The slack of a millionth of the span lets a typed limit through when the float limit differs
    // from it by a rounding error; the final clamp brings the result back to 0..1.
    const double tolerance = span * 1.0e-6;
    // Written as a negated comparison so that a span that is NaN is refused along with zero and
    // negative ones.
    if (! (span > 0.0) || value < target.minimum - tolerance || value > target.maximum + tolerance)
        return std::nullopt;
    return (float) juce::jlimit (0.0, 1.0, (value - target.minimum) / span);
}

juce::String AutomationLanePanel::typingHint (const Target& target)
{
    const float span = target.maximum - target.minimum;
    return "Type a number from " + numberText (target.minimum, span) + " to " + numberText (target.maximum, span)
           + (target.unit.isNotEmpty() ? " " + target.unit : juce::String()) + ".";
}

//==============================================================================
juce::Rectangle<float> AutomationLanePanel::getPlotArea() const
{
    // Keeps 24 pixels at the top for the controls, 14 at the bottom for the zoom strip, and small
    // margins. A panel of 800 x 300 gives a plot at (4, 26) of 792 x 258. The clamps give a small
    // panel an empty plot, not a negative one, and the conversions below test for that before
    // dividing.
    const auto b = getLocalBounds();
    const int h = b.getHeight();
    const int top = juce::jmin (h, 24);
    const int rest = h - top;
    return juce::Rectangle<int> (b.getX() + 4, b.getY() + top + 2, juce::jmax (0, b.getWidth() - 8),
                                 juce::jmax (0, h - top - juce::jmin (rest, 14) - 4))
        .toFloat();
}

// The result is not limited to the view: a pixel left of the plot gives a beat before
// viewStartBeat, which can be negative. Callers that edit during a drag clamp it themselves.
double AutomationLanePanel::beatAt (float px) const
{
    const auto p = getPlotArea();
    if (p.getWidth() <= 0.0f)
        return viewStartBeat;
    return viewStartBeat + (px - p.getX()) / p.getWidth() * (viewEndBeat - viewStartBeat);
}

// The reverse of beatAt, also unclamped, so callers that draw must skip positions outside the
// plot.
float AutomationLanePanel::xForBeat (double beat) const
{
    const auto p = getPlotArea();
    if (viewEndBeat <= viewStartBeat)
        return p.getX();
    return p.getX() + (float) ((beat - viewStartBeat) / (viewEndBeat - viewStartBeat)) * p.getWidth();
}

// The plot's rows of pixels span the range: the bottom row is the minimum, the top row the
// maximum, so that a press on either edge row gives that end exactly.
float AutomationLanePanel::valueAt (float py) const
{
    const auto p = getPlotArea();
    // N rows have N - 1 steps between them. In a plot 258 high starting at y 26, y 283 gives a
    // share of 0 / 257 and y 26 gives 257 / 257.
    const float rows = p.getHeight() - 1.0f;
    if (rows <= 0.0f)
        return valueMin;
    const float share = (p.getBottom() - 1.0f - py) / rows;
    return valueMin + juce::jlimit (0.0f, 1.0f, share) * (valueMax - valueMin);
}

float AutomationLanePanel::yForValue (float value) const
{
    const auto p = getPlotArea();
    const float rows = p.getHeight() - 1.0f;
    // With no value range or no height to spread it over, the middle is returned instead of
    // dividing by zero.
    if (valueMax <= valueMin || rows <= 0.0f)
        return p.getY() + p.getHeight() / 2.0f;
    const float share = std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, (value - valueMin) / (valueMax - valueMin)) : 0.0f;
    return p.getBottom() - 1.0f - share * rows;
}

// Gives the curve's value at a beat. Before the first point and after the last, the end value is
// held. It returns false, leaving value untouched, when there are no points.
bool AutomationLanePanel::curveValueAt (const std::vector<AutomationSource::Breakpoint>& points, int mode, double beat, float& value)
{
    if (points.empty())
        return false;
    if (points.size() == 1 || beat <= points.front().beat)
    {
        value = points.front().value;
        return true;
    }
    if (beat >= points.back().beat)
    {
        value = points.back().value;
        return true;
    }
    // The first segment a..b with a.beat <= beat < b.beat (points are sorted by the source).
    auto next = std::upper_bound (points.begin(), points.end(), beat,
                                  [] (double b, const AutomationSource::Breakpoint& p) { return b < p.beat; });
    // Beats at or beyond either end have returned above, so next is a real point and has another
    // before it.
    const auto& b = *next;
    const auto& a = *(next - 1);
    const double length = b.beat - a.beat;
    // Keeps the division below from running on a segment without length.
    if (length <= 0.0)
    {
        value = a.value;
        return true;
    }
    const float t = (float) ((beat - a.beat) / length);
    switch (mode)
    {
        case AutomationSource::step: value = a.value; break;
        // Eases in and out, flat at both points: from 0 to 1, a quarter of the way along gives
        // 0.0625 * 2.5, about 0.16, where linear gives 0.25.
        case AutomationSource::smooth: value = a.value + (b.value - a.value) * t * t * (3.0f - 2.0f * t); break;
        default: value = a.value + (b.value - a.value) * t; break;
    }
    return true;
}

//==============================================================================
void AutomationLanePanel::updateViewRange()
{
    // The length of an enabled arrangement with sections wins. Otherwise the lane is 32 beats, or
    // reaches 4 beats past the last point if that is longer: a last point at 40 gives 44, one at
    // 10 still gives 32.
    contentBeats = 32.0;
    const auto* arrangement = project != nullptr ? project->getSongArrangement() : nullptr;
    if (arrangement != nullptr && arrangement->isEnabled() && arrangement->getNumSections() > 0)
    {
        contentBeats = arrangement->getTotalBeats (project->getClock().getBeatsPerBar());
    }
    else if (auto* s = source.get())
    {
        const auto points = s->getBreakpoints();
        if (! points.empty() && std::isfinite (points.back().beat))
            contentBeats = juce::jmax (32.0, points.back().beat + 4.0);
    }
    // The length is divided by the zoom and used as a scroll limit, so zero or a value that is not
    // finite must not get through.
    if (! std::isfinite (contentBeats) || contentBeats <= 0.0)
        contentBeats = 32.0;
    clampView();
}

// Call this after changing zoom, viewStartBeat or contentBeats. The zoom is settled first because
// the visible length follows from it, and the start after that: 64 beats at zoom 4 show 16, so the
// start can be 48 at most.
void AutomationLanePanel::clampView()
{
    zoom = juce::jlimit (minZoom, maxZoom, std::isfinite (zoom) ? zoom : minZoom);
    const double length = contentBeats / zoom;
    if (! std::isfinite (viewStartBeat))
        viewStartBeat = 0.0;
    viewStartBeat = juce::jlimit (0.0, juce::jmax (0.0, contentBeats - length), viewStartBeat);
    viewEndBeat = viewStartBeat + length;
    zoomStrip.scrollBar.setRangeLimits (0.0, contentBeats, juce::dontSendNotification);
    zoomStrip.scrollBar.setCurrentRange (viewStartBeat, length, juce::dontSendNotification);
}

void AutomationLanePanel::zoomAbout (float factor, float pixelX)
{
    const auto p = getPlotArea();
    // Must be read before the zoom changes, since beatAt uses the old view.
    const double anchor = beatAt (pixelX);
    zoom = juce::jlimit (minZoom, maxZoom, zoom * factor);
    // Puts the anchor beat back under the same pixel. With 64 beats, going from zoom 1 to 2 at a
    // quarter of the width, the anchor is 16, the new length 32 and the start 16 - 8 = 8. At the
    // ends of the lane clampView may still shift it.
    if (p.getWidth() > 0.0f)
        viewStartBeat = anchor - (pixelX - p.getX()) / p.getWidth() * (contentBeats / zoom);
    clampView();
    repaint();
}

//==============================================================================
void AutomationLanePanel::resized()
{
    const auto b = getLocalBounds();
    const int rowHeight = juce::jmin (b.getHeight(), 22);
    const int limit = b.getRight() - 4;
    int x = b.getX() + 2;
    // Lays controls out from left to right, each cut to the space left before the right margin, so
    // in a narrow panel the later ones shrink to nothing instead of overlapping.
    const auto place = [&] (juce::Component& c, int width)
    {
        const int w = juce::jmax (0, juce::jmin (width, limit - x));
        c.setBounds (x, b.getY(), w, rowHeight);
        x += w + 4;
    };
    place (recButton, 36);
    place (clearButton, 40);
    place (windowButton, 24);
    place (modeBox, 80);
    // The label comes last because it takes whatever width remains.
    place (targetLabel, limit - x);
    const int s = juce::jmin (b.getHeight(), 14);
    zoomStrip.setBounds (b.getX() + 4, b.getBottom() - s, juce::jmax (0, b.getWidth() - 8), s);
    clampView();
}

// Paints from back to front: background, recording tint, sections, grid, value labels, curve,
// points, message and playhead. Without a source the empty background is all that is drawn.
void AutomationLanePanel::paint (juce::Graphics& g)
{
    const auto p = getPlotArea();
    g.setColour (ThemePalette::getSurfaceColour().darker (0.2f));
    g.fillRoundedRectangle (p, 3.0f);
    auto* s = source.get();
    if (s == nullptr)
        return;
    if (s->isRecording())
    {
        g.setColour (ThemePalette::getRecordColour().withAlpha (0.08f));
        g.fillRoundedRectangle (p, 3.0f);
    }

    const auto* arrangement = project != nullptr ? project->getSongArrangement() : nullptr;
    if (arrangement != nullptr && arrangement->isEnabled() && arrangement->getNumSections() > 0)
    {
        g.setColour (ThemePalette::getSecondaryTextColour().withAlpha (0.4f));
        g.setFont (OrvelLookAndFeel::getFont (1, 10.0f));
        const int beatsPerBar = project->getClock().getBeatsPerBar();
        const float dashes[] = { 4.0f, 4.0f };
        for (int i = 0; i < arrangement->getNumSections(); ++i)
        {
            const auto* section = arrangement->getSection (i);
            // Sections start at bars and the view counts beats: bar 8 with 4 beats per bar lies at
            // beat 32.
            const float x = xForBeat ((double) section->startBar * beatsPerBar);
            if (x < p.getX() || x > p.getRight())
                continue;
            g.drawDashedLine ({ x, p.getY(), x, p.getBottom() }, dashes, 2, 1.0f);
            g.drawText (section->name, juce::Rectangle<float> (x + 2.0f, p.getY(), 40.0f, 12.0f), juce::Justification::centredLeft, true);
        }
    }

    g.setColour (ThemePalette::getSurfaceColour().brighter (0.1f));
    for (const float share : { 0.25f, 0.5f, 0.75f })
        g.drawHorizontalLine (juce::roundToInt (yForValue (share)), p.getX(), p.getRight());
    // A line every 4 beats from the view's start; on an absurdly long lane the step doubles
    // until there are no more lines than pixels.
    double step = 4.0;
    const double range = viewEndBeat - viewStartBeat;
    // For a plot 792 pixels wide, a view of 8000 beats would need 2000 lines, so the step goes
    // from 4 to 8 to 16, which leaves 500.
    while (range / step > (double) juce::jmax (1.0f, p.getWidth()) && step < 1.0e300)
        step *= 2.0;
    // Limited by the width before the cast, so a huge range cannot overflow the int.
    const int lines = (int) juce::jmin (range / step, (double) juce::jmax (1.0f, p.getWidth()));
    for (int i = 0; i <= lines; ++i)
    {
        const float x = xForBeat (viewStartBeat + i * step);
        if (x >= p.getX() && x <= p.getRight())
            g.drawVerticalLine (juce::roundToInt (x), p.getY(), p.getBottom());
    }

    const auto target = getTarget();
    paintValueLabels (g, p, target);

    // The list is fetched once, so the curve and the point markers drawn from it agree.
    const auto points = s->getBreakpoints();
    const int mode = s->getInterpolation();
    if (! points.empty())
    {
        juce::Path curve;
        bool started = false;
        // The curve is sampled every 2 pixels through curveValueAt, so one loop serves all three
        // modes.
        for (float x = p.getX(); x <= p.getRight(); x += 2.0f)
        {
            float value = 0.0f;
            curveValueAt (points, mode, beatAt (x), value);
            const float y = juce::jlimit (p.getY(), p.getBottom(), yForValue (std::isfinite (value) ? value : 0.0f));
            if (! started)
                curve.startNewSubPath (x, y);
            else
                curve.lineTo (x, y);
            started = true;
        }
        g.setColour (ThemePalette::getSourceColour (0));
        g.strokePath (curve, juce::PathStrokeType (1.5f));
    }

    for (size_t i = 0; i < points.size(); ++i)
    {
        // Points on the edge rows (the minimum and the maximum) are drawn too.
        const juce::Point<float> pt { xForBeat (points[i].beat), yForValue (points[i].value) };
        if (pt.x < p.getX() || pt.x > p.getRight() || pt.y < p.getY() || pt.y > p.getBottom())
            continue;
        g.setColour (ThemePalette::getTextColour());
        g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (pt));
        if ((int) i == dragIndex)
        {
            g.setColour (ThemePalette::getSourceColour (0));
            g.drawEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre (pt), 1.5f);
            // The value the point plays, beside it.
            g.setFont (OrvelLookAndFeel::getFont (1, 11.0f));
            const auto text = formatValue (target, points[i].value);
            const float width = g.getCurrentFont().getStringWidthFloat (text) + 10.0f;
            // The bubble sits above the point, or below it when the point is within 22 pixels of
            // the plot's top. It is then moved back inside the plot near the sides.
            auto bubble = juce::Rectangle<float> (width, 16.0f).withCentre (pt.translated (0.0f, pt.y - p.getY() > 22.0f ? -16.0f : 16.0f));
            bubble = bubble.constrainedWithin (p);
            g.setColour (ThemePalette::getSurfaceColour().withAlpha (0.9f));
            g.fillRoundedRectangle (bubble, 3.0f);
            g.setColour (ThemePalette::getTextColour());
            g.drawText (text, bubble, juce::Justification::centred, false);
        }
    }

    if (message.isNotEmpty())
    {
        g.setFont (OrvelLookAndFeel::getFont (1, 11.0f));
        g.setColour (ThemePalette::getRecordColour());
        g.drawText (message, p.reduced (6.0f, 3.0f), juce::Justification::topRight, true);
    }

    if (project != nullptr && project->isPlaying())
    {
        const float x = xForBeat (project->getClock().getBeat());
        if (x >= p.getX() && x <= p.getRight())
        {
            g.setColour (s->isRecording() ? ThemePalette::getRecordColour() : ThemePalette::getPlayheadColour());
            g.drawVerticalLine (juce::roundToInt (x), p.getY(), p.getBottom());
        }
    }
}

void AutomationLanePanel::paintValueLabels (juce::Graphics& g, juce::Rectangle<float> p, const Target& target) const
{
    // A plot this small has no room for the two end labels without their colliding; the middle
    // label needs 60 pixels of height.
    if (p.getHeight() < 24.0f || p.getWidth() < 60.0f)
        return;
    g.setFont (OrvelLookAndFeel::getFont (1, 10.0f));
    g.setColour (ThemePalette::getSecondaryTextColour().withAlpha (0.85f));
    const float x = p.getX() + 5.0f, width = juce::jmin (120.0f, p.getWidth() - 10.0f);
    g.drawText (formatValue (target, 1.0f), juce::Rectangle<float> (x, p.getY() + 1.0f, width, 12.0f), juce::Justification::centredLeft, true);
    g.drawText (formatValue (target, 0.0f), juce::Rectangle<float> (x, p.getBottom() - 13.0f, width, 12.0f), juce::Justification::centredLeft, true);
    if (p.getHeight() >= 60.0f)
        g.drawText (formatValue (target, 0.5f), juce::Rectangle<float> (x, yForValue (0.5f) - 12.0f, width, 12.0f),
                    juce::Justification::centredLeft, true);
}

//==============================================================================
bool AutomationLanePanel::insidePlot (juce::Point<float> pt) const
{
    // Left and top edges belong to the plot, right and bottom do not.
    const auto p = getPlotArea();
    return pt.x >= p.getX() && pt.x < p.getRight() && pt.y >= p.getY() && pt.y < p.getBottom();
}

// Returns the index of the first point within hitRadius pixels, or -1. Where points overlap, the
// earlier one in the list is taken.
int AutomationLanePanel::hitTest (juce::Point<float> pt) const
{
    auto* s = source.get();
    if (s == nullptr)
        return -1;
    const auto points = s->getBreakpoints();
    for (size_t i = 0; i < points.size(); ++i)
        if (pt.getDistanceFrom ({ xForBeat (points[i].beat), yForValue (points[i].value) }) <= hitRadius)
            return (int) i;
    return -1;
}

// A right press on a point removes it, a left press on a point starts a drag, and a left press
// with Shift on empty plot starts drawing. A plain press on empty plot just clears the message.
void AutomationLanePanel::mouseDown (const juce::MouseEvent& e)
{
    auto* s = source.get();
    if (s == nullptr)
        return;
    // A point on the edge rows can be taken from just outside the plot, within its hit radius.
    const int hit = hitTest (e.position);
    if (hit < 0 && ! insidePlot (e.position))
        return;
    if (e.mods.isRightButtonDown())
    {
        if (hit >= 0)
        {
            s->removeBreakpoint (hit);
            repaint();
            // Reported here because a removal is complete at once and does not go through
            // gestureEdited.
            reportEdit();
        }
        return;
    }
    if (message.isNotEmpty())
    {
        message.clear();
        repaint();
    }
    // Set once the press changes something, so a plain click on a point reports no edit on
    // release.
    gestureEdited = false;
    dragIndex = hit;
    // A point under the pointer takes precedence, so Shift on a point drags it.
    if (dragIndex < 0 && e.mods.isShiftDown())
    {
        drawing = true;
        // Remembered so that mouseDrag can space the next points from this one.
        lastDrawnBeat = beatAt (e.position.x);
        s->addBreakpoint (lastDrawnBeat, valueAt (e.position.y));
        gestureEdited = true;
        repaint();
    }
}

void AutomationLanePanel::mouseDrag (const juce::MouseEvent& e)
{
    auto* s = source.get();
    if (s == nullptr)
        return;
    if (dragIndex >= 0)
    {
        // The pointer may leave the plot during a drag, so the beat is kept from going below 0;
        // valueAt limits the value itself.
        s->moveBreakpoint (dragIndex, juce::jmax (0.0, beatAt (e.position.x)), valueAt (e.position.y));
        gestureEdited = true;
        repaint();
    }
    else if (drawing)
    {
        const double beat = juce::jmax (0.0, beatAt (e.position.x));
        // Adds a point once the pointer has moved far enough from the last one, in either
        // direction, so a slow stroke does not pile up points.
        if (std::abs (beat - lastDrawnBeat) > drawSpacingBeats)
        {
            s->addBreakpoint (beat, valueAt (e.position.y));
            lastDrawnBeat = beat;
            gestureEdited = true;
            repaint();
        }
    }
}

void AutomationLanePanel::mouseUp (const juce::MouseEvent&)
{
    if (drawing)
        if (auto* s = source.get())
        {
            // Thins the drawn stroke before the report below, so the owner is told about the
            // finished curve.
            s->simplifyBreakpoints (drawTolerance);
            repaint();
        }
    dragIndex = -1;
    drawing = false;
    // One step for the whole press: the points it moved or drew.
    if (std::exchange (gestureEdited, false))
        reportEdit();
}

void AutomationLanePanel::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto* s = source.get();
    if (s == nullptr)
        return;
    if (const int hit = hitTest (e.position); hit >= 0)
    {
        editPointValue (hit);   // a double-click on a point types its value
        return;
    }
    if (! insidePlot (e.position))
        return;
    s->addBreakpoint (beatAt (e.position.x), valueAt (e.position.y));
    repaint();
    reportEdit();
}

// Opens the text box over a point. The index is kept in editingIndex until commitTypedValue or
// closeValueEditor clears it.
void AutomationLanePanel::editPointValue (int index)
{
    auto* s = source.get();
    if (s == nullptr)
        return;
    const auto points = s->getBreakpoints();
    if (index < 0 || index >= (int) points.size())
        return;
    editingIndex = index;
    // Ends any drag of the point, so that moving the mouse does not shift it while its value is
    // typed.
    dragIndex = -1;
    const juce::Point<float> at { xForBeat (points[(size_t) index].beat), yForValue (points[(size_t) index].value) };
    // Centred 18 pixels above the point, then pushed back inside the panel when the point is near
    // an edge.
    const auto box = juce::Rectangle<int> (96, 22).withCentre (at.translated (0.0f, -18.0f).roundToInt()).constrainedWithin (getLocalBounds());
    valueEditor.setBounds (box);
    valueEditor.setText (formatValue (getTarget(), points[(size_t) index].value), juce::dontSendNotification);
    // The box must be visible before it asks for the focus, because a hidden component cannot take
    // it.
    valueEditor.setVisible (true);
    valueEditor.toFront (false);
    valueEditor.grabKeyboardFocus();
    valueEditor.selectAll();
}

// Reached by Return and by loss of focus, so one entry can arrive here twice; a negative
// editingIndex makes the second call do nothing.
void AutomationLanePanel::commitTypedValue()
{
    if (editingIndex < 0)
        return;
    const int index = editingIndex;
    const auto typed = valueEditor.getText();
    // The index and text are copied first, because closing clears the index. Closing before the
    // edit also means that a focus loss caused by hiding the box finds nothing left to commit.
    closeValueEditor();
    auto* s = source.get();
    if (s == nullptr)
        return;
    const auto points = s->getBreakpoints();
    // Points may have been removed while the box was open, so the index is checked against the
    // current list.
    if (index >= (int) points.size())
        return;
    const auto target = getTarget();
    if (const auto share = parseValue (target, typed))
    {
        // The point keeps its beat and takes just the typed value.
        s->moveBreakpoint (index, points[(size_t) index].beat, *share);
        message.clear();
        reportEdit();
    }
    else
    {
        message = typingHint (target);   // the point stays as it was
    }
    repaint();
}

void AutomationLanePanel::closeValueEditor()
{
    // Cleared before the box is hidden, since hiding it can raise onFocusLost, which would
    // otherwise commit the text that Escape was meant to drop.
    editingIndex = -1;
    valueEditor.setVisible (false);
}

void AutomationLanePanel::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (e.mods.isCommandDown())
    {
        // Zooms about the pointer: a deltaY of 0.5 gives a factor of 1.15.
        zoomAbout (1.0f + 0.3f * wheel.deltaY, e.position.x);
        return;
    }
    // Sideways movement is preferred; a wheel with none scrolls the lane by its vertical movement.
    const float d = wheel.deltaX != 0.0f ? wheel.deltaX : wheel.deltaY;
    // One unit of movement scrolls 15 % of the visible length, so the feel is the same at every
    // zoom. With 32 beats visible, 0.5 moves the view 2.4 beats earlier.
    viewStartBeat += d * (contentBeats / zoom) * -0.15;
    clampView();
    repaint();
}

void AutomationLanePanel::openWindow()
{
    auto* s = source.get();
    if (s == nullptr)
        return;
    auto* window = new AutomationEditorWindow (s, project, matrix);   // deletes itself when closed
    // The new window edits the same source, so its edits are reported to the same owner. The
    // callback is taken as it is now; one set on this panel later does not reach the window.
    window->getLanePanel().onEdited = onEdited;
    window->setVisible (true);
    window->toFront (true);
    if (auto* owner = DialogOwner::findFor (this))
        owner->trackDialog (window);
}

void AutomationLanePanel::reportEdit()
{
    // The callback is optional, so a panel without an owner listening still edits its source.
    if (onEdited != nullptr)
        onEdited (true);
}

void AutomationLanePanel::timerCallback()
{
    auto* s = source.get();
    // The parameter the lane plays, kept up to date as routes come and go.
    const auto target = getTarget();
    const auto targetText = s == nullptr ? juce::String() : target.routed ? "Plays " + target.name : juce::String ("Not routed: plays nothing");
    // Compared first, so an unchanged route does not cause a repaint on every tick.
    if (targetLabel.getText() != targetText)
    {
        targetLabel.setText (targetText, juce::dontSendNotification);
        targetLabel.setTooltip (target.routed ? "Plays " + target.name + " from " + formatValue (target, 0.0f) + " to "
                                                    + formatValue (target, 1.0f)
                                              : juce::String());
        repaint();
    }
    // Placed after the label update, which must also run without a source, to clear the text.
    if (s == nullptr || project == nullptr)
        return;
    // Recording can be started or stopped elsewhere, for instance from a second panel on the same
    // source. The button follows without a notification, so onClick does not start or stop it
    // again.
    if (recButton.getToggleState() != s->isRecording())
        recButton.setToggleState (s->isRecording(), juce::dontSendNotification);
    // Repaints on each tick just while the playhead moves or points are being recorded; an idle
    // lane is left alone.
    if (project->isPlaying() || s->isRecording())
        repaint();
}

} // namespace orvel
