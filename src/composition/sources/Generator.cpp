/*
 * Improvises a line of notes beat by beat and sends it out as note-on and note-off events. Each
 * tick moves the position on, settles the notes in heldNotes, advances the phrase, then tests the
 * current rhythm's onsets with a random draw and makes a note from the motive for each hit. The
 * rules come from the active one of several states; the ends of motive cycles and phrases renew or
 * develop the motive, and a chord change pulls the next notes towards chord tones. The playing
 * draws share one random generator, so their order is part of the result. Edits take nodeMutex,
 * while tick takes no lock itself and must be called with it held.
 */
#include "composition/sources/Generator.h"

#include "composition/theory/ChordProgressions.h"
#include "composition/nodes/NodeKinds.h"
#include "composition/sources/Pattern.h"
#include "composition/clock/RandomDraws.h"
#include "composition/sources/Rhythm.h"
#include "composition/theory/ScaleLibrary.h"
#include "composition/theory/StyleAnalysis.h"
#include "base/TreeValues.h"

#include <algorithm>
#include <cmath>

namespace orvel
{

namespace
{
namespace GeneratorKeys
{
const juce::Identifier nodeType ("nodeType");
const juce::Identifier loopLength ("loopLength");
const juce::Identifier followConductor ("followConductor");
const juce::Identifier states ("States");
const juce::Identifier state ("State");
const juce::Identifier activeState ("activeState");
const juce::Identifier numStates ("numStates");
const juce::Identifier index ("index");
} // namespace GeneratorKeys

constexpr double barLength = 4.0;   // chord changes count bars of four beats, whatever the loop

// Bounds that only keep the pitch arithmetic away from overflow for rules given by code; every
// value the editor or a restored tree can hold lies inside them, so results are unchanged there.
constexpr int lowestBaseOctave = -2, highestBaseOctave = 12, widestOctaveRange = 24;

/** The chord transition rows as parallel value and weight lists, built once so that a chord change
    on the clock thread allocates nothing. Row 0 stands for every degree outside 1..7. */
struct TransitionRows
{
    // The first index is the mode (1 for minor), the second the degree the chord leaves. An entry
    // in degrees and the entry at the same place in weights belong together, because pickWeighted
    // takes two parallel lists.
    std::array<std::vector<int>, 8> degrees[2];
    std::array<std::vector<float>, 8> weights[2];

