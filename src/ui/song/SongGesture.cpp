/*
 * Holds the state of one mouse drag and the arithmetic that turns pointer travel into edits. A
 * gesture runs begin, then setItem and recordPress as needed, then notePointer with one of the
 * drag steps for each movement, and ends in release, cancel or clear. The preview steps leave
 * their result in deltaBeats or newLength, which release reads to make the edit. The live steps
 * write the document at once, so release only reports them and cancel needs the values recorded at
 * the press.
 */
#include "ui/song/SongGesture.h"

#include "song/model/SongTempoLane.h"
#include "ui/song/SongClipboard.h"
#include "ui/song/SongSnap.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

using song::SongDocument;

namespace
{
constexpr double pointGap = 1.0e-5;

// The result points into the document's own vectors, so it must not be kept across a change to the
// lanes or their envelopes.
song::AutomationEnvelope* findEnvelope (SongDocument& document, const juce::Uuid& envelopeId)
{
    for (auto& lane : document.automationLanes)
        for (auto& envelope : lane.envelopes)
            if (envelope.id == envelopeId)
                return &envelope;
    return nullptr;
}
} // namespace

void SongGesture::begin (Mode newMode, juce::Point<float> press)
{
    // Clearing also resets the mode, the item and the press record, so it has to come first here,
    // and setItem and recordPress have to follow begin.
    clear();
    mode = newMode;
    start = press;
}

void SongGesture::setItem (const juce::Uuid& id, double startBeat, double lengthBeats, const juce::Uuid& partId)
{
    itemId = id;
    originBeat = startBeat;
    originLength = lengthBeats;
    // The preview starts at the present length, so a resize released before any dragLength step
    // asks for the length the item already has.
    newLength = lengthBeats;
    targetPartId = partId;
}

void SongGesture::recordPress (const SongDocument& document, const juce::Uuid& envelopeId)
{
    pressRecord.loopStartBeat = document.loopStartBeat;
    pressRecord.loopEndBeat = document.loopEndBeat;
    pressRecord.endBeat = document.endBeat;
    pressRecord.envelope.reset();
    // The cast only lets the shared lookup be used, as the envelope is just read. It is stored as
    // a copy because the drag then changes the original in place.
    if (! envelopeId.isNull())
        if (const auto* envelope = findEnvelope (const_cast<SongDocument&> (document), envelopeId))
            pressRecord.envelope = *envelope;
}

void SongGesture::notePointer (juce::Point<float> pointer)
{
    // The flag stays set once the slop is exceeded, so a drag brought back to its starting point
    // still counts as moved.
    if (pointer.getDistanceFrom (start) > clickSlop)
        moved = true;
}

double SongGesture::travelBeats (float x, double pixelsPerBeat) const noexcept
{
    return pixelsPerBeat > 0.0 ? (double) (x - start.x) / pixelsPerBeat : 0.0;
}

void SongGesture::dragClips (double travel, double gridBeats, bool free, double earliestStart)
{
    // The destination is snapped, not the travel, so an item that starts off the grid lands on it:
    // from 1.5 to a snapped 2, the move is 0.5.
    const double d = SongSnap::snap (originBeat + travel, gridBeats, free) - originBeat;
    // The earliest clip limits the whole selection: with the dragged clip at 8 and the earliest at
    // 2, a move of -5 becomes -2.
    deltaBeats = std::max (d, -std::min (originBeat, earliestStart));
}

void SongGesture::dragTrimStart (double travel, double gridBeats, bool free, double sourceOffsetBeats)
{
    double d = SongSnap::snap (originBeat + travel, gridBeats, free) - originBeat;
    // A clip at 4 with length 2 may move its start by -4 up to just under 2. The inner max keeps
    // the upper bound from falling below the lower one, which std::clamp requires.
    d = std::clamp (d, -originBeat, std::max (originLength - SongDocument::minLengthBeats, -originBeat));
    // Moving the start left uncovers earlier source material, so the source offset is the limit:
    // with an offset of 1, a move of -3 becomes -1.
    deltaBeats = std::max (d, -std::max (sourceOffsetBeats, 0.0));
}

