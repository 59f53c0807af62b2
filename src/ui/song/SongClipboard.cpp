/*
 * Copies clips or a section out of a song document and pastes them back at another beat. Copying
 * fixes the range first, because the automation lanes are cut to it, and collects the recipes the
 * clips refer to. Pasting shifts positions by one common offset and goes through sections, clips
 * and lanes in that order: the lanes need the map from old to new clip ids that the clip step
 * builds. The steps work on a copy of the document, which replaces the original at the end.
 */
#include "ui/song/SongClipboard.h"

#include <algorithm>
#include <limits>
#include <map>

namespace orvel
{

using song::SongDocument;

namespace
{
bool containsId (const std::vector<juce::Uuid>& ids, const juce::Uuid& id)
{
    return std::find (ids.begin(), ids.end(), id) != ids.end();
}

// Negative when there is a gap: ranges 0 to 4 and 4 to 8 give 0, 0 to 4 and 3 to 8 give 1, 0 to 4
// and 6 to 8 give -2.
double overlapOf (double startA, double lengthA, double startB, double lengthB) noexcept
{
    return std::min (startA + lengthA, startB + lengthB) - std::max (startA, startB);
}
} // namespace

bool SongClipboard::isCommittedMidi (const song::SongClip& clip) noexcept
{
    return clip.performance != nullptr && clip.performance->audioFile == juce::File();
}

double SongClipboard::latestEnd (const SongDocument& document, const std::vector<juce::Uuid>& clipIds)
{
    double end = 0.0;
    for (const auto& id : clipIds)
        if (const auto* clip = document.findClip (id))
            end = std::max (end, clip->endBeat());
    return end;
}

void SongClipboard::copyFrom (const SongDocument& document, const std::vector<juce::Uuid>& selectedClipIds,
                              const juce::Uuid& selectedSectionId)
{
    clips.clear();
    recipes.clear();
    sections.clear();
    lanes.clear();
    // Starts at the largest double so that the first clip's start replaces it in the minimum
    // below.
    originBeat = std::numeric_limits<double>::max();
    double end = 0.0;

    const auto* section = selectedSectionId.isNull() ? nullptr : document.findSection (selectedSectionId);
    if (section != nullptr)
    {
        sections.push_back (*section);
        // The section's start is the origin even if its first clip begins later, so the space
        // before that clip survives the paste.
        originBeat = section->startBeat;
        end = section->startBeat + section->lengthBeats;
        for (const auto& clip : document.clips)
            if (clip.sectionId == section->id)
                clips.push_back (clip);
    }
    else
    {
        for (const auto& id : selectedClipIds)
            if (const auto* clip = document.findClip (id))
            {
                // An id listed twice in the selection is copied once.
                if (std::any_of (clips.begin(), clips.end(), [&] (const song::SongClip& c) { return c.id == id; }))
                    continue;
                clips.push_back (*clip);
                originBeat = std::min (originBeat, clip->startBeat);
                end = std::max (end, clip->endBeat());
            }
    }

    if (clips.empty() && sections.empty())
    {
        // Undoes the largest-double start value, which would otherwise remain as the origin.
        originBeat = 0.0;
        return;
    }

    std::vector<juce::Uuid> clipIds;
    for (const auto& clip : clips)
    {
        clipIds.push_back (clip.id);
        // Clips sharing a recipe store it once. If the document lacks the recipe, the clip is
        // still copied, but pasteInto will leave it out.
        const auto* recipe = document.findRecipe (clip.recipeId);
        if (recipe != nullptr
            && std::none_of (recipes.begin(), recipes.end(), [&] (const song::SongRecipe& r) { return r.id == recipe->id; }))
            recipes.push_back (*recipe);
    }

    for (const auto& lane : document.automationLanes)
    {
        // A lane with a null occurrence id belongs to no clip, so it is copied only along with a
        // section.
        const bool ownedByCopiedClip = ! lane.address.occurrenceId.isNull() && containsId (clipIds, lane.address.occurrenceId);
        if (! ownedByCopiedClip && section == nullptr)
            continue;
        auto copy = lane;
        copy.envelopes.clear();
        for (const auto& envelope : lane.envelopes)
        {
            auto piece = envelope.slice (originBeat, end);
            // Pieces too short to be valid are dropped, and a lane left without envelopes is not
            // stored.
            if (piece.lengthBeats > SongDocument::minLengthBeats)
                copy.envelopes.push_back (std::move (piece));
        }
        if (! copy.envelopes.empty())
            lanes.push_back (std::move (copy));
    }
}

SongClipboard::PasteResult SongClipboard::pasteInto (SongDocument& document, double cursorBeat, bool linked,
                                                     const juce::Uuid& selectedPartId) const
{
    PasteResult result;
    if (! holdsClipsOrSections())
        return result;

    auto copy = document;
    // With origin 8 and cursor 20 the offset is 12, so a clip copied from beat 10 lands on 22.
    const double offset = cursorBeat - originBeat;

    for (const auto& source : sections)
    {
        auto section = source;
        // A default constructed juce::Uuid is a new random id, not the null id.
        section.id = juce::Uuid();
        section.startBeat += offset;
        // Written as a negation so that NaN is refused along with negative starts; the message
        // stays empty.
        if (! (section.startBeat >= 0.0))
            return result;
        // The tolerance lets neighbouring sections touch despite rounding: an overlap of 0.000001
        // beats passes, 0.001 does not.
        for (const auto& other : copy.sections)
            if (overlapOf (section.startBeat, section.lengthBeats, other.startBeat, other.lengthBeats) > sectionOverlapTolerance)
            {
                result.message = "Paste needs an empty section range.";
                return result;
            }
        copy.sections.push_back (std::move (section));
    }

    std::map<juce::String, juce::Uuid> newClipIds;
    std::vector<juce::Uuid> leftOut;
    for (const auto& source : clips)
    {
        auto clip = source;
        clip.id = juce::Uuid();
        clip.startBeat += offset;
        // Retargeting applies only to a lone clip without a section; several clips keep their own
        // parts.
        if (clips.size() == 1 && sections.empty() && ! selectedPartId.isNull() && selectedPartId != clip.partId)
        {
            if (! isCommittedMidi (clip))
            {
                result.message = "Only committed MIDI clips can be pasted onto another instrument. Audio captures retain their original part.";
                return result;
            }
            clip.partId = selectedPartId;
        }

        const auto recipe = std::find_if (recipes.begin(), recipes.end(), [&] (const song::SongRecipe& r) { return r.id == source.recipeId; });
        if (recipe == recipes.end())
        {
            leftOut.push_back (source.id);
            continue;
        }
        // A recipe copy gets a new id, so two clips that shared a recipe end up with separate ones
        // when pasted unlinked.
        if (! linked || copy.findRecipe (recipe->id) == nullptr)
        {
            auto recipeCopy = *recipe;
            recipeCopy.id = juce::Uuid();
            clip.recipeId = recipeCopy.id;
            copy.recipes.push_back (std::move (recipeCopy));
        }

        // Both values are read before the clip is moved from.
        const auto id = clip.id;
        const auto start = clip.startBeat;
        copy.clips.push_back (std::move (clip));
        // The clip is already in place; moving it to its own start serves as the placement check,
        // and a refusal abandons the whole paste.
        if (! copy.moveClip (id, juce::Uuid::null(), start))
        {
            result.message = "Paste would overlap an existing clip. Choose an empty range or another part.";
            return result;
        }
        newClipIds[source.id.toString()] = id;
        result.clipIds.push_back (id);
    }

    for (const auto& source : lanes)
    {
        const auto& occurrence = source.address.occurrenceId;
        if (! occurrence.isNull() && containsId (leftOut, occurrence))
            continue;
        auto lane = source;
        lane.id = juce::Uuid();
        // Lanes of pasted clips follow the new clip ids; other lanes keep their address.
        if (const auto found = newClipIds.find (occurrence.toString()); ! occurrence.isNull() && found != newClipIds.end())
            lane.address.occurrenceId = found->second;
        for (auto& envelope : lane.envelopes)
        {
            envelope.id = juce::Uuid();
            envelope.startBeat += offset;
        }
        const auto same = std::find_if (copy.automationLanes.begin(), copy.automationLanes.end(),
                                        [&] (const song::SongAutomationLane& l) { return l.address == lane.address; });
        // If the address already has a lane, the envelopes join it instead of creating a second
        // lane for the same target.
        if (same != copy.automationLanes.end())
            same->envelopes.insert (same->envelopes.end(), lane.envelopes.begin(), lane.envelopes.end());
        else
            copy.automationLanes.push_back (std::move (lane));
    }

    document = std::move (copy);
    result.pasted = true;
    return result;
}

} // namespace orvel
