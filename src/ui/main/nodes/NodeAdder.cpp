// The roads for new nodes: the modules menu's add actions, the canvas catalogue (popup menu and
// palette) with its add actions, and the instrument and effect menus.

#include "ui/main/nodes/NodeAdder.h"
#include "ui/main/nodes/CanvasSync.h"
#include "ui/main/nodes/HostedPluginLoads.h"
#include "ui/main/nodes/NewNodeKinds.h"
#include "ui/main/nodes/NodeActions.h"
#include "ui/main/nodes/NodeConnections.h"

#include "composition/midi/FactoryMidiLibrary.h"
#include "composition/nodes/CompositionNode.h"
#include "composition/nodes/GroupInputNode.h"
#include "composition/nodes/GroupNode.h"
#include "composition/nodes/GroupOutputNode.h"
#include "composition/nodes/LiveCode.h"
#include "composition/nodes/io/MidiCCOutNode.h"
#include "composition/nodes/io/MidiInputNode.h"
#include "composition/nodes/io/MidiOutputNode.h"
#include "composition/nodes/io/MidiSplitterNode.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/io/OscInputNode.h"
#include "composition/nodes/io/OscOutputNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/samples/AudioInputNode.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "composition/nodes/Sequencer.h"
#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/transformers/Transformer.h"
#include "composition/transformers/TransformerFactory.h"
#include "core/project/OrvelProject.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/lookandfeel/UiHelpers.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/main/commands/OrvelMenuModel.h"

#include <map>

