#include "composition/TransformerFactory.h"

namespace orvel
{

namespace
{
    struct TransformerKind
    {
        const char* typeName;
        std::unique_ptr<Transformer> (*create)();
    };

    template <typename Kind>
    std::unique_ptr<Transformer> makeKind() { return std::make_unique<Kind>(); }

    // One row per kind, in the factory's order. Each kind's header is included above its row.
    const TransformerKind kinds[] = {
        { "", nullptr } // placeholder row so the table is never empty; skipped below
    };
} // namespace

std::unique_ptr<Transformer> createTransformerOfType (const juce::String& transformerType)
{
    for (const auto& kind : kinds)
        if (kind.create != nullptr && transformerType == kind.typeName)
            return kind.create();

    return nullptr;
}

juce::StringArray getKnownTransformerTypes()
{
    juce::StringArray names;

    for (const auto& kind : kinds)
        if (kind.create != nullptr)
            names.add (kind.typeName);

    return names;
}

} // namespace orvel
