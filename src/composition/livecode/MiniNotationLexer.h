#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace orvel::mininotation
{

/** The kinds of token of a pattern text, in their fixed order. */
enum class TokenType
{
    NoteName,      ///< note letter, accidentals, optional "-", octave digits
    Integer,       ///< ASCII digits
    Decimal,       ///< digits "." digits
    RestMark,      ///< a standalone "~", or a single character that begins no other token
    AttachedTilde, ///< "~" directly after a letter, a digit, ")", "]", ">" or "}"
    OpenBracket,
    CloseBracket,
    Star,
    Slash,
    OpenAngle,
    CloseAngle,
    Comma,
    OpenParen,
    CloseParen,
    Question,
    Bar,
    Colon,
    At,
    Word,          ///< one of the function words
    Quoted,        ///< text between double quotes
    OpenBrace,
    CloseBrace,
    Percent,
    Bang,
    Underscore,
    Dot,
    DotDot,
    Minus,
    End            ///< end of the text
};

/** One lexed token. Positions are offsets in code points of the outer text, [start, end). */
struct Token
{
    TokenType type = TokenType::End;
    juce::String text;          ///< the token's characters; for Quoted those between the quotes
    int start = 0;
    int end = 0;
    int intValue = 60;          ///< NoteName: the MIDI note; Integer: the value; both clamped to 0..127
    float floatValue = 0.0f;    ///< value of an Integer or Decimal literal, not clamped to the note range
    double numberValue = 0.0;   ///< the same value at full precision (saturated at largestLiteral)
    bool isDecimal = false;
    bool spaceBefore = true;    ///< the token begins the text or follows whitespace
    bool spaceAfter = true;     ///< the token ends the text or is followed by whitespace
    bool unterminated = false;  ///< a Quoted token without its closing quote
};

/** The tokenizer of one pattern text. A quoted sub-pattern is tokenized by a lexer of its own whose
    base offset is the position of that text in the outer one, so every position refers to the outer
    text. Letters and whitespace follow the wide-character classification of LC_CTYPE (the program
    sets "C.UTF-8" at start-up, so the same text lexes the same everywhere). */
class Lexer
{
public:
    Lexer (const juce::String& text, int baseOffset);

    /** Skips whitespace and lexes one token with its range and whitespace marks. */
    Token nextToken();

    /** The text's length in code points. */
    int getLength() const noexcept { return (int) chars.size(); }

private:
    Token lexToken();
    juce::juce_wchar charAt (int index) const noexcept;
    bool isBlankAt (int index) const noexcept;
    juce::String slice (int from, int to) const;

    std::vector<juce::juce_wchar> chars;
    int baseOffset = 0;
    int position = 0;
};

/** Whitespace of a pattern text: characters 9 to 13, the space and wide whitespace. */
bool isPatternBlank (juce::juce_wchar c) noexcept;

/** The MIDI note number of a note name ("c4" 72, "c" 60, "eb4" 75, "c-1" 12), not clamped;
    -1 when the name does not begin with a note letter. */
int noteNameToMidi (const juce::String& name);

/** True for the seventeen function words (case-sensitive). */
bool isFunctionWord (const juce::String& word);

} // namespace orvel::mininotation
