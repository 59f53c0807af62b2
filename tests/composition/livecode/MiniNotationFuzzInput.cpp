/*
 * Turns one run of arbitrary bytes into a verdict: an empty string when the checks hold, or a
 * short text naming the first rule that broke. The bytes become a string that is parsed twice, and
 * both results must agree in tree, error, error position and event count. Only when the first
 * parse gave a root do both trees go on to the query check, which compares their events over four
 * cycles and also samples values from the first. Since the first failure returns at once, later
 * checks can rely on what earlier ones established.
 */
#include "composition/livecode/MiniNotationFuzzInput.h"

#include "composition/livecode/MiniNotationLexer.h"
#include "composition/livecode/MiniNotationParser.h"
#include "composition/livecode/PatternQuery.h"
#include "composition/livecode/PatternTreePrinter.h"

#include <cmath>
#include <limits>

namespace orvel::test
{

juce::String checkMiniNotationQueries (const mininotation::PatternNode& root, const mininotation::PatternNode& again)
{
    constexpr double cycleLength = 4.0;
    for (int cycle = 0; cycle < 4; ++cycle)
    {
        // Cycle 2, for example, is queried from beat 8 to beat 12.
        const auto from = cycle * cycleLength;
        const auto events = mininotation::queryEvents (root, cycle, cycleLength, from, from + cycleLength);
        if ((int) events.size() > mininotation::maxEventsPerQuery)
            return "cycle " + juce::String (cycle) + " gave " + juce::String ((int) events.size()) + " events";
        // The range test below is negated as a whole, so a begin that is NaN, for which both
        // comparisons are false, is reported as well.
        for (const auto& event : events)
        {
            // Steps of a factor that is no whole number may land on the cycle's end by rounding.
            if (! (event.begin >= from - 1e-9 && event.begin <= from + cycleLength + 1e-9))
                return "cycle " + juce::String (cycle) + " gave an event at beat " + juce::String (event.begin);
            if (! std::isfinite (event.duration) || event.note < 0 || event.note > 127 || ! std::isfinite (event.velocity))
                return "cycle " + juce::String (cycle) + " gave an event with duration " + juce::String (event.duration)
                       + ", note " + juce::String (event.note);
        }

        // A query is a pure function of the tree and the cycle.
        const auto repeated = mininotation::queryEvents (again, cycle, cycleLength, from, from + cycleLength);
        // The sizes have to match before the loop below, which indexes repeated with the positions
        // of events.
        if (repeated.size() != events.size())
            return "two queries of cycle " + juce::String (cycle) + " differ";
        // Compared without a tolerance: the same arithmetic on two equal trees has to give the
        // same numbers.
        for (size_t i = 0; i < events.size(); ++i)
            if (repeated[i].begin != events[i].begin || repeated[i].note != events[i].note)
                return "two queries of cycle " + juce::String (cycle) + " differ at event " + juce::String ((int) i);

        // The positions are offsets from the cycle's start; 3.99 lies just before the end of the 4
        // beats.
        for (const double at : { 0.0, 0.3, 1.7, 3.99 })
            if (const auto value = mininotation::valueAt (root, cycle, cycleLength, from + at); ! std::isfinite (value))
                return "the value of cycle " + juce::String (cycle) + " at " + juce::String (at) + " is not finite";
    }
    return {};
}

juce::String checkMiniNotationInput (const uint8_t* data, size_t size, bool* parsed)
{
    // The string and validation calls take an int, so a larger size is cut to the greatest int
    // rather than wrapping to a negative count.
    const auto byteCount = (int) std::min (size, (size_t) std::numeric_limits<int>::max());
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), byteCount);

    const auto first = mininotation::parsePattern (text);
    const bool hasRoot = first.root != nullptr;
    // Set before the first check, so the caller learns the outcome even when a problem is
    // returned.
    if (parsed != nullptr)
        *parsed = first.succeeded();

    // Equal flags are the failure here: a root together with an error, or neither of them.
    if (hasRoot == first.error.isNotEmpty())
        return "root " + juce::String (hasRoot ? "set" : "empty") + " with error \"" + first.error + "\"";

    if (hasRoot && first.errorPosition != -1)
        return "a successful parse has the error position " + juce::String (first.errorPosition);

    // Positions count the characters as the lexer decodes them; for valid UTF-8 that is the
    // string's own length (bytes that are no valid UTF-8 are counted one by one).
    const auto length = mininotation::Lexer (text, 0).getLength();
    const auto bytes = reinterpret_cast<const char*> (data);
    if (juce::CharPointer_UTF8::isValidString (bytes, byteCount) && length != text.length())
        return "the lexer counts " + juce::String (length) + " characters in a text of " + juce::String (text.length());

    // The length itself is allowed, as an error may lie at the end of the text: "c4*" lacks its
    // number at position 3 of 3 characters.
    if (! hasRoot && (first.errorPosition < 0 || first.errorPosition > length))
        return "error \"" + first.error + "\" at " + juce::String (first.errorPosition) + " outside 0.." + juce::String (length);

    // Failed parses get here too, so counting and printing also run with a null root.
    const auto count = mininotation::countEventsPerCycle (first.root);
    if (count < 0)
        return "negative event count " + juce::String (count);

    const auto second = mininotation::parsePattern (text);
    const auto printed = printPatternTree (first.root);
    if (printPatternTree (second.root) != printed)
        return "the same text printed two trees:\n" + printed + "\n" + printPatternTree (second.root);
    if (second.error != first.error || second.errorPosition != first.errorPosition)
        return "the same text reported two errors";
    if (mininotation::countEventsPerCycle (second.root) != count)
        return "the same text counted two event numbers";

    if (hasRoot)
        return checkMiniNotationQueries (*first.root, *second.root);

    return {};
}

} // namespace orvel::test
