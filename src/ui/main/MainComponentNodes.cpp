// The main component's roads for new nodes: the modules menu's add actions, the canvas catalogue
// (popup menu and palette) with its add and replace actions, the instrument and effect menus,
// hosted plug-ins followed until their instances are made, the sample sources with their audio
// wiring, and the Mixer and group wiring they share.

#include "ui/main/MainComponent.h"
#include "core/project/MixerChannelConnector.h"

#include "audio/MixerChannelPlugin.h"
#include "ui/mixer/MixerPanel.h"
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
#include "composition/nodes/samples/WaveLibrary.h"
#include "composition/nodes/Sequencer.h"
#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/transformers/Transformer.h"
#include "composition/transformers/TransformerFactory.h"
#include "core/project/OrvelProject.h"
#include "base/Logger.h"
#include "engine/Engine.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/playback/TransportControl.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/PluginManager.h"
#include "ui/canvas/boxes/MixerNodeComponent.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/lookandfeel/UiHelpers.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/main/input/AudioRecordingSession.h"
#include "ui/main/HostedLoadWatch.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/main/commands/OrvelMenuModel.h"

#include <cmath>
#include <map>
#include <optional>

namespace orvel
{

namespace
{
/** Makes a node just added to the canvas visible: off any box it would cover exactly (it moves
    down and right in steps until no other node sits at its position), and, when the view does
    not hold its whole box, the view centred on it. */
void nodesShowAddedNode (NodeCanvas& canvas, const OrvelProject& project, CompositionNode& node)
{
    // A spot counts as taken when both offsets are under 1 unit: with another node at (100.4,
    // 99.8), a node at (100, 100) moves to (130, 130) and is tested again. The cap ends the search
    // after 1000 steps even if each spot on the diagonal is taken.
    constexpr float nudge = 30.0f;
    constexpr int maximumNudges = 1000;
    const auto coversAnother = [&project, &node]
    {
        // The node is already in the project's list when this runs, so it has to skip itself;
        // otherwise it would cover itself at each position and be pushed to the cap.
        for (const auto& other : project.getNodes())
            if (other.get() != &node && std::abs (other->posX - node.posX) < 1.0f && std::abs (other->posY - node.posY) < 1.0f)
                return true;
        return false;
    };
    for (int n = 0; n < maximumNudges && coversAnother(); ++n)
    {
        node.posX += nudge;
        node.posY += nudge;
    }
    // The nudges changed only the node's stored position. The boxes have to follow before their
    // bounds are read below.
    canvas.updateNodePositions();

    // Without a box or with an unsized canvas there is nothing to centre on, but the new position
    // is kept.
    auto* box = canvas.findComponentForNode (&node);
    if (box == nullptr || canvas.getWidth() <= 0 || canvas.getHeight() <= 0)
        return;
    // Half the box's size is added so that the view centres on the middle of the box and not on
    // its corner: a 200 by 100 box at (400, 300) gives (500, 350).
    if (! canvas.getLocalBounds().contains (box->getBoundsInParent()))
        canvas.setViewCentre ({ node.posX + (float) box->getWidth() * 0.5f, node.posY + (float) box->getHeight() * 0.5f });
}

/** The transformer kind name of a catalogue or modules id, or empty. */
juce::String nodesTransformerKindForId (int id)
{
    // The item's text doubles as the kind name that createTransformerOfType receives, so changing
    // a text in these submenus also changes what is looked up there.
    for (const auto& submenu : NodeCatalogue::transformerSubmenus())
        for (const auto& item : submenu.items)
            if (item.id == id)
                return item.text;
    return {};
}

// The result points into the given vector, so it holds only while that vector lives and is not
// changed.
const NodeCatalogue::Item* nodesFindItem (const std::vector<NodeCatalogue::Item>& items, int id)
{
    for (const auto& item : items)
        if (item.id == id)
            return &item;
    return nullptr;
}

/** A hosted plug-in chosen from a catalogue list: list 1 (instruments and MIDI effects) from
    instrumentBase, list 2 (effects) from effectBase. */
struct NodesHostedChoice
{
    juce::String name, format;
    // Both flags false means an instrument; nodesHostedChoice never sets both.
    bool effect = false, midiEffect = false;
};

// An id is a base plus a position in one of the lists, and effectBase must lie above
// instrumentBase. With bases 1000 and 2000, id 2003 is effect 3 and id 1002 is instrument 2, while
// id 1500 with only 20 instruments gives nullopt.
std::optional<NodesHostedChoice> nodesHostedChoice (const HostedPluginLists& lists, int id, int instrumentBase, int effectBase)
{
    if (id >= effectBase && id - effectBase < lists.effectNames.size())
    {
        const int k = id - effectBase;
        return NodesHostedChoice { lists.effectNames[k], lists.effectFormats[k], true, false };
    }
    if (id >= instrumentBase && id < effectBase && id - instrumentBase < lists.instrumentNames.size())
    {
        // midiEffectIndices holds positions in the instrument list, not menu ids, so it is asked
        // with k. SelectorLists::midiEffectIds, used by the instrument menu, is asked with the
        // menu id instead.
        const int k = id - instrumentBase;
        return NodesHostedChoice { lists.instrumentNames[k], lists.instrumentFormats[k], false,
                                   lists.midiEffectIndices.count (k) != 0 };
    }
    return std::nullopt;
}

/** A new sample source or Audio Input for a catalogue id (4 Waveform, 5 Slicer, 57 Granular,
    60 Audio Input) with its starting audio: a Waveform holds a random wave of the library, a
    Slicer or Granular node a random library entry (the Slicer sliced at its transients). Null
    for other ids. */
std::unique_ptr<CompositionNode> nodesMakeSampleSource (int addId)
{
    const auto& library = WaveLibrary::getProcessLibrary();
    // nextInt needs a bound above zero, so an empty library is caught first and leaves entry null.
    // The cases below then still make their node, just without a sample.
    const auto* entry = library.getEntries().empty()
                            ? nullptr
                            : &library.getEntries()[(size_t) juce::Random::getSystemRandom().nextInt ((int) library.getEntries().size())];
    switch (addId)
    {
        case 4:
        {
            // The library may have no wave to give; a plain Waveform then takes its place, so this
            // case never returns null.
            auto waveform = library.createRandomWaveform();
            return waveform != nullptr ? std::move (waveform) : std::make_unique<Waveform>();
        }
        case 5:
        {
            auto slicer = std::make_unique<Slicer>();
            if (entry != nullptr)
            {
                // The order counts: the transient detection works on the loaded sample, so it runs
                // after the load.
                WaveLibrary::loadIntoSlicer (*slicer, *entry);
                slicer->sample.presetWaveId = entry->id;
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
        // Null is a normal answer here: makeCatalogueNode passes it on, addNodeFromCatalogue then
        // tries its own kinds, and replaceNode gives up before it touches the old node.
        default: return nullptr;
    }
}
} // namespace

// The list is returned by value, so a caller holds a snapshot. Hosted menu ids are positions in
// lists made from it, which is why a menu and its lists should come from the same snapshot.
juce::Array<juce::PluginDescription> MainComponent::getKnownPluginDescriptions() const
{
    return getEngine().getPluginManager().knownPluginList.getTypes();
}

//==============================================================================
// The modules menu
void MainComponent::showModulesMenu()
{
    // The menu answers after this function has returned, and the component may be gone by then;
    // the SafePointer turns null in that case.
    const juce::Component::SafePointer<MainComponent> self (this);
    NodeCatalogue::buildModulesMenu().showMenuAsync (menuOptionsFor (toolbar->getModulesButton()), [self] (int result)
    {
        if (self != nullptr)
            self->addFromModulesMenu (result);
    });
}

// These ids belong to the modules menu and partly differ from the canvas catalogue's: MIDI Output
// is 50 here and 7 there, Audio Input 52 and 60, MIDI Input 51 and 55, MIDI Splitter 63 and 64. A
// dismissed menu gives 0, which matches no case.
void MainComponent::addFromModulesMenu (int id)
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
    // What the switch does not know is tried as a transformer id; an id that is neither does
    // nothing.
    if (const auto kind = nodesTransformerKindForId (id); kind.isNotEmpty())
        addTransformerOfKind (kind);
}

// The shared end of the modules menu's adds: it names, places and prepares the node, then hands it
// to the project. The returned pointer is a plain view of a node the project owns. A null node
// ends the call before anything has changed.
CompositionNode* MainComponent::finishModulesAdd (std::unique_ptr<CompositionNode> node, const juce::String& base,
                                                  const juce::String& status)
{
    if (node == nullptr)
        return nullptr;
    node->name = makeNodeName (base);
    const auto at = getPositionForNewNode();
    node->posX = at.x;
    node->posY = at.y;

    // Three ways of preparing a node: a Generator takes over the master key, a MIDI Output opens
    // its device, and attachOscNode is called for whatever else arrives, not just for the OSC
    // nodes.
    if (auto* generator = dynamic_cast<Generator*> (node.get()))
    {
        const auto& key = project->getMasterKey();
        if (key.enabled)
        {
            ScaleRule rule;
            rule.scaleName = key.scale;
            // The key's root is an offset within the octave and is lifted to a MIDI note number:
            // root 0 gives 60, root 2 gives 62.
            rule.rootNote = key.root + 60;
            rule.octaveRange = 2;
            rule.baseOctave = 4;
            // The weights favour the first degree (1.0) and the fifth (0.8) and make the seventh
            // the rarest (0.3).
            rule.degreeWeights = { 1.0f, 0.5f, 0.7f, 0.6f, 0.8f, 0.5f, 0.3f };
            generator->setScaleRule (rule);
        }
    }
    else if (auto* midiOut = dynamic_cast<MidiOutputNode*> (node.get()))
        midiOut->openDevice();
    else
        attachOscNode (*node);

    if (auto* transformer = dynamic_cast<Transformer*> (node.get()))
        project->wireUpTransformer (transformer);   // before the clock thread can see the node

    // The unique_ptr is empty once the project has taken the node, so the steps after that go
    // through this pointer.
    auto* raw = node.get();
    if (canvas != nullptr)
        canvas->addNode (raw);
    project->addNode (std::move (node));
    wireNewSampleSource (raw);
    if (canvas != nullptr)
        nodesShowAddedNode (*canvas, *project, *raw);
    // The add and replace paths in this document end alike: noteCanvasInStep, then
    // markProjectModified, then the status text. By then the node has its box, its final position
    // and its wiring.
    noteCanvasInStep();
    markProjectModified();
    setStatusText (status);
    return raw;
}

void MainComponent::addPattern()
{
    // A new Pattern starts with a factory clip chosen at random, when the factory content has any.
    auto pattern = std::make_unique<Pattern>();
    // The clip is loaded while the node is still private to this function, before the canvas or
    // the project knows it. With an empty library the Pattern stays as constructed.
    if (const auto& library = getPatternMidiLibrary(); ! library.empty())
        loadPatternMidiEntry (library[(size_t) juce::Random::getSystemRandom().nextInt ((int) library.size())], *pattern);
    finishModulesAdd (std::move (pattern), "Pattern", "Added Pattern");
}

// The base goes through makeNodeName, but the status text is fixed: it reads "Added Generator"
// whatever name the node ends up with. The same holds for the other one-line adds below.
void MainComponent::addGenerator()     { finishModulesAdd (std::make_unique<Generator>(), "Generator", "Added Generator"); }
void MainComponent::addRhythm()
{
    auto rhythm = std::make_unique<Rhythm>();
    // As in addPattern, but from the drum library; an empty one leaves the Rhythm as constructed.
    if (const auto& library = getDrumMidiLibrary(); ! library.empty())
        loadDrumMidiEntry (library[(size_t) juce::Random::getSystemRandom().nextInt ((int) library.size())], *rhythm);
    finishModulesAdd (std::move (rhythm), "Rhythm", "Added Rhythm");
}

void MainComponent::addSequencer()     { finishModulesAdd (std::make_unique<Sequencer>(), "Sequencer", "Added Sequencer"); }
void MainComponent::addLiveCode()      { finishModulesAdd (std::make_unique<LiveCode>(), "LiveCode", "Added LiveCode"); }
// The device is not opened here but in finishModulesAdd, which recognises the node by its type.
void MainComponent::addMidiOutput()    { finishModulesAdd (std::make_unique<MidiOutputNode>(), "MIDI Output", "Added MIDI Output"); }
void MainComponent::addMidiInput()     { finishModulesAdd (std::make_unique<MidiInputNode>(), "MIDI Input", "Added MIDI Input"); }
void MainComponent::addMidiSplitter()  { finishModulesAdd (std::make_unique<MidiSplitterNode>(), "MIDI Splitter", "Added MIDI Splitter"); }
void MainComponent::addMidiCCOut()     { finishModulesAdd (std::make_unique<MidiCCOutNode>(), "CC Out", "Added CC Out"); }
void MainComponent::addOscInput()      { finishModulesAdd (std::make_unique<OscInputNode>(), "OSC Input", "Added OSC Input"); }
void MainComponent::addOscOutput()     { finishModulesAdd (std::make_unique<OscOutputNode>(), "OSC Output", "Added OSC Output"); }
// nodesMakeSampleSource expects catalogue ids, not those of the modules menu. For the Waveform,
// the Slicer and the Granular node the two agree.
void MainComponent::addWaveform()      { finishModulesAdd (nodesMakeSampleSource (4), "Waveform", "Added Waveform"); }
void MainComponent::addSlicer()        { finishModulesAdd (nodesMakeSampleSource (5), "Slicer", "Added Slicer"); }
void MainComponent::addGranular()      { finishModulesAdd (nodesMakeSampleSource (57), "Granular", "Added Granular"); }
// The modules menu knows the Audio Input as 52, but the catalogue id that makes it is 60.
void MainComponent::addAudioInput()    { finishModulesAdd (nodesMakeSampleSource (60), "Audio Input", "Added Audio Input"); }

// Called with any kind of new node, after the project has taken it; kinds without a branch here
// are left alone.
void MainComponent::wireNewSampleSource (CompositionNode* node)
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

void MainComponent::addTransformerOfKind (const juce::String& kind)
{
    auto transformer = createTransformerOfType (kind);
    if (transformer == nullptr)
        return;
    // The base name is copied out because the transformer is moved away below. The name is worked
    // out here only for the status text; finishModulesAdd derives it again from the same base, and
    // the two agree because no node is added in between.
    const auto base = transformer->name;
    const auto name = makeNodeName (base);
    finishModulesAdd (std::move (transformer), base, "Added " + name);
}

//==============================================================================
// Mixer and group wiring
void MainComponent::addNodeToCurrentGroup (CompositionNode* node)
{
    // An empty group id means the top level, where a node belongs to no group and nothing has to
    // be noted.
    if (node == nullptr || canvas == nullptr || canvas->getViewedGroupId().isEmpty())
        return;
    const auto groupId = canvas->getViewedGroupId();
    // Membership is kept in two places, the node's groupId and the group's list of children. Both
    // have to change together, or the node and its group disagree. The node itself need not be in
    // the project yet, since the loop only looks for the group.
    node->groupId = groupId;
    for (const auto& n : project->getNodes())
        if (auto* group = dynamic_cast<GroupNode*> (n.get()); group != nullptr && group->getId().toString() == groupId)
            group->addChild (node->getId().toString());
}

// Gives the Mixer port to use, or a negative value. sentToGroupOutput has to be negative and
// differ from the values for failure, because connectAudioSourceToMixer first tests for a port
// below 0 and then counts only sentToGroupOutput as success.
int MainComponent::openMixerChannelFor (CompositionNode& node)
{
    // Inside a group the way out is the group's output node, so no Mixer channel is taken for the
    // node.
    if (canvas != nullptr && canvas->getViewedGroupId().isNotEmpty())
    {
        connectNodeToGroupOutput (&node);
        return sentToGroupOutput;
    }
    auto* mixer = dynamic_cast<MixerNode*> (mixerNode);
    if (mixer == nullptr)
        return -1;
    const int port = takeFreeMixerPort (*mixer);
    if (port < 0)
    {
        ORVEL_LOG_INFO ("Mixer is full (16 channels)  -  cannot connect");
        // The node itself stays in the project; only its cable is missing, and the caller learns
        // that from the negative port.
        noteNodeLeftUnconnected (node, "Mixer is full (16 channels)");
    }
    return port;
}

// The road for plug-in nodes. connectAudioSourceToMixer writes the connection records itself,
// whereas here MixerChannelConnector makes the connection and only its outcome is shown. Sending
// the node towards the group's output counts as success too.
bool MainComponent::connectNodeToMixer (PluginNode* node)
{
    if (node == nullptr)
        return false;
    if (canvas != nullptr && canvas->getViewedGroupId().isNotEmpty())
    {
        connectNodeToGroupOutput (node);
        return true;
    }
    auto* mixer = dynamic_cast<MixerNode*> (mixerNode);
    if (mixer == nullptr)
        return false;

    const auto outcome = MixerChannelConnector::connect (*project, *mixer, *node);
    if (outcome.result == MixerChannelConnector::Result::full)
    {
        noteNodeLeftUnconnected (*node, "Mixer is full (16 channels)");
        return false;
    }
    showMixerCable (*node, *mixer, outcome.port);
    return true;
}

// Only draws: the connection has to exist in the project already. A missing canvas or box
// therefore leaves the sound as it is and just skips the cable.
void MainComponent::showMixerCable (CompositionNode& node, MixerNode& mixer, int port)
{
    if (canvas == nullptr)
        return;
    auto* box = canvas->findComponentForNode (&node);
    auto* mixerBox = canvas->findComponentForNode (&mixer);
    if (box == nullptr || mixerBox == nullptr)
        return;
    // The box is sized for the channels now in use before the cable is attached to it.
    if (auto* mixerComponent = dynamic_cast<MixerNodeComponent*> (mixerBox))
        mixerComponent->updateSizeForChannels();
    // The target port comes before the source port here, the reverse of the order in
    // NodeConnection.
    canvas->addConnection (box, mixerBox, port, 0);
}

int MainComponent::takeFreeMixerPort (MixerNode& mixer)
{
    return MixerChannelConnector::takeFreePort (mixer);
}

int MainComponent::countFreeMixerChannels (const MixerNode& mixer)
{
    // A set, so two cables into one port count once: inputs on ports 0, 1, 1 and 5 use three
    // channels and leave maxChannels - 3 free.
    std::set<int> used;
    for (const auto& c : mixer.getInputs())
        used.insert (c.targetPort);
    int free = 0;
    for (int p = 0; p < MixerNode::maxChannels; ++p)
        free += used.count (p) == 0 ? 1 : 0;
    return free;
}

// True means the node was given a way out, either a Mixer channel or the path to the group's
// output; false means there is no Mixer or no free channel.
bool MainComponent::connectAudioSourceToMixer (CompositionNode* node)
{
    if (node == nullptr)
        return false;
    const int port = openMixerChannelFor (*node);
    if (port < 0)
        return port == sentToGroupOutput;
    // The static cast is sound because openMixerChannelFor returns a port of 0 or more only after
    // its dynamic_cast of the same mixerNode has succeeded.
    auto* mixer = static_cast<MixerNode*> (mixerNode);

    // The same record is stored at both ends, since each node answers for its own inputs and
    // outputs. Taking a cable away later means removing it from both, as replaceNode does.
    const NodeConnection record { node->getId(), mixer->getId(), 0, port };
    node->addOutputConnection (record);
    mixer->addInputConnection (record);
    project->connectNodes (node, mixer, 0);
    showMixerCable (*node, *mixer, port);
    // The channel slot of the node's track takes the Mixer's stored level, pan and mute.
    updateRoutingAfterConnect (node, mixer);
    ORVEL_LOG_INFO ("Connected %s -> Mixer", node->name.toRawUTF8());
    return true;
}

void MainComponent::connectNodeToGroupOutput (CompositionNode* node)
{
    if (node == nullptr || canvas == nullptr || canvas->getViewedGroupId().isEmpty())
        return;
    const auto groupId = canvas->getViewedGroupId();
    // The first Group Output that belongs to the viewed group is used. If the group has none, the
    // function ends without making a cable.
    CompositionNode* output = nullptr;
    for (const auto& n : project->getNodes())
        if (dynamic_cast<GroupOutputNode*> (n.get()) != nullptr && n->groupId == groupId)
        {
            output = n.get();
            break;
        }
    if (output == nullptr)
        return;

    // Finds the lowest free port: with 0, 1 and 3 in use the new cable gets 2. Unlike the Mixer,
    // no upper limit is tested here, and the loop ends because the set is finite.
    std::set<int> used;
    for (const auto& c : output->getInputs())
        used.insert (c.targetPort);
    int port = 0;
    while (used.count (port) != 0)
        ++port;

    const NodeConnection record { node->getId(), output->getId(), 0, port };
    node->addOutputConnection (record);
    output->addInputConnection (record);
    project->connectNodes (node, output, 0);

    auto* outputBox = canvas->findComponentForNode (output);
    auto* box = canvas->findComponentForNode (node);
    // The connection is already made at this point; a missing box costs only the drawing.
    if (outputBox != nullptr)
    {
        outputBox->repaint();
        if (box != nullptr)
            canvas->addConnection (box, outputBox, port, 0);
    }
    ORVEL_LOG_INFO ("Connected %s -> Group Output", node->name.toRawUTF8());
}

//==============================================================================
// The canvas catalogue
juce::PopupMenu MainComponent::buildCanvasCatalogue (const juce::Array<juce::PluginDescription>& known) const
{
    // The canvas is used without a test, so the caller must have made sure that there is one, as
    // showCanvasNodePicker does.
    const auto viewed = canvas->getViewedGroupId();
    // Group Input and Group Output are offered only while a group is viewed, and each only as long
    // as that group has none of its kind.
    bool hasGroupInput = false, hasGroupOutput = false;
    for (const auto& n : project->getNodes())
        if (n->groupId == viewed)
        {
            hasGroupInput = hasGroupInput || dynamic_cast<GroupInputNode*> (n.get()) != nullptr;
            hasGroupOutput = hasGroupOutput || dynamic_cast<GroupOutputNode*> (n.get()) != nullptr;
        }
    // Mixer and group nodes do not count towards a new group. With the Mixer and one Pattern
    // selected the count is 1 and grouping is not offered; a second Pattern makes it 2, which is
    // enough.
    int groupable = 0;
    for (auto* box : canvas->getSelectedBoxes())
        if (auto* node = box->getNode(); node != nullptr && dynamic_cast<MixerNode*> (node) == nullptr
                                         && dynamic_cast<GroupNode*> (node) == nullptr)
            ++groupable;

    const auto inGroup = viewed.isNotEmpty();
    auto menu = NodeCatalogue::buildAddCatalogue (known, inGroup && ! hasGroupInput, inGroup && ! hasGroupOutput, groupable >= 2);
    // "Group Selection" acts exactly when the Edit menu's item does.
    if (menuModel->later.groupSelection == nullptr)
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == NodeCatalogue::groupSelectionId)
                it.getItem().isEnabled = false;
    return menu;
}

void MainComponent::showCanvasNodePicker (juce::Point<float> p, bool usePalette, bool findMode)
{
    if (canvas == nullptr)
        return;

    // One snapshot feeds both the menu and the lists, so a hosted id picked in the menu finds its
    // own plug-in again. The callbacks copy the lists, so a scan while the menu or the palette is
    // open cannot shift the positions.
    const auto known = getKnownPluginDescriptions();
    auto menu = buildCanvasCatalogue (known);
    const auto lists = HostedPluginLists::fromKnownList (known);
    const juce::Component::SafePointer<MainComponent> self (this);

    if (! usePalette)
    {
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (canvas.get()).withMousePosition(),
                            [self, lists, p] (int result)
                            {
                                // A result of 0 means that the menu was dismissed.
                                if (self != nullptr && result != 0)
                                    self->addNodeFromCatalogue (lists, p, result);
                            });
        return;
    }

