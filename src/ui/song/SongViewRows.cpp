/*
 * Turns the song document into what the view shows and hit-tests: a flat list of rows, library
 * indexes, cached note and audio previews, and rectangles for clips and sections. Rows keep their
 * position in content pixels, and the scroll offsets are applied only when a point or a rectangle
 * is converted. Clip rectangles are looked up through the rows, so rebuildRows has to run after
 * parts or lanes change and before clips are drawn or hit. Drags are previewed by adjusting copied
 * positions, which leaves the document as it was. The selection, rename and zoom methods change
 * state shared with the toolbar and the editor, then refresh the parts that depend on it.
 */
#include "ui/song/SongViewImpl.h"

#include "core/project/OrvelProject.h"
#include "core/scenes/SceneManager.h"
#include "base/SampleStore.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"

#include <cmath>

namespace orvel
{

namespace
{
// A lane belongs to a part in one of two ways: its address names the part's endpoint as owner, or
// it names an occurrence whose clip lies on that part.
bool laneBelongsToPart (const song::SongDocument& document, const song::SongAutomationLane& lane, const song::SongPart& part)
{
    // Without the null test, a part that has no endpoint would claim every lane whose owner id is
    // null too.
    if (! part.endpointNodeId.isNull() && lane.address.ownerId == part.endpointNodeId)
        return true;
    if (lane.address.occurrenceId.isNull())
        return false;
    const auto* clip = document.findClip (lane.address.occurrenceId);
    return clip != nullptr && clip->partId == part.id;
}

bool matchesFilter (const juce::String& text, const juce::String& filter)
{
    return filter.isEmpty() || text.containsIgnoreCase (filter);
}
} // namespace

//==============================================================================
void SongView::Impl::rebuildRows()
{
    // Cleared before the document is tested, so a view without a document ends up with no rows.
    // Pointers handed out by rowAt are invalid from here on.
    rows.clear();
    const auto* document = getDocument();
    if (document == nullptr)
        return;

    // Running sum of the row heights. With a part row of 60 and a lane row of 40, for example,
    // tops would run 0, 60, 100, leaving no gaps for rowAt to fall into.
    int top = 0;
    const auto add = [this, &top] (const juce::Uuid& partId, const juce::Uuid& laneId, bool automation)
    {
        LaneRow row;
        row.partId = partId;
        row.laneId = laneId;
        row.top = top;
        row.height = automation ? automationRowHeight : partRowHeight;
        row.isAutomation = automation;
        rows.push_back (row);
        top += row.height;
    };

    // Two sets are needed: shown holds lanes that have a row, owned holds lanes some part has
    // claimed. A lane under a collapsed part is owned but not shown, and that keeps it out of the
    // final loop.
    std::set<juce::Uuid> shown;
    if (const auto* tempoLane = document->findTempoLane())
    {
        add (juce::Uuid::null(), tempoLane->id, true);
        shown.insert (tempoLane->id);
    }

    std::set<juce::Uuid> owned;
    for (const auto& part : document->parts)
    {
        add (part.id, juce::Uuid::null(), false);
        const bool collapsed = collapsedPartIds.count (part.id.toString()) > 0;
        for (const auto& lane : document->automationLanes)
        {
            // Shown but not owned can only be the tempo lane at this point. A lane already shown
            // under an earlier part is owned as well, so it passes and gets another row if this
            // part claims it too.
            if (shown.count (lane.id) > 0 && owned.count (lane.id) == 0)
                continue;   // the tempo lane has its own row at the top
            if (! laneBelongsToPart (*document, lane, part))
                continue;
            owned.insert (lane.id);
            if (! collapsed)
            {
                add (part.id, lane.id, true);
                shown.insert (lane.id);
            }
        }
    }

    // Lanes that no part claims come last, with a null part id.
    for (const auto& lane : document->automationLanes)
        if (shown.count (lane.id) == 0 && owned.count (lane.id) == 0)
            add (juce::Uuid::null(), lane.id, true);
}

void SongView::Impl::rebuildLibraryItems()
{
    // The list holds indexes, not items: scene slots on tab 1, positions in the controller's entry
    // list otherwise. They mean something only together with libraryTab.
    libraryItems.clear();
    if (project != nullptr && controller != nullptr)
    {
        const auto filter = searchField.getText().trim();
        if (libraryTab == 1)
        {
            auto& scenes = project->getSceneManager();
            for (int slot = 0; slot < 16; ++slot)
                if (scenes.hasScene (slot) && matchesFilter (scenes.getScene (slot).name, filter))
                    libraryItems.push_back (slot);
        }
        else
        {
            const auto entries = controller->getLibraryEntries();
            for (size_t i = 0; i < entries.size(); ++i)
                if (matchesFilter (entries[i].title, filter) || matchesFilter (entries[i].endpointName, filter))
                    libraryItems.push_back ((int) i);
        }
    }
    // Set without notification, so that syncing the tabs does not count as a click on them.
    statesTabButton.setToggleState (libraryTab == 0, juce::dontSendNotification);
    scenesTabButton.setToggleState (libraryTab == 1, juce::dontSendNotification);
    placeAtCursorButton.setEnabled (controller != nullptr && selectedLibraryIndex >= 0);
}

// Pairs note-ons with note-offs in one pass over the events, closes what is left open at the end
// of the performance, then sorts by start and derives the pitch range and the longest note. A null
// performance gives an empty preview, not a null pointer.
std::unique_ptr<SongView::Impl::ClipPreview>
SongView::Impl::buildNotePreview (const std::shared_ptr<const song::PerformanceRevision>& performance)
{
    auto preview = std::make_unique<ClipPreview>();
    // This reference keeps the performance alive as long as its preview. The cache is keyed by the
    // raw address, which therefore cannot be reused by another performance while the entry exists.
    preview->performance = performance;
    if (performance == nullptr)
        return preview;

    // One first-in first-out queue of note-ons per channel and pitch, read from `heads`.
    struct Pending
    {
        double beat;
        float velocity;
    };
    std::vector<std::vector<Pending>> queues (16 * 128);
    std::vector<size_t> heads (16 * 128, 0);
    // Used only for notes that never end; a length that is not finite counts as 0.
    const double length = std::isfinite (performance->lengthBeats) ? performance->lengthBeats : 0.0;

    auto& notes = preview->notes;
    notes.reserve (performance->events.size() / 2);
    for (const auto& event : performance->events)
    {
        const auto& m = event.message;
        // A beat that is not a number would also break the ordering the sort below relies on.
        if (! m.isNoteOnOrOff() || ! std::isfinite (event.beat))
            continue;
        // The limits keep the key inside the 2048 queues: channel 16 with pitch 127 gives 15 * 128
        // + 127 = 2047. Channel 2 with pitch 60 gives 188, and 188 % 128 returns the pitch later
        // on.
        const int channel = juce::jlimit (1, 16, m.getChannel());
        const int pitch = juce::jlimit (0, 127, m.getNoteNumber());
        const size_t key = (size_t) ((channel - 1) * 128 + pitch);
        if (m.isNoteOn())   // velocity above 0
        {
            queues[key].push_back ({ event.beat, m.getFloatVelocity() });
            continue;
        }
        if (heads[key] >= queues[key].size())
            continue;   // a note-off without its note-on
        // The oldest open note ends first. Note-ons at beats 0 and 1 with note-offs at 2 and 3 on
        // the same key give the notes 0 to 2 and 1 to 3.
        const auto on = queues[key][heads[key]++];
        // At least 0.01 beats long, so a note-off on the same beat, or an earlier one, still
        // leaves a note of positive length.
        notes.push_back ({ on.beat, juce::jmax (event.beat, on.beat + 0.01), pitch, on.velocity });
        // Once everything queued has been used, queue and head start over together; resetting only
        // one would break the pairing.
        if (heads[key] == queues[key].size())
        {
            queues[key].clear();
            heads[key] = 0;
        }
    }
    // Notes still open run to the end of the performance. With a length of 4, a note-on at 3.5
    // ends at 4, while one at 5 ends at 5.01.
    for (size_t key = 0; key < queues.size(); ++key)
        for (size_t i = heads[key]; i < queues[key].size(); ++i)
            notes.push_back ({ queues[key][i].beat, juce::jmax (length, queues[key][i].beat + 0.01), (int) (key % 128),
                               queues[key][i].velocity });

    // With 1000 events but only 10 notes, the room reserved is at least 500, well over 2 * 10 + 64
    // = 84, so it is given back.
    if (notes.capacity() > 2 * notes.size() + 64)
        notes.shrink_to_fit();   // a performance of mostly controls keeps no room it never used
    // Needed because notes were added in the order of their note-offs, with the unfinished ones
    // last. Notes with equal starts keep their order.
    std::stable_sort (notes.begin(), notes.end(), [] (const PreviewNote& a, const PreviewNote& b) { return a.startBeat < b.startBeat; });
    if (! notes.empty())
    {
        // The bounds start crossed over, so the first note sets both.
        int low = 127, high = 0;
        for (const auto& n : notes)
        {
            low = juce::jmin (low, n.pitch);
            high = juce::jmax (high, n.pitch);
        }
        for (const auto& n : notes)
            preview->longestNote = juce::jmax (preview->longestNote, n.endBeat - n.startBeat);
        // Two semitones of margin on each side, held within 0 to 127: pitches 60 to 64 give 58 to
        // 66, and a lowest pitch of 2 gives 0.
        preview->lowPitch = low < 3 ? 0 : low - 2;
        preview->highPitch = high >= 125 ? 127 : high + 2;
    }
    return preview;
}

void SongView::Impl::forgetClipPreviews()
{
    // The listener is taken off before clear() destroys the thumbnails.
    for (auto& [performance, preview] : clipPreviews)
        if (preview->thumbnail != nullptr)
            preview->thumbnail->removeChangeListener (this);
    clipPreviews.clear();
}

void SongView::Impl::rebuildClipPreviews()
{
    const auto* document = getDocument();
    if (document == nullptr)
        return;

    // Collects the performances in use while building the missing previews; the second loop then
    // drops those no clip refers to any more. Clips sharing a performance share one preview.
    std::set<const song::PerformanceRevision*> current;
    for (const auto& clip : document->clips)
    {
        if (clip.performance == nullptr)
            continue;
        const auto* key = clip.performance.get();
        current.insert (key);
        if (clipPreviews.count (key) > 0)
            continue;

        auto preview = buildNotePreview (clip.performance);
        // Audio is read only from the sample store entry the performance names, never from a
        // path of its own.
        const auto& reference = clip.performance->audioReference;
        if (reference.isValid())
        {
            const StoredSampleRef ref { reference.getProperty ("sampleHash").toString(), reference.getProperty ("sampleExt").toString() };
            // If the file does not exist, the preview is stored with its notes alone. Later calls
            // find the key in the cache and do not look for the file again until the entry is
            // dropped.
            const auto file = getSampleStoreFile (ref);
            if (file.existsAsFile())
            {
                preview->thumbnail = std::make_unique<juce::AudioThumbnail> (thumbnailSamplesPerPoint, formatManager, thumbnailCache);
                // Registered before the source is set, so no change sent during loading is missed.
                // The thumbnail takes ownership of the input source.
                preview->thumbnail->addChangeListener (this);
                preview->thumbnail->setSource (new juce::FileInputSource (file));
            }
        }
        clipPreviews.emplace (key, std::move (preview));
    }

    for (auto it = clipPreviews.begin(); it != clipPreviews.end();)
    {
        if (current.count (it->first) == 0)
        {
            if (it->second->thumbnail != nullptr)
                it->second->thumbnail->removeChangeListener (this);
            // erase returns the next valid iterator, which is why only the other branch advances.
            it = clipPreviews.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

//==============================================================================
double SongView::Impl::contentBeats() const
{
    const auto* document = getDocument();
    if (document == nullptr)
        return 64.0;
    // The width covers whichever is later, the set end or the content, plus eight bars, and never
    // falls below 64 beats. In 4/4, an end of 100 with content up to 120 gives 120 + 32 = 152.
    const double contentEnd = document->getContentEndBeat();
    const double end = document->endBeat > 0.0 ? document->endBeat : contentEnd;
    const double beats = juce::jmax (end, contentEnd) + 8.0 * getBeatsPerBar();
    return std::isfinite (beats) ? juce::jmax (beats, 64.0) : 64.0;
}

// Inverse of beatToX. With lanes starting at x 200, 20 pixels per beat and a scroll of 8, x 300 is
// beat 13. Nothing is clamped, so a point left of the lanes can give a negative beat.
double SongView::Impl::xToBeat (float x) const
{
    return ((double) x - lanesArea.getX()) / pixelsPerBeat + scrollBeat;
}

float SongView::Impl::beatToX (double beat) const
{
    return (float) ((beat - scrollBeat) * pixelsPerBeat + lanesArea.getX());
}

double SongView::Impl::snap (double beat, bool free) const
{
    if (! std::isfinite (beat))
        return 0.0;
    // With a grid of 0.5, beat 1.3 becomes round(2.6) * 0.5 = 1.5. A free move or a grid of 0
    // keeps the beat, and the last line still holds it at 0 or later.
    if (! free && snapBeats > 0.0)
        beat = std::round (beat / snapBeats) * snapBeats;   // halves away from zero
    return juce::jmax (0.0, beat);
}

const SongView::Impl::LaneRow* SongView::Impl::rowAt (float y) const
{
    const float content = y + (float) laneScrollY - (float) lanesArea.getY();
    // A row includes its top edge but not its bottom one, so a point on a border belongs to the
    // lower row. The pointer is good only until the next rebuildRows.
    for (const auto& row : rows)
        if (content >= (float) row.top && content < (float) (row.top + row.height))
            return &row;
    return nullptr;
}

juce::Rectangle<float> SongView::Impl::rowBounds (const LaneRow& row) const
{
    return { (float) lanesArea.getX(), (float) (row.top + lanesArea.getY() - laneScrollY), (float) lanesArea.getWidth(),
             (float) row.height };
}

// Gives a clip's position as stored, or as it would be after the current drag. The results go to
// the output parameters, so the clip does not change while the mouse moves.
void SongView::Impl::clipPlacement (const song::SongClip& clip, bool withDragPreview, double& start, double& length,
                                    juce::Uuid& partId) const
{
    start = clip.startBeat;
    length = clip.lengthBeats;
    partId = clip.partId;
    if (! withDragPreview)
        return;
    if (dragMode == 1 && isClipSelected (clip.id))
    {
        start += dragDeltaBeats;
        // Only a single dragged clip moves to the target part; when several are selected, each
        // keeps its own.
        if (selectedClipIds.size() == 1 && ! dragTargetPartId.isNull())
            partId = dragTargetPartId;
    }
    else if (dragMode == 2 && clip.id == dragItemId)
    {
        // Dragging the start edge leaves the end in place: a clip at 4 with length 8, dragged by
        // 2, becomes 6 with length 6 and still ends at 12.
        start += dragDeltaBeats;
        length -= dragDeltaBeats;
    }
    else if (dragMode == 3 && clip.id == dragItemId)
    {
        length = dragNewLength;
    }
    else if (dragMode == 4 && clip.sectionId == dragItemId)
    {
        // Clips move along with the section they belong to.
        start += dragDeltaBeats;
    }
}

juce::Rectangle<float> SongView::Impl::clipBoxInRow (double start, double length, juce::Rectangle<float> row) const
{
    // One pixel is left free on each side, so 4 beats at 20 pixels give a box 78 wide. Very short
    // clips keep 2 pixels to stay visible, and huge lengths are capped before the cast to float.
    const double width = juce::jmax (length * pixelsPerBeat - 2.0, 2.0);
    return { beatToX (start) + 1.0f, row.getY() + 7.0f, std::isfinite (width) ? (float) juce::jmin (width, 1.0e7) : 2.0f,
             row.getHeight() - 14.0f };
}

juce::Rectangle<float> SongView::Impl::clipBounds (const song::SongClip& clip, bool withDragPreview) const
{
    double start = 0.0, length = 0.0;
    juce::Uuid partId;
    clipPlacement (clip, withDragPreview, start, length, partId);
    // Lane rows carry the part's id too, so they must be skipped or the clip could land in one. A
    // part without a row gives an empty rectangle.
    for (const auto& row : rows)
        if (! row.isAutomation && row.partId == partId)
            return clipBoxInRow (start, length, rowBounds (row));
    return {};
}

// Mode 5 changes the length and mode 4 moves the section. There is no minimum width here, unlike
// for clips, so a short section far zoomed out can come out with a width of 0 or less.
juce::Rectangle<float> SongView::Impl::sectionBounds (const song::SongSection& section, bool withDragPreview) const
{
    double start = section.startBeat, length = section.lengthBeats;
    if (withDragPreview && section.id == dragItemId)
    {
        if (dragMode == 5)
            length = dragNewLength;
        else if (dragMode == 4)
            start += dragDeltaBeats;
    }
    return { beatToX (start) + 1.0f, (float) sectionArea.getY() + 2.0f, (float) (length * pixelsPerBeat - 2.0),
             (float) sectionArea.getHeight() - 4.0f };
}

const song::SongClip* SongView::Impl::clipAt (juce::Point<float> point) const
{
    const auto* document = getDocument();
    if (document == nullptr)
        return nullptr;
    for (const auto& clip : document->clips)
    {
        // Tests the stored position, not the dragged one. Where clips overlap, the first in
        // document order wins.
        const auto r = clipBounds (clip, false);
        if (! r.isEmpty() && r.contains (point))
            return &clip;
    }
    return nullptr;
}

std::pair<const song::SongSection*, double> SongView::Impl::sectionAt (float x) const
{
    const double beat = xToBeat (x);
    if (const auto* document = getDocument())
        for (const auto& section : document->sections)
            if (section.startBeat <= beat && beat < section.startBeat + section.lengthBeats)
                return { &section, beat };
    return { nullptr, beat };
}

const song::SongAutomationLane* SongView::Impl::findLane (const juce::Uuid& laneId) const
{
    if (const auto* document = getDocument())
        for (const auto& lane : document->automationLanes)
            if (lane.id == laneId)
                return &lane;
    return nullptr;
}

const song::AutomationEnvelope* SongView::Impl::findEnvelope (const juce::Uuid& laneId, const juce::Uuid& envelopeId) const
{
    if (const auto* lane = findLane (laneId))
        for (const auto& envelope : lane->envelopes)
            if (envelope.id == envelopeId)
                return &envelope;
    return nullptr;
}

bool SongView::Impl::isClipSelected (const juce::Uuid& clipId) const
{
    return std::find (selectedClipIds.begin(), selectedClipIds.end(), clipId) != selectedClipIds.end();
}

//==============================================================================
void SongView::Impl::selectClip (const juce::Uuid& clipId, bool additive, bool openEditor)
{
    // Additive selection only adds; a clip that is already selected stays selected and is not
    // listed twice.
    if (additive)
    {
        if (! isClipSelected (clipId))
            selectedClipIds.push_back (clipId);
    }
    else
    {
        selectedClipIds = { clipId };
    }
    selectedSectionId = juce::Uuid::null();
    selectedLaneId = juce::Uuid::null();
    selectedEnvelopeId = juce::Uuid::null();
    selectedPointIndex = -1;
    // The selected part follows the clip, so that library items are placed on the same part next.
    if (const auto* document = getDocument())
        if (const auto* clip = document->findClip (clipId))
            selectedPartId = clip->partId;
    if (openEditor)
        editorVisible = true;
    refreshToolbarState();
    // Comes after the toolbar refresh, which writes selectedClipIds back; the editor takes its
    // clip from that list.
    refreshEditor (false);
    layoutComponents();
}

void SongView::Impl::selectSection (const juce::Uuid& sectionId)
{
    selectedSectionId = sectionId;
    selectedClipIds.clear();
    selectedLaneId = juce::Uuid::null();
    closeRecipeEditor();
    refreshToolbarState();
    layoutComponents();
}

void SongView::Impl::selectAutomationLaneImpl (const juce::Uuid& laneId)
{
    selectedLaneId = laneId;
    selectedEnvelopeId = juce::Uuid::null();
    selectedPointIndex = -1;
    // A lane under a collapsed part has no row, and the loop below could not scroll to it. All
    // parts are opened, not just the lane's own.
    collapsedPartIds.clear();
    rebuildRows();
    layoutComponents();   // the selection shows the inspector's button rows: the lanes get shorter

    for (const auto& row : rows)
    {
        if (row.laneId != laneId)
            continue;
        // Scrolls only if the row is not fully visible, and leaves 40 pixels above it: a top of
        // 300 scrolls to 260, a top of 40 or less to 0.
        if (row.top < laneScrollY || row.top + row.height > laneScrollY + lanesArea.getHeight())
            laneScrollY = row.top <= 40 ? 0 : row.top - 40;
        break;
    }
    if (controller != nullptr)
        controller->setWritingTargetLane (laneId);
    updateScrollBars();
    refreshToolbarState();
    owner.repaint();
}

void SongView::Impl::beginRename (const juce::Uuid& id, bool isSection)
{
    const auto* document = getDocument();
    if (document == nullptr)
        return;
    renameTargetId = id;
    renameIsSection = isSection;

    juce::String text;
    juce::Rectangle<float> box;
    if (isSection)
    {
        const auto* section = document->findSection (id);
        if (section == nullptr)
            return;
        box = sectionBounds (*section, true);
        // At 2 pixels per beat, a section of one beat has a width of 0 and no room for the text
        // field.
        if (box.getWidth() <= 0.0f)
            return;
        text = section->name;
    }
    else
    {
        const auto* clip = document->findClip (id);
        if (clip == nullptr)
            return;
        box = clipBounds (*clip, true);
        if (box.isEmpty())
            return;
        box.setHeight (25.0f);
        text = clip->name;
    }
    if (box.getHeight() <= 0.0f)
        return;

    // Cut to the view, so the field does not reach past its edge when the clip is partly scrolled
    // out.
    renameEditor.setBounds (box.getIntersection (owner.getLocalBounds().toFloat()).getSmallestIntegerContainer());
    renameEditor.setText (text, false);
    renameEditor.setVisible (true);
    renameEditor.grabKeyboardFocus();
    renameEditor.selectAll();
}

void SongView::Impl::commitRename()
{
    if (renameTargetId.isNull() || controller == nullptr)
        return;
    const auto target = renameTargetId;
    // Cleared before the rest, so a second call arriving while the field is being hidden returns
    // at the check above.
    renameTargetId = juce::Uuid::null();
    const auto text = renameEditor.getText().trim();
    auto& document = controller->getDocument();
    // Blank text keeps the old name, and a target deleted in the meantime is skipped.
    if (text.isNotEmpty())
    {
        if (renameIsSection)
        {
            if (auto* section = document.findSection (target))
                section->name = text;
        }
        else if (auto* clip = document.findClip (target))
        {
            clip->name = text;
        }
    }
    renameEditor.setVisible (false);
    controller->commitEdit (false);
    if (owner.onModified)
        owner.onModified (true);
    needsRefresh = true;
    refreshAll();
    if (owner.isShowing())
        owner.grabKeyboardFocus();
}

void SongView::Impl::cancelRename()
{
    // With the id cleared first, a commitRename that follows does nothing.
    renameTargetId = juce::Uuid::null();
    renameEditor.setVisible (false);
    if (owner.isShowing())
        owner.grabKeyboardFocus();
}

void SongView::Impl::zoomAround (double factor, float anchorX)
{
    const double old = pixelsPerBeat;
    const double next = juce::jlimit (minPixelsPerBeat, maxPixelsPerBeat, factor * old);
    if (! std::isfinite (next))
        return;
    const double offset = (double) anchorX - lanesArea.getX();
    pixelsPerBeat = next;
    // Keeps the beat under the anchor in place. With an offset of 100, a scroll of 8 and a zoom
    // going from 20 to 40, the beat is 13; the new scroll is 5 + 8 - 2.5 = 10.5, and 10.5 + 100 /
    // 40 is 13 again.
    scrollBeat = offset / old + scrollBeat - offset / next;
    updateScrollBars();
    owner.repaint();
}

void SongView::Impl::fitToContent()
{
    double span = 32.0;
    if (const auto* document = getDocument())
    {
        const double contentEnd = document->getContentEndBeat();
        span = juce::jmax (document->endBeat > 0.0 ? document->endBeat : contentEnd, contentEnd) + 4.0;
    }
    // Lanes 960 pixels wide with content ending at beat 44 give a span of 48 and 20 pixels per
    // beat. The minimum span of 16 and the limit of 100 keep very short songs from being stretched
    // too far.
    const double fitted = lanesArea.getWidth() / juce::jmax (span, 16.0);
    pixelsPerBeat = juce::jlimit (minPixelsPerBeat, 100.0, std::isfinite (fitted) ? fitted : minPixelsPerBeat);
    scrollBeat = 0.0;
    updateScrollBars();
    owner.repaint();
}

} // namespace orvel
