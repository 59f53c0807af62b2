#pragma once

#include "composition/transformers/Transformer.h"

#include <memory>

namespace orvel
{

/** Makes the transformer kind whose type name is `transformerType`, compared exactly
    (case-sensitive). Returns null for a name no kind carries; the caller (the node factory)
    logs that. */
std::unique_ptr<Transformer> createTransformerOfType (const juce::String& transformerType);

/** The type names of the kinds createTransformerOfType() can make, in the factory's order. */
juce::StringArray getKnownTransformerTypes();

} // namespace orvel
