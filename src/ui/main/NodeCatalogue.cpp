/*
 * Builds the menus from which nodes and plug-ins are added, replaced or selected, out of fixed
 * item tables and the list of known plug-ins. A chosen entry comes back as a bare number, so the
 * id scheme is the contract with the callers: built-in items have fixed ids, and hosted plug-ins
 * get a base plus their position among the accepted plug-ins. HostedPluginLists and SelectorLists
 * record names and formats in that same order, so an id can be turned back into a plug-in. The
 * order and the tests used while walking the known list must therefore agree between a menu and
 * its lists. Some entries carry different ids in different menus, so an id must be read together
 * with the menu it came from.
 */
#include "ui/main/NodeCatalogue.h"

#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/NodeKinds.h"
#include "composition/nodes/PluginNode.h"

#include <map>

namespace orvel
{

namespace
{
/** Hosted plug-ins by format, then manufacturer ("Unknown" for none), each level in plain text
    order and each manufacturer's items by text. */
class CataloguePluginTree
{
public:
    // The id is fixed by the caller before the tree sorts anything, so the display order has no
    // effect on which plug-in an id stands for.
    void add (const juce::PluginDescription& d, int id, const juce::String& text)
    {
        const auto maker = d.manufacturerName.isEmpty() ? juce::String ("Unknown") : d.manufacturerName;
        tree[d.pluginFormatName][maker].push_back ({ id, text });
    }

    bool isEmpty() const noexcept { return tree.empty(); }

