#pragma once

#include "composition/livecode/MiniNotationLexer.h"
#include "composition/livecode/PatternNode.h"

#include <vector>

namespace orvel::mininotation
{

/** The outcome of parsing a pattern text: a tree, or the first error with its position. */
struct ParseResult
{
    PatternNode::Ptr root;   ///< empty when the text has an error
    juce::String error;      ///< the first error message; empty on success
    int errorPosition = -1;  ///< code-point offset of the first error; -1 without one

    bool succeeded() const noexcept { return root != nullptr && error.isEmpty(); }
};

/** Groups, function words, quoted patterns and chains of postfix operators may nest this deep;
    deeper text is a parse error rather than a risk to the stack. */
inline constexpr int maxPatternNesting = 64;

/** Ranges ("0 .. 127") of one text, quoted patterns included, make at most this many steps in all:
    each range makes a node per step, so a text of ranges would otherwise cost memory and time
    far beyond its length. */
inline constexpr int maxRangeSteps = 16384;

/** The error reported at the first level beyond maxPatternNesting. */
juce::String patternNestingError();

/** A recursive-descent parser with one token of lookahead; one per parse, and one of its own for
    each quoted sub-pattern. Parsing is a pure function of the text. */
class Parser
{
public:
    /** baseOffset is the position of the text in the outer text (0 for the outer text itself);
        nesting is the depth at which the text stands (0 for the outer text). */
    Parser (const juce::String& text, int baseOffset, int nesting = 0);

    /** Range steps already made by the texts around this one, counted against maxRangeSteps. */
    void startRangeStepsAt (int made) noexcept { rangeSteps = made; }
    int getRangeSteps() const noexcept { return rangeSteps; }

    /** Parses the whole text. */
    ParseResult parse();

private:
    using StepList = PatternNodeList;
    using Layer = std::vector<StepList>;   // the alternatives of one layer
    using Layers = std::vector<Layer>;

    enum class GroupKind { TopLevel, Bracket, Angle };

    Token nextToken();
    void advance();
    bool at (TokenType type) const noexcept { return current.type == type; }
    void fail (const juce::String& message, int position);
    bool enterNesting (int position);
    void leaveNesting() noexcept { --nesting; }

    Layers parseLayers (TokenType closing);
    StepList parseDottedSteps (TokenType closing);
    StepList parseSteps (TokenType closing);
    PatternNode::Ptr buildTopLevel (Layers& layers);
    PatternNode::Ptr buildGroup (Layers& layers, GroupKind group);
    PatternNode::Ptr parseStep();
    void parseRepeat (StepList& steps);
    void parseElongation (StepList& steps);
    void parseRange (StepList& steps);
    PatternNode::Ptr parseAtom();
    PatternNode::Ptr parsePostfix (PatternNode::Ptr node);
    PatternNode::Ptr parseBracket();
    PatternNode::Ptr parseAngle();
    PatternNode::Ptr parseBrace();
    PatternNode::Ptr parseNumericOperand();
    PatternNode::Ptr parseFunctionWord();
    PatternNode::Ptr parseQuoted();
    PatternNode::Ptr parseArgument();
    double parseNumberArgument();
    int parseIntegerArgument();
    juce::String parseTransformation();
    juce::String parseTransformationWord();
    void parseEuclidArgument (int& value, PatternNode::Ptr& pattern);
    static PatternNode::Ptr makeChoice (PatternNodeList& alternatives);
    static PatternNode::Ptr makeStack (PatternNodeList& layers);

    Lexer lexer;   // the text, its base offset and the read position
    Token current, lookahead;
    int previousEnd = 0;
    int numericDepth = 0;
    int rangeSteps = 0;
    int nesting = 0;
    juce::String error;
    int errorPosition = -1;
};

/** Parses a pattern text into a tree, or reports its first error. */
ParseResult parsePattern (const juce::String& text);

/** Appends to an Every, SometimesBy or WhenMod node with a transformation text and a child the
    child transformed by that text, as its second child. */
void addTransformedChild (PatternNode& node);

} // namespace orvel::mininotation
