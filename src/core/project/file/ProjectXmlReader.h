#pragma once

// Reads the XML text of a document from outside into an element tree without recursion, so
// that no nesting or size in the text can exhaust the stack, and with bounds on the depth and
// the number of elements checked while reading.

#include <juce_core/juce_core.h>

#include <memory>

namespace orvel
{

class ProjectXmlReader
{
public:
    struct Limits
    {
        int maxDepth = 64;          // the root is depth 1
        int maxElements = 250000;
        int maxAttributesPerElement = 1024;   // each one set costs a walk over the others
    };

    enum class Outcome
    {
        read,
        malformed,
        tooDeep,
        tooManyElements,
        hasDocumentType
    };

    struct Result
    {
        std::unique_ptr<juce::XmlElement> root;   // set only when the outcome is read
        Outcome outcome = Outcome::malformed;
        juce::String problem;                     // what was wrong, for the log
        int elements = 0;                         // elements read (up to where reading stopped)
        int deepest = 0;                          // deepest nesting reached
    };

    /** Reads the one root element of text. Character data and CDATA sections are skipped (the
        project tree has no use for them); comments and processing instructions too. Attribute
        values have their entity and character references replaced; characters XML does not allow
        are dropped, whether written as they are or as references. A document type declaration
        is refused: its entities could expand without bound. */
    static Result read (const juce::String& text, Limits limits);
};

} // namespace orvel
