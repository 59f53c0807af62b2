/*
 * Turns Scala scale and keyboard-mapping texts into a retuning value for each key. textFromBytes
 * makes a string of a file's bytes, parseScale and parseMapping read such text into plain structs,
 * and computeTuning joins the two: a key becomes a scale degree, the degree becomes cents, and the
 * cents become a distance from the key's equal-tempered pitch. The arithmetic relies on what the
 * parsers establish (at least one pitch, a positive period, one entry per pattern key), so structs
 * built by hand must keep the same rules.
 */
#include "core/control/ScalaTuning.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel
{

namespace
{
constexpr int maxScaleDegrees = 4096;
constexpr int maxMappingSize = 4096;
constexpr double noteZeroFrequency = 8.17579891564371;

/** The lines that carry data: comment lines ("!") dropped, ends trimmed. */
juce::StringArray dataLines (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text);
    juce::StringArray data;
    // The test for "!" comes before the trim, so an indented "!" counts as data. Blank lines are
    // kept, because the readers find values by position and an empty first line is an empty
    // description.
    for (const auto& line : lines)
        if (! line.startsWithChar ('!'))
            data.add (line.trim());
    return data;
}

// Text after the first space or tab is a remark: "701.955 cents" gives 701.955. The line must
// already be trimmed, since a leading space would give an empty token.
juce::String firstToken (const juce::String& line)
{
    return line.upToFirstOccurrenceOf (" ", false, false).upToFirstOccurrenceOf ("\t", false, false).trim();
}

std::optional<long long> parseInteger (const juce::String& token)
{
    // Twelve characters, sign included, fit a long long with room to spare. A plus sign is
    // refused.
    if (token.isEmpty() || ! token.trimCharactersAtStart ("-").containsOnly ("0123456789") || token.length() > 12)
        return std::nullopt;
    return token.getLargeIntValue();
}

/** A pitch line: cents when it holds a '.', else a ratio "a/b" or a whole number. */
std::optional<double> parsePitch (const juce::String& token)
{
    if (token.containsChar ('.'))
    {
        if (! token.containsOnly ("-+0123456789.") || token.length() > 40)
            return std::nullopt;
        const auto cents = token.getDoubleValue();
        return std::isfinite (cents) ? std::optional<double> (cents) : std::nullopt;
    }

    const auto numerator = parseInteger (token.upToFirstOccurrenceOf ("/", false, false));
    const auto denominator = token.containsChar ('/') ? parseInteger (token.fromFirstOccurrenceOf ("/", false, false))
                                                      : std::optional<long long> (1);
    if (! numerator || ! denominator || *numerator <= 0 || *denominator <= 0)
        return std::nullopt;

    // 3/2 gives 1200 * log2 (1.5), about 701.955 cents, and a plain 2 gives 1200. The check above
    // keeps zero and negative numbers away from the division and the logarithm.
    return 1200.0 * std::log2 ((double) *numerator / (double) *denominator);
}

// Rounds towards minus infinity, where C++ division rounds towards zero, so keys below the middle
// one fall into the repeat below: -1 by 12 gives -1, not 0, and the index left over stays in
// 0..11. b must not be 0.
long long floorDiv (long long a, long long b)
{
    const auto q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The root is not stored, so index 0 means 0 cents and index n reads cents[n - 1]. With twelve
// 100-cent steps, degree 14 is repeat 1 and index 2, 1200 + 200 = 1400; degree -1 is repeat -1 and
// index 11, -1200 + 1100 = -100. An empty scale would divide by zero.
double centsOfDegree (const ScalaScale& scale, long long degree)
{
    const auto size = (long long) scale.cents.size();
    const auto repeats = floorDiv (degree, size);
    const auto index = degree - repeats * size;
    return (double) repeats * scale.cents.back() + (index == 0 ? 0.0 : scale.cents[(size_t) index - 1]);
}

/** The scale degree a key plays, or nothing when the mapping leaves it unmapped. */
std::optional<long long> degreeOfKey (const KeyboardMapping& mapping, int scaleSize, int key)
{
    if (key < mapping.firstNote || key > mapping.lastNote)
        return std::nullopt;

    const long long offset = key - mapping.middleNote;
    if (mapping.size == 0)
        return offset;

    // With size 12, middle key 60 and octave degree 7, key 74 has offset 14: repeat 1, index 2. If
    // that entry is 1, the key plays degree 7 + 1 = 8.
    const auto repeats = floorDiv (offset, mapping.size);
    const auto index = offset - repeats * mapping.size;
    const int entry = mapping.keys[(size_t) index];
    if (entry < 0)
        return std::nullopt;

    const auto repeatDegrees = mapping.octaveDegree > 0 ? mapping.octaveDegree : scaleSize;
    return repeats * repeatDegrees + entry;
}
} // namespace

std::optional<ScalaScale> ScalaTuning::parseScale (const juce::String& text, juce::String& error)
{
    const auto lines = dataLines (text);
    if (lines.size() < 2)
    {
        error = "the scale has no description and pitch count";
        return std::nullopt;
    }

    ScalaScale scale;
    scale.description = lines[0];

    const auto count = parseInteger (firstToken (lines[1]));
    if (! count || *count < 1 || *count > maxScaleDegrees)
    {
        error = "the pitch count is missing or outside 1.." + juce::String (maxScaleDegrees);
        return std::nullopt;
    }

    // Too few lines are an error, while lines after the counted pitches are ignored.
    if (lines.size() < 2 + *count)
    {
        error = "the scale lists fewer pitches than its count";
        return std::nullopt;
    }

    for (int i = 0; i < (int) *count; ++i)
    {
        const auto pitch = parsePitch (firstToken (lines[2 + i]));
        if (! pitch)
        {
            error = "pitch " + juce::String (i + 1) + " is not a number of cents or a positive ratio";
            return std::nullopt;
        }
        scale.cents.push_back (*pitch);
    }

    // centsOfDegree adds the last pitch once per repeat, so with zero or less the higher repeats
    // would not rise. The other pitches may come in any order or lie below the root.
    if (scale.cents.back() <= 0.0)
    {
        error = "the scale's period is not above its root";
        return std::nullopt;
    }

    return scale;
}

std::optional<KeyboardMapping> ScalaTuning::parseMapping (const juce::String& text, juce::String& error)
{
    const auto lines = dataLines (text);
    if (lines.size() < 7)
    {
        error = "the mapping lacks its seven header values";
        return std::nullopt;
    }

    std::array<long long, 5> header {};
    for (int i = 0; i < 5; ++i)
    {
        const auto value = parseInteger (firstToken (lines[i]));
        if (! value)
        {
            error = "header value " + juce::String (i + 1) + " is not a whole number";
            return std::nullopt;
        }
        header[(size_t) i] = *value;
    }

    KeyboardMapping mapping;
    const auto isKey = [] (long long k) { return k >= 0 && k <= 127; };
    // The ranges are tested on the long long values, before the casts to int below could cut them.
    if (header[0] < 0 || header[0] > maxMappingSize || ! isKey (header[1]) || ! isKey (header[2]) || ! isKey (header[3])
        || ! isKey (header[4]))
    {
        error = "the mapping size or a key number is out of range";
        return std::nullopt;
    }

    mapping.size = (int) header[0];
    mapping.firstNote = (int) header[1];
    mapping.lastNote = (int) header[2];
    mapping.middleNote = (int) header[3];
    mapping.referenceNote = (int) header[4];

    // The framework's number reader overflows on exponents of many digits: those are refused
    // before it reads the token.
    const auto frequencyToken = firstToken (lines[5]);
    // The last test measures the text after e or E: 2.6e2 leaves one character and passes, 1e00002
    // leaves five and is refused. Without an exponent nothing is left to measure.
    const bool frequencyTokenReadable = frequencyToken.isNotEmpty() && frequencyToken.containsOnly ("0123456789.+-eE")
                                        && frequencyToken.length() <= 40
                                        && frequencyToken.fromFirstOccurrenceOf ("e", false, true).length() <= 4;
    mapping.referenceFrequency = frequencyTokenReadable ? frequencyToken.getDoubleValue() : 0.0;
    if (! frequencyTokenReadable || ! std::isfinite (mapping.referenceFrequency) || mapping.referenceFrequency <= 0.0)
    {
        error = "the reference frequency is not a positive number";
        return std::nullopt;
    }

    const auto octave = parseInteger (firstToken (lines[6]));
    if (! octave || *octave < 0 || *octave > maxScaleDegrees)
    {
        error = "the octave degree is out of range";
        return std::nullopt;
    }
    mapping.octaveDegree = (int) *octave;

    for (int i = 0; i < mapping.size; ++i)
    {
        // Missing trailing entries are unmapped keys.
        const auto token = 7 + i < lines.size() ? firstToken (lines[7 + i]) : juce::String ("x");
        if (token.equalsIgnoreCase ("x"))
        {
            mapping.keys.push_back (-1);
            continue;
        }

        const auto degree = parseInteger (token);
        if (! degree || *degree < 0 || *degree > maxScaleDegrees)
        {
            error = "mapping entry " + juce::String (i + 1) + " is not a scale degree or x";
            return std::nullopt;
        }
        mapping.keys.push_back ((int) *degree);
    }

    return mapping;
}

juce::String ScalaTuning::textFromBytes (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);
    const auto count = (int) std::min (size, (size_t) std::numeric_limits<int>::max());
    if (bytes == nullptr || count == 0)
        return {};

    if (juce::CharPointer_UTF8::isValidString (bytes, count))
        return juce::String::fromUTF8 (bytes, count);

    juce::String text;
    // Characters 128 to 255 take two bytes each in UTF-8, hence the double room. The cast to
    // unsigned char below keeps byte 0xE9 at 233 instead of a negative number.
    text.preallocateBytes ((size_t) count * 2);
    for (int i = 0; i < count; ++i)
        text += juce::String::charToString ((juce::juce_wchar) (unsigned char) bytes[i]);
    return text;
}