namespace orvel
{

NodeAdder::NodeAdder (NodeActions& owner, NodeActionsContext& context) : NodeActionsPart (owner, context) {}

//==============================================================================
// The modules menu
void NodeAdder::showModulesMenu()
{
    // The menu answers after this method has returned, so the callback holds a weak reference and
    // does nothing if the adder is gone by then.
    const juce::WeakReference<NodeAdder> self (this);
    NodeCatalogue::buildModulesMenu().showMenuAsync (menuOptionsFor (ctx.toolbar().getModulesButton()), [self] (int result)
    {
        if (self != nullptr)
            self->addFromModulesMenu (result);
    });
}

// These ids are the modules menu's own and differ in part from the catalogue's: MIDI Output is 50
// here and 7 there, Audio Input 52 here and 60 there. An id from one menu must not be passed to
// the other's handler. What the switch does not know is tried as a transformer, and a dismissed
// menu's 0 matches no case.
void NodeAdder::addFromModulesMenu (int id)
{
    switch (id)
    {
        case 1:  addPattern(); return;
        case 2:  addGenerator(); return;
        case 3:  addRhythm(); return;
        case 6:  addSequencer(); return;
        case 56: addLiveCode(); return;
        case 50: addMidiOutput(); return;
        case 51: addMidiInput(); return;
        case 63: addMidiSplitter(); return;
        case 65: addMidiCCOut(); return;
        case 58: addOscInput(); return;
        case 59: addOscOutput(); return;
        case 4:  addWaveform(); return;
        case 5:  addSlicer(); return;
        case 57: addGranular(); return;
        case 52: addAudioInput(); return;
        default: break;
    }
    if (const auto kind = NewNodeKinds::transformerKindForId (id); kind.isNotEmpty())
        addTransformerOfKind (kind);
}

// The common end of the modules menu's add actions: names, places, prepares and adds the node,
// then reports it. It takes ownership and passes it to the project, so the returned pointer is
// only borrowed. A null node adds nothing and leaves the status as it was.
CompositionNode* NodeAdder::finishModulesAdd (std::unique_ptr<CompositionNode> node, const juce::String& base,
                                                  const juce::String& status)
{
    if (node == nullptr)
        return nullptr;
    node->name = ctx.makeNodeName (base);
    const auto at = ctx.getPositionForNewNode();
    node->posX = at.x;
    node->posY = at.y;

    // Each kind other than Generator and MIDI Output goes to attachOscNode, so that call must
    // accept nodes that have nothing to do with OSC.
    if (auto* generator = dynamic_cast<Generator*> (node.get()))
    {
        const auto& key = project->getMasterKey();
        // Without an enabled master key the Generator keeps the scale rule it was constructed
        // with.
        if (key.enabled)
        {
            ScaleRule rule;
            rule.scaleName = key.scale;
            // The key's root is counted up from note 60, so a root of 2 gives 62.
            rule.rootNote = key.root + 60;
            rule.octaveRange = 2;
            rule.baseOctave = 4;
            rule.degreeWeights = { 1.0f, 0.5f, 0.7f, 0.6f, 0.8f, 0.5f, 0.3f };
            generator->setScaleRule (rule);
        }
    }
    else if (auto* midiOut = dynamic_cast<MidiOutputNode*> (node.get()))
        midiOut->openDevice();
    else
        ctx.attachOscNode (*node);

    if (auto* transformer = dynamic_cast<Transformer*> (node.get()))
        project->wireUpTransformer (transformer);   // before the clock thread can see the node

    // The pointer is taken now because the unique_ptr is empty once the project has the node.
    auto* raw = node.get();
    if (canvas != nullptr)
        canvas->addNode (raw);
    project->addNode (std::move (node));
    // Sample players are wired after the project has taken them, while a transformer is wired
    // before; the two steps cannot simply be merged.
    wireNewSampleSource (raw);
    if (canvas != nullptr)
        actions.sync().showAddedNode (*raw);
    // Noted only when both the canvas and the project have the node.
    actions.sync().noteInStep();
    ctx.markProjectModified();
    ctx.setStatusText (status);
    return raw;
}

void NodeAdder::addPattern()
{
    // A new Pattern starts with a factory clip chosen at random, when the factory content has any.
    auto pattern = std::make_unique<Pattern>();
    // nextInt needs a bound above zero, so an empty library skips the draw and the Pattern stays
    // as constructed.
    if (const auto& library = getPatternMidiLibrary(); ! library.empty())
        loadPatternMidiEntry (library[(size_t) juce::Random::getSystemRandom().nextInt ((int) library.size())], *pattern);
    finishModulesAdd (std::move (pattern), "Pattern", "Added Pattern");
}

void NodeAdder::addGenerator()     { finishModulesAdd (std::make_unique<Generator>(), "Generator", "Added Generator"); }
void NodeAdder::addRhythm()
{
    auto rhythm = std::make_unique<Rhythm>();
    // The same random start as a Pattern's, drawn from the drum library; with no entries the
    // Rhythm stays as constructed.
    if (const auto& library = getDrumMidiLibrary(); ! library.empty())
        loadDrumMidiEntry (library[(size_t) juce::Random::getSystemRandom().nextInt ((int) library.size())], *rhythm);
    finishModulesAdd (std::move (rhythm), "Rhythm", "Added Rhythm");
}

void NodeAdder::addSequencer()     { finishModulesAdd (std::make_unique<Sequencer>(), "Sequencer", "Added Sequencer"); }
void NodeAdder::addLiveCode()      { finishModulesAdd (std::make_unique<LiveCode>(), "LiveCode", "Added LiveCode"); }
void NodeAdder::addMidiOutput()    { finishModulesAdd (std::make_unique<MidiOutputNode>(), "MIDI Output", "Added MIDI Output"); }
void NodeAdder::addMidiInput()     { finishModulesAdd (std::make_unique<MidiInputNode>(), "MIDI Input", "Added MIDI Input"); }
void NodeAdder::addMidiSplitter()  { finishModulesAdd (std::make_unique<MidiSplitterNode>(), "MIDI Splitter", "Added MIDI Splitter"); }
void NodeAdder::addMidiCCOut()     { finishModulesAdd (std::make_unique<MidiCCOutNode>(), "CC Out", "Added CC Out"); }
void NodeAdder::addOscInput()      { finishModulesAdd (std::make_unique<OscInputNode>(), "OSC Input", "Added OSC Input"); }
void NodeAdder::addOscOutput()     { finishModulesAdd (std::make_unique<OscOutputNode>(), "OSC Output", "Added OSC Output"); }
void NodeAdder::addWaveform()      { finishModulesAdd (NewNodeKinds::makeSampleSource (4), "Waveform", "Added Waveform"); }
void NodeAdder::addSlicer()        { finishModulesAdd (NewNodeKinds::makeSampleSource (5), "Slicer", "Added Slicer"); }
void NodeAdder::addGranular()      { finishModulesAdd (NewNodeKinds::makeSampleSource (57), "Granular", "Added Granular"); }
// makeSampleSource takes catalogue ids, so this is 60 and not the modules menu's 52, which would
// give null and add nothing.
void NodeAdder::addAudioInput()    { finishModulesAdd (NewNodeKinds::makeSampleSource (60), "Audio Input", "Added Audio Input"); }

// Chooses by the node's type and ignores the other kinds, so callers can pass any new node without
// checking. Both callers have already given the node to the project.
void NodeAdder::wireNewSampleSource (CompositionNode* node)
{
    // A Waveform gets its lane tracks when it is first cabled; the players and the input have
    // their track from the start (muted until a cable gives them a way out).
    if (dynamic_cast<Slicer*> (node) != nullptr)
        project->wireUpSlicer (node);
    else if (dynamic_cast<Granular*> (node) != nullptr)
        project->wireUpGranular (node);
    else if (dynamic_cast<AudioInputNode*> (node) != nullptr)
        project->wireUpAudioInput (node);
}

void NodeAdder::addTransformerOfKind (const juce::String& kind)
{
    // A kind the factory does not know gives null, and the menu choice then ends without a node or
    // a status.
    auto transformer = createTransformerOfType (kind);
    if (transformer == nullptr)
        return;
    // The base name is copied out before the transformer is moved away. The name made here serves
    // the status text only; finishModulesAdd asks makeNodeName again for the node, so the two
    // agree as long as that call gives the same answer while no node has been added in between.
    const auto base = transformer->name;
    const auto name = ctx.makeNodeName (base);
    finishModulesAdd (std::move (transformer), base, "Added " + name);
}

//==============================================================================
// The canvas catalogue
juce::PopupMenu NodeAdder::buildCanvasCatalogue (const juce::Array<juce::PluginDescription>& known) const
{
    // Needs a canvas, which showCanvasNodePicker checks before it calls this. The viewed group's
    // id is empty at the top level.
    const auto viewed = canvas->getViewedGroupId();
    bool hasGroupInput = false, hasGroupOutput = false;
    // Looks for a Group Input and a Group Output among the nodes of the viewed level, so that each
    // is offered only inside a group that does not have one yet.
    for (const auto& n : project->getNodes())
        if (n->groupId == viewed)
        {
            hasGroupInput = hasGroupInput || dynamic_cast<GroupInputNode*> (n.get()) != nullptr;
            hasGroupOutput = hasGroupOutput || dynamic_cast<GroupOutputNode*> (n.get()) != nullptr;
        }
    // Mixer and Group nodes do not count towards a new group. Two Patterns and the Mixer selected
    // give 2, which is enough to group; one Pattern and the Mixer give 1, which is not.
    int groupable = 0;
    for (auto* box : canvas->getSelectedBoxes())
        if (auto* node = box->getNode(); node != nullptr && dynamic_cast<MixerNode*> (node) == nullptr
                                         && dynamic_cast<GroupNode*> (node) == nullptr)
            ++groupable;

    const auto inGroup = viewed.isNotEmpty();
    auto menu = NodeCatalogue::buildAddCatalogue (known, inGroup && ! hasGroupInput, inGroup && ! hasGroupOutput, groupable >= 2);
    // "Group Selection" acts exactly when the Edit menu's item does.
    if (ctx.menuModel().later.groupSelection == nullptr)
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == NodeCatalogue::groupSelectionId)
                it.getItem().isEnabled = false;
    return menu;
}

