/*
 * Checks the lexer by turning its tokens into readable strings and comparing them with rows
 * written by hand. A text passes through lexAll, which collects tokens up to End, then through
 * describe and describeAll, which print kind, text, range and whitespace marks in the form the
 * rows use. Values that this form leaves out, such as MIDI notes and numbers, are read directly
 * from the tokens. The remaining tests cover the note name conversion, the set of function words,
 * shifted positions and a very long run of letters.
 */
#include "composition/livecode/MiniNotationLexer.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvel::test::miniNotationLexerTest
{

using mininotation::Lexer;
using mininotation::Token;
using mininotation::TokenType;

// The enumerator's value is the index into the table, so the names must stand in the same order as
// TokenType. A kind added in the middle of the enumeration without a name here would shift the
// names after it, and one added at the end would read past the table.
const char* tokenTypeName (TokenType type)
{
    static const char* const names[] { "NoteName", "Integer", "Decimal", "RestMark", "AttachedTilde", "OpenBracket",
                                       "CloseBracket", "Star", "Slash", "OpenAngle", "CloseAngle", "Comma", "OpenParen",
                                       "CloseParen", "Question", "Bar", "Colon", "At", "Word", "Quoted", "OpenBrace",
                                       "CloseBrace", "Percent", "Bang", "Underscore", "Dot", "DotDot", "Minus", "End" };
    return names[(int) type];
}

/** Every token of a text up to and including End. */
std::vector<Token> lexAll (const juce::String& text, int baseOffset = 0)
{
    Lexer lexer (text, baseOffset);
    std::vector<Token> tokens;
    for (;;)
    {
        tokens.push_back (lexer.nextToken());
        // The cap ends the loop for a lexer that never reaches End, so that such a fault shows as
        // a failed comparison and not as a hang. It lies well above the 20001 tokens of the
        // longest text used here.
        if (tokens.back().type == TokenType::End || tokens.size() > 100000)
            return tokens;
    }
}

/** One token as kind "text" start-end with its whitespace marks (B before, A after, '-' without),
    and "unterminated" for a quote without its end. */
juce::String describe (const Token& token)
{
    // The text's edges count as whitespace: in "c4~" the note gets B- because it starts the text,
    // and the tilde gets -A because it ends it. End has -A after a token that touches the end, and
    // BA in an empty or blank text.
    auto text = juce::String (tokenTypeName (token.type)) + " \"" + token.text + "\" " + juce::String (token.start) + "-"
                + juce::String (token.end) + " " + (token.spaceBefore ? "B" : "-") + (token.spaceAfter ? "A" : "-");
    if (token.unterminated)
        text << " unterminated";
    return text;
}

// Rows must use this exact separator between tokens. A Bar token prints its own "|" inside quotes,
// so the two stay distinguishable.
juce::String describeAll (const juce::String& text)
{
    juce::StringArray parts;
    for (const auto& token : lexAll (text))
        parts.add (describe (token));
    return parts.joinIntoString (" | ");
}

// juce::String's plain constructor from const char* expects ASCII, so texts and expectations with
// bytes above 127 are built through this helper.
juce::String fromUtf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// The tokens column is compared as one string with the output of describeAll, so a change of the
// format in describe changes the rows as well.
struct TokenRow
{
    const char* text;
    const char* tokens;
};

// Several rows pin rules that depend on the neighbours. A tilde is attached right after a note or
// a closing bracket, but is a rest after a space or a colon. A run of letters is a word only as a
// whole, so "bass" falls apart into the notes b and a and two rests. An upper-case B is no flat,
// which makes "EB4" the notes E and B4. A dot needs a digit on both sides to form a decimal. A
// quoted token's range includes its quotes while its text does not: "e4 g4" with only an opening
// quote spans 3-9.
TEST (MiniNotationLexer, SplitsTextsIntoTokensWithCodePointRangesAndWhitespaceMarks)
{
    const TokenRow rows[] {
        { "c4~", "NoteName \"c4\" 0-2 B- | AttachedTilde \"~\" 2-3 -A | End \"\" 3-3 -A" },
        { "]~", "CloseBracket \"]\" 0-1 B- | AttachedTilde \"~\" 1-2 -A | End \"\" 2-2 -A" },
        { "] ~", "CloseBracket \"]\" 0-1 BA | RestMark \"~\" 2-3 BA | End \"\" 3-3 -A" },
        { "~ c4", "RestMark \"~\" 0-1 BA | NoteName \"c4\" 2-4 BA | End \"\" 4-4 -A" },
        { "c4|e4", "NoteName \"c4\" 0-2 B- | Bar \"|\" 2-3 -- | NoteName \"e4\" 3-5 -A | End \"\" 5-5 -A" },
        { "c4 | e4", "NoteName \"c4\" 0-2 BA | Bar \"|\" 3-4 BA | NoteName \"e4\" 5-7 BA | End \"\" 7-7 -A" },
        { "bass", "NoteName \"b\" 0-1 B- | NoteName \"a\" 1-2 -- | RestMark \"s\" 2-3 -- | RestMark \"s\" 3-4 -A | End \"\" 4-4 -A" },
        { "EB4", "NoteName \"E\" 0-1 B- | NoteName \"B4\" 1-3 -A | End \"\" 3-3 -A" },
        { "Fast", "NoteName \"F\" 0-1 B- | NoteName \"a\" 1-2 -- | RestMark \"s\" 2-3 -- | RestMark \"t\" 3-4 -A | End \"\" 4-4 -A" },
        { "fast2", "Word \"fast\" 0-4 B- | Integer \"2\" 4-5 -A | End \"\" 5-5 -A" },
        { "sometimesBy", "Word \"sometimesBy\" 0-11 BA | End \"\" 11-11 -A" },
        { "1..3", "Integer \"1\" 0-1 B- | DotDot \"..\" 1-3 -- | Integer \"3\" 3-4 -A | End \"\" 4-4 -A" },
        { "1.", "Integer \"1\" 0-1 B- | Dot \".\" 1-2 -A | End \"\" 2-2 -A" },
        { ".5", "Dot \".\" 0-1 B- | Integer \"5\" 1-2 -A | End \"\" 2-2 -A" },
        { "2.7", "Decimal \"2.7\" 0-3 BA | End \"\" 3-3 -A" },
        { "c4 \"e4 g4", "NoteName \"c4\" 0-2 BA | Quoted \"e4 g4\" 3-9 BA unterminated | End \"\" 9-9 -A" },
        { "\"c4\"!", "Quoted \"c4\" 0-4 B- | Bang \"!\" 4-5 -A | End \"\" 5-5 -A" },
        { "c-1 c#4 eb4", "NoteName \"c-1\" 0-3 BA | NoteName \"c#4\" 4-7 BA | NoteName \"eb4\" 8-11 BA | End \"\" 11-11 -A" },
        { "x#+", "RestMark \"x\" 0-1 B- | RestMark \"#\" 1-2 -- | RestMark \"+\" 2-3 -A | End \"\" 3-3 -A" },
        { "[c4]*<2>/3?:@%!_,(){}-",
          "OpenBracket \"[\" 0-1 B- | NoteName \"c4\" 1-3 -- | CloseBracket \"]\" 3-4 -- | Star \"*\" 4-5 -- | "
          "OpenAngle \"<\" 5-6 -- | Integer \"2\" 6-7 -- | CloseAngle \">\" 7-8 -- | Slash \"/\" 8-9 -- | "
          "Integer \"3\" 9-10 -- | Question \"?\" 10-11 -- | Colon \":\" 11-12 -- | At \"@\" 12-13 -- | "
          "Percent \"%\" 13-14 -- | Bang \"!\" 14-15 -- | Underscore \"_\" 15-16 -- | Comma \",\" 16-17 -- | "
          "OpenParen \"(\" 17-18 -- | CloseParen \")\" 18-19 -- | OpenBrace \"{\" 19-20 -- | CloseBrace \"}\" 20-21 -- | "
          "Minus \"-\" 21-22 -A | End \"\" 22-22 -A" },
        { ")~ >~ }~ :~", "CloseParen \")\" 0-1 B- | AttachedTilde \"~\" 1-2 -A | CloseAngle \">\" 3-4 B- | AttachedTilde \"~\" 4-5 -A | "
                         "CloseBrace \"}\" 6-7 B- | AttachedTilde \"~\" 7-8 -A | Colon \":\" 9-10 B- | RestMark \"~\" 10-11 -A | End \"\" 11-11 -A" },
        { "", "End \"\" 0-0 BA" },
        { "   ", "End \"\" 3-3 BA" },
        // Control characters: tab to carriage return are blanks, the others rests.
        { "c4\t\x0b\x0c\r\ne4\x01", "NoteName \"c4\" 0-2 BA | NoteName \"e4\" 7-9 B- | RestMark \"\x01\" 9-10 -A | End \"\" 10-10 -A" },
    };

    for (const auto& row : rows)
        EXPECT_EQ (describeAll (row.text), juce::String (row.tokens)) << "text: " << row.text;
}

// In the third case the two characters take six bytes but only the positions 0 and 1; the space is
// at 2, so the note begins at 3.
TEST (MiniNotationLexer, NonAsciiLettersJoinLetterRunsAndPositionsCountCodePoints)
{
    // "fasté" is one run of letters, so never the word "fast": the notes f and a, then rests.
    EXPECT_EQ (describeAll (fromUtf8 ("fast\xc3\xa9")),
               fromUtf8 ("NoteName \"f\" 0-1 B- | NoteName \"a\" 1-2 -- | RestMark \"s\" 2-3 -- | RestMark \"t\" 3-4 -- | "
                         "RestMark \"\xc3\xa9\" 4-5 -A | End \"\" 5-5 -A"));

    // A letter before the tilde attaches it, also a non-ASCII one.
    EXPECT_EQ (describeAll (fromUtf8 ("\xc3\xa9~")), fromUtf8 ("RestMark \"\xc3\xa9\" 0-1 B- | AttachedTilde \"~\" 1-2 -A | End \"\" 2-2 -A"));

    // Two-byte and four-byte characters count as one position each.
    EXPECT_EQ (describeAll (fromUtf8 ("\xc3\xa9\xf0\x9f\x8e\xb5 c4")),
               fromUtf8 ("RestMark \"\xc3\xa9\" 0-1 B- | RestMark \"\xf0\x9f\x8e\xb5\" 1-2 -A | NoteName \"c4\" 3-5 BA | End \"\" 5-5 -A"));

    // Wide whitespace separates tokens like a space (U+3000, ideographic space).
    EXPECT_EQ (describeAll (fromUtf8 ("c4\xe3\x80\x80" "e4")), "NoteName \"c4\" 0-2 BA | NoteName \"e4\" 3-5 BA | End \"\" 5-5 -A");
}

TEST (MiniNotationLexer, ABaseOffsetMovesEveryPosition)
{
    // Without the offset the bracket is at 3 and the second note spans 4-6, so with 10 added they
    // are at 13 and 14-16. End moves along with them.
    const auto tokens = lexAll ("c4 [e4", 10);
    // The accesses below index the vector, so a wrong count has to stop the test here.
    ASSERT_EQ (tokens.size(), 4u);
    EXPECT_EQ (tokens[0].start, 10);
    EXPECT_EQ (tokens[1].start, 13);
    EXPECT_EQ (tokens[2].start, 14);
    EXPECT_EQ (tokens[2].end, 16);
    EXPECT_EQ (tokens[3].start, 16);
}

// For a note name only the type and intValue are compared; its value column is a filler.
struct NumberRow
{
    const char* text;
    TokenType type;
    int intValue;
    double value;
};

// An octave is 12 notes and a missing octave means 3, so c4 is 60 + 12 = 72. A token's note is
// held within 0..127: c10 would be 144 and gives 127, c-3 would be -12 and gives 0. The limit
// applies to intValue alone, so "200" has the note 127 but keeps the number 200. The decimals in
// the rows have the note 60 whatever their number is.
TEST (MiniNotationLexer, NumbersAndNoteNamesCarryTheirValues)
{
    const NumberRow rows[] {
        { "c", TokenType::NoteName, 60, 0.0 },
        { "c3", TokenType::NoteName, 60, 0.0 },
        { "c4", TokenType::NoteName, 72, 0.0 },
        { "C4", TokenType::NoteName, 72, 0.0 },
        { "c#4", TokenType::NoteName, 73, 0.0 },
        { "eb4", TokenType::NoteName, 75, 0.0 },
        { "bb3", TokenType::NoteName, 70, 0.0 },
        { "c-1", TokenType::NoteName, 12, 0.0 },
        { "c-3", TokenType::NoteName, 0, 0.0 },
        { "c10", TokenType::NoteName, 127, 0.0 },
        { "c99999999999999999999", TokenType::NoteName, 127, 0.0 },
        { "c-99999999999999999999", TokenType::NoteName, 0, 0.0 },
        { "60", TokenType::Integer, 60, 60.0 },
        { "200", TokenType::Integer, 127, 200.0 },
        { "0", TokenType::Integer, 0, 0.0 },
        { "2.7", TokenType::Decimal, 60, 2.7 },
        { "0.015625", TokenType::Decimal, 60, 0.015625 },
        // Digit runs beyond 10^9 saturate instead of overflowing.
        { "99999999999999", TokenType::Integer, 127, 1.0e9 },
        { "1000000000", TokenType::Integer, 127, 1.0e9 },
        { "999999999", TokenType::Integer, 127, 999999999.0 },
    };

    for (const auto& row : rows)
    {
        const auto tokens = lexAll (row.text);
        // One token for the text and one End; more would mean that the text was split.
        ASSERT_EQ (tokens.size(), 2u) << row.text;
        const auto& token = tokens.front();
        EXPECT_EQ (token.type, row.type) << row.text;
        EXPECT_EQ (token.intValue, row.intValue) << row.text;
        if (row.type != TokenType::NoteName)
        {
            EXPECT_DOUBLE_EQ (token.numberValue, row.value) << row.text;
            EXPECT_FLOAT_EQ (token.floatValue, (float) row.value) << row.text;
            EXPECT_EQ (token.isDecimal, row.type == TokenType::Decimal) << row.text;
        }
    }

    // A 400-digit decimal stays a finite number within the literal range.
    const auto longDecimal = juce::String::repeatedString ("9", 400) + ".5";
    // 400 digits exceed the range of a double, so plain accumulation would end in infinity. The
    // saturated result is exactly 10^9, with the fraction no longer adding to it.
    const auto tokens = lexAll (longDecimal);
    ASSERT_EQ (tokens.size(), 2u);
    EXPECT_EQ (tokens[0].type, TokenType::Decimal);
    EXPECT_EQ (tokens[0].numberValue, 1.0e9);
    EXPECT_TRUE (std::isfinite (tokens[0].floatValue));
}

// Unlike a token's intValue, this result is not limited to MIDI's range: c10 gives 144 and c-3
// gives -12. Text that does not start with a note letter gives -1, so a negative result alone does
// not tell a low note from no note. Accidentals add up, as c##4 is 60 + 2 + 12 = 74, and an octave
// that cannot be read counts as missing, as in "cx4".
TEST (MiniNotationLexer, NoteNamesConvertToMidiNotes)
{
    const std::pair<const char*, int> rows[] {
        { "c", 60 }, { "c3", 60 }, { "c4", 72 }, { "C4", 72 }, { "c#4", 73 }, { "eb4", 75 }, { "bb3", 70 },
        { "c-1", 12 }, { "c-3", -12 }, { "c10", 144 }, { "a", 69 }, { "g#", 68 }, { "eb", 63 }, { "c##4", 74 },
        { "c-", 60 }, { "cx4", 60 }, { "E", 64 }, { "B4", 83 }, { "", -1 }, { "h4", -1 }, { "4", -1 }, { "#c", -1 },
    };
    for (const auto& [name, midi] : rows)
        EXPECT_EQ (mininotation::noteNameToMidi (name), midi) << name;

    // Octave digits of any length saturate rather than overflow.
    EXPECT_GT (mininotation::noteNameToMidi ("c99999999999999999999"), 127);
    // Only the side is checked, so the value at which octaves saturate may change without touching
    // these lines.
    EXPECT_LT (mininotation::noteNameToMidi ("c-99999999999999999999"), 0);
}

// The word list and the lexer are checked together, so a word known to one but not the other
// fails. The longer "degradeBy" must come out as one word although "degrade" is a word too.
TEST (MiniNotationLexer, FunctionWordsAreTheSeventeenExactWords)
{
    for (const char* word : { "fast", "slow", "rev", "off", "degrade", "every", "sine", "saw", "square", "tri", "rand",
                              "perlin", "sometimesBy", "whenmod", "struct", "degradeBy", "note" })
    {
        EXPECT_TRUE (mininotation::isFunctionWord (word)) << word;
        const auto tokens = lexAll (word);
        EXPECT_EQ (tokens.front().type, TokenType::Word) << word;
    }

    // Near misses: another case, one letter more, and the empty text.
    for (const char* word : { "Fast", "fasta", "sometimesby", "degradeby", "Rev", "", "notes" })
        EXPECT_FALSE (mininotation::isFunctionWord (word)) << word;
    EXPECT_FALSE (mininotation::isFunctionWord (fromUtf8 ("fast\xc3\xa9")));
}

TEST (MiniNotationLexer, ALongRunOfLettersLexesLetterByLetter)
{
    // The run is no function word, so it gives 20000 rests and End. Scanning the rest of the run
    // again at each letter would add up to some 200 million steps.
    const auto tokens = lexAll (juce::String::repeatedString ("s", 20000));
    ASSERT_EQ (tokens.size(), 20001u);
    EXPECT_EQ (tokens[19999].type, TokenType::RestMark);
    EXPECT_EQ (tokens[19999].start, 19999);
}

} // namespace orvel::test::miniNotationLexerTest
