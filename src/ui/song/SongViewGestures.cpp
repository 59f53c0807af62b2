// The Song view's mouse: the press that picks a gesture, the drag steps that preview or write it,
// the release that commits it once, double-clicks, hover cursors and tooltips, and the wheel.

#include "ui/song/SongViewGestures.h"

#include "song/automation/ParameterBinding.h"
#include "song/automation/SongParameterRegistry.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"
#include "song/model/SongTempoLane.h"
#include "ui/song/SongDragDescription.h"
#include "ui/song/SongSelectionEdits.h"
#include "ui/song/SongViewCommands.h"
#include "ui/song/SongViewToolbar.h"
#include "ui/song/automation/SongEnvelopeEdits.h"

#include <cmath>

namespace orvel
{

using Mode = SongGesture::Mode;

namespace
{
// One constant serves both the press, which divides by it to find a row, and the wheel, which
// multiplies by it to limit scrolling.
constexpr int libraryRowHeight = 64;
constexpr float pointPickRadius = 10.0f;

/** The plot box of an automation row (values 0..1 from bottom to top). */
juce::Rectangle<float> plotOf (juce::Rectangle<float> row)
{
    // 18 px come off the top and 14 px off the bottom, so a 94 px row leaves a 62 px plot. Each
    // step stops at zero, so a row under 32 px gives an empty plot instead of a negative one.
    const float height = juce::jmax (juce::jmax (row.getHeight() - 18.0f, 0.0f) - 14.0f, 0.0f);
    return { row.getX(), row.getY() + 18.0f, row.getWidth(), height };
}

// Inverse of the point placement in pickEnvelopePoint. With the plot's bottom at 80 and a height
// of 62, y = 49 gives 31 / 62 = 0.5. Positions outside the plot are held to 0..1, and an empty
// plot gives 0 instead of dividing by zero.
float valueAtY (juce::Rectangle<float> plot, float y)
{
    return plot.getHeight() > 0.0f ? juce::jlimit (0.0f, 1.0f, (plot.getBottom() - y) / plot.getHeight()) : 0.0f;
}
} // namespace

void SongViewGestures::mirrorGesture()
{
    // The plain enum number is stored, so reordering Mode changes what readers of dragMode see.
    view.dragMode = (int) view.gesture.mode;
    view.dragStartX = view.gesture.start.x;
    view.dragStartY = view.gesture.start.y;
    view.dragMoved = view.gesture.moved;
    view.dragItemId = view.gesture.itemId;
    view.dragOriginBeat = view.gesture.originBeat;
    view.dragOriginLength = view.gesture.originLength;
    view.dragDeltaBeats = view.gesture.deltaBeats;
    view.dragNewLength = view.gesture.newLength;
    view.dragTargetPartId = view.gesture.targetPartId;
}

// Gives the markAllRecipes argument for commitAndNotify after a point is added or removed. It is
// false for the tempo lane alone; a lane that cannot be found counts as true.
bool SongViewGestures::marksRecipes (const juce::Uuid& laneId) const
{
    const auto* lane = view.findLane (laneId);
    return lane == nullptr || lane->address != song::songTempoAddress();
}

float SongViewGestures::currentNormalisedValue (const song::ParameterAddress& address)
{
    if (view.controller == nullptr)
        return 0.5f;
    const auto binding = view.controller->getParameterRegistry().findBinding (address);
    if (binding == nullptr)
        return 0.5f;
    // The live getter takes precedence over the cached value. Both are in plain units, hence the
    // conversion before returning.
    const float plain = binding->liveGetter != nullptr ? binding->liveGetter() : binding->cachedValue.load();
    return binding->descriptor.toNormalised (plain);
}

// Returns a null id and -1 for no hit, an envelope id and -1 for a hit on its body, or an envelope
// id and a point index. Callers tell the cases apart by the sign of the index.
std::pair<juce::Uuid, int> SongViewGestures::pickEnvelopePoint (const LaneRow& row, juce::Point<float> position) const
{
    std::pair<juce::Uuid, int> pick { juce::Uuid::null(), -1 };
    const auto* lane = view.findLane (row.laneId);
    if (lane == nullptr)
        return pick;
    const auto plot = plotOf (view.rowBounds (row));
    const double beat = view.xToBeat (position.x);
    float best = pointPickRadius;
    bool envelopeFound = false;
    // Envelopes are walked from last to first, so where two cover the same beat the later one
    // gives the body hit. The walk goes on after a body hit because another envelope may have a
    // point within reach.
    for (auto e = lane->envelopes.rbegin(); e != lane->envelopes.rend(); ++e)
    {
        if (! envelopeFound && beat >= e->startBeat && beat <= e->startBeat + e->lengthBeats)
        {
            pick = { e->id, -1 };
            envelopeFound = true;
        }
        for (size_t i = 0; i < e->points.size(); ++i)
        {
            // Points store beats relative to their envelope's start. The distance is taken in view
            // pixels, so the reach stays 10 px at any zoom.
            const juce::Point<float> at { view.beatToX (e->startBeat + e->points[i].beat), plot.getBottom() - e->points[i].value * plot.getHeight() };
            const float distance = at.getDistanceFrom (position);
            // The strict comparison means that a point exactly 10 px away is missed, and that of
            // two equally near points the one tested first stays picked.
            if (distance < best)
            {
                best = distance;
                pick = { e->id, (int) i };
            }
        }
    }
    return pick;
}

//==============================================================================
void SongViewGestures::mouseDown (const juce::MouseEvent& e)
{
    view.owner.grabKeyboardFocus();
    auto* document = view.getDocument();
    if (document == nullptr)
        return;
    const auto p = e.position;
    const auto ip = e.getPosition();
    // Starting from none ensures that a press which picks no gesture, such as one on a part
    // header, cannot continue the previous drag.
    view.gesture.begin (Mode::none, p);
    view.statusMessage.clear();
    if (! view.renameTargetId.isNull())
        view.commitRename();
    // The document is fetched again because committing a rename runs view code in between; the
    // earlier pointer is not relied on across it.
    document = view.getDocument();
    if (document == nullptr)
        return;

    if (e.mods.isPopupMenu())
    {
        // The drag fields are brought up to date before the early return, so painting sees no
        // gesture while the menu is handled.
        mirrorGesture();
        view.commands->contextMenu (p);
        return;
    }
    const bool alt = e.mods.isAltDown();
    const bool shift = e.mods.isShiftDown();

    // Tested before all other areas because the grab band reaches 3 px above and below the divider
    // and can overlap its neighbours.
    if (! view.editorDivider.isEmpty() && view.editorDivider.expanded (0, 3).contains (ip))
    {
        view.gesture.begin (Mode::editorDivider, p);
        // For this gesture originLength holds the editor's height in pixels, not beats; mouseDrag
        // subtracts the pointer's vertical travel from it.
        view.gesture.originLength = view.editorHeight;
    }
    else if (view.libraryListArea.contains (ip))
    {
        // With the list's top at 200, a scroll of 100 and a press at 250, this is 150 / 64 = row
        // 2. A press below the last row fails the range check and leaves the selection alone.
        const int row = (ip.y + view.libraryScrollY - view.libraryListArea.getY()) / libraryRowHeight;
        if (row >= 0 && row < (int) view.libraryItems.size())
        {
            // libraryItems maps the visible rows to library indices, so the selection holds the
            // library index and not the row number.
            view.selectedLibraryIndex = view.libraryItems[(size_t) row];
            view.gesture.begin (Mode::library, p);
            view.rebuildLibraryItems();
            view.owner.repaint (view.libraryArea);
        }
    }
    else if (view.headerArea.contains (ip))
    {
        view.gesture.begin (Mode::scrub, p);
        mirrorGesture();
        // One drag step runs at once, so a plain click in the header already scrolls to that
        // place.
        mouseDrag (e);
        return;
    }
    else if (view.rulerArea.contains (ip))
    {
        // Without an explicit end beat the end marker is looked for at the end of the content.
        const double end = document->endBeat > 0.0 ? document->endBeat : document->getContentEndBeat();
        const auto near = [&] (double beat, float pixels) { return std::abs (view.beatToX (beat) - p.x) <= pixels; };
        // The order settles overlaps: the end marker wins, but only in the top 13 px of the ruler,
        // then the loop start, then the loop end. Where both loop markers are within 9 px, the
        // start is taken.
        if (ip.y < view.rulerArea.getY() + 13 && near (end, 12.0f))
            view.gesture.begin (Mode::songEnd, p);
        else if (near (document->loopStartBeat, 9.0f))
            view.gesture.begin (Mode::loopStart, p);
        else if (near (document->loopEndBeat, 9.0f))
            view.gesture.begin (Mode::loopEnd, p);
        else
        {
            // Away from the markers the press moves the cursor and seeks to the snapped beat. The
            // mode stays none, so dragging on does nothing more.
            view.cursorBeat = view.snap (view.xToBeat (p.x), alt);
            if (view.controller != nullptr)
                view.controller->seek (view.cursorBeat);
        }
        // The press is recorded before any drag step, because dragMarker is handed the document
        // itself while the drag runs.
        view.gesture.recordPress (*document, juce::Uuid::null());
        view.owner.repaint();
    }
    else if (view.sectionArea.contains (ip))
    {
        const auto [section, beat] = view.sectionAt (p.x);
        if (section != nullptr)
        {
            const auto bounds = view.sectionBounds (*section, false);
            // The last 8 px of a section resize it and the rest moves it. mouseMove uses the same
            // width for its cursor, so the two must change together.
            view.gesture.begin (p.x > bounds.getRight() - 8.0f ? Mode::resizeSection : Mode::moveSection, p);
            view.gesture.setItem (section->id, section->startBeat, section->lengthBeats, juce::Uuid::null());
            view.selectSection (section->id);
        }
        else
        {
            // Empty space in the section strip clears the section selection and places the cursor,
            // but unlike the ruler it does not seek.
            view.selectedSectionId = juce::Uuid::null();
            view.cursorBeat = view.snap (beat, alt);
        }
        view.owner.repaint();
    }
    else if (view.laneHeaderArea.contains (ip))
    {
        if (const auto* row = view.rowAt (p.y))
        {
            if (row->isAutomation)
            {
                view.selectAutomationLaneImpl (row->laneId);
            }
            else
            {
                view.selectedPartId = row->partId;
                const int dy = ip.y - (int) view.rowBounds (*row).getY();
                const int dx = ip.x - view.laneHeaderArea.getX();
                // The mute and solo boxes in pixels from the row's top left: y from 36 to 56 and x
                // from 13 to 68, split at 42 with mute on the left.
                if (dy >= 36 && dy <= 56 && dx >= 13 && dx <= 68 && view.controller != nullptr)
                {
                    if (const auto* part = document->findPart (row->partId))
                    {
                        if (dx < 42)
                            view.controller->setPartMuted (part->id, ! part->muted);
                        else
                            view.controller->setPartSolo (part->id, ! part->solo);
                    }
                    if (view.owner.onModified)
                        view.owner.onModified (true);
                    // The new revision is taken as already seen and any pending refresh is
                    // dropped; only the transport readouts are updated here.
                    view.seenRevision = view.controller->getDocument().revision;
                    view.needsRefresh = false;
                    view.updateTransportReadouts (view.controller->getCurrentBeat());
                }
                else if (dy > 62)
                {
                    const auto key = row->partId.toString();
                    if (view.collapsedPartIds.count (key) > 0)
                        view.collapsedPartIds.erase (key);
                    else
                        view.collapsedPartIds.insert (key);
                    // The rows are built anew here, so the row pointer must not be read after this
                    // call.
                    view.rebuildRows();
                    view.updateScrollBars();
                }
            }
        }
        view.owner.repaint();
    }
    else if (view.lanesArea.contains (ip))
    {
        const auto* row = view.rowAt (p.y);
        if (row != nullptr && row->isAutomation)
        {
            view.selectedLaneId = row->laneId;
            // Selecting a lane also makes it the controller's writing target; mouseDoubleClick
            // keeps the same pairing.
            if (view.controller != nullptr)
                view.controller->setWritingTargetLane (row->laneId);
            view.selectedClipIds.clear();
            view.selectedSectionId = juce::Uuid::null();
            view.closeRecipeEditor();
            const auto [envelopeId, pointIndex] = pickEnvelopePoint (*row, p);
            view.selectedEnvelopeId = envelopeId;
            view.selectedPointIndex = pointIndex;
            // A press that hits no envelope finds nothing here, so it only selects the lane and
            // the mode stays none.
            if (const auto* envelope = view.findEnvelope (row->laneId, envelopeId))
            {
                // Points take precedence over the body, and shift chooses the curve instead of the
                // position. The body moves only from the row's top 16 px; lower down a press just
                // selects the envelope.
                if (pointIndex >= 0)
                    view.gesture.begin (shift ? Mode::shapePoint : Mode::movePoint, p);
                else if (p.y < view.rowBounds (*row).getY() + 16.0f)
                    view.gesture.begin (Mode::moveEnvelope, p);
                view.gesture.setItem (envelope->id, envelope->startBeat, envelope->lengthBeats, juce::Uuid::null());
                // Recorded before the first drag step because dragSelectedPoint changes the
                // envelope in the document directly.
                view.gesture.recordPress (*document, envelope->id);
            }
            view.toolbar->refreshToolbarState();
            view.layoutComponents();
            view.owner.repaint();
        }
        else if (const auto* clip = view.clipAt (p))
        {
            const auto bounds = view.clipBounds (*clip, false);
            // The start edge is tested first. A clip 10 px wide therefore trims on its first 7 px
            // and resizes on the last 3, with no part left for moving.
            const auto mode = p.x < bounds.getX() + 7.0f ? Mode::trimStart : p.x > bounds.getRight() - 7.0f ? Mode::resizeEnd : Mode::moveClips;
            view.gesture.begin (mode, p);
            view.gesture.setItem (clip->id, clip->startBeat, clip->lengthBeats, clip->partId);
            const auto id = clip->id;
            // Pressing an already selected clip without shift leaves the selection as it is, so a
            // group can be dragged by any of its clips.
            if (! view.isClipSelected (id) || shift)
                view.selectClip (id, shift, true);
            if (alt && mode == Mode::moveClips)
                view.owner.setTooltip ("Free movement (snap bypassed)");
        }
        else
        {
            // Shift keeps the selected clips, so the marquee adds to them on release.
            if (! shift)
                view.selectedClipIds.clear();
            view.selectedSectionId = juce::Uuid::null();
            view.selectedLaneId = juce::Uuid::null();
            view.selectedEnvelopeId = juce::Uuid::null();
            view.selectedPointIndex = -1;
            // Automation rows were handled above, so a row found here is a part row.
            if (row != nullptr)
                view.selectedPartId = row->partId;
            view.cursorBeat = view.snap (view.xToBeat (p.x), alt);
            view.gesture.begin (Mode::marquee, p);
            view.marqueeRect = juce::Rectangle<float> (p, p);
            view.toolbar->refreshToolbarState();
            view.owner.repaint();
        }
    }
    mirrorGesture();
}

// Writes the point into the document at each drag step. Lane, envelope and index are looked up
// again each time, and the step is dropped if one is gone or the lane has no row on show.
void SongViewGestures::dragSelectedPoint (const juce::MouseEvent& e)
{
    auto* document = view.getDocument();
    auto* lane = document != nullptr ? SongSelectionEdits::findLane (*document, view.selectedLaneId) : nullptr;
    auto* envelope = lane != nullptr ? SongEnvelopeEdits::find (*lane, view.selectedEnvelopeId) : nullptr;
    if (envelope == nullptr || view.selectedPointIndex < 0 || view.selectedPointIndex >= (int) envelope->points.size())
        return;
    const auto row = std::find_if (view.rows.begin(), view.rows.end(), [&] (const LaneRow& r) { return r.laneId == lane->id; });
    if (row == view.rows.end())
        return;
    const auto plot = plotOf (view.rowBounds (*row));
    float value = valueAtY (plot, e.position.y);
    // The value goes to plain units and back, so if the descriptor rounds plain values, the point
    // lands on a value the parameter can take.
    if (view.controller != nullptr)
        if (const auto* descriptor = view.controller->getParameterRegistry().findDescriptor (lane->address))
            value = descriptor->toNormalised (descriptor->fromNormalised (value));
    // The beat passed is on the song's timeline, not relative to the envelope as the stored points
    // are.
    SongGesture::placePoint (*envelope, (size_t) view.selectedPointIndex, view.snap (view.xToBeat (e.position.x), e.mods.isAltDown()), value);
}

void SongViewGestures::mouseDrag (const juce::MouseEvent& e)
{
    auto* document = view.getDocument();
    if (document == nullptr)
        return;
    const auto p = e.position;
    const bool free = e.mods.isAltDown();
    view.gesture.notePointer (p);
    const double travel = view.gesture.travelBeats (p.x, view.pixelsPerBeat);

    switch (view.gesture.mode)
    {
        case Mode::moveClips:
        {
            // The lowest start among the grabbed and selected clips goes to dragClips, as the
            // whole group moves together. Grabbing a clip at beat 8 with others at 4 and 12 passes
            // 4.
            double earliest = view.gesture.originBeat;
            for (const auto& id : view.selectedClipIds)
                if (const auto* clip = document->findClip (id))
                    earliest = juce::jmin (earliest, clip->startBeat);
            view.gesture.dragClips (travel, view.snapBeats, free, earliest);
            // Over an automation row or empty space the last part target stays in force.
            if (const auto* row = view.rowAt (p.y); row != nullptr && ! row->isAutomation)
                view.gesture.targetPartId = row->partId;
            break;
        }
        case Mode::trimStart:
        {
            const auto* clip = document->findClip (view.gesture.itemId);
            view.gesture.dragTrimStart (travel, view.snapBeats, free, clip != nullptr ? clip->sourceOffsetBeats : 0.0);
            break;
        }
        case Mode::resizeEnd:
        case Mode::resizeSection: view.gesture.dragLength (travel, view.snapBeats, free); break;
        case Mode::moveSection:
        case Mode::moveEnvelope: view.gesture.dragMove (travel, view.snapBeats, free); break;
        case Mode::loopStart:
        case Mode::loopEnd:
        case Mode::songEnd: view.gesture.dragMarker (*document, view.xToBeat (p.x), view.snapBeats, free); break;
        case Mode::scrub:
        {
            // The header maps to the song with an 8 px inset on each side; widths under 18 px
            // divide by 1 to avoid a zero or negative divisor. With the left edge at 0 and a width
            // of 416, x = 208 gives 0.5.
            const float divisor = view.headerArea.getWidth() < 18 ? 1.0f : (float) view.headerArea.getWidth() - 16.0f;
            const double f = (p.x - (view.headerArea.getX() + 8.0f)) / divisor;
            // The chosen beat is centred. For 64 beats of content at 0.5 and 440 px of lanes at 22
            // px per beat, the scroll is 32 - 10 = 22.
            view.scrollBeat = view.contentBeats() * f - (view.lanesArea.getWidth() / view.pixelsPerBeat) / 2.0;
            view.updateScrollBars();
            break;
        }
        case Mode::marquee: view.marqueeRect = juce::Rectangle<float> (view.gesture.start, p).getIntersection (view.lanesArea.toFloat()); break;
        case Mode::movePoint: dragSelectedPoint (e); break;
        case Mode::shapePoint:
            if (auto* lane = SongSelectionEdits::findLane (*document, view.selectedLaneId))
                if (auto* envelope = SongEnvelopeEdits::find (*lane, view.selectedEnvelopeId);
                    envelope != nullptr && view.selectedPointIndex >= 0 && view.selectedPointIndex < (int) envelope->points.size())
                    view.gesture.dragCurve (envelope->points[(size_t) view.selectedPointIndex], p.y);
            break;
        case Mode::editorDivider:
        {
            const int height = view.owner.getHeight();
            // The editor keeps at least 140 px and leaves 260 px for the rest: a 700 px view
            // allows up to 440. At 400 px or less the height is fixed at 140. Dragging up makes
            // the editor taller.
            const int upper = height <= 400 ? 140 : height - 260;
            view.editorHeight = juce::jmax (140, juce::jmin (upper, (int) (view.gesture.originLength - (p.y - view.gesture.start.y))));
            view.layoutComponents();
            break;
        }
        case Mode::library:
            // The drag starts after 7 px of travel, so small movements in a click do not trigger
            // it. The flag, cleared in mouseUp, allows one start per press.
            if (p.getDistanceFrom (view.gesture.start) >= 7.0f && view.selectedLibraryIndex >= 0 && ! view.owner.isDragAndDropActive() && ! view.libraryDragStarted)
            {
                view.libraryDragStarted = true;
                const SongDragDescription description { view.libraryTab == 1, view.selectedLibraryIndex };
                view.owner.startDragging (description.toText(), &view.owner, juce::ScaledImage(), false);
            }
            break;
        case Mode::none: break;
    }
    mirrorGesture();
    view.owner.repaint();
}

void SongViewGestures::mouseUp (const juce::MouseEvent&)
{
    auto* document = view.getDocument();
    if (document == nullptr)
        return;
    // Runs before the release and before the marquee is emptied. Clips already selected are
    // skipped because the selection is a plain vector and would otherwise hold duplicates.
    if (view.gesture.mode == Mode::marquee && view.gesture.moved)
        for (const auto& clip : document->clips)
            if (! view.isClipSelected (clip.id) && view.clipBounds (clip, false).intersects (view.marqueeRect))
                view.selectedClipIds.push_back (clip.id);

    const auto* lane = view.findLane (view.selectedLaneId);
    // The address is copied, so what release receives does not depend on the lane's storage while
    // it works on the document.
    const auto laneAddress = lane != nullptr ? std::optional<song::ParameterAddress> (lane->address) : std::nullopt;
    const auto release = view.gesture.release (*document, view.selectedClipIds, laneAddress.has_value() ? &*laneAddress : nullptr);
    view.marqueeRect = {};
    view.libraryDragStarted = false;
    view.dropHover = false;
    mirrorGesture();
    view.owner.setTooltip ({});

    // Only a committed release notifies the view. A refused one shows its reason unless a message
    // is already there; other outcomes change neither.
    if (release.kind == SongGesture::Release::Kind::committed)
    {
        view.statusMessage.clear();
        view.commitAndNotify (true, release.markRecipes);
    }
    else if (release.kind == SongGesture::Release::Kind::refused && view.statusMessage.isEmpty())
    {
        view.setStatusMessage (release.message);
    }
    view.toolbar->refreshToolbarState();
    view.refreshEditor (false);
    view.layoutComponents();
    view.owner.repaint();
}

void SongViewGestures::removeSelectedPoint()
{
    auto* document = view.getDocument();
    auto* lane = document != nullptr ? SongSelectionEdits::findLane (*document, view.selectedLaneId) : nullptr;
    if (lane == nullptr)
        return;
    const bool removed = SongEnvelopeEdits::removePoint (*lane, view.selectedEnvelopeId, view.selectedPointIndex);
    // The index is cleared even if nothing was removed, so no stale point stays selected.
    view.selectedPointIndex = -1;
    if (removed)
        view.commitAndNotify (true, marksRecipes (view.selectedLaneId));
}

void SongViewGestures::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto* document = view.getDocument();
    if (document == nullptr)
        return;
    const auto p = e.position;
    const auto ip = e.getPosition();
    if (view.libraryListArea.contains (ip))
    {
        // The press before the double-click already went through mouseDown, which selected the
        // library row under the pointer.
        view.toolbar->placeLibraryItem (view.selectedLibraryIndex, view.libraryTab == 1, view.selectedPartId, view.cursorBeat);
        return;
    }
    if (view.sectionArea.contains (ip))
    {
        if (const auto* section = view.sectionAt (p.x).first)
            view.beginRename (section->id, true);
        return;
    }
    if (! view.lanesArea.contains (ip))
        return;
    const auto* row = view.rowAt (p.y);
    if (row == nullptr)
        return;