    // The palette's add entries are taken from the popup menu itself, so both carry the same ids
    // and end in addNodeFromCatalogue.
    auto addEntries = NodeCatalogue::collectMenuEntries (menu, {});
    std::vector<NodePaletteEntry> findEntries;
    // Ids are kept rather than node pointers, because a node can be deleted while the palette is
    // open.
    std::vector<juce::Uuid> listedIds;
    for (const auto& box : canvas->getNodeBoxes())
        if (auto* node = box->getNode(); node != nullptr && box->isVisible())
        {
            // Pushed first, so the new size is the entry's id, counted from 1: the third listed
            // box gets id 3 and is read back as listedIds[2].
            listedIds.push_back (node->getId());
            const auto shown = node->displayName.isNotEmpty() ? node->displayName : node->name;
            findEntries.push_back ({ (int) listedIds.size(), shown,
                                     shown + " / " + juce::String ((int) node->getInputs().size()) + " inputs / "
                                         + juce::String ((int) node->getOutputs().size()) + " connections" });
        }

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
            auto* c = self->getCanvas();
            if (c == nullptr || id < 1 || id > (int) listedIds.size())
                return;
            // The node may be gone, or its box hidden, since the list was made, so both are looked
            // up again before the view moves.
            if (auto* node = self->getProject().findNode (listedIds[(size_t) id - 1]))
                if (auto* box = c->findComponentForNode (node); box != nullptr && box->isVisible())
                {
                    c->selectOnly (box);
                    c->fitSelection();
                    c->grabKeyboardFocus();
                }
        });
    const auto size = NodeCatalogue::paletteSizeFor (getWidth(), getHeight());
    palette->setSize (size.x, size.y);
    // The call-out box takes ownership of the palette in the next step, so a plain pointer is kept
    // for setting the focus afterwards.
    auto* shown = palette.get();
    auto& box = juce::CallOutBox::launchAsynchronously (std::move (palette), getLocalBounds().withSizeKeepingCentre (1, 1), this);
    // The palette belongs to no particular spot on the canvas: it loses its arrow and sits in the
    // middle of the window. The 1 by 1 area given at launch is only a formal anchor.
    box.setArrowSize (0.0f);
    box.setCentrePosition (getLocalBounds().getCentre());
    shown->getSearchEditor().grabKeyboardFocus();
}

