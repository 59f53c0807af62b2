/*
 * Draws the Song view around its child controls, from the areas set by the layout and the scroll,
 * zoom and selection state kept in SongView::Impl. paint() first stores the colours in
 * view.colours, which the other paint methods read, and then draws from back to front: frame,
 * library, overview, ruler with its grid lines, sections, rows, playhead, and last the drag
 * feedback and hint texts. Beats become pixels through view.beatToX, except in the overview strip,
 * which has a scale of its own. The text helpers also record what they draw when a paint trace is
 * attached.
 */
#include "ui/song/SongViewPainter.h"

#include "core/project/OrvelProject.h"
#include "core/scenes/SceneManager.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <cmath>

namespace orvel
{

namespace
{
/** Lines and labels are made for at most this many grid steps, whatever the zoom. */
constexpr int maxRulerSteps = 4096;

juce::Font songViewFont (unsigned int weight, float height)
{
    return OrvelLookAndFeel::getFont (weight, height);
}
} // namespace

//==============================================================================
bool SongViewPainter::hasColour (int id) const
{
    // Asked before findColour for the app's own ids, because findColour does not tell the caller
    // that a colour is missing.
    return view.owner.isColourSpecified (id) || view.owner.getLookAndFeel().isColourSpecified (id);
}

SongView::Impl::PaintColours SongViewPainter::lookUpColours() const
{
    // Background and text come first, since the fallbacks below are mixed from them.
    PaintColours c;
    c.background = view.owner.findColour (juce::ResizableWindow::backgroundColourId);
    c.text = view.owner.findColour (juce::Label::textColourId);
    c.accent = view.owner.findColour (juce::Slider::thumbColourId);
    // Without a surface colour, the panel is the background moved 4% towards the text: black text
    // on white gives a grey of about 245. The selected row uses 10% in the same way, so it stands
    // out more than a panel.
    c.panel = hasColour (OrvelLookAndFeel::surfaceColourId) ? view.owner.findColour (OrvelLookAndFeel::surfaceColourId)
                                                            : c.background.interpolatedWith (c.text, 0.04f);
    c.field = hasColour (OrvelLookAndFeel::fieldBackgroundColourId) ? view.owner.findColour (OrvelLookAndFeel::fieldBackgroundColourId)
                                                                    : c.background;
    c.selectedRow = hasColour (OrvelLookAndFeel::toggleFillColourId) ? view.owner.findColour (OrvelLookAndFeel::toggleFillColourId)
                                                                     : c.background.interpolatedWith (c.text, 0.1f);
    c.hairline = hasColour (OrvelLookAndFeel::hairlineColourId) ? view.owner.findColour (OrvelLookAndFeel::hairlineColourId)
                                                                : c.text.withAlpha (0.12f);
    return c;
}

juce::Colour SongViewPainter::panelColour() const
{
    // Looks the colours up afresh instead of reading view.colours, so the result does not depend
    // on an earlier paint.
    return lookUpColours().panel;
}

void SongViewPainter::drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Justification j) const
{
    g.drawText (text, box, j, true);
    if (view.paintTrace != nullptr)
        view.paintTrace->texts.push_back ({ text, box });
}

void SongViewPainter::drawFittedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Justification j,
                                     int maxLines) const
{
    // JUCE's fitted text takes whole pixels, so the box is widened to the integers around it; the
    // trace keeps the exact box.
    g.drawFittedText (text, box.getSmallestIntegerContainer(), j, maxLines);
    if (view.paintTrace != nullptr)
        view.paintTrace->texts.push_back ({ text, box });
}

//==============================================================================
double SongViewPainter::rulerStep (double pixels, int beatsPerBar)
{
    // 0 means "no grid", and rulerTicks then returns no ticks. A negative zoom must not reach the
    // loop below, where the product would stay under 42 for ever.
    if (! std::isfinite (pixels) || pixels <= 0.0)
        return 0.0;
    // The doubling applies to single beats too. At 30 px per beat a step of 1 is too narrow and
    // becomes 2 beats (60 px); at 10 px with four beats to the bar, 4 beats give 40 px, so the
    // step becomes 8.
    double step = pixels > 25.0 ? 1.0 : (double) juce::jmax (1, beatsPerBar);
    while (step * pixels < 42.0)
        step *= 2.0;
    return step;
}

