/*
 * Owns the modulation sources, keeps targets by id and the routes between them, and turns source
 * outputs into target modulation step by step. In process, sources advance, routes are resolved
 * again if something changed, modulation is added to the targets, and what lands on the sources'
 * own settings is handed back for the next step. Edits and steps share one spin lock that is not
 * recursive, so code holding it may call only helpers that expect it held. Route, source and
 * target edits bump a version, which makes the next step rebuild its resolved pointers.
 */
#include "composition/modulation/ModulationMatrix.h"

#include "composition/modulation/AudioSidechainSource.h"
#include "composition/modulation/AutomationSource.h"
#include "composition/modulation/EnvelopeFollowerSource.h"
#include "composition/modulation/EnvelopeSource.h"
#include "composition/modulation/LFOSource.h"
#include "composition/modulation/MacroKnobSource.h"
#include "composition/modulation/MidiSource.h"
#include "composition/modulation/MiniNotationSource.h"
#include "composition/modulation/ModSourceColours.h"
#include "composition/modulation/OscSource.h"
#include "composition/modulation/RandomSource.h"
#include "composition/modulation/StepSequencerSource.h"
#include "base/Logger.h"
#include "base/TreeValues.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace orvel
{

const juce::Identifier ModulationMatrix::treeType ("ModulationMatrix");

namespace
{
// These names are the saved form: toValueTree writes routes under them and fromValueTree looks
// them up again, so a changed name makes trees saved earlier fall back to default values or lose
// whole sections.
const juce::Identifier matrixSourcesKey ("Sources");
const juce::Identifier matrixRoutesKey ("Routes");
const juce::Identifier matrixRouteKey ("Route");
const juce::Identifier matrixRouteIdKey ("id");
const juce::Identifier matrixRouteSourceIdKey ("sourceId");
const juce::Identifier matrixRouteTargetIdKey ("targetId");
const juce::Identifier matrixRouteDepthKey ("depth");
const juce::Identifier matrixRouteBipolarKey ("bipolar");
const juce::Identifier matrixRouteRateKey ("rateMultiplier");
const juce::Identifier matrixRouteCurveKey ("curveType");
const juce::Identifier matrixRouteBypassedKey ("bypassed");
const juce::Identifier matrixSourceTypeKey ("sourceType");

juce::Array<int> collectMatrixColourIndices (const std::vector<std::unique_ptr<ModSource>>& list)
{
    juce::Array<int> indices;
    indices.ensureStorageAllocated ((int) list.size());
    for (const auto& source : list)
        indices.add (source->colourPaletteIndex);
    return indices;
}
} // namespace

// The id takes part, so two routes with equal settings but separate ids are unequal. The floats
// are compared exactly.
bool ModulationMatrix::Route::operator== (const Route& other) const noexcept
{
    return sourceId == other.sourceId && targetId == other.targetId && depth == other.depth
        && bipolar == other.bipolar && rateMultiplier == other.rateMultiplier && curveType == other.curveType
        && bypassed == other.bypassed && id == other.id;
}

ModulationMatrix::~ModulationMatrix()
{
    // Records and routes go before the sources whose functions they hold.
    resolvedRoutes.clear();
    activeTargets.clear();
    sourceParamTargets.clear();
}

//==============================================================================
ModSource* ModulationMatrix::addSource (std::unique_ptr<ModSource> source)
{
    if (source == nullptr)
        return nullptr;

    // Taken before the move below empties the unique_ptr. The pointer stays good for as long as
    // the matrix keeps the source, since a growing vector moves the owners and not the objects.
    auto* added = source.get();
    const juce::SpinLock::ScopedLockType sl (lock);

    added->setMatrixLock (&lock);
    if (added->colourPaletteIndex < 0)
        added->colourPaletteIndex = ModSourceColours::pickLeastUsed (collectMatrixColourIndices (sources));

    sources.push_back (std::move (source));
    rebuildSourceCaches();
    // Asks the source for its settings while the lock is held, so getModulatableSourceParams must
    // not take the matrix lock itself: the thread would spin for ever.
    registerSourceParamTargets (*added);
    bumpVersion();
    return added;
}

// Sets the name before addSource, because the targets registered there build their display names
// from it. The cast back holds since the object was made as SourceType here.
template <typename SourceType, typename... Args>
SourceType* ModulationMatrix::addSourceOfKind (const juce::String& name, Args&&... args)
{
    auto source = std::make_unique<SourceType> (std::forward<Args> (args)...);
    source->name = name;
    return static_cast<SourceType*> (addSource (std::move (source)));
}

LFOSource* ModulationMatrix::addLFOSource (const juce::String& name) { return addSourceOfKind<LFOSource> (name); }
EnvelopeSource* ModulationMatrix::addEnvelopeSource (const juce::String& name)
{
    return addSourceOfKind<EnvelopeSource> (name);
}
StepSequencerSource* ModulationMatrix::addStepSequencerSource (const juce::String& name, int numSteps)
{
    return addSourceOfKind<StepSequencerSource> (name, numSteps);
}
RandomSource* ModulationMatrix::addRandomSource (const juce::String& name)
{
    return addSourceOfKind<RandomSource> (name);
}
EnvelopeFollowerSource* ModulationMatrix::addEnvelopeFollowerSource (const juce::String& name)
{
    return addSourceOfKind<EnvelopeFollowerSource> (name);
}
AudioSidechainSource* ModulationMatrix::addAudioSidechainSource (const juce::String& name)
{
    return addSourceOfKind<AudioSidechainSource> (name);
}
MacroKnobSource* ModulationMatrix::addMacroKnobSource (const juce::String& name)
{
    return addSourceOfKind<MacroKnobSource> (name);
}
MidiSource* ModulationMatrix::addMidiSource (const juce::String& name) { return addSourceOfKind<MidiSource> (name); }
MiniNotationSource* ModulationMatrix::addMiniNotationSource (const juce::String& name)
{
    return addSourceOfKind<MiniNotationSource> (name);
}
OscSource* ModulationMatrix::addOscSource (const juce::String& name) { return addSourceOfKind<OscSource> (name); }
AutomationSource* ModulationMatrix::addAutomationSource (const juce::String& name)
{
    return addSourceOfKind<AutomationSource> (name);
}

// Removes every source with this id, the routes that start at it and the routes that end at one of
// its own settings. An unknown id still bumps the version, which costs one rebuild of the resolved
// list.
void ModulationMatrix::removeSource (const juce::Uuid& sourceId)
{
    // Removed sources are destroyed after the lock is released: their destructors may free a lot.
    std::vector<std::unique_ptr<ModSource>> removed;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        removeSourceParamTargets (sourceId);
        routes.erase (std::remove_if (routes.begin(), routes.end(),
                                      [&] (const Route& r) { return r.sourceId == sourceId; }),
                      routes.end());

        for (auto it = sources.begin(); it != sources.end();)
        {
            if ((*it)->id == sourceId)
            {
                removed.push_back (std::move (*it));
                it = sources.erase (it);
            }
            else
            {
                ++it;
            }
        }

        rebuildSourceCaches();
        // The resolved list may point at a removed source: it must be rebuilt before any use.
        bumpVersion();
    }
}