// Searches the children instead of remembering a pointer, since the call-out owns the palette and
// deletes it when it closes. It is found here because showCanvasNodePicker launches the call-out
// with this component as its parent.
NodePalette* MainComponent::findOpenPalette() const
{
    for (auto* child : getChildren())
        if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
            for (auto* inner : box->getChildren())
                if (auto* palette = dynamic_cast<NodePalette*> (inner))
                    return palette;
    return nullptr;
}

void MainComponent::showNodePalette (bool findMode)
{
    if (canvas == nullptr)
        return;
    // A second request switches the open palette between adding and finding instead of stacking
    // another one on top.
    if (auto* open = findOpenPalette())
    {
        open->setFindMode (findMode);
        return;
    }
    // The palette adds to the canvas, so the canvas comes back in front of it.
    if (songView != nullptr)
        toggleArrangementView();
    closePerformanceView();
    if (getMixerPanel() != nullptr && getMixerPanel()->isMasteringVisible())
        getMixerPanel()->setMasteringVisible (false);
    showCanvasNodePicker (getPositionForNewNode(), true, findMode);
}

// Serves both the canvas catalogue and the replace menu. A Pattern or Rhythm made here is as
// constructed, without the random clip that the modules menu loads. Other ids go on to the sample
// sources, and null means that the kind is not made here.
std::unique_ptr<CompositionNode> MainComponent::makeCatalogueNode (int addId)
{
    switch (addId)
    {
        case 1:  return std::make_unique<Pattern>();
        case 2:  return std::make_unique<Generator>();
        case 3:  return std::make_unique<Rhythm>();
        case 6:  return std::make_unique<Sequencer>();
        case 56: return std::make_unique<LiveCode>();
        default: return nodesMakeSampleSource (addId);
    }
}

