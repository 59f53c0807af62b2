#pragma once

#include "composition/modulation/ModSource.h"
#include "composition/modulation/ModTarget.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orvel
{

class AudioSidechainSource;
class AutomationSource;
class EnvelopeFollowerSource;
class EnvelopeSource;
class LFOSource;
class MacroKnobSource;
class MidiSource;
class MiniNotationSource;
class OscSource;
class RandomSource;
class StepSequencerSource;

/** A route's response curve; values other than these are kept as stored and act as linear. */
enum class CurveType : std::int32_t
{
    Linear = 0,
    Exponential = 1,
    Logarithmic = 2,
    SCurve = 3
};

/** Owns the modulation sources, the registry of targets and the routes between them, and evaluates
    them once per clock step.

    One juce::SpinLock guards everything. Every public operation holds it for its whole length (it
    is not recursive: nothing that runs under it calls back into the matrix). The sources hold a
    pointer to it so that their structural edits serialise with evaluation. Structural changes bump
    `version`; evaluation rebuilds its flat list of resolved routes only when the version moved, so
    a steady-state step allocates nothing. Sources and targets returned as raw pointers stay valid
    until the next structural change (message thread). */
class ModulationMatrix
{
public:
    struct Route
    {
        juce::Uuid sourceId = juce::Uuid::null();
        juce::String targetId;
        float depth = 1.0f;
        bool bipolar = true;
        float rateMultiplier = 1.0f;
        CurveType curveType = CurveType::Linear;
        bool bypassed = false;
        juce::Uuid id;

        bool operator== (const Route& other) const noexcept;
    };

    static constexpr float minDepth = -1.0f, maxDepth = 1.0f;
    static constexpr float minRateMultiplier = 0.25f, maxRateMultiplier = 4.0f;

    static const juce::Identifier treeType;   // "ModulationMatrix"

    ModulationMatrix() = default;
    /** Releases everything without taking the lock; the owner has ended all use. */
    ~ModulationMatrix();

    //==============================================================================
    // Sources
    /** Takes ownership, gives the source this matrix's lock and, when it has none, the least used
        colour; registers its own parameters as "mod:" targets. Null is ignored. */
    ModSource* addSource (std::unique_ptr<ModSource> source);
    LFOSource* addLFOSource (const juce::String& name);
    EnvelopeSource* addEnvelopeSource (const juce::String& name);
    StepSequencerSource* addStepSequencerSource (const juce::String& name, int numSteps);
    RandomSource* addRandomSource (const juce::String& name);
    EnvelopeFollowerSource* addEnvelopeFollowerSource (const juce::String& name);
    AudioSidechainSource* addAudioSidechainSource (const juce::String& name);
    MacroKnobSource* addMacroKnobSource (const juce::String& name);
    MidiSource* addMidiSource (const juce::String& name);
    MiniNotationSource* addMiniNotationSource (const juce::String& name);
    OscSource* addOscSource (const juce::String& name);
    AutomationSource* addAutomationSource (const juce::String& name);

    /** Removes the sources with that id, their routes and the routes to their "mod:" targets. */
    void removeSource (const juce::Uuid& sourceId);
    ModSource* findSource (const juce::Uuid& sourceId) const;
    int getNumSources() const;
    /** The source at an index of source order, or null. */
    ModSource* getSource (int index) const;

    //==============================================================================
    // Targets
    /** Stores the target under its id, replacing any other. Null is ignored. */
    void registerTarget (std::shared_ptr<ModTarget> target);
    /** Removes the target and every route to it. */
    void unregisterTarget (const juce::String& targetId);
    ModTarget* findTarget (const juce::String& targetId) const;
    std::shared_ptr<ModTarget> getTarget (const juce::String& targetId) const;
    /** The registered ids in registry (string) order. */
    juce::StringArray getTargetIds() const;

    //==============================================================================
    // Routes
    /** The new route's id, or the null UUID (and no change) when the source or target is missing. */
    juce::Uuid addRoute (const juce::Uuid& sourceId, const juce::String& targetId, float depth);
    void removeRoute (const juce::Uuid& routeId);
    void setRouteDepth (const juce::Uuid& routeId, float depth);
    void setRouteRateMultiplier (const juce::Uuid& routeId, float rate);
    void setRouteCurve (const juce::Uuid& routeId, CurveType curve);
    void setRouteBipolar (const juce::Uuid& routeId, bool bipolar);
    void setRouteBypassed (const juce::Uuid& routeId, bool bypassed);
    std::optional<Route> findRoute (const juce::Uuid& routeId) const;
    std::vector<Route> getRoutes() const;
    std::vector<Route> getRoutesForTarget (const juce::String& targetId) const;

    //==============================================================================
    // Seeding, note triggers and live input
    /** Gives every source projectSeed XOR a hash of its id text. */
    void seedSources (std::uint64_t projectSeed);
    /** Starts or releases the envelope sources triggered by that node. */
    void triggerEnvelopes (const juce::String& nodeIdText, bool isNoteOn);
    /** The first MIDI source in learn mode alone receives it; otherwise every MIDI source. */
    void handleMidiController (int controllerNumber, int value, int channel);
    void handleMidiNoteOn (int noteNumber, bool isNoteOn, float velocity);
    void handleChannelPressure (int value, int channel);
    void handlePitchBend (int value, int channel);
    /** Like handleMidiController, over the OSC sources. */
    void handleOscValue (const juce::String& address, float value);

    //==============================================================================
    // Evaluation
    /** One step: sources advance, routes apply, the sources' own parameters get their modulation. */
    void process (double deltaSeconds, double beat, double tempo);
    /** Automation sources follow the transport and record or replay their first route's target. */
    void processAutomationSources (double beat, double tempo);
    /** Every "mod:" target's base value from its source's stored setting. */
    void syncSourceParamTargets();
    /** Resets every source and the modulation of every registered target. */
    void resetSources();
    /** Moves the sources to a transport position. */
    void syncToTransport (double beat, double tempo);
    /** Puts the matrix where a render from the transport's start needs it: every source that
        moves by itself (in time or with the audio) is reset and given projectSeed XOR a hash of
        its id, every target's modulation is cleared, and the sources move to the beat. Sources
        of live input (MIDI, OSC, macro knobs) keep what they hold. Two renders from the same
        state then hear the same modulation. */
    void restartForRender (std::uint64_t projectSeed, double beat, double tempo);
    /** Drops all sources, targets and routes. */
    void clear();

    /** Calls fn (source) for every source in order, under the lock; fn must not call the matrix. */
    template <typename Fn>
    void forEachSource (Fn&& fn) const
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        for (const auto& source : sources)
            fn (*source);
    }

    //==============================================================================
    // The saved tree
    juce::ValueTree toValueTree() const;
    /** Replaces all sources and routes; targets registered by others stay. */
    void fromValueTree (const juce::ValueTree& tree);

    //==============================================================================
    std::int32_t getVersion() const noexcept { return version.load(); }
    juce::SpinLock& getLock() const noexcept { return lock; }

    /** A route's shaped value (single precision) for a curve number; other numbers act as linear. */
    static float applyCurve (CurveType curve, float value) noexcept;
    /** The seed hash of a source id: h = h x 101 + c over the id's 32-character text. */
    static std::uint64_t hashSourceId (const juce::Uuid& sourceId) noexcept;
    /** A source of the kind a "sourceType" text names ("Pattern" reads as mini-notation), or null. */
    static std::unique_ptr<ModSource> createSourceForType (const juce::String& sourceType);

private:
    struct ResolvedRoute
    {
        Route route;
        ModSource* source = nullptr;
        ModTarget* target = nullptr;
    };

    struct SourceParamTarget
    {
        juce::Uuid sourceId;
        juce::String paramId;
        std::shared_ptr<ModTarget> target;
        std::function<float()> getCurrentValue;
    };

    template <typename SourceType, typename... Args>
    SourceType* addSourceOfKind (const juce::String& name, Args&&... args);

    void bumpVersion() noexcept { version.fetch_add (1); }
    void rebuildSourceCaches();
    void registerSourceParamTargets (ModSource& source);
    void removeSourceParamTargets (const juce::Uuid& sourceId);
    void removeRoutesTo (const juce::String& targetId);
    ModSource* findSourceLocked (const juce::Uuid& sourceId) const noexcept;
    Route* findRouteLocked (const juce::Uuid& routeId) noexcept;
    template <typename Change>
    void changeRoute (const juce::Uuid& routeId, Change&& change);

    void resolveRoutes();
    void applyRoutes() noexcept;
    void applyCrossModulation();

    std::atomic<std::int32_t> version { 0 };
    std::vector<std::unique_ptr<ModSource>> sources;
    std::vector<EnvelopeSource*> envelopeSources;
    std::vector<MidiSource*> midiSources;
    std::vector<OscSource*> oscSources;
    std::vector<AutomationSource*> automationSources;
    std::map<juce::String, std::shared_ptr<ModTarget>> targets;
    std::vector<Route> routes;
    std::vector<ResolvedRoute> resolvedRoutes;
    std::vector<ModTarget*> activeTargets;
    std::int32_t resolvedVersion = -1;
    std::vector<SourceParamTarget> sourceParamTargets;
    mutable juce::SpinLock lock;

    JUCE_DECLARE_NON_COPYABLE (ModulationMatrix)
};

} // namespace orvel
