/*
 * Reads typed values from tree properties that may hold either a native type or text. Each reader
 * returns the fallback for a missing property, and the numeric and boolean ones also for a value
 * they cannot convert. Text goes through strict parsers that must use up the whole trimmed string,
 * so "12x" is refused instead of read as 12.
 */
#include "base/TreeValues.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace orvel
{

namespace
{
std::string trimmedText (const juce::var& value)
{
    return value.toString().trim().toStdString();
}

std::optional<double> parseDouble (const std::string& text)
{
    if (text.empty())
        return std::nullopt;

    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars() does not accept a leading plus, so it is skipped. In "+-3" it is kept, which
    // makes the parse fail.
    if (*begin == '+' && end - begin > 1 && begin[1] != '-')
        ++begin;

    double result = 0.0;
    const auto [ptr, ec] = std::from_chars (begin, end, result, std::chars_format::general);
    // Trailing characters are refused, and so are "inf" and "nan", which from_chars() itself would
    // accept.
    if (ec != std::errc() || ptr != end || ! std::isfinite (result))
        return std::nullopt;
    return result;
}

// Tries signed first, then unsigned: "18446744073709551615" does not fit the signed type and comes
// back as -1, with the same 64 bits.
std::optional<std::int64_t> parseInt64 (const std::string& text)
{
    if (text.empty())
        return std::nullopt;

    const char* begin = text.data();
    const char* end = begin + text.size();

    std::int64_t signedValue = 0;
    if (auto [ptr, ec] = std::from_chars (begin, end, signedValue); ec == std::errc() && ptr == end)
        return signedValue;

    // Unsigned text for values of 2^63 and above: keep their bits.
    std::uint64_t unsignedValue = 0;
    if (auto [ptr, ec] = std::from_chars (begin, end, unsignedValue); ec == std::errc() && ptr == end)
        return (std::int64_t) unsignedValue;

    return std::nullopt;
}

/** A number held by a typed var, or parsed from its text. */
std::optional<double> numberOf (const juce::var& value)
{
    // Whole numbers beyond 2^53 can be rounded by this conversion, so the integer readers take
    // exact paths first.
    if (value.isInt() || value.isInt64() || value.isBool())
        return (double) (juce::int64) value;
    if (value.isDouble())
    {
        const double d = (double) value;
        return std::isfinite (d) ? std::optional<double> (d) : std::nullopt;
    }
    if (value.isString())
        return parseDouble (trimmedText (value));
    return std::nullopt;
}
} // namespace

int readTreeInt (const juce::ValueTree& tree, const juce::Identifier& key, int fallback)
{
    const auto* value = tree.getPropertyPointer (key);
    if (value == nullptr)
        return fallback;

    if (value->isInt() || value->isBool())
        return (int) *value;

    if (value->isInt64() || value->isString())
    {
        const auto whole = value->isInt64() ? std::optional<std::int64_t> ((juce::int64) *value)
                                            : parseInt64 (trimmedText (*value));
        if (whole.has_value())
        {
            // Values outside the int range give the fallback and are not clamped or cut:
            // 3000000000 is refused.
            if (*whole < std::numeric_limits<int>::min() || *whole > std::numeric_limits<int>::max())
                return fallback;
            return (int) *whole;
        }
    }

    // A whole number written with a fraction part ("3.0") still counts; anything else does not.
    const auto number = numberOf (*value);
    // Both limits are exact as doubles, so a number that passes fits an int. 3.0 gives 3, while
    // 3.5 gives the fallback.
    if (! number.has_value() || *number != std::trunc (*number)
        || *number < (double) std::numeric_limits<int>::min() || *number > (double) std::numeric_limits<int>::max())
        return fallback;
    return (int) *number;
}

// Works only with whole numbers, never through a double, so large values keep every digit. A
// double property, or text such as "3.0", gives the fallback.
std::int64_t readTreeInt64 (const juce::ValueTree& tree, const juce::Identifier& key, std::int64_t fallback)
{
    const auto* value = tree.getPropertyPointer (key);
    if (value == nullptr)
        return fallback;

    if (value->isInt() || value->isInt64() || value->isBool())
        return (juce::int64) *value;

    if (value->isString())
        if (auto whole = parseInt64 (trimmedText (*value)))
            return *whole;

    return fallback;
}

double readTreeDouble (const juce::ValueTree& tree, const juce::Identifier& key, double fallback)
{
    const auto* value = tree.getPropertyPointer (key);
    if (value == nullptr)
        return fallback;

    return numberOf (*value).value_or (fallback);
}

float readTreeFloat (const juce::ValueTree& tree, const juce::Identifier& key, float fallback)
{
    const double d = readTreeDouble (tree, key, (double) fallback);
    const float f = (float) d;
    // A number can be finite as a double yet too large for a float: 1e300 becomes infinite here
    // and gives the fallback.
    return std::isfinite (f) ? f : fallback;
}

bool readTreeBool (const juce::ValueTree& tree, const juce::Identifier& key, bool fallback)
{
    const auto* value = tree.getPropertyPointer (key);
    if (value == nullptr)
        return fallback;

    if (value->isBool() || value->isInt() || value->isInt64())
        return (bool) *value;

    // The words are tested before numbers, whatever their case. Other text counts as a number: "0"
    // is false, "0.5" is true, and "yes" gives the fallback.
    if (value->isString())
    {
        const auto text = value->toString().trim();
        if (text.equalsIgnoreCase ("true"))
            return true;
        if (text.equalsIgnoreCase ("false"))
            return false;
    }

    if (auto number = numberOf (*value))
        return *number != 0.0;

    return fallback;
}

// The fallback serves only a missing property. One that holds an empty string returns that empty
// string, and numbers come back as their text.
juce::String readTreeString (const juce::ValueTree& tree, const juce::Identifier& key, const juce::String& fallback)
{
    const auto* value = tree.getPropertyPointer (key);
    if (value == nullptr)
        return fallback;
    return value->toString();
}

} // namespace orvel
