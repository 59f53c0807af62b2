// The catalogues with which nodes are added: the canvas catalogue and its palette rows on a fake
// list of known plug-ins, the replace catalogue of a node, the toolbar's menus and the palette's
// size.

#include "TestSupport.h"
#include "composition/nodes/PluginNode.h"
#include "composition/transformers/TransformerFactory.h"
#include "ui/main/NodeCatalogue.h"

#include <gtest/gtest.h>

namespace orvel::test::nodeCatalogueTest
{

// Builds the menus and lists of NodeCatalogue from a made-up list of five plug-ins and checks
// their ids, names, categories and order. Some checks flatten a menu with its submenus into
// palette entries and look these up by id; others read the menu itself, where order, headers and
// Group Selection can be seen. Hosted ids are derived from a plug-in's position in the list, so
// reordering or inserting fakes changes the numbers expected in several tests.
juce::PluginDescription fakePlugin (const juce::String& name, const juce::String& format, const juce::String& maker, bool instrument,
                                    int ins, int outs, const juce::String& category = {})
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = format;
    d.manufacturerName = maker;
    d.isInstrument = instrument;
    d.numInputChannels = ins;
    d.numOutputChannels = outs;
    d.category = category;
    d.fileOrIdentifier = "/fake/" + name;
    return d;
}

/** Instruments, a MIDI effect and audio effects, in the order a scan might list them. */
juce::Array<juce::PluginDescription> fakeKnownList()
{
    // Zed stands before Alpha so that numbering by list position and display by name give
    // different results. Arpy has no maker, which files it under "Unknown", and is no instrument
    // but has "MIDI" as its category, which puts it in both lists.
    return { fakePlugin ("Zed Synth", "VST3", "Acme", true, 0, 2),
             fakePlugin ("Room", "VST3", "Acme", false, 2, 2, "Fx|Reverb"),
             fakePlugin ("Alpha Synth", "VST3", "Acme", true, 0, 2),
             fakePlugin ("Arpy", "LV2", "", false, 0, 0, "MIDI"),
             fakePlugin ("Pad", "AudioUnit", "Beta", true, 0, 2) };
}

std::vector<NodePaletteEntry> entriesOf (const juce::PopupMenu& menu)
{
    return NodeCatalogue::collectMenuEntries (menu, {});
}

// The result points into the vector passed in, so that vector must be kept in a variable for as
// long as the entry is used. Null means the id is not there, which several tests expect.
const NodePaletteEntry* findEntry (const std::vector<NodePaletteEntry>& entries, int id)
{
    for (const auto& e : entries)
        if (e.id == id)
            return &e;
    return nullptr;
}

// Submenu titles and section headers are included, in menu order; only separators are left out.
// Items inside submenus are not reached.
juce::StringArray topLevelTexts (const juce::PopupMenu& menu)
{
    juce::StringArray texts;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            texts.add (it.getItem().text);
    return texts;
}

// The submenu returned is owned by its parent menu and lives no longer than that. Null comes back
// both when no item has the title and when the first item that has it opens no submenu.
const juce::PopupMenu* submenuNamed (const juce::PopupMenu& menu, const juce::String& title)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == title)
            return it.getItem().subMenu.get();
    return nullptr;
}

