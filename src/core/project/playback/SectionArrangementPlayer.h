#pragma once

#include "core/seams/SectionArrangementHost.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

namespace orvel
{

class OrvelProject;
class SongArrangement;

/** Plays the older section arrangement while the canvas plays: on every clock tick it finds the
    section under the current bar, counts its passes and repeats, picks successors by their
    follow rules, starts the crossfade into the next section's scene before a section ends,
    reseeds the project when a section with a seed starts, hands the section's energy to the
    conductor, and stops the transport (once) when the arrangement ends.

    stepTo runs on the clock thread with the graph lock held; resetPlayback on the message thread
    under the same lock. */
class SectionArrangementPlayer final : public SectionArrangementHost
{
public:
    /** Passes handled in one step at most, however far the transport jumped. */
    static constexpr int maxPassesPerStep = 4096;
    static constexpr std::int64_t conductorSeedMask = 0xC0FFEE;
    static constexpr std::int64_t followSeedMask = 0xA771A6E;

    SectionArrangementPlayer (OrvelProject& project, const SongArrangement& arrangement);

    bool isEnabled() const override;
    int getNumSections() const override;
    bool isPlainSequence() const override;
    double getTotalBeats (int beatsPerBar) const override;

    /** The per-tick step at a master beat of 0 or more. */
    void stepTo (double masterBeat) override;
    void resetPlayback() override;

    /** Starts a pass of a section at a bar: recalls its scene, reseeds, sets the energy. */
    void enterSection (int index, int startBar);
    /** Starts the crossfade into the next section's scene once its time has come. */
    void updateCrossfade (double masterBeat);
    /** The successor of a section by its follow rule; -1 when the arrangement ends there. */
    int chooseNextSection (int from);

    int getCurrentSection() const noexcept { return currentSection; }
    int getSectionStartBar() const noexcept { return sectionStartBar; }
    int getRepeatCount() const noexcept { return repeatCount; }
    int getNextSection() const noexcept { return nextSection; }
    bool isCrossfadeStarted() const noexcept { return crossfadeStarted; }
    /** How often the arrangement ran out of sections since it was built (each asks for one stop). */
    int getTimesEnded() const noexcept { return timesEnded; }
    /** Sections entered by the last step. */
    int getPassesInLastStep() const noexcept { return passesInLastStep; }

    /** Replaces the scene recall (tests); by default the project's scene manager's
        recallSceneWithFade. Set before playback starts. */
    std::function<void (int sceneIndex, double fadeBeats)> recallScene;
    /** Replaces the seeding of the follow-chance generator (tests). */
    void setFollowRandomSeed (std::int64_t seed) { followRandom.setSeed (seed); }

private:
    int nextUnmuted (int from) const;
    int beatsPerBar() const;
    void askForStop();

    OrvelProject& project;
    const SongArrangement& arrangement;

    int currentSection = -1;
    int sectionStartBar = 0;
    int repeatCount = 0;
    int nextSection = -1;
    bool crossfadeStarted = false;
    bool ended = false;   // the arrangement ran out; idle until the next reset
    int timesEnded = 0;
    int passesInLastStep = 0;
    juce::Random followRandom;
};

} // namespace orvel