std::vector<SongView::Impl::RulerTick> SongViewPainter::rulerTicks (double scroll, double lastBeat, double pixels, int beatsPerBar)
{
    std::vector<RulerTick> ticks;
    const double step = rulerStep (pixels, beatsPerBar);
    if (step <= 0.0 || ! std::isfinite (scroll) || ! std::isfinite (lastBeat))
        return ticks;
    const int perBar = juce::jmax (1, beatsPerBar);
    // Snaps down to a multiple of the step counted from beat 0, so the grid stays fixed to the
    // song while scrolling. A scroll of 10 with a step of 4 starts at beat 8, left of the visible
    // edge, which lets a label that is partly scrolled out still be drawn.
    const double first = std::floor (scroll / step) * step;
    for (int i = 0; i < maxRulerSteps; ++i)
    {
        const double b = first + i * step;
        // Stops after the first tick that may lie beyond the right edge; the caller's clip region
        // cuts off the surplus.
        if (b > lastBeat + step)
            break;
        // Beats into the bar. The small tolerance below keeps a beat that rounding left just above
        // a bar line counted as a bar.
        const double frac = std::abs (std::fmod (b, (double) perBar));
        RulerTick tick;
        tick.beat = b;
        tick.isBar = frac < 0.001;
        // Bars and beats are counted from 1. With four beats to the bar, beat 8 reads "3" and beat
        // 6 reads "2.3".
        tick.text = juce::String ((juce::int64) std::floor (b / perBar) + 1);
        if (! tick.isBar)
            tick.text << "." << juce::String ((int) std::floor (frac) + 1);
        ticks.push_back (tick);
    }
    return ticks;
}