// Shows one catalogue in one of two forms: a popup menu at the mouse, or a palette that can also
// find nodes already on the canvas. Both hand the chosen id to addNodeFromCatalogue, and p is
// where the new node goes, not where the menu opens.
void NodeAdder::showCanvasNodePicker (juce::Point<float> p, bool usePalette, bool findMode)
{
    if (canvas == nullptr)
        return;

    // The menu and the lists come from the same array because a hosted item's id is an index into
    // those lists. The callbacks keep their own copy of the lists, so a choice still means the
    // same plug-in if the known plug-ins change while the menu is open.
    const auto known = ctx.knownPlugins();
    auto menu = buildCanvasCatalogue (known);
    const auto lists = HostedPluginLists::fromKnownList (known);
    const juce::WeakReference<NodeAdder> self (this);

    if (! usePalette)
    {
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (canvas.get()).withMousePosition(),
                            [self, lists, p] (int result)
                            {
                                // A result of 0 means the menu was dismissed.
                                if (self != nullptr && result != 0)
                                    self->addNodeFromCatalogue (lists, p, result);
                            });
        return;
    }

    // The palette's add entries are read from the finished menu, so the ids are the same in both
    // forms.
    auto addEntries = NodeCatalogue::collectMenuEntries (menu, {});
    std::vector<NodePaletteEntry> findEntries;
    // Nodes are remembered by id and not by pointer, since one may be deleted while the palette is
    // open.
    std::vector<juce::Uuid> listedIds;
    for (const auto& box : canvas->getNodeBoxes())
        if (auto* node = box->getNode(); node != nullptr && box->isVisible())
        {
            listedIds.push_back (node->getId());
            const auto shown = node->displayName.isNotEmpty() ? node->displayName : node->name;
            // The id is pushed before this entry is made, so entries count from 1: the first
            // visible node gets 1 and is found again at listedIds[0].
            findEntries.push_back ({ (int) listedIds.size(), shown,
                                     shown + " / " + juce::String ((int) node->getInputs().size()) + " inputs / "
                                         + juce::String ((int) node->getOutputs().size()) + " connections" });
        }

    // The mode decides what an id means. In add mode 4 is the catalogue's Waveform; in find mode
    // it is the fourth node listed.
    auto palette = std::make_unique<NodePalette> (std::move (addEntries), std::move (findEntries), findMode,
        [self, lists, p, listedIds] (int id, bool wasFindMode)
        {
            if (self == nullptr)
                return;
            if (! wasFindMode)
            {
                self->addNodeFromCatalogue (lists, p, id);
                return;
            }
            // The canvas is fetched again because the window may have changed or dropped it since
            // the palette opened.
            auto* c = self->canvas.get();
            if (c == nullptr || id < 1 || id > (int) listedIds.size())
                return;
            // The node may have been deleted, or its box hidden, since the list was made; either
            // way the view is left alone.
            if (auto* node = self->project->findNode (listedIds[(size_t) id - 1]))
                if (auto* box = c->findComponentForNode (node); box != nullptr && box->isVisible())
                {
                    c->selectOnly (box);
                    c->fitSelection();
                    c->grabKeyboardFocus();
                }
        });
    const auto size = NodeCatalogue::paletteSizeFor (ctx.window.getWidth(), ctx.window.getHeight());
    palette->setSize (size.x, size.y);
    // The call-out box takes over the palette, so a plain pointer is kept to reach its search
    // field afterwards.
    auto* shown = palette.get();
    // The box is launched as a child of the window, which is what lets findOpenPalette find it.
    // The one-pixel target area and the arrow size of zero make it a plain panel, which is then
    // centred by hand.
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (palette), ctx.window.getLocalBounds().withSizeKeepingCentre (1, 1), &ctx.window);
    box.setArrowSize (0.0f);
    box.setCentrePosition (ctx.window.getLocalBounds().getCentre());
    // A component can take the keyboard only once it is showing, so this comes after the launch.
    shown->getSearchEditor().grabKeyboardFocus();
}

