// The Song view's mouse: the press that picks a gesture, the drag steps that preview or write it,
// the release that commits it once, double-clicks, hover cursors and tooltips, and the wheel.

#include "ui/song/SongViewImpl.h"

#include "song/automation/ParameterBinding.h"
#include "song/automation/SongParameterRegistry.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"
#include "song/model/SongTempoLane.h"
#include "ui/song/SongDragDescription.h"
#include "ui/song/automation/SongEnvelopeEdits.h"
#include "ui/song/SongSelectionEdits.h"

#include <cmath>

namespace orvel
{

using Mode = SongGesture::Mode;

namespace
{
constexpr int libraryRowHeight = 64;
constexpr float pointPickRadius = 10.0f;

/** The plot box of an automation row (values 0..1 from bottom to top). */
juce::Rectangle<float> plotOf (juce::Rectangle<float> row)
{
    const float height = juce::jmax (juce::jmax (row.getHeight() - 18.0f, 0.0f) - 14.0f, 0.0f);
    return { row.getX(), row.getY() + 18.0f, row.getWidth(), height };
}

float valueAtY (juce::Rectangle<float> plot, float y)
{
    return plot.getHeight() > 0.0f ? juce::jlimit (0.0f, 1.0f, (plot.getBottom() - y) / plot.getHeight()) : 0.0f;
}
} // namespace

void SongView::Impl::mirrorGesture()
{
    dragMode = (int) gesture.mode;
    dragStartX = gesture.start.x;
    dragStartY = gesture.start.y;
    dragMoved = gesture.moved;
    dragItemId = gesture.itemId;
    dragOriginBeat = gesture.originBeat;
    dragOriginLength = gesture.originLength;
    dragDeltaBeats = gesture.deltaBeats;
    dragNewLength = gesture.newLength;
    dragTargetPartId = gesture.targetPartId;
}

bool SongView::Impl::marksRecipes (const juce::Uuid& laneId) const
{
    const auto* lane = findLane (laneId);
    return lane == nullptr || lane->address != song::songTempoAddress();
}

float SongView::Impl::currentNormalisedValue (const song::ParameterAddress& address)
{
    if (controller == nullptr)
        return 0.5f;
    const auto binding = controller->getParameterRegistry().findBinding (address);
    if (binding == nullptr)
        return 0.5f;
    const float plain = binding->liveGetter != nullptr ? binding->liveGetter() : binding->cachedValue.load();
    return binding->descriptor.toNormalised (plain);
}

std::pair<juce::Uuid, int> SongView::Impl::pickEnvelopePoint (const LaneRow& row, juce::Point<float> position) const
{
    std::pair<juce::Uuid, int> pick { juce::Uuid::null(), -1 };
    const auto* lane = findLane (row.laneId);
    if (lane == nullptr)
        return pick;
    const auto plot = plotOf (rowBounds (row));
    const double beat = xToBeat (position.x);
    float best = pointPickRadius;
    bool envelopeFound = false;
    for (auto e = lane->envelopes.rbegin(); e != lane->envelopes.rend(); ++e)
    {
        if (! envelopeFound && beat >= e->startBeat && beat <= e->startBeat + e->lengthBeats)
        {
            pick = { e->id, -1 };
            envelopeFound = true;
        }
        for (size_t i = 0; i < e->points.size(); ++i)
        {
            const juce::Point<float> at { beatToX (e->startBeat + e->points[i].beat), plot.getBottom() - e->points[i].value * plot.getHeight() };
            const float distance = at.getDistanceFrom (position);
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
void SongView::Impl::mouseDown (const juce::MouseEvent& e)
{
    owner.grabKeyboardFocus();
    auto* document = getDocument();
    if (document == nullptr)
        return;
    const auto p = e.position;
    const auto ip = e.getPosition();
    gesture.begin (Mode::none, p);
    statusMessage.clear();
    if (! renameTargetId.isNull())
        commitRename();
    document = getDocument();
    if (document == nullptr)
        return;

    if (e.mods.isPopupMenu())
    {
        mirrorGesture();
        contextMenu (p);
        return;
    }
    const bool alt = e.mods.isAltDown();
    const bool shift = e.mods.isShiftDown();

    if (! editorDivider.isEmpty() && editorDivider.expanded (0, 3).contains (ip))
    {
        gesture.begin (Mode::editorDivider, p);
        gesture.originLength = editorHeight;
    }
    else if (libraryListArea.contains (ip))
    {
        const int row = (ip.y + libraryScrollY - libraryListArea.getY()) / libraryRowHeight;
        if (row >= 0 && row < (int) libraryItems.size())
        {
            selectedLibraryIndex = libraryItems[(size_t) row];
            gesture.begin (Mode::library, p);
            rebuildLibraryItems();
            owner.repaint (libraryArea);
        }
    }
    else if (headerArea.contains (ip))
    {
        gesture.begin (Mode::scrub, p);
        mirrorGesture();
        mouseDrag (e);
        return;
    }
    else if (rulerArea.contains (ip))
    {
        const double end = document->endBeat > 0.0 ? document->endBeat : document->getContentEndBeat();
        const auto near = [&] (double beat, float pixels) { return std::abs (beatToX (beat) - p.x) <= pixels; };
        if (ip.y < rulerArea.getY() + 13 && near (end, 12.0f))
            gesture.begin (Mode::songEnd, p);
        else if (near (document->loopStartBeat, 9.0f))
            gesture.begin (Mode::loopStart, p);
        else if (near (document->loopEndBeat, 9.0f))
            gesture.begin (Mode::loopEnd, p);
        else
        {
            cursorBeat = snap (xToBeat (p.x), alt);
            if (controller != nullptr)
                controller->seek (cursorBeat);
        }
        gesture.recordPress (*document, juce::Uuid::null());
        owner.repaint();
    }
    else if (sectionArea.contains (ip))
    {
        const auto [section, beat] = sectionAt (p.x);
        if (section != nullptr)
        {
            const auto bounds = sectionBounds (*section, false);
            gesture.begin (p.x > bounds.getRight() - 8.0f ? Mode::resizeSection : Mode::moveSection, p);
            gesture.setItem (section->id, section->startBeat, section->lengthBeats, juce::Uuid::null());
            selectSection (section->id);
        }
        else
        {
            selectedSectionId = juce::Uuid::null();
            cursorBeat = snap (beat, alt);
        }
        owner.repaint();
    }
    else if (laneHeaderArea.contains (ip))
    {
        if (const auto* row = rowAt (p.y))
        {
            if (row->isAutomation)
            {
                selectAutomationLaneImpl (row->laneId);
            }
            else
            {
                selectedPartId = row->partId;
                const int dy = ip.y - (int) rowBounds (*row).getY();
                const int dx = ip.x - laneHeaderArea.getX();
                if (dy >= 36 && dy <= 56 && dx >= 13 && dx <= 68 && controller != nullptr)
                {
                    if (const auto* part = document->findPart (row->partId))
                    {
                        if (dx < 42)
                            controller->setPartMuted (part->id, ! part->muted);
                        else
                            controller->setPartSolo (part->id, ! part->solo);
                    }
                    if (owner.onModified)
                        owner.onModified (true);
                    seenRevision = controller->getDocument().revision;
                    needsRefresh = false;
                    updateTransportReadouts (controller->getCurrentBeat());
                }
                else if (dy > 62)
                {
                    const auto key = row->partId.toString();
                    if (collapsedPartIds.count (key) > 0)
                        collapsedPartIds.erase (key);
                    else
                        collapsedPartIds.insert (key);
                    rebuildRows();
                    updateScrollBars();
                }
            }
        }
        owner.repaint();
    }
    else if (lanesArea.contains (ip))
    {
        const auto* row = rowAt (p.y);
        if (row != nullptr && row->isAutomation)
        {
            selectedLaneId = row->laneId;
            if (controller != nullptr)
                controller->setWritingTargetLane (row->laneId);
            selectedClipIds.clear();
            selectedSectionId = juce::Uuid::null();
            closeRecipeEditor();
            const auto [envelopeId, pointIndex] = pickEnvelopePoint (*row, p);
            selectedEnvelopeId = envelopeId;
            selectedPointIndex = pointIndex;
            if (const auto* envelope = findEnvelope (row->laneId, envelopeId))
            {
                if (pointIndex >= 0)
                    gesture.begin (shift ? Mode::shapePoint : Mode::movePoint, p);
                else if (p.y < rowBounds (*row).getY() + 16.0f)
                    gesture.begin (Mode::moveEnvelope, p);
                gesture.setItem (envelope->id, envelope->startBeat, envelope->lengthBeats, juce::Uuid::null());
                gesture.recordPress (*document, envelope->id);
            }
            refreshToolbarState();
            layoutComponents();
            owner.repaint();
        }
        else if (const auto* clip = clipAt (p))
        {
            const auto bounds = clipBounds (*clip, false);
            const auto mode = p.x < bounds.getX() + 7.0f ? Mode::trimStart : p.x > bounds.getRight() - 7.0f ? Mode::resizeEnd : Mode::moveClips;
            gesture.begin (mode, p);
            gesture.setItem (clip->id, clip->startBeat, clip->lengthBeats, clip->partId);
            const auto id = clip->id;
            if (! isClipSelected (id) || shift)
                selectClip (id, shift, true);
            if (alt && mode == Mode::moveClips)
                owner.setTooltip ("Free movement (snap bypassed)");
        }
        else
        {
            if (! shift)
                selectedClipIds.clear();
            selectedSectionId = juce::Uuid::null();
            selectedLaneId = juce::Uuid::null();
            selectedEnvelopeId = juce::Uuid::null();
            selectedPointIndex = -1;
            if (row != nullptr)
                selectedPartId = row->partId;
            cursorBeat = snap (xToBeat (p.x), alt);
            gesture.begin (Mode::marquee, p);
            marqueeRect = juce::Rectangle<float> (p, p);
            refreshToolbarState();
            owner.repaint();
        }
    }
    mirrorGesture();
}

void SongView::Impl::dragSelectedPoint (const juce::MouseEvent& e)
{
    auto* document = getDocument();
    auto* lane = document != nullptr ? SongSelectionEdits::findLane (*document, selectedLaneId) : nullptr;
    auto* envelope = lane != nullptr ? SongEnvelopeEdits::find (*lane, selectedEnvelopeId) : nullptr;
    if (envelope == nullptr || selectedPointIndex < 0 || selectedPointIndex >= (int) envelope->points.size())
        return;
    const auto row = std::find_if (rows.begin(), rows.end(), [&] (const LaneRow& r) { return r.laneId == lane->id; });
    if (row == rows.end())
        return;
    const auto plot = plotOf (rowBounds (*row));
    float value = valueAtY (plot, e.position.y);
    if (controller != nullptr)
        if (const auto* descriptor = controller->getParameterRegistry().findDescriptor (lane->address))
            value = descriptor->toNormalised (descriptor->fromNormalised (value));
    SongGesture::placePoint (*envelope, (size_t) selectedPointIndex, snap (xToBeat (e.position.x), e.mods.isAltDown()), value);
}

void SongView::Impl::mouseDrag (const juce::MouseEvent& e)
{
    auto* document = getDocument();
    if (document == nullptr)
        return;
    const auto p = e.position;
    const bool free = e.mods.isAltDown();
    gesture.notePointer (p);
    const double travel = gesture.travelBeats (p.x, pixelsPerBeat);

    switch (gesture.mode)
    {
        case Mode::moveClips:
        {
            double earliest = gesture.originBeat;
            for (const auto& id : selectedClipIds)
                if (const auto* clip = document->findClip (id))
                    earliest = juce::jmin (earliest, clip->startBeat);
            gesture.dragClips (travel, snapBeats, free, earliest);
            if (const auto* row = rowAt (p.y); row != nullptr && ! row->isAutomation)
                gesture.targetPartId = row->partId;
            break;
        }
        case Mode::trimStart:
        {
            const auto* clip = document->findClip (gesture.itemId);
            gesture.dragTrimStart (travel, snapBeats, free, clip != nullptr ? clip->sourceOffsetBeats : 0.0);
            break;
        }
        case Mode::resizeEnd:
        case Mode::resizeSection: gesture.dragLength (travel, snapBeats, free); break;
        case Mode::moveSection:
        case Mode::moveEnvelope: gesture.dragMove (travel, snapBeats, free); break;
        case Mode::loopStart:
        case Mode::loopEnd:
        case Mode::songEnd: gesture.dragMarker (*document, xToBeat (p.x), snapBeats, free); break;
        case Mode::scrub:
        {
            const float divisor = headerArea.getWidth() < 18 ? 1.0f : (float) headerArea.getWidth() - 16.0f;
            const double f = (p.x - (headerArea.getX() + 8.0f)) / divisor;
            scrollBeat = contentBeats() * f - (lanesArea.getWidth() / pixelsPerBeat) / 2.0;
            updateScrollBars();
            break;
        }
        case Mode::marquee: marqueeRect = juce::Rectangle<float> (gesture.start, p).getIntersection (lanesArea.toFloat()); break;
        case Mode::movePoint: dragSelectedPoint (e); break;
        case Mode::shapePoint:
            if (auto* lane = SongSelectionEdits::findLane (*document, selectedLaneId))
                if (auto* envelope = SongEnvelopeEdits::find (*lane, selectedEnvelopeId);
                    envelope != nullptr && selectedPointIndex >= 0 && selectedPointIndex < (int) envelope->points.size())
                    gesture.dragCurve (envelope->points[(size_t) selectedPointIndex], p.y);
            break;
        case Mode::editorDivider:
        {
            const int height = owner.getHeight();
            const int upper = height <= 400 ? 140 : height - 260;
            editorHeight = juce::jmax (140, juce::jmin (upper, (int) (gesture.originLength - (p.y - gesture.start.y))));
            layoutComponents();
            break;
        }
        case Mode::library:
            if (p.getDistanceFrom (gesture.start) >= 7.0f && selectedLibraryIndex >= 0 && ! owner.isDragAndDropActive() && ! libraryDragStarted)
            {
                libraryDragStarted = true;
                const SongDragDescription description { libraryTab == 1, selectedLibraryIndex };
                owner.startDragging (description.toText(), &owner, juce::ScaledImage(), false);
            }
            break;
        case Mode::none: break;
    }
    mirrorGesture();
    owner.repaint();
}

void SongView::Impl::mouseUp (const juce::MouseEvent&)
{
    auto* document = getDocument();
    if (document == nullptr)
        return;
    if (gesture.mode == Mode::marquee && gesture.moved)
        for (const auto& clip : document->clips)
            if (! isClipSelected (clip.id) && clipBounds (clip, false).intersects (marqueeRect))
                selectedClipIds.push_back (clip.id);

    const auto* lane = findLane (selectedLaneId);
    const auto laneAddress = lane != nullptr ? std::optional<song::ParameterAddress> (lane->address) : std::nullopt;
    const auto release = gesture.release (*document, selectedClipIds, laneAddress.has_value() ? &*laneAddress : nullptr);
    marqueeRect = {};
    libraryDragStarted = false;
    dropHover = false;
    mirrorGesture();
    owner.setTooltip ({});

    if (release.kind == SongGesture::Release::Kind::committed)
    {
        statusMessage.clear();
        commitAndNotify (true, release.markRecipes);
    }
    else if (release.kind == SongGesture::Release::Kind::refused && statusMessage.isEmpty())
    {
        setStatusMessage (release.message);
    }
    refreshToolbarState();
    refreshEditor (false);
    layoutComponents();
    owner.repaint();
}

void SongView::Impl::removeSelectedPoint()
{
    auto* document = getDocument();
    auto* lane = document != nullptr ? SongSelectionEdits::findLane (*document, selectedLaneId) : nullptr;
    if (lane == nullptr)
        return;
    const bool removed = SongEnvelopeEdits::removePoint (*lane, selectedEnvelopeId, selectedPointIndex);
    selectedPointIndex = -1;
    if (removed)
        commitAndNotify (true, marksRecipes (selectedLaneId));
}

void SongView::Impl::mouseDoubleClick (const juce::MouseEvent& e)
{
    auto* document = getDocument();
    if (document == nullptr)
        return;
    const auto p = e.position;
    const auto ip = e.getPosition();
    if (libraryListArea.contains (ip))
    {
        placeLibraryItem (selectedLibraryIndex, libraryTab == 1, selectedPartId, cursorBeat);
        return;
    }
    if (sectionArea.contains (ip))
    {
        if (const auto* section = sectionAt (p.x).first)
            beginRename (section->id, true);
        return;
    }
    if (! lanesArea.contains (ip))
        return;
    const auto* row = rowAt (p.y);
    if (row == nullptr)
        return;

    if (row->isAutomation)
    {
        selectedLaneId = row->laneId;
        if (controller != nullptr)
            controller->setWritingTargetLane (row->laneId);
        const auto [envelopeId, pointIndex] = pickEnvelopePoint (*row, p);
        selectedEnvelopeId = envelopeId;
        selectedPointIndex = pointIndex;
        if (pointIndex >= 0)
        {
            removeSelectedPoint();
            return;
        }
        auto* lane = SongSelectionEdits::findLane (*document, row->laneId);
        if (lane == nullptr)
            return;
        const auto plot = plotOf (rowBounds (*row));
        const auto added = SongEnvelopeEdits::addPoint (*document, *lane, envelopeId, snap (xToBeat (p.x), e.mods.isAltDown()),
                                                        valueAtY (plot, p.y), currentNormalisedValue (lane->address));
        selectedEnvelopeId = added.envelopeId;
        selectedPointIndex = added.pointIndex;
        commitAndNotify (true, marksRecipes (row->laneId));
        return;
    }

    if (const auto* clip = clipAt (p))
    {
        const auto id = clip->id;
        if (p.y < clipBounds (*clip, false).getY() + 23.0f)
        {
            beginRename (id, false);
        }
        else
        {
            selectClip (id, false, true);
            editorVisible = true;
            refreshEditor (true);
            layoutComponents();
        }
    }
}

void SongView::Impl::mouseMove (const juce::MouseEvent& e)
{
    const auto p = e.position;
    const auto ip = e.getPosition();
    auto cursor = juce::MouseCursor::NormalCursor;
    juce::String tip;
    if (! editorDivider.isEmpty() && editorDivider.expanded (0, 3).contains (ip))
    {
        cursor = juce::MouseCursor::UpDownResizeCursor;
    }
    else if (sectionArea.contains (ip))
    {
        if (const auto* section = sectionAt (p.x).first)
        {
            cursor = p.x > sectionBounds (*section, false).getRight() - 8.0f ? juce::MouseCursor::LeftRightResizeCursor
                                                                            : juce::MouseCursor::DraggingHandCursor;
            tip = "Move this section with its clips and automation. Double-click to rename.";
        }
    }
    else if (lanesArea.contains (ip))
    {
        if (const auto* row = rowAt (p.y); row != nullptr && row->isAutomation)
        {
            cursor = juce::MouseCursor::CrosshairCursor;
            tip = "Double-click to add/remove a point; drag to edit. Shift-drag a point to shape its outgoing curve.";
        }
        else if (const auto* clip = clipAt (p))
        {
            const auto bounds = clipBounds (*clip, false);
            cursor = p.x < bounds.getX() + 7.0f || p.x > bounds.getRight() - 7.0f ? juce::MouseCursor::LeftRightResizeCursor
                                                                                  : juce::MouseCursor::DraggingHandCursor;
            tip = clip->name + ": drag to move; edges trim/extend; double-click the notes to edit the captured recipe.";
        }
    }
    owner.setMouseCursor (cursor);
    owner.setTooltip (tip);
}

void SongView::Impl::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (libraryArea.contains (e.getPosition()))
    {
        const int most = juce::jmax (libraryRowHeight * (int) libraryItems.size() - libraryListArea.getHeight(), 0);
        libraryScrollY = juce::jlimit (0, most, libraryScrollY - (int) (wheel.deltaY * 150.0f));
        owner.repaint (libraryArea);
        return;
    }
    if (e.mods.isCtrlDown() || e.mods.isCommandDown())
        zoomAround (std::exp (wheel.deltaY * 1.4), e.position.x);
    else if (e.mods.isShiftDown() || std::abs (wheel.deltaY) < std::abs (wheel.deltaX))
        scrollBeat += -180.0 * (std::abs (wheel.deltaX) <= 0.001f ? wheel.deltaY : wheel.deltaX) / pixelsPerBeat;
    else
        laneScrollY -= (int) (wheel.deltaY * 200.0f);
    updateScrollBars();
    owner.repaint();
}

} // namespace orvel