//==============================================================================
TEST (NodeCatalogue, HostedPluginsAreNumberedPerListAndFiledByFormatAndMaker)
{
    const auto menu = NodeCatalogue::buildAddCatalogue (fakeKnownList(), false, false, false);
    const auto entries = entriesOf (menu);

    struct Case { int id; const char* name; const char* category; };
    // Counting through the fakes, Zed, Alpha, Arpy and Pad get 0 to 3 on top of 1000, and Room and
    // Arpy get 0 and 1 on top of 2000. Arpy therefore appears under two ids, which tell in which
    // role it was chosen.
    const Case cases[] {
        // List 1: instruments and the MIDI effect share one counter; the reverb takes no number.
        { 1000, "Zed Synth", "Instruments / VST3 / Acme" },
        { 1001, "Alpha Synth", "Instruments / VST3 / Acme" },
        { 1002, "Arpy (MIDI Effect)", "Instruments / LV2 / Unknown" },
        { 1003, "Pad", "Instruments / AudioUnit / Beta" },
        // List 2: every non-instrument, the MIDI effect under its plain name.
        { 2000, "Room", "Effects / VST3 / Acme" },
        { 2001, "Arpy", "Effects / LV2 / Unknown" },
        { 902, "Tidwel (Wavetable Synth)", "Instruments / Internal" },
        { 916, "Reverb", "Effects / Internal" },
        { 11, "Humanize", "Transformers / Chance" },
        { 1, "Pattern", "Sources" },
    };
    for (const auto& c : cases)
    {
        const auto* e = findEntry (entries, c.id);
        ASSERT_NE (e, nullptr) << c.id;
        EXPECT_EQ (e->name, c.name) << c.id;
        EXPECT_EQ (e->category, c.category) << c.id;
    }

    // Formats in text order ("AudioUnit" before "LV2" before "VST3"), a maker's items by name.
    const auto* instruments = submenuNamed (menu, "Instruments");
    ASSERT_NE (instruments, nullptr);
    EXPECT_EQ (topLevelTexts (*instruments), juce::StringArray ({ "Internal", "AudioUnit", "LV2", "VST3" }));
    // The entries come in menu order, so the ids collected here show the order on display. Alpha
    // comes first with the higher number: an id stands for a place in the list, not for a row in
    // the menu.
    std::vector<int> acmeOrder;
    for (const auto& e : entries)
        if (e.category == "Instruments / VST3 / Acme")
            acmeOrder.push_back (e.id);
    EXPECT_EQ (acmeOrder, (std::vector<int> { 1001, 1000 })) << "Alpha before Zed";

    const auto lists = HostedPluginLists::fromKnownList (fakeKnownList());
    // These names stay in list order, unsorted and without the "(MIDI Effect)" suffix, so an id
    // less 1000 or 2000 is an index into them. Index 2 in midiEffectIndices is Arpy's place among
    // instrumentNames.
    EXPECT_EQ (lists.instrumentNames, juce::StringArray ({ "Zed Synth", "Alpha Synth", "Arpy", "Pad" }));
    EXPECT_EQ (lists.effectNames, juce::StringArray ({ "Room", "Arpy" }));
    EXPECT_EQ (lists.midiEffectIndices, (std::set<int> { 2 }));
}

TEST (NodeCatalogue, GroupItemsAndGroupSelectionFollowTheView)
{
    // Gives the first text of the I/O submenu. That is enough to tell the cases apart, because
    // group items are placed ahead of Audio Input, and Group Input ahead of Group Output.
    const auto io = [] (bool in, bool out)
    {
        const auto menu = NodeCatalogue::buildAddCatalogue ({}, in, out, false);
        return topLevelTexts (*submenuNamed (menu, "I/O"))[0];
    };
    EXPECT_EQ (io (false, false), "Audio Input") << "top level";
    EXPECT_EQ (io (false, true), "Group Output") << "inside a group that has only a Group Input";
    EXPECT_EQ (io (true, true), "Group Input");

    const auto withSelection = NodeCatalogue::buildAddCatalogue ({}, false, false, true);
    EXPECT_TRUE (topLevelTexts (withSelection).contains ("Group Selection"));
    EXPECT_EQ (findEntry (entriesOf (withSelection), NodeCatalogue::groupSelectionId), nullptr) << "the palette never lists it";
    EXPECT_FALSE (topLevelTexts (NodeCatalogue::buildAddCatalogue ({}, false, false, false)).contains ("Group Selection"));
}

