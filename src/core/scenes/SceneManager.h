#pragma once

#include "core/seams/ProjectTreeSection.h"
#include "core/seams/SceneListener.h"
#include "core/seams/SceneTransitionHost.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <map>
#include <utility>
#include <vector>

namespace orvel
{

class CompositionNode;
class OrvelProject;

/** Sixteen scene slots: snapshots of the playing project that are stored and recalled later, at
    once or, while the project plays, at the next bar line and then optionally as a crossfade.

    A scene holds, for every node, its saved tree (without the mastering chain), its active state,
    its parameter values and, for a Plugin node, gain, pan and the engine plug-in's state; and for
    the project the modulation matrix's sources and routes with each route's depth, rate
    multiplier and curve, the tempo and the master key.

    Threads: everything that changes the project runs on the message thread. recallScene,
    recallSceneWithFade and advanceTransitions may be called from any thread; off the message
    thread they only queue a request (or add the step's time to the crossfade job) under a spin
    lock and trigger the asynchronous update, which carries the work out on the message thread.
    Listeners are told on the thread that performs the operation: the message thread for
    recalls, saves, crossfade steps and edits. */
class SceneManager : public juce::AsyncUpdater,
                     public SceneTransitionHost,
                     public ProjectTreeSection
{
public:
    static constexpr int numSlots = 16;
    static constexpr int maxQueuedRequests = 4;
    static constexpr double defaultTempo = 120.0;

    /** One node as a scene holds it. */
    struct NodeSnapshot
    {
        juce::Uuid nodeId { juce::Uuid::null() };
        /** A copy of the node's "CompositionNode" tree without "MasteringChain"; invalid when absent. */
        juce::ValueTree nodeState;
        int activeStateIndex = 0;
        /** Set values (not modulated ones) by parameter id. */
        std::map<juce::String, float> parameterValues;
        bool isPluginNode = false;
        float gainDb = 0.0f;
        float pan = 0.0f;
        /** A copy of the engine plug-in's state tree; invalid when the node had no plug-in. */
        juce::ValueTree pluginState;
    };

    struct Scene
    {
        juce::String name;
        bool occupied = false;
        std::vector<NodeSnapshot> nodeSnapshots;   // in the project's node order at capture
        juce::ValueTree modulationSources;         // the matrix's "Sources" child
        juce::ValueTree modulationRoutes;          // the matrix's "Routes" child
        std::map<juce::String, float> routeDepths;
        std::map<juce::String, float> routeRateMultipliers;
        std::map<juce::String, int> routeCurves;   // 0 linear, 1 exponential, 2 logarithmic, 3 S-curve
        double tempo = defaultTempo;
        bool masterKeyEnabled = false;
        int masterKeyRoot = 0;
        juce::String masterKeyScale { "Major" };
        std::vector<juce::Uuid> nodeIds;           // every node at capture, in node order
    };

    /** Told of every change; all callbacks have empty defaults. Called on the thread that performs
        the operation (the message thread for everything but a caller's own off-thread use). */
    using Listener = SceneListener;

    /** The owner is the project whose clock hooks and transport reach this manager through the
        seam (advanceTransitions without a project, the cancel calls). */
    explicit SceneManager (OrvelProject& owner);
    ~SceneManager() override;

    //==============================================================================
    // Slots (message thread unless stated). Indices outside 0..15 do nothing.
    /** Captures the project into the slot and makes it the active scene; a first save of an
        unnamed slot names it "Scene " + (index + 1). */
    void saveScene (int index, OrvelProject& project);
    /** Recalls a stored scene: at once with fadeBeats <= 0 or while stopped; while playing, at the
        next bar line, as a crossfade of fadeBeats when the node set is the scene's. Any thread. */
    void recallScene (int index, OrvelProject& project, double fadeBeats);
    /** The older section arrangement's recall: while playing a crossfade starts at once. Any thread. */
    void recallSceneWithFade (int index, OrvelProject& project, double fadeBeats);
    void setSceneName (int index, const juce::String& name);
    /** Empties the slot; a crossfade heading for it is cancelled where it stands. */
    void clearScene (int index);
    /** The slot's scene, or a shared empty scene for indices outside 0..15. */
    const Scene& getScene (int index) const;
    bool hasScene (int index) const;
    int getActiveSceneIndex() const noexcept { return activeSceneIndex; }
    /** The slot waiting for the next bar line, or -1. */
    int getPendingSlot() const noexcept { return pendingSlot; }

    /** Drops queued requests, the queued crossfade time and queued scene copies; a pending
        bar-line recall and a running crossfade stay. */
    void cancelPendingRecalls() override;
    bool needsEveryStep() const override { return transitionsRunning.load(); }

    /** Adding does not check for duplicates; removing removes every occurrence. */
    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    //==============================================================================
    // Crossfades (SceneCrossfade.cpp)
    /** The slot is occupied and was saved with exactly the set of nodes the project has now. */
    bool canCrossfadeTo (int index, OrvelProject& project) const;
    /** Starts (or restarts, from the values the project holds now) a crossfade to an occupied slot. */
    void startCrossfade (int index, OrvelProject& project, double lengthBeats);
    /** One clock step: on the message thread the advance runs at once; on any other thread the
        step's seconds are added to the crossfade job for the message thread. */
    void advanceTransitions (OrvelProject& project, double elapsedSeconds, double tempo);
    /** The seam's form: advances the owner's transitions. */
    void advanceTransitions (double elapsedSeconds, double tempo) override;
    /** The work of one advance: the bar-line check for a pending recall, then the crossfade's
        step and, when it reaches its length, its completion. Message thread. */
    void advanceOnMessageThread (OrvelProject& project, double elapsedSeconds, double tempo);
    /** Sets every interpolated value for a progress 0..1 toward the target slot. */
    void applyCrossfadeProgress (OrvelProject& project, float progress);
    /** Ends a running crossfade where it stands; nobody is told. */
    void cancelCrossfade() override;

    bool isCrossfading() const noexcept { return crossfade.active; }
    int getCrossfadeTarget() const noexcept { return crossfade.targetSlot; }
    float getCrossfadeProgress() const noexcept { return crossfade.progress; }
    double getCrossfadeLength() const noexcept { return crossfade.lengthBeats; }

    //==============================================================================
    // The saved tree "SceneManager" (SceneTree.cpp), message thread
    juce::ValueTree toValueTree() const override;
    /** Replaces all slots and the active index from a "SceneManager" tree; other trees change
        nothing. An active index outside -1..15 reads as -1. No listener is told. */
    void fromValueTree (const juce::ValueTree& tree) override;
    static juce::ValueTree writeScene (const Scene& scene, int slot);
    /** An occupied scene from a "Scene" tree; numbers that are not finite read as their defaults. */
    static Scene readScene (const juce::ValueTree& sceneTree);

    //==============================================================================
    // Capture and apply (message thread; applyScene off it queues a copy)
    void captureScene (Scene& scene, OrvelProject& project);
    /** Brings the project to the scene: each node that still exists, the modulation matrix,
        tempo and master key. Changes neither the node list nor the active index. */
    void applyScene (const Scene& scene, OrvelProject& project);

    void handleAsyncUpdate() override;

private:
    struct Request
    {
        int slot = -1;
        double fadeBeats = 0.0;
        OrvelProject* project = nullptr;
        bool fromTransition = false;
    };

    struct CrossfadeJob
    {
        double seconds = 0.0;
        double tempo = defaultTempo;
        OrvelProject* project = nullptr;
        bool pending = false;
    };

    struct CrossfadeState
    {
        bool active = false;
        int targetSlot = -1;
        double lengthBeats = 4.0;
        double elapsedBeats = 0.0;
        float progress = 0.0f;
        std::vector<NodeSnapshot> startSnapshots;
        std::map<juce::String, float> startDepths;
        std::map<juce::String, float> startRateMultipliers;
        double startTempo = defaultTempo;
    };

    static bool isValidSlot (int index) noexcept { return index >= 0 && index < numSlots; }
    static bool onMessageThread();

    void queueRequest (const Request& request);
    void recallNow (int index, OrvelProject& project);
    void checkPendingRecall (OrvelProject& project);
    void completeCrossfade (OrvelProject& project);
    void resetCrossfade();
    /** Publishes whether a recall waits for a bar line or a crossfade runs (message thread). */
    void updateTransitionsRunning() noexcept { transitionsRunning.store (pendingSlot >= 0 || crossfade.active); }
    void applyNodeSnapshot (CompositionNode& node, const NodeSnapshot& snapshot, OrvelProject& project);

    template <typename Fn>
    void notify (Fn&& fn)
    {
        // A listener may remove itself while it is told: walk a copy.
        const auto copy = listeners;
        for (auto* listener : copy)
            fn (*listener);
    }

    OrvelProject& owner;
    std::array<Scene, numSlots> slots;
    int activeSceneIndex = -1;
    CrossfadeState crossfade;
    int pendingSlot = -1;
    double pendingFade = 0.0;
    double lastBeat = -1.0;
    /** Read by the clock thread: only then do its ticks reach the message thread. */
    std::atomic<bool> transitionsRunning { false };
    std::vector<Listener*> listeners;

    juce::CriticalSection applyQueueLock;
    std::vector<std::pair<Scene, OrvelProject*>> applyQueue;

    juce::SpinLock requestLock;
    std::array<Request, maxQueuedRequests> requests;
    int requestCount = 0;
    CrossfadeJob job;

    JUCE_DECLARE_NON_COPYABLE (SceneManager)
};

} // namespace orvel