    if (row->isAutomation)
    {
        view.selectedLaneId = row->laneId;
        if (view.controller != nullptr)
            view.controller->setWritingTargetLane (row->laneId);
        const auto [envelopeId, pointIndex] = pickEnvelopePoint (*row, p);
        view.selectedEnvelopeId = envelopeId;
        view.selectedPointIndex = pointIndex;
        // A double-click on a point removes it; anywhere else in the row it adds one.
        if (pointIndex >= 0)
        {
            removeSelectedPoint();
            return;
        }
        auto* lane = SongSelectionEdits::findLane (*document, row->laneId);
        if (lane == nullptr)
            return;
        const auto plot = plotOf (view.rowBounds (*row));
        // The envelope id is null when no envelope was under the pointer. The selection is then
        // taken from the result, which names the envelope that really holds the new point.
        const auto added = SongEnvelopeEdits::addPoint (*document, *lane, envelopeId, view.snap (view.xToBeat (p.x), e.mods.isAltDown()),
                                                        valueAtY (plot, p.y), currentNormalisedValue (lane->address));
        view.selectedEnvelopeId = added.envelopeId;
        view.selectedPointIndex = added.pointIndex;
        view.commitAndNotify (true, marksRecipes (row->laneId));
        return;
    }

    if (const auto* clip = view.clipAt (p))
    {
        // The id is copied so that the calls below do not depend on the clip pointer staying
        // valid.
        const auto id = clip->id;
        // The top 23 px of a clip rename it; below that the recipe editor opens.
        if (p.y < view.clipBounds (*clip, false).getY() + 23.0f)
        {
            view.beginRename (id, false);
        }
        else
        {
            // Selection comes first because refreshEditor works on the primary selected clip.
            view.selectClip (id, false, true);
            view.editorVisible = true;
            view.refreshEditor (true);
            view.layoutComponents();
        }
    }
}