void SongGesture::dragLength (double travel, double gridBeats, bool free)
{
    // The end is what snaps, and the length follows from it: with the start at 1.5 and the end
    // snapped to 4, the length is 2.5.
    newLength = std::max (SongSnap::snap (originBeat + originLength + travel, gridBeats, free) - originBeat,
                          SongDocument::minLengthBeats);
}

void SongGesture::dragMove (double travel, double gridBeats, bool free)
{
    deltaBeats = SongSnap::snap (originBeat + travel, gridBeats, free) - originBeat;
}

void SongGesture::dragMarker (SongDocument& document, double pointerBeat, double gridBeats, bool free) const
{
    const double beat = SongSnap::snap (pointerBeat, gridBeats, free);
    // A loop marker dragged past its partner stops one minimum length before or after it, so the
    // loop never turns inside out or becomes empty.
    if (mode == Mode::loopStart)
        document.loopStartBeat = std::min (beat, document.loopEndBeat - SongDocument::minLengthBeats);
    else if (mode == Mode::loopEnd)
        document.loopEndBeat = std::max (beat, document.loopStartBeat + SongDocument::minLengthBeats);
    else if (mode == Mode::songEnd)
        document.endBeat = std::max (beat, SongDocument::minLengthBeats);
}

void SongGesture::dragCurve (song::AutomationPoint& point, float y) const
{
    point.interpolation = song::AutomationPoint::curved;
    // Eighty pixels of travel reach the full bend, and upwards is positive: a press at y 200
    // dragged to 160 gives 0.5.
    point.curve = std::clamp ((start.y - y) / 80.0f, -1.0f, 1.0f);
    point.curveStart = 0.0f;
    point.curveEnd = 1.0f;
}

void SongGesture::placePoint (song::AutomationEnvelope& envelope, size_t index, double songBeat, float value)
{
    if (index >= envelope.points.size())
        return;
    // Point beats count from the envelope's start, so with a start of 16, song beat 17.5 becomes
    // 1.5. Neighbours at 1 and 2 leave the range 1.00001 to 1.99999.
    const double lower = index == 0 ? 0.0 : envelope.points[index - 1].beat + pointGap;
    const double upper = index + 1 < envelope.points.size() ? envelope.points[index + 1].beat - pointGap : envelope.lengthBeats;
    auto& point = envelope.points[index];
    // When the neighbours are too close to leave a range, the lower bound wins, which also keeps
    // the bounds of std::clamp in order.
    point.beat = std::clamp (songBeat - envelope.startBeat, lower, std::max (upper, lower));
    // A NaN would pass through std::clamp unchanged, so a value that is not finite leaves the old
    // one in place.
    point.value = std::isfinite (value) ? std::clamp (value, 0.0f, 1.0f) : point.value;
}

bool SongGesture::moveClips (SongDocument& document, const std::vector<juce::Uuid>& selectedClipIds, juce::String& message) const
{
    struct Entry
    {
        juce::Uuid id;
        const song::SongClip* clip;
    };
    std::vector<Entry> order;
    for (const auto& id : selectedClipIds)
        order.push_back ({ id, document.findClip (id) });
    const bool rightwards = deltaBeats > 0.0;
    // Clips move one at a time, so the one furthest along the direction of travel goes first and
    // frees its space. With clips of length 4 at 0 and 4 moved by 4, the second goes to 8 before
    // the first takes its place. Missing clips sort last, by id text, so that the comparison stays
    // consistent.
    std::stable_sort (order.begin(), order.end(),
                      [rightwards] (const Entry& a, const Entry& b)
                      {
                          if (a.clip == nullptr || b.clip == nullptr)
                          {
                              if (a.clip != nullptr || b.clip != nullptr)
                                  return a.clip != nullptr;
                              return a.id.toString() < b.id.toString();
                          }
                          return rightwards ? a.clip->startBeat > b.clip->startBeat : a.clip->startBeat < b.clip->startBeat;
                      });

    // The moves run on a copy, so a refusal halfway through leaves the document untouched. The
    // sorted pointers refer to the original, which is why clips are looked up again by id.
    auto copy = document;
    if (order.size() == 1)
    {
        const auto* clip = copy.findClip (order.front().id);
        if (clip == nullptr)
            return false;
        // Only a single dragged clip can change part; several clips moved together each keep their
        // own.
        const bool changesPart = ! targetPartId.isNull() && targetPartId != clip->partId;
        if (changesPart && ! SongClipboard::isCommittedMidi (*clip))
        {
            message = "Only committed MIDI clips can move to another instrument. Audio captures keep their original sound and part.";
            return false;
        }
        if (! copy.moveClip (clip->id, changesPart ? targetPartId : clip->partId, clip->startBeat + deltaBeats))
            return false;
    }
    else
    {
        for (const auto& entry : order)
        {
            const auto* clip = copy.findClip (entry.id);
            if (clip == nullptr || ! copy.moveClip (entry.id, clip->partId, clip->startBeat + deltaBeats))
                return false;
        }
    }
    document = std::move (copy);
    return true;
}