//==============================================================================
void SongViewPainter::paint (juce::Graphics& g)
{
    // Has to precede every other paint call, as they read this copy. One lookup per paint also
    // gives the whole frame the same colours.
    view.colours = lookUpColours();
    // paintOverview divides by pixelsPerBeat, and beats are placed with the zoom and scroll, so
    // neither may be zero or non-finite past this point.
    if (! std::isfinite (view.pixelsPerBeat) || view.pixelsPerBeat <= 0.0 || ! std::isfinite (view.scrollBeat))
    {
        // Only the zoom and scroll inputs write these, and they keep them in range; a view that
        // got here anyway shows its frame and no timeline rather than drawing at no place.
        g.fillAll (view.colours.background);
        return;
    }
    const auto& c = view.colours;
    const int width = view.owner.getWidth();

    g.fillAll (c.background);
    g.setColour (c.panel);
    g.fillRect (view.toolbarArea);
    g.fillRect (view.inspectorArea);
    g.setColour (c.field);
    g.fillRect (view.libraryArea);

    g.setColour (c.text);
    g.setFont (songViewFont (3, 14.0f));
    drawText (g, "Library", view.libraryHeaderArea.toFloat(), juce::Justification::centredLeft);

    g.setColour (c.hairline);
    // Stands in the gap left of the play button and stops 5 px short at both ends: 22 px tall in a
    // 32 px row.
    if (! view.transportArea.isEmpty())
        g.fillRect (view.transportArea.getX() - 8, view.transportArea.getY() + 5, 1, juce::jmax (0, view.transportArea.getHeight() - 10));

    g.setColour (c.text.withAlpha (0.13f));
    // These separators lie on the last or first pixel line inside their own band, so they take no
    // room from the neighbouring one.
    if (! view.toolbarArea.isEmpty())
        g.fillRect (0, view.toolbarArea.getBottom() - 1, width, 1);
    if (! view.inspectorArea.isEmpty())
        g.fillRect (0, view.inspectorArea.getY(), width, 1);
    if (! view.libraryArea.isEmpty())
        g.fillRect (view.libraryArea.getRight() - 1, view.libraryArea.getY(), 1, view.libraryArea.getHeight());

    if (! view.editorDivider.isEmpty())
    {
        g.setColour (c.text.withAlpha (0.2f));
        // A 40 by 2 px grip in the middle of the divider; the empty area set when no editor is
        // shown suppresses it.
        g.fillRoundedRectangle (juce::Rectangle<float> (40.0f, 2.0f).withCentre (view.editorDivider.toFloat().getCentre()), 1.0f);
    }

    // A frame repaints only the timeline column: the library is left alone then.
    if (g.clipRegionIntersects (view.libraryListArea))
        paintLibrary (g);
    // The order matters from here: the ruler draws its grid lines down through the lanes and fills
    // the section strip's background, so sections and rows must follow to lie on top.
    paintOverview (g);
    paintRuler (g);
    paintSections (g);

    {
        juce::Graphics::ScopedSaveState state (g);
        // Spans the header column and the lanes, because a row paints into both. Clipping to it
        // keeps a half-scrolled row from covering the ruler and sections above or the zoom strip
        // below. The saved state ends with this block, so later drawing is not clipped.
        const juce::Rectangle<int> band (view.laneHeaderArea.getX(), view.lanesArea.getY(), view.lanesArea.getRight() - view.laneHeaderArea.getX(),
                                         view.lanesArea.getHeight());
        g.reduceClipRegion (band);
        const auto lanes = view.lanesArea.toFloat();
        for (const auto& row : view.rows)
        {
            const auto r = view.rowBounds (row);
            // A row that only touches the edge has no visible pixel and is skipped as well.
            if (r.getBottom() <= lanes.getY() || r.getY() >= lanes.getBottom())
                continue;
            if (row.isAutomation)
                paintAutomationRow (g, row);
            else
                paintPartRow (g, row);
        }
    }

    // Comes after the rows to stay visible over clips, and outside their clip region because its
    // head sits in the ruler.
    paintPlayhead (g);

    // The marquee exists only in this drag mode: a faint fill, then a full-strength outline over
    // it.
    if (view.dragMode == 10)
    {
        g.setColour (c.accent.withAlpha (0.15f));
        g.fillRect (view.marqueeRect);
        g.setColour (c.accent);
        g.drawRect (view.marqueeRect, 1.0f);
    }

    if (view.dropHover && view.lanesArea.toFloat().contains (view.dropPoint))
    {
        // The box starts at the snapped beat, not under the pointer.
        const float x0 = view.beatToX (view.snap (view.xToBeat (view.dropPoint.x), false));
        // Over a row the box takes that row's height; below the last row it takes the full height
        // of the lanes.
        const auto* row = view.rowAt (view.dropPoint.y);
        const auto target = row != nullptr ? view.rowBounds (*row) : view.lanesArea.toFloat();
        // The preview is eight bars long: with four beats to the bar at 20 px per beat, 32 beats
        // or 640 px. Without a controller to ask, four beats to the bar are assumed.
        const double length = view.controller != nullptr ? 8.0 * view.getBeatsPerBar() : 32.0;
        const juce::Rectangle<float> box (x0, target.getY(), (float) (length * view.pixelsPerBeat), target.getHeight());
        g.setColour (c.accent.withAlpha (0.14f));
        g.fillRect (box.getIntersection (view.lanesArea.toFloat()));
        g.setColour (c.accent);
        g.drawVerticalLine ((int) x0, target.getY(), target.getBottom());
    }

    // The same condition as emptySong in layoutComponents, which shows the buttons under these
    // texts. Measured from the centre of the lanes, the title covers -59 to -25 and the second
    // line -24 to 0, while the first button starts at +15. Move texts and buttons together.
    if (const auto* document = view.getDocument(); document != nullptr && document->sections.empty() && document->clips.empty())
    {
        const auto centre = view.lanesArea.getCentre();
        g.setColour (c.text);
        g.setFont (songViewFont (3, 16.0f));
        drawText (g, "Build your song",
                  juce::Rectangle<int> (view.lanesArea.getX() + (view.lanesArea.getWidth() - 300) / 2, centre.y - 42 - 17, 300, 34).toFloat(),
                  juce::Justification::centred);
        g.setColour (c.text.withAlpha (0.6f));
        g.setFont (songViewFont (1, 13.0f));
        drawText (g, "Place a state, or create an eight-bar section.",
                  juce::Rectangle<int> (view.lanesArea.getX() + (view.lanesArea.getWidth() - 400) / 2, centre.y - 12 - 12, 400, 24).toFloat(),
                  juce::Justification::centred);
    }

    // The hint fills the editor band only while it has no panel; otherwise the panel occupies it.
    if (! view.editorArea.isEmpty() && view.recipeEditor.getPanel() == nullptr)
    {
        g.setColour (c.text.withAlpha (0.55f));
        g.setFont (songViewFont (1, 13.0f));
        drawText (g,
                  ! view.selectedClipIds.empty() ? "This clip's captured recipe opens here when the Song workspace is visible."
                                            : "Select a clip to open its instrument and composition editor.",
                  view.editorArea.reduced (24).toFloat(), juce::Justification::centred);
    }
}

