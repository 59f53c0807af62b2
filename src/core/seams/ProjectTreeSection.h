#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace orvel
{

/** A part of the project that another subsystem owns and saves as one child tree of the project
    tree (the modulation matrix, the scene manager, the older section arrangement, the Song
    document). The project asks it for its tree when saving and hands the saved child back when
    loading. Message thread. */
class ProjectTreeSection
{
public:
    virtual ~ProjectTreeSection() = default;

    virtual juce::ValueTree toValueTree() const = 0;
    /** Replaces the section's content by a saved tree; an invalid tree when the project tree
        has no child of that type and the section is told so (the Song document). */
    virtual void fromValueTree (const juce::ValueTree& tree) = 0;
    /** The project tree had no child of this type (the older section arrangement clears itself). */
    virtual void clear() {}
    /** What the last fromValueTree could not read, one sentence per problem for the user (what
        stays silent or was left out, and that the saved form is kept); empty when it read all. */
    virtual juce::StringArray getReadNotices() const { return {}; }
};

/** The owners of the project's child trees; each may be null. While one is null the project keeps
    the child it last loaded and saves it back unchanged, so a project opened by a build without
    that owner loses nothing. Not owned. */
struct ProjectTreeSections
{
    ProjectTreeSection* modulationMatrix = nullptr;   // "ModulationMatrix"
    ProjectTreeSection* sceneManager = nullptr;       // "SceneManager"
    ProjectTreeSection* songArrangement = nullptr;    // "SongArrangement"
    ProjectTreeSection* songDocument = nullptr;       // "SongDocument"
};

} // namespace orvel
