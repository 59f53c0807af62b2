#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace orvel
{

class CompositionNode;

constexpr const char* presetFileExtension = ".ovp";
constexpr const char* importedCategory = "Imported";
inline const juce::Identifier presetRootType ("OrvelPreset");
inline const juce::Identifier presetMetadataType ("Metadata");

/** Largest preset file read (bytes); a preset holds one node, samples included. */
constexpr juce::int64 maxPresetFileBytes = 128 * 1024 * 1024;

/** A preset file's tree: invalid when the file is not a regular file, is larger than the cap or
    is not XML. The root type is not checked here. */
juce::ValueTree readPresetTree (const juce::File& file);

/** A node's save tree as copies and presets carry it: for a hosted plug-in also its current
    state as a "PluginState" child, so the copy sounds like the original. */
juce::ValueTree saveNodeForTransfer (const CompositionNode& node);

/** What a new preset says about itself. */
struct PresetDetails
{
    juce::String name, author, description, tags;
};

/** Writes the node as a preset named `details.name` into `folder` (the manager's folder for the
    node's category), as "<legal name>.ovp", or "<legal name> 2.ovp" ... when the name is taken.
    Written durably; returns the file, or an invalid file when the name is empty or the write
    failed. */
juce::File writePresetFile (const CompositionNode& node, const PresetDetails& details, const juce::String& category,
                            const juce::File& folder);

} // namespace orvel