// Searches the window's call-out boxes for a palette, so no pointer is kept that could outlive a
// closed one. It relies on the palette being a direct child of its box.
NodePalette* NodeAdder::findOpenPalette() const
{
    for (auto* child : ctx.window.getChildren())
        if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
            for (auto* inner : box->getChildren())
                if (auto* palette = dynamic_cast<NodePalette*> (inner))
                    return palette;
    return nullptr;
}

void NodeAdder::showNodePalette (bool findMode)
{
    if (canvas == nullptr)
        return;
    // A palette that is already open only changes its mode; a second one is not put on top of it.
    if (auto* open = findOpenPalette())
    {
        open->setFindMode (findMode);
        return;
    }
    // The palette adds to the canvas, so the canvas comes back in front of it.
    ctx.bringCanvasToFront();
    showCanvasNodePicker (ctx.getPositionForNewNode(), true, findMode);
}

// Adds the node for a catalogue id at p. The ids are tried in a fixed order: transformers, the two
// group ends, 900 and up for plug-ins and Group Selection, then the table of remaining kinds. An
// earlier test wins, so a new id must not fall into a range that is tested before its own.
void NodeAdder::addNodeFromCatalogue (const HostedPluginLists& lists, juce::Point<float> p, int id)
{
    if (id == 0 || canvas == nullptr)
        return;

    if (const auto kind = NewNodeKinds::transformerKindForId (id); kind.isNotEmpty())
    {
        // The id belongs to a transformer, so the method ends here even if the factory makes
        // nothing of the kind.
        if (auto transformer = createTransformerOfType (kind))
            addTransformerNode (std::move (transformer), p);
        return;
    }

    if (id == 8 || id == 9)
    {
        std::unique_ptr<CompositionNode> node;
        if (id == 8)
            node = std::make_unique<GroupInputNode>();
        else
            node = std::make_unique<GroupOutputNode>();
        node->posX = p.x;
        node->posY = p.y;
        node->groupId = canvas->getViewedGroupId();
        // Membership is kept on both sides: the node carries the group's id and the group lists
        // the node as a child. At the top level the viewed id is empty, so no group matches and
        // the node stays outside.
        for (const auto& n : project->getNodes())
            if (auto* group = dynamic_cast<GroupNode*> (n.get()); group != nullptr && group->getId().toString() == node->groupId)
                group->addChild (node->getId().toString());
        auto* raw = node.get();
        canvas->addNode (raw);
        project->addNode (std::move (node));
        actions.sync().showAddedNode (*raw);
        // Runs once the new node has both its groupId and its place on the canvas.
        canvas->updateGroupVisibility();
        actions.sync().noteInStep();
        ctx.markProjectModified();
        ctx.setStatusText (id == 8 ? "Added Group Input" : "Added Group Output");
        return;
    }

    if (id >= 900)
    {
        if (id == NodeCatalogue::groupSelectionId)
        {
            // Runs the Edit menu's own action. Without one nothing happens, and
            // buildCanvasCatalogue shows the item disabled in that case.
            if (ctx.menuModel().later.groupSelection != nullptr)
                ctx.menuModel().later.groupSelection();
            return;
        }
        const auto hosted = NewNodeKinds::hostedChoice (lists, id, NodeCatalogue::hostedInstrumentBase, NodeCatalogue::hostedEffectBase);
        // An id is either built in or hosted, and both are sorted into the same flags. Only
        // instruments are cabled to the Mixer below. A hosted MIDI effect counts as neither
        // instrument nor effect, so it gets no Mixer cable and its status begins with "Loaded".
        const bool builtInInstrument = NewNodeKinds::findItem (NodeCatalogue::builtInInstrumentItems(), id) != nullptr;
        const bool isEffect = NewNodeKinds::findItem (NodeCatalogue::builtInEffectItems(), id) != nullptr || (hosted && hosted->effect);
        const bool instrument = builtInInstrument || (hosted && ! hosted->effect && ! hosted->midiEffect);
        juce::String base;
        if (const auto* item = NewNodeKinds::findItem (NodeCatalogue::builtInInstrumentItems(), id))
            base = item->nameBase;
        else if (const auto* effectItem = NewNodeKinds::findItem (NodeCatalogue::builtInEffectItems(), id))
            base = effectItem->nameBase;
        else if (hosted)
            base = hosted->name;
        // The name is chosen before the load, while the new node does not exist yet. An id found
        // in no table or list has an empty base and skips the naming.
        const auto name = base.isNotEmpty() ? ctx.makeNodeName (base) : juce::String();
        // The loader returns a borrowed pointer to a node the project already holds, so no addNode
        // on the project follows. On null it has set the failure status, and nothing has been
        // placed that would need undoing.
        auto* node = actions.pluginLoads().loadPluginKind (id, lists, NodeCatalogue::hostedInstrumentBase, NodeCatalogue::hostedEffectBase);
        if (node == nullptr)
            return;
        node->name = name;
        node->posX = p.x;
        node->posY = p.y;
        actions.connections().addNodeToCurrentGroup (node);
        canvas->addNode (node);
        actions.sync().showAddedNode (*node);
        if (instrument)
            actions.connections().connectNodeToMixer (node);
        actions.sync().noteInStep();
        ctx.markProjectModified();
        // Kept last because it sets the status and may take the node away again if its hosted
        // instance fails. Code added after it should not count on the node.
        actions.pluginLoads().followHostedLoad (*node, isEffect ? "Added effect: " + node->name : "Loaded: " + node->name);
        return;
    }

    // The table gives the base names and also decides which ids go on: an id missing here adds
    // nothing, even if a case below could make it. A new kind needs an entry here as well as a
    // case that builds it.
    static const std::map<int, const char*> bases {
        { 1, "Pattern" }, { 2, "Generator" }, { 3, "Rhythm" }, { 6, "Sequencer" }, { 56, "LiveCode" },
        { 7, "MIDI Output" }, { 55, "MIDI Input" }, { 58, "OSC Input" }, { 59, "OSC Output" },
        { 64, "MIDI Splitter" }, { 65, "CC Out" }, { 4, "Waveform" }, { 5, "Slicer" }, { 57, "Granular" },
        { 60, "Audio Input" }
    };
    const auto found = bases.find (id);
    if (found == bases.end())
        return;

    std::unique_ptr<CompositionNode> node = NewNodeKinds::makeCatalogueNode (id);
    // Null means that NewNodeKinds does not make this kind, which leaves the MIDI and OSC nodes to
    // be made here.
    if (node == nullptr)
    {
        switch (id)
        {
            case 7:  node = std::make_unique<MidiOutputNode>(); break;
            case 55: node = std::make_unique<MidiInputNode>(); break;
            case 58: node = std::make_unique<OscInputNode>(); break;
            case 59: node = std::make_unique<OscOutputNode>(); break;
            case 64: node = std::make_unique<MidiSplitterNode>(); break;
            case 65: node = std::make_unique<MidiCCOutNode>(); break;
            default: return;
        }
    }
    const juce::String base (found->second);
    node->name = ctx.makeNodeName (base);
    node->posX = p.x;
    node->posY = p.y;
    if (auto* midiOut = dynamic_cast<MidiOutputNode*> (node.get()))
        midiOut->openDevice();
    else
        ctx.attachOscNode (*node);
    // The group is set before the canvas gets the node.
    actions.connections().addNodeToCurrentGroup (node.get());
    auto* raw = node.get();
    canvas->addNode (raw);
    project->addNode (std::move (node));
    wireNewSampleSource (raw);
    actions.sync().showAddedNode (*raw);
    actions.sync().noteInStep();
    ctx.markProjectModified();
    ctx.setStatusText ("Added " + base);
}

