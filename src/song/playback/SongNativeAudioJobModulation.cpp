// The native render's private modulation: the sources whose routes reach the endpoint (directly
// or through other sources' parameters), a target per endpoint and plug-in parameter, and what
// every rendered block applies before it runs: recipe lanes, the clip's song lanes (which win),
// detached modulation automation, the matrix step and the Granular player's feed.

#include "audio/instruments/GranularPlugin.h"
#include "composition/nodes/CompositionNode.h"
#include "song/playback/SongNativeAudioJobState.h"

#include <set>

namespace orvel::song
{
namespace NativeModulationDetail
{
// The prefix keeps plug-in parameter keys apart from the endpoint's own parameter ids, since both
// kinds share the parameterTargets map.
const juce::Identifier sourcesType ("Sources");
const juce::Identifier routesType ("Routes");
const juce::Identifier sourceIdKey ("sourceId");
const juce::Identifier targetIdKey ("targetId");
const juce::Identifier bypassedKey ("bypassed");
const juce::Identifier sourceTypeKey ("sourceType");
const juce::Identifier idKey ("id");
const juce::String pluginKeyPrefix ("plugin:");

// Kinds the matrix can run with nothing but the transport and the seed. The match is
// case-sensitive, and a kind found neither here nor in needsRecordedTake makes buildModulation
// fail as unsupported.
bool isRenderableSource (const juce::String& kind)
{
    static const juce::StringArray kinds { "LFO", "Envelope", "StepSequencer", "Random", "MacroKnob", "MiniNotation", "Pattern" };
    return kinds.contains (kind);
}

bool needsRecordedTake (const juce::String& kind)
{
    static const juce::StringArray kinds { "Midi", "Osc", "AudioSidechain", "EnvelopeFollower", "Automation" };
    return kinds.contains (kind);
}
} // namespace NativeModulationDetail

// Builds the matrix in two stages: it first collects the ids of the sources that matter, then
// copies just those sources and their routes into a private tree. Both failure returns come while
// copying, before the matrix, the base values or the targets are touched. Without a stored matrix
// an empty tree is loaded, and the targets are still created, because automation and currentGain
// need them.
bool SongNativeAudioJob::State::buildModulation()
{
    const auto stored = recipe.graph.getChildWithName (ModulationMatrix::treeType);
    const auto endpointPrefix = endpoint->getIdText() + ":";

    // The sources that reach the endpoint, through chains of routes onto other sources.
    std::set<juce::String> collected;
    if (stored.isValid())
    {
        const auto routes = stored.getChildWithName (NativeModulationDetail::routesType);
        // Repeats until a pass adds nothing, because a route may be listed before the one that
        // makes its target relevant. With B onto A listed before A onto the endpoint, pass one
        // collects A, pass two collects B and pass three ends the loop.
        for (bool added = true; added;)
        {
            added = false;
            for (const auto& route : routes)
            {
                if ((bool) route.getProperty (NativeModulationDetail::bypassedKey, false))
                    continue;
                // Going through juce::Uuid gives one spelling whether or not the stored id has
                // dashes, so the set lookups here and in the copying below agree.
                const auto source = juce::Uuid (route[NativeModulationDetail::sourceIdKey].toString()).toString();
                if (collected.count (source) != 0)
                    continue;
                const auto target = route[NativeModulationDetail::targetIdKey].toString();
                bool reaches = target.startsWith (endpointPrefix);
                // A target that belongs to another source carries that source's id in its text, so
                // containing a collected id means the route acts on the endpoint indirectly.
                for (auto it = collected.begin(); ! reaches && it != collected.end(); ++it)
                    reaches = target.contains (*it);
                if (reaches)
                {
                    collected.insert (source);
                    added = true;
                }
            }
        }
    }

    juce::ValueTree privateTree (ModulationMatrix::treeType);
    juce::ValueTree sources (NativeModulationDetail::sourcesType), routes (NativeModulationDetail::routesType);
    if (stored.isValid())
    {
        for (const auto& source : stored.getChildWithName (NativeModulationDetail::sourcesType))
        {
            if (collected.count (juce::Uuid (source[NativeModulationDetail::idKey].toString()).toString()) == 0)
                continue;
            const auto kind = source[NativeModulationDetail::sourceTypeKey].toString();
            // Only collected sources get this far, so a source of such a kind that drives
            // something else in the graph does not stop the render.
            if (NativeModulationDetail::needsRecordedTake (kind))
                return fail (CompileStatus::captureRequired, "External or legacy endpoint modulation requires a recorded take");
            if (! NativeModulationDetail::isRenderableSource (kind))
                return fail (CompileStatus::unsupported, "Unsupported native audio modulation source: " + kind);
            sources.appendChild (source.createCopy(), nullptr);
        }
        // The test is on the source alone, so a collected source brings its bypassed routes, with
        // their flag, and its routes to other targets as well.
        for (const auto& route : stored.getChildWithName (NativeModulationDetail::routesType))
            if (collected.count (juce::Uuid (route[NativeModulationDetail::sourceIdKey].toString()).toString()) != 0)
                routes.appendChild (route.createCopy(), nullptr);
    }
    privateTree.appendChild (sources, nullptr);
    privateTree.appendChild (routes, nullptr);
    modulation.fromValueTree (privateTree);

    for (const auto& parameter : endpoint->getParameters())
    {
        // The value found now is the fallback for every later block. applyAutomationAndModulation
        // starts again from it, so nothing written during the render builds up.
        const float value = parameter.getValue();
        parameterBase[parameter.id] = value;
        auto target = std::make_shared<ModTarget> (endpointPrefix + parameter.id, parameter.displayName, parameter.minimum,
                                                   parameter.maximum, value);
        target->setBaseValue (value);
        parameterTargets[parameter.id] = target;
        modulation.registerTarget (target);
    }

    // The plug-in's parameters get the same treatment under prefixed keys. The base is read before
    // any block has written a modulated value to the plug-in, so it stays the unmodulated setting.
    if (hostedInstrument && plugin != nullptr)
        for (auto* parameter : plugin->getAutomatableParameters())
        {
            const auto key = NativeModulationDetail::pluginKeyPrefix + parameter->getParameterID();
            const float value = parameter->getCurrentValue();
            const auto& range = parameter->getValueRange();
            pluginBase[key] = value;
            pluginParameters[key] = parameter;
            auto target = std::make_shared<ModTarget> (endpointPrefix + key, parameter->getParameterName(), range.start,
                                                       range.end, value);
            target->setBaseValue (value);
            parameterTargets[key] = target;
            modulation.registerTarget (target);
        }

    // The seed comes from the recipe and the transport is set to beat 0, so the starting state
    // depends on the job and not on when it runs.
    modulation.seedSources ((std::uint64_t) recipe.seed);
    modulation.syncToTransport (0.0, options.tempo);
    detachedAutomation = std::make_unique<DetachedModulationAutomation> (modulation);
    return true;
}

//==============================================================================
void SongNativeAudioJob::State::indexAutomation()
{
    // Needs buildModulation to have run, since the plug-in parameters and detachedAutomation come
    // from there. The sets hold bare pointers into recipe.automationLanes and
    // options.songAutomation, so neither container may be changed or reallocated while blocks are
    // being rendered; after such a change this has to run again.
    parameterLanes.clear();
    pluginLanes.clear();
    if (endpoint == nullptr)
        return;

    // A song lane without an occurrence id applies to every clip, while one with an id counts only
    // for the clip being rendered. Recipe lanes are not put to this test.
    const auto owner = endpoint->getId();
    const auto forClip = [this] (const SongAutomationLane& lane)
    { return lane.address.occurrenceId.isNull() || lane.address.occurrenceId == options.clipId; };

    for (const auto& parameter : endpoint->getParameters())
    {
        auto& set = parameterLanes[parameter.id];
        for (const auto& lane : recipe.automationLanes)
            if (lane.address.ownerId == owner && lane.address.parameterId == parameter.id)
                set.recipeLanes.push_back (&lane);
        for (const auto& lane : options.songAutomation)
            if (lane.address.ownerId == owner && lane.address.parameterId == parameter.id && forClip (lane))
                set.songLanes.push_back (&lane);
    }

    for (const auto& [key, parameter] : pluginParameters)
    {
        auto& set = pluginLanes[key];
        const auto& parameterKey = key;
        const auto plainId = parameter->getParameterID();
        // A lane may name a plug-in parameter either with the prefixed key or with the plug-in's
        // plain id.
        const auto matches = [&] (const SongAutomationLane& lane)
        { return lane.address.ownerId == owner && (lane.address.parameterId == parameterKey || lane.address.parameterId == plainId); };
        for (const auto& lane : recipe.automationLanes)
            if (matches (lane))
                set.recipeLanes.push_back (&lane);
        for (const auto& lane : options.songAutomation)
            if (matches (lane) && forClip (lane))
                set.songLanes.push_back (&lane);
    }

    if (detachedAutomation != nullptr)
        detachedAutomation->indexLanes (recipe.automationLanes, options.songAutomation, options.clipId);
}

void SongNativeAudioJob::State::applyAutomationAndModulation (double beat, int numFrames)
{
    // The order of the steps below matters: base values first, then the matrix step, which works
    // from them, and last the results read back into the endpoint, the plug-in and the Granular
    // player.
    if (endpoint == nullptr)
        return;
    // Recipe lanes are read at the beat within the clip and song lanes at the beat within the
    // song. With a clip that starts at beat 32, beat 1.5 of the render reads song lanes at 33.5.
    const double songBeat = options.songStartBeat + beat;

    endpoint->clearModulation();

    for (const auto& parameter : endpoint->getParameters())
    {
        // A lane with no value at this beat leaves v alone, so the stored base returns where no
        // lane speaks. Lane values are proportions of the range: 0.5 on a parameter from 20 to 220
        // gives 120. Within one list the last lane with a value wins.
        float v = parameterBase[parameter.id];
        const auto& lanes = parameterLanes[parameter.id];
        for (const auto* lane : lanes.recipeLanes)
            if (const auto value = lane->valueAtBeat (beat))
                v = parameter.minimum + (parameter.maximum - parameter.minimum) * *value;
        for (const auto* lane : lanes.songLanes)
            if (const auto value = lane->valueAtBeat (songBeat))
                v = parameter.minimum + (parameter.maximum - parameter.minimum) * *value;
        endpoint->setParameterValue (parameter.id, v);
        if (auto target = parameterTargets.find (parameter.id); target != parameterTargets.end())
            target->second->setBaseValue (v);
    }

    if (detachedAutomation != nullptr)
        detachedAutomation->applyIndexedLanes (beat, songBeat);

    for (const auto& [key, parameter] : pluginParameters)
    {
        // Same scheme as above, but the proportion is clamped first and then mapped by the
        // parameter's own range: a lane value of 1.2 counts as 1.0.
        float v = pluginBase[key];
        const auto& range = parameter->getValueRange();
        const auto& lanes = pluginLanes[key];
        for (const auto* lane : lanes.recipeLanes)
            if (const auto value = lane->valueAtBeat (beat))
                v = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, *value));
        for (const auto* lane : lanes.songLanes)
            if (const auto value = lane->valueAtBeat (songBeat))
                v = range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, *value));
        parameterTargets[key]->setBaseValue (v);
    }

    // The step length is in seconds: 480 frames at 48000 Hz advance the matrix by 0.01 s.
    modulation.process ((double) numFrames / sampleRate, beat, options.tempo);

    // The endpoint keeps its base and takes modulation as an offset: a base of 0.4 and a current
    // value of 0.55 give 0.15. The clearModulation call above removes the previous block's offset.
    for (const auto& parameter : endpoint->getParameters())
        if (auto target = parameterTargets.find (parameter.id); target != parameterTargets.end())
            endpoint->setParameterModulation (parameter.id, target->second->getCurrentValue() - target->second->getBaseValue());

    // Here the full modulated value is written instead of an offset. This cannot drift, because
    // the next block starts from pluginBase and not from the plug-in. Unchanged values are
    // skipped.
    for (const auto& [key, parameter] : pluginParameters)
    {
        const float value = parameterTargets[key]->getCurrentValue();
        if (value != parameter->getCurrentValue())
            parameter->setParameter (value, juce::dontSendNotification);
    }

    if (granularPlayer != nullptr)
    {
        // The player receives final values, base and modulation together. An id without a target
        // yields 1.0.
        const auto valueOf = [this] (const char* id)
        {
            const auto target = parameterTargets.find (id);
            return target != parameterTargets.end() ? target->second->getCurrentValue() : 1.0f;
        };
        granularPlayer->setPosition (valueOf ("position"));
        granularPlayer->setGrainSize (valueOf ("grainSize"));
        granularPlayer->setDensity (valueOf ("density"));
        granularPlayer->setScatter (valueOf ("scatter"));
        granularPlayer->setPitch (valueOf ("pitch"));
        granularPlayer->setPanSpread (valueOf ("panSpread"));
        granularPlayer->setReverseProbability (valueOf ("reverseProb"));
        granularPlayer->setGain (valueOf ("gain"));
    }
}

float SongNativeAudioJob::State::currentGain() const
{
    // Gives the value left by the latest applyAutomationAndModulation call, so call that first for
    // each block. An endpoint without a gain parameter gets unity.
    const auto target = parameterTargets.find ("gain");
    return target != parameterTargets.end() ? target->second->getCurrentValue() : 1.0f;
}

} // namespace orvel::song