ScalaScale ScalaTuning::equalTemperament()
{
    ScalaScale scale;
    scale.description = "12-TET";
    for (int i = 1; i <= 12; ++i)
        scale.cents.push_back (100.0 * i);
    return scale;
}

NoteTuning ScalaTuning::computeTuning (const ScalaScale& scale, const KeyboardMapping& mapping)
{
    NoteTuning tuning;
    const int scaleSize = (int) scale.cents.size();

    // The reference key sounds at the reference frequency; when the mapping leaves it unmapped
    // it is placed linearly from the middle key.
    const auto referenceDegree = degreeOfKey (mapping, scaleSize, mapping.referenceNote)
                                     .value_or ((long long) mapping.referenceNote - mapping.middleNote);
    const auto referenceCents = centsOfDegree (scale, referenceDegree);

    for (int key = 0; key < 128; ++key)
    {
        const auto degree = degreeOfKey (mapping, scaleSize, key);
        if (! degree)
        {
            tuning.unmapped[(size_t) key] = true;
            continue;
        }

        // With equal temperament and the default mapping, key 69 lies 900 cents above the
        // reference, about 440 Hz, which reads as note 69 and a retuning of 0. With reference key
        // 69 at 432 Hz instead, each key comes out about 0.318 semitones lower.
        const auto frequency = mapping.referenceFrequency * std::exp2 ((centsOfDegree (scale, *degree) - referenceCents) / 1200.0);
        const auto retuning = 12.0 * std::log2 (frequency / noteZeroFrequency) - key;
        tuning.retuningSemitones[(size_t) key] = std::isfinite (retuning) ? retuning : 0.0;
    }

    return tuning;
}

} // namespace orvel