    /** One submenu per format holding one submenu per manufacturer. */
    void addTo (juce::PopupMenu& menu)
    {
        for (auto& [format, makers] : tree)
        {
            juce::PopupMenu formatMenu;
            for (auto& [maker, items] : makers)
            {
                // Sorting is stable, so plug-ins with the same text stay in the order they were
                // added. They remain separate entries, told apart by their ids.
                std::stable_sort (items.begin(), items.end(), [] (const auto& a, const auto& b) { return a.second < b.second; });
                juce::PopupMenu makerMenu;
                for (const auto& [id, text] : items)
                    makerMenu.addItem (id, text);
                formatMenu.addSubMenu (maker, makerMenu);
            }
            menu.addSubMenu (format, formatMenu);
        }
    }

private:
    std::map<juce::String, std::map<juce::String, std::vector<std::pair<int, juce::String>>>> tree;
};

void catalogueAddItems (juce::PopupMenu& menu, const std::vector<NodeCatalogue::Item>& items, int offset = 0)
{
    for (const auto& item : items)
        menu.addItem (item.id + offset, item.text);
}
} // namespace

//==============================================================================
HostedPluginLists HostedPluginLists::fromKnownList (const juce::Array<juce::PluginDescription>& known)
{
    HostedPluginLists lists;
    for (const auto& d : known)
    {
        // A MIDI effect is entered in both pairs of lists, since it also passes the non-instrument
        // test below. A synth, a MIDI effect and a reverb, in that order, give instrumentNames of
        // synth and MIDI effect, and effectNames of MIDI effect and reverb.
        if (d.isInstrument || NodeCatalogue::isCatalogueMidiEffect (d))
        {
            // Must run before the name is added: the current size is the index the new entry is
            // about to get. In the example above this records 1.
            if (! d.isInstrument)
                lists.midiEffectIndices.insert (lists.instrumentNames.size());
            lists.instrumentNames.add (d.name);
            lists.instrumentFormats.add (d.pluginFormatName);
        }
        if (! d.isInstrument)
        {
            lists.effectNames.add (d.name);
            lists.effectFormats.add (d.pluginFormatName);
        }
    }
    return lists;
}

namespace NodeCatalogue
{

// The table is built on first use and lives until the program ends, so the returned reference
// stays valid. Items are in display order, not id order, and addReplaceItems looks them up by id,
// so an id changed here must be changed there too.
const std::vector<Item>& sourceItems()
{
    static const std::vector<Item> items {
        { 2, "Generator", nullptr, nullptr }, { 57, "Granular", nullptr, nullptr }, { 56, "LiveCode", nullptr, nullptr },
        { 1, "Pattern", nullptr, nullptr },   { 3, "Rhythm", nullptr, nullptr },   { 6, "Sequencer", nullptr, nullptr },
        { 5, "Slicer", nullptr, nullptr },    { 4, "Waveform", nullptr, nullptr }
    };
    return items;
}

// Shared by the add, modules and replace menus. The replace menu skips ids 32 to 39, so a new
// transformer numbered in that range would be missing from it.
const std::vector<Submenu>& transformerSubmenus()
{
    static const std::vector<Submenu> menus {
        { "Chance", { { 11, "Humanize", nullptr, nullptr }, { 13, "Markov Chain", nullptr, nullptr },
                      { 10, "Probability Gate", nullptr, nullptr }, { 12, "Random Transpose", nullptr, nullptr },
                      { 14, "Style Learner", nullptr, nullptr } } },
        { "Filter/Scale", { { 40, "Note Filter", nullptr, nullptr }, { 41, "Velocity Scaler", nullptr, nullptr },
                            { 42, "Set MIDI Channel", nullptr, nullptr }, { 43, "MIDI Round Robin", nullptr, nullptr } } },
        { "Pitch", { { 22, "Chord Generator", nullptr, nullptr }, { 21, "Scale Quantizer", nullptr, nullptr },
                     { 20, "Transpose", nullptr, nullptr } } },
        { "Rhythm", { { 30, "Arpeggiator", nullptr, nullptr }, { 31, "Euclidean Rhythm", nullptr, nullptr },
                      { 32, "Note Delay", nullptr, nullptr }, { 33, "Gate Length", nullptr, nullptr },
                      { 34, "Latch", nullptr, nullptr }, { 35, "Strum", nullptr, nullptr } } }
    };
    return menus;
}

// The text shown carries a description in brackets, while addReplaceItems compares a node's
// plug-in name with nameBase. These ids must not overlap those of the built-in effects, because
// the add menu holds both tables.
const std::vector<Item>& builtInInstrumentItems()
{
    static const std::vector<Item> items {
        { 903, "Lorvas (Vocal Synth)", "lorvas", "Lorvas" }, { 900, "Ambrel (4-Osc Synth)", "ambrel", "Ambrel" },
        { 904, "Quarro (Drum Synth)", "quarro", "Quarro" },  { 901, "Pettor (Drum Sampler)", "pettor", "Pettor" },
        { 902, "Tidwel (Wavetable Synth)", "tidwel", "Tidwel" }
    };
    return items;
}

const std::vector<Item>& builtInEffectItems()
{
    static const std::vector<Item> items {
        { 910, "Chorus", "chorus", "Chorus" },   { 911, "Compressor", "compressor", "Compressor" },
        { 912, "Delay", "delay", "Delay" },      { 913, "EQ (4-Band)", "eq", "EQ" },
        { 914, "Multimode Filter", "filter", "Multimode Filter" }, { 915, "Phaser", "phaser", "Phaser" },
        { 916, "Reverb", "reverb", "Reverb" },   { 917, "Utility", "utility", "Utility" }
    };
    return items;
}

// Takes a plug-in that is not an instrument and has no audio channels in either direction; one
// with two inputs and two outputs fails. HostedPluginLists and the add and replace menus share
// this test, which keeps their numbering in step. buildInstrumentSelector applies a stricter one.
bool isCatalogueMidiEffect (const juce::PluginDescription& d)
{
    return ! d.isInstrument && d.numInputChannels == 0 && d.numOutputChannels == 0;
}

// Builds the full add menu. The group flags just leave items in or out and do not shift the ids of
// the others.
juce::PopupMenu buildAddCatalogue (const juce::Array<juce::PluginDescription>& known, bool offerGroupInput,
                                   bool offerGroupOutput, bool offerGroupSelection)
{
    juce::PopupMenu root, sources, io, transformers, instruments, effects;

    catalogueAddItems (sources, sourceItems());

    if (offerGroupInput)
        io.addItem (8, "Group Input");
    if (offerGroupOutput)
        io.addItem (9, "Group Output");
    // Several of these entries have other ids in buildModulesMenu: Audio Input is 60 here and 52
    // there, and MIDI Output is 7 here and 50 there. One handler cannot serve both menus without
    // knowing which was shown.
    io.addItem (60, "Audio Input");
    io.addItem (55, "MIDI Input");
    io.addItem (7, "MIDI Output");
    io.addItem (64, "MIDI Splitter");
    io.addItem (65, "MIDI CC Out");
    io.addItem (58, "OSC Input");
    io.addItem (59, "OSC Output");

    for (const auto& submenu : transformerSubmenus())
    {
        juce::PopupMenu m;
        catalogueAddItems (m, submenu.items);
        transformers.addSubMenu (submenu.title, m);
    }

    CataloguePluginTree hostedInstruments, hostedEffects;
    // Two separate counters, one for each hosted list. For a synth, a MIDI effect and a reverb,
    // the instrument menu gets offsets 0 and 1 for the first two, and the effect menu gets 0 and 1
    // for the last two. These are the indices HostedPluginLists::fromKnownList gives the same
    // plug-ins.
    int list1 = 0, list2 = 0;
    for (const auto& d : known)
    {
        const bool midiEffect = isCatalogueMidiEffect (d);
        // A MIDI effect is offered in both menus, under a different id in each. The suffix marks
        // it among the instruments; among the effects it keeps its plain name.
        if (d.isInstrument || midiEffect)
            hostedInstruments.add (d, hostedInstrumentBase + list1++, midiEffect ? d.name + " (MIDI Effect)" : d.name);
        if (! d.isInstrument)
            hostedEffects.add (d, hostedEffectBase + list2++, d.name);
    }

    juce::PopupMenu internalInstruments, internalEffects;
    catalogueAddItems (internalInstruments, builtInInstrumentItems());
    instruments.addSubMenu ("Internal", internalInstruments);
    instruments.addSeparator();
    hostedInstruments.addTo (instruments);

    catalogueAddItems (internalEffects, builtInEffectItems());
    effects.addSubMenu ("Internal", internalEffects);
    effects.addSeparator();
    hostedEffects.addTo (effects);

    // The submenus are attached last because addSubMenu takes the menu by value: an item added to
    // one of them afterwards would not appear in root.
    root.addSubMenu ("Sources", sources);
    root.addSubMenu ("I/O", io);
    root.addSubMenu ("Transformers", transformers);
    root.addSubMenu ("Instruments", instruments);
    root.addSubMenu ("Effects", effects);

    if (offerGroupSelection)
    {
        root.addSeparator();
        root.addItem (groupSelectionId, "Group Selection");
    }
    return root;
}

// Flattens a menu into a list, depth first and in menu order. The prefix gathers the submenu
// titles on the way down, so Markov Chain in the add menu becomes id 13 with the path
// "Transformers / Chance".
std::vector<NodePaletteEntry> collectMenuEntries (const juce::PopupMenu& menu, const juce::String& prefix)
{
    std::vector<NodePaletteEntry> entries;
    // The iterator stays on one level by default. The recursion is done by hand below because the
    // path has to be built up at each step.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // A disabled submenu is skipped together with everything inside it.
        if (! item.isEnabled || item.isSeparator || item.isSectionHeader)
            continue;
        if (item.subMenu != nullptr)
        {
            auto inner = collectMenuEntries (*item.subMenu, prefix.isEmpty() ? item.text : prefix + " / " + item.text);
            entries.insert (entries.end(), inner.begin(), inner.end());
        }
        else if (item.itemID > 0 && item.itemID != groupSelectionId)
        {
            entries.push_back ({ item.itemID, item.text, prefix });
        }
    }
    return entries;
}

// Compares first words, case-sensitively, and returns false when the node already seems to be of
// the offered kind. A node named "Transpose 2" is not offered "Transpose" but is offered "Scale
// Quantizer". The test goes by the name alone, so a renamed node may be offered its own kind.
bool offersTransformerReplacement (const juce::String& nodeName, const juce::String& itemText)
{
    const auto firstWord = [] (const juce::String& s) { return s.upToFirstOccurrenceOf (" ", false, false); };
    return ! firstWord (nodeName).startsWith (firstWord (itemText));
}

// Fills the menu with what the node can be replaced by, and leaves it untouched for kinds without
// a replacement. Ids are shifted by replaceOffset or counted from the replace bases, which tells a
// replacement from an addition.
void addReplaceItems (juce::PopupMenu& menu, const CompositionNode& node, const juce::Array<juce::PluginDescription>& known)
{
    const auto addNamed = [&menu] (std::initializer_list<int> ids)
    {
        // The outer loop runs over the ids, so the entries follow the order of the caller's list
        // and not that of sourceItems. An id missing from the table adds nothing.
        for (const int id : ids)
            for (const auto& item : sourceItems())
                if (item.id == id)
                    menu.addItem (replaceOffset + id, item.text);
    };

    // The sources form two groups that swap only within themselves: ids 1, 2, 3, 6 and 56, and ids
    // 4, 5 and 57. Each list leaves out the node's own id, such as 1 for a pattern. A new source
    // has to be added to the lists of its whole group.
    switch (static_cast<NodeType> (node.getNodeType()))
    {
        case NodeType::pattern:   addNamed ({ 2, 3, 6, 56 }); return;
        case NodeType::generator: addNamed ({ 1, 3, 6, 56 }); return;
        case NodeType::rhythm:    addNamed ({ 1, 2, 6, 56 }); return;
        case NodeType::sequencer: addNamed ({ 1, 2, 3, 56 }); return;
        case NodeType::liveCode:  addNamed ({ 1, 2, 3, 6 }); return;
        case NodeType::waveform:  addNamed ({ 5, 57 }); return;
        case NodeType::slicer:    addNamed ({ 4, 57 }); return;
        case NodeType::granular:  addNamed ({ 4, 5 }); return;

        case NodeType::transformer:
            for (const auto& submenu : transformerSubmenus())
            {
                juce::PopupMenu m;
                for (const auto& item : submenu.items)
                {
                    // The replace catalogue stops the Rhythm submenu after the Euclidean Rhythm.
                    if (item.id > 31 && item.id < 40)
                        continue;
                    if (offersTransformerReplacement (node.name, item.text))
                        m.addItem (replaceOffset + item.id, item.text);
                }
                menu.addSubMenu (submenu.title, m);
            }
            return;

        case NodeType::plugin:
        {
            const auto* plugin = dynamic_cast<const PluginNode*> (&node);
            if (plugin == nullptr)
                return;
            const auto pluginName = plugin->getPluginName();
            CataloguePluginTree hosted;
            // The counters advance for each plug-in that belongs to a list, even if it is not
            // offered for this node. With synth A, MIDI effect M and synth B, a synth node is
            // offered offsets 0 and 2. Counting just the offered ones would give B offset 1, which
            // stands for M.
            int list1 = 0, list2 = 0;
            for (const auto& d : known)
            {
                const bool midiEffect = isCatalogueMidiEffect (d);
                if (d.isInstrument || midiEffect)
                {
                    const int id = replaceInstrumentBase + list1++;
                    // A MIDI effect node is offered MIDI effects and an instrument node
                    // instruments. The inner test keeps this list away from audio effect nodes,
                    // which are served by the next block.
                    if (plugin->midiEffect ? midiEffect : d.isInstrument)
                        if (! plugin->effect || plugin->midiEffect)
                            hosted.add (d, id, d.name);
                }
                if (! d.isInstrument)
                {
                    const int id = replaceEffectBase + list2++;
                    // Goes by "not an instrument" alone, so an audio effect node is offered hosted
                    // MIDI effects as well.
                    if (plugin->effect && ! plugin->midiEffect)
                        hosted.add (d, id, d.name);
                }
            }

            // The built-in tables hold instruments and audio effects, so a MIDI effect node gets
            // hosted entries alone.
            if (! plugin->midiEffect)
            {
                juce::PopupMenu internal;
                for (const auto& item : plugin->effect ? builtInEffectItems() : builtInInstrumentItems())
                    if (pluginName != item.nameBase)
                        internal.addItem (replaceOffset + item.id, item.text);
                menu.addSubMenu ("Internal", internal);
                menu.addSeparator();
            }
            hosted.addTo (menu);
            return;
        }

        // These kinds are listed one by one without a default, so a compiler that checks enum
        // switches can warn when a new NodeType is not handled.
        case NodeType::playhead:
        case NodeType::mixer:
        case NodeType::midiOutput:
        case NodeType::midiInput:
        case NodeType::group:
        case NodeType::groupInput:
        case NodeType::groupOutput:
        case NodeType::oscInput:
        case NodeType::oscOutput:
        case NodeType::audioInput:
        case NodeType::linkAudioInput:
        case NodeType::midiSplitter:
        case NodeType::midiCCOut:
            return;
    }
}

// Leaves a margin of 40 across and 80 down and stops growing at 520 by 420, which an 800 by 600
// area gets. Below 340 the size is fixed at 300 or 260, the values the formula gives at 340, so
// there is no jump at the limit. In a very small area the palette can thus be larger than the
// space given.
juce::Point<int> paletteSizeFor (int w, int h)
{
    return { w < 340 ? 300 : juce::jmin (w, 560) - 40, h < 340 ? 260 : juce::jmin (h, 500) - 80 };
}

//==============================================================================
juce::PopupMenu buildModulesMenu()
{
    // Sources and I/O items sit directly under section headers, and just the transformers use
    // submenus. The ids share one menu, so they must stay distinct across all three sections.
    juce::PopupMenu menu;
    menu.addSectionHeader ("Sources");
    catalogueAddItems (menu, sourceItems());

    menu.addSeparator();
    menu.addSectionHeader ("I/O");
    menu.addItem (52, "Audio Input");
    menu.addItem (51, "MIDI Input");
    menu.addItem (50, "MIDI Output");
    menu.addItem (63, "MIDI Splitter");
    menu.addItem (65, "MIDI CC Out");
    menu.addItem (58, "OSC Input");
    menu.addItem (59, "OSC Output");

    menu.addSeparator();
    menu.addSectionHeader ("Transformers");
    for (const auto& submenu : transformerSubmenus())
    {
        juce::PopupMenu m;
        catalogueAddItems (m, submenu.items);
        menu.addSubMenu (submenu.title, m);
    }
    return menu;
}

// Reads the ids back from the finished menu, so this list follows when an item is added there.
// Headers and separators have been dropped by collectMenuEntries.
std::vector<int> modulesMenuIds()
{
    std::vector<int> ids;
    for (const auto& entry : collectMenuEntries (buildModulesMenu(), {}))
        ids.push_back (entry.id);
    return ids;
}

// The same instruments as builtInInstrumentItems, numbered for the selector: Ambrel is 50 here and
// 900 there. The effect selector also starts at 50, so the caller must know which selector an id
// came from.
const std::vector<Item>& selectorInstrumentItems()
{
    static const std::vector<Item> items {
        { 53, "Lorvas (Vocal Synth)", "lorvas", "Lorvas" }, { 50, "Ambrel (4-Osc Synth)", "ambrel", "Ambrel" },
        { 54, "Quarro (Drum Synth)", "quarro", "Quarro" },  { 51, "Pettor (Drum Sampler)", "pettor", "Pettor" },
        { 52, "Tidwel (Wavetable Synth)", "tidwel", "Tidwel" }
    };
    return items;
}

const std::vector<Item>& selectorEffectItems()
{
    static const std::vector<Item> items {
        { 50, "Chorus", "chorus", "Chorus" },   { 51, "Compressor", "compressor", "Compressor" },
        { 52, "Delay", "delay", "Delay" },      { 53, "EQ (4-Band)", "eq", "EQ" },
        { 54, "Multimode Filter", "filter", "Multimode Filter" }, { 55, "Phaser", "phaser", "Phaser" },
        { 56, "Reverb", "reverb", "Reverb" },   { 57, "Utility", "utility", "Utility" }
    };
    return items;
}

// Fills the menu and, alongside it, the lists that decode its hosted ids: index = id - 100.
// Whatever lists held before is discarded, so it matches just the menu returned by the same call.
juce::PopupMenu buildInstrumentSelector (const juce::Array<juce::PluginDescription>& known, SelectorLists& lists)
{
    lists = {};
    CataloguePluginTree hosted;
    int id = 100;
    for (const auto& d : known)
    {
        // Also asks for "MIDI" in the category, unlike isCatalogueMidiEffect. Fewer plug-ins may
        // pass, so positions here cannot be used with HostedPluginLists.
        const bool midiEffect = ! d.isInstrument && d.numInputChannels == 0 && d.numOutputChannels == 0
                             && d.category.containsIgnoreCase ("MIDI");
        if (! d.isInstrument && ! midiEffect)
            continue;
        hosted.add (d, id, midiEffect ? d.name + " (MIDI Effect)" : d.name);
        lists.names.add (d.name);
        lists.formats.add (d.pluginFormatName);
        // Stores the menu id itself, such as 101, whereas HostedPluginLists::midiEffectIndices
        // stores a list index.
        if (midiEffect)
            lists.midiEffectIds.insert (id);
        // Reached just for accepted plug-ins, so the ids have no gaps and the third one accepted
        // is 102, matching names[2].
        ++id;
    }

    juce::PopupMenu menu, internal;
    catalogueAddItems (internal, selectorInstrumentItems());
    menu.addSubMenu ("Internal", internal);
    menu.addSeparator();
    // Without hosted plug-ins an entry with id 1 takes their place. Ids 1 and 2 lie below the
    // built-in ids from 50 and the hosted ids from 100, so they cannot clash.
    if (hosted.isEmpty())
        menu.addItem (1, "No instruments found - Scan for plugins");
    else
        hosted.addTo (menu);
    menu.addSeparator();
    menu.addItem (2, "Scan for Plugins...");
    return menu;
}

// Numbers hosted plug-ins from 100 in step with lists, as the instrument selector does, but
// accepts everything that is not an instrument. MIDI effects are therefore included without a
// suffix, and midiEffectIds stays empty.
juce::PopupMenu buildEffectSelector (const juce::Array<juce::PluginDescription>& known, const juce::String& headerNodeName,
                                     SelectorLists& lists)
{
    lists = {};
    CataloguePluginTree hosted;
    int id = 100;
    for (const auto& d : known)
    {
        if (d.isInstrument)
            continue;
        hosted.add (d, id++, d.name);
        lists.names.add (d.name);
        lists.formats.add (d.pluginFormatName);
    }

    juce::PopupMenu menu, internal;
    if (headerNodeName.isNotEmpty())
        menu.addSectionHeader ("Add Effect for: " + headerNodeName);
    catalogueAddItems (internal, selectorEffectItems());
    menu.addSubMenu ("Internal", internal);
    // With no hosted plug-ins this section is left out completely, without the placeholder entry
    // the instrument selector shows.
    if (! hosted.isEmpty())
    {
        menu.addSeparator();
        hosted.addTo (menu);
    }
    menu.addSeparator();
    menu.addItem (2, "Scan for Plugins...");
    return menu;
}

} // namespace NodeCatalogue

} // namespace orvel
