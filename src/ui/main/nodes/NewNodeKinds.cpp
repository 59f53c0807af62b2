/*
 * Turns the item ids of menus and lists into node kinds and new nodes that nobody owns yet.
 * makeCatalogueNode builds some kinds itself and hands the other ids to makeSampleSource, whose
 * null tells the caller that neither makes that kind. The lookups answer a miss with an empty
 * value, so callers can try one after another. Naming, placing and wiring stay with the caller.
 */
#include "ui/main/nodes/NewNodeKinds.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/LiveCode.h"
#include "composition/nodes/Sequencer.h"
#include "composition/nodes/samples/AudioInputNode.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "composition/nodes/samples/WaveLibrary.h"
#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"

namespace orvel
{

// The item's text doubles as the kind name given to createTransformerOfType, so rewording an item
// changes which kind is asked for.
juce::String NewNodeKinds::transformerKindForId (int id)
{
    for (const auto& submenu : NodeCatalogue::transformerSubmenus())
        for (const auto& item : submenu.items)
            if (item.id == id)
                return item.text;
    return {};
}

// The result points into the caller's vector and holds only while that vector lives unchanged.
const NodeCatalogue::Item* NewNodeKinds::findItem (const std::vector<NodeCatalogue::Item>& items, int id)
{
    for (const auto& item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}

std::optional<NewNodeKinds::HostedChoice> NewNodeKinds::hostedChoice (const HostedPluginLists& lists, int id, int instrumentBase,
                                                                      int effectBase)
{
    // The instrument range ends at effectBase, so a long instrument list cannot claim effect ids.
    // With bases 1000 and 2000, id 2003 is effect 3 and id 1004 is instrument 4.
    if (id >= effectBase && id - effectBase < lists.effectNames.size())
    {
        const int k = id - effectBase;
        return HostedChoice { lists.effectNames[k], lists.effectFormats[k], true, false };
    }
    if (id >= instrumentBase && id < effectBase && id - instrumentBase < lists.instrumentNames.size())
    {
        const int k = id - instrumentBase;
        return HostedChoice { lists.instrumentNames[k], lists.instrumentFormats[k], false,
                              lists.midiEffectIndices.count (k) != 0 };
    }
    return std::nullopt;
}

std::unique_ptr<CompositionNode> NewNodeKinds::makeSampleSource (int addId)
{
    const auto& library = WaveLibrary::getProcessLibrary();
    // nextInt needs a bound above zero, so an empty library gives no entry and the players below
    // stay as constructed.
    const auto* entry = library.getEntries().empty()
                            ? nullptr
                            : &library.getEntries()[(size_t) juce::Random::getSystemRandom().nextInt ((int) library.getEntries().size())];
    switch (addId)
    {
        case 4:
        {
            auto waveform = library.createRandomWaveform();
            // An empty Waveform stands in when the library has no wave, because callers read null
            // as a kind that is not made here.
            return waveform != nullptr ? std::move (waveform) : std::make_unique<Waveform>();
        }
        case 5:
        {
            auto slicer = std::make_unique<Slicer>();
            if (entry != nullptr)
            {
                WaveLibrary::loadIntoSlicer (*slicer, *entry);
                slicer->sample.presetWaveId = entry->id;
                // Detection works on the loaded audio, so it follows loadIntoSlicer.
                slicer->applyTransientDetection();
            }
            return slicer;
        }
        case 57:
        {
            auto granular = std::make_unique<Granular>();
            if (entry != nullptr)
            {
                WaveLibrary::loadIntoGranular (*granular, *entry);
                granular->sample.presetWaveId = entry->id;
            }
            return granular;
        }
        case 60: return std::make_unique<AudioInputNode>();
        default: return nullptr;
    }
}

std::unique_ptr<CompositionNode> NewNodeKinds::makeCatalogueNode (int addId)
{
    switch (addId)
    {
        case 1:  return std::make_unique<Pattern>();
        case 2:  return std::make_unique<Generator>();
        case 3:  return std::make_unique<Rhythm>();
        case 6:  return std::make_unique<Sequencer>();
        case 56: return std::make_unique<LiveCode>();
        default: return makeSampleSource (addId);
    }
}

} // namespace orvel