// The lock covers the search alone. The returned pointer does not keep the source alive, so it
// must not be used after a removal, a clear or a load.
ModSource* ModulationMatrix::findSource (const juce::Uuid& sourceId) const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return findSourceLocked (sourceId);
}

int ModulationMatrix::getNumSources() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return (int) sources.size();
}

ModSource* ModulationMatrix::getSource (int index) const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return juce::isPositiveAndBelow (index, (int) sources.size()) ? sources[(size_t) index].get() : nullptr;
}

ModSource* ModulationMatrix::findSourceLocked (const juce::Uuid& sourceId) const noexcept
{
    for (const auto& source : sources)
        if (source->id == sourceId)
            return source.get();
    return nullptr;
}

//==============================================================================
void ModulationMatrix::registerTarget (std::shared_ptr<ModTarget> target)
{
    if (target == nullptr)
        return;

    // Declared before the lock, so it is destroyed after it: a replaced target whose last owner
    // was the registry is freed once the lock is released.
    std::shared_ptr<ModTarget> replaced;
    const juce::SpinLock::ScopedLockType sl (lock);
    auto& slot = targets[target->id];
    replaced = std::move (slot);
    slot = std::move (target);
    // Routes name their target by id, so those to a replaced target are kept and follow the new
    // one; the bump makes resolveRoutes fetch the new pointer before the old one is used again.
    bumpVersion();
}

// Drops the routes to this id as well, even when no target is registered under it, so registering
// the id again later does not bring them back.
void ModulationMatrix::unregisterTarget (const juce::String& targetId)
{
    std::shared_ptr<ModTarget> released;
    const juce::SpinLock::ScopedLockType sl (lock);
    removeRoutesTo (targetId);
    if (auto it = targets.find (targetId); it != targets.end())
    {
        released = std::move (it->second);
        targets.erase (it);
    }
    bumpVersion();
}

ModTarget* ModulationMatrix::findTarget (const juce::String& targetId) const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    const auto it = targets.find (targetId);
    return it != targets.end() ? it->second.get() : nullptr;
}

