/*
 * Keeps a small playback state, namely the current section, the bar its pass began on, the
 * finished repeats and a successor picked in advance, and moves it along from the beat given to
 * stepTo. Each step turns the beat into a bar, closes the passes that have run out by then, and
 * lets updateCrossfade look ahead to the next scene. A successor found there is stored, so the
 * section change that follows enters the section whose scene was faded in. Once no successor is
 * left, steps do nothing until resetPlayback.
 */
#include "core/project/playback/SectionArrangementPlayer.h"

#include "composition/modulation/ModulationMatrix.h"
#include "core/project/OrvelProject.h"
#include "core/scenes/SceneManager.h"
#include "base/Logger.h"
#include "song/SongArrangement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel
{

SectionArrangementPlayer::SectionArrangementPlayer (OrvelProject& p, const SongArrangement& a)
    : project (p), arrangement (a)
{
}

bool SectionArrangementPlayer::isEnabled() const { return arrangement.isEnabled(); }
int SectionArrangementPlayer::getNumSections() const { return arrangement.getNumSections(); }
bool SectionArrangementPlayer::isPlainSequence() const { return arrangement.isPlainSequence(); }
double SectionArrangementPlayer::getTotalBeats (int bpb) const { return arrangement.getTotalBeats (bpb); }

int SectionArrangementPlayer::beatsPerBar() const
{
    // At least 1, because stepTo divides the beat by this value.
    return std::max (1, project.getClock().getBeatsPerBar());
}

void SectionArrangementPlayer::resetPlayback()
{
    // A negative index makes the next step look the section up from the bar. The follow generator
    // and timesEnded carry on across resets.
    currentSection = -1;
    nextSection = -1;
    crossfadeStarted = false;
    repeatCount = 0;
    sectionStartBar = 0;
    ended = false;
}

//==============================================================================
void SectionArrangementPlayer::stepTo (double masterBeat)
{
    passesInLastStep = 0;
    if (ended || ! std::isfinite (masterBeat))
        return;

    // The clamp keeps the cast to int defined, and half the range leaves room to add section
    // lengths. With 4 beats per bar, beat 9.5 gives floor (2.375), bar 2.
    constexpr double largestBar = (double) std::numeric_limits<int>::max() / 2;
    const int bar = (int) std::clamp (std::floor (masterBeat / beatsPerBar()), -largestBar, largestBar);

    // The first step after a reset counts from the section's own startBar, so starting in its
    // middle plays only the rest of the pass. If no section is found, currentSection stays
    // negative and the next step searches again.
    if (currentSection < 0)
    {
        int index = arrangement.sectionIndexAtBar (bar);
        if (index < 0)
            index = arrangement.firstUnmutedSection();
        const auto* section = arrangement.getSection (index);
        enterSection (index, section != nullptr ? section->startBar : bar);
        return;
    }

    if (arrangement.getSection (currentSection) == nullptr)
    {
        enterSection (arrangement.firstUnmutedSection(), bar);
        return;
    }

    // Without this the pass would last too long: a 4-bar section begun at bar 8 would still end at
    // bar 12 after a jump to bar 2, where now it ends at bar 6.
    if (bar < sectionStartBar)
        sectionStartBar = bar; // the transport moved backwards

    // A jump closes passes one by one, so scenes, seeds and follow rules act for each pass
    // entered. With 2-bar passes, going from bar 0 to bar 5 ends passes at bars 2 and 4. Whatever
    // exceeds the limit is left to the next step.
    for (int pass = 0; pass < maxPassesPerStep; ++pass)
    {
        const auto* section = arrangement.getSection (currentSection);
        if (section == nullptr)
            break;

        // At least one bar, so that every pass moves sectionStartBar forward. The difference is
        // taken in 64 bits because the two bars can lie too far apart for an int.
        const int length = std::max (section->lengthBars, 1);
        if ((std::int64_t) bar - sectionStartBar < length)
            break;

        // The next pass starts where this one ended, not at the current bar, so a late tick causes
        // no drift.
        const int passEnd = sectionStartBar + length;
        const int completed = repeatCount + 1;
        if (completed < std::max (section->repeats, 1))
        {
            // enterSection sets repeatCount to 0, so the count has to be stored after it.
            enterSection (currentSection, passEnd);
            repeatCount = completed;
            continue;
        }

        const int successor = nextSection >= 0 ? nextSection : chooseNextSection (currentSection);
        if (successor < 0)
        {
            // The negative index also makes the updateCrossfade call below return at once.
            currentSection = -1;
            ended = true;
            askForStop();
            break;
        }
        enterSection (successor, passEnd);
    }

    updateCrossfade (masterBeat);
}

void SectionArrangementPlayer::askForStop()
{
    ++timesEnded;
    // Posted, since steps run on the clock thread under the graph lock. The project may be gone
    // when the message arrives, so the weak token is tested before the pointer is used.
    juce::MessageManager::callAsync ([alive = project.getAliveToken(), target = &project]
    {
        if (alive.lock() != nullptr)
            target->stop();
    });
}

void SectionArrangementPlayer::enterSection (int index, int startBar)
{
    ++passesInLastStep;
    currentSection = index;
    sectionStartBar = startBar;
    repeatCount = 0;
    nextSection = -1;
    crossfadeStarted = false;

    const auto* section = arrangement.getSection (index);
    if (section == nullptr)
        return;

    if (section->sceneIndex >= 0)
    {
        if (recallScene)
            recallScene (section->sceneIndex, 0.0);
        else
            project.getSceneManager().recallSceneWithFade (section->sceneIndex, project, 0.0);
    }

    // A seed of 0 leaves all generators running on. The masks give the conductor and the follow
    // rules seeds unlike the nodes' own: seed 1 becomes 0xC0FFEF for the conductor. Repeats seed
    // again too.
    if (const auto seed = section->randomSeed; seed != 0)
    {
        project.setRandomSeed ((std::uint64_t) seed);
        project.getConductor().reseed ((std::uint64_t) (seed ^ conductorSeedMask));
        followRandom.setSeed (seed ^ followSeedMask);
        for (const auto& node : project.getNodes())
            if (node != nullptr)
                node->setRandomSeed ((std::uint64_t) seed);
        project.getModulationMatrix().seedSources ((std::uint64_t) seed);
    }

    if (project.getConductorSettings().enabled.load())
        project.getConductor().setTargetEnergy (section->energy);
}

void SectionArrangementPlayer::updateCrossfade (double masterBeat)
{
    const auto* current = arrangement.getSection (currentSection);
    if (crossfadeStarted || current == nullptr)
        return;

    // A section with repeats left is its own successor; its scene is then the current one, so no
    // fade starts.
    if (nextSection < 0)
        nextSection = repeatCount + 1 < std::max (current->repeats, 1) ? currentSection : chooseNextSection (currentSection);

    const auto* next = arrangement.getSection (nextSection);
    if (next == nullptr || ! (next->crossfadeBeats > 0.0) || next->sceneIndex < 0 || next->sceneIndex == current->sceneIndex)
        return;

    // The fade length belongs to the next section. A 4-bar pass from bar 8 at 4 beats per bar ends
    // at beat 48, so a 4-beat fade starts at beat 44.
    const double passEndBeat = ((double) sectionStartBar + current->lengthBars) * beatsPerBar();
    if (masterBeat >= passEndBeat - next->crossfadeBeats)
    {
        if (recallScene)
            recallScene (next->sceneIndex, next->crossfadeBeats);
        else
            project.getSceneManager().recallSceneWithFade (next->sceneIndex, project, next->crossfadeBeats);
        crossfadeStarted = true;
    }
}

//==============================================================================
int SectionArrangementPlayer::nextUnmuted (int from) const
{
    const int n = arrangement.getNumSections();
    int i = from;
    // Looks at n sections at most, so an arrangement with all sections muted ends in -1. When
    // looping, the search can come back to the section it started after.
    for (int step = 0; step < n; ++step, ++i)
    {
        if (i >= n)
        {
            if (! arrangement.isLoopEnabled())
                return -1;
            i %= n;
        }
        if (const auto* s = arrangement.getSection (i); s != nullptr && ! s->muted)
            return i;
    }
    return -1;
}

int SectionArrangementPlayer::chooseNextSection (int from)
{
    const int n = arrangement.getNumSections();
    const auto* section = arrangement.getSection (from);
    if (section == nullptr || n == 0)
        return -1;

    const int mode = section->followMode;
    if (mode == 0)
        return nextUnmuted (from + 1);

    // With a chance of 0.25, a draw of 0.6 falls back to the next section in order. A chance of 1
    // draws nothing.
    if (section->followChance < 1.0f && followRandom.nextFloat() > section->followChance)
        return nextUnmuted (from + 1);

    if (mode == 1)
        return section->muted ? nextUnmuted (from + 1) : from;

    if (mode == 2)
    {
        // Reservoir choice: each eligible section is equally likely.
        int candidate = -1, eligible = 0;
        for (int k = 0; k < n; ++k)
        {
            const auto* other = arrangement.getSection (k);
            if (k == from || other == nullptr || other->muted)
                continue;
            // The first eligible section is always taken and the k-th replaces it with chance 1 in
            // k. Of three, the first survives with 1/2 times 2/3, which is 1/3.
            ++eligible;
            if (followRandom.nextInt (eligible) == 0)
                candidate = k;
        }
        return candidate >= 0 ? candidate : nextUnmuted (from + 1);
    }

    if (mode == 3)
    {
        // An unknown target falls back to the section after this one, a muted target to the first
        // unmuted section after the target.
        const int target = arrangement.indexOfSection (section->followTarget);
        if (target < 0)
            return nextUnmuted (from + 1);
        if (const auto* t = arrangement.getSection (target); t != nullptr && ! t->muted)
            return target;
        return nextUnmuted (target + 1);
    }

    return nextUnmuted (from + 1);
}

} // namespace orvel
