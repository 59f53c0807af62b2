/*
 * Checks how three kinds of group node and an audio input node hold their settings and carry them
 * through a saved tree. The audio input node is given a real engine track, so a gain can be read
 * both at the node and at the track's volume plug-in. The group nodes need no engine and are
 * judged by their member lists and saved trees. Each restore here is fed a tree that has first
 * been turned into XML text and back, as a project file would deliver it.
 */
#include "engine/EngineTestSupport.h"
#include "composition/nodes/samples/AudioInputNode.h"
#include "composition/nodes/GroupInputNode.h"
#include "composition/nodes/GroupNode.h"
#include "composition/nodes/GroupOutputNode.h"
#include "engine/model/Edit.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

#include <gtest/gtest.h>

#include <limits>

namespace groupAndAudioInputNodesTest
{

using orvel::AudioInputNode;
using orvel::GroupInputNode;
using orvel::GroupNode;
using orvel::GroupOutputNode;
using orvel::PortKind;

namespace
{
// After the trip through text a property comes back as a string, so a restore has to convert gains
// and flags itself. A tree handed over directly would still hold its double or bool and would not
// test that.
juce::ValueTree throughXml (const juce::ValueTree& tree)
{
    return juce::ValueTree::fromXml (tree.toXmlString());
}

juce::ValueTree childEntry (const juce::Identifier& type, const juce::var& id)
{
    juce::ValueTree entry (type);
    // A void id leaves the property out altogether, while an empty string writes an empty one. The
    // damaged lists below need both forms.
    if (! id.isVoid())
        entry.setProperty ("id", id, nullptr);
    return entry;
}
} // namespace

//==============================================================================
TEST (AudioInputNode, GainIsClampedAndReachesTheTracksVolumeStage)
{
    // Declared before the edit, so it is destroyed after it.
    orvel::engine::test::TestEngine testEngine;
    auto edit = testEngine.newEdit();
    auto* track = edit->insertNewAudioTrack();
    ASSERT_NE (track, nullptr);
    auto* volume = track->getPluginList().getVolumePlugin();
    ASSERT_NE (volume, nullptr);

    AudioInputNode node;
    EXPECT_EQ (node.name, "Audio Input");
    EXPECT_EQ (node.getOutputKind(), PortKind::audio);
    EXPECT_EQ (node.getInputKind(), PortKind::audio);

    node.setGainDb (-12.0f);   // no track: only stored
    EXPECT_EQ (node.getGainDb(), -12.0f);
    // The track exists but the node has not been given it yet, so its volume must still be at 0
    // dB.
    EXPECT_NEAR (volume->getVolumeDb(), 0.0f, 0.01f);

    node.setTrack (track);
    // Pairs of asked and applied gain in dB: 12 is cut to 6, -80 is raised to -60, and -6.5 lies
    // inside the range and passes unchanged. The last pair also sets the value that the NaN check
    // expects to find again.
    const std::pair<float, float> cases[] { { 12.0f, 6.0f }, { -80.0f, -60.0f }, { -6.5f, -6.5f } };
    for (const auto& [asked, applied] : cases)
    {
        node.setGainDb (asked);
        EXPECT_EQ (node.getGainDb(), applied);
        EXPECT_NEAR (volume->getVolumeDb(), applied, 0.01f) << asked;
    }

    // NaN compares false with both limits, so a plain range check could let it through. The call
    // must leave the node and the plug-in at the -6.5 dB of the last case.
    node.setGainDb (std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ (node.getGainDb(), -6.5f);
    EXPECT_NEAR (volume->getVolumeDb(), -6.5f, 0.01f);
}

TEST (AudioInputNode, RestoreStoresTheGainWithoutTouchingTheTrack)
{
    orvel::engine::test::TestEngine testEngine;
    auto edit = testEngine.newEdit();
    auto* track = edit->insertNewAudioTrack();
    auto* volume = track->getPluginList().getVolumePlugin();
    ASSERT_NE (volume, nullptr);

    AudioInputNode source;
    source.setGainDb (-3.0f);
    source.monoInput = true;
    source.inputDevice = "Line 1";
    auto saved = source.saveState();
    EXPECT_EQ ((float) saved["gainDb"], -3.0f);
    EXPECT_TRUE ((bool) saved["monoInput"]);
    EXPECT_EQ (saved["inputDevice"].toString(), "Line 1");

    // 20 dB lies above the 6 dB that setGainDb allows, so reading 20 back shows that the restore
    // does not go through that setter.
    saved.setProperty ("gainDb", 20.0, nullptr);   // stored as read, not clamped
    AudioInputNode node;
    // The track is attached before the restore, so a write to its volume would show in the 0 dB
    // check below.
    node.setTrack (track);
    node.restoreState (throughXml (saved));
    EXPECT_EQ (node.getGainDb(), 20.0f);
    EXPECT_TRUE (node.monoInput);
    EXPECT_EQ (node.inputDevice, "Line 1");
    EXPECT_NEAR (volume->getVolumeDb(), 0.0f, 0.01f);

    // Without a device name the key is left out of the tree, not written empty.
    AudioInputNode plain;
    EXPECT_FALSE (plain.saveState().hasProperty ("inputDevice"));
}

//==============================================================================
TEST (GroupNode, MembersAreKeptInOrderWithoutDuplicates)
{
    GroupNode group;
    EXPECT_EQ (group.name, "Group");
    group.addChild ("a");
    group.addChild ("b");
    // The repeated "a" is ignored and keeps its first place: the list is a, b, c and not b, a, c.
    group.addChild ("a");
    group.addChild ("c");
    EXPECT_EQ (group.getChildren(), juce::StringArray ({ "a", "b", "c" }));
    EXPECT_TRUE (group.hasChild ("b"));
    // Ids are compared with their case.
    EXPECT_FALSE (group.hasChild ("B"));

    group.removeChild ("b");
    // Removing an id that is not a member changes nothing.
    group.removeChild ("zzz");
    EXPECT_EQ (group.getChildren(), juce::StringArray ({ "a", "c" }));
    EXPECT_FALSE (group.hasChild ("b"));
}

TEST (GroupNode, SavedMembersRestoreInOrder)
{
    GroupNode group;
    group.addChild ("first");
    group.addChild ("second");
    const auto saved = group.saveState();
    const auto children = saved.getChildWithName ("Children");
    ASSERT_EQ (children.getNumChildren(), 2);
    EXPECT_EQ (children.getChild (0).getType().toString(), "Child");
    EXPECT_EQ (children.getChild (1)["id"].toString(), "second");

    GroupNode copy;
    // A restore replaces the list, so this member must be gone afterwards.
    copy.addChild ("stale");
    copy.restoreState (throughXml (saved));
    EXPECT_EQ (copy.getChildren(), juce::StringArray ({ "first", "second" }));
    // Comparing the whole text also covers what the group saves besides its members.
    EXPECT_EQ (copy.saveState().toXmlString(), saved.toXmlString());
}

TEST (GroupNode, DamagedMemberListsRestoreWhatIsReadable)
{
    struct Case
    {
        const char* what;
        std::vector<juce::ValueTree> entries;   // children of "Children"
        // Tells a missing "Children" tree from one that is there but empty.
        bool withChildrenTree;
        juce::StringArray restored;
    };

    // Restoring is looser than addChild: "x" listed twice stays twice, and an entry's type name is
    // not looked at, only its id.
    const Case cases[] {
        { "no Children tree", {}, false, {} },
        { "empty Children tree", {}, true, {} },
        { "same id twice is kept twice", { childEntry ("Child", "x"), childEntry ("Child", "x") }, true, { "x", "x" } },
        { "empty and missing ids are skipped",
          { childEntry ("Child", ""), childEntry ("Child", juce::var()), childEntry ("Child", "y") }, true, { "y" } },
        { "entries of any type count", { childEntry ("Member", "m"), childEntry ("Child", "n") }, true, { "m", "n" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Starts from a real saved tree and swaps only the member list, so the rest of what the
        // restore reads is valid.
        auto tree = GroupNode().saveState();
        tree.removeChild (tree.getChildWithName ("Children"), nullptr);
        if (c.withChildrenTree)
        {
            juce::ValueTree list ("Children");
            // A ValueTree is a handle to shared data with at most one parent, so the entries are
            // copied instead of being hung from the table into the list.
            for (const auto& e : c.entries)
                list.appendChild (e.createCopy(), nullptr);
            tree.appendChild (list, nullptr);
        }

        GroupNode group;
        // Must disappear in each case, even when the tree has no "Children" at all.
        group.addChild ("left over");
        group.restoreState (throughXml (tree));
        EXPECT_EQ (group.getChildren(), c.restored);
    }
}

TEST (GroupBoundaryNodes, CarryNothingBeyondTheBaseTree)
{
    GroupInputNode in;
    GroupOutputNode out;
    EXPECT_EQ (in.name, "Group Input");
    EXPECT_EQ (out.name, "Group Output");
    EXPECT_EQ (in.getNodeType(), 13);
    EXPECT_EQ (out.getNodeType(), 14);

    for (orvel::CompositionNode* node : { static_cast<orvel::CompositionNode*> (&in), static_cast<orvel::CompositionNode*> (&out) })
    {
        EXPECT_EQ (node->getOutputKind(), PortKind::notes);
        EXPECT_EQ (node->getInputKind(), PortKind::notes);
        const auto tree = node->saveState();
        const juce::StringArray baseKeys { "type", "id", "name", "posX", "posY", "ratioNum", "ratioDen", "randomSeed" };
        // Property names are unique within a tree, so the right count together with each name
        // being on the list means exactly these eight keys.
        ASSERT_EQ (tree.getNumProperties(), baseKeys.size());
        for (int i = 0; i < tree.getNumProperties(); ++i)
            EXPECT_TRUE (baseKeys.contains (tree.getPropertyName (i).toString())) << tree.getPropertyName (i).toString();
        ASSERT_EQ (tree.getNumChildren(), 2);
        EXPECT_EQ (tree.getChild (0).getType().toString(), "Parameters");
        EXPECT_EQ (tree.getChild (1).getType().toString(), "Connections");
    }
}

} // namespace groupAndAudioInputNodesTest
