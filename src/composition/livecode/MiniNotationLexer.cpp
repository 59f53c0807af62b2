/*
 * Splits pattern text into tokens, one per call of nextToken(). That method skips blanks, lets
 * lexToken() classify the text and move position past it, then stamps the source range and the
 * blank flags from the position before and after. The text is held as decoded characters, so
 * positions count characters, not bytes. A character that fits no other rule becomes a rest mark,
 * so lexing does not fail on odd input.
 */
#include "composition/livecode/MiniNotationLexer.h"

#include "composition/livecode/MiniNotationNumbers.h"

#include <algorithm>
#include <array>
#include <set>

namespace orvel::mininotation
{

namespace
{

/** The longest function word ("sometimesBy"): a longer letter run is never a word. */
constexpr int longestFunctionWord = 11;

// Semitones above C, in either letter case; -1 marks a letter that names no note.
int noteLetterSemitone (juce::juce_wchar letter) noexcept
{
    switch (juce::CharacterFunctions::toLowerCase (letter))
    {
        case 'a': return 9;
        case 'b': return 11;
        case 'c': return 0;
        case 'd': return 2;
        case 'e': return 4;
        case 'f': return 5;
        case 'g': return 7;
        default:  return -1;
    }
}

bool isAsciiDigit (juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

// The caller must test matched, since the End returned without a match is only a filler. Dots and
// tildes are left out because their kind depends on their neighbours.
TokenType singleCharacterKind (juce::juce_wchar c, bool& matched) noexcept
{
    matched = true;
    switch (c)
    {
        case '!': return TokenType::Bang;
        case '%': return TokenType::Percent;
        case '(': return TokenType::OpenParen;
        case ')': return TokenType::CloseParen;
        case '*': return TokenType::Star;
        case ',': return TokenType::Comma;
        case '-': return TokenType::Minus;
        case '/': return TokenType::Slash;
        case ':': return TokenType::Colon;
        case '<': return TokenType::OpenAngle;
        case '>': return TokenType::CloseAngle;
        case '?': return TokenType::Question;
        case '@': return TokenType::At;
        case '[': return TokenType::OpenBracket;
        case ']': return TokenType::CloseBracket;
        case '_': return TokenType::Underscore;
        case '{': return TokenType::OpenBrace;
        case '}': return TokenType::CloseBrace;
        case '|': return TokenType::Bar;
        default:  break;
    }
    matched = false;
    return TokenType::End;
}

} // namespace

bool isPatternBlank (juce::juce_wchar c) noexcept
{
    return (c >= 9 && c <= 13) || c == ' ' || juce::CharacterFunctions::isWhitespace (c);
}

// Without an octave the note lands in the one starting at 60, the same as octave 3: "c" and "c3"
// both give 60. "eb4" is 4 - 1 + 12 x 4 + 24 = 75. Returns -1 when the name is empty or does not
// start with a note letter.
int noteNameToMidi (const juce::String& name)
{
    if (name.isEmpty())
        return -1;

    auto p = name.getCharPointer();
    const auto semitone = noteLetterSemitone (p.getAndAdvance());
    if (semitone < 0)
        return -1;

    int64_t pitch = semitone;
    // The first letter is already consumed, so a "b" here is a flat: "bb" is 11 - 1 = 10, giving
    // 70.
    while (*p == '#' || *p == 'b')
        pitch += p.getAndAdvance() == '#' ? 1 : -1;

    const bool negative = *p == '-';
    if (negative)
        ++p;

    if (! isAsciiDigit (*p))
        return saturateToInt (pitch + 60);

    // Octave digits beyond any sensible octave saturate; the token clamps the note to 0..127 anyway.
    int64_t octave = 0;
    // The cap is applied after each digit, so a long run of digits cannot overflow the
    // multiplication.
    while (isAsciiDigit (*p))
        octave = std::min<int64_t> (octave * 10 + (p.getAndAdvance() - '0'), 100000000);

    return saturateToInt (pitch + 12 * (negative ? -octave : octave) + 24);
}

// The match is exact and case-sensitive. A word longer than longestFunctionWord would need that
// constant raised too, or lexToken() would not look it up.
bool isFunctionWord (const juce::String& word)
{
    static const std::set<juce::String> words { "fast", "slow", "rev", "off", "degrade", "every", "sine", "saw", "square",
                                                "tri", "rand", "perlin", "sometimesBy", "whenmod", "struct", "degradeBy",
                                                "note" };
    return words.count (word) > 0;
}

Lexer::Lexer (const juce::String& text, int offset)
    : baseOffset (offset)
{
    chars.reserve ((size_t) text.length());
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        chars.push_back (p.getAndAdvance());
}

// Gives 0 outside the text, which matches no digit, letter or sign, so lexToken() can look one
// character ahead or behind without range checks.
juce::juce_wchar Lexer::charAt (int index) const noexcept
{
    return index >= 0 && index < (int) chars.size() ? chars[(size_t) index] : 0;
}

// Both ends of the text count as blank, so a token at the very start has spaceBefore set.
bool Lexer::isBlankAt (int index) const noexcept
{
    return index < 0 || index >= (int) chars.size() || isPatternBlank (chars[(size_t) index]);
}

juce::String Lexer::slice (int from, int to) const
{
    if (to <= from)
        return {};
    return juce::String (juce::CharPointer_UTF32 (chars.data() + from), juce::CharPointer_UTF32 (chars.data() + to));
}

Token Lexer::nextToken()
{
    while (position < (int) chars.size() && isPatternBlank (chars[(size_t) position]))
        ++position;

    // Taken after the blanks are skipped, so the range covers the token alone: "  c4" with offset
    // 10 gives start 12 and end 14.
    const auto first = position;
    auto token = lexToken();
    token.start = baseOffset + first;
    token.end = baseOffset + position;
    token.spaceBefore = isBlankAt (first - 1);
    token.spaceAfter = isBlankAt (position);
    return token;
}

Token Lexer::lexToken()
{
    Token token;
    const auto length = (int) chars.size();

    if (position >= length)
        return token;

    const auto c = chars[(size_t) position];
    const auto from = position;

    bool single = false;
    if (const auto kind = singleCharacterKind (c, single); single)
    {
        ++position;
        token.type = kind;
        token.text = juce::String::charToString (c);
        return token;
    }

    // There are no escapes: the next quote closes the text. The token's text leaves out the
    // quotes, while its range includes them. Without a closing quote it takes all the remaining
    // text and sets unterminated.
    if (c == '"')
    {
        auto close = position + 1;
        while (close < length && chars[(size_t) close] != '"')
            ++close;
        token.type = TokenType::Quoted;
        token.text = slice (position + 1, close);
        token.unterminated = close >= length;
        position = std::min (length, close + 1);
        return token;
    }

    if (c == '.')
    {
        // Dots are taken in pairs from the left, so "..." gives DotDot and then Dot.
        const bool twoDots = charAt (position + 1) == '.';
        position += twoDots ? 2 : 1;
        token.type = twoDots ? TokenType::DotDot : TokenType::Dot;
        token.text = twoDots ? ".." : ".";
        return token;
    }

    if (c == '~')
    {
        ++position;
        // A tilde directly after a letter, digit or closing bracket belongs to what precedes it:
        // attached in "c4~", a rest in "c4 ~".
        const auto before = charAt (from - 1);
        const bool attached = from > 0
                              && (juce::CharacterFunctions::isLetterOrDigit (before) || before == ')' || before == ']'
                                  || before == '>' || before == '}');
        token.type = attached ? TokenType::AttachedTilde : TokenType::RestMark;
        token.text = "~";
        return token;
    }

    if (juce::CharacterFunctions::isLetter (c))
    {
        // Only a run of at most the longest word's length can be a word; looking no further keeps
        // a long run of letters linear to lex.
        auto runEnd = position;
        // The scan may reach one letter past the longest word, so a run of 12 or more ends with a
        // length of 12 and fails the length test below.
        while (runEnd < length && runEnd - position <= longestFunctionWord && juce::CharacterFunctions::isLetter (chars[(size_t) runEnd]))
            ++runEnd;
        const bool wholeRun = runEnd >= length || ! juce::CharacterFunctions::isLetter (chars[(size_t) runEnd]);

        // Words must be tried before note letters, or "fast" would be read as the notes f and a
        // followed by two rests.
        if (wholeRun && runEnd - position <= longestFunctionWord)
        {
            auto run = slice (position, runEnd);
            if (isFunctionWord (run))
            {
                position = runEnd;
                token.type = TokenType::Word;
                token.text = run;
                return token;
            }
        }

        if (noteLetterSemitone (c) >= 0)
        {
            ++position;
            while (charAt (position) == '#' || charAt (position) == 'b')
                ++position;
            // These steps accept the same characters as noteNameToMidi(), so the two must change
            // together. The minus is taken even with no digit after it.
            if (charAt (position) == '-')
                ++position;
            while (isAsciiDigit (charAt (position)))
                ++position;
            token.type = TokenType::NoteName;
            token.text = slice (from, position);
            // The limit brings high octaves into MIDI range: "c9" works out at 132 and becomes
            // 127.
            token.intValue = juce::jlimit (0, 127, noteNameToMidi (token.text));
            return token;
        }

        // Only one letter is consumed, so "xyz" gives three rests.
        ++position;
        token.type = TokenType::RestMark;
        token.text = juce::String::charToString (c);
        return token;
    }

    if (isAsciiDigit (c))
    {
        int64_t whole = 0;
        while (isAsciiDigit (charAt (position)))
            whole = std::min<int64_t> (whole * 10 + (chars[(size_t) position++] - '0'), (int64_t) largestLiteral);

        // The point counts only when a digit follows, which keeps ranges apart: "1..4" is Integer,
        // DotDot, Integer.
        if (charAt (position) == '.' && isAsciiDigit (charAt (position + 1)))
        {
            position += 1;
            while (isAsciiDigit (charAt (position)))
                ++position;
            token.type = TokenType::Decimal;
            token.text = slice (from, position);
            token.isDecimal = true;
            // Parsed again from the text, because whole holds only the digits before the point.
            token.numberValue = limitLiteral (token.text.getDoubleValue());
        }
        else
        {
            token.type = TokenType::Integer;
            token.text = slice (from, position);
            token.numberValue = (double) whole;
            // intValue stops at 127, while numberValue keeps the count up to largestLiteral.
            token.intValue = (int) std::min<int64_t> (whole, 127);
        }
        token.floatValue = (float) token.numberValue;
        return token;
    }

    // Consuming the unknown character is what lets repeated calls reach the end of the text.
    ++position;
    token.type = TokenType::RestMark;
    token.text = juce::String::charToString (c);
    return token;
}

} // namespace orvel::mininotation