// Shares ownership, so the caller's copy stays usable after the target is unregistered, unlike the
// plain pointer from findTarget.
std::shared_ptr<ModTarget> ModulationMatrix::getTarget (const juce::String& targetId) const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    const auto it = targets.find (targetId);
    return it != targets.end() ? it->second : nullptr;
}

// The ids come in the order of the map's keys, not in the order of registration.
juce::StringArray ModulationMatrix::getTargetIds() const
{
    juce::StringArray ids;
    const juce::SpinLock::ScopedLockType sl (lock);
    for (const auto& entry : targets)
        ids.add (entry.first);
    return ids;
}

// Expects the lock to be held and leaves the version bump to the caller.
void ModulationMatrix::removeRoutesTo (const juce::String& targetId)
{
    routes.erase (std::remove_if (routes.begin(), routes.end(), [&] (const Route& r) { return r.targetId == targetId; }),
                  routes.end());
}

//==============================================================================
juce::Uuid ModulationMatrix::addRoute (const juce::Uuid& sourceId, const juce::String& targetId, float depth)
{
    {
        // The inner scope ends this lock before findTarget takes it again; without the braces the
        // thread would wait for itself.
        const juce::SpinLock::ScopedLockType sl (lock);
        if (findSourceLocked (sourceId) == nullptr)
            return juce::Uuid::null();
    }

    if (findTarget (targetId) == nullptr)
        return juce::Uuid::null();

    Route route;
    route.sourceId = sourceId;
    route.targetId = targetId;
    // A finite depth is clamped to the limits. One that is not finite becomes maxDepth here,
    // whereas setRouteDepth ignores it and keeps the old depth.
    route.depth = std::isfinite (depth) ? juce::jlimit (minDepth, maxDepth, depth) : maxDepth;

    const juce::SpinLock::ScopedLockType sl (lock);
    // Each successful call adds a new route, even between a pair that is already connected;
    // applyRoutes then sums what the routes contribute.
    routes.push_back (route);
    bumpVersion();
    return route.id;
}

void ModulationMatrix::removeRoute (const juce::Uuid& routeId)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    routes.erase (std::remove_if (routes.begin(), routes.end(), [&] (const Route& r) { return r.id == routeId; }),
                  routes.end());
    bumpVersion();
}

// The pointer is good only while the lock stays held, because adding or erasing a route may move
// the others.
ModulationMatrix::Route* ModulationMatrix::findRouteLocked (const juce::Uuid& routeId) noexcept
{
    for (auto& route : routes)
        if (route.id == routeId)
            return &route;
    return nullptr;
}

// Makes the edit and the version bump under one lock. The bump is needed because resolveRoutes
// copies whole routes: without it the steps would go on using the old depth, curve or bypass. An
// unknown id changes nothing.
template <typename Change>
void ModulationMatrix::changeRoute (const juce::Uuid& routeId, Change&& change)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    if (auto* route = findRouteLocked (routeId))
    {
        change (*route);
        bumpVersion();
    }
}

void ModulationMatrix::setRouteDepth (const juce::Uuid& routeId, float depth)
{
    if (std::isfinite (depth))
        changeRoute (routeId, [depth] (Route& r) { r.depth = juce::jlimit (minDepth, maxDepth, depth); });
}

void ModulationMatrix::setRouteRateMultiplier (const juce::Uuid& routeId, float rate)
{
    if (std::isfinite (rate))
        changeRoute (routeId, [rate] (Route& r)
                     { r.rateMultiplier = juce::jlimit (minRateMultiplier, maxRateMultiplier, rate); });
}

void ModulationMatrix::setRouteCurve (const juce::Uuid& routeId, CurveType curve)
{
    changeRoute (routeId, [curve] (Route& r) { r.curveType = curve; });
}

void ModulationMatrix::setRouteBipolar (const juce::Uuid& routeId, bool bipolar)
{
    changeRoute (routeId, [bipolar] (Route& r) { r.bipolar = bipolar; });
}

void ModulationMatrix::setRouteBypassed (const juce::Uuid& routeId, bool bypassed)
{
    changeRoute (routeId, [bypassed] (Route& r) { r.bypassed = bypassed; });
}

// Returns a copy, so the caller can read it without the lock; changes to the copy do not reach the
// matrix.
std::optional<ModulationMatrix::Route> ModulationMatrix::findRoute (const juce::Uuid& routeId) const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    for (const auto& route : routes)
        if (route.id == routeId)
            return route;
    return std::nullopt;
}

std::vector<ModulationMatrix::Route> ModulationMatrix::getRoutes() const
{
    const juce::SpinLock::ScopedLockType sl (lock);
    return routes;
}

