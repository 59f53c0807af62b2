/*
 * Paints the timeline's part rows and automation rows from the view's current state. A part row
 * draws its header, then picks the clips that belong in it and hands the visible ones to
 * paintClip, which shows a waveform, a note preview or a status text. Drags are shown by adding
 * the view's pending offset while painting; the document is not touched. Positions inside a clip
 * are beats from its start, converted to pixels at the last moment. The loops over repetitions,
 * notes and points stop at the visible range or at a fixed budget, so long songs and short loops
 * stay affordable.
 */
#include "ui/song/SongViewPainter.h"

#include "song/automation/SongParameterRegistry.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <cmath>

namespace orvel
{

namespace
{
juce::Font clipFont (unsigned int weight, float height)
{
    return OrvelLookAndFeel::getFont (weight, height);
}

/** A period at least this long, so that a looping clip over a tiny performance stays bounded. */
constexpr double minimumPeriod = 0.001;
} // namespace

bool SongViewPainter::partHasOutput (const song::SongPart& part) const
{
    // Without a controller there is nothing to ask, so the part counts as connected and no warning
    // is drawn.
    return view.controller == nullptr || view.controller->partHasOutput (part.id);
}

void SongViewPainter::paintPartRow (juce::Graphics& g, const LaneRow& row)
{
    const auto* document = view.getDocument();
    const auto* part = document != nullptr ? document->findPart (row.partId) : nullptr;
    // Rows are built ahead of painting, so a row can outlive its part; it is then left blank.
    if (part == nullptr)
        return;
    const auto& pc = view.colours;
    const auto r = view.rowBounds (row);
    const juce::Rectangle<float> header ((float) view.laneHeaderArea.getX(), r.getY(), (float) view.laneHeaderArea.getWidth(), r.getHeight());
    const juce::Colour c (part->colour);

    g.setColour (pc.panel);
    g.fillRect (header);
    // The tint goes over the header after its panel fill, since that fill would cover it. The
    // lanes part of the row is tinted directly.
    if (part->id == view.selectedPartId)
    {
        g.setColour (c.withAlpha (0.08f));
        g.fillRect (r);
        g.fillRect (header);
    }
    g.setColour (pc.text.withAlpha (0.09f));
    g.fillRect (header.getX(), r.getBottom() - 1.0f, (float) view.lanesArea.getRight() - header.getX(), 1.0f);
    g.setColour (c);
    g.fillRect (header.getX(), r.getY() + 9.0f, 3.0f, juce::jmax (0.0f, r.getHeight() - 18.0f));

    g.setColour (pc.text);
    g.setFont (clipFont (3, 13.0f));
    drawText (g, part->name, { header.getX() + 13.0f, r.getY() + 10.0f, header.getWidth() - 26.0f, 22.0f }, juce::Justification::centredLeft);
    g.setColour (pc.text.withAlpha (0.5f));
    g.setFont (clipFont (1, 11.0f));
    // Collapsed parts are kept as id strings, so the id has to be converted to text for the
    // lookup. The plus sign stands for a collapsed part.
    drawText (g, view.collapsedPartIds.count (part->id.toString()) > 0 ? "+ Automation" : "- Automation",
              { header.getX() + 13.0f, r.getBottom() - 26.0f, header.getWidth() - 26.0f, 19.0f }, juce::Justification::centredLeft);

    // These are painted shapes, not child components, so clicks on them arrive at the view's own
    // mouse handlers. M covers 13 to 37 pixels from the header's left edge and S 44 to 68, which
    // is why the "No output" text starts at 75.
    for (const auto& [label, on, dx] : { std::tuple<const char*, bool, float> { "M", part->muted, 13.0f },
                                         std::tuple<const char*, bool, float> { "S", part->solo, 44.0f } })
    {
        const juce::Rectangle<float> button (header.getX() + dx, r.getY() + 36.0f, 24.0f, 19.0f);
        g.setColour (on ? c.withAlpha (0.75f) : pc.text.withAlpha (0.08f));
        g.fillRoundedRectangle (button, 3.0f);
        g.setColour (on ? pc.background : pc.text.withAlpha (0.6f));
        drawText (g, label, button, juce::Justification::centred);
    }
    if (! partHasOutput (*part))
    {
        // Its endpoint node was deleted: the part stays silent until it is connected again.
        g.setColour (ThemePalette::getRecordColour());
        drawText (g, "No output", { header.getX() + 75.0f, r.getY() + 36.0f, juce::jmax (0.0f, header.getWidth() - 83.0f), 19.0f },
                  juce::Justification::centredLeft);
    }

    // From here on drawing is confined to the lanes, so a clip scrolled to the left cannot run
    // over the header. The header therefore has to be finished before this point; the saved state
    // lifts the limit when the method returns.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (view.lanesArea);
    const auto lanes = view.lanesArea.toFloat();
    // A single clip being moved is drawn in the row of the part under the pointer and left out of
    // its own. Dragged from part A to part B, it fails the test below for A's row and passes it
    // for B's. With several clips selected, they stay in the rows of their own parts.
    const bool singleMove = view.dragMode == 1 && view.selectedClipIds.size() == 1 && ! view.dragTargetPartId.isNull();
    for (const auto& clip : document->clips)
    {
        const bool moving = singleMove && clip.id == view.selectedClipIds.front();
        if ((moving ? view.dragTargetPartId : clip.partId) != part->id)
            continue;
        double start = 0.0, length = 0.0;
        juce::Uuid partId;
        view.clipPlacement (clip, true, start, length, partId);
        const auto box = view.clipBoxInRow (start, length, r);
        // Clips outside the visible lanes are dropped before any text, waveform or note work is
        // done for them.
        if (box.intersects (lanes))
            paintClip (g, clip, box);
    }
}

void SongViewPainter::paintClip (juce::Graphics& g, const song::SongClip& clip, juce::Rectangle<float> bounds)
{
    const auto* document = view.getDocument();
    const auto* part = document != nullptr ? document->findPart (clip.partId) : nullptr;
    const auto& pc = view.colours;
    // The colour comes from the clip's own part, so a clip held over another part keeps its colour
    // until the document changes.
    const juce::Colour c = part != nullptr ? juce::Colour (part->colour) : pc.accent;
    const bool noOutput = part != nullptr && ! partHasOutput (*part);
    // One factor dims the body, outline, name and waveform alike when the clip or its part is
    // muted or the part has no output. Solo on other parts does not dim.
    const float f = clip.muted || noOutput || (part != nullptr && part->muted) ? 0.32f : 1.0f;
    const bool selected = view.isClipSelected (clip.id);
    const auto lanes = view.lanesArea.toFloat();
    const float x = bounds.getX(), y = bounds.getY(), w = bounds.getWidth(), h = bounds.getHeight();

    // The body: the window background with the part colour over it, blended here and filled once.
    g.setColour (pc.background.overlaidWith (c.withAlpha ((selected ? 0.32f : 0.17f) * f)));
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (c.withAlpha ((selected ? 1.0f : 0.55f) * f));
    g.drawRoundedRectangle (bounds, 4.0f, selected ? 1.6f : 1.0f);
    g.setColour (c.withAlpha (0.3f * f));
    g.fillRoundedRectangle (x, y, w, juce::jmin (23.0f, h), 4.0f);

    // The name stays in sight while the clip's start is scrolled out of the lanes.
    const bool badge = clip.live || clip.lockedNotes || noOutput;
    // With lanes from 200 to 1000 and a clip from 50 to 500, the visible part is 300 pixels wide.
    // The name starts at 209, and a "LOCK" badge leaves it 300 - 18 - 44 = 238 pixels. The limits
    // at zero keep a narrow clip from asking for a negative width.
    const float visibleLeft = juce::jmax (lanes.getX(), x);
    const float visibleWidth = juce::jmin (bounds.getRight(), lanes.getRight()) - visibleLeft;
    const float nameX = juce::jmin (visibleLeft + 9.0f, bounds.getRight());
    const float badgeWidth = noOutput ? 72.0f : 43.0f;
    const float nameWidth = juce::jmax (0.0f, juce::jmax (visibleWidth - 18.0f, 0.0f) - (badge ? badgeWidth + 1.0f : 4.0f));
    g.setColour (pc.text.withAlpha (f));
    g.setFont (clipFont (3, 13.0f));
    drawText (g, clip.name, { nameX, y, nameWidth, 22.0f }, juce::Justification::centredLeft);
    if (badge)
    {
        g.setColour (noOutput ? ThemePalette::getRecordColour() : c.withAlpha (f));
        g.setFont (clipFont (1, 11.0f));
        // There is room for one badge, so the most pressing state wins: a missing output, then
        // live, then locked. It sits at the clip's real right edge and scrolls out of sight with
        // it.
        drawText (g, noOutput ? "NO OUTPUT" : clip.live ? "LIVE" : "LOCK", { bounds.getRight() - badgeWidth, y, badgeWidth, 22.0f },
                  juce::Justification::centred);
    }

    const juce::Rectangle<float> content (x + 6.0f, y + 30.0f, juce::jmax (0.0f, w - 12.0f), juce::jmax (0.0f, h - 34.0f));
    // Previews are keyed by the address of the performance, so clips sharing one performance share
    // its preview. A newly assigned performance has no entry until the previews are rebuilt, and
    // the status text stands in for it.
    const auto found = clip.performance != nullptr ? view.clipPreviews.find (clip.performance.get()) : view.clipPreviews.end();
    if (found != view.clipPreviews.end())
    {
        auto& preview = *found->second;
        const double P = clip.performance->lengthBeats;
        // paintWaveform divides by the performance length and uses the thumbnail unchecked, so
        // both are tested here. A thumbnail that has no length yet falls back to the notes.
        if (preview.thumbnail != nullptr && preview.thumbnail->getTotalLength() > 0.0 && P > 0.0)
            paintWaveform (g, clip, preview, content, c.withAlpha (0.83f * f));
        else
            paintNotePreview (g, clip, preview, content, c);
    }
    else
    {
        g.setColour (pc.text.withAlpha (0.5f));
        g.setFont (clipFont (1, 11.0f));
        drawText (g, view.controller != nullptr ? view.controller->getClipStatusText (clip.id) : juce::String(), content,
                  juce::Justification::centredLeft);
    }

    if (selected)
    {
        g.setColour (c.withAlpha (0.9f));
        // The handles leave 24 pixels free at the top and at the bottom, and vanish on a clip
        // lower than 48 pixels.
        const float handleHeight = juce::jmax (h - 48.0f, 0.0f);
        g.fillRoundedRectangle (x, y + 24.0f, 3.0f, handleHeight, 1.0f);
        g.fillRoundedRectangle (bounds.getRight() - 3.0f, y + 24.0f, 3.0f, handleHeight, 1.0f);
    }

    // Marks where a looping clip starts over. Very short or non-finite periods are skipped, as
    // their lines would run together or have no position.
    const double P = clip.performance != nullptr ? clip.performance->lengthBeats : 0.0;
    if (clip.loop && P > 0.001 && std::isfinite (P))
    {
        double start = 0.0, length = 0.0;
        juce::Uuid partId;
        view.clipPlacement (clip, true, start, length, partId);
        const double offset = clip.sourceOffsetBeats + (view.dragMode == 2 && clip.id == view.dragItemId ? view.dragDeltaBeats : 0.0);
        // The origin is where the repetition already running at the clip's start would have begun.
        // A clip at beat 8 with source offset 1 and period 4 has origin 7, so the lines fall on
        // 11, 15 and so on, up to the clip's end.
        const double origin = start - std::fmod (offset, P);
        // Repetitions left of the visible lanes are skipped by calculation instead of being
        // stepped through. Starting at 1 or later leaves out the origin itself.
        const double firstK = juce::jmax (std::ceil ((view.xToBeat (lanes.getX()) - origin) / P), 1.0);
        g.setColour (c.withAlpha (0.28f));
        for (int i = 0; i < view.maxRepetitions && std::isfinite (firstK); ++i)
        {
            const double b = origin + (firstK + i) * P;
            if (b >= start + length || view.beatToX (b) > lanes.getRight())
                break;
            if (b > start)
                g.drawVerticalLine ((int) view.beatToX (b), y + 24.0f, bounds.getBottom() - 3.0f);
        }
    }
}

void SongViewPainter::paintWaveform (juce::Graphics& g, const song::SongClip& clip, ClipPreview& preview,
                                    juce::Rectangle<float> content, juce::Colour colour)
{
    // The caller guarantees a performance with a positive length and a thumbnail that has audio.
    double start = 0.0, length = 0.0;
    juce::Uuid partId;
    view.clipPlacement (clip, true, start, length, partId);
    const double P = clip.performance->lengthBeats;
    // One ratio serves the whole performance: 8 seconds of audio over 16 beats is 0.5 seconds per
    // beat.
    const double secondsPerBeat = preview.thumbnail->getTotalLength() / P;
    // In drag mode 2 the dragged clip reads its source from a shifted offset, so the waveform
    // shows the pending result before the document is edited.
    const double offset = clip.sourceOffsetBeats + (view.dragMode == 2 && clip.id == view.dragItemId ? view.dragDeltaBeats : 0.0);
    const double visibleStart = juce::jmax (view.xToBeat ((float) view.lanesArea.getX()) - start, 0.0);
    const double visibleEnd = juce::jmin (view.xToBeat ((float) view.lanesArea.getRight()) - start, length);

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (content.getSmallestIntegerContainer());
    g.setColour (colour);
    double pos = visibleStart;
    // Draws one stretch per repetition in view. With period 4, offset 1 and a visible range of 0
    // to 6, the first stretch takes source beats 1 to 4, then the source wraps to 0 and the second
    // takes 0 to 3.
    for (int segment = 0; segment < view.maxRepetitions - 1 && pos < visibleEnd; ++segment)
    {
        double source = offset + pos;
        if (clip.loop)
            source = std::fmod (source, P);
        // Without looping the source is not wrapped, so the clip stays empty beyond the end of its
        // performance.
        if (source >= P)
            break;
        const double span = juce::jmin (P - source, visibleEnd - pos);
        // Ends the loop on a sliver, so each pass that goes on moves pos by a real amount.
        if (span < 1.0e-5)
            break;
        const juce::Rectangle<float> area (view.beatToX (start + pos), content.getY(), (float) (span * view.pixelsPerBeat), content.getHeight());
        // The thumbnail is addressed in seconds, hence the conversion. The last argument is the
        // vertical zoom, which keeps full-scale peaks a little inside the box.
        preview.thumbnail->drawChannels (g, area.getSmallestIntegerContainer(), source * secondsPerBeat,
                                         (source + span) * secondsPerBeat, 0.8f);
        pos += span;
    }
}

void SongViewPainter::paintNotePreview (juce::Graphics& g, const song::SongClip& clip, const ClipPreview& preview,
                                       juce::Rectangle<float> content, juce::Colour colour)
{
    if (preview.notes.empty() || clip.performance == nullptr || content.isEmpty())
        return;
    double start = 0.0, length = 0.0;
    juce::Uuid partId;
    view.clipPlacement (clip, true, start, length, partId);
    // Raised to the minimum because the repetition numbers below are divided by it; a zero length
    // would give infinite counts.
    const double P = juce::jmax (clip.performance->lengthBeats, minimumPeriod);
    if (! std::isfinite (P))
        return;
    const double offset = clip.sourceOffsetBeats + (view.dragMode == 2 && clip.id == view.dragItemId ? view.dragDeltaBeats : 0.0);
    const double visibleStart = juce::jmax (view.xToBeat ((float) view.lanesArea.getX()) - start, 0.0);
    const double visibleEnd = juce::jmin (view.xToBeat ((float) view.lanesArea.getRight()) - start, length);
    // Written as a negated comparison so that a NaN on either side also returns, besides an empty
    // range.
    if (! (visibleEnd > visibleStart))
        return;

    double firstRepetition = 0.0, lastRepetition = 0.0;
    if (clip.loop)
    {
        // With period 4, offset 1 and beats 0 to 10 visible, the repetitions run from floor(1 / 4)
        // = 0 to ceil(11 / 4) = 3. The last one starts at beat 11 of the clip and ends at its
        // first note, so the spare round costs little. A clip that does not loop keeps 0 for both.
        firstRepetition = std::floor ((visibleStart + offset) / P);
        lastRepetition = juce::jmin (firstRepetition + view.maxRepetitions, std::ceil ((offset + visibleEnd) / P));
    }
    if (! std::isfinite (firstRepetition) || ! std::isfinite (lastRepetition))
        return;

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (content.getSmallestIntegerContainer());

    const auto& notes = preview.notes;
    // Limits the work to about four notes per pixel of lane width, shared by all repetitions. At
    // 1000 pixels the budget is 4000, so a performance of 20000 notes is drawn with a stride of 5,
    // one note in five.
    const int budget = juce::jmax (4 * view.lanesArea.getWidth(), 256);
    const size_t stride = juce::jmax ((size_t) 1, notes.size() / (size_t) budget);
    const int span = preview.highPitch - preview.lowPitch;
    // At least 8 pitch rows, so that a performance on one or two pitches does not get oversized
    // rows. A span of 11 semitones needs 12 rows, as both ends count.
    const int n = span < 8 ? 8 : span + 1;
    const float rowHeight = content.getHeight() / (float) n;
    const float noteHeight = juce::jlimit (1.5f, 5.0f, rowHeight - 0.5f);
    const float fade = clip.muted ? 0.35f : 1.0f;

    int drawn = 0;
    // The repetition number stays a double because a far scrolled, very short loop can pass the
    // range of int.
    for (double i = firstRepetition; i <= lastRepetition && drawn < budget; i += 1.0)
    {
        const double shift = i * P - offset;   // a note at s in the performance plays at s + shift in the clip
        // The notes that can reach the visible range, by their sorted starts and the longest note.
        const double fromStart = visibleStart - shift - preview.longestNote;
        const double toStart = visibleEnd - shift;
        auto first = std::lower_bound (notes.begin(), notes.end(), fromStart,
                                       [] (const PreviewNote& note, double beat) { return note.startBeat < beat; });
        size_t index = (size_t) (first - notes.begin());
        // Rounds up to a multiple of the stride, so the same notes are chosen wherever the visible
        // range begins. With stride 5, index 12 becomes 15. Starting at 12 itself would pick other
        // notes at each scroll position and make the preview flicker.
        index = (index + stride - 1) / stride * stride;
        for (; index < notes.size() && drawn < budget; index += stride)
        {
            const auto& note = notes[index];
            // Starts are sorted, so the notes after this one are out of range too.
            if (note.startBeat >= toStart)
                break;
            double s = note.startBeat + shift;
            const double e = note.endBeat + shift;
            // The search steps back by the longest note, which lets in shorter notes that have
            // already ended; they are dropped here.
            if (! (e > visibleStart && s < visibleEnd))
                continue;
            // A note that began before the clip is drawn from the clip's left edge, and one
            // running past the clip is cut at its length. The minimum width keeps short notes
            // visible when zoomed out.
            s = juce::jmax (s, 0.0);
            const float width = juce::jmax ((float) (view.pixelsPerBeat * (juce::jmin (e, length) - s)), 1.5f);
            // Rows count upwards from the bottom: the lowest pitch has its top one row above the
            // content's lower edge, and each semitone adds one row.
            const juce::Rectangle<float> box (view.beatToX (start + s),
                                              content.getBottom() - (float) (note.pitch - preview.lowPitch + 1) * rowHeight, width,
                                              noteHeight);
            // Whole-pixel boxes: a preview draws thousands of notes a few pixels in size, where a
            // rounded or sub-pixel box looks the same and costs several times more.
            g.setColour (colour.withAlpha ((note.velocity * 0.6f + 0.32f) * fade));
            g.fillRect (box.toNearestIntEdges());
            ++drawn;
        }
        // Without looping there is just the one pass, at repetition 0.
        if (! clip.loop)
            break;
    }
    // The trace is optional and adds up over the clips painted, so it is increased rather than
    // set.
    if (view.paintTrace != nullptr)
        view.paintTrace->notesDrawn += drawn;
}

void SongViewPainter::paintAutomationRow (juce::Graphics& g, const LaneRow& row)
{
    const auto* lane = view.findLane (row.laneId);
    if (lane == nullptr)
        return;
    const auto& pc = view.colours;
    const auto r = view.rowBounds (row);
    const juce::Rectangle<float> header ((float) view.laneHeaderArea.getX(), r.getY(), (float) view.laneHeaderArea.getWidth(), r.getHeight());
    // Being selected brightens the row and adds the "Writing target" line further down.
    const bool selected = lane->id == view.selectedLaneId;

    g.setColour (pc.panel.interpolatedWith (pc.accent, 0.035f));
    g.fillRect (header);
    g.setColour (pc.accent.withAlpha (selected ? 0.085f : 0.025f));
    g.fillRect (r);
    g.setColour (pc.text.withAlpha (0.09f));
    g.fillRect (header.getX(), r.getBottom() - 1.0f, (float) view.lanesArea.getRight() - header.getX(), 1.0f);

    g.setColour (pc.text.withAlpha (lane->enabled ? 1.0f : 0.35f));
    g.setFont (clipFont (1, 11.0f));
    drawFittedText (g, lane->name, { header.getX() + 12.0f, r.getY() + 9.0f, header.getWidth() - 24.0f, 32.0f },
                    juce::Justification::topLeft, 2);

    // The value shown follows the playhead while the transport runs and the edit cursor while it
    // is stopped.
    const double beat = view.controller != nullptr && view.controller->isTransportPlaying() ? view.playheadBeat : view.cursorBeat;
    juce::String valueText = "Base value";
    // No value at this beat means that automation does not decide the parameter there, so "Base
    // value" stays. A value is normalised: the parameter's descriptor turns it into its own units
    // and text, and without a descriptor it appears with two decimals.
    if (const auto value = lane->valueAtBeat (beat))
    {
        valueText = juce::String (*value, 2);
        if (view.controller != nullptr)
            if (const auto* descriptor = view.controller->getCurrentParameterRegistry().findDescriptor (lane->address))
                valueText = descriptor->getText (descriptor->fromNormalised (*value));
    }
    g.setColour (pc.accent);
    g.setFont (clipFont (2, 12.0f));
    drawText (g, valueText, { header.getX() + 12.0f, r.getY() + 46.0f, header.getWidth() - 24.0f, 20.0f }, juce::Justification::centredLeft);
    if (selected)
    {
        g.setColour (pc.text.withAlpha (0.4f));
        g.setFont (clipFont (1, 11.0f));
        drawText (g, "Writing target", { header.getX() + 12.0f, r.getBottom() - 22.0f, header.getWidth() - 24.0f, 18.0f },
                  juce::Justification::centredLeft);
    }

    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (view.lanesArea);
    // The curve keeps 18 pixels clear above and 14 below. In a row 96 pixels high, H is 64: value
    // 1 lies 18 pixels below the top and value 0 lies 14 above the bottom.
    const float t = r.getY() + 18.0f;
    const float H = juce::jmax (juce::jmax (r.getHeight() - 18.0f, 0.0f) - 14.0f, 0.0f);
    const float baseline = t + H;
    g.setColour (pc.text.withAlpha (0.07f));
    g.drawHorizontalLine ((int) (t + H / 2.0f), r.getX(), r.getRight());

    for (const auto& envelope : lane->envelopes)
    {
        // In drag mode 13 the dragged envelope is drawn shifted by the pending distance. The same
        // shift is used for its edges, samples and points, so they move together.
        const double d = view.dragMode == 13 && envelope.id == view.dragItemId ? view.dragDeltaBeats : 0.0;
        const float x1 = juce::jmax (view.beatToX (envelope.startBeat + d), r.getX());
        const float x2 = juce::jmin (view.beatToX (envelope.startBeat + envelope.lengthBeats + d), r.getRight());
        // Skips envelopes outside the row, and also any whose edges are not numbers.
        if (! (x1 < x2))
            continue;
        juce::Path curve, fill;
        // The fill starts and ends on the baseline so that it closes into an area, while the curve
        // stays an open line.
        fill.startNewSubPath (x1, baseline);
        size_t segment = 0;
        bool firstSample = true;
        // Samples every 2 pixels. The limit of x2 + 1 lets a last step be pulled back onto the
        // end: from 10 to 15.5 the samples are 10, 12, 14 and 15.5. The last sample is never more
        // than 1 pixel short of the end.
        for (float x = x1; x < x2 + 1.0f; x += 2.0f)
        {
            const float sx = juce::jmin (x, x2);
            // The envelope takes beats counted from its own start, so both the start and the drag
            // shift are taken off again.
            const float v = envelope.valueAt (view.xToBeat (sx) - envelope.startBeat - d, segment);
            const float vy = baseline - v * H;
            if (firstSample)
                curve.startNewSubPath (sx, vy);
            else
                curve.lineTo (sx, vy);
            fill.lineTo (sx, vy);
            firstSample = false;
        }
        fill.lineTo (x2, baseline);
        fill.closeSubPath();
        const bool envelopeSelected = envelope.id == view.selectedEnvelopeId;
        g.setColour (pc.accent.withAlpha (envelopeSelected ? 0.15f : 0.075f));
        g.fillPath (fill);
        g.setColour (pc.accent.withAlpha (lane->enabled && envelope.enabled ? 0.8f : 0.25f));
        g.strokePath (curve, juce::PathStrokeType (1.7f));
        g.setColour (pc.accent.withAlpha (0.15f));
        // The band along the top of the row shows how far the envelope reaches, even where its
        // curve lies at the bottom.
        g.fillRect (x1, r.getY() + 4.0f, x2 - x1, 8.0f);

        // Points are sorted by beat: only those within 5 px of the row are visited.
        const double firstOffset = view.xToBeat (r.getX() - 5.0f) - envelope.startBeat - d;
        const auto firstPoint = std::lower_bound (envelope.points.begin(), envelope.points.end(), firstOffset,
                                                  [] (const song::AutomationPoint& p, double offsetBeat) { return p.beat < offsetBeat; });
        // The index is kept, not just the point, because the selected point is known by its
        // position in the envelope.
        for (auto i = (size_t) (firstPoint - envelope.points.begin()); i < envelope.points.size(); ++i)
        {
            const auto& point = envelope.points[i];
            const float px = view.beatToX (envelope.startBeat + point.beat + d);
            if (px > r.getRight() + 5.0f)
                break;
            if (px < r.getX() - 5.0f)
                continue;
            const float py = baseline - point.value * H;
            g.setColour (pc.background);
            // The background disc hides the curve behind the point, so an unselected one reads as
            // a hollow ring.
            g.fillEllipse (juce::Rectangle<float> (7.0f, 7.0f).withCentre ({ px, py }));
            g.setColour (pc.accent.withAlpha (0.8f));
            // The index has meaning only together with the selected envelope; without that test
            // the same position would light up in the other envelopes too.
            if (envelopeSelected && (int) i == view.selectedPointIndex)
            {
                g.setColour (pc.accent);
                g.fillEllipse (juce::Rectangle<float> (8.0f, 8.0f).withCentre ({ px, py }));
            }
            else
            {
                g.drawEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre ({ px, py }), 1.4f);
            }
        }
    }
}

} // namespace orvel
