#pragma once

#include "composition/sources/PatternNote.h"
#include "composition/theory/StyleAnalysis.h"
#include "composition/transformers/Transformer.h"

#include <atomic>
#include <vector>

namespace orvel
{

/** Builds a statistical profile of the music it hears (pitch-class histogram, velocities,
    durations, density and pitch transitions keyed by recent pitch classes, last interval and
    duration class) and either pulls incoming notes towards that style or generates new notes
    from it on the clock. The profile is saved with the node.

    Input port 0 carries notes to reshape (and, while nothing has arrived at port 1, to learn
    from); port 1 (observe()) carries notes that are only learned from. Modes: 0 learn,
    1 generate, 2 transform, 3 learn and transform.

    The profile and the recent notes are guarded by a spin lock, always taken after the graph
    lock: the message thread loads a profile with learnFromNotes() while the clock thread plays. */
class StyleLearner final : public Transformer
{
public:
    /** Recent notes kept as the context of learning and generation. */
    static constexpr size_t maxRecentNotes = 256;
    /** The longest transition key the editor offers; restored orders are kept to 1..maxOrder. */
    static constexpr int maxOrder = 3;

    enum Mode { learn = 0, generate = 1, transformOnly = 2, learnAndTransform = 3 };

    StyleLearner();

    bool usesRandomness() const override { return true; }
    void tick (double deltaBeats) override;
    void reset() override;
    juce::ValueTree saveState() const override;
    void restoreState (const juce::ValueTree& tree) override;
    void observe (const NoteEvent& event) override;
    juce::String getSummaryText() const override;
    bool tracksNoteOffs() const override { return true; }

    /** Learns from and reshapes a note at input 0; always true. */
    bool transform (NoteEvent& event) override;

    /** Replaces the whole profile by the analysis of the notes (nothing for an empty list). */
    void learnFromNotes (const std::vector<PatternNote>& notes);

    /** Asks for the profile to be cleared by the next event that reaches transform(). */
    void requestClear() noexcept { clearRequested.store (true); }

    /** The pitch class most likely near `pitch` by the histogram, placed in the octave of `pitch`. */
    int nearestLikelyPitch (int pitch) const;
    /** The next generated pitch; it joins the recent notes. */
    int generateNextPitch();
    /** A velocity drawn around the learned mean, with the learned accents. */
    float generateVelocity();

    /** A copy of the profile, taken under the profile lock. */
    StyleAnalysis getProfile() const;
    /** The number of transition keys (the editor's status). */
    int getNumTransitionKeys() const;

    int order = 2;
    int mode = learnAndTransform;
    float temperature = 0.5f;   // mirrored by the parameter "temperature"
    float similarity = 0.7f;    // mirrored by the parameter "similarity"

private:
    using ProfileLock = juce::SpinLock::ScopedLockType;

    void learnStep (const NoteEvent& event);
    void appendRecent (const PatternNote& note);

    StyleAnalysis profile;
    std::vector<PatternNote> recentNotes;   // oldest first
    double beatAccumulator = 0.0;
    mutable juce::SpinLock profileLock;
    std::atomic<bool> clearRequested { false };
    std::atomic<bool> learnsFromInput1 { false };
};

} // namespace orvel