std::vector<ModulationMatrix::Route> ModulationMatrix::getRoutesForTarget (const juce::String& targetId) const
{
    std::vector<Route> result;
    const juce::SpinLock::ScopedLockType sl (lock);
    for (const auto& route : routes)
        if (route.targetId == targetId)
            result.push_back (route);
    return result;
}

//==============================================================================
std::uint64_t ModulationMatrix::hashSourceId (const juce::Uuid& sourceId) noexcept
{
    // A polynomial in 101 over the characters of the id's text: text starting with "ab" gives 97 *
    // 101 + 98 = 9895 after two characters. Longer text overflows, which for an unsigned type
    // wraps modulo 2^64. The result goes into the sources' seeds, so another formula would change
    // their random values for the same project seed.
    std::uint64_t h = 0;
    const auto text = sourceId.toString();
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        h = h * 101u + (std::uint64_t) p.getAndAdvance();
    return h;
}

// Mixing in the id gives the sources seeds of their own under one project seed, while the same
// project seed and ids lead to the same seeds again.
void ModulationMatrix::seedSources (std::uint64_t projectSeed)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    for (const auto& source : sources)
        source->setSeed (projectSeed ^ hashSourceId (source->id));
}

void ModulationMatrix::triggerEnvelopes (const juce::String& nodeIdText, bool isNoteOn)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    // Several envelopes may name the same node, so the loop goes on after a match.
    for (auto* envelope : envelopeSources)
    {
        if (envelope->getTriggerNodeId() != nodeIdText)
            continue;
        if (isNoteOn)
            envelope->noteOn();
        else
            envelope->noteOff();
    }
}

void ModulationMatrix::handleMidiController (int controllerNumber, int value, int channel)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    // A learning source takes the message alone: the first one found handles it, and the others,
    // even those that are learning too, do not see it. The message that teaches an assignment
    // therefore does not also move other sources.
    for (auto* midi : midiSources)
    {
        if (midi->isLearning())
        {
            midi->handleController (controllerNumber, value, channel);
            return;
        }
    }

    for (auto* midi : midiSources)
        midi->handleController (controllerNumber, value, channel);
}

void ModulationMatrix::handleMidiNoteOn (int noteNumber, bool isNoteOn, float velocity)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    for (auto* midi : midiSources)
        midi->handleNoteOn (noteNumber, isNoteOn, velocity);
}

void ModulationMatrix::handleChannelPressure (int value, int channel)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    for (auto* midi : midiSources)
        midi->handleChannelPressure (value, channel);
}

void ModulationMatrix::handlePitchBend (int value, int channel)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    for (auto* midi : midiSources)
        midi->handlePitchBend (value, channel);
}

void ModulationMatrix::handleOscValue (const juce::String& address, float value)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    // As with controllers, the first learning source gets the value alone; only when none is
    // learning do all of them receive it.
    for (auto* osc : oscSources)
    {
        if (osc->isLearning())
        {
            osc->handleValue (address, value);
            return;
        }
    }

    for (auto* osc : oscSources)
        osc->handleValue (address, value);
}

//==============================================================================
void ModulationMatrix::rebuildSourceCaches()
{
    // These lists hold plain pointers to objects owned by `sources`, so they must be rebuilt, with
    // the lock held, after each change to that vector. A skipped rebuild after a removal would
    // leave pointers to freed sources.
    envelopeSources.clear();
    midiSources.clear();
    oscSources.clear();
    automationSources.clear();

    for (const auto& source : sources)
    {
        // The casts below are unchecked and rely on the kind number matching the object's class.
        switch (source->getKind())
        {
            case ModSource::envelopeKind: envelopeSources.push_back (static_cast<EnvelopeSource*> (source.get())); break;
            case ModSource::midiKind: midiSources.push_back (static_cast<MidiSource*> (source.get())); break;
            case ModSource::oscKind: oscSources.push_back (static_cast<OscSource*> (source.get())); break;
            case ModSource::automationKind:
                automationSources.push_back (static_cast<AutomationSource*> (source.get()));
                break;
            default: break;
        }
    }
}

