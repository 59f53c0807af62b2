#include "song/model/SongDocument.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace orvel::song
{

namespace
{
const juce::Identifier docTreeType ("SongDocument");
const juce::Identifier docAutomationType ("SongAutomation");

juce::int64 docTreeColour (juce::uint32 colour) { return (juce::int64) colour; }
juce::uint32 docTreeReadColour (const juce::ValueTree& t, juce::uint32 fallback)
{
    return (juce::uint32) (juce::int64) t.getProperty ("colour", (juce::int64) fallback);
}

/** Envelope points over every "SongAutomation" list below a tree, counted without reading them. */
juce::int64 docTreeCountPoints (const juce::ValueTree& tree)
{
    juce::int64 total = 0;
    for (const auto& lane : tree.getChildWithName (docAutomationType))
        for (const auto& envelope : lane)
            total += envelope.getNumChildren();
    return total;
}
} // namespace

void setUuidProperty (juce::ValueTree& tree, const juce::Identifier& key, const juce::Uuid& id)
{
    tree.setProperty (key, id.toString(), nullptr);
}

juce::Uuid getUuidProperty (const juce::ValueTree& tree, const juce::Identifier& key)
{
    const auto text = tree.getProperty (key).toString();
    return text.isEmpty() ? juce::Uuid::null() : juce::Uuid (text);
}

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

juce::ValueTree SongDocument::toValueTree()
{
    juce::ValueTree root (docTreeType);
    setUuidProperty (root, "id", id);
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

    decltype (performanceTreeCache) newCache;
    std::set<juce::String> written;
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
        t.setProperty ("status", (int) c.status, nullptr);
        t.setProperty ("diagnostic", c.diagnostic, nullptr);
        if (c.performance != nullptr)
        {
            setUuidProperty (t, "performanceId", c.performance->id);
            if (written.insert (c.performance->id.toString()).second)
            {
                const auto* key = c.performance.get();
                juce::ValueTree performanceTree;
                const auto cached = performanceTreeCache.find (key);
                if (cached != performanceTreeCache.end() && cached->second.first.lock() == c.performance)
                    performanceTree = cached->second.second;
                else
                    performanceTree = PerformanceRevision::toValueTree (*c.performance);
                performanceList.appendChild (performanceTree.createCopy(), nullptr);
                newCache[key] = { c.performance, performanceTree };
            }
        }
        clipList.appendChild (t, nullptr);
    }
    performanceTreeCache = std::move (newCache);

    for (auto* list : { &sectionList, &partList, &recipeList, &clipList, &performanceList })
        root.appendChild (*list, nullptr);
    writeAutomationList (root, automationLanes);
    if (legacyBackup.isValid())
    {
        juce::ValueTree backup ("LegacyBackup");
        backup.appendChild (legacyBackup.createCopy(), nullptr);
        root.appendChild (backup, nullptr);
    }
    return root;
}

juce::String SongDocument::fromValueTree (SongDocument& target, const juce::ValueTree& tree)
{
    if (! tree.hasType (docTreeType))
        return "Not a Song document";
    if ((int) tree.getProperty ("schemaVersion", 1) != 1)
        return "Unsupported Song document version";
    for (const auto* name : { "Sections", "Parts", "Recipes", "Clips", "Performances", "SongAutomation" })
        if ((size_t) tree.getChildWithName (name).getNumChildren() > maxListEntries)
            return "Song document exceeds item limit";

    // Whole-document budgets, so that a file cannot ask for more than any edit could have made.
    const auto recipeTrees = tree.getChildWithName ("Recipes");
    juce::int64 points = docTreeCountPoints (tree);
    for (const auto& r : recipeTrees)
        points += docTreeCountPoints (r);
    juce::int64 midiText = 0;
    for (const auto& p : tree.getChildWithName ("Performances"))
        midiText += p.getProperty ("MidiData").toString().getNumBytesAsUTF8();
    if (points > maxTotalPointsRead || midiText > maxTotalMidiTextRead)
        return "Song document exceeds item limit";

    SongDocument doc;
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
    for (const auto& t : recipeTrees)
    {
        SongRecipe r;
        r.id = getUuidProperty (t, "id");
        r.revision = (juce::int64) t.getProperty ("revision", 1);
        r.name = t.getProperty ("name", "Variation").toString();
        r.seed = (juce::int64) t.getProperty ("seed", 1);
        r.lengthBeats = (double) t.getProperty ("lengthBeats", 32.0);
        r.graph = t.getChildWithName ("Graph").getChild (0).createCopy();
        bool restored = true;
        std::function<void (juce::ValueTree)> visit = [&] (juce::ValueTree node)
        {
            if (node.hasProperty ("embeddedAudio") && ! restoreSampleReference (node).existsAsFile())
                restored = false;
            for (auto child : node)
                visit (child);
        };
        if (r.graph.isValid())
            visit (r.graph);
        if (! restored)
            return "A captured recipe sample could not be restored";
        r.automationLanes = readAutomationList (t);
        doc.recipes.push_back (std::move (r));
    }

    std::map<juce::String, std::shared_ptr<const PerformanceRevision>> performances;
    for (const auto& t : tree.getChildWithName ("Performances"))
    {
        auto performance = PerformanceRevision::fromValueTree (t);
        if (performance == nullptr)
            return "Invalid committed performance";
        performances.emplace (performance->id.toString(), std::move (performance));
    }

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
        c.status = (SongClip::Status) std::clamp ((int) t.getProperty ("status", 0), 0, 4);
        c.diagnostic = t.getProperty ("diagnostic").toString();
        if (t.hasProperty ("performanceId"))
        {
            const auto found = performances.find (getUuidProperty (t, "performanceId").toString());
            if (found != performances.end())
                c.performance = found->second;
        }
        doc.clips.push_back (std::move (c));
    }

    doc.automationLanes = readAutomationList (tree);
    doc.legacyBackup = tree.getChildWithName ("LegacyBackup").getChild (0).createCopy();
    doc.normalise();
    target = std::move (doc);
    return {};
}

} // namespace orvel::song