    TransitionRows()
    {
        for (int minor = 0; minor < 2; ++minor)
            for (int degree = 0; degree < 8; ++degree)
                for (const auto& t : getChordTransitions (degree, minor != 0))
                {
                    degrees[minor][(size_t) degree].push_back (t.degree);
                    weights[minor][(size_t) degree].push_back (t.weight);
                }
    }
};

const TransitionRows& transitionRows()
{
    // Built on the first call, which the Generator constructor makes; later calls only read it.
    static const TransitionRows rows;
    return rows;
}

int roundHalfAway (float value) noexcept
{
    // lround takes halves away from zero in any rounding mode: 62.5 gives 63. A plain cast would
    // cut the fraction and pull blended pitches down.
    return (int) std::lround (value);
}

int clampPitch (int pitch) noexcept
{
    return std::clamp (pitch, 0, 127);
}

// Successive fills step their seeds by the 64-bit golden ratio.
constexpr std::uint64_t seedStep = 0x9E3779B97F4A7C15ull;
// The step of the offline playback in beats. A note takes the position of the tick that crossed
// its onset, so this is also how finely captured starts are resolved.
constexpr double captureTick = 0.01;
// Keeps a captured pattern's length above 0 even when nothing was recorded.
constexpr double shortestCapture = 0.0625;
constexpr double positionTolerance = 1.0e-9;

/** The rhythm, dynamics and phrase rules that learning from a Pattern and from a Rhythm share. */
void learnRhythmDynamicsAndPhrase (GeneratorState& st, const StyleAnalysis& a)
{
    st.rhythm.noteProbability = a.noteProbability;
    st.rhythm.restProbability = a.restProbability;
    // Without any measured durations the state keeps its own two lists, which stay matched to each
    // other.
    if (! a.commonDurations.empty())
    {
        st.rhythm.durations = a.commonDurations;
        st.rhythm.durationWeights = a.durationWeights;
    }
    // A density of 2.0 lies between the two limits and gives the eighths; exactly 3.5 already
    // gives the sixteenths.
    st.rhythm.patternName = a.noteDensity >= 3.5f ? "Sixteenths"
                          : a.noteDensity >= 1.5f ? "Straight Eighths"
                                                  : "Straight Quarters";

    st.dynamics.baseVelocity = a.velocityMean;
    // The full width from softest to loudest. pickVelocity spreads half of it to each side of the
    // base: 0.4 to 0.9 gives 0.5, so 0.25 up or down.
    st.dynamics.velocityRange = a.velocityMax - a.velocityMin;
    st.dynamics.accentProbability = a.accentProbability;
    st.dynamics.accentAmount = a.accentAmount;

    st.phrase.phraseLength = a.phraseLength;
}
} // namespace

//==============================================================================
Generator::Generator()
    : CompositionNode (toInt (NodeType::generator))
{
    name = "Generator";

    // The parameters must exist before the lookups below, which keep pointers to them so that the
    // clock thread does not search by name.
    addParameter ("density", "Note Density", 0.0f, 1.0f, 0.8f);
    addParameter ("pitchCenter", "Pitch Center", 36.0f, 96.0f, 60.0f);
    addParameter ("pitchRange", "Pitch Range", 0.0f, 48.0f, 24.0f);
    addParameter ("velocity", "Velocity", 0.0f, 1.0f, 0.8f);
    addParameter ("duration", "Duration", 0.125f, 4.0f, 1.0f);
    addParameter ("humanize", "Humanize", 0.0f, 1.0f, 0.0f);
    addParameter ("metricAwareness", "Metric Awareness", 0.0f, 1.0f, 0.5f);
    addParameter ("registerStability", "Register Stability", 0.0f, 1.0f, 0.7f);
    addParameter ("voiceLeadingStrength", "Voice Leading", 0.0f, 1.0f, 0.5f);
    addParameter ("motiveLength", "Motive Length", 2.0f, 8.0f, 4.0f);
    addParameter ("developmentProb", "Development Prob", 0.0f, 1.0f, 0.7f);
    addParameter ("variationAmount", "Variation Amount", 0.0f, 1.0f, 0.3f);

    densityParam = param ("density");
    velocityParam = param ("velocity");
    durationParam = param ("duration");
    humanizeParam = param ("humanize");
    metricAwarenessParam = param ("metricAwareness");
    registerStabilityParam = param ("registerStability");
    voiceLeadingParam = param ("voiceLeadingStrength");
    motiveLengthParam = param ("motiveLength");
    developmentProbParam = param ("developmentProb");
    variationAmountParam = param ("variationAmount");

    // Eight is the longest motive generateMotive makes, so the motive buffers do not grow while
    // playing.
    motive.reserve (8);
    motiveScratch.reserve (8);
    frozenMotive.reserve (8);
    heldNotes.reserve (64);
    degreeValues.reserve (16);
    degreeWeights.reserve (16);
    // Build the shared tables now, so the clock thread never builds them.
    (void) transitionRows();
    (void) getProgressionTemplates();
    (void) getScaleLibrary();
    (void) getRhythmPatternLibrary();

    // Comes after the parameters and the buffers, because it reads the motive length and fills the
    // reserved lists.
    generateMotive();
    publish();
}

Generator::~Generator() = default;

NodeParameter* Generator::param (const char* parameterId)
{
    return findParameter (juce::String (parameterId));
}

// The effective value is read afresh at each call; the fallback counts only when the parameter was
// not found.
float Generator::paramOr (const NodeParameter* p, float fallback) const noexcept
{
    return p != nullptr ? p->getEffectiveValue() : fallback;
}

//==============================================================================
int Generator::getActivityCount() const
{
    return publishedHeldCount.load (std::memory_order_relaxed);
}

// The acquire pairs with the release in addState, duplicateState and restoreState, so a reader
// sees what was written before the count was raised.
int Generator::getNumStates() const { return numStates.load (std::memory_order_acquire); }
int Generator::getActiveState() const { return activeState.load (std::memory_order_acquire); }

const GeneratorState& Generator::getState (int index) const
{
    // An index out of range gives the nearest slot of the array, which may lie past
    // getNumStates().
    return states[(size_t) std::clamp (index, 0, maxStates - 1)];
}

void Generator::setActiveState (int index)
{
    const GraphLock lock (nodeMutex);
    if (index < 0 || index >= getNumStates() || index == getActiveState())
        return;

    // Ends the sounding notes while position is still the old one; the restart sets it to 0, and
    // the held notes' beats would then no longer fit.
    releaseSentNotes (position);
    // Stored before the restart, because generateMotive and publish read the rules of the active
    // state.
    activeState.store (index, std::memory_order_release);
    restartAfterSwitch (true);
}

int Generator::addState()
{
    const GraphLock lock (nodeMutex);
    const int n = getNumStates();
    if (n >= maxStates)
        return -1;

    // The slot is reset before the count makes it visible; it may still hold a state that was
    // removed earlier.
    states[(size_t) n] = GeneratorState();
    numStates.store (n + 1, std::memory_order_release);
    return n;
}

int Generator::duplicateState (int index)
{
    const GraphLock lock (nodeMutex);
    const int n = getNumStates();
    if (index < 0 || index >= n || n >= maxStates)
        return -1;

    // Copied into the first free slot, so the indices of the existing states do not move and the
    // active one plays on.
    states[(size_t) n] = states[(size_t) index];
    numStates.store (n + 1, std::memory_order_release);
    return n;
}

void Generator::removeState (int index)
{
    const GraphLock lock (nodeMutex);
    const int n = getNumStates();
    const int current = getActiveState();
    if (index < 0 || index >= n || n <= 1)
        return;

    // The later states move down one slot. With three states and number 2 active, removing 0 moves
    // the active state to slot 1, and the active index follows it.
    const int remaining = n - 1;
    for (int i = index; i < remaining; ++i)
        states[(size_t) i] = states[(size_t) i + 1];

    // The active index moves first, so no reader pairs it with the smaller count.
    if (current >= remaining)
        activeState.store (remaining - 1, std::memory_order_release);
    else if (index < current)
        activeState.store (current - 1, std::memory_order_release);
    numStates.store (remaining, std::memory_order_release);

    // Here the active index keeps its value but now names the state that followed the removed one,
    // so the playing starts over with those rules.
    if (current < remaining && index == current)
    {
        releaseSentNotes (position);
        // The last degree, the contour and the recent pitches are kept, so the melody carries on
        // from where it was.
        restartAfterSwitch (false);
    }
    publish();
}

void Generator::releaseSentNotes (double sourcePosition)
{
    // Only notes whose note-on went out get a note-off. Delayed notes that never started are
    // dropped silently.
    if (onNoteEvent)
        for (const auto& note : heldNotes)
            if (note.noteOnSent)
                emit (note, false, sourcePosition);

    heldNotes.clear();
}

void Generator::restartAfterSwitch (bool clearVoiceAndContour)
{
    // Forgets the melodic past as well, so that the new state does not lean on pitches made by the
    // old one.
    if (clearVoiceAndContour)
    {
        lastDegree = 0;
        contourStep = 0;
        recentCount = 0;
        recentIndex = 0;
        pendingVoiceLeading = 0;
        motiveBaseDegree = 0;
    }

    // The caller must have emptied heldNotes first, since their start and end beats are counted on
    // the position that goes back to 0 here.
    phrasePosition = 0.0;
    restRemaining = 0.0;
    position = 0.0;
    previousPosition = 0.0;
    motivePosition = 0;
    motiveRepetitions = 0;
    transposition = 0;
    resting = false;

    // Drawn last, because the new motive starts from lastDegree, which may just have been cleared.
    generateMotive();
    publish();
}

//==============================================================================
void Generator::setScaleRule (const ScaleRule& rule)       { const GraphLock lock (nodeMutex); active().scale = rule; }
// The rhythm is not rebuilt here: the next tick that looks for onsets compares the rule with the
// stored key in currentRhythmPattern and rebuilds then.
void Generator::setRhythmRule (const RhythmRule& rule)     { const GraphLock lock (nodeMutex); active().rhythm = rule; }
void Generator::setHarmonyRule (const HarmonyRule& rule)   { const GraphLock lock (nodeMutex); active().harmony = rule; }
void Generator::setDynamicsRule (const DynamicsRule& rule) { const GraphLock lock (nodeMutex); active().dynamics = rule; }
void Generator::setContourRule (const ContourRule& rule)   { const GraphLock lock (nodeMutex); active().contour = rule; }
void Generator::setMotiveRule (const MotiveRule& rule)     { const GraphLock lock (nodeMutex); active().motive = rule; }

// The edit must be callable and short, since it runs while nodeMutex is held. The reference it
// gets must not be kept, because removing a state moves the others to new slots.
void Generator::editActiveState (const std::function<void (GeneratorState&)>& edit)
{
    const GraphLock lock (nodeMutex);
    edit (active());
}

void Generator::applyMasterKey (const juce::String& scaleName, int rootNote)
{
    const GraphLock lock (nodeMutex);
    // Reaches all states, not just the active one, so a later switch does not fall back to another
    // key.
    for (int i = 0; i < getNumStates(); ++i)
    {
        states[(size_t) i].scale.scaleName = scaleName;
        states[(size_t) i].scale.rootNote = rootNote;
    }
}

bool Generator::isFollowingConductor() const noexcept
{
    return followConductor && conductor != nullptr && conductor->getConductorSnapshot().enabled;
}

void Generator::setFrozen (bool shouldBeFrozen)
{
    const GraphLock lock (nodeMutex);
    if (shouldBeFrozen == isFrozen())
        return;

    // The base class switches first; the motive snapshot below then belongs to the same moment as
    // the frozen random state that tick reads back.
    CompositionNode::setFrozen (shouldBeFrozen);
    if (shouldBeFrozen)
    {
        // Everything that decides which motive note comes next and at what degree. tick copies it
        // back at each loop wrap while frozen.
        frozenMotive = motive;
        frozenMotivePosition = motivePosition;
        frozenMotiveRepetitions = motiveRepetitions;
        frozenTransposition = transposition;
        frozenMotiveBaseDegree = motiveBaseDegree;
    }
}

//==============================================================================
std::pair<int, double> Generator::getPlayheadProgress() const noexcept
{
    const int count = publishedHeldCount.load (std::memory_order_relaxed);
    const double cycle = publishedCycle.load (std::memory_order_relaxed);
    // Written as a negation so that a cycle that is not a number also ends here, before the
    // division.
    if (! (cycle > 0.0))
        return { count, 0.0 };

    const double pos = publishedPosition.load (std::memory_order_relaxed);
    // Position 5 in a cycle of 4 beats gives 1 / 4, a progress of 0.25.
    return { count, std::clamp (std::fmod (pos, cycle) / cycle, 0.0, 1.0) };
}

void Generator::publish() noexcept
{
    const auto& patternName = active().rhythm.patternName;
    // The pattern is looked up only when its name changed, as publish runs on every tick.
    if (patternName != progressPatternName)
    {
        progressPatternName = patternName;
        progressCycle = getRhythmPattern (patternName).length;
    }

    publishedCycle.store (progressCycle, std::memory_order_relaxed);
    publishedPosition.store (position, std::memory_order_relaxed);
    publishedHeldCount.store ((int) heldNotes.size(), std::memory_order_relaxed);
}

//==============================================================================
juce::ValueTree Generator::saveState() const
{
    const GraphReadLock lock (nodeMutex);
    auto tree = CompositionNode::saveState();
    tree.setProperty (GeneratorKeys::nodeType, "Generator", nullptr);
    tree.setProperty (GeneratorKeys::loopLength, loopLength, nullptr);
    tree.setProperty (GeneratorKeys::followConductor, followConductor, nullptr);

    juce::ValueTree statesTree (GeneratorKeys::states);
    const int n = getNumStates();
    statesTree.setProperty (GeneratorKeys::activeState, getActiveState(), nullptr);
    statesTree.setProperty (GeneratorKeys::numStates, n, nullptr);
    for (int i = 0; i < n; ++i)
    {
        juce::ValueTree stateTree (GeneratorKeys::state);
        // The index is stored with the state, so restoreState matches by number and not by the
        // order of the children.
        stateTree.setProperty (GeneratorKeys::index, i, nullptr);
        states[(size_t) i].writeTo (stateTree);
        statesTree.appendChild (stateTree, nullptr);
    }
    tree.appendChild (statesTree, nullptr);
    return tree;
}

void Generator::restoreState (const juce::ValueTree& tree)
{
    const GraphLock lock (nodeMutex);
    CompositionNode::restoreState (tree);

    loopLength = readTreeDouble (tree, GeneratorKeys::loopLength, 4.0);
    followConductor = readTreeBool (tree, GeneratorKeys::followConductor, false);

    if (const auto statesTree = tree.getChildWithName (GeneratorKeys::states); statesTree.isValid())
    {
        // The count is bounded first and the active index then by that count, so a damaged tree
        // cannot select a slot outside the restored ones.
        const int n = std::clamp (readTreeInt (statesTree, GeneratorKeys::numStates, 1), 1, maxStates);
        const int active = std::clamp (readTreeInt (statesTree, GeneratorKeys::activeState, 0), 0, n - 1);
        // A smaller count is published after the index that fits it, a larger one before.
        if (n < getNumStates())
        {
            activeState.store (active, std::memory_order_release);
            numStates.store (n, std::memory_order_release);
        }
        else
        {
            numStates.store (n, std::memory_order_release);
            activeState.store (active, std::memory_order_release);
        }

        for (int i = 0; i < n; ++i)
        {
            for (const auto& child : statesTree)
            {
                // The first child with the right number wins; a child without the property is
                // passed over.
                if (child.hasProperty (GeneratorKeys::index) && readTreeInt (child, GeneratorKeys::index, -1) == i)
                {
                    states[(size_t) i].readFrom (child);
                    break;
                }
            }
        }
    }
    else
    {
        // A tree without a States child holds a single set of rules directly on the node. The
        // index goes to 0 before the count shrinks to 1.
        activeState.store (0, std::memory_order_release);
        numStates.store (1, std::memory_order_release);
        states[0].readFrom (tree);
    }

    const auto& restored = active();
    // Runs after the base class has restored its part, so for these four values the rules of the
    // active state have the last word.
    setParameterValue ("voiceLeadingStrength", restored.harmony.voiceLeadingStrength);
    setParameterValue ("motiveLength", (float) restored.motive.motiveLength);
    setParameterValue ("developmentProb", restored.motive.developmentProbability);
    setParameterValue ("variationAmount", restored.motive.variationAmount);
    publish();
}

//==============================================================================
// Generation

void Generator::reset()
{
    const GraphLock lock (nodeMutex);

    lastDegree = 0;
    contourStep = 0;
    phrasePosition = 0.0;
    restRemaining = 0.0;
    position = 0.0;
    previousPosition = 0.0;
    motivePosition = 0;
    motiveRepetitions = 0;
    transposition = 0;
    motiveBaseDegree = 0;
    recentCount = 0;
    recentIndex = 0;
    pendingVoiceLeading = 0;
    resting = false;

    // The note-offs go out at position 0, the place where playing starts again.
    releaseSentNotes (0.0);
    generateMotive();
    publish();
}

// The order of the steps matters: notes end before new ones start, the phrase moves before the
// onsets are tested, and the listener is told last.
void Generator::tick (double deltaBeats)
{
    const double previous = position;
    position += deltaBeats;

    // A wrap is a tick that crosses a multiple of loopLength: from 3.99 to 4.0 with a loop of 4,
    // the floor goes from 0 to 1. A tick that starts at 0 does not count, and neither does a loop
    // length of 0 or less.
    const bool wrapped = loopLength > 0.0
                      && std::floor (position / loopLength) > std::floor (previous / loopLength)
                      && previous > 0.0;

    if (wrapped && isFrozen())
    {
        // Puts back the draws and the motive before this tick uses either, so each frozen loop
        // sets out from the same point.
        rng.seed (getFrozenSeedState());
        motive = frozenMotive;
        motivePosition = frozenMotivePosition;
        motiveRepetitions = frozenMotiveRepetitions;
        transposition = frozenTransposition;
        motiveBaseDegree = frozenMotiveBaseDegree;
    }

    followingNow = false;
    if (followConductor && conductor != nullptr)
    {
        // One copy is used for the whole tick, so density and chord degree come from the same
        // moment even if the conductor changes meanwhile.
        conductorNow = conductor->getConductorSnapshot();
        followingNow = conductorNow.enabled;
    }

    // Runs before new notes are made, so the note-off of an ending note goes out ahead of a
    // note-on of the same pitch. It also runs during a rest, which lets held notes end on time.
    processHeldNotes (position);
    advancePhrase (deltaBeats);

    // advancePhrase has just counted the rest down. When it ran out in this tick, the flag is
    // already clear and the onsets are tested below.
    if (resting)
    {
        // The progression keeps counting bars while the notes rest. With bars of 4 beats, going
        // from 7.99 to 8.0 changes the floor from 1 to 2.
        if (active().harmony.useChordProgression
            && std::floor (position / barLength) > std::floor (previousPosition / barLength))
            advanceChord();

        previousPosition = position;
        publish();
        if (wrapped && onLoopCompleted)
            onLoopCompleted();
        return;
    }

    const auto& pattern = currentRhythmPattern();
    const double cycle = pattern.length;

    if (cycle > 0.0)
    {
        // Both ends of the tick are folded into the pattern's cycle; together they form the
        // stretch in which an onset may fire.
        const double w = std::fmod (position, cycle);
        const double v = std::fmod (previousPosition, cycle);

        for (int i = 0; i < pattern.size(); ++i)
        {
            const double t = pattern.onsets[(size_t) i];
            // The stretch takes in its start but not its end, so neighbouring ticks do not fire
            // the same onset twice. Across the cycle's end it has two parts: with v 3.9, w 0.1 and
            // a cycle of 4, onsets at 3.95 and at 0 fire. Equal ends fire nothing.
            const bool fires = (w > v && v <= t && t < w) || (w < v && (t < w || t >= v));
            if (! fires)
                continue;

            // The conductor scales the chance by its energy: 0.8 at energy 0.5 and velocity scale
            // 1 becomes 0.8 * (0.4 + 0.4) = 0.64, and the product is kept within 0..1.
            float p = densityParam != nullptr ? densityParam->getEffectiveValue() : active().rhythm.noteProbability;
            if (followingNow)
                p = std::clamp (p * (conductorNow.energy * 0.8f + 0.4f) * conductorNow.velocityScale, 0.0f, 1.0f);

            // One draw for each onset reached. The strict comparison below means that a chance of
            // 0 stays silent even when the draw is 0.
            const float u = drawUniform (rng);
            if (! (p * pattern.probabilities[(size_t) i] > u))
                continue;

            // Takes the onset within the cycle, not the position, because the metric weight
            // depends on the place in the pattern.
            auto e = generateNote (t);

            const float h = paramOr (humanizeParam, active().humanization);
            const double delay = randomTimingOffset (rng, 0.0, h);
            e.timingOffset = delay;
            e.velocity = e.velocity * pattern.velocities[(size_t) i];

            GeneratorHeldNote held;
            held.time = e.time;
            held.duration = e.duration;
            held.pitch = e.pitch;
            held.velocity = e.velocity;
            held.channel = e.channel;
            held.timingOffset = e.timingOffset;
            held.velocityVar = e.velocityVar;
            held.aftertouch = e.aftertouch;
            held.pressure = e.pressure;
            held.slide = e.slide;
            held.pitchBend = e.pitchBend;
            // Start and end both move by the delay, so a shifted note keeps its full length.
            held.startBeat = position + delay;
            held.endBeat = position + delay + e.duration;
            // Without a delay the note-on goes out in this tick. Otherwise the flag stays false
            // and processHeldNotes sends it once startBeat is reached.
            held.noteOnSent = delay == 0.0;

            if (delay == 0.0 && onNoteEvent)
                emit (held, true, position);

            heldNotes.push_back (held);
        }
    }

    if (followingNow)
    {
        const int degree = std::clamp ((int) conductorNow.chordDegree, 1, 7);
        // Only a new degree counts, so the pull on the next two notes is set once per change and
        // not on every tick.
        if (degree != lastConductorDegree)
        {
            lastConductorDegree = degree;
            pendingVoiceLeading = 2;
        }
    }
    else if (active().harmony.useChordProgression
             && std::floor (position / barLength) > std::floor (previousPosition / barLength))
    {
        // Comes after the onsets, so a note made in this same tick still sees the chord before the
        // change.
        advanceChord();
    }

    // Moved up only now, because the onset and bar tests above need the end of the last tick.
    previousPosition = position;
    publish();
    // Comes last because the listener may switch states, which sends the position back to 0 and
    // replaces the motive; nothing after it relies on either.
    if (wrapped && onLoopCompleted)
        onLoopCompleted();
}

// Returns the cached rhythm while the settings that shape it are unchanged and builds it again
// otherwise. The reference holds until the next rebuild.
const RhythmPattern& Generator::currentRhythmPattern()
{
    const auto& r = active().rhythm;
    const bool generated = r.source == GeneratorRhythmSource::lSystem
                        || r.source == GeneratorRhythmSource::densityCurve
                        || r.source == GeneratorRhythmSource::nestedEuclidean;

    RhythmKey key;
    // The key takes just the fields its source uses, so editing, say, the density steps while a
    // library pattern plays causes no rebuild.
    key.source = generated ? r.source : GeneratorRhythmSource::library;
    if (! generated)
        key.patternName = r.patternName;
    else if (r.source == GeneratorRhythmSource::lSystem)
        key.lSystemPreset = r.lSystemPreset, key.iterations = r.lSystemIterations;
    else if (r.source == GeneratorRhythmSource::densityCurve)
        key.densitySteps = r.densitySteps, key.densityShape = r.densityCurveShape;
    else
        key.outerHits = r.outerHits, key.outerSteps = r.outerSteps, key.innerHits = r.innerHits, key.innerSteps = r.innerSteps;

    if (rhythm != nullptr && key == rhythmKey)
        return *rhythm;

    switch (key.source)
    {
        case GeneratorRhythmSource::lSystem:
            builtRhythm = makeLSystemRhythm (key.lSystemPreset, key.iterations, 16);
            rhythm = &builtRhythm;
            break;
        case GeneratorRhythmSource::densityCurve:
            builtRhythm = makeDensityCurveRhythm (key.densitySteps, key.densityShape);
            rhythm = &builtRhythm;
            break;
        case GeneratorRhythmSource::nestedEuclidean:
            builtRhythm = makeNestedEuclideanRhythm (key.outerHits, key.outerSteps, key.innerHits, key.innerSteps);
            rhythm = &builtRhythm;
            break;
        default:
            // Points straight at the library entry, whereas the generated rhythms are kept in
            // builtRhythm.
            rhythm = &getRhythmPattern (key.patternName);
            break;
    }

    // Stored after the switch, which still reads the key; moving it earlier would leave the
    // builders with emptied fields.
    rhythmKey = std::move (key);
    ++rhythmBuilds;
    return *rhythm;
}

// The degree counts from 1, and callers subtract 1 for the scale. A followed conductor takes
// precedence over the state's own progression.
int Generator::chordDegreeNow() const noexcept
{
    if (followingNow)
        return std::clamp ((int) conductorNow.chordDegree, 1, 7);
    return states[(size_t) activeState.load (std::memory_order_relaxed)].harmony.currentChordDegree;
}

// Calls onNoteEvent without a test, so each caller has to make sure that a sink is set.
void Generator::emit (const GeneratorHeldNote& note, bool isNoteOn, double sourcePosition)
{
    NoteEvent e;
    e.time = note.time;
    e.duration = note.duration;
    e.pitch = note.pitch;
    e.velocity = note.velocity;
    e.channel = note.channel;
    e.timingOffset = note.timingOffset;
    e.velocityVar = note.velocityVar;
    e.aftertouch = note.aftertouch;
    e.pressure = note.pressure;
    e.slide = note.slide;
    e.pitchBend = note.pitchBend;
    e.isNoteOn = isNoteOn;
    e.sourcePosition = sourcePosition;
    e.outputIndex = 0;
    onNoteEvent (e);
}

void Generator::processHeldNotes (double now)
{
    if (! onNoteEvent)
    {
        // Without a sink nothing sounds; expired notes are dropped so the list cannot grow without end.
        heldNotes.erase (std::remove_if (heldNotes.begin(), heldNotes.end(),
                                         [now] (const GeneratorHeldNote& n) { return n.endBeat <= now; }),
                         heldNotes.end());
        return;
    }

    // The list is compacted in place: kept never passes i, so no note is overwritten before it has
    // been read.
    size_t kept = 0;
    for (size_t i = 0; i < heldNotes.size(); ++i)
    {
        auto note = heldNotes[i];
        bool erase = false;

        // Sends a delayed note-on once its beat is reached. The flag keeps it from being sent
        // twice.
        if (! note.noteOnSent && note.startBeat <= now)
        {
            emit (note, true, now);
            note.noteOnSent = true;
        }

        // Checked after the start, so a note whose whole length falls inside one tick still gets
        // its note-on and then its note-off.
        if (note.noteOnSent && note.endBeat <= now)
        {
            emit (note, false, now);
            erase = true;
        }

        if (! erase)
            heldNotes[kept++] = note;
    }
    heldNotes.resize (kept);
}

// Either counts down a rest or moves the phrase on. A phrase end may prepare a resolution or a
// rest, and in each case it renews or develops the motive.
void Generator::advancePhrase (double delta)
{
    auto& st = active();

    if (resting)
    {
        restRemaining -= delta;
        if (restRemaining <= 0.0)
        {
            // The rest is over: the new phrase starts at 0 with a fresh motive, and tick goes on
            // to the onsets at once.
            resting = false;
            phrasePosition = 0.0;
            generateMotive();
        }
        return;
    }

    phrasePosition += delta;
    if (! (phrasePosition >= st.phrase.phraseLength))
        return;

    phrasePosition = 0.0;
    if (st.phrase.phraseEndBehavior == PhraseEndBehavior::resolve)
    {
        // Pulls just the next note towards a chord tone, whereas a chord change pulls two.
        pendingVoiceLeading = 1;
    }
    else if (st.phrase.phraseEndBehavior == PhraseEndBehavior::rest && st.phrase.restBetweenPhrases > 0.0)
    {
        // A rest length of 0 or less does not start a rest, and the next phrase follows directly.
        resting = true;
        restRemaining = st.phrase.restBetweenPhrases;
    }

    // With a probability of 0.7, a draw of 0.5 develops the present motive and a draw of 0.8
    // replaces it.
    const float p = paramOr (developmentProbParam, 0.7f);
    if (p > drawUniform (rng))
        developMotive (st.motive.developmentMode);
    else
        generateMotive();
}

void Generator::advanceChord()
{
    auto& h = active().harmony;
    const int prev = h.currentChordDegree;

    if (h.progressionMode == ProgressionMode::templated && h.templateIndex >= 0)
    {
        const auto& degrees = getProgressionTemplate (h.templateIndex).degrees;
        if (! degrees.empty())
        {
            const int length = (int) degrees.size();
            // The double remainder brings any stored step into the template, also a negative one:
            // with 4 chords, step 3 goes to 0, and step -3 goes to -2 and then to 2.
            h.progressionStep = ((h.progressionStep + 1) % length + length) % length;
            h.currentChordDegree = degrees[(size_t) h.progressionStep];
        }
    }
    else
    {
        // Outside the templates a bar line only offers a change: with a probability of 0.25, a
        // draw of 0.4 keeps the chord.
        if (drawUniform (rng) > h.chordChangeProb)
            return;

        const auto& rows = transitionRows();
        const size_t row = (prev >= 1 && prev <= 7) ? (size_t) prev : 0;
        const auto& values = rows.degrees[h.minorMode ? 1 : 0][row];
        if (values.empty())
            return;
        h.currentChordDegree = pickWeighted (values, rows.weights[h.minorMode ? 1 : 0][row], rng, prev);
    }

    // Staying on the same degree is no change, so the melody is not pulled then.
    if (h.currentChordDegree != prev)
        pendingVoiceLeading = 2;
}

// Draws a new motive as a walk through the scale: each note is picked by weight, with the previous
// pick steering the next. It starts from lastDegree, so a new motive continues the line.
void Generator::generateMotive()
{
    const auto& st = active();
    // The parameter's fraction is cut, so 4.9 gives four notes.
    const int n = motiveLengthParam != nullptr ? std::clamp ((int) motiveLengthParam->getEffectiveValue(), 2, 8) : 4;
    const auto& intervals = getScaleIntervals (st.scale.scaleName);
    const int count = intervals.empty() ? 7 : (int) intervals.size();

    motive.clear();
    // The entries are stored relative to this degree; generateNote adds it back.
    motiveBaseDegree = lastDegree;
    int prev = lastDegree;

    degreeValues.resize ((size_t) count);
    for (int k = 0; k < count; ++k)
        degreeValues[(size_t) k] = k;

    for (int j = 0; j < n; ++j)
    {
        // Filled again for each note, because the contour and the distance below multiply the
        // weights in place. Degrees without a weight of their own get 0.5.
        degreeWeights.resize ((size_t) count);
        for (int k = 0; k < count; ++k)
            degreeWeights[(size_t) k] = (size_t) k < st.scale.degreeWeights.size() ? st.scale.degreeWeights[(size_t) k] : 0.5f;

        if (st.contour.shape != ContourShape::free)
            applyContourWeights (degreeWeights, prev);

        for (int k = 0; k < count; ++k)
        {
            // Leaps beyond two degrees become rarer: the weight is multiplied by 0.75 at distance
            // 3, 0.5 at 4, 0.25 at 5 and 0.05 from 6 on, so far degrees stay possible.
            const int distance = std::abs (k - prev);
            if (distance >= 3)
                degreeWeights[(size_t) k] *= std::max (1.0f - 0.25f * (float) (distance - 2), 0.05f);
        }

        const int picked = pickWeighted (degreeValues, degreeWeights, rng, 0);

        MotiveNote entry;
        // The length varies between 0.75 and 1.25 of the picked duration. The first note is
        // accented with a factor of 1.1, the others lie between 0.85 and 1.05.
        entry.durationFactor = 0.75 + 0.5 * drawUniformDouble (rng);
        entry.velocityFactor = j == 0 ? 1.1f : 0.85f + drawUniform (rng) * (1.05f - 0.85f);
        entry.degreeOffset = picked - motiveBaseDegree;
        motive.push_back (entry);
        prev = picked;
    }

    // A fresh motive is played from its first note, and its repetitions are counted anew.
    motivePosition = 0;
    motiveRepetitions = 0;
}

// Multiplies each degree's weight by how well a move from the current degree fits the contour
// shape.
void Generator::applyContourWeights (std::vector<float>& weights, int current)
{
    const auto& c = active().contour;
    if (weights.size() < 2)
        return;

    // contourStep moves only when a note is played, so all notes of one motive are drawn at the
    // same phase. A phrase length of 0 or less holds the phase at 0.
    const float phase = c.phraseLength > 0 ? (float) contourStep / (float) c.phraseLength : 0.0f;
    const float s = std::sin (6.28318f * phase);

    for (size_t k = 0; k < weights.size(); ++k)
    {
        const int delta = (int) k - current;
        const int h = std::abs (delta);
        float f = 0.0f;

        switch (c.shape)
        {
            case ContourShape::ascending:  f = delta > 0 ? 1.0f : (delta == 0 ? 0.0f : -0.5f); break;
            case ContourShape::descending: f = delta < 0 ? 1.0f : (delta == 0 ? 0.0f : -0.5f); break;
            case ContourShape::arch:
                f = phase < 0.5f ? (delta > 0 ? 1.0f : -0.3f) : (delta < 0 ? 1.0f : -0.3f);
                break;
            case ContourShape::valley:
                f = phase < 0.5f ? (delta < 0 ? 1.0f : -0.3f) : (delta > 0 ? 1.0f : -0.3f);
                break;
            case ContourShape::randomWalk: f = h < 2 ? 1.0f : (h == 2 ? 0.3f : -0.3f); break;
            // Follows a sine over the phrase: the first half favours going up, the second half
            // going down or staying.
            case ContourShape::pendulum:   f = delta > 0 ? s : -s; break;
            default:                       f = 0.0f; break;
        }

        // A leap over the limit is made unlikely but not impossible.
        if (h > c.maxLeap)
            f -= 1.0f;
        if (h >= 3)
            f += (float) (h - 2) * (1.0f - c.stepBias) * -0.2f;

        // With ascending and strength 0.5 a step up gets 1.5 and a step down 0.75, before any leap
        // terms. The floor of 0.01 keeps a strong contour from turning a weight to 0 or below.
        weights[k] *= std::max (f * c.strength + 1.0f, 0.01f);
    }
}

// Turns the next motive entry into a note: degree, octave and pitch first, then the pitch
// corrections, then duration, velocity and expression. At the end it moves the motive on and may
// replace it.
NoteEvent Generator::generateNote (double onset)
{
    if (motive.empty())
        generateMotive();

    const auto& st = active();
    const auto& intervals = getScaleIntervals (st.scale.scaleName);
    const int count = intervals.empty() ? 7 : (int) intervals.size();
    const int root = st.scale.rootNote % 12;

    // phaseSteps lets the cycle differ from the motive: with 4 notes and 6 steps the entries 0, 1,
    // 2, 3, 0, 1 are played before the motive is renewed or developed.
    const int cycle = st.motive.phaseSteps > 0 ? st.motive.phaseSteps : (int) motive.size();
    // A copy, so the values used below do not depend on the motive list staying as it is.
    const MotiveNote entry = motive[(size_t) (motivePosition % (int) motive.size())];

    // Summed in 64 bits, so the three parts cannot overflow.
    const auto rawDegree = (std::int64_t) entry.degreeOffset + motiveBaseDegree + transposition;
    // Folded into the scale: with 7 degrees, 8 becomes 1, and -2 becomes 5. The octave is drawn
    // separately, so the fold does not raise or lower it.
    int degree = (int) (rawDegree % count);
    if (degree < 0)
        degree += count;

    const int baseOctave = std::clamp ((int) st.scale.baseOctave, lowestBaseOctave, highestBaseOctave);
    // Half the range goes to each side and the fraction is cut: a range of 3 gives one octave
    // below to one above, a range of 1 only the base octave.
    const int halfRange = std::clamp ((int) st.scale.octaveRange, 0, widestOctaveRange) / 2;
    const int octave = drawInt (rng, baseOctave - halfRange, baseOctave + halfRange);

    int pitch = degreeToPitch (intervals, degree, root, octave);
    // The corrections build on each other: first the register, then the pull after a chord change,
    // then the pull on strong beats. A different order gives different pitches.
    pitch = applyRegisterStability (pitch);
    pitch = applyVoiceLeading (pitch);
    pitch = applyMetricAwareness (pitch, onset);

    // Unlike the blends above, this moves the pitch fully onto a chord tone when the draw hits.
    // With a bias of 0 no draw is taken.
    if (st.harmony.useChordProgression && st.harmony.chordToneBias > 0.0f)
        if (st.harmony.chordToneBias > drawUniform (rng))
            pitch = nearestChordTone (pitch, degreeToPitch (intervals, chordDegreeNow() - 1, root, octave), intervals, 0, 127);

    const auto& ph = st.phrase;
    if (ph.phraseLength > 0.0 && ph.tensionArc >= TensionArc::rising && ph.tensionArc <= TensionArc::buildAndRelease)
    {
        const float o = (float) std::clamp (phrasePosition / ph.phraseLength, 0.0, 1.0);
        float a = 0.0f;
        switch (ph.tensionArc)
        {
            case TensionArc::rising:  a = o; break;
            case TensionArc::falling: a = 1.0f - o; break;
            case TensionArc::wave:    a = 0.5f + 0.5f * std::sin (6.28318f * o); break;
            // Rises to 1 over the first three quarters of the phrase and falls back to 0 in the
            // last: at 0.875 it is 0.5.
            default:                  a = o < 0.75f ? o / 0.75f : 1.0f - 4.0f * (o - 0.75f); break;
        }
        if (a > 0.5f)
        {
            const float u = drawUniform (rng);
            // At full tension, a draw of 0.9 gives 0.5 * 0.8 * 4 = 1.6, cut to one semitone up.
            // Below a tension of 0.75 the product stays under 1, so the pitch does not move.
            pitch += (int) ((a - 0.5f) * (2.0f * u - 1.0f) * 4.0f);
        }
    }

    pitch = clampPitch (pitch);
    // The final pitch enters a ring of the last eight, from which applyRegisterStability takes its
    // average.
    recentPitches[(size_t) recentIndex] = pitch;
    recentIndex = (recentIndex + 1) % 8;
    recentCount = std::min (recentCount + 1, 8);

    NoteEvent e;
    e.time = position;
    e.duration = pickDuration() * entry.durationFactor;
    e.pitch = pitch;
    e.velocity = std::clamp (pickVelocity() * entry.velocityFactor, 0.0f, 1.0f);
    e.channel = 1;
    e.timingOffset = 0.0;
    e.velocityVar = 0.0f;
    e.aftertouch = 0.0f;

    const auto& dyn = st.dynamics;
    // An empty or reversed range gives 0 and takes no draw.
    const auto between = [this] (float lo, float hi) { return hi > lo ? lo + (hi - lo) * drawUniform (rng) : 0.0f; };
    e.pressure = between (dyn.pressureMin, dyn.pressureMax);
    e.slide = between (dyn.slideMin, dyn.slideMax);
    e.pitchBend = between (dyn.pitchBendMin, dyn.pitchBendMax);

    lastDegree = degree;
    // Counts 0 to phraseLength - 1 and starts again; with a length of 1 or less it stays at 0.
    contourStep = contourStep + 1 >= st.contour.phraseLength ? 0 : contourStep + 1;

    // The end of the cycle: the repetition is counted before developMotive runs, because
    // transposing reads the count for its direction.
    if (++motivePosition >= cycle)
    {
        motivePosition = 0;
        ++motiveRepetitions;
        const float p = paramOr (developmentProbParam, 0.7f);
        if (p > drawUniform (rng))
            developMotive (st.motive.developmentMode);
        else
            generateMotive();
    }

    return e;
}

double Generator::pickDuration()
{
    const auto& r = active().rhythm;
    // The parameter scales the picked duration: 0.5 with a setting of 2 gives 1 beat, which the
    // caller then multiplies by the motive's factor.
    return (double) paramOr (durationParam, 1.0f) * pickWeighted (r.durations, r.durationWeights, rng, 0.0);
}

float Generator::pickVelocity()
{
    const auto& st = active();
    const float base = paramOr (velocityParam, st.dynamics.baseVelocity);
    // Both draws are taken before either is used, so the accent settings do not shift the draws
    // that follow.
    const float u1 = drawUniform (rng);
    const float u2 = drawUniform (rng);

    // With base 0.8, range 0.4 and a draw of 0.75 this gives 0.8 + 0.5 * 0.4 * 0.5 = 0.9, before
    // any accent.
    float v = base + (2.0f * u1 - 1.0f) * st.dynamics.velocityRange * 0.5f;
    if (u2 < st.dynamics.accentProbability)
        v += st.dynamics.accentAmount;

    v = randomizeVelocity (rng, v, paramOr (humanizeParam, st.humanization));
    return std::clamp (v, 0.0f, 1.0f);
}

// Pulls the pitch towards the octave of the same note that lies nearest the average of the recent
// pitches. Pitch 76 with average 60 and strength 0.7 aims at 64: 44.8 + 22.8 = 67.6, so 68.
int Generator::applyRegisterStability (int pitch) const
{
    const float s = paramOr (registerStabilityParam, 0.7f);
    // Without recent pitches there is no average, and the division below would be by 0.
    if (s < 0.01f || recentCount == 0)
        return pitch;

    int sum = 0;
    for (int i = 0; i < recentCount; ++i)
        sum += recentPitches[(size_t) i];
    const int average = sum / recentCount;

    const int pitchClass = pitch % 12;
    // Keeps the candidates within 127: class 7 reaches 7 + 120 = 127, while class 8 has to stop at
    // 8 + 108 = 116.
    const int highestK = pitchClass <= 7 ? 10 : 9;
    int best = pitchClass;
    for (int k = 1; k <= highestK; ++k)
    {
        const int candidate = pitchClass + 12 * k;
        // The strict comparison keeps the lower octave on a tie.
        if (std::abs (candidate - average) < std::abs (best - average))
            best = candidate;
    }

    return clampPitch (roundHalfAway ((float) best * s + (1.0f - s) * (float) pitch));
}

// Acts only while pendingVoiceLeading is above 0. At strength 0.5, pitch 62 with target 64 becomes
// 63.
int Generator::applyVoiceLeading (int pitch)
{
    if (pendingVoiceLeading <= 0)
        return pitch;

    const auto& st = active();
    const float s = paramOr (voiceLeadingParam, 0.5f);
    const auto& intervals = getScaleIntervals (st.scale.scaleName);
    const int chordRoot = degreeToPitch (intervals, chordDegreeNow() - 1, st.scale.rootNote % 12, 0);
    const int target = nearestChordTone (pitch, chordRoot, intervals, 0, 127);
    // Each note uses up one pull, so the effect ends by itself after one or two notes.
    --pendingVoiceLeading;
    return clampPitch (roundHalfAway ((float) target * s + (1.0f - s) * (float) pitch));
}

int Generator::applyMetricAwareness (int pitch, double onset) const
{
    const float s = paramOr (metricAwarenessParam, 0.5f);
    if (s < 0.01f)
        return pitch;

    const auto& st = states[(size_t) activeState.load (std::memory_order_relaxed)];
    const float m = getMetricWeight (onset);
    // Weak onsets and states without a progression keep their pitch.
    if (m <= 0.5f || ! st.harmony.useChordProgression)
        return pitch;

    const auto& intervals = getScaleIntervals (st.scale.scaleName);
    const int chordRoot = degreeToPitch (intervals, chordDegreeNow() - 1, st.scale.rootNote % 12, 0);
    const int target = nearestChordTone (pitch, chordRoot, intervals, 0, 127);
    // The strength counts in proportion to the beat's weight: strength 0.5 at weight 1 moves 60
    // halfway to a target of 64, giving 62.
    return clampPitch (roundHalfAway ((float) target * s * m + (1.0f - s * m) * (float) pitch));
}

// Changes the motive's entries but not their number, so motivePosition stays valid when a phrase
// end calls this in mid-motive.
void Generator::developMotive (int mode)
{
    if (motive.empty())
        return;

    const float va = paramOr (variationAmountParam, 0.3f);
    motiveScratch = motive;

    switch (mode)
    {
        case DevelopmentMode::transpose:
        {
            int a = drawInt (rng, 1, 3);
            // Odd repetitions move up and even ones down, so successive developments alternate.
            if (motiveRepetitions % 2 == 0)
                a = -a;
            transposition += a;
            for (auto& entry : motiveScratch)
                entry.degreeOffset += a;
            break;
        }
        case DevelopmentMode::invert:
            // Mirrors the motive around its base degree: an offset of 2 becomes -2.
            for (auto& entry : motiveScratch)
                entry.degreeOffset = -entry.degreeOffset;
            break;
        case DevelopmentMode::retrograde:
            std::reverse (motiveScratch.begin(), motiveScratch.end());
            break;
        case DevelopmentMode::augment:
            // Works on the stored factors, so repeated developments add up: twice gives 2.25.
            for (auto& entry : motiveScratch)
                entry.durationFactor *= 1.5;
            break;
        case DevelopmentMode::diminish:
            for (auto& entry : motiveScratch)
                entry.durationFactor *= 0.667;
            break;
        case DevelopmentMode::vary:
        {
            // At a variation of 0.3 the durations are scaled by 0.91 to 1.09 and the velocities by
            // 0.94 to 1.06.
            const double lowDuration = 1.0 - 0.3 * (double) va, highDuration = 1.0 + 0.3 * (double) va;
            const float lowVelocity = 1.0f - 0.2f * va, highVelocity = 1.0f + 0.2f * va;
            for (auto& entry : motiveScratch)
            {
                if (va > drawUniform (rng))
                    entry.degreeOffset += drawInt (rng, -2, 2);
                entry.durationFactor *= lowDuration + drawUniformDouble (rng) * (highDuration - lowDuration);
                entry.velocityFactor *= lowVelocity + drawUniform (rng) * (highVelocity - lowVelocity);
            }
            break;
        }
        default:
            break;
    }

    // Swapping instead of assigning keeps the reserved memory of both lists in use.
    std::swap (motive, motiveScratch);
}

//==============================================================================
// Learning, capturing and filling

std::unique_ptr<Pattern> Generator::captureAsPattern (double lengthBeats)
{
    // reset takes the same lock again below, so nodeMutex has to allow the same thread to enter
    // twice.
    const GraphLock lock (nodeMutex);

    // Not a number records nothing; a huge length is shortened so the capture ends.
    const double length = std::isfinite (lengthBeats) ? std::min (lengthBeats, longestCaptureBeats) : 0.0;

    auto capture = std::make_unique<Pattern>();
    capture->states[(size_t) capture->getActiveState()].length = std::max (length, shortestCapture);
    capture->name = name + " (frozen)";

    const double keptPosition = position, keptPreviousPosition = previousPosition;
    // Done while the real sink is still in place, so notes sounding there get their note-offs
    // before the collector takes over.
    reset();
    setRandomSeed (getRandomSeed());

    std::vector<PatternNote> collected;
    auto previousSink = std::move (onNoteEvent);
    onNoteEvent = [&collected] (const NoteEvent& e)
    {
        if (e.isNoteOn)
            collected.push_back (toPatternNote (e));
    };

    // A loop listener (a Sequencer) would switch states at every wrap of the capture, and each
    // switch sends the position back to the start: the capture would change the live state and
    // might never end. It is set aside like the sink and hears nothing of the capture.
    auto previousLoopListener = std::move (onLoopCompleted);
    onLoopCompleted = nullptr;

    // Hundreds of 0.01 steps add up to a hair below the length; stopping within that hair keeps a
    // further tick from recording the next loop's first note, folded onto the start. The step
    // count bounds the work whatever happens to the position.
    const auto maxCaptureTicks = (std::int64_t) std::ceil (length / captureTick) + 1;
    for (std::int64_t i = 0; i < maxCaptureTicks && length - position > positionTolerance; ++i)
        tick (captureTick);

    // Both listeners go back before the lock is released, so other holders of the lock never meet
    // the collector.
    onLoopCompleted = std::move (previousLoopListener);
    onNoteEvent = std::move (previousSink);
    position = keptPosition;
    previousPosition = keptPreviousPosition;

    // Notes still held were started at the collector, not at the receiver: ending them later
    // through the real sink would send note-offs for notes it never heard.
    heldNotes.clear();
    publish();

    auto& notes = capture->states[(size_t) capture->getActiveState()].notes;
    for (auto note : collected)
    {
        // Folds a start at or past the length to the front: 4.005 in a capture of 4 beats becomes
        // 0.005. A length of 0 or less records nothing, so no division by 0 occurs here.
        note.start = std::fmod (note.start, length);
        notes.push_back (note);
    }
    capture->sortNotes();
    return capture;
}

void Generator::learnFromPattern (const Pattern& pattern)
{
    const GraphLock lock (nodeMutex);
    const auto a = analyseNotes (pattern.copyNotes (pattern.getActiveState()));
    if (a.transitions.empty() && a.degreeWeights.empty())
        return;

    auto& st = active();
    st.scale.scaleName = a.detectedScale;
    // generateNote uses the root modulo 12, so the added 60 does not change the key.
    st.scale.rootNote = a.detectedRoot + 60;
    // Pitches from 50 to 74 span 24 semitones: 24 / 12 + 1 gives 3 octaves.
    st.scale.octaveRange = std::max ((a.pitchMax - a.pitchMin) / 12, 0) + 1;
    st.scale.baseOctave = a.baseOctave;
    if (! a.degreeWeights.empty())
        st.scale.degreeWeights = a.degreeWeights;

    learnRhythmDynamicsAndPhrase (st, a);

    // A shape outside the known ones leaves the present shape in place.
    if (a.contourShape >= ContourShape::free && a.contourShape <= ContourShape::pendulum)
        st.contour.shape = a.contourShape;
    st.contour.strength = a.contourStrength;
    st.contour.stepBias = a.stepwiseRatio;

    st.motive.motiveLength = a.motiveLength;
}

void Generator::learnFromRhythm (const Rhythm& drums)
{
    const GraphLock lock (nodeMutex);
    const auto a = analyseRhythm (drums);
    // A Rhythm without hits gives the fresh portrait, whose density is not 0; it has no degree
    // weights, so it is recognised here and changes nothing.
    if (a.transitions.empty() && a.degreeWeights.empty())
        return;

    // Drums have no usable key or melody, so scale, contour and motive stay as they are.
    learnRhythmDynamicsAndPhrase (active(), a);
}

void Generator::fillPatternStates (Pattern& pattern, int count, double lengthBeats)
{
    // Fills no more than the free slots; a count of 0 or less, or a full pattern, makes the loops
    // below do nothing.
    const int n = std::min (Pattern::maxStates - pattern.getNumStates(), count);

    std::uint64_t base;
    {
        const GraphLock lock (nodeMutex);
        base = getRandomSeed();
        if (base == 0)
            base = rng();
    }

    for (int i = 0; i < n; ++i)
    {
        std::unique_ptr<Pattern> capture;
        {
            // Seeding and capture share one lock, so no tick can take draws in between. The lock
            // is released between fills, which lets the clock thread in.
            const GraphLock lock (nodeMutex);
            setRandomSeed (base + (std::uint64_t) (i + 1) * seedStep);
            capture = captureAsPattern (lengthBeats);
        }
        {
            const GraphLock lock (nodeMutex);
            pattern.addStateFromNotes (capture->copyNotes (capture->getActiveState()), lengthBeats);
        }
    }
}

// Varies the active drum pattern instead of playing the node. Apart from a possible draw for the
// base it leaves the node's random generator alone, so the variations are worked out without the
// lock.
void Generator::fillRhythmStates (Rhythm& drums, int count, double lengthBeats)
{
    const int n = std::min (Rhythm::maxStates - drums.getNumStates(), count);

    std::vector<PatternNote> source;
    std::uint64_t base;
    {
        const GraphLock lock (nodeMutex);
        source = drums.getActiveStateNotes();
        base = getRandomSeed();
        if (base == 0)
            base = rng();
    }

    for (int i = 0; i < n; ++i)
    {
        NodeRng variation (base + (std::uint64_t) (i + 1) * seedStep);
        // Later fills stray further: with four fills the intensity is 0.3, 0.425, 0.55 and 0.675.
        const float intensity = (float) i / (float) std::max (n, 1) * 0.5f + 0.3f;
        auto notes = source;

        // In the first fill about 18 in 100 notes (0.3 * 0.6) change velocity, each by at most
        // 0.15.
        for (auto& note : notes)
            if (intensity * 0.6f > drawUniform (variation))
                note.velocity = std::clamp (note.velocity + (drawUniform (variation) - 0.5f) * 0.3f, 0.0f, 1.0f);

        // About half of the fills also lose notes; at intensity 0.3 each note then goes with a
        // chance of 0.09.
        if (drawUniform (variation) < 0.5f)
        {
            const float dropChance = intensity * 0.3f;
            size_t kept = 0;
            for (size_t k = 0; k < notes.size(); ++k)
                if (! (drawUniform (variation) < dropChance))
                    notes[kept++] = notes[k];
            notes.resize (kept);
        }

        if (! notes.empty())
        {
            const float ghostChance = intensity * 0.25f;
            // Taken before ghosts are appended, so a ghost does not produce another ghost.
            const size_t present = notes.size();
            for (size_t k = 0; k < present; ++k)
            {
                // The ghost has to start before the end: at length 4, a note at 3.75 gets none.
                if (ghostChance > drawUniform (variation) && lengthBeats > notes[k].start + 0.25)
                {
                    // Copied first, because push_back may move the list's memory while the source
                    // note lies in it.
                    auto ghost = notes[k];
                    ghost.start += 0.25;
                    ghost.velocity = std::clamp (ghost.velocity * 0.6f, 0.0f, 1.0f);
                    notes.push_back (ghost);
                }
            }
        }

        // The ghosts stand at the end of the list and have to be sorted in. The stable sort keeps
        // notes with equal starts in their order.
        std::stable_sort (notes.begin(), notes.end(), [] (const PatternNote& a, const PatternNote& b) { return a.start < b.start; });

        const GraphLock lock (nodeMutex);
        drums.addStateFromNotes (notes, lengthBeats);
    }
}

} // namespace orvel