// Makes the source's own settings routable like other targets. Expects the lock to be held, and
// the caller bumps the version.
void ModulationMatrix::registerSourceParamTargets (ModSource& source)
{
    const auto idText = source.id.toString();
    for (auto& param : source.getModulatableSourceParams())
    {
        // The id is built from the source's id and the setting's id, so saved routes find the
        // target again after a load. The display name is fixed here: renaming the source later
        // does not change it. The base value starts at the default and follows the real setting
        // once syncSourceParamTargets runs.
        auto target = std::make_shared<ModTarget> ("mod:" + idText + ":" + param.paramId,
                                                   source.name + ":" + param.displayName, param.minimum,
                                                   param.maximum, param.defaultValue);
        // Registry and record share the target. The registry copy must come first, because the
        // next line moves the pointer away.
        targets[target->id] = target;
        sourceParamTargets.push_back ({ source.id, param.paramId, std::move (target), std::move (param.getCurrentValue) });
    }
}

// Also drops the routes that end at these settings. Expects the lock to be held.
void ModulationMatrix::removeSourceParamTargets (const juce::Uuid& sourceId)
{
    for (auto it = sourceParamTargets.begin(); it != sourceParamTargets.end();)
    {
        if (it->sourceId != sourceId)
        {
            ++it;
            continue;
        }

        const auto targetId = it->target->id;
        removeRoutesTo (targetId);
        // A duplicate source's record may hold a target that a later one replaced in the
        // registry: erase the registry entry only when it is this record's target.
        if (auto entry = targets.find (targetId); entry != targets.end() && entry->second == it->target)
            targets.erase (entry);
        it = sourceParamTargets.erase (it);
    }
}

// Empties the matrix completely, including targets registered from outside, which fromValueTree
// keeps. Sources, targets and records are swapped into locals, so their destructors run without
// holding up the clock.
void ModulationMatrix::clear()
{
    std::vector<std::unique_ptr<ModSource>> removed;
    std::map<juce::String, std::shared_ptr<ModTarget>> removedTargets;
    std::vector<SourceParamTarget> removedRecords;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        removedRecords.swap (sourceParamTargets);
        removed.swap (sources);
        rebuildSourceCaches();
        removedTargets.swap (targets);
        routes.clear();
        resolvedRoutes.clear();
        activeTargets.clear();
        resolvedVersion = -1;
        bumpVersion();
    }
    // Records go first, because they hold functions that belong to the sources freed next.
    removedRecords.clear();
}

//==============================================================================
float ModulationMatrix::applyCurve (CurveType curve, float v) noexcept
{
    // The sign is kept and the size is shaped; 0, 1 and -1 map to themselves on each curve. For v
    // = -0.25 the exponential curve gives -0.0625, the logarithmic -0.5 and the S-curve -0.15625.
    // A number outside the enum, which a loaded tree may hold, counts as linear.
    const float s = v >= 0.0f ? 1.0f : -1.0f;
    const float a = std::abs (v);

    switch (curve)
    {
        case CurveType::Exponential: return v * a;
        case CurveType::Logarithmic: return s * std::sqrt (a);
        case CurveType::SCurve: return s * (3.0f - 2.0f * a) * v * v;
        case CurveType::Linear:
        default: return v;
    }
}

// Turns routes that name their ends by id into copies with direct pointers, so applyRoutes needs
// no lookups. Expects the lock to be held, and returns at once while the version is unchanged.
void ModulationMatrix::resolveRoutes()
{
    const auto v = version.load();
    if (v == resolvedVersion)
        return;

    // This covers all targets, not just the active ones: applyRoutes no longer visits a target
    // that has lost its last route, so without this reset it would keep its old modulation.
    for (const auto& entry : targets)
    {
        entry.second->resetModulation();
        entry.second->setHasActiveRoutes (false);
    }

    resolvedRoutes.clear();
    activeTargets.clear();

    for (const auto& route : routes)
    {
        auto* source = findSourceLocked (route.sourceId);
        const auto it = targets.find (route.targetId);
        // The route stays stored and has no effect for now. Adding the source or target it lacks
        // bumps the version, and the route is tried again.
        if (source == nullptr || it == targets.end())
            continue;

        // An automation source's first route is the target its curve plays: the automation
        // pass writes the target's base value through it, whatever its depth or bypass, so it
        // adds no modulation on top (that would play each point twice its height).
        const bool automationLink = source->getKind() == ModSource::automationKind
                                    && std::find_if (routes.begin(), routes.end(), [&] (const Route& r)
                                                     { return r.sourceId == route.sourceId; })->id == route.id;
        // A later route of the same automation source is an ordinary one: it can be bypassed, and
        // otherwise it adds modulation.
        if (route.bypassed && ! automationLink)
            continue;

        auto* target = it->second.get();
        if (! automationLink)
            resolvedRoutes.push_back ({ route, source, target });
        // A target with several routes is listed once. One reached only through an automation link
        // is listed too, so it counts as having active routes.
        if (std::find (activeTargets.begin(), activeTargets.end(), target) == activeTargets.end())
        {
            activeTargets.push_back (target);
            target->setHasActiveRoutes (true);
        }
    }

    resolvedVersion = v;
}

