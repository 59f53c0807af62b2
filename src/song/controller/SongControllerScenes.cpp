/*
 * Turns stored scenes into clips of the song document, either one scene at a chosen beat or a
 * whole section arrangement. Both routes edit the document in place through placeSceneFromLibrary,
 * which reads the library to learn which source plays through which endpoint, so the library has
 * to be brought up to date first. The callers hold a copy of the document and put it back when a
 * message comes back, since a refusal can leave clips half placed. Transitions of a generated
 * arrangement become automation lanes after the scenes are placed, and commitSceneEdit runs last,
 * once nothing can refuse any more.
 */
#include "song/controller/SongControllerImpl.h"

#include "composition/modulation/AutomationSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/nodes/CompositionNode.h"
#include "base/Logger.h"
#include "song/SongArrangement.h"
#include "song/controller/SongControllerProject.h"

#include <algorithm>
#include <cmath>
#include <map>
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

// These texts are both logged and returned to the caller, where any non-empty result means the
// operation was refused and an empty one means it succeeded.
const juce::String emptySceneText ("That scene is empty.");
const juce::String badRangeText ("Choose a valid song range for this scene.");
const juce::String missingDestinationText ("This scene has a missing musical destination.");
const juce::String noSpaceText ("Make space on the part lanes before placing this scene.");
const juce::String followActionText ("This arrangement has live follow actions. Use Record to Song to capture its chosen order.");
const juce::String emptyReferenceText ("This arrangement references an empty scene. Restore that scene or use Record to Song.");
const juce::String crossfadeText ("This arrangement crossfades live scene states. Record to Song preserves those transitions exactly.");
const juce::String modulationText ("This arrangement contains legacy modulation automation. Record to Song preserves its performed result.");
const juce::String tooLongText ("This arrangement is longer than a song can hold.");
const juce::String nothingPlaysText ("Nothing in this project can play the arrangement. Connect its sources to an instrument and try again.");

const juce::Identifier modulationMatrixType ("ModulationMatrix");
const juce::Identifier sourcesType ("Sources");
const juce::Identifier routesType ("Routes");
const juce::Identifier idKey ("id");
const juce::Identifier sourceIdKey ("sourceId");

/** Points a transition lane takes across its span (plus one at each section boundary in it). */
constexpr int transitionSteps = 8;
/** How far inside its section the setting for the last point of a transition is read. */
constexpr double sectionProbeBeats = 1.0e-6;

/** Drops the sources (and the routes from them) out of a saved modulation matrix. */
void removeSources (juce::ValueTree matrix, const std::vector<juce::Uuid>& ids)
{
    // Ids are parsed into Uuids before they are compared, so a saved id matches by value and not
    // by the way its text is written.
    const auto listed = [&ids] (const juce::var& text) { return std::find (ids.begin(), ids.end(), juce::Uuid (text.toString())) != ids.end(); };
    // Sources are matched by their own id and routes by the source they start from. Without the
    // second pass the matrix would keep routes whose source is gone.
    for (auto [type, key] : { std::pair { sourcesType, idKey }, std::pair { routesType, sourceIdKey } })
    {
        // A missing list gives an invalid tree with no children, so a recipe graph without a
        // matrix passes through unchanged. Counting down keeps the remaining indices right while
        // children are removed.
        auto list = matrix.getChildWithName (type);
        for (int i = list.getNumChildren(); --i >= 0;)
            if (listed (list.getChild (i)[key]))
                list.removeChild (i, nullptr);
    }
}

// Logs the refusal and hands the same text back, so a caller can log and return in one statement.
juce::String refuse (const juce::String& operation, const juce::String& text)
{
    ORVEL_LOG_WARN ("Song: %s refused: %s", operation.toRawUTF8(), text.toRawUTF8());
    return text;
}
} // namespace ScenesDetail