void SongViewPainter::paintLibrary (juce::Graphics& g)
{
    // Restores the clip region on every return path, so the list's clip does not carry over into
    // the rest of the paint.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (view.libraryListArea);
    if (view.controller == nullptr || view.project == nullptr)
        return;
    const auto& c = view.colours;
    const auto list = view.libraryListArea.toFloat();

    if (view.libraryItems.empty())
    {
        g.setColour (c.text.withAlpha (0.5f));
        g.setFont (songViewFont (1, 13.0f));
        // A non-blank search text decides the message first, on either tab.
        const auto text = view.searchField.getText().trim().isNotEmpty() ? "No matching states"
                          : view.libraryTab == 1 ? "Captured scenes appear here."
                                            : "Add an instrument and composition node on the canvas to create a part.";
        drawFittedText (g, text, list.reduced (6.0f, 22.0f), juce::Justification::centredTop, 5);
        return;
    }

    // libraryItems holds indices, on tab 0 into these entries and otherwise into the scene
    // manager's scenes. The list is therefore fetched only for the tab that needs it.
    const auto entries = view.libraryTab == 0 ? view.controller->getLibraryEntries() : std::vector<song::SongLibraryEntry>();
    auto& scenes = view.project->getSceneManager();
    for (size_t i = 0; i < view.libraryItems.size(); ++i)
    {
        // Items are 57 px high at a pitch of 64. Scrolled by 100, item 2 starts at 128 - 100 = 28
        // px below the list's top.
        const float top = list.getY() + 64.0f * (float) i - (float) view.libraryScrollY;
        if (top + 57.0f <= list.getY())
            continue;
        // Tops only grow with i, so nothing after this item can be visible; items above the list
        // are skipped instead.
        if (top >= list.getBottom())
            break;
        const int index = view.libraryItems[i];
        juce::String title, subtitle;
        juce::Colour rowColour = c.accent;
        if (view.libraryTab == 0)
        {
            // An index that does not fit the fetched entries leaves its 64 px slot blank, and the
            // items after it keep their places.
            if (index < 0 || (size_t) index >= entries.size())
                continue;
            title = entries[(size_t) index].title;
            subtitle = entries[(size_t) index].endpointName;
            rowColour = juce::Colour (entries[(size_t) index].colour);
        }
        else
        {
            const auto& scene = scenes.getScene (index);
            title = scene.name;
            subtitle = juce::String ((int) scene.nodeSnapshots.size()) + " parts captured";
        }
        // An untitled item is numbered by its index in the source list, not by its row, so a
        // search does not renumber it: index 2 is "State 3".
        if (title.isEmpty())
            title = "State " + juce::String (index + 1);

        // Compares the source index too, so the highlight stays with the item when filtering moves
        // it to another row.
        if (index == view.selectedLibraryIndex)
        {
            g.setColour (c.selectedRow);
            g.fillRoundedRectangle (list.getX(), top, list.getWidth(), 57.0f, 3.0f);
            g.setColour (rowColour);
            g.fillRect (list.getX(), top + 5.0f, 3.0f, 47.0f);
        }
        else
        {
            g.setColour (c.hairline);
            g.fillRect (list.getX(), top + 57.0f, list.getWidth(), 1.0f);
        }
        g.setColour (c.text);
        g.setFont (songViewFont (3, 13.0f));
        drawText (g, title, { list.getX() + 12.0f, top + 7.0f, list.getWidth() - 24.0f, 20.0f }, juce::Justification::centredLeft);
        g.setColour (c.text.withAlpha (0.55f));
        g.setFont (songViewFont (1, 11.0f));
        drawText (g, subtitle, { list.getX() + 12.0f, top + 27.0f, list.getWidth() - 24.0f, 23.0f }, juce::Justification::centredLeft);
        // Three 2 px dots near the right edge, the middle one centred on the item's height: 27.5 +
        // 1 is half of 57.
        g.setColour (rowColour.withAlpha (0.65f));
        for (const float dy : { 23.5f, 27.5f, 31.5f })
            g.fillRect (list.getRight() - 9.0f, top + dy, 2.0f, 2.0f);
    }
}

