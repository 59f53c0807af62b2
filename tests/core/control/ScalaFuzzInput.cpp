/*
 * Splits one byte input into two texts, parses both, and returns the first broken rule as a
 * message. Refusals are checked first, then each accepted result alone, then the two together, and
 * an early return ends the run at the first problem. No state is kept between calls, so an input
 * gives the same answer whatever ran before it.
 */
#include "core/control/ScalaFuzzInput.h"

#include "core/control/ScalaTuning.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace orvel::test
{
namespace
{

juce::String scalaFuzzText (const uint8_t* data, size_t size)
{
    return ScalaTuning::textFromBytes (data, size);
}

// The first key with a NaN or infinite retuning is named, and the keys after it are not looked at.
juce::String checkScalaTuning (const ScalaScale& scale, const KeyboardMapping& mapping, const char* what)
{
    const auto tuning = ScalaTuning::computeTuning (scale, mapping);
    for (int n = 0; n < 128; ++n)
        if (! std::isfinite (tuning.retuningSemitones[(size_t) n]))
            return juce::String (what) + ": note " + juce::String (n) + " has no finite retuning";
    return {};
}

// Only a missing result needs a reason; error text beside an accepted result is not a problem
// here.
template <typename Result>
juce::String checkRefusal (const std::optional<Result>& result, const juce::String& error, const char* what)
{
    if (! result && error.isEmpty())
        return juce::String (what) + " refused without a reason";
    return {};
}

} // namespace

juce::String checkScalaInput (const uint8_t* data, size_t size)
{
    // memchr must not be given a null pointer even for zero bytes, and an empty input may come as
    // null, so the size is tested first.
    const auto* zero = size > 0 ? static_cast<const uint8_t*> (std::memchr (data, 0, size)) : nullptr;
    const auto scaleText = scalaFuzzText (data, zero != nullptr ? (size_t) (zero - data) : size);
    // The zero byte belongs to neither text: with 5 bytes and the zero at index 2, the scale gets
    // 2 bytes and the mapping 5 - 2 - 1 = 2. A zero in the last place leaves the mapping text
    // empty.
    const auto mappingText = zero != nullptr ? scalaFuzzText (zero + 1, size - (size_t) (zero - data) - 1) : scaleText;

    juce::String scaleError, mappingError;
    const auto scale = ScalaTuning::parseScale (scaleText, scaleError);
    const auto mapping = ScalaTuning::parseMapping (mappingText, mappingError);

    for (const auto& problem : { checkRefusal (scale, scaleError, "the scale"), checkRefusal (mapping, mappingError, "the mapping") })
        if (problem.isNotEmpty())
            return problem;

    if (scale)
    {
        if (scale->cents.empty())
            return "an accepted scale has no degrees";
        if (const auto problem = checkScalaTuning (*scale, KeyboardMapping {}, "the scale alone"); problem.isNotEmpty())
            return problem;
    }

    if (mapping)
    {
        if ((int) mapping->keys.size() != mapping->size)
            return "the mapping lists " + juce::String ((int) mapping->keys.size()) + " keys for a size of " + juce::String (mapping->size);
        // Twelve-tone equal temperament takes the scale's place, so a failure here comes from the
        // mapping.
        if (const auto problem = checkScalaTuning (ScalaTuning::equalTemperament(), *mapping, "the mapping alone"); problem.isNotEmpty())
            return problem;
    }

    if (scale && mapping)
        return checkScalaTuning (*scale, *mapping, "the pair");
    return {};
}

} // namespace orvel::test
