/*
 * Converts a song document to a juce::ValueTree and back, and checks the size of such a tree.
 * Writing stores each performance once and lets clips name it by id; reading first collects parts,
 * recipes and performances, then resolves the clips against them, and then the lanes against the
 * clips. What cannot be read is set aside in the document's kept lists, and the writer puts those
 * trees back. Reading fills a local document, normalises it and moves it into the target as its
 * last act.
 */
#include "song/model/SongDocument.h"

#include "base/Logger.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace orvel::song
{

namespace
{
const juce::Identifier docTreeType ("SongDocument");
const juce::Identifier docAutomationType ("SongAutomation");

// Goes through a 64-bit integer, since juce::var has no unsigned 32-bit type. An opaque colour
// such as 0xff68b7d1 has its top bit set and would turn negative as a plain int.
juce::int64 docTreeColour (juce::uint32 colour) { return (juce::int64) colour; }
juce::uint32 docTreeReadColour (const juce::ValueTree& t, juce::uint32 fallback)
{
    return (juce::uint32) (juce::int64) t.getProperty ("colour", (juce::int64) fallback);
}

/** Envelope points over every "SongAutomation" list below a tree, counted without reading them. */
juce::int64 docTreeCountPoints (const juce::ValueTree& tree)
{
    juce::int64 total = 0;
    // A missing list gives an invalid tree without children, so the count is then 0. Only a list
    // directly under the given tree is seen, which is why checkTreeLimits counts recipes
    // separately.
    for (const auto& lane : tree.getChildWithName (docAutomationType))
        for (const auto& envelope : lane)
            total += envelope.getNumChildren();
    return total;
}

/** The encoded MIDI text of every performance: the "data" of its "MidiData" children and of
    its older per-event "Midi" children, counted without decoding it. */
juce::int64 docTreeCountMidiText (const juce::ValueTree& performances)
{
    static const juce::Identifier data ("data");
    juce::int64 total = 0;
    for (const auto& performance : performances)
        for (const auto& child : performance)
            if (child.hasType ("MidiData") || child.hasType ("Midi"))
                total += (juce::int64) child.getProperty (data).toString().getNumBytesAsUTF8();
    return total;
}

// The child lists held to maxListEntries by checkTreeLimits. The names have to match those that
// the writer and reader use, since a name not found counts as an empty list.
constexpr const char* docListNames[] = { "Sections", "Parts", "Recipes", "Clips", "Performances", "SongAutomation" };

/** How many clips a notice names before it says how many more there are. */
constexpr int namedInNotice = 4;

juce::String clipNameForNotice (const juce::String& name)
{
    return "\"" + (name.isNotEmpty() ? name : juce::String ("Untitled clip")) + "\"";
}

/** "the clips "A", "B" and 3 more" for the clips of one notice. */
juce::String namedClips (const juce::StringArray& names)
{
    juce::StringArray shown;
    for (int i = 0; i < names.size() && i < namedInNotice; ++i)
        shown.add (clipNameForNotice (names[i]));
    auto text = juce::String (names.size() == 1 ? "the clip " : "the clips ") + shown.joinIntoString (", ");
    // Six clips give four names and "and 2 more"; exactly four give no ending.
    if (names.size() > namedInNotice)
        text << " and " << (names.size() - namedInNotice) << " more";
    return text;
}

/** One notice for the user about clips the reader could not take: its text for one clip and for
    several (clip names are put where "%s" stands), and the clips it names. */
struct ClipNotice
{
    // These are templates, filled in only by text(), because names keeps growing while clips are
    // read. The one text also serves as the key under which equal notices are gathered.
    juce::String one, several;
    juce::StringArray names;

    juce::String text() const
    {
        return (names.size() == 1 ? one : several).replace ("%s", namedClips (names));
    }
};

/** Whether a clip's read placement lies inside the song: what normalise would otherwise have to
    shorten or move. */
bool docClipRangeIsInSong (double start, double length)
{
    // Used to refuse a clip instead of repairing it. A length below 1/960 beat fails as well.
    return std::isfinite (start) && std::isfinite (length) && start >= 0.0 && length >= SongDocument::minLengthBeats
           && start + length <= SongDocument::songEndBeat;
}
} // namespace

void setUuidProperty (juce::ValueTree& tree, const juce::Identifier& key, const juce::Uuid& id)
{
    tree.setProperty (key, id.toString(), nullptr);
}

juce::Uuid getUuidProperty (const juce::ValueTree& tree, const juce::Identifier& key)
{
    const auto text = tree.getProperty (key).toString();
    // A missing property reads as empty text, so callers can treat an absent reference like a null
    // one.
    return text.isEmpty() ? juce::Uuid::null() : juce::Uuid (text);
}

// The list is added even when there are no lanes, and toValueTree depends on finding it there.
// Call it once per parent, as readers look only at the first child of this type.
void writeAutomationList (juce::ValueTree& parent, const std::vector<SongAutomationLane>& lanes)
{
    juce::ValueTree list (docAutomationType);
    for (const auto& lane : lanes)
        list.appendChild (lane.toValueTree(), nullptr);
    parent.appendChild (list, nullptr);
}

std::vector<SongAutomationLane> readAutomationList (const juce::ValueTree& tree)
{
    std::vector<SongAutomationLane> lanes;
    for (const auto& child : tree.getChildWithName (docAutomationType))
        lanes.push_back (SongAutomationLane::fromValueTree (child));
    return lanes;
}

// Not const, because it replaces performanceTreeCache. Clips are written before the kept clips, so
// a performance used by both is written from the living clip.
juce::ValueTree SongDocument::toValueTree()
{
    juce::ValueTree root (docTreeType);
    setUuidProperty (root, "id", id);
    // The one version that fromValueTree accepts; a tree with another number is refused.
    root.setProperty ("schemaVersion", 1, nullptr);
    root.setProperty ("revision", revision, nullptr);
    root.setProperty ("enabled", enabled, nullptr);
    root.setProperty ("tempo", tempo, nullptr);
    root.setProperty ("endBeat", endBeat, nullptr);
    root.setProperty ("beatsPerBar", beatsPerBar, nullptr);
    root.setProperty ("loopEnabled", loopEnabled, nullptr);
    root.setProperty ("loopStartBeat", loopStartBeat, nullptr);
    root.setProperty ("loopEndBeat", loopEndBeat, nullptr);

    juce::ValueTree sectionList ("Sections"), partList ("Parts"), recipeList ("Recipes"), clipList ("Clips"),
        performanceList ("Performances");
    for (const auto& s : sections)
    {
        juce::ValueTree t ("Section");
        setUuidProperty (t, "id", s.id);
        t.setProperty ("name", s.name, nullptr);
        t.setProperty ("startBeat", s.startBeat, nullptr);
        t.setProperty ("lengthBeats", s.lengthBeats, nullptr);
        t.setProperty ("colour", docTreeColour (s.colour), nullptr);
        sectionList.appendChild (t, nullptr);
    }
    for (const auto& p : parts)
    {
        juce::ValueTree t ("Part");
        setUuidProperty (t, "id", p.id);
        setUuidProperty (t, "endpointNodeId", p.endpointNodeId);
        t.setProperty ("name", p.name, nullptr);
        t.setProperty ("endpointPort", p.endpointPort, nullptr);
        t.setProperty ("colour", docTreeColour (p.colour), nullptr);
        t.setProperty ("muted", p.muted, nullptr);
        t.setProperty ("solo", p.solo, nullptr);
        partList.appendChild (t, nullptr);
    }
    for (const auto& r : recipes)
    {
        juce::ValueTree t ("Recipe");
        setUuidProperty (t, "id", r.id);
        t.setProperty ("revision", r.revision, nullptr);
        t.setProperty ("name", r.name, nullptr);
        t.setProperty ("seed", r.seed, nullptr);
        t.setProperty ("lengthBeats", r.lengthBeats, nullptr);
        juce::ValueTree graphHolder ("Graph");
        if (r.graph.isValid())
            graphHolder.appendChild (r.graph.createCopy(), nullptr);
        t.appendChild (graphHolder, nullptr);
        writeAutomationList (t, r.automationLanes);
        recipeList.appendChild (t, nullptr);
    }

    // Filled only with the performances met in this pass. Swapping it in afterwards drops the
    // entries of performances that no clip uses any more.
    decltype (performanceTreeCache) newCache;
    // Id texts of the performances already in the list, shared by living clips, unrestored clips
    // and kept clips, so that an id is not written twice.
    std::set<juce::String> written;
    // A performance kept as it was read goes back once, after the first clip that names it.
    auto writeKeptPerformance = [&] (const juce::String& performanceId)
    {
        if (performanceId.isEmpty() || written.count (performanceId) != 0)
            return;
        if (const auto kept = keptPerformanceTrees.find (performanceId); kept != keptPerformanceTrees.end())
        {
            written.insert (performanceId);
            performanceList.appendChild (kept->second.createCopy(), nullptr);
        }
    };

    for (const auto& c : clips)
    {
        juce::ValueTree t ("Clip");
        setUuidProperty (t, "id", c.id);
        setUuidProperty (t, "partId", c.partId);
        setUuidProperty (t, "sectionId", c.sectionId);
        setUuidProperty (t, "recipeId", c.recipeId);
        t.setProperty ("name", c.name, nullptr);
        t.setProperty ("startBeat", c.startBeat, nullptr);
        t.setProperty ("lengthBeats", c.lengthBeats, nullptr);
        t.setProperty ("sourceOffsetBeats", c.sourceOffsetBeats, nullptr);
        t.setProperty ("loop", c.loop, nullptr);
        t.setProperty ("lockedNotes", c.lockedNotes, nullptr);
        t.setProperty ("live", c.live, nullptr);
        t.setProperty ("muted", c.muted, nullptr);
        // A clip that could not be restored goes back as it was saved, not as it shows now.
        t.setProperty ("status", (int) (c.unrestored != nullptr ? c.unrestored->savedStatus : c.status), nullptr);
        t.setProperty ("diagnostic", c.unrestored != nullptr ? c.unrestored->savedDiagnostic : c.diagnostic, nullptr);
        if (c.performance != nullptr)
        {
            setUuidProperty (t, "performanceId", c.performance->id);
            // Several clips may share one performance, for example the halves of a split clip.
            // Each stores the id, but only the first adds the tree.
            if (written.insert (c.performance->id.toString()).second)
            {
                const auto* key = c.performance.get();
                juce::ValueTree performanceTree;
                const auto cached = performanceTreeCache.find (key);
                // The key is a bare address, which a new performance may get after an old one is
                // freed. Locking the weak pointer and comparing proves that the entry belongs to
                // this very object.
                if (cached != performanceTreeCache.end() && cached->second.first.lock() == c.performance)
                    performanceTree = cached->second.second;
                else
                    performanceTree = PerformanceRevision::toValueTree (*c.performance);
                // The list receives a copy, so the cached tree stays without a parent and can be
                // used again at the next save.
                performanceList.appendChild (performanceTree.createCopy(), nullptr);
                newCache[key] = { c.performance, performanceTree };
            }
        }
        else if (c.unrestored != nullptr && c.unrestored->savedPerformanceId.isNotEmpty())
        {
            // Written as the text that was read, which is also the key of the kept tree, so the
            // next load finds the two together again.
            t.setProperty ("performanceId", c.unrestored->savedPerformanceId, nullptr);
            writeKeptPerformance (c.unrestored->savedPerformanceId);
        }
        clipList.appendChild (t, nullptr);
    }
    performanceTreeCache = std::move (newCache);

    for (const auto& kept : keptClipTrees)
    {
        clipList.appendChild (kept.createCopy(), nullptr);
        if (kept.hasProperty ("performanceId"))
            writeKeptPerformance (getUuidProperty (kept, "performanceId").toString());
    }

    for (auto* list : { &sectionList, &partList, &recipeList, &clipList, &performanceList })
        root.appendChild (*list, nullptr);
    writeAutomationList (root, automationLanes);
    // This is a handle to the list just added to root, not a copy, so lanes appended here become
    // part of the result.
    auto laneList = root.getChildWithName (docAutomationType);
    for (const auto& kept : keptLaneTrees)
        laneList.appendChild (kept.createCopy(), nullptr);
    if (legacyBackup.isValid())
    {
        juce::ValueTree backup ("LegacyBackup");
        backup.appendChild (legacyBackup.createCopy(), nullptr);
        root.appendChild (backup, nullptr);
    }
    return root;
}

// Counts without building any lane or performance, so it is cheap enough to run before a read. It
// reports the first limit passed: list sizes, then points, then MIDI text. Reaching a limit
// exactly is allowed, so 10000 clips pass and 10001 do not.
juce::String SongDocument::checkTreeLimits (const juce::ValueTree& tree)
{
    for (const auto* name : docListNames)
        if (const int n = tree.getChildWithName (name).getNumChildren(); (size_t) n > maxListEntries)
            return "its song holds " + juce::String (n) + " entries in \"" + name + "\" (at most " + juce::String ((int) maxListEntries) + ")";

    juce::int64 points = docTreeCountPoints (tree);
    // Recipes carry automation lists of their own, one level deeper, and share the same budget as
    // the song's lanes.
    for (const auto& r : tree.getChildWithName ("Recipes"))
        points += docTreeCountPoints (r);
    if (points > maxTotalPointsRead)
        return "its song holds " + juce::String (points) + " automation points (at most " + juce::String (maxTotalPointsRead) + ")";

    if (const auto midiText = docTreeCountMidiText (tree.getChildWithName ("Performances")); midiText > maxTotalMidiTextRead)
        return "its song holds " + juce::String (midiText / (1024 * 1024)) + " MB of performance MIDI (at most "
               + juce::String (maxTotalMidiTextRead / (1024 * 1024)) + " MB)";
    return {};
}

// The reading order is part of the logic: clips need the parts, the damaged recipes and both
// performance maps, and lanes need the refused clips. The early returns come before anything is
// built, and the target is assigned only at the end.
juce::String SongDocument::fromValueTree (SongDocument& target, const juce::ValueTree& tree, juce::StringArray* notices)
{
    if (! tree.hasType (docTreeType))
        return "Not a Song document";
    // A tree without the property is read as version 1.
    if ((int) tree.getProperty ("schemaVersion", 1) != 1)
        return "Unsupported Song document version";
    // Whole-document budgets beyond the per-list limit, so that a file cannot ask for more than
    // any edit could have made.
    if (checkTreeLimits (tree).isNotEmpty())
        return "Song document exceeds item limit";

    SongDocument doc;
    // Numbers are taken as they come here and for sections, parts and recipes; normalise brings
    // them into range later. Clips on a part lane are the exception and are checked below.
    doc.id = getUuidProperty (tree, "id");
    doc.revision = (juce::int64) tree.getProperty ("revision", 1);
    doc.enabled = (bool) tree.getProperty ("enabled", false);
    doc.tempo = (double) tree.getProperty ("tempo", 120.0);
    doc.endBeat = (double) tree.getProperty ("endBeat", 0.0);
    doc.beatsPerBar = (int) tree.getProperty ("beatsPerBar", 4);
    doc.loopEnabled = (bool) tree.getProperty ("loopEnabled", false);
    doc.loopStartBeat = (double) tree.getProperty ("loopStartBeat", 0.0);
    doc.loopEndBeat = (double) tree.getProperty ("loopEndBeat", 32.0);

    for (const auto& t : tree.getChildWithName ("Sections"))
    {
        SongSection s;
        s.id = getUuidProperty (t, "id");
        s.name = t.getProperty ("name", "Section").toString();
        s.startBeat = (double) t.getProperty ("startBeat", 0.0);
        s.lengthBeats = (double) t.getProperty ("lengthBeats", 32.0);
        s.colour = docTreeReadColour (t, 0xff68b7d1);
        doc.sections.push_back (std::move (s));
    }
    for (const auto& t : tree.getChildWithName ("Parts"))
    {
        SongPart p;
        p.id = getUuidProperty (t, "id");
        p.endpointNodeId = getUuidProperty (t, "endpointNodeId");
        p.name = t.getProperty ("name", "Part").toString();
        p.endpointPort = (int) t.getProperty ("endpointPort", 0);
        p.colour = docTreeReadColour (t, 0xff68b7d1);
        p.muted = (bool) t.getProperty ("muted", false);
        p.solo = (bool) t.getProperty ("solo", false);
        doc.parts.push_back (std::move (p));
    }

    // A recipe whose captured sample cannot be restored keeps its graph as it was read; its
    // clips are what cannot play.
    std::unordered_set<juce::Uuid> damagedRecipes;
    for (const auto& t : tree.getChildWithName ("Recipes"))
    {
        SongRecipe r;
        r.id = getUuidProperty (t, "id");
        r.revision = (juce::int64) t.getProperty ("revision", 1);
        r.name = t.getProperty ("name", "Variation").toString();
        r.seed = (juce::int64) t.getProperty ("seed", 1);
        r.lengthBeats = (double) t.getProperty ("lengthBeats", 32.0);
        // A missing graph stays an invalid tree, which the writer stores as an empty holder. The
        // copy detaches the recipe from the tree being read.
        r.graph = t.getChildWithName ("Graph").getChild (0).createCopy();
        bool restored = true;
        if (r.graph.isValid())
        {
            // Walked without recursion: the reader's depth bound is the caller's.
            std::vector<juce::ValueTree> pending { r.graph };
            while (! pending.empty())
            {
                auto node = pending.back();
                pending.pop_back();
                // The walk goes on after a failure, so the remaining captured samples of the graph
                // are still restored.
                if (node.hasProperty ("embeddedAudio") && ! restoreSampleReference (node).existsAsFile())
                    restored = false;
                for (auto child : node)
                    pending.push_back (child);
            }
        }
        if (! restored)
        {
            ORVEL_LOG_WARN ("Song document: a sample captured with the recipe \"%s\" could not be restored", r.name.toRawUTF8());
            damagedRecipes.insert (r.id);
        }
        // A damaged recipe is added like any other; only the clips that name it are marked,
        // further down.
        r.automationLanes = readAutomationList (t);
        doc.recipes.push_back (std::move (r));
    }

    // Both maps use the id text as Uuid::toString gives it, so that a clip's reference finds its
    // performance whichever way the id was spelled in the tree.
    std::map<juce::String, std::shared_ptr<const PerformanceRevision>> performances;
    std::map<juce::String, std::pair<juce::ValueTree, juce::String>> unreadPerformances; // id text: tree, why
    for (const auto& t : tree.getChildWithName ("Performances"))
    {
        juce::String problem;
        auto performance = PerformanceRevision::fromValueTree (t, &problem);
        if (performance == nullptr)
        {
            const auto idText = juce::Uuid (t.getProperty ("id").toString()).toString();
            ORVEL_LOG_WARN ("Song document: the performance %s could not be restored because %s", idText.toRawUTF8(),
                            problem.toRawUTF8());
            // Should two entries share an id, the readable one wins in either order: an earlier
            // one blocks this entry, and a later one erases it below.
            if (performances.count (idText) == 0)
                unreadPerformances.emplace (idText, std::make_pair (t, problem));
            continue;
        }
        const auto idText = performance->id.toString();
        unreadPerformances.erase (idText);
        // emplace keeps the first readable performance of an id and ignores repeats.
        performances.emplace (idText, std::move (performance));
    }

    // Clips: one refused whole (its place is outside the song, or it overlaps an earlier clip
    // on its part lane) is kept as it was read; one whose performance or recipe sample cannot
    // be restored stays in the song, silent.
    std::unordered_set<juce::Uuid> partIds;
    // Holds the ids as they were read, the same form the clips use, since normalise has not yet
    // replaced any.
    for (const auto& p : doc.parts)
        partIds.insert (p.id);
    std::unordered_map<juce::Uuid, std::map<double, double>> placed; // part: start -> end of its clips
    std::set<juce::String> refusedClipIds;
    std::map<juce::String, ClipNotice> notes;   // by what they say

    for (const auto& t : tree.getChildWithName ("Clips"))
    {
        SongClip c;
        c.id = getUuidProperty (t, "id");
        c.partId = getUuidProperty (t, "partId");
        c.sectionId = getUuidProperty (t, "sectionId");
        c.recipeId = getUuidProperty (t, "recipeId");
        c.name = t.getProperty ("name").toString();
        c.startBeat = (double) t.getProperty ("startBeat", 0.0);
        c.lengthBeats = (double) t.getProperty ("lengthBeats", 32.0);
        c.sourceOffsetBeats = (double) t.getProperty ("sourceOffsetBeats", 0.0);
        c.loop = (bool) t.getProperty ("loop", true);
        c.lockedNotes = (bool) t.getProperty ("lockedNotes", false);
        c.live = (bool) t.getProperty ("live", false);
        c.muted = (bool) t.getProperty ("muted", false);
        // Clamped before the cast, so that an unknown number cannot become a status outside the
        // enum.
        c.status = (SongClip::Status) std::clamp ((int) t.getProperty ("status", 0), 0, 4);
        c.diagnostic = t.getProperty ("diagnostic").toString();

        // Only clips on a part lane play, so only they can be in each other's way.
        if (partIds.count (c.partId) != 0)
        {
            juce::String refusal;
            ClipNotice notice;
            if (! docClipRangeIsInSong (c.startBeat, c.lengthBeats))
            {
                refusal = "its place on the timeline lies outside the song";
                notice = { "In the song, %s was left out: its place on the timeline lies outside the song. It is kept in the project file as it was.",
                           "In the song, %s were left out: their places on the timeline lie outside the song. They are kept in the project file as they were." };
            }
            else
            {
                auto& onPart = placed[c.partId];
                const double end = c.startBeat + c.lengthBeats;
                // The clips accepted on a lane do not overlap, so only two can be in the way: the
                // first that starts at or after this one, and the one just before it. With 0..4
                // and 8..12 placed, a clip over 3..6 hits the former, while 4..8 fits between
                // them.
                auto after = onPart.lower_bound (c.startBeat);
                const auto overlapsEntry = [&] (const auto& entry)
                { return end - overlapTolerance > entry.first && c.startBeat < entry.second - overlapTolerance; };
                if ((after != onPart.end() && overlapsEntry (*after))
                    || (after != onPart.begin() && overlapsEntry (*std::prev (after))))
                {
                    refusal = "it overlaps an earlier clip on its part lane";
                    notice = { "In the song, %s was left out: it overlaps an earlier clip on its part lane. It is kept in the project file as it was.",
                               "In the song, %s were left out: they overlap earlier clips on their part lanes. They are kept in the project file as they were." };
                }
                else
                    onPart.emplace (c.startBeat, end);
            }

            if (refusal.isNotEmpty())
            {
                ORVEL_LOG_WARN ("Song document: left out the clip \"%s\" (%s)", c.name.toRawUTF8(), refusal.toRawUTF8());
                // emplace returns the existing entry when the text is already there, so clips
                // refused for the same reason share one notice.
                auto& note = notes.emplace (notice.one, notice).first->second;
                note.names.add (c.name);
                // Remembered for the lane pass, which sets aside the lanes of these clips instead
                // of losing them in normalise.
                refusedClipIds.insert (c.id.toString());
                doc.keptClipTrees.push_back (t.createCopy());
                if (t.hasProperty ("performanceId"))
                {
                    // The kept clip still names its performance, and perhaps no other clip does,
                    // so its tree is kept too: as it was read if it could not be restored,
                    // otherwise written anew from the object.
                    const auto idText = getUuidProperty (t, "performanceId").toString();
                    if (const auto unread = unreadPerformances.find (idText); unread != unreadPerformances.end())
                        doc.keptPerformanceTrees[idText] = unread->second.first;
                    else if (const auto found = performances.find (idText); found != performances.end())
                        doc.keptPerformanceTrees[idText] = PerformanceRevision::toValueTree (*found->second);
                }
                continue;
            }
        }

        // What the clip's notice says (grouped by it) and what the clip itself shows.
        ClipNotice unrestoredNotice;
        // An empty unrestoredDiagnostic means that nothing went wrong. savedPerformanceId is
        // filled only when the performance itself failed; with a damaged recipe the clip still
        // holds its performance and is written through that.
        juce::String unrestoredDiagnostic, savedPerformanceId;
        if (t.hasProperty ("performanceId"))
        {
            const auto idText = getUuidProperty (t, "performanceId").toString();
            if (const auto found = performances.find (idText); found != performances.end())
            {
                c.performance = found->second;
            }
            else if (const auto unread = unreadPerformances.find (idText); unread != unreadPerformances.end())
            {
                const auto& why = unread->second.second;
                // The cause is part of the text and so of the key: clips with different causes get
                // separate notices.
                unrestoredNotice = { "In the song, %s stays silent: the performance it was saved with could not be restored (" + why + ").",
                                     "In the song, %s stay silent: the performances they were saved with could not be restored (" + why + ")." };
                unrestoredDiagnostic = "The performance this clip was saved with could not be restored (" + unread->second.second + ").";
                savedPerformanceId = idText;
                doc.keptPerformanceTrees[idText] = unread->second.first;
            }
        }
        // A failed performance takes precedence, so a clip appears in one notice at most.
        if (unrestoredDiagnostic.isEmpty() && damagedRecipes.count (c.recipeId) != 0)
        {
            unrestoredNotice = { "In the song, %s stays silent: a sample captured with its recipe could not be restored.",
                                 "In the song, %s stay silent: samples captured with their recipes could not be restored." };
            unrestoredDiagnostic = "A sample captured with this clip's recipe could not be restored.";
        }

        if (unrestoredDiagnostic.isNotEmpty())
        {
            // Takes the status and diagnostic as read, before normalise and the failure marking
            // below overwrite them; toValueTree writes these saved values back.
            auto unrestored = std::make_shared<SongClip::Unrestored>();
            unrestored->reason = unrestoredDiagnostic;
            unrestored->savedStatus = c.status;
            unrestored->savedDiagnostic = c.diagnostic;
            unrestored->savedPerformanceId = savedPerformanceId;
            c.unrestored = std::move (unrestored);
            auto& note = notes.emplace (unrestoredNotice.one, unrestoredNotice).first->second;
            note.names.add (c.name);
        }
        doc.clips.push_back (std::move (c));
    }

    // Lanes: one whose address names no control is dropped; one tied to a refused clip goes back
    // with it.
    for (const auto& t : tree.getChildWithName (docAutomationType))
    {
        auto lane = SongAutomationLane::fromValueTree (t);
        // Tested before the address check, so a refused clip keeps all its lanes, even one whose
        // address is not valid. Lanes naming a clip that appears nowhere are left to normalise,
        // which drops them.
        if (! lane.address.occurrenceId.isNull() && refusedClipIds.count (lane.address.occurrenceId.toString()) != 0)
        {
            doc.keptLaneTrees.push_back (t.createCopy());
            continue;
        }
        if (! lane.address.isValid())
        {
            ORVEL_LOG_WARN ("Song document: dropped the automation lane \"%s\", whose address names no control",
                            lane.name.toRawUTF8());
            continue;
        }
        doc.automationLanes.push_back (std::move (lane));
    }

    // Without a backup this is an invalid tree, and the writer then adds no holder for one.
    doc.legacyBackup = tree.getChildWithName ("LegacyBackup").getChild (0).createCopy();
    doc.normalise();

    // Shown as failed with the reason while loaded; saved back as read (see toValueTree).
    for (auto& c : doc.clips)
        if (c.unrestored != nullptr)
        {
            // Has to follow normalise, which sets statuses itself and would put its own text here
            // for a clip whose part or recipe is missing.
            c.status = SongClip::Status::UpdateFailed;
            c.diagnostic = c.unrestored->reason;
        }

    // The map is sorted by text, so the order of notices depends on their wording and not on the
    // order of the clips.
    if (notices != nullptr)
        for (const auto& [key, note] : notes)
            notices->add (note.text());

    // Replaces everything in the target, including its kept trees and its performance cache, which
    // starts out empty again.
    target = std::move (doc);
    return {};
}

} // namespace orvel::song