// The catalogue's way of adding a transformer; it takes ownership and passes it to the project. On
// entry the transformer's name is the base from which makeNodeName makes the final one.
void NodeAdder::addTransformerNode (std::unique_ptr<Transformer> transformer, juce::Point<float> p)
{
    if (transformer == nullptr || canvas == nullptr)
        return;
    transformer->posX = p.x;
    transformer->posY = p.y;
    transformer->name = ctx.makeNodeName (transformer->name);
    actions.connections().addNodeToCurrentGroup (transformer.get());
    // Must stay before the project's addNode, as in finishModulesAdd.
    project->wireUpTransformer (transformer.get());
    auto* raw = transformer.get();
    canvas->addNode (raw);
    project->addNode (std::move (transformer));
    actions.sync().showAddedNode (*raw);
    actions.sync().noteInStep();
    ctx.markProjectModified();
    ctx.setStatusText ("Added " + raw->name);
}

//==============================================================================
// The instrument and effect menus
void NodeAdder::placeSelectorNode (PluginNode& node)
{
    // Finishes placing a plug-in node that the project already holds. Without a canvas the node
    // still gets its position and group, only no box.
    const auto at = ctx.getPositionForNewNode();
    node.posX = at.x;
    node.posY = at.y;
    actions.connections().addNodeToCurrentGroup (&node);
    if (canvas != nullptr)
    {
        canvas->addNode (&node);
        actions.sync().showAddedNode (node);
    }
}

