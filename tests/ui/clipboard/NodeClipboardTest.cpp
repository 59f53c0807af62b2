// Copy, cut and paste of canvas nodes in the main window, the node trees they insert, and node
// presets loaded into and saved from the window's nodes. Pasted instruments are checked by
// rendering them beside their originals.

#include "ui/main/MainWindowFixture.h"

#include "audio/instruments/PettorKit.h"
#include "composition/nodes/GroupNode.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "core/host/OrvelEngine.h"
#include "core/presets/PresetManager.h"
#include "engine/model/AutomatableParameter.h"
#include "engine/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/playback/EditPlaybackContext.h"
#include "engine/playback/TransportControl.h"
#include "engine/plugins/InstalledLv2.h"
#include "engine/model/Edit.h"
#include "engine/plugins/PluginCache.h"
#include "engine/playback/MidiMessageArray.h"
#include "engine/plugins/PluginInitialisationInfo.h"
#include "engine/plugins/PluginRenderContext.h"
#include "engine/plugins/SamplerPlugin.h"
#include "ui/clipboard/NodeClipboard.h"
#include "ui/clipboard/NodeTreeInserter.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/presets/NodePresetActions.h"

#include <functional>

namespace orvel::test::nodeClipboardTest
{
namespace
{

using IdMap = NodeTreeInserter::IdMap;

// The main window with an empty clipboard and short ways to its project, canvas, tree inserter and
// clipboard. The tests build nodes through these helpers, select their boxes, and read the outcome
// from the selection, the status text and the nodes' cables.
struct ClipboardWindow : MainWindowFixture
{
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // The clipboard's text is set through static functions and does not belong to one window,
        // so what an earlier test copied is cleared before each test.
        NodeClipboard::setText ({});
        // Answers the question about unsaved changes at once. Tests that call newProject() on a
        // changed project would otherwise depend on someone choosing in a dialog.
        main->askAboutUnsavedChanges = [] (std::function<void (MainComponent::UnsavedChoice)> answer)
        { answer (MainComponent::UnsavedChoice::discard); };
    }

    OrvelProject& project() { return main->getProject(); }
    NodeCanvas& canvas() { return *main->getCanvas(); }
    NodeTreeInserter& trees() { return main->getNodeTrees(); }
    NodeClipboard& clipboard() { return main->getNodeClipboard(); }

    // Adds a Pattern the way the window does and returns the newest node, so it must be read
    // before another node is added.
    CompositionNode* addPattern()
    {
        main->addPattern();
        return newest();
    }

    // Loads a built-in instrument or effect straight into the project, past the window's own
    // commands. An unknown id is reported as a failure and gives null.
    PluginNode* addBuiltIn (const juce::String& id, bool isEffect = false)
    {
        auto* node = isEffect ? project().loadInternalEffectAsNode (id) : project().loadInternalPluginAsNode (id);
        EXPECT_NE (node, nullptr) << id;
        // The project was changed behind the canvas's back. Without this refresh the node has no
        // box, and select() would pass over it in silence.
        main->refreshCanvas (true);
        return node;
    }

    // Replaces the selection. The canvas selects boxes, not nodes, so each node is looked up
    // first, and one without a box is left out without an error. An empty list just clears the
    // selection.
    void select (std::initializer_list<CompositionNode*> nodes)
    {
        canvas().clearSelection();
        for (auto* node : nodes)
            if (auto* box = canvas().findComponentForNode (node))
                canvas().addToSelection (box);
    }

    // The nodes of the selected boxes in the order of the selection. Several tests index into
    // this, as an insert or paste leaves the new nodes selected in the order of their trees.
    std::vector<CompositionNode*> selectedNodes()
    {
        std::vector<CompositionNode*> result;
        for (auto* box : canvas().getSelectedBoxes())
            result.push_back (box->getNode());
        return result;
    }

    // Writes the same connection into both ends, as a cable is stored with its source and with its
    // target. This records the cable in the two nodes and does not call the project, which the
    // reverb test does separately with connectNodes().
    static void cable (CompositionNode& from, int sourcePort, CompositionNode& to, int targetPort)
    {
        const NodeConnection c { from.getId(), to.getId(), sourcePort, targetPort };
        from.addOutputConnection (c);
        to.addInputConnection (c);
    }

    // Wraps node trees into the list that insertNodeTrees() takes. A juce::ValueTree is a handle
    // to shared data and can have one parent, so a tree used in two lists has to be copied first.
    static juce::ValueTree listOf (std::initializer_list<juce::ValueTree> trees)
    {
        juce::ValueTree list ("Nodes");
        for (const auto& t : trees)
            list.appendChild (t, nullptr);
        return list;
    }