// Repeats the hit zones of mouseDown, with the divider first, so the cursor announces the gesture
// a press would pick. Cursor and tooltip start from their defaults on each move, which clears them
// outside the zones.
void SongViewGestures::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const auto ip = e.getPosition();
    auto cursor = juce::MouseCursor::NormalCursor;
    juce::String tip;
    if (! view.editorDivider.isEmpty() && view.editorDivider.expanded (0, 3).contains (ip))
    {
        cursor = juce::MouseCursor::UpDownResizeCursor;
    }
    else if (view.sectionArea.contains (ip))
    {
        if (const auto* section = view.sectionAt (p.x).first)
        {
            cursor = p.x > view.sectionBounds (*section, false).getRight() - 8.0f ? juce::MouseCursor::LeftRightResizeCursor
                                                                            : juce::MouseCursor::DraggingHandCursor;
            tip = "Move this section with its clips and automation. Double-click to rename.";
        }
    }
    else if (view.lanesArea.contains (ip))
    {
        if (const auto* row = view.rowAt (p.y); row != nullptr && row->isAutomation)
        {
            cursor = juce::MouseCursor::CrosshairCursor;
            tip = "Double-click to add/remove a point; drag to edit. Shift-drag a point to shape its outgoing curve.";
        }
        else if (const auto* clip = view.clipAt (p))
        {
            const auto bounds = view.clipBounds (*clip, false);
            cursor = p.x < bounds.getX() + 7.0f || p.x > bounds.getRight() - 7.0f ? juce::MouseCursor::LeftRightResizeCursor
                                                                                  : juce::MouseCursor::DraggingHandCursor;
            tip = clip->name + ": drag to move; edges trim/extend; double-click the notes to edit the captured recipe.";
        }
    }
    view.owner.setMouseCursor (cursor);
    view.owner.setTooltip (tip);
}