void SongViewPainter::paintOverview (juce::Graphics& g)
{
    const auto& c = view.colours;
    const auto inner = view.headerArea.toFloat().reduced (8.0f, 5.0f);
    g.setColour (c.panel);
    g.fillRoundedRectangle (inner, 3.0f);
    const auto* document = view.getDocument();
    if (document == nullptr || inner.isEmpty())
        return;
    const double L = view.contentBeats();
    // Fits the whole content into the strip regardless of zoom: with 128 beats across 640 px, beat
    // 32 lies 160 px from the left.
    const auto x = [&inner, L] (double b) { return inner.getX() + (float) (b / L) * inner.getWidth(); };

    if (! document->parts.empty() && ! document->clips.empty())
    {
        // One line per part, at least 1 px high. Five parts in a 30 px strip get 6 px each, of
        // which 5 are bar and 1 is the gap.
        const float s = juce::jmax (inner.getHeight() / (float) juce::jmax ((int) document->parts.size(), 1), 1.0f);
        const float barHeight = juce::jmax (s - 1.0f, 1.0f);
        std::map<juce::Uuid, size_t> partIndex;
        // Indexes the parts by id once, so each clip is looked up without searching the part list.
        // If an id occurs twice, emplace keeps the first part.
        for (size_t i = 0; i < document->parts.size(); ++i)
            partIndex.emplace (document->parts[i].id, i);
        for (const auto& clip : document->clips)
        {
            // Clips whose part is not in the document, or whose position is not finite, are left
            // out.
            const auto found = partIndex.find (clip.partId);
            if (found == partIndex.end() || ! std::isfinite (clip.startBeat) || ! std::isfinite (clip.lengthBeats))
                continue;
            const auto& part = document->parts[found->second];
            g.setColour (juce::Colour (part.colour).withAlpha (clip.muted ? 0.25f : 0.75f));
            // Very short clips are widened to 1 px so that they still show in a long song.
            g.fillRect (x (clip.startBeat), inner.getY() + (float) found->second * s,
                        juce::jmax ((float) (clip.lengthBeats / L) * inner.getWidth(), 1.0f), barHeight);
        }
    }

    const float windowX = x (view.scrollBeat);
    // The window marks the part of the song the lanes show. Lanes of 800 px at 20 px per beat show
    // 40 beats, which is 200 px of a 640 px strip for 128 beats. It is cut at the strip's right
    // edge when the lanes reach past the content.
    const float windowWidth = juce::jmin ((float) ((view.lanesArea.getWidth() / view.pixelsPerBeat) / L) * inner.getWidth(), inner.getRight() - windowX);
    const juce::Rectangle<float> window (windowX, inner.getY(), juce::jmax (0.0f, windowWidth), inner.getHeight());
    g.setColour (c.text.withAlpha (0.11f));
    g.fillRect (window);
    g.setColour (c.text.withAlpha (0.6f));
    g.drawRect (window, 1.0f);

    g.setColour (c.accent);
    // Follows playheadBeat even when the transport is stopped, unlike paintPlayhead, which then
    // shows the cursor.
    g.drawVerticalLine ((int) x (view.playheadBeat), inner.getY(), inner.getBottom());
}

