#pragma once

#include "ui/canvas/NodePalette.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <set>
#include <vector>

namespace orvel
{

class CompositionNode;

/** The hosted plug-ins a catalogue offers, by list: list 1 holds instruments and MIDI effects
    (one counter), list 2 every plug-in that is not an instrument. Entry k of a list belongs to
    the list's base id + k. */
struct HostedPluginLists
{
    juce::StringArray instrumentNames, instrumentFormats;
    juce::StringArray effectNames, effectFormats;
    std::set<int> midiEffectIndices;   // list-1 indices that are MIDI effects

    static HostedPluginLists fromKnownList (const juce::Array<juce::PluginDescription>& known);
};

/** The menus with which nodes are added from the window: the canvas catalogue (popup menu and
    palette), the "Replace with..." catalogue of a node's context menu, and the toolbar's modules,
    instrument and effect menus. Builds menus and tables only; what a chosen id does is the main
    component's. Message thread. */
namespace NodeCatalogue
{
    // Ids of the canvas catalogue that are not node kinds of their own.
    constexpr int builtInInstrumentBase = 900;    // 900 .. 904
    constexpr int builtInEffectBase = 910;        // 910 .. 917
    constexpr int hostedInstrumentBase = 1000;    // list 1
    constexpr int hostedEffectBase = 2000;        // list 2
    constexpr int replaceOffset = 5000;
    constexpr int replaceInstrumentBase = 6000;   // list 1 in "Replace with..."
    constexpr int replaceEffectBase = 7000;       // list 2 in "Replace with..."
    constexpr int groupSelectionId = 9000;

    /** One item of a fixed catalogue table: id, item text and (for built-in plug-ins) the
        built-in id and the base of the node's name. */
    struct Item
    {
        int id;
        const char* text;
        const char* builtInId;
        const char* nameBase;
    };

    struct Submenu
    {
        const char* title;
        std::vector<Item> items;
    };

    /** The canvas catalogue's "Sources" items and the transformer submenus, in menu order. */
    const std::vector<Item>& sourceItems();
    const std::vector<Submenu>& transformerSubmenus();
    /** Built-in instruments 900..904 and effects 910..917, in menu order. */
    const std::vector<Item>& builtInInstrumentItems();
    const std::vector<Item>& builtInEffectItems();

    /** A list-1 MIDI effect of the canvas catalogue: not an instrument, no audio in or out. */
    bool isCatalogueMidiEffect (const juce::PluginDescription& description);

    /** The add catalogue with its five submenus; the group items and "Group Selection" as asked. */
    juce::PopupMenu buildAddCatalogue (const juce::Array<juce::PluginDescription>& known, bool offerGroupInput,
                                       bool offerGroupOutput, bool offerGroupSelection);

    /** Flattens a menu into palette rows: enabled items with an id above 0 other than "Group
        Selection", the submenu titles joined with " / " as the category. */
    std::vector<NodePaletteEntry> collectMenuEntries (const juce::PopupMenu& menu, const juce::String& prefix);

    /** Whether a Transformer named `nodeName` is offered the replacement `itemText`: not when
        the name's first word begins with the item's first word. */
    bool offersTransformerReplacement (const juce::String& nodeName, const juce::String& itemText);

    /** Adds the "Replace with..." items for a node of that type (see offersTransformerReplacement
        and the plug-in rules); nothing for kinds that have no replacements. */
    void addReplaceItems (juce::PopupMenu& menu, const CompositionNode& node,
                          const juce::Array<juce::PluginDescription>& known);

    /** The palette's size inside a main component of w x h. */
    juce::Point<int> paletteSizeFor (int w, int h);

    //==============================================================================
    // The toolbar's menus
    /** The modules menu: "Sources", "I/O" and the transformer submenus, with their own ids. */
    juce::PopupMenu buildModulesMenu();
    /** The ids of the modules menu, in menu order. */
    std::vector<int> modulesMenuIds();

    /** The lists of the instrument selector: instruments, and MIDI effects whose category names
        MIDI, listed from id 100 with (name + " (MIDI Effect)") as the item text. */
    struct SelectorLists
    {
        juce::StringArray names, formats;   // entry k belongs to id 100 + k
        std::set<int> midiEffectIds;
    };
    juce::PopupMenu buildInstrumentSelector (const juce::Array<juce::PluginDescription>& known, SelectorLists& lists);
    juce::PopupMenu buildEffectSelector (const juce::Array<juce::PluginDescription>& known, const juce::String& headerNodeName,
                                         SelectorLists& lists);
    /** Built-in ids and name bases of the selectors' "Internal" items. */
    const std::vector<Item>& selectorInstrumentItems();
    const std::vector<Item>& selectorEffectItems();
} // namespace NodeCatalogue

} // namespace orvel
