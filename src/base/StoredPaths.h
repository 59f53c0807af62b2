#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace orvel
{

/** The user's documents folder, or the home folder when the documents folder named by the
    desktop settings does not exist. */
juce::File getUserDocumentsFolder();

/** "Orvel" inside the user's documents folder (not created here). */
juce::File getApplicationDocumentsFolder();

/** A path as the side files store it: "$ORVELDOCS/", "$DOCS/" or "$ORVELDATA/" followed by the
    path relative to that folder when the file lies below it (tested in that order), else the
    absolute path; empty text for no file. */
juce::String toStoredPath (const juce::File& file);

/** The file a stored path names; no file for empty text, for text that is neither a token path
    nor an absolute path, for a ".." component, for a path that leaves its token's folder and for
    device and kernel paths (/dev, /proc, /sys). */
juce::File fromStoredPath (const juce::String& text);

/** The 64-bit string hash of the recovery names: hash = hash * 101 + code point, wrapping. */
std::uint64_t hashPathText (const juce::String& text) noexcept;

/** The hash as lowercase hexadecimal digits without leading zeros ("abc" gives "f4046"). */
juce::String hashPathTextAsHex (const juce::String& text);

/** The recovery file of a project file in the recovery folder: "untitled.ovi.recovery" when the
    project file does not exist; else the name from the hash of its stored path, or the older
    name from the hash of its absolute path when only that one exists. */
juce::File getRecoveryFileFor (const juce::File& projectFile, const juce::File& recoveryFolder);

} // namespace orvel