void SongViewPainter::paintRuler (juce::Graphics& g)
{
    const auto* document = view.getDocument();
    if (document == nullptr)
        return;
    const auto& c = view.colours;
    g.setColour (c.panel);
    g.fillRect (view.rulerArea);
    // Fills the section strip too, so paintSections has to run after this method.
    g.fillRect (view.sectionArea);

    const auto labelFont = songViewFont (1, 11.0f);
    g.setFont (labelFont);
    g.setColour (c.text.withAlpha (0.45f));
    const auto ruler = view.rulerArea.toFloat();
    drawText (g, "PARTS", { (float) view.laneHeaderArea.getX() + 12.0f, ruler.getY(), (float) view.laneHeaderArea.getWidth() - 24.0f, ruler.getHeight() },
              juce::Justification::centredLeft);

    const int beatsPerBar = juce::jmax (1, document->beatsPerBar);
    const float lanesBottom = (float) view.lanesArea.getBottom();
    {
        juce::Graphics::ScopedSaveState state (g);
        // Covers ruler, sections and lanes but not the header column, which the tick left of the
        // visible edge and the loop markers would otherwise run into.
        g.reduceClipRegion (view.lanesArea.getX(), view.rulerArea.getY(), view.lanesArea.getWidth(), view.lanesArea.getBottom() - view.rulerArea.getY());
        for (const auto& tick : rulerTicks (view.scrollBeat, view.xToBeat ((float) view.lanesArea.getRight()), view.pixelsPerBeat, beatsPerBar))
        {
            const float x = view.beatToX (tick.beat);
            g.setColour (c.text.withAlpha (tick.isBar ? 0.11f : 0.04f));
            // Starts below the section strip, so sections are not crossed by grid lines. Bar lines
            // are stronger than the beats between them.
            g.drawVerticalLine ((int) x, (float) view.sectionArea.getBottom(), lanesBottom);
            g.setColour (c.text.withAlpha (tick.isBar ? 0.6f : 0.32f));
            drawText (g, tick.text, { x + 5.0f, ruler.getY(), 56.0f, ruler.getHeight() }, juce::Justification::centredLeft);
        }

        // The loop range is drawn even when looping is off, only fainter, so its position stays
        // visible.
        const float x1 = view.beatToX (document->loopStartBeat), x2 = view.beatToX (document->loopEndBeat);
        const float bottom = ruler.getBottom();
        const bool on = document->loopEnabled;
        if (std::isfinite (x1) && std::isfinite (x2))
        {
            g.setColour (c.accent.withAlpha (on ? 0.3f : 0.08f));
            g.fillRect (juce::Rectangle<float> (x1, bottom - 5.0f, x2 - x1, 5.0f));
            g.setColour (c.accent.withAlpha (on ? 1.0f : 0.4f));
            juce::Path triangles;
            // The two markers point towards each other, into the loop.
            triangles.addTriangle (x1, bottom, x1, bottom - 11.0f, x1 + 8.0f, bottom - 5.0f);
            triangles.addTriangle (x2, bottom, x2, bottom - 11.0f, x2 - 8.0f, bottom - 5.0f);
            g.fillPath (triangles);
        }
    }

    // An end set in the document wins; with 0 or less, the end of the content is used.
    const double end = document->endBeat > 0.0 ? document->endBeat : document->getContentEndBeat();
    const float x = view.beatToX (end);
    // The clip region has been restored by now, so this test is what keeps an end outside the
    // lanes from being drawn. A NaN position fails it as well.
    if (x >= (float) view.lanesArea.getX() && x <= (float) view.lanesArea.getRight())
    {
        g.setColour (c.text.withAlpha (0.27f));
        const float dashes[] = { 3.0f, 4.0f };
        g.drawDashedLine (juce::Line<float> (x, (float) view.sectionArea.getBottom(), x, lanesBottom), dashes, 2, 1.0f);
        g.setColour (c.text.withAlpha (0.75f));
        juce::Path flag;
        // The flag hangs to the left of the end line, on the song's side, while the label goes to
        // its right at the bottom of the lanes.
        flag.startNewSubPath (x, ruler.getY());
        flag.lineTo (x - 9.0f, ruler.getY());
        flag.lineTo (x - 9.0f, ruler.getY() + 10.0f);
        flag.lineTo (x, ruler.getY() + 6.0f);
        flag.closeSubPath();
        g.fillPath (flag);
        g.setFont (labelFont);
        drawText (g, "END", { x + 4.0f, lanesBottom - 20.0f, 34.0f, 18.0f }, juce::Justification::centredLeft);
    }
}