void NodeAdder::showInstrumentSelector()
{
    // The lists are shared because the builder fills them now and the callback reads them after
    // this method has returned.
    auto lists = std::make_shared<NodeCatalogue::SelectorLists>();
    auto menu = NodeCatalogue::buildInstrumentSelector (ctx.knownPlugins(), *lists);
    // The selection is remembered as it was when the menu opened, by id, since the node may be
    // deleted before a choice is made.
    juce::Uuid remembered = juce::Uuid::null();
    if (auto* box = canvas != nullptr ? canvas->getPrimarySelection() : nullptr; box != nullptr && box->getNode() != nullptr)
        remembered = box->getNode()->getId();
    const juce::WeakReference<NodeAdder> self (this);
    menu.showMenuAsync (menuOptionsFor (ctx.toolbar().getInstrumentsButton()), [self, lists, remembered] (int result)
    {
        if (self != nullptr)
            self->applyInstrumentChoice (result, *lists, remembered);
    });
}

// Loads the chosen instrument or MIDI effect and cables it to the node remembered when the menu
// opened. Below 1 the menu was dismissed, 1 and 2 start a plug-in scan, the built-in items have
// ids of their own, and hosted plug-ins count from 100, so id 103 is names[3]. Other ids do
// nothing.
void NodeAdder::applyInstrumentChoice (int id, const NodeCatalogue::SelectorLists& lists, const juce::Uuid& rememberedId)
{
    if (id < 1)
        return;
    if (id == 1 || id == 2)
    {
        ctx.scanForPlugins ({});
        return;
    }
    // If the remembered node is gone this is null, and the new node is added without a cable from
    // it.
    auto* remembered = rememberedId.isNull() ? nullptr : project->findNode (rememberedId);

    PluginNode* node = nullptr;
    bool midiEffect = false;
    if (const auto* item = NewNodeKinds::findItem (NodeCatalogue::selectorInstrumentItems(), id))
    {
        const auto name = ctx.makeNodeName (item->nameBase);
        node = project->loadInternalPluginAsNode (item->builtInId);
        if (node == nullptr)
        {
            ctx.setStatusText ("Failed to load " + juce::String (item->nameBase));
            return;
        }
        node->name = name;
    }
    else if (id >= 100 && id - 100 < lists.names.size())
    {
        const int k = id - 100;
        // This set holds menu ids, so it is asked with id and not with k. The midiEffectIndices of
        // HostedPluginLists, in contrast, hold list indices.
        midiEffect = lists.midiEffectIds.count (id) != 0;
        const auto name = ctx.makeNodeName (lists.names[k]);
        // loadHostedPlugin sets its own failure status, so null needs no message here, unlike the
        // built-in load above.
        node = actions.pluginLoads().loadHostedPlugin (lists.names[k], lists.formats[k], false, midiEffect);
        if (node == nullptr)
            return;
        node->name = name;
    }
    else
    {
        return;
    }

    placeSelectorNode (*node);
    if (remembered != nullptr)
    {
        // A MIDI effect may also follow an instrument's MIDI out; it is never sent to the Mixer.
        const auto type = static_cast<NodeType> (remembered->getNodeType());
        // Only these kinds are cabled to the new node. With a Pattern selected an instrument is
        // fed by it at once; with another instrument selected it is added without that cable,
        // while a MIDI effect would get it.
        if (type == NodeType::pattern || type == NodeType::generator || type == NodeType::rhythm || type == NodeType::liveCode
            || (midiEffect && type == NodeType::plugin))
            actions.connections().connectNodes (remembered, node);
    }
    if (! midiEffect)
        actions.connections().connectNodeToMixer (node);
    actions.sync().noteInStep();
    ctx.markProjectModified();
    // Last for the same reason as in addNodeFromCatalogue: a failing instance takes its node away
    // again.
    actions.pluginLoads().followHostedLoad (*node, "Loaded: " + node->name);
}

