#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace orvel::engine
{

/** The stable id of a track or plug-in inside its edit, saved as the "id" property.
    Zero means no id. */
struct EditItemID
{
    std::uint64_t raw = 0;

    bool isValid() const noexcept { return raw != 0; }
    juce::String toString() const { return isValid() ? juce::String ((juce::int64) raw) : juce::String(); }
    juce::var toVar() const { return toString(); }

    /** Reads a saved id; anything that is not a positive whole number gives an invalid id. */
    static EditItemID fromVar (const juce::var& v)
    {
        const auto text = v.toString().trim();
        if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 18)
            return {};
        return { (std::uint64_t) text.getLargeIntValue() };
    }

    bool operator== (const EditItemID& other) const noexcept { return raw == other.raw; }
    bool operator!= (const EditItemID& other) const noexcept { return raw != other.raw; }
    bool operator< (const EditItemID& other) const noexcept { return raw < other.raw; }
};

} // namespace orvel::engine