SongGesture::Release SongGesture::release (SongDocument& document, const std::vector<juce::Uuid>& selectedClipIds,
                                           const song::ParameterAddress* laneAddress)
{
    Release result;
    const auto m = mode;
    const bool wasMoved = moved;
    if (! wasMoved || m == Mode::none || m == Mode::scrub || m == Mode::marquee || m == Mode::editorDivider || m == Mode::library)
    {
        clear();
        return result;
    }

    // Drags that wrote the document as they went have nothing left to do here, so they reach the
    // default case and count as done.
    bool done = true;
    switch (m)
    {
        case Mode::moveClips: done = moveClips (document, selectedClipIds, result.message); break;
        // The start and the length change by opposite amounts, so the end stays put: start 4,
        // length 4 and a move of 1 give 5 and 3.
        case Mode::trimStart:
            // The clamp keeps 1/960 beat; rounding in the subtraction must not take it below.
            done = document.setClipRange (itemId, true, originBeat + deltaBeats,
                                          std::max (originLength - deltaBeats, SongDocument::minLengthBeats));
            break;
        case Mode::resizeEnd: done = document.setClipRange (itemId, true, originBeat, newLength); break;
        case Mode::moveSection: done = document.moveSection (itemId, true, originBeat + deltaBeats); break;
        case Mode::resizeSection: done = document.resizeSection (itemId, true, true, newLength); break;
        case Mode::moveEnvelope:
            if (auto* envelope = findEnvelope (document, itemId))
                envelope->startBeat = std::max (originBeat + deltaBeats, 0.0);
            else
                done = false;
            break;
        default: break;
    }

    if (done)
    {
        result.kind = Release::Kind::committed;
        const bool envelopeEdit = m == Mode::movePoint || m == Mode::shapePoint || m == Mode::moveEnvelope;
        // Without a lane address, an envelope edit is treated as one outside the tempo lane.
        result.markRecipes = envelopeEdit && (laneAddress == nullptr || *laneAddress != song::songTempoAddress());
        result.message = {};
    }
    else
    {
        result.kind = Release::Kind::refused;
        // This compares mode numbers, so the clip and section modes must stay numbered up to
        // resizeSection. A reason already given by moveClips is kept.
        if (result.message.isEmpty() && (int) m <= (int) Mode::resizeSection)
            result.message = "That edit would overlap another clip. Move it to an empty range or another part.";
    }
    clear();
    return result;
}

void SongGesture::cancel (SongDocument& document)
{
    // The preview modes have not touched the document yet, so for them dropping the gesture is
    // enough.
    switch (mode)
    {
        case Mode::loopStart:
        case Mode::loopEnd:
        case Mode::songEnd:
            document.loopStartBeat = pressRecord.loopStartBeat;
            document.loopEndBeat = pressRecord.loopEndBeat;
            document.endBeat = pressRecord.endBeat;
            break;
        case Mode::movePoint:
        case Mode::shapePoint:
            if (pressRecord.envelope.has_value())
                if (auto* envelope = findEnvelope (document, pressRecord.envelope->id))
                    *envelope = *pressRecord.envelope;
            break;
        default: break;
    }
    clear();
}

void SongGesture::clear()
{
    mode = Mode::none;
    moved = false;
    itemId = juce::Uuid::null();
    originBeat = originLength = deltaBeats = newLength = 0.0;
    targetPartId = juce::Uuid::null();
    pressRecord = {};
}

} // namespace orvel