void ModulationMatrix::applyRoutes() noexcept
{
    // All resets come before the first addition. A reset inside the route loop would wipe out what
    // an earlier route added to the same target.
    for (auto* target : activeTargets)
        target->resetModulation();

    for (const auto& resolved : resolvedRoutes)
    {
        const auto& route = resolved.route;
        if (route.bypassed || resolved.source == nullptr || resolved.target == nullptr)
            continue;

        float v = route.rateMultiplier == 1.0f ? resolved.source->getValue()
                                               : resolved.source->getValueAtRate (route.rateMultiplier);
        // Source values are treated as -1..1 and moved to 0..1 for a route that is not bipolar. A
        // value of 0.5 becomes 0.75; with a linear curve and depth 0.5 the amount is 0.375, which
        // moves a target with the range 0..200 by 75 under the base scaling.
        if (! route.bipolar)
            v = (v + 1.0f) * 0.5f;

        const float amount = applyCurve (route.curveType, v) * route.depth;
        resolved.target->addModulation (resolved.target->scaleModulation (amount));
    }
}

void ModulationMatrix::applyCrossModulation()
{
    // Offsets are summed, so they must be cleared first or they would grow with each step.
    for (const auto& source : sources)
        source->clearSourceParamModulation();

    for (const auto& record : sourceParamTargets)
    {
        // The current value is clamped, so the offset stops at the end of the range: a base of
        // 0.8, a modulation of 0.5 and a maximum of 1 pass on 0.2 and not 0.5.
        const float d = record.target->getCurrentValue() - record.target->getBaseValue();
        if (d == 0.0f)
            continue;
        if (auto* source = findSourceLocked (record.sourceId))
            source->addSourceParamModulation (record.paramId, d);
    }
}

void ModulationMatrix::process (double deltaSeconds, double beat, double tempo)
{
    const juce::SpinLock::ScopedLockType sl (lock);

    // All sources advance before a route reads one, so routes see values of the same step whatever
    // the order of the sources. The advance works with the setting offsets of the previous step,
    // which lets two sources modulate each other without an endless loop.
    for (const auto& source : sources)
    {
        source->beat = beat;
        source->tempo = tempo;
        source->advance (deltaSeconds);
    }

    resolveRoutes();
    applyRoutes();
    applyCrossModulation();
}

// Plays or records each automation source through its first route in list order. Playback writes
// the target's base value, so modulation from other routes still comes on top of it.
void ModulationMatrix::processAutomationSources (double beat, double tempo)
{
    const juce::SpinLock::ScopedLockType sl (lock);

    for (auto* automation : automationSources)
    {
        automation->syncToTransport (beat, tempo);

        const Route* first = nullptr;
        for (const auto& route : routes)
        {
            if (route.sourceId == automation->id)
            {
                first = &route;
                break;
            }
        }
        if (first == nullptr)
            continue;

        const auto it = targets.find (first->targetId);
        if (it == targets.end())
            continue;

        auto& target = *it->second;
        const float minimum = target.getMinimum();
        const float range = target.getMaximum() - minimum;

        // While recording, the base value is read and not written; playing the curve at the same
        // time would overwrite the movement being recorded.
        if (automation->isRecording())
        {
            // Stores the base value as a fraction of the range: 70 in 20..220 is recorded as 0.25,
            // and playback turns 0.25 back into 70. A range of zero width is skipped, as it would
            // divide by zero.
            if (range > 0.0f)
                automation->recordValue (beat, (target.getBaseValue() - minimum) / range);
        }
        else if (automation->hasBreakpoints())
        {
            // Reached only when there are breakpoints, so an empty automation source leaves the
            // target's base value where it was.
            target.setBaseValue (automation->getValue() * range + minimum);
        }
    }
}

// Copies the stored settings into the base values of their targets. applyCrossModulation measures
// its offsets from that base, so an old base would clamp them against the wrong setting.
void ModulationMatrix::syncSourceParamTargets()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    for (const auto& record : sourceParamTargets)
        if (record.getCurrentValue != nullptr)
            record.target->setBaseValue (record.getCurrentValue());
}

void ModulationMatrix::resetSources()
{
    const juce::SpinLock::ScopedLockType sl (lock);
    for (const auto& source : sources)
        source->reset();
    for (const auto& entry : targets)
        entry.second->resetModulation();
}

