/*
 * Implements the edits on clips and sections of a song timeline, measured in beats, plus the
 * repair pass normalise. The edits look up their target, check ranges, overlaps and list limits,
 * and only then change anything, so a refused edit leaves the lists untouched. Automation lanes
 * live in one list: a lane with a null occurrenceId belongs to the song, any other to the clip it
 * names, and clip edits carry those lanes along through trimClipLanes and duplicateClipLanes.
 * Lookups return pointers into vectors, which decides when values are copied out before a list
 * grows or shrinks.
 */
#include "song/model/SongDocument.h"

#include "song/model/SongTempoLane.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

namespace orvel::song
{

namespace
{
// A start that is not finite becomes 0. The upper limit lies 1/960 beat before the song end, so a
// clip or section of the shortest length still fits behind it.
double songDocStart (double start)
{
    return std::isfinite (start) ? std::clamp (start, 0.0, SongDocument::latestStartBeat) : 0.0;
}

// Expects a start already put in range by songDocStart, because the longest allowed length is what
// remains up to the song end: a start of 999990 with a length of 32 gives 10.
double songDocLength (double length, double start)
{
    if (! std::isfinite (length))
        length = 32.0;
    if (length < SongDocument::minLengthBeats)
        return SongDocument::minLengthBeats;
    return std::min (length, SongDocument::songEndBeat - start);
}

// Unlike songDocStart and songDocLength this repairs nothing; the edits use it to refuse. A start
// of 999999 passes with length 1, whose end is exactly the song end, and fails with length 2.
bool songDocRangeIsValid (double start, double length)
{
    return std::isfinite (start) && std::isfinite (length) && start >= 0.0 && length >= SongDocument::minLengthBeats
           && start + length <= SongDocument::songEndBeat;
}

// Ranges that merely touch do not overlap, and the tolerance forgives rounding in sums of beats.
// For 0..4 against 4..8 the first test asks whether 4 - 1e-9 is greater than 4, which is false.
bool songDocOverlaps (double start, double length, double otherStart, double otherLength)
{
    return start + length - SongDocument::overlapTolerance > otherStart
           && start < otherStart + otherLength - SongDocument::overlapTolerance;
}

/** Gives every record a non-null id of its own (the first holder keeps it); the ids of the list. */
template <typename Record>
std::unordered_set<juce::Uuid> songDocRenewIds (std::vector<Record>& list)
{
    std::unordered_set<juce::Uuid> seen;
    seen.reserve (list.size());
    // References held elsewhere by a duplicated id keep meaning the first holder, since only later
    // records are renamed.
    for (auto& r : list)
        if (r.id.isNull() || ! seen.insert (r.id).second)
        {
            r.id = juce::Uuid();
            seen.insert (r.id);
        }
    return seen;
}

// Tells the edits how many lanes a copy of the clip will add, so they can check the list limit
// beforehand. A null id counts 0; without that test it would match the song-level lanes.
size_t songDocClipLaneCount (const std::vector<SongAutomationLane>& lanes, const juce::Uuid& clipId)
{
    return (size_t) std::count_if (lanes.begin(), lanes.end(),
                                   [&] (const SongAutomationLane& l) { return ! clipId.isNull() && l.address.occurrenceId == clipId; });
}

// Linear search; the first match wins. The pointer goes into the vector, so it is good only until
// that list grows, shrinks or is sorted.
template <typename Record>
Record* songDocFind (std::vector<Record>& list, const juce::Uuid& id)
{
    for (auto& r : list)
        if (r.id == id)
            return &r;
    return nullptr;
}

/** Runs a lane range operation over the song-level lanes only (those of no clip), in place. */
template <typename Operation>
void songDocOnSongLevelLanes (std::vector<SongAutomationLane>& lanes, Operation&& operation)
{
    // Works on copies of the song-level lanes, so the operation cannot touch a clip's lanes. The
    // results return to their old places by position, which requires the operation to keep the
    // number and order of the lanes.
    std::vector<SongAutomationLane> songLevel;
    for (const auto& lane : lanes)
        if (lane.address.occurrenceId.isNull())
            songLevel.push_back (lane);
    operation (songLevel);
    size_t next = 0;
    for (auto& lane : lanes)
        if (lane.address.occurrenceId.isNull())
            lane = std::move (songLevel[next++]);
}
} // namespace

// from and to are song beats before the shift. Callers therefore run this while the clip still has
// its old start, or pass the old range explicitly.
void trimClipLanes (std::vector<SongAutomationLane>& lanes, const juce::Uuid& clipId, double from, double to, double shift)
{
    for (auto& lane : lanes)
    {
        if (lane.address.occurrenceId.isNull() || lane.address.occurrenceId != clipId)
            continue;
        std::vector<AutomationEnvelope> kept;
        for (const auto& env : lane.envelopes)
        {
            // With from 4, to 8 and shift 2, an envelope over 2..6 is cut to 4..6 and its start
            // then moves by 2. One that ends at 4 gives hi equal to lo and is dropped.
            const double lo = std::max (env.startBeat, from);
            const double hi = std::min (env.startBeat + env.lengthBeats, to);
            if (hi <= lo)
                continue;
            auto piece = env.slice (lo, hi);
            // Moving the start is enough: point beats count from the start of their envelope.
            piece.startBeat += shift;
            kept.push_back (std::move (piece));
        }
        // A lane that loses all its envelopes stays in the list, empty.
        lane.envelopes = std::move (kept);
    }
}

void duplicateClipLanes (std::vector<SongAutomationLane>& lanes, const juce::Uuid& sourceClipId, const juce::Uuid& newClipId,
                         double from, double to, double shift)
{
    // A null source would match the song-level lanes below and turn them into lanes of the new
    // clip.
    if (sourceClipId.isNull())
        return;
    // Collected apart, because appending to lanes while looping over it would invalidate the loop.
    std::vector<SongAutomationLane> copies;
    for (const auto& lane : lanes)
    {
        if (lane.address.occurrenceId != sourceClipId)
            continue;
        auto copy = lane;
        copy.id = juce::Uuid();
        copy.address.occurrenceId = newClipId;
        for (auto& env : copy.envelopes)
            env.id = juce::Uuid();
        copies.push_back (std::move (copy));
    }
    // Trimming only the copies leaves the source clip's lanes whole, which splitClip relies on
    // when it cuts the left half afterwards.
    trimClipLanes (copies, newClipId, from, to, shift);
    for (auto& copy : copies)
        lanes.push_back (std::move (copy));
}

SongSection* SongDocument::findSection (const juce::Uuid& i) { return songDocFind (sections, i); }
SongPart* SongDocument::findPart (const juce::Uuid& i) { return songDocFind (parts, i); }
SongRecipe* SongDocument::findRecipe (const juce::Uuid& i) { return songDocFind (recipes, i); }
SongClip* SongDocument::findClip (const juce::Uuid& i) { return songDocFind (clips, i); }

// Qualified with song:: because the member of the same name hides the free function inside the
// class.
const SongAutomationLane* SongDocument::findTempoLane() const { return song::findTempoLane (automationLanes); }

// Automation and the endBeat setting do not count here, so an envelope reaching past the last clip
// does not lengthen the content.
double SongDocument::getContentEndBeat() const
{
    double end = 0.0;
    for (const auto& s : sections)
        end = std::max (end, s.startBeat + s.lengthBeats);
    for (const auto& c : clips)
        end = std::max (end, c.endBeat());
    return end;
}

// Order matters: ids are settled first, since references are checked against them; starts come
// before lengths, since the length limit depends on the start; lanes of missing clips go last,
// using the final clip ids. Sorting the sections also invalidates pointers from findSection.
void SongDocument::normalise()
{
    if (id.isNull())
        id = juce::Uuid();
    if (revision <= 0)
        revision = 1;

    tempo = std::isfinite (tempo) ? std::clamp (tempo, 20.0, 999.0) : 120.0;
    endBeat = std::isfinite (endBeat) ? std::clamp (endBeat, 0.0, songEndBeat) : 0.0;
    // Zero is kept apart because it means that the song ends with its content; only a positive
    // value is raised to the shortest length.
    if (endBeat > 0.0 && endBeat < minLengthBeats)
        endBeat = minLengthBeats;
    beatsPerBar = std::clamp (beatsPerBar, 1, 32);

    // Looked up in sets: a document may hold 10,000 entries of each list.
    const auto sectionIds = songDocRenewIds (sections);
    const auto partIds = songDocRenewIds (parts);
    const auto recipeIds = songDocRenewIds (recipes);
    const auto clipIds = songDocRenewIds (clips);

    for (auto& s : sections)
    {
        s.startBeat = songDocStart (s.startBeat);
        s.lengthBeats = songDocLength (s.lengthBeats, s.startBeat);
    }
    // Stable, because sectionUnder takes the last match in list order, so sections with equal
    // starts must not swap between runs.
    std::stable_sort (sections.begin(), sections.end(),
                      [] (const SongSection& a, const SongSection& b) { return a.startBeat < b.startBeat; });

    for (auto& p : parts)
        p.endpointPort = std::clamp (p.endpointPort, 0, 127);

    for (auto& r : recipes)
    {
        if (r.revision <= 0)
            r.revision = 1;
        r.lengthBeats = std::isfinite (r.lengthBeats) ? std::clamp (r.lengthBeats, minLengthBeats, songEndBeat) : 32.0;
    }

    for (auto& c : clips)
    {
        c.startBeat = songDocStart (c.startBeat);
        c.lengthBeats = songDocLength (c.lengthBeats, c.startBeat);
        c.sourceOffsetBeats = std::isfinite (c.sourceOffsetBeats) ? std::clamp (c.sourceOffsetBeats, 0.0, songEndBeat) : 0.0;
        // A clip may stand outside any section, so a lost section only clears the reference,
        // whereas a lost part or recipe marks the clip as failed.
        if (sectionIds.count (c.sectionId) == 0)
            c.sectionId = juce::Uuid::null();
        if (partIds.count (c.partId) == 0 || recipeIds.count (c.recipeId) == 0)
        {
            c.status = SongClip::Status::UpdateFailed;
            c.diagnostic = "Missing part or recipe";
        }
        else if (c.status == SongClip::Status::Updating)
        {
            // Updating does not survive this pass: a clip that still has its performance counts as
            // Ready, one without waits as Preparing.
            c.status = c.performance != nullptr ? SongClip::Status::Ready : SongClip::Status::Preparing;
        }
        // Keeps the rule that a Ready clip has a performance.
        if (c.status == SongClip::Status::Ready && c.performance == nullptr)
            c.status = SongClip::Status::Preparing;
    }

    loopStartBeat = songDocStart (loopStartBeat);
    if (! std::isfinite (loopEndBeat))
        loopEndBeat = std::min (loopStartBeat + 32.0, songEndBeat);
    // The capped loop start keeps the lower bound from passing the upper one, which std::clamp
    // requires. A loop end at or before the start becomes the start plus 1/960 beat.
    loopEndBeat = std::clamp (loopEndBeat, loopStartBeat + minLengthBeats, songEndBeat);

    removeOrphanClipLanes (clipIds);
}

// For edits that erased clips without running normalise; the other overload takes a set of ids
// that the caller has already built.
void SongDocument::removeOrphanClipLanes()
{
    std::unordered_set<juce::Uuid> clipIds;
    for (const auto& c : clips)
        clipIds.insert (c.id);
    removeOrphanClipLanes (clipIds);
}

// Song-level lanes name no clip and are therefore never orphans.
void SongDocument::removeOrphanClipLanes (const std::unordered_set<juce::Uuid>& clipIds)
{
    automationLanes.erase (std::remove_if (automationLanes.begin(), automationLanes.end(),
                                           [&clipIds] (const SongAutomationLane& lane)
                                           {
                                               return ! lane.address.occurrenceId.isNull() && clipIds.count (lane.address.occurrenceId) == 0;
                                           }),
                           automationLanes.end());
}

// Only clips on the same part lane can collide. Passing the clip's own id lets it move to a place
// overlapping its old one; passing null makes a copy keep clear of its source too.
bool SongDocument::canPlaceClip (const juce::Uuid& partId, const juce::Uuid& excludedClipId, double start, double length) const
{
    if (findPart (partId) == nullptr || ! songDocRangeIsValid (start, length))
        return false;
    for (const auto& c : clips)
        if (c.partId == partId && (excludedClipId.isNull() || c.id != excludedClipId)
            && songDocOverlaps (start, length, c.startBeat, c.lengthBeats))
            return false;
    return true;
}

juce::Uuid SongDocument::sectionUnder (double beat) const
{
    juce::Uuid found = juce::Uuid::null();
    // The end is exclusive, so beat 8 belongs to a section at 8..16 and not to one at 0..8. No
    // early exit: where sections overlap, the later one in the list wins.
    for (const auto& s : sections)
        if (s.startBeat <= beat && beat < s.startBeat + s.lengthBeats)
            found = s.id;
    return found;
}

juce::Uuid SongDocument::appendRecipeCopy (const SongRecipe& source)
{
    // Copied before the list grows, because callers pass an element of recipes itself and
    // push_back may move it.
    SongRecipe copy (source);
    copy.id = juce::Uuid();
    const auto newId = copy.id;
    recipes.push_back (std::move (copy));
    return newId;
}

// A null target part keeps the clip on its lane. The length and source offset do not change, while
// the section is chosen anew from the new start.
bool SongDocument::moveClip (const juce::Uuid& clipId, const juce::Uuid& targetPartId, double newStart)
{
    auto* clip = findClip (clipId);
    if (clip == nullptr)
        return false;
    const auto part = targetPartId.isNull() ? clip->partId : targetPartId;
    if (! canPlaceClip (part, clipId, newStart, clip->lengthBeats))
        return false;

    // Must run before startBeat changes, since it cuts with the old range and moves by the
    // difference.
    trimClipLanes (automationLanes, clipId, clip->startBeat, clip->endBeat(), newStart - clip->startBeat);
    clip->startBeat = newStart;
    clip->partId = part;
    clip->sectionId = sectionUnder (newStart);
    ++revision;
    return true;
}

// Changes a clip's start and length in two ways. Aligned, the material stays put on the timeline
// and the offset takes up the change of start; otherwise the offset stays and the lanes travel
// with the start.
bool SongDocument::setClipRange (const juce::Uuid& clipId, bool keepSourceAligned, double newStart, double newLength)
{
    auto* clip = findClip (clipId);
    if (clip == nullptr || ! canPlaceClip (clip->partId, clipId, newStart, newLength))
        return false;

    double offset = clip->sourceOffsetBeats;
    if (keepSourceAligned)
    {
        // A clip at 8 with offset 2 that now starts at 10 gets offset 4. Started at 5 instead, it
        // would need offset -1, before the beginning of its source, so the edit is refused.
        offset += newStart - clip->startBeat;
        if (offset < 0.0)
            return false;
    }
    else
    {
        if (offset < 0.0)
            return false;
        trimClipLanes (automationLanes, clipId, clip->startBeat, clip->endBeat(), newStart - clip->startBeat);
    }
    // In both cases the lanes are now in their final position and only need cutting to the new
    // range. A longer clip gains no new automation.
    trimClipLanes (automationLanes, clipId, newStart, newStart + newLength, 0.0);
    clip->startBeat = newStart;
    clip->lengthBeats = newLength;
    clip->sourceOffsetBeats = offset;
    ++revision;
    return true;
}

// Cuts a clip in two at a song beat and returns the id of the right half; the left half keeps the
// original id. Both halves must be at least 1/960 beat long, so a split on either edge is refused.
juce::Uuid SongDocument::splitClip (const juce::Uuid& clipId, double beat)
{
    auto* clip = findClip (clipId);
    if (! std::isfinite (beat) || clip == nullptr || beat - clip->startBeat < minLengthBeats
        || clip->endBeat() - beat < minLengthBeats || clips.size() >= maxListEntries)
        return juce::Uuid::null();
    const auto* recipe = findRecipe (clip->recipeId);
    // Both limits are checked here, before the first change, because nothing below can be undone.
    if ((recipe != nullptr && recipes.size() >= maxListEntries)
        || automationLanes.size() + songDocClipLaneCount (automationLanes, clipId) > maxListEntries)
        return juce::Uuid::null();

    SongClip right = *clip;
    right.id = juce::Uuid();
    right.startBeat = beat;
    right.lengthBeats = clip->endBeat() - beat;
    // The right half continues in the source where the left one stops: a clip at 8 with offset 1,
    // split at 10, gives the right half offset 3.
    right.sourceOffsetBeats += beat - clip->startBeat;
    // Read before the next line shortens the clip, since endBeat() depends on its length.
    const double oldEnd = clip->endBeat();
    clip->lengthBeats = beat - clip->startBeat;

    if (recipe != nullptr)
        right.recipeId = appendRecipeCopy (*recipe);

    // The copy has to come before the cut of the left half, which discards the automation behind
    // the split. The shift is 0 because neither half moves.
    duplicateClipLanes (automationLanes, clipId, right.id, beat, oldEnd, 0.0);
    trimClipLanes (automationLanes, clipId, clip->startBeat, beat, 0.0);

    const auto rightId = right.id;
    clips.push_back (std::move (right)); // clip may dangle from here on
    ++revision;
    return rightId;
}

// The clip's lanes go with it, but its recipe stays in the list even if no other clip uses it.
bool SongDocument::removeClip (const juce::Uuid& clipId)
{
    const auto before = clips.size();
    clips.erase (std::remove_if (clips.begin(), clips.end(), [&] (const SongClip& c) { return c.id == clipId; }), clips.end());
    if (clips.size() == before)
        return false;
    automationLanes.erase (std::remove_if (automationLanes.begin(), automationLanes.end(),
                                           [&] (const SongAutomationLane& l)
                                           { return ! l.address.occurrenceId.isNull() && l.address.occurrenceId == clipId; }),
                           automationLanes.end());
    ++revision;
    return true;
}

// A linked copy keeps the recipe id, so both clips follow later changes to that recipe; otherwise
// the copy gets a recipe of its own. A source whose recipe is missing is copied with its reference
// unchanged.
juce::Uuid SongDocument::duplicateClip (const juce::Uuid& clipId, bool linked, double newStart)
{
    const auto* source = findClip (clipId);
    if (source == nullptr || ! canPlaceClip (source->partId, juce::Uuid::null(), newStart, source->lengthBeats)
        || clips.size() >= maxListEntries)
        return juce::Uuid::null();
    const auto* recipe = linked ? nullptr : findRecipe (source->recipeId);
    if ((recipe != nullptr && recipes.size() >= maxListEntries)
        || automationLanes.size() + songDocClipLaneCount (automationLanes, clipId) > maxListEntries)
        return juce::Uuid::null();

    SongClip copy = *source;
    copy.id = juce::Uuid();
    copy.startBeat = newStart;
    copy.sectionId = sectionUnder (newStart);
    if (recipe != nullptr)
        copy.recipeId = appendRecipeCopy (*recipe);

    // source is still good here, because clips has not grown yet; only recipes and automationLanes
    // have.
    duplicateClipLanes (automationLanes, source->id, copy.id, source->startBeat, source->endBeat(), newStart - source->startBeat);
    const auto copyId = copy.id;
    clips.push_back (std::move (copy));
    ++revision;
    return copyId;
}

// Copies the recipe even when this clip is its only user. The old recipe stays, and the clip's
// status and performance are not touched.
bool SongDocument::makeRecipeIndependent (const juce::Uuid& clipId)
{
    auto* clip = findClip (clipId);
    const auto* recipe = clip != nullptr ? findRecipe (clip->recipeId) : nullptr;
    if (recipe == nullptr || recipes.size() >= maxListEntries)
        return false;
    clip->recipeId = appendRecipeCopy (*recipe);
    ++revision;
    return true;
}

// Clips with locked notes or marked live keep their state. Of the others, one with a performance
// keeps it while marked Updating.
void SongDocument::markRecipeChanged (const juce::Uuid& recipeId)
{
    if (auto* recipe = findRecipe (recipeId))
    {
        ++recipe->revision;
        for (auto& c : clips)
            if (c.recipeId == recipeId && ! c.lockedNotes && ! c.live)
            {
                // A new variation replaces what the clip could not restore.
                c.unrestored.reset();
                c.status = c.performance != nullptr ? SongClip::Status::Updating : SongClip::Status::Preparing;
                c.diagnostic.clear();
            }
    }
    ++revision;
}

// Checks the place and list room of the whole copy first, then adds the section and lets
// duplicateClip copy the members one by one. Since the members passed here, those calls are not
// expected to refuse.
juce::Uuid SongDocument::duplicateSection (const juce::Uuid& sectionId, bool linked, bool copyAutomation, double targetStart)
{
    const auto* section = findSection (sectionId);
    if (section == nullptr || ! songDocRangeIsValid (targetStart, section->lengthBeats) || sections.size() >= maxListEntries)
        return juce::Uuid::null();
    // Copied out because adding the new section can leave section dangling.
    const double start = section->startBeat, length = section->lengthBeats;
    // The source section is included, so a section cannot be copied partly onto itself.
    for (const auto& s : sections)
        if (songDocOverlaps (targetStart, length, s.startBeat, s.lengthBeats))
            return juce::Uuid::null();

    // Ids and not pointers, because each duplicated clip may move the clips vector.
    std::vector<juce::Uuid> members;
    size_t newRecipes = 0, newLanes = 0;
    for (const auto& c : clips)
        if (c.sectionId == sectionId)
        {
            if (! canPlaceClip (c.partId, juce::Uuid::null(), c.startBeat + targetStart - start, c.lengthBeats))
                return juce::Uuid::null();
            members.push_back (c.id);
            newLanes += songDocClipLaneCount (automationLanes, c.id);
            // Counted per clip: two members sharing one recipe need two places, as duplicateClip
            // copies it for each.
            if (! linked && findRecipe (c.recipeId) != nullptr)
                ++newRecipes;
        }
    if (clips.size() + members.size() > maxListEntries || recipes.size() + newRecipes > maxListEntries
        || automationLanes.size() + newLanes > maxListEntries)
        return juce::Uuid::null();

    SongSection copy = *section;
    copy.id = juce::Uuid();
    copy.startBeat = targetStart;
    const auto newSectionId = copy.id;
    sections.push_back (std::move (copy));

    for (const auto& memberId : members)
    {
        const auto* member = findClip (memberId);
        // Keeps the distance from the section start: a clip at 10 in a section at 8, copied to 24,
        // lands at 26.
        const auto copyId = duplicateClip (memberId, linked, member->startBeat + targetStart - start);
        // duplicateClip chose a section by start beat; a member that starts outside its own
        // section would otherwise end up in a different one.
        if (auto* made = findClip (copyId))
            made->sectionId = newSectionId;
    }

    // Song-level lanes only, as the clips' own lanes were already copied by duplicateClip.
    if (copyAutomation)
        songDocOnSongLevelLanes (automationLanes, [&] (std::vector<SongAutomationLane>& lanes)
                                 { copyOrMoveLaneRange (lanes, true, start, length, targetStart); });
    normalise();
    ++revision;
    return newSectionId;
}

bool SongDocument::moveSection (const juce::Uuid& sectionId, bool moveAutomation, double newStart)
{
    auto* section = findSection (sectionId);
    if (section == nullptr || ! songDocRangeIsValid (newStart, section->lengthBeats))
        return false;
    const double start = section->startBeat, length = section->lengthBeats, d = newStart - start;
    for (const auto& s : sections)
        if (s.id != sectionId && songDocOverlaps (newStart, length, s.startBeat, s.lengthBeats))
            return false;

    // Members keep their distances to each other, so each is compared only with clips outside the
    // section, at its new place.
    for (const auto& c : clips)
    {
        if (c.sectionId != sectionId)
            continue;
        if (! songDocRangeIsValid (c.startBeat + d, c.lengthBeats))
            return false;
        for (const auto& other : clips)
            if (other.partId == c.partId && other.sectionId != sectionId
                && songDocOverlaps (c.startBeat + d, c.lengthBeats, other.startBeat, other.lengthBeats))
                return false;
    }

    section->startBeat = newStart;
    for (auto& c : clips)
        if (c.sectionId == sectionId)
        {
            // Uses the clip's old range, so it precedes the change of startBeat.
            trimClipLanes (automationLanes, c.id, c.startBeat, c.endBeat(), d);
            c.startBeat += d;
        }
    if (moveAutomation)
        songDocOnSongLevelLanes (automationLanes, [&] (std::vector<SongAutomationLane>& lanes)
                                 { copyOrMoveLaneRange (lanes, false, start, length, newStart); });
    normalise();
    ++revision;
    return true;
}

bool SongDocument::resizeSection (const juce::Uuid& sectionId, bool ripple, bool scaleAutomation, double newLength)
{
    auto* section = findSection (sectionId);
    if (section == nullptr)
        return false;
    const double s = section->startBeat, l = section->lengthBeats, m = newLength;
    // d is the growth, e the old end and f the new end. A section over 8..16 set to length 12
    // gives d = 4, e = 16 and f = 20.
    const double d = m - l, e = s + l, f = s + m;
    if (! std::isfinite (s) || ! std::isfinite (m) || m < minLengthBeats || s < 0.0 || f > songEndBeat)
        return false;
    if (ripple)
    {
        // What follows moves along by d, so only the song end can be in the way.
        if (getContentEndBeat() + d > songEndBeat)
            return false;
    }
    else
    {
        for (const auto& other : sections)
            if (other.id != sectionId && songDocOverlaps (s, m, other.startBeat, other.lengthBeats))
                return false;
    }

    section->lengthBeats = m;
    // Members starting at or after the new end have no room left and are removed; normalise later
    // drops their lanes. Members crossing the new end are shortened below.
    clips.erase (std::remove_if (clips.begin(), clips.end(),
                                 [&] (const SongClip& c) { return c.sectionId == sectionId && c.startBeat >= f; }),
                 clips.end());
    for (auto& c : clips)
        if (c.sectionId == sectionId)
        {
            c.lengthBeats = std::min (c.lengthBeats, f - c.startBeat);
            trimClipLanes (automationLanes, c.id, c.startBeat, c.endBeat(), 0.0);
        }

    if (ripple)
    {
        for (auto& c : clips)
            if (c.sectionId != sectionId && c.startBeat >= e)
            {
                trimClipLanes (automationLanes, c.id, c.startBeat, c.endBeat(), d);
                c.startBeat += d;
            }
        for (auto& other : sections)
            if (other.id != sectionId && other.startBeat >= e)
                other.startBeat += d;
    }

    // Song-level lanes change only on this path, and the test of l guards the division. Each
    // envelope is cut at the old section bounds into up to three pieces: before, inside and after.
    if (scaleAutomation && l > 0.0)
    {
        const double factor = m / l;
        for (auto& lane : automationLanes)
        {
            if (! lane.address.occurrenceId.isNull())
                continue;
            std::vector<AutomationEnvelope> rebuilt;
            for (const auto& env : lane.envelopes)
            {
                const double es = env.startBeat, ee = env.startBeat + env.lengthBeats;
                if (std::min (ee, s) > es)
                    rebuilt.push_back (env.slice (es, std::min (ee, s)));
                if (std::min (ee, e) > std::max (es, s))
                {
                    auto inside = env.slice (std::max (es, s), std::min (ee, e));
                    // Stretches the distance from the section start. With 8..16 grown to 12 beats
                    // the factor is 1.5, so an envelope over 10..12 becomes 11..14; its points
                    // scale alike because their beats count from the envelope start.
                    inside.startBeat = (inside.startBeat - s) * factor + s;
                    inside.lengthBeats *= factor;
                    for (auto& p : inside.points)
                        p.beat *= factor;
                    rebuilt.push_back (std::move (inside));
                }
                if (ee > std::max (es, e))
                {
                    auto after = env.slice (std::max (es, e), ee);
                    if (ripple)
                        after.startBeat += d;
                    rebuilt.push_back (std::move (after));
                }
            }
            lane.envelopes = std::move (rebuilt);
        }
    }

    normalise();
    ++revision;
    return true;
}

// Removes a section with its member clips. Closing the gap pulls later clips and sections forward
// by the section's length, and song-level automation is altered only on request.
bool SongDocument::deleteSection (const juce::Uuid& sectionId, bool closeGap, bool includeAutomation)
{
    const auto* section = findSection (sectionId);
    if (section == nullptr)
        return false;
    const double s = section->startBeat, l = section->lengthBeats, e = s + l;
    // Measured before anything is erased, since it bounds the stretch of automation that is moved
    // forward below.
    const double contentEnd = getContentEndBeat();

    clips.erase (std::remove_if (clips.begin(), clips.end(), [&] (const SongClip& c) { return c.sectionId == sectionId; }),
                 clips.end());
    sections.erase (std::remove_if (sections.begin(), sections.end(), [&] (const SongSection& x) { return x.id == sectionId; }),
                    sections.end());

    if (closeGap)
    {
        for (auto& c : clips)
            if (c.startBeat >= e)
            {
                trimClipLanes (automationLanes, c.id, c.startBeat, c.endBeat(), -l);
                c.startBeat -= l;
            }
        for (auto& other : sections)
            if (other.startBeat >= e)
                other.startBeat -= l;
    }
    if (includeAutomation)
        songDocOnSongLevelLanes (automationLanes,
                                 [&] (std::vector<SongAutomationLane>& lanes)
                                 {
                                     // The section's own stretch is cleared first, then what
                                     // follows moves into it: for a section over 8..16 and content
                                     // up to 40, 16..40 moves to 8. Nothing moves when no content
                                     // lies behind the section.
                                     eraseLaneRange (lanes, s, l);
                                     if (closeGap && e < contentEnd)
                                         copyOrMoveLaneRange (lanes, false, e, contentEnd - e, s);
                                 });
    // The erased clips left their lanes behind; this removes them.
    removeOrphanClipLanes();
    ++revision;
    return true;
}

} // namespace orvel::song
