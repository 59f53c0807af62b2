/*
 * Makes new nodes from a list of saved node trees, in passes that share one map from old id to
 * new. First every tree gets a new id, then each node is made, placed and selected, with plug-in
 * nodes loaded by the project and the others built from their tree. Next, links are corrected for
 * nodes that kept an id of their own, and last the cables among the inserted nodes are made. The
 * order matters: group links and cables may name a tree further down the list, and cables need
 * both of their ends to exist.
 */
#include "ui/clipboard/NodeTreeInserter.h"

#include "composition/nodes/BuiltInInstrumentGlue.h"
#include "composition/nodes/GroupNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/Sequencer.h"
#include "composition/nodes/samples/AudioInputNode.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/WaveLibrary.h"
#include "composition/nodes/samples/Waveform.h"
#include "composition/transformers/Transformer.h"
#include "core/project/OrvelProject.h"
#include "base/TreeValues.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/main/MainComponent.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace orvel
{

namespace
{
const juce::Identifier idKey ("id"), nameKey ("name"), displayNameKey ("displayName"), posXKey ("posX"), posYKey ("posY"),
    groupIdKey ("groupId"), typeKey ("type"), childrenType ("Children"), connectionsType ("Connections"),
    targetIdKey ("targetId"), sourcePortKey ("sourcePort"), targetPortKey ("targetPort");

constexpr float defaultPosition = 100.0f;
constexpr float pasteOffset = 40.0f;
/** Canvas places beyond this are damaged, not designed. */
constexpr float maxPosition = 1.0e6f;
constexpr int maxNameLength = 128;

float readPosition (const juce::ValueTree& tree, const juce::Identifier& key)
{
    // A missing, infinite or NaN value becomes 100 and the rest is held within a million either
    // way. The paste offset is added after this, but the node's place is read through here again:
    // 5000000 becomes 1000000, then 1000040 in the copied tree, then 1000000 on the node.
    const float value = readTreeFloat (tree, key, defaultPosition);
    return std::isfinite (value) ? juce::jlimit (-maxPosition, maxPosition, value) : defaultPosition;
}

/** A name as a node may carry it: one line, no control characters, of a sensible length. */
juce::String cleanName (const juce::String& name)
{
    juce::String clean;
    for (auto c : name)
        if (c >= 0x20 && c != 0x7f)
            clean << juce::String::charToString (c);
    return clean.substring (0, maxNameLength);
}

juce::String newIdText()
{
    return juce::Uuid().toString();   // 32 lower-case hexadecimal digits, as node trees write ids
}

bool portInRange (int port)
{
    // The upper bound is itself a valid port.
    return port >= 0 && port <= NodeTreeInserter::maxPort;
}
} // namespace

void NodeTreeInserter::remapIdProperty (juce::ValueTree& tree, const juce::Identifier& property, const IdMap& map)
{
    // An empty id means no link and stays empty. An id the map does not hold is left as it stands.
    const auto old = tree[property].toString();
    if (old.isEmpty())
        return;
    if (const auto found = map.find (old); found != map.end())
        tree.setProperty (property, found->second, nullptr);
}

juce::String NodeTreeInserter::nameBaseOf (const juce::String& name)
{
    // "Synth 12" gives "Synth" and "Lead2" gives "Lead", ready for a new number. A name of digits
    // alone, such as "808", would leave nothing, so it is returned whole.
    auto base = name.trimEnd();
    while (base.isNotEmpty() && juce::CharacterFunctions::isDigit (base.getLastCharacter()))
        base = base.dropLastCharacters (1);
    base = base.trimEnd();
    return base.isNotEmpty() ? base : name;
}

//==============================================================================
std::vector<CompositionNode*> NodeTreeInserter::insertNodeTrees (const juce::ValueTree& list, IdMap* idMapOut)
{
    // An empty list leaves the selection and the caller's map untouched.
    if (! list.isValid() || list.getNumChildren() == 0)
        return {};

    // All ids are mapped before any node is made, since a tree may refer to one that comes later.
    // A tree without an id is entered under the empty text, which is why the lookups below refuse
    // an empty key.
    IdMap map;
    for (const auto& child : list)
        map[readTreeString (child, idKey)] = newIdText();

    // The old ids some other inserted node cables into.
    std::set<juce::String> fedIds;
    for (const auto& child : list)
        for (const auto& cable : child.getChildWithName (connectionsType))
            if (const auto target = readTreeString (cable, targetIdKey); target.isNotEmpty() && map.count (target) != 0)
                fedIds.insert (target);

    auto* canvas = main.getCanvas();
    // Cleared once here; each new box is then added, so exactly the inserted nodes end up
    // selected.
    if (canvas != nullptr)
        canvas->clearSelection();

    std::vector<CompositionNode*> result;
    std::vector<std::pair<juce::ValueTree, CompositionNode*>> madeFrom;   // the tree as it came, its node
    std::map<juce::String, CompositionNode*> byNewId;
    IdMap replacedIds;   // mapped id -> the id the node got (Plugin nodes take their project's id)

    for (const auto& original : list)
    {
        // Changes go into a copy because the tree as it came is needed again: its cables, with
        // their old ids, are read in the last pass.
        auto copy = original.createCopy();
        const auto newId = map[readTreeString (original, idKey)];
        copy.setProperty (idKey, newId, nullptr);
        copy.setProperty (posXKey, readPosition (original, posXKey) + pasteOffset, nullptr);
        copy.setProperty (posYKey, readPosition (original, posYKey) + pasteOffset, nullptr);
        // The name is cleaned before its trailing number is cut off, so the main window builds the
        // new name from a plain base. The display name is not carried over.
        copy.setProperty (nameKey, main.makeNodeName (nameBaseOf (cleanName (readTreeString (original, nameKey, "Node")))), nullptr);
        copy.removeProperty (displayNameKey, nullptr);
        remapIdProperty (copy, groupIdKey, map);

        auto members = copy.getChildWithName (childrenType);
        // Keeps only the members that are being inserted too, under their new ids. It runs
        // backwards because removing an entry renumbers those after it.
        for (int i = members.getNumChildren(); --i >= 0;)
        {
            auto entry = members.getChild (i);
            if (const auto found = map.find (readTreeString (entry, idKey)); found != map.end() && found->first.isNotEmpty())
                entry.setProperty (idKey, found->second, nullptr);
            else
                members.removeChild (i, nullptr);
        }

        // Which outputs stay inside the inserted set decides whether an instrument joins the Mixer.
        std::vector<int> portsKeptInside;
        for (const auto& cable : original.getChildWithName (connectionsType))
            if (const auto target = readTreeString (cable, targetIdKey); target.isNotEmpty() && map.count (target) != 0)
                portsKeptInside.push_back (readTreeInt (cable, sourcePortKey, 0));
        // The cables still name old ids, and their targets may not exist yet, so the node is made
        // without them.
        copy.removeChild (copy.getChildWithName (connectionsType), nullptr);

        const auto oldId = readTreeString (original, idKey);
        auto* node = createNodeFromTree (copy, portsKeptInside, oldId.isNotEmpty() && fedIds.count (oldId) != 0);
        // A tree that cannot be made is skipped and the others go on. Its id stays in the map
        // without a node behind it.
        if (node == nullptr)
            continue;
        if (node->getIdText() != newId)
            replacedIds[newId] = node->getIdText();
        byNewId[newId] = node;
        result.push_back (node);
        madeFrom.emplace_back (original, node);
        if (canvas != nullptr)
            if (auto* box = canvas->findComponentForNode (node))
                canvas->addToSelection (box);
    }

    // Nodes that kept an id of their own: their group links and the map follow them.
    if (! replacedIds.empty())
    {
        // If A was mapped to N but the project gave the node P, the map now leads from A to P. The
        // cable pass below relies on this to find the node.
        for (auto& [old, mapped] : map)
            if (const auto r = replacedIds.find (mapped); r != replacedIds.end())
                mapped = r->second;
        for (auto* node : result)
        {
            if (const auto r = replacedIds.find (node->groupId); r != replacedIds.end())
                node->groupId = r->second;
            if (auto* group = dynamic_cast<GroupNode*> (node))
            {
                // A copy of the member list, since the loops beneath take members out and put them
                // back. All are taken out first, then added in the copied order with replaced ids
                // exchanged.
                const auto members = group->getChildren();
                for (const auto& member : members)
                    group->removeChild (member);
                for (const auto& member : members)
                {
                    const auto r = replacedIds.find (member);
                    group->addChild (r != replacedIds.end() ? r->second : member);
                }
            }
        }
    }

    // Cables among the inserted nodes, with their ports; cables leaving the set are dropped.
    auto& project = main.getProject();
    for (const auto& [original, source] : madeFrom)
        for (const auto& cable : original.getChildWithName (connectionsType))
        {
            // Ids are compared as plain text here, so a target must be spelled just as the id
            // property in its tree. One "Output" entry makes the whole cable; entries of other
            // types are passed over.
            const auto mapped = map.find (readTreeString (cable, targetIdKey));
            if (! cable.hasType ("Output") || mapped == map.end() || mapped->first.isEmpty())
                continue;
            auto* target = project.findNode (juce::Uuid (mapped->second));
            const int sourcePort = readTreeInt (cable, sourcePortKey, 0);
            const int targetPort = readTreeInt (cable, targetPortKey, 0);
            // The target must be among the nodes made by this call, not merely somewhere in the
            // project. This also drops cables to a tree that could not be made, and cables with a
            // port out of range.
            if (target == nullptr || ! portInRange (sourcePort) || ! portInRange (targetPort)
                || std::find (result.begin(), result.end(), target) == result.end())
                continue;

            // One connection is recorded at both ends, then told to the project and the routing,
            // and finally drawn. A change to one of these steps has to be matched in the others,
            // or model, sound and picture disagree.
            const NodeConnection connection { source->getId(), target->getId(), sourcePort, targetPort };
            source->addOutputConnection (connection);
            target->addInputConnection (connection);
            project.connectNodes (source, target, 0);
            main.updateRoutingAfterConnect (source, target);
            if (canvas != nullptr)
            {
                auto* sourceBox = canvas->findComponentForNode (source);
                auto* targetBox = canvas->findComponentForNode (target);
                // The canvas takes the target port before the source port, the reverse of the
                // order in the connection above.
                if (sourceBox != nullptr && targetBox != nullptr)
                    canvas->addConnection (sourceBox, targetBox, targetPort, sourcePort);
            }
        }

    // Done after the group links and cables are settled, so that both are seen in their final
    // state.
    if (canvas != nullptr)
        canvas->updateGroupVisibility();
    main.refreshMixer();
    // The map has an entry for each id in the list, including those of trees that gave no node, so
    // a caller must look the node up before using it.
    if (idMapOut != nullptr)
        *idMapOut = map;
    return result;
}

//==============================================================================
CompositionNode* NodeTreeInserter::createNodeFromTree (const juce::ValueTree& tree, const std::vector<int>& portsKeptInside,
                                                       bool fedFromInside)
{
    // A tree without a type reads as -1, which is neither Mixer nor plug-in, and so goes to the
    // general factory. A Mixer tree is refused.
    const int type = readTreeInt (tree, typeKey, -1);
    if (type == (int) NodeType::mixer)
        return nullptr;
    if (type == (int) NodeType::plugin)
        return createPluginNode (tree, portsKeptInside, fedFromInside);
    return createOtherNode (tree);
}

CompositionNode* NodeTreeInserter::createPluginNode (const juce::ValueTree& tree, const std::vector<int>& portsKeptInside,
                                                     bool fedFromInside)
{
    auto& project = main.getProject();
    const auto internalType = readTreeString (tree, "internalType");
    const auto identifier = readTreeString (tree, "pluginIdentifier");
    const bool isEffect = readTreeBool (tree, "effect", false);
    const bool isMidiEffect = readTreeBool (tree, "midiEffect", false);

    PluginNode* node = nullptr;
    // A built-in type takes precedence: when it is given but not recognised, the plug-in
    // identifier is not tried and no node is made.
    if (internalType.isNotEmpty())
    {
        if (isInternalEffectId (internalType))
            node = project.loadInternalEffectAsNode (internalType);
        else if (isInternalInstrumentId (internalType))
            node = project.loadInternalPluginAsNode (internalType);
    }
    else if (identifier.isNotEmpty())
    {
        for (const auto& description : main.getKnownPluginDescriptions())
        {
            // Skips instruments when an effect is wanted and the other way round. The saved
            // identifier may match either the full identifier string or the plain file or
            // identifier.
            if (description.isInstrument == isEffect
                || (description.createIdentifierString() != identifier && description.fileOrIdentifier != identifier))
                continue;
            if (description.name.isNotEmpty())
            {
                const auto& format = description.pluginFormatName;
                // Loading goes by name and format rather than by the matched identifier, so the
                // node's own identifier is compared again before any plug-in state is restored.
                // The first match settles the search, even if loading it fails.
                node = isMidiEffect ? project.loadMidiEffectAsNode (description.name, format)
                       : isEffect   ? project.loadEffectAsNode (description.name, format)
                                    : project.loadPluginAsNode (description.name, format);
            }
            break;
        }
    }
    if (node == nullptr)
        return nullptr;

    // The rest of the tree comes back as a project load brings it back: the built-in patches and
    // samples, and a hosted plug-in's own state when it is the same plug-in. The node keeps the id
    // its engine track is named after.
    auto restored = tree.createCopy();
    // The id and both type fields are overwritten with the node's own values, so that restoring
    // the tree cannot put the saved ones in their place.
    restored.setProperty (idKey, node->getIdText(), nullptr);
    restored.setProperty ("internalType", node->internalType, nullptr);
    restored.setProperty ("pluginIdentifier", node->pluginIdentifier, nullptr);
    restored.removeChild (restored.getChildWithName (connectionsType), nullptr);
    node->restoreState (restored);
    // Set after the restore, so the place and the new name from the tree stand whatever the
    // restore wrote.
    node->posX = readPosition (tree, posXKey);
    node->posY = readPosition (tree, posYKey);
    node->name = readTreeString (tree, nameKey, "Node");

    if (internalType.isNotEmpty())
        applyInstrumentStateToPlugin (*node);
    else if (auto* plugin = node->getPlugin(); plugin != nullptr && identifier == node->pluginIdentifier)
        if (const auto state = tree.getChildWithName ("PluginState"); state.isValid())
        {
            // JUCE writes a memory block as its byte count, a dot, then six bits per character.
            // The count must fit the text that follows: "300." with 400 characters allows 401 * 3
            // / 4 + 3 = 303 bytes and passes, while a count of 1000000 before the same characters
            // is skipped. Without a dot the index is -1 and the state is skipped too.
            const auto chunk = state["state"].toString();
            const int dot = chunk.indexOfChar ('.');
            const auto count = chunk.substring (0, dot).getLargeIntValue();
            if (dot > 0 && count >= 0 && count <= (juce::int64) (chunk.length() - dot) * 3 / 4 + 3)
                plugin->restorePluginStateFromValueTree (state);
        }
    node->setGainDb (readTreeFloat (tree, "nodeGainDb", 0.0f));
    node->setPan (readTreeFloat (tree, "nodePan", 0.0f));
    node->bumpChangeCounter();

    if (auto* canvas = main.getCanvas())
        canvas->addNode (node);
    // The Mixer must exist before the node can be connected to it below.
    main.ensureMixerNode();

    // Only audio ports count: an instrument whose sole inside cable carries something else still
    // joins the Mixer. For an instrument cabled into an inserted effect, the instrument is left
    // out and the effect, being fed from inside, is connected. An effect inserted alone is not,
    // nor is a MIDI effect.
    bool audioStaysInside = false;
    for (const int port : portsKeptInside)
        audioStaysInside = audioStaysInside || node->getOutputPortKind (port) == PortKind::audio;
    // An instrument whose sound goes on into an inserted effect reaches the Mixer through it.
    if (! isMidiEffect && ! audioStaysInside && (! isEffect || fedFromInside))
        main.connectNodeToMixer (node);
    main.refreshMixer();
    return node;
}

CompositionNode* NodeTreeInserter::createOtherNode (const juce::ValueTree& tree)
{
    auto owned = CompositionNode::createFromState (tree);
    if (owned == nullptr)
        return nullptr;

    auto& project = main.getProject();
    // The plain pointer is taken before ownership moves to the project and is the one used from
    // there on, since the owning pointer is empty after the move.
    auto* node = owned.get();
    node->posX = readPosition (tree, posXKey);
    node->posY = readPosition (tree, posYKey);
    if (auto* canvas = main.getCanvas())
        canvas->addNode (node);
    project.addNode (std::move (owned));

    // Each kind of node needs its own hook-up to the project, and this comes after the node was
    // added to it. A kind that matches no branch is returned as it is.
    const auto& library = WaveLibrary::getProcessLibrary();
    if (auto* transformer = dynamic_cast<Transformer*> (node))
    {
        project.wireUpTransformer (transformer);
    }
    else if (auto* waveform = dynamic_cast<Waveform*> (node))
    {
        // A sample from the library is fetched again by its id. The name is written afterwards, so
        // the tree's name stands whatever the load did to it.
        if (waveform->sample.presetWaveId.isNotEmpty())
            library.restorePresetWave (*waveform);
        waveform->name = readTreeString (tree, nameKey, "Node");
        node->bumpChangeCounter();
        project.wireUpWaveform (node);
        main.refreshMixer();
    }
    else if (auto* slicer = dynamic_cast<Slicer*> (node))
    {
        // When the library has no entry for the id, the slicer keeps what its tree gave it.
        if (slicer->sample.presetWaveId.isNotEmpty())
            if (const auto* entry = library.findEntry (slicer->sample.presetWaveId))
                WaveLibrary::loadIntoSlicer (*slicer, *entry);
        slicer->name = readTreeString (tree, nameKey, "Node");
        node->bumpChangeCounter();
        project.wireUpSlicer (node);
        main.refreshMixer();
    }
    else if (dynamic_cast<Granular*> (node) != nullptr)
    {
        // Without its player track a pasted Granular node would stay silent.
        project.wireUpGranular (node);
        main.refreshMixer();
    }
    else if (dynamic_cast<AudioInputNode*> (node) != nullptr)
    {
        project.wireUpAudioInput (node);
        main.refreshMixer();
    }
    else if (auto* sequencer = dynamic_cast<Sequencer*> (node))
    {
        project.reconnectSequencerTarget (sequencer);
    }
    else if (node->getNodeType() == (int) NodeType::oscInput || node->getNodeType() == (int) NodeType::oscOutput)
    {
        main.reattachOscNodesToService();
    }
    return node;
}

} // namespace orvel