// Puts the sources into a state that depends on the project seed and the beat, so a render can be
// repeated.
void ModulationMatrix::restartForRender (std::uint64_t projectSeed, double beat, double tempo)
{
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        for (const auto& source : sources)
        {
            const auto kind = source->getKind();
            // These kinds take their values from outside, and neither seed nor beat could bring
            // those back, so their state and offsets are left untouched.
            if (kind == ModSource::midiKind || kind == ModSource::oscKind || kind == ModSource::macroKnobKind)
                continue;
            source->setSeed (projectSeed ^ hashSourceId (source->id));
            source->reset();
            source->clearSourceParamModulation();
        }
        for (const auto& entry : targets)
            entry.second->resetModulation();
    }
    // Called after the inner scope has released the lock, because syncToTransport takes it again.
    syncToTransport (beat, tempo);
}

void ModulationMatrix::syncToTransport (double beat, double tempo)
{
    const juce::SpinLock::ScopedLockType sl (lock);
    for (const auto& source : sources)
    {
        source->beat = beat;
        source->tempo = tempo;

        // syncToTransport is not virtual in ModSource, so a new kind that takes its position from
        // the beat needs a case here. The remaining kinds just have beat and tempo stored.
        switch (source->getKind())
        {
            case ModSource::lfoKind: static_cast<LFOSource&> (*source).syncToTransport (beat, tempo); break;
            case ModSource::stepSequencerKind:
                static_cast<StepSequencerSource&> (*source).syncToTransport (beat, tempo);
                break;
            case ModSource::randomKind: static_cast<RandomSource&> (*source).syncToTransport (beat, tempo); break;
            case ModSource::miniNotationKind:
                static_cast<MiniNotationSource&> (*source).syncToTransport (beat, tempo);
                break;
            case ModSource::automationKind:
                static_cast<AutomationSource&> (*source).syncToTransport (beat, tempo);
                break;
            default: break;
        }
    }
}

//==============================================================================
std::unique_ptr<ModSource> ModulationMatrix::createSourceForType (const juce::String& sourceType)
{
    // A second accepted name for the mini-notation source. The kind table has no such row, so
    // without this test the lookup would give -1 and the load would leave the source out.
    if (sourceType == "Pattern")
        return std::make_unique<MiniNotationSource>();

    switch (ModSource::getKindForSourceType (sourceType))
    {
        case ModSource::lfoKind: return std::make_unique<LFOSource>();
        case ModSource::envelopeKind: return std::make_unique<EnvelopeSource>();
        case ModSource::stepSequencerKind: return std::make_unique<StepSequencerSource> (8);
        case ModSource::randomKind: return std::make_unique<RandomSource>();
        case ModSource::envelopeFollowerKind: return std::make_unique<EnvelopeFollowerSource>();
        case ModSource::audioSidechainKind: return std::make_unique<AudioSidechainSource>();
        case ModSource::macroKnobKind: return std::make_unique<MacroKnobSource>();
        case ModSource::midiKind: return std::make_unique<MidiSource>();
        case ModSource::miniNotationKind: return std::make_unique<MiniNotationSource>();
        case ModSource::oscKind: return std::make_unique<OscSource>();
        case ModSource::automationKind: return std::make_unique<AutomationSource>();
        default: return nullptr;
    }
}

juce::ValueTree ModulationMatrix::toValueTree() const
{
    juce::ValueTree root (treeType);
    juce::ValueTree sourcesTree (matrixSourcesKey);
    juce::ValueTree routesTree (matrixRoutesKey);

    // Sources write themselves outside the lock: those whose saved data the clock thread can
    // change (recorded automation) take it themselves, and it is not recursive. The list of
    // sources changes only on the message thread, where the tree is written.
    for (const auto& source : sources)
        sourcesTree.appendChild (source->toValueTree(), nullptr);

    const juce::SpinLock::ScopedLockType sl (lock);
    for (const auto& route : routes)
    {
        juce::ValueTree child (matrixRouteKey);
        child.setProperty (matrixRouteIdKey, route.id.toString(), nullptr);
        child.setProperty (matrixRouteSourceIdKey, route.sourceId.toString(), nullptr);
        child.setProperty (matrixRouteTargetIdKey, route.targetId, nullptr);
        child.setProperty (matrixRouteDepthKey, (double) route.depth, nullptr);
        child.setProperty (matrixRouteBipolarKey, route.bipolar, nullptr);
        child.setProperty (matrixRouteRateKey, (double) route.rateMultiplier, nullptr);
        // Saved as a number, so the values of CurveType are part of the saved form and must not be
        // reordered.
        child.setProperty (matrixRouteCurveKey, (int) route.curveType, nullptr);
        child.setProperty (matrixRouteBypassedKey, route.bypassed, nullptr);
        routesTree.appendChild (child, nullptr);
    }

    root.appendChild (sourcesTree, nullptr);
    root.appendChild (routesTree, nullptr);
    return root;
}

