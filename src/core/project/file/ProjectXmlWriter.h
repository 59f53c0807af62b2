#pragma once

// Writes a value tree as the XML text the framework writes for it (its default format: the XML
// declaration, two-space indents, attributes wrapped after 60 characters, "\r\n" line ends), in one
// pass into one buffer; the framework's own writer builds an element tree first and writes its
// text a character at a time, which takes seconds for a large project. The text is the
// framework's byte for byte, but for numbers the framework writes with too few digits to read
// back exactly: those get the fewest digits that do, so that what is saved reads back the same.

#include <juce_data_structures/juce_data_structures.h>

#include <string>

namespace orvel
{

class ProjectXmlWriter
{
public:
    /** The text of juce::ValueTree::toXmlString() with the default format, as UTF-8, each
        number written so that it reads back as the same number. */
    static std::string write (const juce::ValueTree& tree);
};

} // namespace orvel
