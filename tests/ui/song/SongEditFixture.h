/*
 * Builds a song document directly in memory, without a controller or a project, so that edits can
 * be tested as plain changes to data. The add calls append to the document and return the new
 * item's id. Parts and recipes come first, because a clip is made from their ids. Tests then look
 * a clip up again by id and compare the text of the document before and after an edit.
 */
#pragma once

// A small song document for the Song view's editing tests: parts, recipes and clips made with one
// call each, and a text of the whole document to show that a refused edit left it as it was.

#include "song/model/SongDocument.h"

#include <memory>

namespace orvel::test
{

struct SongEditFixture
{
    song::SongDocument doc;

    SongEditFixture() { doc.beatsPerBar = 4; }

    juce::Uuid addPart (const juce::String& name = "Part")
    {
        song::SongPart part;
        part.name = name;
        // A default-constructed juce::Uuid is a new random id, so the part has an endpoint that is
        // not null, though no node with that id is made here.
        part.endpointNodeId = juce::Uuid();
        doc.parts.push_back (part);
        return part.id;
    }

    juce::Uuid addRecipe (juce::int64 seed = 7)
    {
        song::SongRecipe recipe;
        recipe.seed = seed;
        // Puts the seed into the graph too, so recipes made with different seeds also differ in
        // their graph data.
        recipe.graph.setProperty ("marker", (int) seed, nullptr);
        doc.recipes.push_back (recipe);
        return recipe.id;
    }

    enum class Performance
    {
        none,
        midi,
        audio
    };

    // Appends the clip without an overlap check, so the caller has to choose a free range on the
    // part. The default gives a clip that is ready with a MIDI performance; none gives one still
    // preparing, with no performance at all.
    juce::Uuid addClip (const juce::Uuid& part, double start, double length, const juce::Uuid& recipe,
                        Performance performance = Performance::midi)
    {
        song::SongClip clip;
        clip.partId = part;
        clip.recipeId = recipe;
        clip.name = "Clip " + juce::String ((int) doc.clips.size() + 1);
        clip.startBeat = start;
        clip.lengthBeats = length;
        clip.status = performance == Performance::none ? song::SongClip::Status::Preparing : song::SongClip::Status::Ready;
        if (performance != Performance::none)
        {
            auto revision = std::make_shared<song::PerformanceRevision>();
            // An audio performance is told apart by its file path. No file is written at that
            // path.
            if (performance == Performance::audio)
                revision->audioFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("take.wav");
            clip.performance = revision;
        }
        doc.clips.push_back (clip);
        return clip.id;
    }

    juce::Uuid addSection (double start, double length, const juce::String& name = "Section")
    {
        doc.sections.push_back (song::SongSection::over (name, start, length));
        return doc.sections.back().id;
    }

    // The reference points into the document, so read it again after clips are added or removed.
    // An unknown id throws instead of dereferencing null.
    const song::SongClip& clip (const juce::Uuid& id) const
    {
        const auto* c = doc.findClip (id);
        if (c == nullptr)
            throw std::runtime_error ("no such clip");
        return *c;
    }

    /** Every field the edits touch, as text. */
    juce::String describe() const
    {
        // The revision comes first, so an edit that restores the values but counts a new revision
        // still shows up as a difference. Items are written in stored order, so reordering shows
        // too. Clip names and status are not part of the text; a test that cares about them must
        // check them itself.
        juce::MemoryOutputStream s;
        s << doc.revision << "|" << doc.loopStartBeat << "|" << doc.loopEndBeat << "|" << doc.endBeat << "\n";
        for (const auto& x : doc.sections)
            s << "S " << x.id.toString() << " " << x.startBeat << " " << x.lengthBeats << "\n";
        for (const auto& x : doc.recipes)
            s << "R " << x.id.toString() << " " << x.seed << "\n";
        for (const auto& x : doc.clips)
            s << "C " << x.id.toString() << " " << x.partId.toString() << " " << x.recipeId.toString() << " " << x.startBeat
              << " " << x.lengthBeats << " " << x.sourceOffsetBeats << "\n";
        for (const auto& x : doc.automationLanes)
            s << x.toValueTree().toXmlString();
        return s.toString();
    }
};

} // namespace orvel::test