//==============================================================================
void SongController::Impl::commitSceneEdit (bool markAllRecipesChanged)
{
    // Song mode is switched on before the commit, and through setSongPlaybackEnabled instead of
    // the bare flag, because the mode change involves more than the document.
    if (! document.enabled)
        setSongPlaybackEnabled (true);
    commitEdit (markAllRecipesChanged);
}

// Places one clip for each distinct endpoint in the library and returns an empty string on
// success. On a refusal sectionId is null, but a section and some clips may already have been
// added, so the caller must restore its own copy of the document.
juce::String SongController::Impl::placeSceneFromLibrary (int sceneIndex, double startBeat, double lengthBeats,
                                                          juce::Uuid& sectionId)
{
    namespace D = ScenesDetail;
    sectionId = juce::Uuid::null();

    const auto scene = project->getStoredScene (sceneIndex);
    if (! scene.occupied)
        return D::refuse ("placing a scene", D::emptySceneText);

    // The finite checks are needed as well as the comparisons: every comparison with NaN is false,
    // so a NaN start or length would otherwise pass all the range tests.
    if (! std::isfinite (startBeat) || ! std::isfinite (lengthBeats) || startBeat < 0.0
        || lengthBeats < SongDocument::minLengthBeats || startBeat + lengthBeats > SongDocument::songEndBeat)
        return D::refuse ("placing a scene", D::badRangeText);

    const auto start = startBeat;
    const auto end = startBeat + lengthBeats;

    {
        // The node list is read under the graph lock. One library entry whose endpoint no longer
        // exists refuses the whole scene, before the document is touched.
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

    // Ranges are half open, so touching clips do not collide: with a clip over beats 0 to 8, a
    // scene starting at 8 passes because 8 < 8 is false, while one starting at 7 is refused.
    for (const auto& entry : library)
        for (const auto& clip : document.clips)
            if (const auto* part = document.findPart (clip.partId);
                part != nullptr && part->endpointNodeId == entry.endpointNodeId && clip.startBeat < end && start < clip.endBeat())
                return D::refuse ("placing a scene", D::noSpaceText);

    // The section the clips are filed under: the one holding the start, else the first overlapping
    // one, else a new one named after the scene.
    const SongSection* containing = nullptr;
    // Example: a scene over beats 4 to 12 with a single section over 8 to 16 has no section
    // holding beat 4, but 8 < 12 and 4 < 16, so it is filed under that section.
    const SongSection* overlapping = nullptr;
    for (const auto& section : document.sections)
    {
        const auto sectionEnd = section.startBeat + section.lengthBeats;
        if (containing == nullptr && section.startBeat <= start && start < sectionEnd)
            containing = &section;
        if (overlapping == nullptr && section.startBeat < end && start < sectionEnd)
            overlapping = &section;
    }

    // The id is copied out and the pointers are not used again, since adding to the document's
    // lists can move the sections they point to.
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
        // The library can list one endpoint several times, and the first entry wins. A second clip
        // over the same beats would collide with the first on the same part.
        if (! placedEndpoints.insert (entry.endpointNodeId).second)
            continue;

        // Works on a copy so that the library keeps its own state index. The scene's active state
        // for the source replaces it; a source the scene does not mention keeps the index from the
        // library.
        auto placed = entry;
        for (const auto& node : scene.nodes)
            if (node.nodeId == entry.sourceNodeId)
                placed.stateIndex = node.activeStateIndex;

        bool rangeTaken = false;
        const auto clipId = addStateClip (placed, start, lengthBeats, &scene, rangeTaken);
        // The clip and its recipe are looked up by id after the add, so the pointers refer to the
        // entries as they now stand in the document's lists.
        auto* clip = clipId.isNull() ? nullptr : document.findClip (clipId);
        auto* recipe = clip == nullptr ? nullptr : document.findRecipe (clip->recipeId);

        // Clips placed for earlier endpoints are still in the document here. Nothing in this
        // method removes them; the caller's copy does.
        if (recipe == nullptr)
        {
            sectionId = juce::Uuid::null();
            return D::refuse ("placing a scene", D::noSpaceText);
        }

        clip->sectionId = sectionId;
        recipe->name = scene.name + " / " + entry.endpointName;
        clip->name = recipe->name;
        // placeScene commits without marking all recipes as changed, so each placed recipe has to
        // be marked here.
        document.markRecipeChanged (recipe->id);
    }

    return {};
}