TEST (NodeCatalogue, TransformerReplacementsLeaveOutTheNodesOwnKindByFirstWord)
{
    struct Case { const char* nodeName; const char* item; bool offered; };
    // The rows fit a search for the item's first word in the node's name. "Chords" contains
    // "Chord", so a whole-word match is not needed; "Note Delay 1" loses Note Filter merely by
    // sharing "Note"; "Transpose 2" keeps Random Transpose because "Random" is not in it.
    const Case cases[] {
        { "Chord 1", "Chord Generator", false },
        { "Chords", "Chord Generator", false },
        { "Transpose 2", "Transpose", false },
        { "Transpose 2", "Random Transpose", true },
        { "Note Delay 1", "Note Filter", false },
        { "Markov Chain 2", "Humanize", true },
        { "Markov Chain 2", "Markov Chain", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (NodeCatalogue::offersTransformerReplacement (c.nodeName, c.item), c.offered) << c.nodeName << " / " << c.item;

    auto transformer = createTransformerOfType ("Chord Generator");
    ASSERT_NE (transformer, nullptr);
    // Replacements are judged by the node's name, so the transformer needs one that carries its
    // kind.
    transformer->name = "Chord 1";
    juce::PopupMenu menu;
    NodeCatalogue::addReplaceItems (menu, *transformer, {});
    const auto entries = entriesOf (menu);
    EXPECT_EQ (findEntry (entries, 5022), nullptr);
    ASSERT_NE (findEntry (entries, 5030), nullptr);
    EXPECT_EQ (findEntry (entries, 5030)->category, "Rhythm");
    EXPECT_EQ (findEntry (entries, 5032), nullptr) << "the replace catalogue's Rhythm submenu ends with the Euclidean Rhythm";
}

TEST (NodeCatalogue, PluginReplacementsOfferTheOtherBuiltInsAndTheirHostedList)
{
    PluginNode instrument;
    instrument.internalType = "tidwel";
    juce::PopupMenu instrumentMenu;
    NodeCatalogue::addReplaceItems (instrumentMenu, instrument, fakeKnownList());
    const auto instrumentEntries = entriesOf (instrumentMenu);
    // The ids expected here are those of the add catalogue plus 5000: Reverb 916 becomes 5916,
    // Alpha Synth 1001 becomes 6001 and Room 2000 becomes 7000. Arpy's 6002 stays empty and is not
    // passed on to the next instrument, so the numbers still match the list.
    ASSERT_NE (findEntry (instrumentEntries, 5900), nullptr);
    EXPECT_NE (findEntry (instrumentEntries, 6001), nullptr) << "Alpha Synth keeps its list-1 number";
    EXPECT_EQ (findEntry (instrumentEntries, 6002), nullptr) << "a MIDI effect is no instrument replacement";
    EXPECT_EQ (findEntry (instrumentEntries, 7000), nullptr);

    PluginNode effect;
    // This flag alone turns the node into an effect for the catalogue, which swaps both the
    // built-ins and the hosted list on offer.
    effect.effect = true;
    juce::PopupMenu effectMenu;
    NodeCatalogue::addReplaceItems (effectMenu, effect, fakeKnownList());
    const auto effectEntries = entriesOf (effectMenu);
    EXPECT_NE (findEntry (effectEntries, 5916), nullptr);
    EXPECT_NE (findEntry (effectEntries, 7000), nullptr);
    EXPECT_EQ (findEntry (effectEntries, 5900), nullptr);
}

TEST (NodeCatalogue, PaletteSizeFollowsTheWindow)
{
    // The sizes fit the window less 40 each way, with at most 520 by 420 and a width of at least
    // 300. So 400 x 300 gives 360 x 260, while a width of 320 would give 280 and is raised to 300.
    struct Case { int w, h, pw, ph; };
    for (const auto& c : { Case { 1000, 800, 520, 420 }, Case { 400, 300, 360, 260 }, Case { 320, 600, 300, 420 } })
        EXPECT_EQ (NodeCatalogue::paletteSizeFor (c.w, c.h), juce::Point<int> (c.pw, c.ph)) << c.w << " x " << c.h;
}

TEST (NodeCatalogue, ToolbarSelectorsListTheirOwnKindsFrom100)
{
    // Each build call below refills the same lists, so its contents must be checked before the
    // next call replaces them.
    NodeCatalogue::SelectorLists lists;
    auto known = fakeKnownList();
    // Having no audio channels does not make a plug-in a MIDI effect; the category decides. Chordz
    // is therefore missing from the instrument selector and appears only among the effects.
    known.add (fakePlugin ("Chordz", "VST3", "Acme", false, 0, 0, "Tools"));   // no "MIDI" in its category
    const auto instruments = entriesOf (NodeCatalogue::buildInstrumentSelector (known, lists));
    EXPECT_EQ (lists.names, juce::StringArray ({ "Zed Synth", "Alpha Synth", "Arpy", "Pad" }));
    // Ids here are 100 plus the index in names, so Arpy, third in the list, gets 102.
    EXPECT_EQ (lists.midiEffectIds, (std::set<int> { 102 }));
    ASSERT_NE (findEntry (instruments, 102), nullptr);
    EXPECT_EQ (findEntry (instruments, 102)->name, "Arpy (MIDI Effect)");
    EXPECT_EQ (findEntry (instruments, 2)->name, "Scan for Plugins...");

    const auto empty = entriesOf (NodeCatalogue::buildInstrumentSelector ({}, lists));
    ASSERT_NE (findEntry (empty, 1), nullptr);
    EXPECT_EQ (findEntry (empty, 1)->name, "No instruments found - Scan for plugins");

    const auto effects = NodeCatalogue::buildEffectSelector (known, "Tidwel 1", lists);
    EXPECT_EQ (lists.names, juce::StringArray ({ "Room", "Arpy", "Chordz" }));
    // The iterator is needed because topLevelTexts returns only texts and cannot show that the
    // first item is a header.
    juce::PopupMenu::MenuItemIterator it (effects);
    ASSERT_TRUE (it.next());
    EXPECT_TRUE (it.getItem().isSectionHeader);
    EXPECT_EQ (it.getItem().text, "Add Effect for: Tidwel 1");
}

} // namespace orvel::test::nodeCatalogueTest