void SongViewGestures::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (view.libraryArea.contains (e.getPosition()))
    {
        // The furthest scroll is the list's full height less its visible part: 10 rows in a 400 px
        // area give 640 - 400 = 240. A list that fits gives 0.
        const int most = juce::jmax (libraryRowHeight * (int) view.libraryItems.size() - view.libraryListArea.getHeight(), 0);
        view.libraryScrollY = juce::jlimit (0, most, view.libraryScrollY - (int) (wheel.deltaY * 150.0f));
        view.owner.repaint (view.libraryArea);
        return;
    }
    // The exponential makes equal turns in opposite directions cancel out: 0.5 zooms by about 2.01
    // and -0.5 by its inverse. The pointer's x is the anchor.
    if (e.mods.isCtrlDown() || e.mods.isCommandDown())
        view.zoomAround (std::exp (wheel.deltaY * 1.4), e.position.x);
    else if (e.mods.isShiftDown() || std::abs (wheel.deltaY) < std::abs (wheel.deltaX))
        view.scrollBeat += -180.0 * (std::abs (wheel.deltaX) <= 0.001f ? wheel.deltaY : wheel.deltaX) / view.pixelsPerBeat;
    else
        view.laneScrollY -= (int) (wheel.deltaY * 200.0f);
    view.updateScrollBars();
    view.owner.repaint();
}

} // namespace orvel