// Tries built-in instruments, built-in effects and then the hosted lists. The add catalogue and
// the replace menu number hosted plug-ins from different bases, so the caller passes the pair that
// fits its id. A node returned from here already belongs to the project and must not be added
// again.
PluginNode* MainComponent::loadPluginKind (int id, const HostedPluginLists& lists, int instrumentBase, int effectBase)
{
    if (const auto* item = nodesFindItem (NodeCatalogue::builtInInstrumentItems(), id))
    {
        auto* node = project->loadInternalPluginAsNode (item->builtInId);
        if (node == nullptr)
            setStatusText ("Failed to load " + juce::String (item->nameBase));
        return node;
    }
    if (const auto* item = nodesFindItem (NodeCatalogue::builtInEffectItems(), id))
    {
        auto* node = project->loadInternalEffectAsNode (item->builtInId);
        if (node == nullptr)
            setStatusText ("Failed to load " + juce::String (item->nameBase));
        return node;
    }
    if (const auto hosted = nodesHostedChoice (lists, id, instrumentBase, effectBase))
        return loadHostedPlugin (hosted->name, hosted->format, hosted->effect, hosted->midiEffect);
    // An id that fits no list returns null without a status text, whereas a load that fails has
    // already reported itself.
    return nullptr;
}

juce::String MainComponent::hostedLoadFailureText (bool isEffect, bool isMidiEffect, const juce::String& pluginName)
{
    return juce::String (isEffect ? "Failed to load effect: " : isMidiEffect ? "Failed to load MIDI effect: " : "Failed to load plugin: ")
           + pluginName;
}

