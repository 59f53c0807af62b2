#pragma once

// Writes a value tree as the XML text the framework writes for it (its default format: the XML
// declaration, two-space indents, attributes wrapped after 60 characters, "\r\n" line ends), byte
// for byte, in one pass into one buffer. The framework's own writer builds an element tree first
// and writes its text a character at a time, which takes seconds for a large project.

#include <juce_data_structures/juce_data_structures.h>

#include <string>

namespace orvel
{

class ProjectXmlWriter
{
public:
    /** The text of juce::ValueTree::toXmlString() with the default format, as UTF-8. */
    static std::string write (const juce::ValueTree& tree);
};

} // namespace orvel
