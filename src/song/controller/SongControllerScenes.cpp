#include "song/controller/SongControllerImpl.h"

#include "composition/nodes/CompositionNode.h"
#include "core/services/Logger.h"
#include "song/SongArrangement.h"
#include "song/controller/SongControllerProject.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace orvel::song
{
namespace ScenesDetail
{
/** More repeats of one arrangement section are not converted. */
constexpr int maxRepeats = 1024;
/** A clip belongs to a converted section when it starts this close to the section's start. */
constexpr double startTolerance = 1.0e-6;
const juce::Identifier conductorEnergyKey ("conductorEnergy");

const juce::String emptySceneText ("That scene is empty.");
const juce::String badRangeText ("Choose a valid song range for this scene.");
const juce::String missingDestinationText ("This scene has a missing musical destination.");
const juce::String noSpaceText ("Make space on the part lanes before placing this scene.");
const juce::String followActionText ("This arrangement has live follow actions. Use Record to Song to capture its chosen order.");
const juce::String emptyReferenceText ("This arrangement references an empty scene. Restore that scene or use Record to Song.");
const juce::String crossfadeText ("This arrangement crossfades live scene states. Record to Song preserves those transitions exactly.");
const juce::String modulationText ("This arrangement contains legacy modulation automation. Record to Song preserves its performed result.");
const juce::String tooLongText ("This arrangement is longer than a song can hold.");

juce::String refuse (const juce::String& operation, const juce::String& text)
{
    ORVEL_LOG_WARN ("Song: %s refused: %s", operation.toRawUTF8(), text.toRawUTF8());
    return text;
}
} // namespace ScenesDetail

//==============================================================================
void SongController::Impl::commitSceneEdit (bool markAllRecipesChanged)
{
    if (! document.enabled)
        setSongPlaybackEnabled (true);
    commitEdit (markAllRecipesChanged);
}

juce::String SongController::Impl::placeSceneFromLibrary (int sceneIndex, double startBeat, double lengthBeats,
                                                          juce::Uuid& sectionId)
{
    namespace D = ScenesDetail;
    sectionId = juce::Uuid::null();

    const auto scene = project->getStoredScene (sceneIndex);
    if (! scene.occupied)
        return D::refuse ("placing a scene", D::emptySceneText);

    if (! std::isfinite (startBeat) || ! std::isfinite (lengthBeats) || startBeat < 0.0
        || lengthBeats < SongDocument::minLengthBeats || startBeat + lengthBeats > SongDocument::songEndBeat)
        return D::refuse ("placing a scene", D::badRangeText);

    const auto start = startBeat;
    const auto end = startBeat + lengthBeats;

    {
        const juce::ScopedLock graphLock (project->getGraphLock());
        const auto nodes = project->getNodes();
        for (const auto& entry : library)
        {
            const bool exists = std::any_of (nodes.begin(), nodes.end(), [&] (const CompositionNode* node)
                                             { return node != nullptr && node->getId() == entry.endpointNodeId; });
            if (! exists)
                return D::refuse ("placing a scene", D::missingDestinationText);
        }
    }

    for (const auto& entry : library)
        for (const auto& clip : document.clips)
            if (const auto* part = document.findPart (clip.partId);
                part != nullptr && part->endpointNodeId == entry.endpointNodeId && clip.startBeat < end && start < clip.endBeat())
                return D::refuse ("placing a scene", D::noSpaceText);

    // The section the clips are filed under: the one holding the start, else the first overlapping
    // one, else a new one named after the scene.
    const SongSection* containing = nullptr;
    const SongSection* overlapping = nullptr;
    for (const auto& section : document.sections)
    {
        const auto sectionEnd = section.startBeat + section.lengthBeats;
        if (containing == nullptr && section.startBeat <= start && start < sectionEnd)
            containing = &section;
        if (overlapping == nullptr && section.startBeat < end && start < sectionEnd)
            overlapping = &section;
    }

    if (containing != nullptr)
        sectionId = containing->id;
    else if (overlapping != nullptr)
        sectionId = overlapping->id;
    else
    {
        if (document.sections.size() >= SongDocument::maxListEntries)
            return D::refuse ("placing a scene", D::noSpaceText);

        const auto section = SongSection::over (scene.name, start, lengthBeats);
        sectionId = section.id;
        document.sections.push_back (section);
    }

    // The clips are added to the document alone: Song mode, routing and the transport are left as
    // they are until the whole placement has succeeded, so the caller's copy undoes a refusal.
    std::set<juce::Uuid> placedEndpoints;

    for (const auto& entry : library)
    {
        if (! placedEndpoints.insert (entry.endpointNodeId).second)
            continue;

        auto placed = entry;
        for (const auto& node : scene.nodes)
            if (node.nodeId == entry.sourceNodeId)
                placed.stateIndex = node.activeStateIndex;

        bool rangeTaken = false;
        const auto clipId = addStateClip (placed, start, lengthBeats, &scene, rangeTaken);
        auto* clip = clipId.isNull() ? nullptr : document.findClip (clipId);
        auto* recipe = clip == nullptr ? nullptr : document.findRecipe (clip->recipeId);

        if (recipe == nullptr)
        {
            sectionId = juce::Uuid::null();
            return D::refuse ("placing a scene", D::noSpaceText);
        }

        clip->sectionId = sectionId;
        recipe->name = scene.name + " / " + entry.endpointName;
        clip->name = recipe->name;
        document.markRecipeChanged (recipe->id);
    }

    return {};
}

juce::String SongController::Impl::convertLegacyArrangement (bool strict)
{
    namespace D = ScenesDetail;

    SongArrangement arrangement;
    arrangement.fromValueTree (project->getArrangementTree());
    arrangement.normaliseSections();

    const int beatsPerBar = std::max (1, project->getBeatsPerBar());
    double totalBeats = 0.0;
    size_t totalSections = 0;

    for (int i = 0; i < arrangement.getNumSections(); ++i)
    {
        const auto& section = *arrangement.getSection (i);
        if (section.followMode != 0)
            return D::refuse ("converting the arrangement", D::followActionText);
        if (section.muted)
            continue;
        if (section.sceneIndex >= 0 && ! project->getStoredScene (section.sceneIndex).occupied)
            return D::refuse ("converting the arrangement", D::emptyReferenceText);
        const auto repeats = std::min (section.repeats, D::maxRepeats);
        totalBeats += (double) repeats * (double) section.lengthBars * beatsPerBar;
        totalSections += (size_t) repeats;
    }

    if (strict)
    {
        for (int i = 0; i < arrangement.getNumSections(); ++i)
            if (arrangement.getSection (i)->crossfadeBeats > 0.0)
                return D::refuse ("converting the arrangement", D::crossfadeText);
        if (project->hasRecordedModulationAutomation())
            return D::refuse ("converting the arrangement", D::modulationText);
    }

    // Sections past the song's end could only be cut, which would leave a partial conversion; more
    // sections than a document may hold would make a file that cannot be read back.
    if (totalBeats > SongDocument::songEndBeat || totalSections > SongDocument::maxListEntries)
        return D::refuse ("converting the arrangement", D::tooLongText);

    const SongDocument copy (document);

    // The new document keeps the current Song mode while it is filled: the mode is switched on
    // through its full path only once the conversion has succeeded.
    const bool songWasOn = document.enabled;
    document = SongDocument();
    document.id = juce::Uuid();
    document.revision = 1;
    document.enabled = songWasOn;
    document.loopEnabled = false;
    document.loopStartBeat = 0.0;
    document.loopEndBeat = 32.0;
    document.endBeat = 0.0;
    document.tempo = project->getTempo();
    document.beatsPerBar = project->getBeatsPerBar();

    auto backup = arrangement.toValueTree().createCopy();
    backup.appendChild (project->getSceneManagerTree().createCopy(), nullptr);
    document.legacyBackup = backup;

    rebuildLibrary();

    double beat = 0.0;
    int scene = -1;
    for (int i = 0; i < arrangement.getNumSections(); ++i)
    {
        const auto& section = *arrangement.getSection (i);
        if (section.muted)
            continue;
        if (section.sceneIndex >= 0)
            scene = section.sceneIndex;

        const double sectionBeats = (double) section.lengthBars * beatsPerBar;
        const int repeats = std::min (section.repeats, D::maxRepeats);

        for (int r = 0; r < repeats; ++r)
        {
            if (scene < 0)
            {
                document.sections.push_back (SongSection::over (section.name, beat, sectionBeats));
            }
            else
            {
                juce::Uuid sectionId;
                const auto message = placeSceneFromLibrary (scene, beat, sectionBeats, sectionId);
                if (message.isNotEmpty())
                {
                    document = copy;
                    return message;
                }

                if (auto* placed = document.findSection (sectionId))
                    placed->name = section.name;

                for (const auto& clip : document.clips)
                {
                    if (std::abs (clip.startBeat - beat) > D::startTolerance)
                        continue;
                    if (auto* recipe = document.findRecipe (clip.recipeId))
                    {
                        if (section.randomSeed != 0)
                            recipe->seed = section.randomSeed;
                        recipe->graph.setProperty (D::conductorEnergyKey, section.energy, nullptr);
                    }
                }
            }
            beat += sectionBeats;
        }
    }

    document.loopEnabled = arrangement.isLoopEnabled();
    document.loopEndBeat = beat;
    commitSceneEdit (true);
    ORVEL_LOG_INFO ("Song: converted the scene arrangement into %d sections", (int) document.sections.size());
    return {};
}

//==============================================================================
juce::String SongController::placeScene (int sceneIndex, double startBeat, double lengthBeats)
{
    if (! impl->project->getStoredScene (sceneIndex).occupied)
        return ScenesDetail::refuse ("placing a scene", ScenesDetail::emptySceneText);

    refreshLibrary();
    const SongDocument copy (impl->document);
    juce::Uuid sectionId;
    if (auto message = impl->placeSceneFromLibrary (sceneIndex, startBeat, lengthBeats, sectionId); message.isNotEmpty())
    {
        impl->document = copy;
        return message;
    }

    impl->commitSceneEdit (false);
    return {};
}

juce::String SongController::convertLegacyArrangement (bool strict) { return impl->convertLegacyArrangement (strict); }

bool SongController::hasLegacyArrangement() const
{
    SongArrangement arrangement;
    arrangement.fromValueTree (impl->project->getArrangementTree());
    return arrangement.getNumSections() > 0;
}

} // namespace orvel::song