PluginNode* MainComponent::loadHostedPlugin (const juce::String& name, const juce::String& format, bool isEffect, bool isMidiEffect)
{
    // The effect flag is tested before the MIDI effect flag, the same order as in
    // hostedLoadFailureText, so a message always matches the kind of load that was tried.
    auto* node = isEffect       ? project->loadEffectAsNode (name, format)
                 : isMidiEffect ? project->loadMidiEffectAsNode (name, format)
                                : project->loadPluginAsNode (name, format);
    if (node == nullptr)
    {
        ORVEL_LOG_WARN ("Hosted plug-in '%s' (%s) could not be loaded", name.toRawUTF8(), format.toRawUTF8());
        setStatusText (hostedLoadFailureText (isEffect, isMidiEffect, name));
    }
    return node;
}

// Ends each plug-in add and replacement. A plug-in that is not an ExternalPlugin needs no waiting,
// so its ready text shows at once; the others are followed until hostedLoadFinished hears about
// them.
void MainComponent::followHostedLoad (PluginNode& node, const juce::String& readyText)
{
    if (dynamic_cast<engine::ExternalPlugin*> (node.getPlugin()) == nullptr)
    {
        setStatusText (readyText);
        return;
    }
    // Made on first use and then kept. The watch gets a lookup by id rather than a node pointer,
    // so a node deleted while its load is under way is simply no longer found.
    if (hostedLoads == nullptr)
        hostedLoads = std::make_unique<HostedLoadWatch> (
            [this] (const juce::Uuid& id) { return dynamic_cast<PluginNode*> (project->findNode (id)); },
            [this] (PluginNode& loaded, HostedLoadWatch::Outcome outcome, const juce::String& error)
            { hostedLoadFinished (loaded, outcome, error); });

    // The engine makes the instance after this message: the node shows at once, the status
    // says it is on its way and turns into the ready text when it has arrived.
    hostedLoadTexts[node.getId()] = { "Loading: " + node.name + "...", readyText };
    // The first text of the pair is shown now and compared with the status again in
    // hostedLoadFinished; the second replaces it there once the load is ready.
    setStatusText (hostedLoadTexts[node.getId()].first);
    // Follows last, so that the texts are stored and shown before the watch can report an outcome.
    hostedLoads->follow (node.getId());
}

void MainComponent::hostedLoadFinished (PluginNode& node, HostedLoadWatch::Outcome outcome, const juce::String& error)
{
    // A copy, so it outlives the erase in the next line.
    const auto texts = hostedLoadTexts[node.getId()];
    hostedLoadTexts.erase (node.getId());
    // A later message (another gesture's) is not overwritten by a ready load.
    const bool statusIsOurs = getStatusText() == texts.first;

    // The box has been on the canvas since the add; it is only painted again now that the instance
    // exists.
    if (outcome == HostedLoadWatch::Outcome::ready)
    {
        if (canvas != nullptr)
            if (auto* box = canvas->findComponentForNode (&node))
                box->repaint();
        if (statusIsOurs)
            setStatusText (texts.second);
        return;
    }

    // An instance that cannot be made leaves nothing behind: the node and its cables go again.
    const auto text = hostedLoadFailureText (node.effect, node.midiEffect, node.getPluginName());
    ORVEL_LOG_WARN ("Hosted plug-in node '%s' removed: %s", node.name.toRawUTF8(), error.toRawUTF8());
    // The node must not be used after this, which is why the failure text and the log line were
    // made from it first.
    deleteNodeRequested (&node);
    // Shown even when another message has taken the status line in the meantime, because a node
    // has just disappeared. A plug-in called "Echo" with the error "not found" gives "Failed to
    // load plugin: Echo (not found)".
    setStatusText (error.isNotEmpty() ? text + " (" + error + ")" : text);
}