void SongViewPainter::paintSections (juce::Graphics& g)
{
    const auto* document = view.getDocument();
    if (document == nullptr)
        return;
    juce::Graphics::ScopedSaveState state (g);
    // Cuts sections that are partly scrolled out, so they do not reach into the header column.
    g.reduceClipRegion (view.sectionArea);
    const auto strip = view.sectionArea.toFloat();
    g.setFont (songViewFont (3, 12.0f));
    for (const auto& section : document->sections)
    {
        const auto bounds = view.sectionBounds (section, true);
        // Sections outside the strip are skipped, as are those without a finite width.
        if (! bounds.intersects (strip) || ! std::isfinite (bounds.getWidth()))
            continue;
        // Here c is the section's own colour; the palette is reached through view.colours.
        const juce::Colour c (section.colour);
        const bool selected = section.id == view.selectedSectionId;
        g.setColour (c.withAlpha (selected ? 0.42f : 0.18f));
        g.fillRoundedRectangle (bounds, 3.0f);
        g.setColour (c.withAlpha (0.8f));
        g.fillRect (bounds.withHeight (2.0f));
        g.setColour (view.colours.text);
        drawText (g, section.name, bounds.reduced (10.0f, 0.0f), juce::Justification::centredLeft);
        // Selection adds an outline and a 3 px bar at the right edge to the stronger fill chosen
        // above.
        if (selected)
        {
            g.setColour (c);
            g.drawRoundedRectangle (bounds, 3.0f, 1.0f);
            g.fillRect (bounds.getRight() - 3.0f, bounds.getY() + 5.0f, 3.0f, juce::jmax (0.0f, bounds.getHeight() - 10.0f));
        }
    }
}

void SongViewPainter::paintPlayhead (juce::Graphics& g)
{
    // One marker serves two purposes: the moving playhead during playback, the edit cursor
    // otherwise.
    const double beat = view.controller != nullptr && view.controller->isTransportPlaying() ? view.playheadBeat : view.cursorBeat;
    const float x = view.beatToX (beat);
    // Written as a negated range test so that a NaN position also returns.
    if (! (x >= (float) view.lanesArea.getX() && x <= (float) view.lanesArea.getRight()))
        return;
    const float top = (float) view.rulerArea.getY();
    g.setColour (view.colours.accent);
    g.drawVerticalLine ((int) x, top, (float) view.lanesArea.getBottom());
    juce::Path head;
    // An 8 px wide, 6 px deep triangle at the top of the ruler, its tip pointing down along the
    // line.
    head.addTriangle (x - 4.0f, top, x + 4.0f, top, x, top + 6.0f);
    g.fillPath (head);
}

} // namespace orvel
