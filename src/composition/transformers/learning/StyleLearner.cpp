/*
 * Learns a statistical style from notes and uses it in two ways: to bend the pitch and velocity of
 * incoming notes, or to emit new notes as beats pass. Notes reach learnStep() from transform() or
 * observe(), which update the profile and then the list of recent notes; learnFromNotes() swaps in
 * a whole profile instead. tick() turns elapsed beats into notes, drawing pitch, duration and
 * velocity from that profile. The profile and recent notes are touched under profileLock, which is
 * not re-entrant, so a method holding it must not call another that takes it.
 */
#include "composition/transformers/learning/StyleLearner.h"

#include "base/TreeValues.h"
#include "composition/transformers/TransformerSettings.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace orvel
{

namespace
{
namespace StyleLearnerKeys
{
// These names are the saved format: after a rename, restoreState() no longer finds the old
// property and falls back to its default.
const juce::Identifier order ("order");
const juce::Identifier mode ("mode");
const juce::Identifier temperature ("temperature");
const juce::Identifier similarity ("similarity");
const juce::Identifier pitchHistogram ("pitchHistogram");
const juce::Identifier detectedRoot ("detectedRoot");
const juce::Identifier detectedScale ("detectedScale");
const juce::Identifier velocityMean ("velocityMean");
const juce::Identifier velocityStdDev ("velocityStdDev");
const juce::Identifier noteDensity ("noteDensity");
const juce::Identifier baseOctave ("baseOctave");
const juce::Identifier pitchMin ("pitchMin");
const juce::Identifier pitchMax ("pitchMax");
const juce::Identifier accentProbability ("accentProbability");
const juce::Identifier accentAmount ("accentAmount");
const juce::Identifier commonDurations ("commonDurations");
const juce::Identifier durationWeights ("durationWeights");
const juce::Identifier transitions ("StyleTransitions");
const juce::Identifier context ("Context");
const juce::Identifier pitchClasses ("pitchClasses");
const juce::Identifier lastInterval ("lastInterval");
const juce::Identifier durationBucket ("durationBucket");
const juce::Identifier entry ("E");
const juce::Identifier pc ("pc");
const juce::Identifier iv ("iv");
const juce::Identifier db ("db");
const juce::Identifier vel ("vel");
const juce::Identifier cnt ("cnt");
} // namespace StyleLearnerKeys

constexpr const char* similarityId = "similarity";

constexpr int numDurationBuckets = 5;
/** Entries one key can hold: one per pitch class and duration bucket. */
constexpr size_t maxEntriesPerKey = 12 * numDurationBuckets;
constexpr double minimumGeneratedStep = 0.0625;
constexpr double fallbackDuration = 0.5;
constexpr int fallbackPitch = 60;

// The second modulo brings negative input into 0..11: -1 % 12 is -1, and adding 12 gives class 11.
int pitchClassOf (int pitch) { return ((pitch % 12) + 12) % 12; }

// The 64-bit parameter lets callers pass a sum of two ints or a rounded float without int overflow
// before the clamp.
int clampPitch (std::int64_t pitch) { return (int) std::clamp<std::int64_t> (pitch, 0, 127); }

juce::String joinNumbers (const float* values, size_t count, int decimals)
{
    juce::StringArray pieces;
    for (size_t i = 0; i < count; ++i)
        pieces.add (juce::String (values[i], decimals));
    return pieces.joinIntoString (",");
}

// An empty text gives no pieces at all, so an empty saved list comes back as an empty list.
juce::StringArray splitList (const juce::String& text)
{
    return juce::StringArray::fromTokens (text, ",", "");
}

/** A piece of a saved list as a number; the fallback when it is not finite. */
double pieceValue (const juce::String& piece, double fallback)
{
    // Text that is not a number reads as 0 here, not as the fallback, which replaces only
    // infinities and NaN.
    const double value = piece.trim().getDoubleValue();
    return std::isfinite (value) ? value : fallback;
}

/** The same for a value kept as a float, which a finite double can still overflow. */
float pieceFloatValue (const juce::String& piece, float fallback)
{
    const auto value = (float) pieceValue (piece, fallback);
    return std::isfinite (value) ? value : fallback;
}
} // namespace

StyleLearner::StyleLearner()
    : Transformer ("Style Learner")
{
    numNoteInputs = 2;
    addParameter (temperatureId, "Temperature", 0.0f, 1.0f, temperature);
    addParameter (similarityId, "Similarity", 0.0f, 1.0f, similarity);
}

//==============================================================================
void StyleLearner::appendRecent (const PatternNote& note)
{
    recentNotes.push_back (note);
    // Drops from the front, so the newest notes stay. No lock is taken here: learnStep() and
    // generateNextPitch() already hold profileLock when they call.
    if (recentNotes.size() > maxRecentNotes)
        recentNotes.erase (recentNotes.begin(), recentNotes.end() - (std::ptrdiff_t) maxRecentNotes);
}

void StyleLearner::learnStep (const NoteEvent& event)
{
    const auto note = toPatternNote (event);
    const ProfileLock lock (profileLock);
    // The update has to come before appendRecent(): it must see only the notes that preceded this
    // one as its context.
    updateStyleProfile (profile, note, recentNotes, order);
    appendRecent (note);
}

void StyleLearner::learnFromNotes (const std::vector<PatternNote>& notes)
{
    if (notes.empty())
        return;

    // Analysed outside the lock, so the clock thread never spins through an analysis.
    auto analysed = analyseNotes (notes);
    // Only the profile is exchanged. recentNotes stays, so generation carries on from the last
    // pitches heard or generated.
    const ProfileLock lock (profileLock);
    profile = std::move (analysed);
}

// Learns from note-ons whatever the mode. The first one also ends learning from port 0, until
// reset() or restoreState() lowers the flag again.
void StyleLearner::observe (const NoteEvent& event)
{
    if (! event.isNoteOn)
        return;

    learnsFromInput1.store (true);
    countNoteOn();
    learnStep (event);
}

bool StyleLearner::transform (NoteEvent& event)
{
    // exchange() consumes the request, so one request clears once. It stands before the note-on
    // test so that a note-off can carry out the clear too.
    if (clearRequested.exchange (false))
    {
        const ProfileLock lock (profileLock);
        profile = StyleAnalysis();
        recentNotes.clear();
    }

    if (! event.isNoteOn)
        return true;

    // With port 1 silent, the mode decides: learn records the note and passes it on unchanged,
    // learnAndTransform records it and goes on to reshape it, transformOnly goes straight to
    // reshaping, and generate lets it pass untouched.
    if (! learnsFromInput1.load())
    {
        if (mode == learn)
        {
            learnStep (event);
            return true;
        }
        if (mode == learnAndTransform)
            learnStep (event);
        else if (mode != transformOnly)
            return true;
    }

    // The mean is copied out in its own scope because nearestLikelyPitch() takes profileLock
    // itself; calling it with the lock still held would spin forever.
    float velocityMean = 0.0f;
    {
        const ProfileLock lock (profileLock);
        if (profile.transitions.empty())
            return true;
        velocityMean = profile.velocityMean;
    }

    const float s = effectiveSetting (*this, similarityId, similarity);
    const int likely = nearestLikelyPitch (event.pitch);
    // A linear blend between the played and the likely pitch. With s = 0.5, a played 61 and a
    // likely 60 give 60.5, which llround() takes away from zero to 61; with s = 0.7 they give
    // 60.3, hence 60.
    const float pulled = (float) likely * s + (1.0f - s) * (float) event.pitch;
    event.pitch = clampPitch (std::llround (pulled));
    // The learned mean gets a weight of s / 2, so even full similarity keeps half of the played
    // velocity. With s = 0.7, velocity 1.0 and mean 0.6 the result is 0.65 + 0.21 = 0.86. The
    // lower bound keeps a note-on above zero.
    event.velocity = std::clamp ((1.0f - s * 0.5f) * event.velocity + s * velocityMean * 0.5f, 0.01f, 1.0f);
    return true;
}

int StyleLearner::nearestLikelyPitch (int pitch) const
{
    // Offsets tried nearest first, each weighted by e^(-distance / 2).
    static constexpr int offsets[] = { 0, 1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6 };
    // Indexed by the absolute offset, 0..6. Six semitones either way reach all twelve pitch
    // classes.
    static constexpr float distanceWeights[] = { 1.0f, 0.60653067f, 0.36787945f, 0.22313017f,
                                                 0.13533528f, 0.082085f, 0.049787067f };

    const int pc = pitchClassOf (pitch);
    // The C at or below the pitch. For pitch 71 it is 60, so if the offset +1 wins, class 0 is
    // placed at 60 and not at 72.
    const int base = pitch - pc;

    const ProfileLock lock (profileLock);
    // Frequency is traded against distance. For pitch 61 with 0.05 in class 1, 0.2 in class 0 and
    // nothing elsewhere, the scores are 0.05 and 0.2 * 0.607 = 0.12, so the result is 60.
    const auto scoreOf = [&] (int offset)
    {
        return profile.pitchHistogram[(size_t) pitchClassOf (pc + offset)] * distanceWeights[std::abs (offset)];
    };

    int bestOffset = 0;
    float bestScore = std::max (scoreOf (0), -1.0f);
    for (const int offset : offsets)
    {
        const float score = scoreOf (offset);
        // Strictly greater, so a tie goes to the offset tried earlier: the nearer one, or the
        // upper of two equally near. With an empty histogram the pitch keeps its own class.
        if (score > bestScore)
        {
            bestScore = score;
            bestOffset = offset;
        }
    }

    // The chosen class in the octave of the pitch, not the pitch plus the offset.
    return base + pitchClassOf (pc + bestOffset);
}

// Builds a key from the recent notes, finds its outcomes, draws one by weighted count and appends
// the result to recentNotes, so each generated note becomes context for the next. The lock is held
// throughout. An empty table returns the fallback pitch and appends nothing.
int StyleLearner::generateNextPitch()
{
    const ProfileLock lock (profileLock);

    const auto& table = profile.transitions;
    if (table.empty())
        return fallbackPitch;

    const size_t length = (size_t) std::max (order, 0);
    const size_t available = std::min (length, recentNotes.size());

    StyleContext key;
    // With fewer recent notes than the order asks for, the front is filled with class 0: order 2
    // and a single recent pitch 64 give the classes 0, 4.
    key.pitchClasses.assign (length - available, 0);
    for (size_t i = recentNotes.size() - available; i < recentNotes.size(); ++i)
        key.pitchClasses.push_back (pitchClassOf (recentNotes[i].pitch));
    // Intervals are limited to an octave: 60 then 67 gives 7, while 48 then 72 gives 12.
    if (recentNotes.size() >= 2)
        key.lastInterval = std::clamp (recentNotes.back().pitch - recentNotes[recentNotes.size() - 2].pitch, -12, 12);
    if (! recentNotes.empty())
        key.durationBucket = getDurationBucket (recentNotes.back().duration);

    auto found = table.find (key);
    if (found == table.end())
    {
        // The first key with the same pitch classes, in map order.
        StyleContext first { key.pitchClasses, INT_MIN, INT_MIN };
        found = table.lower_bound (first);
        // lower_bound() may land on a key with other pitch classes, so they are compared again. If
        // they differ, a random key is taken; the table is known not to be empty here.
        if (found == table.end() || found->first.pitchClasses != key.pitchClasses)
        {
            found = table.begin();
            std::advance (found, drawInt (rng, 0, (int) table.size() - 1));
        }
    }

    const auto& candidates = found->second;
    const bool fromRecent = ! recentNotes.empty();
    // An interval from the last recent pitch when there is one, otherwise a pitch class in the
    // learned base octave. After pitch 60 an interval of -5 gives 55; with no recent note, octave
    // 4 and class 7 give 48 + 7 = 55. The sum is 64-bit because a restored baseOctave is not
    // range-checked.
    const auto candidatePitch = [&] (const StyleOutcome& outcome)
    {
        return fromRecent ? clampPitch ((std::int64_t) recentNotes.back().pitch + outcome.iv)
                          : clampPitch ((std::int64_t) profile.baseOctave * 12 + outcome.pc);
    };

    int chosen = 0;
    if (! candidates.empty())
    {
        const float e = temperatureExponent (effectiveSetting (*this, temperatureId, temperature));
        // The exponent sharpens or flattens the counts: 3 and 1 are weighted 3 to 1 at e = 1, 9 to
        // 1 at e = 2, and almost alike as e nears 0.
        const auto weightOf = [e] (const StyleOutcome& outcome) { return std::pow ((float) outcome.cnt, e); };

        float sum = 0.0f;
        for (const auto& outcome : candidates)
            sum += weightOf (outcome);

        // A point along the summed weights. With weights 3 and 1, a draw of 0.5 gives 2.0 and
        // picks the first outcome; 0.8 gives 3.2 and picks the second.
        float target = sum * drawUniformBelowOne (rng);
        if (std::isnan (target))
            target = 0.0f;   // an infinite sum times a zero draw: take the first candidate

        // Stands as the result should no running sum reach the target.
        chosen = candidatePitch (candidates.back());
        float running = 0.0f;
        for (const auto& outcome : candidates)
        {
            running += weightOf (outcome);
            if (running >= target)
            {
                chosen = candidatePitch (outcome);
                break;
            }
        }
    }

    // This entry serves as context only. Its duration is the fixed fallback, not the one tick()
    // draws afterwards, so a key built right after it uses the duration bucket of half a beat.
    PatternNote generated;
    generated.start = 0.0;
    generated.duration = fallbackDuration;
    generated.pitch = chosen;
    generated.velocity = profile.velocityMean;
    generated.channel = 1;
    appendRecent (generated);
    return chosen;
}

float StyleLearner::generateVelocity()
{
    const ProfileLock lock (profileLock);

    // With mean 0.8 and deviation 0.1, a normal draw of 1.5 gives 0.95; an accent of 0.2 would
    // lift that to 1.15, which the clamp brings down to 1.0.
    float v = profile.velocityMean + profile.velocityStdDev * drawNormal (rng);
    if (profile.accentProbability > drawUniformBelowOne (rng))
        v += profile.accentAmount;
    return std::clamp (v, 0.01f, 1.0f);
}

void StyleLearner::tick (double deltaBeats)
{
    // The base class receives its tick in each mode, before the early returns below.
    Transformer::tick (deltaBeats);

    // An infinite delta would keep the loop below running forever, and a NaN would stay in
    // beatAccumulator and stop generation until it is reset.
    if (mode != generate || ! enabled || ! std::isfinite (deltaBeats))
        return;

    float density = 0.0f;
    {
        const ProfileLock lock (profileLock);
        if (profile.transitions.empty())
            return;
        density = profile.noteDensity;
    }

    // Density is in notes per beat: 2 gives a step of 0.5 beats. A density of 0.01 or less gives
    // one note per beat, and the minimum step allows at most 16 per beat. The step must stay
    // positive for the loop to end.
    const double step = std::max (density > 0.01f ? 1.0 / (double) density : 1.0, minimumGeneratedStep);

    beatAccumulator += deltaBeats;
    // One tick may owe several notes: 1.2 beats at a step of 0.5 produce two and leave 0.2 for the
    // next tick.
    while (beatAccumulator >= step)
    {
        beatAccumulator -= step;

        const int pitch = generateNextPitch();

        double duration = fallbackDuration;
        {
            // The lock is taken anew for each draw, so another thread may replace the profile
            // between them; hence the check for an empty list here.
            const ProfileLock lock (profileLock);
            if (! profile.commonDurations.empty())
                duration = pickWeighted (profile.commonDurations, profile.durationWeights, rng, fallbackDuration);
        }

        const float velocity = generateVelocity();

        NoteEvent on;
        on.time = 0.0;
        on.duration = duration;
        on.pitch = clampPitch (pitch);
        on.velocity = velocity;
        on.channel = 1;
        on.isNoteOn = true;
        emit (on);
        countNoteOn();

        // The note-off is copied from the note-on, so it carries the same pitch and channel, and
        // follows after the drawn duration.
        auto off = on;
        off.isNoteOn = false;
        emitDelayed (off, duration);
    }
}

// Forgets the playing position but keeps the learned profile. With no recent notes, the next
// generated pitch starts from the base octave, and port 0 may be learned from again.
void StyleLearner::reset()
{
    Transformer::reset();

    const ProfileLock lock (profileLock);
    recentNotes.clear();
    beatAccumulator = 0.0;
    learnsFromInput1.store (false);
}

//==============================================================================
StyleAnalysis StyleLearner::getProfile() const
{
    const ProfileLock lock (profileLock);
    return profile;
}

int StyleLearner::getNumTransitionKeys() const
{
    const ProfileLock lock (profileLock);
    return (int) profile.transitions.size();
}

juce::String StyleLearner::getSummaryText() const
{
    // For example "o2 t0.50  37 ctx".
    return "o" + juce::String (order) + " t" + juce::String (storedSetting (*this, temperatureId, temperature), 2)
         + "  " + juce::String (getNumTransitionKeys()) + " ctx";
}

juce::ValueTree StyleLearner::saveState() const
{
    const GraphReadLock lock (nodeMutex);

    auto tree = Transformer::saveState();
    tree.setProperty (StyleLearnerKeys::order, order, nullptr);
    tree.setProperty (StyleLearnerKeys::mode, mode, nullptr);
    tree.setProperty (StyleLearnerKeys::temperature, (double) storedSetting (*this, temperatureId, temperature), nullptr);
    tree.setProperty (StyleLearnerKeys::similarity, (double) storedSetting (*this, similarityId, similarity), nullptr);

    // Taken after nodeMutex, the order restoreState() uses too, and held to the end so that all
    // saved values belong to one profile. recentNotes is not saved.
    const ProfileLock profileGuard (profileLock);
    const auto& p = profile;
    // Three decimals are kept, so a histogram value below 0.0005 comes back as 0.
    tree.setProperty (StyleLearnerKeys::pitchHistogram, joinNumbers (p.pitchHistogram.data(), p.pitchHistogram.size(), 3), nullptr);
    tree.setProperty (StyleLearnerKeys::detectedRoot, p.detectedRoot, nullptr);
    tree.setProperty (StyleLearnerKeys::detectedScale, p.detectedScale, nullptr);
    tree.setProperty (StyleLearnerKeys::velocityMean, (double) p.velocityMean, nullptr);
    tree.setProperty (StyleLearnerKeys::velocityStdDev, (double) p.velocityStdDev, nullptr);
    tree.setProperty (StyleLearnerKeys::noteDensity, (double) p.noteDensity, nullptr);
    tree.setProperty (StyleLearnerKeys::baseOctave, p.baseOctave, nullptr);
    tree.setProperty (StyleLearnerKeys::pitchMin, p.pitchMin, nullptr);
    tree.setProperty (StyleLearnerKeys::pitchMax, p.pitchMax, nullptr);
    tree.setProperty (StyleLearnerKeys::accentProbability, (double) p.accentProbability, nullptr);
    tree.setProperty (StyleLearnerKeys::accentAmount, (double) p.accentAmount, nullptr);

    juce::StringArray durations;
    for (const double d : p.commonDurations)
        durations.add (juce::String (d, 4));
    tree.setProperty (StyleLearnerKeys::commonDurations, durations.joinIntoString (","), nullptr);
    tree.setProperty (StyleLearnerKeys::durationWeights, joinNumbers (p.durationWeights.data(), p.durationWeights.size(), 4), nullptr);

    // One Context child per key, with one E child per outcome beneath it.
    juce::ValueTree transitions (StyleLearnerKeys::transitions);
    for (const auto& [key, outcomes] : p.transitions)
    {
        juce::StringArray classes;
        for (const int c : key.pitchClasses)
            classes.add (juce::String (c));

        juce::ValueTree context (StyleLearnerKeys::context);
        context.setProperty (StyleLearnerKeys::pitchClasses, classes.joinIntoString (","), nullptr);
        context.setProperty (StyleLearnerKeys::lastInterval, key.lastInterval, nullptr);
        context.setProperty (StyleLearnerKeys::durationBucket, key.durationBucket, nullptr);
        for (const auto& outcome : outcomes)
        {
            juce::ValueTree e (StyleLearnerKeys::entry);
            e.setProperty (StyleLearnerKeys::pc, outcome.pc, nullptr);
            e.setProperty (StyleLearnerKeys::iv, outcome.iv, nullptr);
            e.setProperty (StyleLearnerKeys::db, outcome.db, nullptr);
            e.setProperty (StyleLearnerKeys::vel, (double) outcome.vel, nullptr);
            e.setProperty (StyleLearnerKeys::cnt, outcome.cnt, nullptr);
            context.appendChild (e, nullptr);
        }
        transitions.appendChild (context, nullptr);
    }
    tree.appendChild (transitions, nullptr);
    return tree;
}

void StyleLearner::restoreState (const juce::ValueTree& tree)
{
    const GraphLock lock (nodeMutex);

    Transformer::restoreState (tree);

    // Keys are padded to `order` pitch classes on every generated note: kept to the editor's range.
    order = std::clamp (readTreeInt (tree, StyleLearnerKeys::order, 2), 1, maxOrder);
    // Kept as read: tick() generates nothing for a mode it does not know.
    mode = readTreeInt (tree, StyleLearnerKeys::mode, learnAndTransform);
    temperature = std::clamp (readTreeFloat (tree, StyleLearnerKeys::temperature, 0.5f), 0.0f, 1.0f);
    setParameterValue (temperatureId, temperature);
    similarity = std::clamp (readTreeFloat (tree, StyleLearnerKeys::similarity, 0.7f), 0.0f, 1.0f);
    setParameterValue (similarityId, similarity);

    // Filled completely before profileLock is taken, so the clock thread never meets a
    // half-restored profile and does not wait for the parsing.
    StyleAnalysis restored;

    const auto histogram = splitList (readTreeString (tree, StyleLearnerKeys::pitchHistogram));
    for (int i = 0; i < std::min (histogram.size(), 12); ++i)
        restored.pitchHistogram[(size_t) i] = std::max (0.0f, pieceFloatValue (histogram[i], 0.0f));

    restored.detectedRoot = readTreeInt (tree, StyleLearnerKeys::detectedRoot, 0);
    restored.detectedScale = readTreeString (tree, StyleLearnerKeys::detectedScale, "Major");
    restored.velocityMean = readTreeFloat (tree, StyleLearnerKeys::velocityMean, 0.8f);
    restored.velocityStdDev = readTreeFloat (tree, StyleLearnerKeys::velocityStdDev, 0.1f);
    restored.noteDensity = readTreeFloat (tree, StyleLearnerKeys::noteDensity, 2.0f);
    restored.baseOctave = readTreeInt (tree, StyleLearnerKeys::baseOctave, 4);
    restored.pitchMin = readTreeInt (tree, StyleLearnerKeys::pitchMin, 60);
    restored.pitchMax = readTreeInt (tree, StyleLearnerKeys::pitchMax, 72);
    restored.accentProbability = readTreeFloat (tree, StyleLearnerKeys::accentProbability, 0.1f);
    restored.accentAmount = readTreeFloat (tree, StyleLearnerKeys::accentAmount, 0.2f);

    // One common duration per duration bucket at most, as the analysis makes them; each with the
    // weight of the same index, or 1, so both lists keep the same length.
    const auto durations = splitList (readTreeString (tree, StyleLearnerKeys::commonDurations));
    const auto weights = splitList (readTreeString (tree, StyleLearnerKeys::durationWeights));
    for (int i = 0; i < std::min (durations.size(), numDurationBuckets); ++i)
    {
        restored.commonDurations.push_back (pieceValue (durations[i], fallbackDuration));
        restored.durationWeights.push_back (i < weights.size() ? std::max (0.0f, pieceFloatValue (weights[i], 1.0f)) : 1.0f);
    }

    // A saved table is outside input: only keys and entries that learning can make are read
    // (at most maxOrder pitch classes 0..11, intervals -12..12, buckets 0..4, one entry per class
    // and bucket), so a restored table is no larger than a learned one can become.
    for (const auto& child : tree.getChildWithName (StyleLearnerKeys::transitions))
    {
        const auto classes = splitList (readTreeString (child, StyleLearnerKeys::pitchClasses));
        // Shorter keys are accepted. Lookup keys have exactly `order` classes, so a key of another
        // length can be reached only through the random pick.
        if (classes.size() > maxOrder)
            continue;

        StyleContext key;
        bool valid = true;
        for (const auto& piece : classes)
        {
            const int c = piece.trim().getIntValue();
            valid = valid && juce::isPositiveAndBelow (c, 12);
            key.pitchClasses.push_back (c);
        }
        key.lastInterval = readTreeInt (child, StyleLearnerKeys::lastInterval, 0);
        key.durationBucket = readTreeInt (child, StyleLearnerKeys::durationBucket, 0);
        if (! valid || key.lastInterval < -12 || key.lastInterval > 12
            || ! juce::isPositiveAndBelow (key.durationBucket, numDurationBuckets))
            continue;

        std::vector<StyleOutcome> outcomes;
        for (const auto& e : child)
        {
            if (outcomes.size() >= maxEntriesPerKey)
                break;

            StyleOutcome outcome;
            outcome.pc = readTreeInt (e, StyleLearnerKeys::pc, 0);
            // An interval out of range is pulled in, whereas a bad class, bucket or count drops
            // the entry.
            outcome.iv = std::clamp (readTreeInt (e, StyleLearnerKeys::iv, 0), -127, 127);
            outcome.db = readTreeInt (e, StyleLearnerKeys::db, 0);
            outcome.vel = readTreeFloat (e, StyleLearnerKeys::vel, 0.8f);
            outcome.cnt = readTreeInt (e, StyleLearnerKeys::cnt, 1);
            // Counts are raised to a power when drawing, and a negative count with a fractional
            // exponent would give NaN.
            if (juce::isPositiveAndBelow (outcome.pc, 12) && juce::isPositiveAndBelow (outcome.db, numDurationBuckets)
                && outcome.cnt >= 1)
                outcomes.push_back (outcome);
        }
        // If a key occurs twice in the tree, the later one replaces the earlier.
        restored.transitions[key] = std::move (outcomes);
    }

    const ProfileLock profileGuard (profileLock);
    profile = std::move (restored);
    recentNotes.clear();
    beatAccumulator = 0.0;
    // A clear requested before the load must not wipe the profile just restored.
    clearRequested.store (false);
    learnsFromInput1.store (false);
}

} // namespace orvel
