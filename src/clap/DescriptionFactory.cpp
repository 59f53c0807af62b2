/*
 * Turns the descriptors of a CLAP factory into JUCE plug-in descriptions. enumerate() filters each
 * descriptor through isUsable(), has fillDescription() copy its texts and passes the result to the
 * virtual pluginFound(), whose failure ends the walk. The helpers are static, so a description can
 * also be filled from a single descriptor without a factory.
 */
#include "clap/DescriptionFactory.h"

#include <cstring>

namespace juce::juce_clap_helpers
{

// Feature lists are read up to this many entries, so a list without its terminating null ends.
static constexpr int clapMaxFeatureEntries = 256;

Result DescriptionFactory::enumerate()
{
    if (factory == nullptr || factory->get_plugin_count == nullptr || factory->get_plugin_descriptor == nullptr)
        return Result::fail ("Invalid CLAP plugin factory");

    const auto count = std::min (factory->get_plugin_count (factory), maxPluginsPerFactory);
    for (uint32_t i = 0; i < count; ++i)
    {
        const auto* desc = factory->get_plugin_descriptor (factory, i);
        if (! isUsable (desc))
            continue;

        PluginDescription d;
        // The walk creates no plug-in instance, so 2 inputs and 2 outputs are fixed values, not
        // queried ones.
        fillDescription (d, *desc, bundle, 2, 2);
        auto r = pluginFound (d);
        if (r.failed())
            return r;
    }
    return Result::ok();
}

int DescriptionFactory::identifierHash (const char* id) noexcept
{
    // Unsigned arithmetic lets the hash wrap on overflow, and the int8_t cast sign-extends bytes
    // above 127 whatever the platform's char is. "ab" gives 97 * 31 + 98 = 3105; a null or empty
    // id gives 0.
    uint32_t h = 0;
    if (id != nullptr)
        for (size_t i = 0; i < maxTextLength && id[i] != 0; ++i)
            h = h * 31u + (uint32_t) (int32_t) (int8_t) id[i];
    return (int) h;
}

String DescriptionFactory::readText (const char* text, size_t maxBytes)
{
    if (text == nullptr)
        return {};
    return String::fromUTF8 (text, (int) ::strnlen (text, maxBytes));
}

bool DescriptionFactory::isUsable (const clap_plugin_descriptor_t* d) noexcept
{
    return d != nullptr && d->id != nullptr && d->id[0] != 0 && d->name != nullptr && d->name[0] != 0;
}

bool DescriptionFactory::hasFeature (const clap_plugin_descriptor_t& d, const char* feature)
{
    if (d.features == nullptr)
        return false;
    for (int i = 0; i < clapMaxFeatureEntries && d.features[i] != nullptr; ++i)
        if (readText (d.features[i]) == feature)
            return true;
    return false;
}

void DescriptionFactory::fillDescription (PluginDescription& d, const clap_plugin_descriptor_t& desc,
                                          const File& bundle, int numInputs, int numOutputs)
{
    d.name = readText (desc.name);
    d.descriptiveName = readText (desc.description);
    d.pluginFormatName = "CLAP";

    d.category = {};
    // The second feature is preferred and the first is the fallback: "instrument", "synthesizer"
    // gives "synthesizer". Entry 1 may be read only once entry 0 is known not to be the
    // terminator.
    if (desc.features != nullptr && desc.features[0] != nullptr)
        d.category = readText (desc.features[1] != nullptr ? desc.features[1] : desc.features[0]);

    d.manufacturerName = readText (desc.vendor);
    d.version = readText (desc.version);
    // With a default File the path and modification time keep the values they had in the passed
    // description.
    if (bundle != File())
    {
        d.fileOrIdentifier = bundle.getFullPathName();
        d.lastFileModTime = bundle.getLastModificationTime();
    }
    d.lastInfoUpdateTime = Time::getCurrentTime();
    d.uniqueId = identifierHash (desc.id);
    d.deprecatedUid = d.uniqueId;
    d.isInstrument = hasFeature (desc, "instrument");
    d.numInputChannels = numInputs;
    d.numOutputChannels = numOutputs;
}

} // namespace juce::juce_clap_helpers
