#pragma once

#include "song/model/SongAutomationLane.h"
#include "song/model/SongClip.h"
#include "song/model/SongPart.h"
#include "song/model/SongRecipe.h"
#include "song/model/SongSection.h"

#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <unordered_set>
#include <vector>

namespace orvel::song
{

/** The song workspace's data: tempo, metre and loop, sections, part lanes, recipes, the clips
    that place recipes on part lanes, and song automation. Message thread only; no lock.
    Edit operations refuse with false or the null id and then leave the document exactly as it
    was; every successful edit adds 1 to revision. */
class SongDocument
{
public:
    static constexpr double songEndBeat = 1000000.0;
    static constexpr double minLengthBeats = 1.0 / 960.0;
    static constexpr double latestStartBeat = songEndBeat - minLengthBeats;
    static constexpr double overlapTolerance = 1.0e-9;
    /** The most entries of each list a document holds; edits that would pass it are refused. */
    static constexpr size_t maxListEntries = 10000;

    juce::Uuid id;
    juce::int64 revision = 1;
    bool enabled = false;
    double tempo = 120.0;
    int beatsPerBar = 4;
    bool loopEnabled = false;
    double loopStartBeat = 0.0;
    double loopEndBeat = 32.0;
    double endBeat = 0.0; // 0: the song ends with its content
    std::vector<SongSection> sections;
    std::vector<SongPart> parts;
    std::vector<SongRecipe> recipes;
    std::vector<SongClip> clips;
    std::vector<SongAutomationLane> automationLanes;
    juce::ValueTree legacyBackup;
    /** What the reader could not take and keeps as it was read, to be saved back unchanged: the
        trees of performances that clips name but that could not be restored (keyed by the id
        text the clips name them by), and clips refused whole with the lanes tied to them. They
        are not part of the song that plays or shows. */
    std::map<juce::String, juce::ValueTree> keptPerformanceTrees;
    std::vector<juce::ValueTree> keptClipTrees;
    std::vector<juce::ValueTree> keptLaneTrees;
    /** The trees last written for performances, keyed by the performance they were written for. */
    std::map<const PerformanceRevision*, std::pair<std::weak_ptr<const PerformanceRevision>, juce::ValueTree>> performanceTreeCache;

    SongSection* findSection (const juce::Uuid&);
    SongPart* findPart (const juce::Uuid&);
    SongRecipe* findRecipe (const juce::Uuid&);
    SongClip* findClip (const juce::Uuid&);
    const SongSection* findSection (const juce::Uuid& i) const { return const_cast<SongDocument*> (this)->findSection (i); }
    const SongPart* findPart (const juce::Uuid& i) const { return const_cast<SongDocument*> (this)->findPart (i); }
    const SongRecipe* findRecipe (const juce::Uuid& i) const { return const_cast<SongDocument*> (this)->findRecipe (i); }
    const SongClip* findClip (const juce::Uuid& i) const { return const_cast<SongDocument*> (this)->findClip (i); }

    /** The first song tempo lane among the song-level lanes, or null. */
    const SongAutomationLane* findTempoLane() const;

    /** The largest end over sections and clips; 0 for an empty document. */
    double getContentEndBeat() const;

    /** The "SongDocument" tree. Reuses the trees last written for performances still alive and
        keeps exactly the performances written this time in performanceTreeCache. */
    juce::ValueTree toValueTree();
    /** Reads a "SongDocument" tree into the target, normalised; empty on success. On failure the
        text says why and the target is unchanged. A damaged or missing part of the song does not
        fail the read: it is refused alone and kept as it was read (see keptPerformanceTrees and
        Unrestored), and notices, when given, receive one sentence for the user per kind of
        problem, naming the clips it concerns. */
    static juce::String fromValueTree (SongDocument& target, const juce::ValueTree& tree, juce::StringArray* notices = nullptr);

    /** Empty when a written tree stays within what fromValueTree reads (list sizes and the
        whole-document budgets); otherwise what is beyond them, as the end of a sentence. */
    static juce::String checkTreeLimits (const juce::ValueTree& tree);

    /** Whole-document read budgets, beyond the per-list limit: envelope points over all lanes and
        performance MIDI text over all performances. */
    static constexpr juce::int64 maxTotalPointsRead = 2000000;
    static constexpr juce::int64 maxTotalMidiTextRead = 256 * 1024 * 1024;

    /** Repairs ranges, ids, references and clip statuses in place; drops clip lanes of missing clips. */
    void normalise();

    /** Whether start..start + length is free on the part, ignoring one clip (null: none). */
    bool canPlaceClip (const juce::Uuid& partId, const juce::Uuid& excludedClipId, double start, double length) const;

    bool moveClip (const juce::Uuid& clipId, const juce::Uuid& targetPartId, double newStart);
    bool setClipRange (const juce::Uuid& clipId, bool keepSourceAligned, double newStart, double newLength);
    juce::Uuid splitClip (const juce::Uuid& clipId, double beat);
    bool removeClip (const juce::Uuid& clipId);
    juce::Uuid duplicateClip (const juce::Uuid& clipId, bool linked, double newStart);
    bool makeRecipeIndependent (const juce::Uuid& clipId);
    void markRecipeChanged (const juce::Uuid& recipeId);

    juce::Uuid duplicateSection (const juce::Uuid& sectionId, bool linked, bool copyAutomation, double targetStart);
    bool moveSection (const juce::Uuid& sectionId, bool moveAutomation, double newStart);
    bool resizeSection (const juce::Uuid& sectionId, bool ripple, bool scaleAutomation, double newLength);
    bool deleteSection (const juce::Uuid& sectionId, bool closeGap, bool includeAutomation);

private:
    /** The last section with start <= beat < end, or null. */
    juce::Uuid sectionUnder (double beat) const;
    /** A deep copy of a recipe with a fresh id appended to the list; its id. */
    juce::Uuid appendRecipeCopy (const SongRecipe& source);
    void removeOrphanClipLanes();
    void removeOrphanClipLanes (const std::unordered_set<juce::Uuid>& clipIds);
};

/** Appends a "SongAutomation" child holding the lanes. */
void writeAutomationList (juce::ValueTree& parent, const std::vector<SongAutomationLane>& lanes);
/** The lanes of a tree's "SongAutomation" child, in order (none when it is missing). */
std::vector<SongAutomationLane> readAutomationList (const juce::ValueTree& tree);
/** A UUID as 32 lower-case hex digits; read back with dashes accepted, missing as null. */
void setUuidProperty (juce::ValueTree& tree, const juce::Identifier& key, const juce::Uuid& id);
juce::Uuid getUuidProperty (const juce::ValueTree& tree, const juce::Identifier& key);

/** Cuts the lanes of one clip to from..to and moves what is left by shift; other lanes stay. */
void trimClipLanes (std::vector<SongAutomationLane>& lanes, const juce::Uuid& clipId, double from, double to, double shift);
/** Copies the lanes of one clip to another (fresh lane and envelope ids), cut and moved as by trimClipLanes. */
void duplicateClipLanes (std::vector<SongAutomationLane>& lanes, const juce::Uuid& sourceClipId, const juce::Uuid& newClipId,
                         double from, double to, double shift);

} // namespace orvel::song
