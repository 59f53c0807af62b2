#pragma once

#include "composition/nodes/CompositionNode.h"
#include "composition/sources/GeneratorState.h"
#include "composition/nodes/NoteEvent.h"
#include "composition/theory/RhythmPattern.h"
#include "core/seams/ConductorSource.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace orvel
{

class Pattern;
class Rhythm;

/** One entry of a motive, relative to the motive's base degree. */
struct MotiveNote
{
    std::int32_t degreeOffset = 0;
    double durationFactor = 1.0;
    float velocityFactor = 1.0f;
};

/** A note between its creation and its note-off: the eleven note fields, then its timing. */
struct GeneratorHeldNote
{
    double time = 0.0;
    double duration = 1.0;
    std::int32_t pitch = 60;
    float velocity = 0.8f;
    std::int32_t channel = 1;
    double timingOffset = 0.0;
    float velocityVar = 0.0f;
    float aftertouch = 0.0f;
    float pressure = 0.0f;
    float slide = 0.0f;
    float pitchBend = 0.0f;
    double endBeat = 0.0;
    double startBeat = 0.0;
    bool noteOnSent = false;
};

/** The rule-based note source (node type 1): up to sixteen rule states (A to P), each a complete
    set of scale, rhythm, harmony, dynamics, contour, motive and phrase rules, from which it invents
    notes on the clock. Every random value comes from the node's own generator in a fixed order, so
    a seeded or frozen Generator repeats itself exactly. It can follow the project's conductor
    (chord degree and energy). */
class Generator : public CompositionNode
{
public:
    static constexpr int maxStates = 16;

    Generator();
    ~Generator() override;

    //==============================================================================
    bool acceptsSequencer() const override { return true; }
    int getActivityCount() const override;

    int getNumStates() const override;
    int getActiveState() const override;
    void setActiveState (int index) override;
    int addState() override;
    int duplicateState (int index) override;
    void removeState (int index) override;

    bool usesRandomness() const override { return true; }
    /** Freezing also snapshots the motive, which every wrap of the loop puts back. */
    void setFrozen (bool shouldBeFrozen) override;

    void tick (double deltaBeats) override;
    void reset() override;

    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;

    //==============================================================================
    // Rule setters: each replaces that rule of the active state, and nothing else.
    void setScaleRule (const ScaleRule& rule);
    void setRhythmRule (const RhythmRule& rule);
    void setHarmonyRule (const HarmonyRule& rule);
    void setDynamicsRule (const DynamicsRule& rule);
    void setContourRule (const ContourRule& rule);
    void setMotiveRule (const MotiveRule& rule);
    /** Runs the edit on the active state under the graph lock (an editor writing single fields). */
    void editActiveState (const std::function<void (GeneratorState&)>& edit);

    /** Sets the scale name and root note of every state in use (the project passes its key's
        root + 60). */
    void applyMasterKey (const juce::String& scaleName, int rootNote);

    /** A state record; index 0..15 (all sixteen always exist). Read on the message thread or
        under the graph lock. */
    const GeneratorState& getState (int index) const;

    /** (held notes, position within the library pattern's cycle 0..1); safe from any thread. */
    std::pair<int, double> getPlayheadProgress() const noexcept;

    //==============================================================================
    // Learning, capturing and filling (message thread; each holds the graph lock while it works)

    /** The longest stretch a capture records; longer requests are shortened to it, so a capture
        always ends after a bounded number of ticks. */
    static constexpr double longestCaptureBeats = 1024.0;

    /** Restarts the Generator from its seed, records its notes for the length (at least 1/16 beat,
        at most longestCaptureBeats) into a new Pattern named after it with " (frozen)", and returns
        that Pattern, which the caller owns. Only the playing position is put back afterwards. */
    std::unique_ptr<Pattern> captureAsPattern (double lengthBeats);

    /** Takes scale, rhythm, dynamics, contour, motive length and phrase length of the active state
        from the style of the Pattern's active state; a Pattern without notes changes nothing. */
    void learnFromPattern (const Pattern& pattern);

    /** Takes rhythm, dynamics and phrase length of the active state from the Rhythm's active state;
        a Rhythm without hits changes nothing. */
    void learnFromRhythm (const Rhythm& drums);

    /** Adds up to `count` states (as many as fit in sixteen) to the Pattern, each a capture from the
        next seed of a fixed sequence; the Generator keeps the last seed it was given. */
    void fillPatternStates (Pattern& pattern, int count, double lengthBeats);

    /** Adds up to `count` variations of the Rhythm's active state (velocity jitter, dropped hits,
        ghost notes, growing with each variation) from a generator of their own. */
    void fillRhythmStates (Rhythm& drums, int count, double lengthBeats);

    /** The project's conductor; null until the project adopts the node. Set under the graph lock. */
    void setConductor (const ConductorSource* source) noexcept { conductor = source; }
    const ConductorSource* getConductor() const noexcept { return conductor; }

    /** True when following is on, a conductor is set and it is enabled. */
    bool isFollowingConductor() const noexcept;

    //==============================================================================
    // Runtime reads for tests and the editor (message thread with the clock stopped, or graph lock).
    double getPosition() const noexcept { return position; }
    const std::vector<MotiveNote>& getMotive() const noexcept { return motive; }
    const std::vector<GeneratorHeldNote>& getHeldNotes() const noexcept { return heldNotes; }
    int getPendingVoiceLeading() const noexcept { return pendingVoiceLeading; }
    int getTransposition() const noexcept { return transposition; }
    int getMotiveBaseDegree() const noexcept { return motiveBaseDegree; }
    bool isResting() const noexcept { return resting; }
    /** How often the rhythm pattern was built or looked up anew (it is kept while its inputs stay). */
    int getRhythmPatternBuildCount() const noexcept { return rhythmBuilds; }

    /** The note sink, installed by the project when the node is wired. */
    std::function<void (const NoteEvent&)> onNoteEvent;

    double loopLength = 4.0;
    bool followConductor = false;

    // Internal steps, public so that their rules can be checked one at a time.
    void generateMotive();
    void developMotive (int mode);

private:
    NodeParameter* param (const char* parameterId);
    float paramOr (const NodeParameter* p, float fallback) const noexcept;
    GeneratorState& active() noexcept { return states[(size_t) activeState.load (std::memory_order_relaxed)]; }

    void releaseSentNotes (double sourcePosition);
    void restartAfterSwitch (bool clearVoiceAndContour);
    void publish() noexcept;

    const RhythmPattern& currentRhythmPattern();
    int chordDegreeNow() const noexcept;

    NoteEvent generateNote (double onset);
    void advancePhrase (double delta);
    void advanceChord();
    void processHeldNotes (double now);
    double pickDuration();
    float pickVelocity();
    void applyContourWeights (std::vector<float>& weights, int current);
    int applyRegisterStability (int pitch) const;
    int applyVoiceLeading (int pitch);
    int applyMetricAwareness (int pitch, double onset) const;
    void emit (const GeneratorHeldNote& note, bool isNoteOn, double sourcePosition);

    //==============================================================================
    std::array<GeneratorState, maxStates> states;
    // Changed only under the graph lock; read without it by the editor and the canvas.
    std::atomic<std::int32_t> numStates { 1 };
    std::atomic<std::int32_t> activeState { 0 };

    const ConductorSource* conductor = nullptr;
    ConductorSnapshot conductorNow;   // taken at the start of each tick
    bool followingNow = false;
    std::int32_t lastConductorDegree = -1;

    double position = 0.0, previousPosition = 0.0;
    std::vector<GeneratorHeldNote> heldNotes;

    std::int32_t lastDegree = 0, contourStep = 0;
    std::vector<MotiveNote> motive, motiveScratch;
    std::int32_t motivePosition = 0, motiveRepetitions = 0, transposition = 0, motiveBaseDegree = 0;
    std::vector<MotiveNote> frozenMotive;
    std::int32_t frozenMotivePosition = 0, frozenMotiveRepetitions = 0, frozenTransposition = 0,
                 frozenMotiveBaseDegree = 0;

    double phrasePosition = 0.0;
    bool resting = false;
    double restRemaining = 0.0;

    std::array<std::int32_t, 8> recentPitches {};
    std::int32_t recentCount = 0, recentIndex = 0;
    std::int32_t pendingVoiceLeading = 0;

    // Parameters, looked up once (their addresses are stable for the node's life).
    NodeParameter* densityParam = nullptr;
    NodeParameter* velocityParam = nullptr;
    NodeParameter* durationParam = nullptr;
    NodeParameter* humanizeParam = nullptr;
    NodeParameter* metricAwarenessParam = nullptr;
    NodeParameter* registerStabilityParam = nullptr;
    NodeParameter* voiceLeadingParam = nullptr;
    NodeParameter* motiveLengthParam = nullptr;
    NodeParameter* developmentProbParam = nullptr;
    NodeParameter* variationAmountParam = nullptr;

    // The rhythm pattern of the active state, rebuilt only when its inputs change.
    struct RhythmKey
    {
        std::int32_t source = -1;
        juce::String patternName, lSystemPreset;
        std::int32_t iterations = 0, densitySteps = 0, outerHits = 0, outerSteps = 0, innerHits = 0, innerSteps = 0;
        float densityShape = 0.0f;
        bool operator== (const RhythmKey&) const = default;
    };
    RhythmKey rhythmKey;
    RhythmPattern builtRhythm;
    const RhythmPattern* rhythm = nullptr;
    int rhythmBuilds = 0;

    // Scratch lists for the weighted picks, sized once.
    std::vector<int> degreeValues;
    std::vector<float> degreeWeights;

    // Published for the canvas, which reads them on the message thread.
    std::atomic<int> publishedHeldCount { 0 };
    std::atomic<double> publishedPosition { 0.0 };
    std::atomic<double> publishedCycle { 4.0 };
    juce::String progressPatternName;
    double progressCycle = 4.0;
};

} // namespace orvel
