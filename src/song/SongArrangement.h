#pragma once

#include "core/seams/ProjectTreeSection.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace orvel
{

/** The older, scene-based arrangement of a song: an ordered list of at most 64 sections measured
    in bars, each of which recalls a scene when it starts, may repeat, be muted, reseed the
    project and choose its successor by a follow action. The project steps through it on the
    clock thread; this class holds the data, keeps it normalised and saves it as the
    "SongArrangement" tree.

    Edits run on the message thread. The clock thread reads the sections while it holds the
    graph lock, so every edit takes the lock given to setEditLock (the project's graph lock)
    before it changes the section list; reads on the message thread need no lock. */
class SongArrangement : public ProjectTreeSection
{
public:
    static constexpr int maxSections = 64;
    static constexpr int maxBars = 1048576;   // bound of lengthBars and repeats

    struct Section
    {
        juce::Uuid id;                      // fresh random id
        juce::String name;
        int startBar = 0;                   // derived: the sum of the lengths before it
        int lengthBars = 8;                 // 1..maxBars
        int sceneIndex = -1;                // below 0: no scene
        double crossfadeBeats = 0.0;        // 0 or positive
        std::int64_t randomSeed = 0;        // 0: no reseeding
        float energy = 0.5f;                // the conductor's target while it plays, 0..1
        int roleId = -1;
        int repeats = 1;                    // 1..maxBars
        bool muted = false;
        int followMode = 0;                 // 0 next, 1 again, 2 random other, 3 jump to followTarget
        juce::Uuid followTarget = juce::Uuid::null();
        float followChance = 1.0f;          // 0..1
    };

    SongArrangement() = default;

    /** Called on the editing thread after every change of the sections or flags (not under the
        edit lock), so an owner can follow the arrangement's length. */
    std::function<void()> onChanged;

    /** The lock every edit holds while it changes the data; null for none (not owned). */
    void setEditLock (juce::CriticalSection* lock) noexcept { editLock = lock; }

    /** Appended and normalised; ignored when 64 sections exist already. */
    void addSection (Section section);
    /** Replaces the section at an index (ignored out of range) and normalises. */
    void setSection (int index, Section section);
    void removeSection (int index);
    /** No sections; enabled and loop off. */
    void clear() override;

    void setEnabled (bool shouldBeEnabled);
    void setLoopEnabled (bool shouldLoop);
    bool isEnabled() const noexcept { return enabled; }
    bool isLoopEnabled() const noexcept { return loopEnabled; }

    int getNumSections() const noexcept { return (int) sections.size(); }
    /** Null when the index is negative or not below the count. */
    const Section* getSection (int index) const noexcept;
    /** The first section with that id; -1 when none has it, and always for the null id. */
    int indexOfSection (const juce::Uuid& id) const noexcept;
    /** Loop off, nothing muted, every section once and in order (follow mode 0). */
    bool isPlainSequence() const noexcept;
    /** The first section that is not muted, or -1. */
    int firstUnmutedSection() const noexcept;
    std::int64_t getTotalBars() const noexcept;
    double getTotalBeats (int beatsPerBar) const noexcept;
    /** 0 when the tempo is 0 or less. */
    double getTotalSeconds (int beatsPerBar, double tempo) const noexcept;
    /** The first section whose bars [startBar, startBar + lengthBars) hold the bar, or -1. */
    int sectionIndexAtBar (int bar) const noexcept;

    juce::ValueTree toValueTree() const override;
    /** A tree of another type changes nothing; at most 64 "Section" children are read. */
    void fromValueTree (const juce::ValueTree& tree) override;

    /** Bounds lengthBars and repeats to 1..maxBars, crossfadeBeats to a finite value of 0 or
        more, followChance to 0..1 (not finite: 1) and the energy to 0..1 (not finite: 0.5), and
        sets every startBar to the running sum of the lengths. */
    void normaliseSections();

private:
    void normaliseUnlocked();
    void changed();

    std::vector<Section> sections;
    bool enabled = false;
    bool loopEnabled = false;
    juce::CriticalSection* editLock = nullptr;

    JUCE_DECLARE_NON_COPYABLE (SongArrangement)
};

} // namespace orvel