void NodeAdder::showEffectSelector()
{
    juce::Uuid remembered = juce::Uuid::null();
    juce::String header;
    // Only a selected plug-in can be followed by the effect. With another kind of node selected
    // the header and the id stay empty, and the effect is added without cables.
    if (auto* box = canvas != nullptr ? canvas->getPrimarySelection() : nullptr; box != nullptr)
        if (auto* plugin = dynamic_cast<PluginNode*> (box->getNode()))
        {
            remembered = plugin->getId();
            header = plugin->name;
        }
    auto lists = std::make_shared<NodeCatalogue::SelectorLists>();
    auto menu = NodeCatalogue::buildEffectSelector (ctx.knownPlugins(), header, *lists);
    const juce::WeakReference<NodeAdder> self (this);
    menu.showMenuAsync (menuOptionsFor (ctx.toolbar().getEffectsButton()), [self, lists, remembered] (int result)
    {
        if (self != nullptr)
            self->applyEffectChoice (result, *lists, remembered);
    });
}

// Loads the chosen effect and puts it behind the remembered plug-in. If that plug-in fed the
// Mixer, the effect takes its place there: Synth to Mixer becomes Synth to effect to Mixer. If it
// did not, the result is just Synth to effect. With no plug-in remembered the effect is placed
// without cables.
void NodeAdder::applyEffectChoice (int id, const NodeCatalogue::SelectorLists& lists, const juce::Uuid& rememberedId)
{
    if (id < 1)
        return;
    if (id == 2)
    {
        ctx.scanForPlugins ({});
        return;
    }
    // Null when nothing was selected, the node is gone or it is not a plug-in.
    auto* remembered = rememberedId.isNull() ? nullptr : dynamic_cast<PluginNode*> (project->findNode (rememberedId));
    // Taking the instrument off the Mixer records an edit of its own; the gesture is one step.
    ctx.beginCoalescing();
    // The guard ends the coalescing on each way out, including the early returns after a failed
    // load, so begin and end stay paired.
    const juce::ScopeGuard endCoalescing { [this] { ctx.endCoalescing(); } };

    PluginNode* node = nullptr;
    if (const auto* item = NewNodeKinds::findItem (NodeCatalogue::selectorEffectItems(), id))
    {
        const auto name = ctx.makeNodeName (item->nameBase);
        // Built-in effects have a project loader of their own, separate from the one for built-in
        // instruments.
        node = project->loadInternalEffectAsNode (item->builtInId);
        if (node == nullptr)
        {
            ctx.setStatusText ("Failed to load internal effect");
            return;
        }
        node->name = name;
    }
    else if (id >= 100 && id - 100 < lists.names.size())
    {
        const int k = id - 100;
        const auto name = ctx.makeNodeName (lists.names[k]);
        node = actions.pluginLoads().loadHostedPlugin (lists.names[k], lists.formats[k], true, false);
        if (node == nullptr)
            return;
        node->name = name;
    }
    else
    {
        return;
    }

    placeSelectorNode (*node);

    if (remembered != nullptr)
    {
        // Worked out in full before a cable is touched, because the disconnect below removes the
        // very output this loop looks for.
        bool fedMixer = false;
        for (const auto& c : remembered->getOutputs())
            if (dynamic_cast<MixerNode*> (project->findNode (c.targetId)) != nullptr)
                fedMixer = true;
        if (fedMixer && mixerNode != nullptr)
        {
            // The drawn cable is removed apart from the disconnect request, which also runs when
            // there is no canvas or no box for one of the ends.
            if (canvas != nullptr)
            {
                auto* from = canvas->findComponentForNode (remembered);
                auto* to = canvas->findComponentForNode (mixerNode);
                if (from != nullptr && to != nullptr)
                    canvas->removeConnectionsBetween (from, to);
            }
            actions.connections().disconnectRequested (remembered, mixerNode, -1, -1);
        }
        actions.connections().connectNodes (remembered, node);
        // The effect goes to the Mixer only if the plug-in did before, so one that was
        // deliberately off the Mixer does not become audible there through its effect.
        if (fedMixer)
            actions.connections().connectNodeToMixer (node);
    }

    actions.sync().noteInStep();
    ctx.markProjectModified();
    // Follows the load after all cables are made, so a hosted effect is already in its place in
    // the chain while its instance is on the way.
    actions.pluginLoads().followHostedLoad (*node, "Added effect: " + node->name);
}

} // namespace orvel
