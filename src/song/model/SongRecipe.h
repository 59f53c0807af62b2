#pragma once

#include "song/model/SongAutomationLane.h"

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace orvel::song
{

/** A captured, reproducible node graph with its own automation. Copies never share graph tree
    nodes: a copy of a document can be edited or compiled without touching the original. */
struct SongRecipe
{
    SongRecipe() = default;
    SongRecipe (const SongRecipe& other)
        : id (other.id), revision (other.revision), name (other.name), graph (other.graph.createCopy()),
          seed (other.seed), lengthBeats (other.lengthBeats), automationLanes (other.automationLanes)
    {
    }
    SongRecipe (SongRecipe&&) noexcept = default;
    SongRecipe& operator= (const SongRecipe& other)
    {
        SongRecipe copy (other);
        std::swap (*this, copy);
        return *this;
    }
    SongRecipe& operator= (SongRecipe&&) noexcept = default;

    juce::Uuid id;
    juce::int64 revision = 1;
    juce::String name { "Variation" };
    juce::ValueTree graph { "SongRecipeGraph" };
    juce::int64 seed = 1;
    double lengthBeats = 32.0;
    std::vector<SongAutomationLane> automationLanes;
};

} // namespace orvel::song