// Replaces the sources and routes with those in the tree. Targets registered from outside stay, so
// loaded routes can reach them by id. A tree without a "Sources" child leaves the matrix with no
// sources and no routes.
void ModulationMatrix::fromValueTree (const juce::ValueTree& tree)
{
    // What the load replaces is released after the lock, so the clock waits only for the load.
    std::vector<std::unique_ptr<ModSource>> oldSources;
    std::vector<SourceParamTarget> oldRecords;
    int duplicateIds = 0;

    {
        const juce::SpinLock::ScopedLockType sl (lock);

        // An entry is erased only when it still holds the record's own target; one registered
        // later under the same id stays.
        for (const auto& record : sourceParamTargets)
            if (auto it = targets.find (record.target->id); it != targets.end() && it->second == record.target)
                targets.erase (it);
        oldRecords.swap (sourceParamTargets);
        oldSources.swap (sources);
        rebuildSourceCaches();
        routes.clear();
        resolvedRoutes.clear();
        activeTargets.clear();

        const auto sourcesTree = tree.getChildWithName (matrixSourcesKey);
        if (sourcesTree.isValid())
        {
            std::set<juce::Uuid> seenIds;
            juce::Array<int> colours;
            sources.reserve ((size_t) sourcesTree.getNumChildren());

            for (const auto& child : sourcesTree)
            {
                // An unknown type gives null and the child is left out. Routes that name it are
                // loaded all the same, and resolveRoutes passes over them.
                auto source = createSourceForType (child.getProperty (matrixSourceTypeKey).toString());
                if (source == nullptr)
                    continue;

                // Must run before setMatrixLock: this thread already holds the lock, and a source
                // that took it while reading its settings would wait for ever. Until the lock is
                // set, ScopedMatrixLock does nothing.
                source->fromValueTree (child);

                // Two sources under one id could not be told apart by routes, removal or
                // cross-modulation: the later one gets an id of its own.
                if (! seenIds.insert (source->id).second)
                {
                    // A default-constructed Uuid is a new random id. Loaded routes still name the
                    // old one and so belong to the first source that had it.
                    source->id = juce::Uuid();
                    seenIds.insert (source->id);
                    ++duplicateIds;
                }

                // Counts only the colours of sources loaded so far, not those further on in the
                // tree: after 0 and 1 the choice is 2.
                if (source->colourPaletteIndex < 0)
                    source->colourPaletteIndex = ModSourceColours::pickLeastUsed (colours);
                colours.add (source->colourPaletteIndex);

                source->setMatrixLock (&lock);
                auto& added = *source;
                sources.push_back (std::move (source));
                // Comes after the duplicate check, because the target ids are built from the
                // source's final id.
                registerSourceParamTargets (added);
            }
            rebuildSourceCaches();

            const auto routesTree = tree.getChildWithName (matrixRoutesKey);
            if (routesTree.isValid())
            {
                routes.reserve ((size_t) routesTree.getNumChildren());
                for (const auto& child : routesTree)
                {
                    // A missing key gives depth 1, bipolar, rate 1, curve number 0 and not
                    // bypassed. The ends are not checked here, so a route whose target is
                    // registered after the load starts working then.
                    Route route;
                    route.id = juce::Uuid (readTreeString (child, matrixRouteIdKey, {}));
                    route.sourceId = juce::Uuid (readTreeString (child, matrixRouteSourceIdKey, {}));
                    route.targetId = readTreeString (child, matrixRouteTargetIdKey, {});
                    route.depth = readTreeFloat (child, matrixRouteDepthKey, 1.0f);
                    route.bipolar = readTreeBool (child, matrixRouteBipolarKey, true);
                    route.rateMultiplier = readTreeFloat (child, matrixRouteRateKey, 1.0f);
                    route.curveType = (CurveType) readTreeInt (child, matrixRouteCurveKey, 0);
                    route.bypassed = readTreeBool (child, matrixRouteBypassedKey, false);
                    routes.push_back (std::move (route));
                }
            }
        }

        // Marks the resolved lists, emptied above, as out of date, so the next step builds them
        // from the loaded routes.
        resolvedVersion = -1;
        bumpVersion();
    }

    // Freed in this order for the same reason as in clear: the records' functions must not outlive
    // the sources they belong to.
    oldRecords.clear();
    oldSources.clear();

    if (duplicateIds > 0)
        ORVEL_LOG_WARN ("Modulation matrix: %d source(s) with a repeated id were given new ids", duplicateIds);
}

} // namespace orvel