// Takes an id from the popup menu or the palette and sorts it in a fixed order: transformers, the
// two group nodes, ids from 900 up (grouping and plug-ins), then the remaining plain nodes. The
// lists must be those made along with the menu, since hosted ids are positions in them.
void MainComponent::addNodeFromCatalogue (const HostedPluginLists& lists, juce::Point<float> p, int id)
{
    if (id == 0 || canvas == nullptr)
        return;

    if (const auto kind = nodesTransformerKindForId (id); kind.isNotEmpty())
    {
        if (auto transformer = createTransformerOfType (kind))
            addTransformerNode (std::move (transformer), p);
        return;
    }

    // Id 8 is Group Input and 9 is Group Output. Both belong to the viewed group, so the node gets
    // the group's id and the group gets the node as a child before either canvas or project sees
    // it.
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
        for (const auto& n : project->getNodes())
            if (auto* group = dynamic_cast<GroupNode*> (n.get()); group != nullptr && group->getId().toString() == node->groupId)
                group->addChild (node->getId().toString());
        auto* raw = node.get();
        canvas->addNode (raw);
        project->addNode (std::move (node));
        nodesShowAddedNode (*canvas, *project, *raw);
        canvas->updateGroupVisibility();
        noteCanvasInStep();
        markProjectModified();
        setStatusText (id == 8 ? "Added Group Input" : "Added Group Output");
        return;
    }

    if (id >= 900)
    {
        if (id == NodeCatalogue::groupSelectionId)
        {
            // The action is a callback that may not be set; the menu item is disabled in that
            // case, and the choice does nothing.
            if (menuModel->later.groupSelection != nullptr)
                menuModel->later.groupSelection();
            return;
        }
        // The choice is looked up here only to learn its kind and name; loadPluginKind finds it
        // again by the same id and bases.
        const auto hosted = nodesHostedChoice (lists, id, NodeCatalogue::hostedInstrumentBase, NodeCatalogue::hostedEffectBase);
        const bool builtInInstrument = nodesFindItem (NodeCatalogue::builtInInstrumentItems(), id) != nullptr;
        const bool isEffect = nodesFindItem (NodeCatalogue::builtInEffectItems(), id) != nullptr || (hosted && hosted->effect);
        // Decides on the Mixer connection. For a hosted MIDI effect both this and isEffect are
        // false: it gets no Mixer channel and is reported as "Loaded".
        const bool instrument = builtInInstrument || (hosted && ! hosted->effect && ! hosted->midiEffect);
        juce::String base;
        if (const auto* item = nodesFindItem (NodeCatalogue::builtInInstrumentItems(), id))
            base = item->nameBase;
        else if (const auto* effectItem = nodesFindItem (NodeCatalogue::builtInEffectItems(), id))
            base = effectItem->nameBase;
        else if (hosted)
            base = hosted->name;
        // Worked out before the load, because the load puts a node of its own into the project and
        // that node's name could then count as taken.
        const auto name = base.isNotEmpty() ? makeNodeName (base) : juce::String();
        auto* node = loadPluginKind (id, lists, NodeCatalogue::hostedInstrumentBase, NodeCatalogue::hostedEffectBase);
        if (node == nullptr)
            return;
        node->name = name;
        node->posX = p.x;
        node->posY = p.y;
        // There is no project->addNode on this path: the load has already put the node into the
        // project, and only the group and the canvas still have to learn of it.
        addNodeToCurrentGroup (node);
        canvas->addNode (node);
        nodesShowAddedNode (*canvas, *project, *node);
        // Comes after canvas->addNode, since the cable is drawn between two boxes that must exist.
        // Effects are left uncabled, as their place in the signal path is not known here.
        if (instrument)
            connectNodeToMixer (node);
        noteCanvasInStep();
        markProjectModified();
        followHostedLoad (*node, isEffect ? "Added effect: " + node->name : "Loaded: " + node->name);
        return;
    }

    // Serves as the list of accepted ids as well as the names: an id that is not in it ends the
    // call. A new kind therefore needs an entry here and a way to be made below.
    static const std::map<int, const char*> bases {
        { 1, "Pattern" }, { 2, "Generator" }, { 3, "Rhythm" }, { 6, "Sequencer" }, { 56, "LiveCode" },
        { 7, "MIDI Output" }, { 55, "MIDI Input" }, { 58, "OSC Input" }, { 59, "OSC Output" },
        { 64, "MIDI Splitter" }, { 65, "CC Out" }, { 4, "Waveform" }, { 5, "Slicer" }, { 57, "Granular" },
        { 60, "Audio Input" }
    };
    const auto found = bases.find (id);
    if (found == bases.end())
        return;

    std::unique_ptr<CompositionNode> node = makeCatalogueNode (id);
    // makeCatalogueNode covers the kinds that the replace menu shares; the MIDI and OSC nodes are
    // made only here.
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
    node->name = makeNodeName (base);
    node->posX = p.x;
    node->posY = p.y;
    // The same preparation as in finishModulesAdd, without the master key step: a Generator added
    // from the catalogue keeps its own scale rule.
    if (auto* midiOut = dynamic_cast<MidiOutputNode*> (node.get()))
        midiOut->openDevice();
    else
        attachOscNode (*node);
    // The group id is set before the canvas makes the box and before the project takes the node.
    addNodeToCurrentGroup (node.get());
    auto* raw = node.get();
    canvas->addNode (raw);
    project->addNode (std::move (node));
    wireNewSampleSource (raw);
    nodesShowAddedNode (*canvas, *project, *raw);
    noteCanvasInStep();
    markProjectModified();
    setStatusText ("Added " + base);
}

// The catalogue's counterpart to addTransformerOfKind: the node goes to the given point and into
// the viewed group.
void MainComponent::addTransformerNode (std::unique_ptr<Transformer> transformer, juce::Point<float> p)
{
    if (transformer == nullptr || canvas == nullptr)
        return;
    transformer->posX = p.x;
    transformer->posY = p.y;
    // A new transformer carries the name of its kind, which serves as the base for its own name.
    transformer->name = makeNodeName (transformer->name);
    addNodeToCurrentGroup (transformer.get());
    // Wired before project->addNode, for the same reason as in finishModulesAdd.
    project->wireUpTransformer (transformer.get());
    auto* raw = transformer.get();
    canvas->addNode (raw);
    project->addNode (std::move (transformer));
    nodesShowAddedNode (*canvas, *project, *raw);
    noteCanvasInStep();
    markProjectModified();
    setStatusText ("Added " + raw->name);
}

//==============================================================================
// Replacing
void MainComponent::buildReplaceMenu (juce::PopupMenu& menu, const CompositionNode& node) const
{
    // Hosted plug-ins get ids by their position, so the lists given to replaceNode later must come
    // from the same known list as this menu.
    NodeCatalogue::addReplaceItems (menu, node, getKnownPluginDescriptions());
}