    CompositionNode* mixer() { return main->getMixerNode(); }
};

//==============================================================================
TEST (NodeTreeNames, TheBaseDropsTrailingDigitsOnly)
{
    // Digits go only when something is left and they stand at the end: "42" is kept whole, "Lead
    // 1a" ends in a letter, and "Pad  17  " loses its number and the blanks on both sides of it.
    const struct { const char* name; const char* base; } cases[] = {
        { "Pattern 3", "Pattern" }, { "Lead 1a", "Lead 1a" }, { "42", "42" }, { "Pad  17  ", "Pad" }, { "Node", "Node" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (NodeTreeInserter::nameBaseOf (c.name), juce::String (c.base)) << c.name;
}

// Inserts three copies of one Pattern: one with a position, one without, and one with damaged
// values. It then checks that the Mixer's tree and an empty list insert nothing.
TEST_F (ClipboardWindow, InsertedTreesMoveGetFreshNamesAndSkipTheMixer)
{
    auto* pattern = addPattern();
    // Each saveState() here gives a tree of its own, so the edits to one do not reach the others
    // or the Pattern itself.
    auto placed = pattern->saveState();
    placed.setProperty ("posX", 10, nullptr).setProperty ("posY", 20, nullptr).setProperty ("name", "Pattern 3", nullptr);
    auto unplaced = pattern->saveState();
    unplaced.removeProperty ("posX", nullptr);
    unplaced.removeProperty ("posY", nullptr);
    unplaced.setProperty ("name", "Lead 1a", nullptr).setProperty ("displayName", "Shown", nullptr);
    auto damaged = pattern->saveState();
    // A position that is text and a name with a newline and a control character. The hex escape
    // ends at the N, which is no hex digit; a name starting with A to F would be swallowed into
    // it.
    damaged.setProperty ("posX", "nan", nullptr).setProperty ("name", juce::String ("Evil\n\x01Name"), nullptr);

    IdMap map;
    const auto made = trees().insertNodeTrees (listOf ({ placed, unplaced, damaged }), &map);
    ASSERT_EQ (made.size(), 3u);
    // Inserted nodes move by 40 in both directions: 10 becomes 50 and 20 becomes 60. A missing
    // position reads as 100 and becomes 140.
    EXPECT_FLOAT_EQ (made[0]->posX, 50.0f);
    EXPECT_FLOAT_EQ (made[0]->posY, 60.0f);
    EXPECT_FLOAT_EQ (made[1]->posX, 140.0f);
    EXPECT_FLOAT_EQ (made[1]->posY, 140.0f);
    EXPECT_FLOAT_EQ (made[2]->posX, 140.0f) << "a position that is no number reads as 100";
    // The number is left open, because it depends on which names the project already uses. The
    // base "Pattern" must stay, and the name must differ from the original's.
    EXPECT_TRUE (made[0]->name.matchesWildcard ("Pattern *", false)) << made[0]->name;
    EXPECT_NE (made[0]->name, pattern->name);
    // "Lead 1a" ends in a letter, so the whole name is the base and a number is added: "Lead 1a
    // 1".
    EXPECT_EQ (made[1]->name, "Lead 1a 1");
    // The tree carried the display name "Shown"; a copy drops it, so that its fresh name is the
    // one that appears.
    EXPECT_TRUE (made[1]->displayName.isEmpty());
    EXPECT_EQ (made[2]->name, "EvilName 1");
    for (auto* node : made)
        EXPECT_NE (node->getId(), pattern->getId());
    // Compares the order too, which the paste tests rely on when they index into selectedNodes().
    EXPECT_EQ (selectedNodes(), made) << "the new nodes are left selected";

    // The Mixer's tree is skipped, which leaves nothing to insert, and the result is empty just as
    // for a list without children.
    EXPECT_TRUE (trees().insertNodeTrees (listOf ({ mixer()->saveState() })).empty());
    EXPECT_TRUE (trees().insertNodeTrees (juce::ValueTree ("Nodes")).empty());
}

TEST_F (ClipboardWindow, CablesInsideTheSetAreRebuiltWithTheirPortsOthersDropped)
{
    auto* a = addPattern();
    main->addTransformerOfKind ("Transpose");
    auto* t = newest();
    auto* outside = addPattern();
    cable (*a, 0, *t, 0);
    cable (*a, 0, *outside, 0);
    // Saved after cabling, since the tree holds the cables as they are at this moment.
    auto aTree = a->saveState();
    auto tTree = t->saveState();
    // A cable whose port no node has is damaged and left out.
    juce::ValueTree bad ("Output");
    // The target is in the inserted set, so the source port of 300 is the one reason to refuse
    // this cable.
    bad.setProperty ("targetId", t->getIdText(), nullptr).setProperty ("sourcePort", 300, nullptr).setProperty ("targetPort", 0, nullptr);
    // getChildWithName() returns a handle to the child inside aTree, so appending to it changes
    // aTree itself.
    aTree.getChildWithName ("Connections").appendChild (bad, nullptr);

    IdMap map;
    const auto made = trees().insertNodeTrees (listOf ({ aTree, tTree }), &map);
    ASSERT_EQ (made.size(), 2u);
    // Three cables went in. The one to "outside" has no partner in the set, the one with port 300
    // is damaged, and the one to the Transpose node is left.
    ASSERT_EQ (made[0]->getOutputs().size(), 1u);
    const auto& c = made[0]->getOutputs().front();
    EXPECT_EQ (c.targetId, made[1]->getId());
    EXPECT_EQ (c.sourcePort, 0);
    EXPECT_EQ (c.targetPort, 0);
    EXPECT_EQ (made[1]->getInputs().size(), 1u);
    EXPECT_TRUE (outside->getInputs().size() == 1u) << "the original's own cable is untouched";
    // The map leads from the id text in the inserted tree to the id of the node made from it.
    EXPECT_EQ (map[a->getIdText()], made[0]->getIdText());
}

TEST_F (ClipboardWindow, GroupsKeepOnlyMembersInsertedWithThem)
{
    auto* member = addPattern();
    auto memberTree = member->saveState();
    const auto groupId = juce::Uuid().toString();
    // The membership is written into the saved tree alone; the original Pattern belongs to no
    // group.
    memberTree.setProperty ("groupId", groupId, nullptr);

    juce::ValueTree group ("CompositionNode");
    group.setProperty ("type", (int) NodeType::group, nullptr).setProperty ("id", groupId, nullptr).setProperty ("name", "Group 1", nullptr);
    juce::ValueTree children ("Children");
    // One child that can be inserted with the group, and one id that belongs to no node at all.
    for (const auto& id : { member->getIdText(), juce::Uuid().toString() })
        children.appendChild (juce::ValueTree ("Child").setProperty ("id", id, nullptr), nullptr);
    group.appendChild (children, nullptr);

    // A copy, because the tree gets this list as its parent and is needed again for the second
    // insert.
    const auto alone = trees().insertNodeTrees (listOf ({ group.createCopy() }));
    ASSERT_EQ (alone.size(), 1u);
    auto* lonely = dynamic_cast<GroupNode*> (alone[0]);
    ASSERT_NE (lonely, nullptr);
    // The member still exists in the project under its old id. That does not count: a group keeps
    // children that came in with the same list.
    EXPECT_TRUE (lonely->getChildren().isEmpty());

    // The member stands before its group here, so the links have to be right even though the
    // group's node comes later in the list.
    const auto both = trees().insertNodeTrees (listOf ({ memberTree, group.createCopy() }));
    ASSERT_EQ (both.size(), 2u);
    auto* newGroup = dynamic_cast<GroupNode*> (both[1]);
    ASSERT_NE (newGroup, nullptr);
    // The old id is replaced by the new node's id, and the unknown child is gone. The member's
    // groupId is checked as well, since both sides hold the link.
    EXPECT_EQ (newGroup->getChildren(), juce::StringArray (both[0]->getIdText()));
    EXPECT_EQ (both[0]->groupId, newGroup->getIdText());
}

TEST_F (ClipboardWindow, PluginTreesThatCannotBeMadeGiveNoNode)
{
    juce::ValueTree hosted ("CompositionNode");
    hosted.setProperty ("type", 4, nullptr).setProperty ("pluginIdentifier", "VST3-Nowhere-1234", nullptr).setProperty ("name", "Ghost", nullptr);
    // Works on a copy, so that setting the internal type does not turn the hosted tree into a
    // built-in one.
    juce::ValueTree unknownBuiltIn = hosted.createCopy().setProperty ("internalType", "../../nothing", nullptr);
    const auto before = project().getNodes().size();
    EXPECT_TRUE (trees().insertNodeTrees (listOf ({ hosted, unknownBuiltIn })).empty());
    // The count shows that a failed attempt leaves no half-made node behind in the project.
    EXPECT_EQ (project().getNodes().size(), before);

    // The same tree through the clipboard, where the failure has to be told to the user in the
    // status text.
    NodeClipboard::setText (NodeClipboard::onePrefix + hosted.toXmlString());
    clipboard().pasteNodes();
    EXPECT_EQ (main->getStatusText(), "Plugin not available  -  cannot paste");
}

TEST_F (ClipboardWindow, PatchesGoOnlyToTheirOwnInstrumentAndSamplesStayInTheirFolder)
{
    auto* tidwel = addBuiltIn ("tidwel");
    auto tidwelTree = tidwel->saveState();
    juce::ValueTree ambrelPatch ("AmbrelPatch");
    ambrelPatch.setProperty ("masterLevel", 3.0, nullptr);
    // The tree now has a second patch, of another instrument. The new node must keep its type and
    // take the Tidwel patch, which is compared with the original's below.
    tidwelTree.appendChild (ambrelPatch, nullptr);

    auto* pettor = addBuiltIn ("pettor");
    auto pettorTree = pettor->saveState();
    juce::MemoryBlock wav;
    {
        // A short WAV of 64 silent samples, mono and 16 bit. The writer owns its stream, and the
        // block is complete once both are destroyed at the end of this scope, so the data is
        // encoded after it.
        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (wav, false), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        juce::AudioBuffer<float> tone (1, 64);
        tone.clear();
        writer->writeFromAudioSampleBuffer (tone, 0, 64);
    }
    juce::ValueTree samples ("CustomSamples");
    // Three entries, each with one thing wrong: a slot beyond the sampler's sounds, a name that
    // reads as a path out of the folder, and data whose leading byte count is far larger than what
    // follows.
    const struct { int slot; const char* name; juce::String data; } entries[] = {
        { 9, "Beyond", wav.toBase64Encoding() },
        { 2, "../../Escape", wav.toBase64Encoding() },
        { 3, "Huge", "99999999999.AAAA" },
    };
    for (const auto& e : entries)
        samples.appendChild (juce::ValueTree ("Sample").setProperty ("slot", e.slot, nullptr).setProperty ("name", e.name, nullptr)
                                 .setProperty ("data", e.data, nullptr), nullptr);
    pettorTree.appendChild (samples, nullptr);

    const auto made = trees().insertNodeTrees (listOf ({ tidwelTree, pettorTree }));
    ASSERT_EQ (made.size(), 2u);
    auto* newTidwel = dynamic_cast<PluginNode*> (made[0]);
    ASSERT_NE (newTidwel, nullptr);
    EXPECT_EQ (newTidwel->getPlugin()->getPluginType(), juce::String (BuiltInTypes::tidwel));
    EXPECT_TRUE (newTidwel->saveState().getChildWithName ("TidwelPatch").isEquivalentTo (tidwel->saveState().getChildWithName ("TidwelPatch")));

    auto* newPettor = dynamic_cast<PluginNode*> (made[1]);
    ASSERT_NE (newPettor, nullptr);
    auto* sampler = dynamic_cast<engine::SamplerPlugin*> (newPettor->getPlugin());
    ASSERT_NE (sampler, nullptr);
    // The highest index is then 8 at most, so slot 9 cannot be a real slot and the case tests what
    // it means to.
    ASSERT_LE (sampler->getNumSounds(), 9) << "slot 9 lies beyond the sampler's sounds";
    const auto folder = getPettorCustomSampleFolder();
    juce::Array<juce::File> written;
    // Finds the new node's files by the node id in their names, in subfolders too. A file written
    // outside the folder would not be found here and would make the count below too small.
    for (const auto& f : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        if (f.getFile().getFileName().contains (newPettor->getId().toString()))
            written.add (f.getFile());
    // One file each for slot 9 and slot 2. The sample for slot 9 is written although no sound is
    // assigned to it.
    EXPECT_EQ (written.size(), 2) << "the damaged sample is not decoded";
    for (const auto& f : written)
        EXPECT_TRUE (f.isAChildOf (folder)) << f.getFullPathName();
    for (int slot = 0; slot < sampler->getNumSounds(); ++slot)
        EXPECT_FALSE (sampler->getSoundName (slot) == "Beyond") << "slot 9 of 8 is not assigned";
    if (sampler->getNumSounds() > 2)
    {
        EXPECT_EQ (sampler->getSoundName (2), juce::String ("../../Escape")) << "the name stays a name, the file stays inside";
    }
}

//==============================================================================
/** One clipboard case: what is selected, what is done, and what must follow. */
struct ClipboardCase
{
    const char* what;
    // Sets the selection or the clipboard text for the case. The vector holds the two Patterns
    // made for it.
    std::function<void (ClipboardWindow&, std::vector<CompositionNode*>&)> arrange;
    std::function<void (NodeClipboard&)> act;
    const char* status;         // expected status; null: unchanged; "*": not checked
    const char* textPrefix;     // expected clipboard prefix; null: unchanged
    // Counted from after the arrangement, so the two Patterns themselves are not part of it; a cut
    // gives a negative number.
    int nodesAdded;             // change in the project's node count
};

// Runs each case in a new project with two Patterns. The expected values are compared with the
// state between arranging and acting, so a case says what its action changed.
TEST_F (ClipboardWindow, CopyCutAndPasteCases)
{
    const auto copy = [] (NodeClipboard& c) { c.copySelectedNodes(); };
    const auto cut = [] (NodeClipboard& c) { c.cutSelectedNodes(); };
    const auto paste = [] (NodeClipboard& c) { c.pasteNodes(); };
    const ClipboardCase cases[] = {
        { "copy without a selection", [] (ClipboardWindow& w, auto&) { w.select ({}); }, copy, nullptr, nullptr, 0 },
        { "copy of the Mixer and a Pattern", [] (ClipboardWindow& w, auto& n) { w.select ({ w.mixer(), n[0] }); }, copy,
          "Copied 1 nodes", "ORVEL_NODES\n", 0 },
        { "copy of the Mixer alone", [] (ClipboardWindow& w, auto&) { w.select ({ w.mixer() }); }, copy,
          "Cannot copy the Mixer node", nullptr, 0 },
        { "copy of one node", [] (ClipboardWindow& w, auto& n) { w.select ({ n[0] }); }, copy,
          "Copied: Pattern 1", "ORVEL_NODE\n<", 0 },
        { "cut of the Mixer alone", [] (ClipboardWindow& w, auto&) { w.select ({ w.mixer() }); }, cut,
          "Cannot cut the Mixer node", nullptr, 0 },
        { "cut of the Mixer and two nodes", [] (ClipboardWindow& w, auto& n) { w.select ({ w.mixer(), n[0], n[1] }); }, cut,
          "*", "ORVEL_NODES\n", -2 },
        { "paste of a Mixer tree", [] (ClipboardWindow& w, auto&) { NodeClipboard::setText (NodeClipboard::onePrefix + w.mixer()->saveState().toXmlString()); },
          paste, nullptr, nullptr, 0 },
        { "paste of text that is no XML", [] (ClipboardWindow&, auto&) { NodeClipboard::setText ("ORVEL_NODES\n<<<not xml"); },
          paste, nullptr, nullptr, 0 },
        { "paste of an empty clipboard", [] (ClipboardWindow&, auto&) { NodeClipboard::setText ({}); }, paste, nullptr, nullptr, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh project for each case keeps the names and counts apart: the first node is
        // "Pattern 1" again, which one of the expected status texts relies on.
        main->newProject();
        pumpUiMessages (20);
        // The elements of a braced list are evaluated from left to right, so nodes[0] is the
        // Pattern made first.
        std::vector<CompositionNode*> nodes { addPattern(), addPattern() };
        c.arrange (*this, nodes);
        // A marker text: if the action sets no status, "before" is still there afterwards.
        main->setStatusText ("before");
        // Read after the arrangement, because the paste cases put their text on the clipboard
        // there.
        const auto textBefore = NodeClipboard::getText();
        const auto count = (int) project().getNodes().size();

        c.act (clipboard());

        if (c.status == nullptr || juce::String (c.status) != "*")
        {
            EXPECT_EQ (main->getStatusText(), c.status != nullptr ? juce::String (c.status) : juce::String ("before"));
        }
        if (c.textPrefix != nullptr)
            EXPECT_TRUE (NodeClipboard::getText().startsWith (c.textPrefix)) << NodeClipboard::getText().substring (0, 40);
        else
            EXPECT_EQ (NodeClipboard::getText(), textBefore);
        // The sizes are cast to int before subtracting, as an unsigned difference could not show
        // the -2 of the cut.
        EXPECT_EQ ((int) project().getNodes().size() - count, c.nodesAdded);
        // Checked after each case, as the Mixer must outlast a cut that had it selected.
        EXPECT_NE (mixer(), nullptr);
    }
}

TEST_F (ClipboardWindow, AGroupCopyKeepsItsInnerCablesAndASingleCopyNone)
{
    auto* a = addPattern();
    main->addTransformerOfKind ("Transpose");
    auto* t = newest();
    auto* outside = addPattern();
    // One cable between two members, and one that leads from a member out of the group. The copy
    // must tell them apart.
    cable (*a, 0, *t, 0);
    cable (*t, 0, *outside, 0);

    juce::ValueTree groupTree ("CompositionNode");
    groupTree.setProperty ("type", (int) NodeType::group, nullptr).setProperty ("id", juce::Uuid().toString(), nullptr).setProperty ("name", "Group 1", nullptr);
    auto made = trees().insertNodeTrees (listOf ({ groupTree }));
    ASSERT_EQ (made.size(), 1u);
    auto* group = dynamic_cast<GroupNode*> (made[0]);
    ASSERT_NE (group, nullptr);
    // The group lists its members and each member names its group; both have to be set by hand
    // here to make a complete group.
    group->addChild (a->getIdText());
    group->addChild (t->getIdText());
    a->groupId = t->groupId = group->getIdText();

    // Only the group's box is selected, yet its two members are copied with it, which gives the
    // three pasted nodes.
    select ({ group });
    clipboard().copySelectedNodes();
    EXPECT_EQ (main->getStatusText(), "Copied group: Group 1");
    clipboard().pasteNodes();
    EXPECT_EQ (main->getStatusText(), "Pasted 3 nodes");
    const auto pasted = selectedNodes();
    ASSERT_EQ (pasted.size(), 3u);
    ASSERT_EQ (pasted[0]->getOutputs().size(), 1u);
    EXPECT_EQ (pasted[0]->getOutputs()[0].targetId, pasted[1]->getId());
    EXPECT_TRUE (pasted[1]->getOutputs().empty()) << "the cable out of the group is not copied";
    // The group comes last in the pasted selection, after its members, so it is pasted[2].
    EXPECT_EQ (pasted[0]->groupId, pasted[2]->getIdText());

    // The Pattern has a cable to the Transpose node. Copied by itself, it has no partner in the
    // set and arrives without cables.
    select ({ a });
    clipboard().copySelectedNodes();
    clipboard().pasteNodes();
    EXPECT_EQ (main->getStatusText(), "Pasted: " + selectedNodes().front()->name);
    EXPECT_TRUE (selectedNodes().front()->getOutputs().empty());
}

// An instrument that already feeds a pasted effect must not get a cable to the Mixer as well, or
// its sound would arrive there twice, dry and through the reverb.
TEST_F (ClipboardWindow, APastedInstrumentIntoReverbChainReachesTheMixerOnlyThroughTheReverb)
{
    auto* synth = addBuiltIn ("tidwel");
    auto* reverb = addBuiltIn ("reverb", true);
    // cable() records each connection in the two nodes, and connectNodes() passes the same one to
    // the project.
    cable (*synth, 0, *reverb, 0);
    project().connectNodes (synth, reverb, 0);
    cable (*reverb, 0, *mixer(), 0);
    project().connectNodes (reverb, mixer(), 0);

    select ({ synth, reverb });
    clipboard().copySelectedNodes();
    clipboard().pasteNodes();
    const auto pasted = selectedNodes();
    ASSERT_EQ (pasted.size(), 2u);
    const auto reachesMixer = [this] (CompositionNode* node)
    {
        return std::any_of (node->getOutputs().begin(), node->getOutputs().end(),
                            [this] (const NodeConnection& c) { return c.targetId == mixer()->getId(); });
    };
    EXPECT_FALSE (reachesMixer (pasted[0]));
    // The reverb is the end of the pasted chain. The Mixer was not copied, yet the new reverb has
    // to reach it, or the pasted chain would be silent.
    EXPECT_TRUE (reachesMixer (pasted[1]));
    ASSERT_EQ (pasted[0]->getOutputs().size(), 1u);
    EXPECT_EQ (pasted[0]->getOutputs()[0].targetId, pasted[1]->getId());
}

/** Renders a note sequence, block by block, through a new plug-in of a type that takes a node's
    saved patch, as the node's own plug-in would play it. */
juce::AudioBuffer<float> renderAlone (engine::Edit& edit, const juce::String& type, const juce::ValueTree& patch)
{
    // 38 blocks of 256 make 9728 frames, about 0.2 seconds at 48000 Hz.
    constexpr double rate = 48000.0;
    constexpr int blockSize = 256, frames = 38 * blockSize;
    auto plugin = edit.getPluginCache().createNewPlugin (type);
    // A type that takes no patch tree gives an empty buffer.
    auto* owner = dynamic_cast<PatchTreeOwner*> (plugin.get());
    if (owner == nullptr)
        return {};
    // The patch goes in before initialise(), so the plug-in starts with these settings and has no
    // earlier sound in it.
    owner->applyPatchTree (patch);
    engine::PluginInitialisationInfo info;
    info.sampleRate = rate;
    info.blockSizeSamples = blockSize;
    plugin->initialise (info);

    // Room for every output the plug-in has (the drum synth has one pair per channel); the main
    // pair is compared.
    juce::AudioBuffer<float> out (2, frames), block (32, blockSize);
    engine::MidiMessageArray midi;
    for (int start = 0; start < frames; start += blockSize)
    {
        // The same array serves each block, so it is emptied first; otherwise the first block's
        // notes would start again in the next one.
        midi.clear();
        if (start == 0)
            for (const int note : { 36, 38, 48, 55 })
                midi.addMidiMessage (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0.0);
        // 4096 is the start of the 17th block (16 * 256). The release is sent when a block starts
        // exactly there, so the block size must divide 4096.
        if (start == 4096)
            for (const int note : { 36, 38, 48, 55 })
                midi.addMidiMessage (juce::MidiMessage::noteOff (1, note), 0.0);
        // Clears what the last block left, in case the plug-in adds to the buffer or leaves some
        // channels alone.
        block.clear();
        engine::PluginRenderContext rc;
        rc.destBuffer = &block;
        rc.bufferStartSample = 0;
        rc.bufferNumSamples = blockSize;
        rc.bufferForMidiMessages = &midi;
        plugin->applyToBuffer (rc);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, start, block, ch, 0, blockSize);
    }
    plugin->deinitialise();
    return out;
}

// Compares each pasted instrument with its original twice, by the saved patch and by the rendered
// samples. A third, untouched instance shows that the settings really differ from the defaults.
TEST_F (ClipboardWindow, PastedConfiguredInstrumentsSoundLikeTheirOriginals)
{
    for (const auto* id : { "tidwel", "quarro" })
    {
        SCOPED_TRACE (id);
        auto* original = addBuiltIn (id);
        auto* fresh = addBuiltIn (id);
        ASSERT_NE (original->getPlugin(), nullptr);
        // Sound-shaping settings away from their defaults, none that silences the instrument.
        int changed = 0;
        for (auto* p : original->getPlugin()->getAutomatableParameters())
        {
            const auto parameterId = p->getParameterID().toLowerCase();
            // Stops at six parameters. The words pick settings that shape the sound, whatever else
            // their ids contain.
            if (changed == 6 || ! (parameterId.contains ("filter") || parameterId.contains ("tune") || parameterId.contains ("decay")))
                continue;
            // The values run through 0.4, 0.5 and 0.6 of each parameter's range and then start
            // again, as changed % 3 goes 0, 1, 2.
            p->setParameter (p->getValueRange().convertFrom0to1 (0.4f + 0.1f * (float) (changed % 3)), juce::sendNotificationSync);
            ++changed;
        }
        // If the ids no longer contained these words, nothing would be changed and the comparison
        // would be between default instruments.
        ASSERT_GT (changed, 0);

        select ({ original });
        clipboard().copySelectedNodes();
        clipboard().pasteNodes();
        auto* copy = dynamic_cast<PluginNode*> (selectedNodes().front());
        ASSERT_NE (copy, nullptr);
        ASSERT_NE (copy, original);
        // Two nodes sharing one plug-in would pass the sound comparison without a copy having been
        // made.
        ASSERT_NE (copy->getPlugin(), original->getPlugin());

        const auto patchKey = juce::String (id) == "tidwel" ? "TidwelPatch" : "QuarroPatch";
        const auto type = original->getPlugin()->getPluginType();
        EXPECT_EQ (copy->getPlugin()->getPluginType(), type);
        // Both renders use new plug-ins fed from the saved patches, so notes or voices in the
        // nodes' own plug-ins have no influence.
        const auto a = renderAlone (*project().getEdit(), type, original->saveState().getChildWithName (patchKey));
        const auto b = renderAlone (*project().getEdit(), type, copy->saveState().getChildWithName (patchKey));
        ASSERT_EQ (a.getNumSamples(), b.getNumSamples());
        EXPECT_TRUE (copy->saveState().getChildWithName (patchKey).isEquivalentTo (original->saveState().getChildWithName (patchKey)));
        EXPECT_FALSE (copy->saveState().getChildWithName (patchKey).isEquivalentTo (fresh->saveState().getChildWithName (patchKey)))
            << "the copy is not a default instrument";
        float largest = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < a.getNumSamples(); ++i)
                largest = std::max (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        // Exactly 0 is expected, as the same patch, notes and blocks go through the same type of
        // plug-in.
        EXPECT_EQ (largest, 0.0f);
    }
}

/** Keeps the audio device from rendering the edit while a test plays its instances itself:
    taking the edit's context off the device waits for the audio thread to leave it. */
struct EditOffTheDevice
{
    // Reads the edit's context once and takes it off the device. Without a context there is
    // nothing to take off, and the destructor does nothing either.
    explicit EditOffTheDevice (engine::Edit& e)
        : devices (e.getEngine().getDeviceManager()), context (e.getTransport().getCurrentPlaybackContext())
    {
        if (context != nullptr)
            devices.removePlaybackContext (context);
    }
    // Puts back the context that was taken off at the start, so the edit plays on the device again
    // even when an assertion leaves the test early.
    ~EditOffTheDevice()
    {
        if (context != nullptr)
            devices.addPlaybackContext (context);
    }
    engine::DeviceManager& devices;
    // Not owned, and not read again from the edit: it must outlive this object.
    engine::EditPlaybackContext* context;
};

/** Renders a chord through a hosted instance from a fresh start, block by block. */
juce::AudioBuffer<float> renderHosted (juce::AudioPluginInstance& instance)
{
    constexpr int blockSize = 256, blocks = 38;
    // Released and prepared anew, so that sound from an earlier render does not run into this one
    // and two renders start alike.
    instance.releaseResources();
    instance.prepareToPlay (48000.0, blockSize);
    // processBlock() gets one buffer for input and output, so it needs as many channels as the
    // larger side. At least two are made, since two are copied out below.
    const int channels = std::max ({ 2, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels() });
    juce::AudioBuffer<float> out (2, blockSize * blocks), block (channels, blockSize);
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        // The chord starts in the first block and is not released, so it sounds or dies away by
        // itself over the 38 blocks.
        if (b == 0)
            for (const int note : { 48, 55, 60 })
                midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        block.clear();
        instance.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            out.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
    }
    return out;
}

TEST_F (ClipboardWindow, APastedHostedSynthSoundsLikeItsOriginal)
{
    // The DX10 renders the same samples from the same input in every instance, which a
    // comparison of two renders sample for sample needs.
    auto& engine = main->getEngine();
    const auto description = findInstalledLv2 (engine, dx10Uri);
    // Skipped, not failed, when the plug-in is not installed, and before a node is made from the
    // missing description.
    if (! description)
        GTEST_SKIP() << "No mda LV2 plug-ins installed (Debian package mda-lv2)";

    auto* original = project().loadPluginAsNode (description->name, description->pluginFormatName);
    ASSERT_NE (original, nullptr);
    main->refreshCanvas (true);
    // Null as long as the node's plug-in has no hosted instance yet, which is why the test waits
    // on it after loading and again after pasting.
    const auto instanceOf = [] (PluginNode* node) -> juce::AudioPluginInstance*
    {
        auto* hosted = dynamic_cast<engine::ExternalPlugin*> (node->getPlugin());
        return hosted != nullptr ? hosted->getAudioPluginInstance() : nullptr;
    };
    ASSERT_TRUE (pumpUntil ([&] { return instanceOf (original) != nullptr; }));
    auto& parameters = instanceOf (original)->getParameters();
    ASSERT_GE (parameters.size(), 3);
    // Three values that differ from each other, so that parameters swapped in the copy would be
    // noticed.
    parameters[0]->setValueNotifyingHost (0.2f);
    parameters[1]->setValueNotifyingHost (0.7f);
    parameters[2]->setValueNotifyingHost (0.4f);
    {
        // In a scope of its own, so the device has the edit back before the node is copied and the
        // new instance is waited for.
        const EditOffTheDevice offTheDevice (*project().getEdit());
        renderHosted (*instanceOf (original));   // an LV2 instance takes set values into its ports as it plays
    }

    select ({ original });
    clipboard().copySelectedNodes();
    clipboard().pasteNodes();
    auto* copy = dynamic_cast<PluginNode*> (selectedNodes().front());
    ASSERT_NE (copy, nullptr);
    ASSERT_NE (copy, original);
    ASSERT_TRUE (pumpUntil ([&] { return instanceOf (copy) != nullptr; }));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR (instanceOf (copy)->getParameters()[i]->getValue(), parameters[i]->getValue(), 1.0e-4f) << i;

    // The instances are played here only, with the device kept off the edit.
    const EditOffTheDevice offTheDevice (*project().getEdit());
    const auto a = renderHosted (*instanceOf (original));
    const auto b = renderHosted (*instanceOf (copy));
    // Two silent renders would also be equal, so the original has to be heard first.
    EXPECT_GT (a.getMagnitude (0, a.getNumSamples()), 1.0e-3f) << "the original makes sound";
    float largest = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    EXPECT_EQ (largest, 0.0f);
}

TEST_F (ClipboardWindow, CtrlCThenCtrlVTwiceMakesTwoIndependentSelectedSetsFromAnyFocus)
{
    auto* first = addPattern();
    main->addTransformerOfKind ("Transpose");
    auto* second = newest();
    cable (*first, 0, *second, 0);
    select ({ first, second });
    // Focus goes to a button in the toolbar, outside the canvas, so the shortcuts have to work
    // through the window and not just through the focused canvas.
    main->getToolbar().getMixerButton().grabKeyboardFocus();
    pumpUiMessages (20);
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    ASSERT_NE (focused, nullptr);
    ASSERT_NE (focused, main->getCanvas());

    const auto ctrl = [] (char c) { return juce::KeyPress (c, juce::ModifierKeys::ctrlModifier, 0); };
    ASSERT_TRUE (pressKey (*focused, ctrl ('c')));
    EXPECT_TRUE (NodeClipboard::getText().startsWith (NodeClipboard::severalPrefix));

    std::vector<std::vector<CompositionNode*>> sets;
    // Pastes the same clipboard text twice without copying again, keeping each set as it stands
    // selected after its paste.
    for (int round = 0; round < 2; ++round)
    {
        // Counts the undo snapshots around one paste. Two nodes and their cable must make a single
        // step.
        const int before = snapshots();
        ASSERT_TRUE (pressKey (*focused, ctrl ('v')));
        EXPECT_EQ (snapshots(), before + 1) << "one undo step per paste";
        sets.push_back (selectedNodes());
        ASSERT_EQ (sets.back().size(), 2u);
    }
    for (auto* a : sets[0])
        for (auto* b : sets[1])
            EXPECT_NE (a->getId(), b->getId());
    // Each further paste of the same text moves by another 40: the first set lies 40 from the
    // original, the second 80.
    EXPECT_FLOAT_EQ (sets[0][0]->posX, first->posX + 40.0f);
    EXPECT_FLOAT_EQ (sets[1][0]->posX, first->posX + 80.0f) << "the second set does not hide the first";
    ASSERT_EQ (sets[1][0]->getOutputs().size(), 1u);
    EXPECT_EQ (sets[1][0]->getOutputs()[0].targetId, sets[1][1]->getId()) << "each set is cabled within itself";
    EXPECT_EQ (main->getStatusText(), "Pasted 2 nodes");

    // Ids are kept instead of pointers, because undo may remove or remake the node objects that
    // the pointers lead to.
    const auto firstId = sets[0][0]->getId(), secondId = sets[1][0]->getId();
    main->undo();
    EXPECT_EQ (project().findNode (secondId), nullptr) << "undo takes the second paste away";
    EXPECT_NE (project().findNode (firstId), nullptr) << "and only that";

    main->redo();
    pumpUiMessages (50);
    saveScreenshot (*main, "paste");
}

//==============================================================================
struct PresetWindow : ClipboardWindow
{
    PresetManager& presets() { return main->getEngineHost().getPresetManager(); }

    /** A preset file for a Plugin node with the given metadata and node state keys. */
    PresetInfo writePreset (const juce::String& name, const juce::String& category, const juce::String& internalType,
                            const juce::String& identifier, std::function<void (juce::ValueTree&)> fillState)
    {
        // The file's tree has two parts: the metadata, which describes the preset in lists, and
        // the node state that is loaded into a node.
        juce::ValueTree preset ("OrvelPreset");
        juce::ValueTree meta ("Metadata");
        meta.setProperty ("name", name, nullptr).setProperty ("category", category, nullptr)
            .setProperty ("internalType", internalType, nullptr).setProperty ("pluginIdentifier", identifier, nullptr);
        preset.appendChild (meta, nullptr);
        juce::ValueTree state ("NodeState");
        // The state has its own id, name and position. A load must not take these over, and the
        // identity test compares them with the node's.
        state.setProperty ("type", 4, nullptr).setProperty ("internalType", internalType, nullptr)
            .setProperty ("pluginIdentifier", identifier, nullptr).setProperty ("id", juce::Uuid().toString(), nullptr)
            .setProperty ("name", "Preset node", nullptr).setProperty ("posX", 900, nullptr);
        // Runs after the common properties are set, so a test can add to them or replace them.
        fillState (state);
        preset.appendChild (state, nullptr);
        // The preset's name becomes the file name here, so names given to this helper must be
        // valid as such.
        const auto file = presets().getPresetsFolder().getChildFile (name + ".ovp");
        EXPECT_TRUE (file.replaceWithText (preset.toXmlString()));
        return PresetManager::readPresetInfo (file);
    }
};

TEST_F (PresetWindow, TheEngineHostMakesAndScansThePresetManager)
{
    EXPECT_EQ (presets().getPresetsFolder(), getPresetsFolder());
    EXPECT_TRUE (presets().getPresetsFolder().isDirectory());
}

// Loads one preset with a gain and one without, follows the first through undo and redo, and
// checks that the node stays the same node in the project throughout.
TEST_F (PresetWindow, LoadingKeepsTheNodesIdentityAndCablesAndUndoRedoFollowIt)
{
    auto* node = addBuiltIn ("tidwel");
    ASSERT_TRUE (main->connectNodeToMixer (node));
    node->setGainDb (-6.0f);
    node->setPan (0.5f);
    node->posX = 321.0f;
    // The gain, pan and position were set straight on the node. This reports them before the
    // preset is loaded, and the undo below has to come back to the -6 dB.
    main->markProjectModified();
    const auto id = node->getId();
    const auto name = node->name;
    const auto cables = node->getOutputs().size();

    // One preset sets the gain to -12 dB, the other says nothing about gain or pan and so shows
    // what missing values become.
    const auto quiet = writePreset ("Quiet", "Plugin", "tidwel", {}, [] (juce::ValueTree& s) { s.setProperty ("nodeGainDb", -12.0, nullptr); });
    const auto plain = writePreset ("Plain", "Plugin", "tidwel", {}, [] (juce::ValueTree&) {});

    main->setStatusText ({});
    // With no box selected and no editor open, there is no node the preset could go to, so the
    // load must ask for one.
    select ({});
    main->setEditorPanel (nullptr);
    main->getPresetActions().loadPreset (quiet);
    EXPECT_EQ (main->getStatusText(), "Select a node first to load a preset");

    select ({ node });
    main->getPresetActions().loadPreset (quiet);
    EXPECT_EQ (main->getStatusText(), "Loaded preset: Quiet");
    // Looked up again by its id, since the load may have put a new object in the node's place. The
    // same is done after undo and redo.
    node = dynamic_cast<PluginNode*> (project().findNode (id));
    ASSERT_NE (node, nullptr);
    EXPECT_FLOAT_EQ (node->getGainDb(), -12.0f);
    EXPECT_EQ (node->name, name);
    EXPECT_FLOAT_EQ (node->posX, 321.0f);
    EXPECT_EQ (node->getOutputs().size(), cables);

    main->undo();
    auto* undone = dynamic_cast<PluginNode*> (project().findNode (id));
    ASSERT_NE (undone, nullptr);
    EXPECT_FLOAT_EQ (undone->getGainDb(), -6.0f);
    main->redo();
    auto* redone = dynamic_cast<PluginNode*> (project().findNode (id));
    ASSERT_NE (redone, nullptr);
    EXPECT_FLOAT_EQ (redone->getGainDb(), -12.0f) << "redo brings the preset back";

    select ({ redone });
    main->getPresetActions().loadPreset (plain);
    // The plain preset has no gain, so the -12 dB does not stay: missing values fall back to 0.
    EXPECT_FLOAT_EQ (redone->getGainDb(), 0.0f);
    EXPECT_FLOAT_EQ (redone->getPan(), 0.0f);
}

// The kind of node is not enough for a match. Tidwel and Lorvas are both instruments, and delay
// and reverb both effects, but each takes presets of its own type.
TEST_F (PresetWindow, PresetsOfAnotherInstrumentOrEffectAreRefused)
{
    auto* lorvas = addBuiltIn ("lorvas");
    auto* delay = addBuiltIn ("delay", true);
    const auto tidwelPreset = writePreset ("Tidwel sound", "Plugin", "tidwel", {}, [] (juce::ValueTree&) {});
    const auto reverbPreset = writePreset ("Big room", "Effect", "reverb", {}, [] (juce::ValueTree&) {});
    // A preset for a hosted plug-in has no internal type, only an identifier, and must not go into
    // a built-in instrument.
    const auto otherHosted = writePreset ("Hosted", "Plugin", {}, "LV2-other", [] (juce::ValueTree&) {});

    const struct { PluginNode* node; const PresetInfo* preset; const char* status; } cases[] = {
        { lorvas, &tidwelPreset, "Preset type mismatch  -  select a Plugin node" },
        { delay, &reverbPreset, "Preset type mismatch  -  select a Effect node" },
        { lorvas, &otherHosted, "Preset type mismatch  -  select a Plugin node" },
    };
    for (const auto& c : cases)
    {
        const auto before = c.node->saveState();
        select ({ c.node });
        main->getPresetActions().loadPreset (*c.preset);
        EXPECT_EQ (main->getStatusText(), juce::String (c.status)) << c.preset->name;
        // The refused preset must not have turned the node into the preset's type.
        EXPECT_EQ (c.node->internalType, before["internalType"].toString());
    }
}

TEST_F (PresetWindow, SaveAsPresetWritesAPresetThatListsAndLoadsBackEqual)
{
    auto* node = addBuiltIn ("ambrel");
    auto* first = node->getPlugin()->getAutomatableParameters().getFirst();
    ASSERT_NE (first, nullptr);
    // Moves one parameter to a known place in its range, and the patch saved next holds that value
    // for the comparison at the end.
    first->setParameter (first->getValueRange().convertFrom0to1 (0.25f), juce::sendNotificationSync);
    const auto saved = node->saveState().getChildWithName ("AmbrelPatch").createCopy();

    juce::String suggested;
    // Stands in for the name dialog: it notes the suggested name and answers at once, so the save
    // has finished when the callback below returns.
    main->getPresetActions().askForPresetName = [&] (const juce::String& s, std::function<void (const juce::String&)> answer)
    {
        suggested = s;
        // A slash cannot be part of a file name. The preset must still land in its folder and keep
        // the full name, which the status text shows after loading.
        answer ("Warm / Pad");
    };
    ASSERT_NE (main->onSavePresetForNode, nullptr);
    main->onSavePresetForNode (*node);
    EXPECT_EQ (suggested, node->name);

    // Searched in lower case, so the capital W of the preset's name must not matter.
    const auto listed = presets().search ("warm");
    ASSERT_EQ (listed.size(), 1u);
    EXPECT_EQ (listed[0].category, "Ambrel");
    EXPECT_TRUE (listed[0].file.isAChildOf (presets().getPresetsFolder().getChildFile ("Ambrel")));

    // Moves the parameter away from the saved 0.25. Without this, the patches would be equal even
    // if the load did nothing.
    first->setParameter (first->getValueRange().convertFrom0to1 (0.9f), juce::sendNotificationSync);
    select ({ node });
    main->getPresetActions().loadPreset (listed[0]);
    EXPECT_EQ (main->getStatusText(), "Loaded preset: Warm / Pad");
    EXPECT_TRUE (node->saveState().getChildWithName ("AmbrelPatch").isEquivalentTo (saved));
}

} // namespace
} // namespace orvel::test::nodeClipboardTest