// Rebuilds modulation transitions as automation lanes and returns the ids of the sources that were
// fully converted. A source with a route that cannot be resolved is left out of the result and
// stays in the matrix. Removing the returned sources from the project is the caller's part.
std::vector<juce::Uuid> SongController::Impl::adoptTransitions (const std::vector<ArrangementTransition>& transitions,
                                                                 const std::vector<ScenePlacement>& placements)
{
    namespace D = ScenesDetail;
    // A private matrix is filled from the project's saved tree, so sampling the sources here does
    // not involve the one the project holds.
    ModulationMatrix matrix;
    matrix.fromValueTree (project->getModulationMatrixTree());
    const auto routes = matrix.getRoutes();

    // The setting a transition offsets at a beat: what the scene of the section there holds.
    std::map<int, SongControllerProject::StoredScene> scenes;
    const auto settingAt = [&] (double beat, const ParameterAddress& address, float fallback)
    {
        for (const auto& placement : placements)
        {
            // A placement covers its start but not its end, except the last, which also answers
            // for its end and beyond. With placements over 0 to 16 and 16 to 32, beat 16 reads the
            // second scene, and so does beat 32.
            if (! (beat >= placement.startBeat && (beat < placement.endBeat || &placement == &placements.back())))
                continue;
            // Scenes are kept after the first fetch because this runs for every point of every
            // route.
            auto found = scenes.find (placement.scene);
            if (found == scenes.end())
                found = scenes.emplace (placement.scene, project->getStoredScene (placement.scene)).first;
            for (const auto& node : found->second.nodes)
                if (node.nodeId == address.ownerId)
                    if (const auto value = node.parameterValues.find (address.parameterId); value != node.parameterValues.end())
                        return value->second;
            // Only the placement at this beat is asked. When its scene holds no value for the
            // parameter, the fallback is used and no other scene is searched.
            break;
        }
        return fallback;
    };

    std::vector<juce::Uuid> adopted;
    for (const auto& transition : transitions)
    {
        const auto& id = transition.sourceId;
        // The cast gives null both for an id the matrix does not know and for a source of another
        // kind; neither has breakpoints to convert.
        const auto* source = dynamic_cast<const AutomationSource*> (matrix.findSource (id));
        if (source == nullptr)
            continue;
        const auto breakpoints = source->getBreakpoints();
        // The span must have a positive length. Written as a negated comparison, the test also
        // turns away breakpoints whose beats are NaN.
        if (breakpoints.size() < 2 || ! (breakpoints.back().beat > breakpoints.front().beat))
            continue;
        const double from = breakpoints.front().beat, to = breakpoints.back().beat;

        std::vector<double> beats;
        // A span from beat 16 to 32 is sampled at 16, 18, 20 and so on up to 32. A section
        // starting at 21 adds one more point, because the setting being offset can jump there.
        for (int i = 0; i <= D::transitionSteps; ++i)
            beats.push_back (from + (to - from) * i / D::transitionSteps);
        for (const auto& placement : placements)
            if (placement.startBeat > from && placement.startBeat < to)
                beats.push_back (placement.startBeat);
        std::sort (beats.begin(), beats.end());

        std::vector<SongAutomationLane> lanes;
        // Lanes are collected aside until every route has been resolved. One failing route
        // discards them all, so a source is never played partly by lanes and partly by the matrix.
        bool convertible = true;
        for (const auto& route : routes)
        {
            if (route.sourceId != id)
                continue;
            // The target id is the owner's id, a colon and the parameter id. Requiring the colon
            // past position 0 rejects both a missing colon (-1) and an empty owner.
            const int colon = route.targetId.indexOfChar (':');
            const ParameterAddress target { juce::Uuid (route.targetId.substring (0, colon)),
                                            route.targetId.substring (colon + 1), juce::Uuid::null() };
            const auto* descriptor = colon > 0 ? parameterRegistry.findDescriptor (target) : nullptr;
            if (descriptor == nullptr)
            {
                convertible = false;
                break;
            }

            const float low = descriptor->range.start, high = descriptor->range.end;
            // Example for an offset with a range of -60 to 0 and a setting of -12: a source value
            // of -0.5 gives -12 - 30 = -42, and a value of -1 gives -72, which is limited to -60.
            // As a position, the source value is itself the normalised value, limited to 0 to 1.
            const bool offset = transition.mapping == ArrangementTransition::Mapping::offsetFromSetting;
            SongAutomationLane lane;
            // The lane is filed under the resolved address, while the scene setting below is
            // looked up with the address as the route names it.
            lane.address = parameterRegistry.resolveAlias (target);
            lane.name = source->name;
            AutomationEnvelope envelope;
            envelope.startBeat = from;
            envelope.lengthBeats = to - from;
            bool changesTheSetting = false;
            for (const auto beat : beats)
            {
                float v = 0.0f;
                {
                    const juce::SpinLock::ScopedLockType matrixLock (matrix.getLock());
                    v = source->getValueAtBeat (beat);
                }
                // A point at the span's end still belongs to the section the transition shapes.
                const float setting = settingAt (beat < to ? beat : to - D::sectionProbeBeats, target, descriptor->defaultValue);
                // An offset moves the setting over the range; a position is where the control's
                // own scale (as its knob turns) puts it.
                const float normalised = offset ? descriptor->toNormalised (juce::jlimit (low, high, setting + v * (high - low)))
                                                : juce::jlimit (0.0f, 1.0f, v);
                // One point that differs from the setting is enough to keep the lane. Both sides
                // are compared in normalised units, so the tolerance means the same for every
                // parameter range.
                changesTheSetting = changesTheSetting || std::abs (normalised - descriptor->toNormalised (setting)) > 1.0e-6f;
                // Point beats count from the envelope's start: beat 18 of a span starting at 16 is
                // stored as 2.
                envelope.points.push_back ({ beat - from, normalised, AutomationPoint::linear });
            }
            // A fade of a part the section keeps silent anyway moves nothing: no lane for it.
            if (! changesTheSetting)
                continue;
            envelope.sanitise();
            lane.envelopes.push_back (std::move (envelope));
            lanes.push_back (std::move (lane));
        }
        if (! convertible)
            continue;

        // A source whose routes change nothing adds no lanes but still counts as adopted, so it is
        // removed along with the others.
        document.automationLanes.insert (document.automationLanes.end(), lanes.begin(), lanes.end());
        adopted.push_back (id);
    }

    // No recipe keeps a source that the song now plays as lanes.
    for (auto& recipe : document.recipes)
        D::removeSources (recipe.graph.getChildWithName (D::modulationMatrixType), adopted);
    return adopted;
}