// Swaps a node for one of another kind at the same place, in the same group and with the cables
// that still fit. The order is: note the old state, make the new node, detach and delete the old
// one, insert the new one, then cable it.
void MainComponent::replaceNode (const juce::Uuid& nodeId, int id, const HostedPluginLists& lists)
{
    auto* old = project->findNode (nodeId);
    if (old == nullptr || canvas == nullptr || id < NodeCatalogue::replaceOffset)
        return;

    // These are copies, because the old node is deleted before its position, group and cables are
    // needed.
    const juce::Point<float> position { old->posX, old->posY };
    const auto groupId = old->groupId;
    const auto inputs = old->getInputs();
    const auto outputs = old->getOutputs();

    // The new node first: when it cannot be made, the old one stays where it is.
    std::unique_ptr<CompositionNode> made;
    // Exactly one of made and loaded is set when the work goes on. A made node is still owned here
    // and has to be added to the project; a loaded one is in the project already.
    PluginNode* loaded = nullptr;
    juce::String base;
    // Taking off the offset gives back the catalogue id: replaceOffset + 4 becomes 4, a Waveform.
    const int addId = id - NodeCatalogue::replaceOffset;
    if (const auto kind = nodesTransformerKindForId (addId); kind.isNotEmpty())
    {
        auto transformer = createTransformerOfType (kind);
        base = transformer != nullptr ? transformer->name : juce::String();
        made = std::move (transformer);
    }
    else if (id >= NodeCatalogue::replaceOffset + 900 && id < NodeCatalogue::replaceOffset + 920)
    {
        // Catalogue ids 900 to 919 are the built-in plug-ins, instruments or effects. The range is
        // fixed, so a built-in item with a higher id would not reach this branch.
        const auto* item = nodesFindItem (NodeCatalogue::builtInInstrumentItems(), addId);
        if (item == nullptr)
            item = nodesFindItem (NodeCatalogue::builtInEffectItems(), addId);
        if (item == nullptr)
            return;
        base = item->nameBase;
        loaded = loadPluginKind (addId, lists, NodeCatalogue::replaceInstrumentBase, NodeCatalogue::replaceEffectBase);
        if (loaded == nullptr)
            return;
    }
    else if (id >= NodeCatalogue::replaceInstrumentBase)
    {
        // Here id goes in with its offset still on, because the two replace bases are themselves
        // counted in the replace menu's numbers.
        loaded = loadPluginKind (id, lists, NodeCatalogue::replaceInstrumentBase, NodeCatalogue::replaceEffectBase);
        if (loaded == nullptr)
            return;
        base = loaded->name;   // the load named it after the plug-in
    }
    else
    {
        // For an id that no branch knows, made stays null and the function ends below with the old
        // node in place.
        made = makeCatalogueNode (addId);
        for (const auto& item : NodeCatalogue::sourceItems())
            if (item.id == addId)
                base = item.text;
    }
    if (made == nullptr && loaded == nullptr)
        return;

    old = project->findNode (nodeId);   // a load may have changed the node list
    if (old == nullptr)
        return;
    // The live input and the recording may still hold the old node, so both let go of it before it
    // is deleted.
    liveInput->forgetNode (old);
    if (getAudioRecording().getTarget() == old)
        getAudioRecording().stop();

    // Held while the node is removed, inserted and cabled again, and released by the reset near
    // the end. Without an edit there is no transport, and none is made.
    std::unique_ptr<engine::TransportControl::ReallocationInhibitor> inhibitor;
    if (auto* edit = project->getEdit())
        inhibitor = std::make_unique<engine::TransportControl::ReallocationInhibitor> (edit->getTransport());

    if (auto* mixer = dynamic_cast<MixerNode*> (mixerNode))
    {
        // The ports are gathered first because removeChannel changes the very inputs that the loop
        // walks through.
        std::vector<int> ports;
        for (const auto& c : mixer->getInputs())
            if (c.sourceId == nodeId)
                ports.push_back (c.targetPort);
        for (const int port : ports)
            mixer->removeChannel (port);
    }
    // The old node takes its own records with it, but each neighbour holds a copy at its end that
    // would go on pointing at a deleted node.
    for (const auto& c : inputs)
        if (auto* source = project->findNode (c.sourceId))
            source->removeOutputConnectionsTo (nodeId);
    for (const auto& c : outputs)
        if (auto* target = project->findNode (c.targetId))
            target->removeInputConnectionsFrom (nodeId);
    if (mixerNode != nullptr)
        mixerNode->removeInputConnectionsFrom (nodeId);

    // The group's child list is cleared by id while the node still exists. A node sits in one
    // group, so the search stops at the first match.
    if (groupId.isNotEmpty())
        for (const auto& n : project->getNodes())
            if (auto* group = dynamic_cast<GroupNode*> (n.get()); group != nullptr && group->hasChild (nodeId.toString()))
            {
                group->removeChild (nodeId.toString());
                break;
            }

    // The open editor shows the old node and is closed before that node is deleted.
    if (getEditorPanel() != nullptr && getEditorPanel()->getNode() == old)
    {
        setEditorPanel (nullptr);
        panelDock.dock (DockedPanel::none);
    }
    // The canvas drops its box first, since the box refers to the node that the project then
    // deletes. The variable old must not be used from here on.
    canvas->removeNode (old);
    project->removeNode (old);

    CompositionNode* fresh = loaded;
    if (made != nullptr)
    {
        made->name = makeNodeName (base);
        made->posX = position.x;
        made->posY = position.y;
        made->groupId = groupId;
        if (auto* transformer = dynamic_cast<Transformer*> (made.get()))
            project->wireUpTransformer (transformer);
        fresh = made.get();
        canvas->addNode (fresh);
        project->addNode (std::move (made));
        wireNewSampleSource (fresh);
    }
    else
    {
        // A loaded node joined the project during its load, so it only needs its name, place and
        // group and a box on the canvas.
        loaded->name = makeNodeName (base);
        loaded->posX = position.x;
        loaded->posY = position.y;
        loaded->groupId = groupId;
        canvas->addNode (loaded);
    }

    // The groupId set above is one half of the membership; the entry in the group's child list is
    // the other.
    if (groupId.isNotEmpty())
        for (const auto& n : project->getNodes())
            if (auto* group = dynamic_cast<GroupNode*> (n.get()); group != nullptr && group->getId().toString() == groupId)
            {
                group->addChild (fresh->getId().toString());
                break;
            }

    // Does the full work for one cable: a record at both ends, the project's connection and the
    // drawing. The canvas takes the target port first, so the ports swap places in its call.
    const auto cable = [this] (CompositionNode* from, CompositionNode* to, int sourcePort, int targetPort)
    {
        const NodeConnection record { from->getId(), to->getId(), sourcePort, targetPort };
        from->addOutputConnection (record);
        to->addInputConnection (record);
        project->connectNodes (from, to, 0);
        auto* fromBox = canvas->findComponentForNode (from);
        auto* toBox = canvas->findComponentForNode (to);
        if (fromBox != nullptr && toBox != nullptr)
            canvas->addConnection (fromBox, toBox, targetPort, sourcePort);
    };
    // A cable comes back on its old ports only if the kinds at both ends agree; otherwise it is
    // dropped. A cable from the old node to itself goes too, since its id is no longer found.
    for (const auto& c : inputs)
        if (auto* source = project->findNode (c.sourceId))
            if (source->getOutputPortKind (c.sourcePort) == fresh->getInputPortKind (c.targetPort))
                cable (source, fresh, c.sourcePort, c.targetPort);
    for (const auto& c : outputs)
        if (auto* target = project->findNode (c.targetId))
        {
            // The old Mixer channel was removed above, so its port cannot be reused. A new
            // instrument asks for a channel as if it had just been added, while effects and MIDI
            // effects are not sent there.
            if (target == mixerNode)
            {
                if (auto* plugin = dynamic_cast<PluginNode*> (fresh); plugin != nullptr && ! plugin->effect && ! plugin->midiEffect)
                    connectNodeToMixer (plugin);
            }
            else if (fresh->getOutputPortKind (c.sourcePort) == target->getInputPortKind (c.targetPort))
                cable (fresh, target, c.sourcePort, c.targetPort);
        }

    inhibitor.reset();
    noteCanvasInStep();
    markProjectModified();
    if (loaded != nullptr)
        followHostedLoad (*loaded, "Replaced with: " + fresh->name);
    else
        setStatusText ("Replaced with: " + fresh->name);
}

//==============================================================================
// The instrument and effect menus
void MainComponent::showInstrumentSelector()
{
    // Shared because the menu answers later: the builder fills the lists now, and the callback
    // keeps them alive until the choice is applied.
    auto lists = std::make_shared<NodeCatalogue::SelectorLists>();
    auto menu = NodeCatalogue::buildInstrumentSelector (getKnownPluginDescriptions(), *lists);
    // A default juce::Uuid is a new random id, so "nothing selected" has to be asked for as null.
    // An id rather than a pointer is remembered, as the node may be deleted while the menu is
    // open.
    juce::Uuid remembered = juce::Uuid::null();
    if (auto* box = canvas != nullptr ? canvas->getPrimarySelection() : nullptr; box != nullptr && box->getNode() != nullptr)
        remembered = box->getNode()->getId();
    const juce::Component::SafePointer<MainComponent> self (this);
    menu.showMenuAsync (menuOptionsFor (toolbar->getInstrumentsButton()), [self, lists, remembered] (int result)
    {
        if (self != nullptr)
            self->applyInstrumentChoice (result, *lists, remembered);
    });
}