juce::String SongController::Impl::convertLegacyArrangement (bool strict) { return convertArrangement (strict, nullptr); }

// Replaces the whole document with the arrangement laid out from beat 0. A null transitions
// pointer marks a legacy arrangement, which gets a backup in the document; a non-null one, even to
// an empty list, marks a generated arrangement, which must have something that can play it.
juce::String SongController::Impl::convertArrangement (bool strict, const std::vector<ArrangementTransition>* transitions)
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
        // This test stands before the muted test, so even a muted section with a follow action
        // refuses the conversion, strict or not.
        if (section.followMode != 0)
            return D::refuse ("converting the arrangement", D::followActionText);
        if (section.muted)
            continue;
        // A negative scene index is no error: such a section goes on with the scene before it, as
        // the filling loop below shows.
        if (section.sceneIndex >= 0 && ! project->getStoredScene (section.sceneIndex).occupied)
            return D::refuse ("converting the arrangement", D::emptyReferenceText);
        // The filling loop applies the same cap, so these totals match what is placed. Two repeats
        // of 4 bars at 4 beats each count as 32 beats and two sections.
        const auto repeats = std::min (section.repeats, D::maxRepeats);
        totalBeats += (double) repeats * (double) section.lengthBars * beatsPerBar;
        totalSections += (size_t) repeats;
    }

    // Strict mode only adds reasons to refuse. Without it the sections are placed end to end and
    // their crossfade lengths are not used.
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

    // A generated song with not a single route from a source to something that sounds would be
    // silent from start to end.
    rebuildLibrary();
    if (transitions != nullptr && library.empty())
        return D::refuse ("converting the arrangement", D::nothingPlaysText);

    // Taken once the checks above have passed; those return before the document changes and need
    // no restoring.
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

    // A generated arrangement and its scenes stay in the project: a second copy of them would
    // only multiply the file's size.
    if (transitions == nullptr)
    {
        // The scene tree is copied before it is attached because a ValueTree can have only one
        // parent, and the project's own tree must stay where it is.
        auto backup = arrangement.toValueTree().createCopy();
        backup.appendChild (project->getSceneManagerTree().createCopy(), nullptr);
        document.legacyBackup = backup;
    }

    std::vector<ScenePlacement> placements;
    double beat = 0.0;
    // The scene carries over from section to section: indices 2, -1, 5 play scenes 2, 2, 5. A
    // muted section is skipped before its index is read, so it does not change the scene that
    // carries on.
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
            // Until a section names a scene there is nothing to place, but an empty section still
            // takes up its beats so that later ones start on time.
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
                    // A refusal at any repeat undoes the whole conversion, including sections and
                    // clips placed by earlier repeats.
                    document = copy;
                    return message;
                }

                // placeSceneFromLibrary names a new section after the scene; the arrangement's own
                // section name takes its place.
                if (auto* placed = document.findSection (sectionId))
                    placed->name = section.name;
                placements.push_back ({ beat, beat + sectionBeats, scene });

                // Picks out the clips just placed by their start beat. A seed of 0 in the section
                // leaves the recipe's seed alone, while the energy is written in every case.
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

    // The loop start stays at 0, so the loop spans the whole converted song.
    document.loopEnabled = arrangement.isLoopEnabled();
    document.loopEndBeat = beat;
    // This has to follow the placement loop: the settings come from the placements, and the
    // sources are stripped from recipes that exist only now. It precedes the commit so that lanes
    // and recipes go in together.
    if (transitions != nullptr)
        project->removeModulationSources (adoptTransitions (*transitions, placements));
    commitSceneEdit (true);
    ORVEL_LOG_INFO ("Song: converted the scene arrangement into %d sections", (int) document.sections.size());
    return {};
}

//==============================================================================
juce::String SongController::placeScene (int sceneIndex, double startBeat, double lengthBeats)
{
    if (! impl->project->getStoredScene (sceneIndex).occupied)
        return ScenesDetail::refuse ("placing a scene", ScenesDetail::emptySceneText);

    // Placement walks the library, so it is refreshed first; the copy for undoing is taken after
    // that.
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

// Converts without strict mode, so neither crossfades nor recorded modulation automation refuse
// it.
juce::String SongController::convertGeneratedArrangement (const std::vector<ArrangementTransition>& transitions)
{
    return impl->convertArrangement (false, &transitions);
}

// Muted sections count too, so true does not promise that a conversion would place anything.
bool SongController::hasLegacyArrangement() const
{
    SongArrangement arrangement;
    arrangement.fromValueTree (impl->project->getArrangementTree());
    return arrangement.getNumSections() > 0;
}

} // namespace orvel::song