// Ids below 1 are a dismissed menu, 1 and 2 start a scan, the built-in items have ids of their
// own, and from 100 up an id is a position in the lists: 103 is names[3].
void MainComponent::applyInstrumentChoice (int id, const NodeCatalogue::SelectorLists& lists, const juce::Uuid& rememberedId)
{
    if (id < 1)
        return;
    if (id == 1 || id == 2)
    {
        scanForPlugins();
        return;
    }
    auto* remembered = rememberedId.isNull() ? nullptr : project->findNode (rememberedId);

    PluginNode* node = nullptr;
    bool midiEffect = false;
    if (const auto* item = nodesFindItem (NodeCatalogue::selectorInstrumentItems(), id))
    {
        // The name is made before the load for the same reason as in addNodeFromCatalogue.
        const auto name = makeNodeName (item->nameBase);
        node = project->loadInternalPluginAsNode (item->builtInId);
        if (node == nullptr)
        {
            setStatusText ("Failed to load " + juce::String (item->nameBase));
            return;
        }
        node->name = name;
    }
    else if (id >= 100 && id - 100 < lists.names.size())
    {
        const int k = id - 100;
        // This set holds menu ids, not positions, so it is asked with id and not with k.
        midiEffect = lists.midiEffectIds.count (id) != 0;
        const auto name = makeNodeName (lists.names[k]);
        node = loadHostedPlugin (lists.names[k], lists.formats[k], false, midiEffect);
        if (node == nullptr)
            return;
        node->name = name;
    }
    else
    {
        return;
    }

    const auto at = getPositionForNewNode();
    node->posX = at.x;
    node->posY = at.y;
    addNodeToCurrentGroup (node);
    // The load has already put the node into the project, so without a canvas it is still added,
    // only not shown.
    if (canvas != nullptr)
    {
        canvas->addNode (node);
        nodesShowAddedNode (*canvas, *project, *node);
    }
    if (remembered != nullptr)
    {
        // A MIDI effect may also follow an instrument's MIDI out; it is never sent to the Mixer.
        const auto type = static_cast<NodeType> (remembered->getNodeType());
        // Only nodes that produce notes are cabled to a new instrument. With a plug-in selected,
        // an instrument stays without an input cable.
        if (type == NodeType::pattern || type == NodeType::generator || type == NodeType::rhythm || type == NodeType::liveCode
            || (midiEffect && type == NodeType::plugin))
            connectNodes (remembered, node);
    }
    if (! midiEffect)
        connectNodeToMixer (node);
    noteCanvasInStep();
    markProjectModified();
    followHostedLoad (*node, "Loaded: " + node->name);
}

void MainComponent::showEffectSelector()
{
    juce::Uuid remembered = juce::Uuid::null();
    juce::String header;
    // Only a selected plug-in counts here. Its name goes to the menu builder as the header, and
    // its id decides later what the effect is cabled to.
    if (auto* box = canvas != nullptr ? canvas->getPrimarySelection() : nullptr; box != nullptr)
        if (auto* plugin = dynamic_cast<PluginNode*> (box->getNode()))
        {
            remembered = plugin->getId();
            header = plugin->name;
        }
    auto lists = std::make_shared<NodeCatalogue::SelectorLists>();
    auto menu = NodeCatalogue::buildEffectSelector (getKnownPluginDescriptions(), header, *lists);
    const juce::Component::SafePointer<MainComponent> self (this);
    menu.showMenuAsync (menuOptionsFor (toolbar->getEffectsButton()), [self, lists, remembered] (int result)
    {
        if (self != nullptr)
            self->applyEffectChoice (result, *lists, remembered);
    });
}

void MainComponent::applyEffectChoice (int id, const NodeCatalogue::SelectorLists& lists, const juce::Uuid& rememberedId)
{
    if (id < 1)
        return;
    if (id == 2)
    {
        scanForPlugins();
        return;
    }
    auto* remembered = rememberedId.isNull() ? nullptr : dynamic_cast<PluginNode*> (project->findNode (rememberedId));
    // Taking the instrument off the Mixer records an edit of its own; the gesture is one step.
    undoHistory.beginCoalescing();
    // Closes the coalescing on each way out, including the early returns after a failed load, so a
    // begin is never left without its end.
    const juce::ScopeGuard endCoalescing { [this] { undoHistory.endCoalescing(); } };

    PluginNode* node = nullptr;
    if (const auto* item = nodesFindItem (NodeCatalogue::selectorEffectItems(), id))
    {
        const auto name = makeNodeName (item->nameBase);
        node = project->loadInternalEffectAsNode (item->builtInId);
        if (node == nullptr)
        {
            setStatusText ("Failed to load internal effect");
            return;
        }
        node->name = name;
    }
    else if (id >= 100 && id - 100 < lists.names.size())
    {
        // The same numbering as in the instrument menu: an id of 100 or more is a position in the
        // lists plus 100.
        const int k = id - 100;
        const auto name = makeNodeName (lists.names[k]);
        node = loadHostedPlugin (lists.names[k], lists.formats[k], true, false);
        if (node == nullptr)
            return;
        node->name = name;
    }
    else
    {
        return;
    }

    const auto at = getPositionForNewNode();
    node->posX = at.x;
    node->posY = at.y;
    addNodeToCurrentGroup (node);
    if (canvas != nullptr)
    {
        canvas->addNode (node);
        nodesShowAddedNode (*canvas, *project, *node);
    }

    // Puts the effect behind the plug-in remembered from the menu. If that one fed the Mixer, the
    // chain plug-in to Mixer becomes plug-in to effect to Mixer; if not, only the cable to the
    // effect is made.
    if (remembered != nullptr)
    {
        bool fedMixer = false;
        for (const auto& c : remembered->getOutputs())
            if (dynamic_cast<MixerNode*> (project->findNode (c.targetId)) != nullptr)
                fedMixer = true;
        if (fedMixer && mixerNode != nullptr)
        {
            // The drawn cable and the connection itself are taken away separately, the drawing
            // first; without a canvas only the connection has to go.
            if (canvas != nullptr)
            {
                auto* from = canvas->findComponentForNode (remembered);
                auto* to = canvas->findComponentForNode (mixerNode);
                if (from != nullptr && to != nullptr)
                    canvas->removeConnectionsBetween (from, to);
            }
            disconnectRequested (remembered, mixerNode, -1, -1);
        }
        connectNodes (remembered, node);
        // Comes after the disconnect, so that the channel the plug-in gave up can serve the effect
        // even when the Mixer was full.
        if (fedMixer)
            connectNodeToMixer (node);
    }

    noteCanvasInStep();
    markProjectModified();
    // Still inside the coalesced step, since the guard closes it only when the function returns. A
    // hosted effect that fails later is removed by hostedLoadFinished, outside this step.
    followHostedLoad (*node, "Added effect: " + node->name);
}

} // namespace orvel
