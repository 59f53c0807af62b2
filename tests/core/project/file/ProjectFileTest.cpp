/*
 * Exercises saving and loading of whole projects, from trees in memory to files on disk and the
 * recovery copy. Most tests build a project or a small tree, load it into another project and
 * compare the text of what that one saves, then read some values directly. Others feed in damaged
 * files, make a load throw at a chosen step or kill a saving process, and check what is left of
 * the open project and of the file. The tuning manager is one object for the whole process, so the
 * fixture switches it off after each test.
 */
#include "core/project/file/ProjectFileTestSupport.h"

#include "TestSupport.h"
#include "composition/sources/PatternTestSupport.h"

#include "composition/nodes/io/MidiCCOutNode.h"
#include "core/control/MTSManager.h"
#include "core/control/MidiCCBindingManager.h"
#include "core/control/OscService.h"
#include "base/DurableFile.h"
#include "core/control/OscTestSupport.h"
#include "core/control/FakeMtsFixture.h"
#include "core/project/file/ProjectUndoHistory.h"
#include "core/scenes/SceneManager.h"
#include "song/SongArrangement.h"
#include "engine/model/Edit.h"
#include "engine/media/TemporaryFileManager.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <limits>
#include <map>

// POSIX leaves the declaration of this variable to the program. It is handed to posix_spawn so
// that the child process gets the test's environment.
extern char** environ;

namespace orvel::test::projectFileTest
{
namespace
{

// Returns the first track with exactly this name, or null when there is none; callers use the null
// to show that an edit was not read.
engine::AudioTrack* findTrack (engine::Edit& edit, const juce::String& name)
{
    for (auto* track : edit.getAudioTracks())
        if (track->getName() == name)
            return track;
    return nullptr;
}

struct ProjectFileTest : ::testing::Test
{
    // The environment is declared before the project, which is made from it; members are destroyed
    // in reverse, so the project goes while the environment still exists.
    FileProjectEnv files;
    TempFolder folder;
    std::unique_ptr<OrvelProject> project = files.makeProject();

    // The tuning mode outlives a single test. Without this reset a test that ends in master mode
    // would hand that mode to the next one, and several cases below count on starting from off.
    ~ProjectFileTest() override { MTSManager::getInstance().setMode (MTSManager::Mode::off); }

    /** A fresh project that loaded the tree (asserting success). */
    std::unique_ptr<OrvelProject> loadedFrom (const juce::ValueTree& tree)
    {
        // A failed load is reported with EXPECT because the ASSERT macros return from the function
        // without a value, which does not compile in a helper that returns one. The caller
        // therefore still receives a project after a failure.
        auto loaded = files.makeProject();
        EXPECT_TRUE (loaded->loadFromValueTree (tree));
        return loaded;
    }

    static juce::ValueTree projectTree (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        juce::ValueTree tree ("OrvelProject");
        // The version is set before the given properties, so a caller can replace it: a pair of
        // "schemaVersion" and 5 overwrites the 4, as setting a property that exists changes its
        // value.
        tree.setProperty ("schemaVersion", 4, nullptr);
        for (const auto& [key, value] : properties)
            tree.setProperty (key, value, nullptr);
        return tree;
    }

    // Names come in the tree's stored order, not sorted, which lets the tests check the order of
    // the keys as well as their presence.
    static juce::StringArray propertyNames (const juce::ValueTree& tree)
    {
        juce::StringArray names;
        for (int i = 0; i < tree.getNumProperties(); ++i)
            names.add (tree.getPropertyName (i).toString());
        return names;
    }

    static juce::StringArray childTypes (const juce::ValueTree& tree)
    {
        juce::StringArray types;
        for (const auto& child : tree)
            types.add (child.getType().toString());
        return types;
    }

    // Follows the project's own node order, so comparing two lists also shows that loading did not
    // reorder the nodes.
    static juce::StringArray nodeNames (const OrvelProject& p)
    {
        juce::StringArray names;
        for (const auto& node : p.getNodes())
            names.add (node->name);
        return names;
    }
};

//==============================================================================
// Round trips

TEST_F (ProjectFileTest, SaveLoadSaveWritesTheSameFile)
{
    // The filled project holds values away from the defaults, such as the tempo of 97.5 checked
    // below; a setting that was lost on the way would otherwise look right by reading as its
    // default.
    fillProject (*project);
    const auto first = folder / "first.ovi";
    ASSERT_TRUE (project->saveToFile (first));

    auto reopened = files.makeProject();
    juce::String error;
    ASSERT_TRUE (reopened->loadFromFile (first, &error)) << error;
    EXPECT_EQ (reopened->getProjectFile(), first);
    const auto second = folder / "second.ovi";
    ASSERT_TRUE (reopened->saveToFile (second));

    // Comparing whole texts catches a key that is lost, added, reordered or rounded on the way
    // through a load, without naming it here.
    EXPECT_EQ (first.loadFileAsString(), second.loadFileAsString());
    EXPECT_EQ (nodeNames (*reopened), nodeNames (*project));

    // The content really came back, not only its text: settings, cables and the edit's tracks.
    EXPECT_DOUBLE_EQ (reopened->getTempo(), 97.5);
    // This seed has its top bit set and would be negative as a signed 64-bit number, so the
    // comparison shows that the full unsigned range survives the file.
    EXPECT_EQ (reopened->getRandomSeed(), 0xF00DFACE12345678ull);
    EXPECT_TRUE (reopened->isMasterKeyMinor());
    EXPECT_FLOAT_EQ (reopened->getConductorSettings().energy.load(), 0.3f);
    // Cables are stored with their sources (the graph is reconnected after loading).
    ASSERT_EQ (reopened->getNodes()[0]->getOutputs().size(), 1u);
    // The target is looked up in the reopened project itself: the first node's cable must lead to
    // its own fourth node, whatever ids the loaded nodes carry.
    EXPECT_EQ (reopened->getNodes()[0]->getOutputs()[0].targetId, reopened->getNodes()[3]->getId());
    EXPECT_EQ (reopened->getNodes()[3]->getOutputs().size(), 1u);
    EXPECT_NE (findTrack (*reopened->getEdit(), "Pattern 1"), nullptr);
    EXPECT_NE (findTrack (*reopened->getEdit(), "~Master"), nullptr);

    // Stored audio paths resolve through the project's waves folder, in the loaded edit as in a
    // new project's default edit.
    const auto wave = reopened->getTempAudioFolder().getChildFile ("take.wav");
    ASSERT_TRUE (wave.getParentDirectory().createDirectory());
    ASSERT_TRUE (wave.replaceWithText ("RIFF"));
    ASSERT_TRUE (reopened->getEdit()->filePathResolver != nullptr);
    // No file exists at the stored path, so the answer can come only from matching the bare name
    // take.wav in the project's waves folder.
    EXPECT_EQ (reopened->getEdit()->filePathResolver ("/gone/take.wav"), wave);
    // The edit is fetched again after clearing rather than held in a variable, so the check
    // applies to whichever edit the emptied project now has.
    reopened->clearProject();
    EXPECT_EQ (reopened->getEdit()->filePathResolver ("/gone/take.wav"), wave);
}

TEST_F (ProjectFileTest, SnapshotRestoredIntoAnotherProjectSavesTheSameTree)
{
    fillProject (*project);
    const auto snapshot = project->saveToValueTree();

    auto restored = loadedFrom (snapshot);
    EXPECT_EQ (toXmlText (restored->saveToValueTree()), toXmlText (snapshot));
    // Equal text would also result if a value were dropped in both trees, so two settings are read
    // directly as well.
    EXPECT_EQ (restored->getCanvasView().zoom, 1.5f);
    EXPECT_EQ (restored->getLinkMode(), 1);
}

TEST_F (ProjectFileTest, UndoAndRedoRestoreSnapshotsThroughTheSameReader)
{
    // The history gets three snapshots: an empty project, "First" at tempo 90, and "First" with
    // "Second" at 130. The present state is pushed too, so the first undo returns the middle
    // snapshot and the second the empty one; two redos then lead back to the latest.
    ProjectUndoHistory history;
    history.push (project->saveToValueTree());
    addNamed (*project, std::make_unique<Pattern>(), "First", 0, 0);
    project->setTempo (90.0);
    history.push (project->saveToValueTree());
    addNamed (*project, std::make_unique<Rhythm>(), "Second", 0, 0);
    project->setTempo (130.0);
    const auto latest = project->saveToValueTree();
    history.push (latest);

    // The nodes are removed before the snapshot is read, in the order an undo follows here. The
    // lambda returns nothing, which ASSERT needs, and a failure leaves the lambda but not the
    // test.
    auto restore = [this] (const juce::ValueTree& snapshot)
    {
        project->removeAllNodes();
        ASSERT_TRUE (project->loadFromValueTree (snapshot));
    };

    restore (history.undo());
    EXPECT_EQ (nodeNames (*project).joinIntoString (","), "First");
    EXPECT_DOUBLE_EQ (project->getTempo(), 90.0);
    restore (history.undo());
    EXPECT_TRUE (project->getNodes().empty());
    restore (history.redo());
    restore (history.redo());
    EXPECT_EQ (toXmlText (project->saveToValueTree()), toXmlText (latest));
}

TEST_F (ProjectFileTest, RootKeysAndChildrenComeInTheirOrder)
{
    fillProject (*project);
    const auto tree = project->saveToValueTree();

    // The joined text pins the order of the keys as well as the set. A new root key has to be
    // added here at the place where the writer puts it.
    EXPECT_EQ (propertyNames (tree).joinIntoString (","),
               "schemaVersion,randomSeed,tempo,tempoDriftLow,tempoDriftHigh,masterKeyEnabled,masterKeyRoot,"
               "masterKeyScale,conductorEnabled,conductorHarmonicRhythmBars,conductorProgressionTemplate,"
               "conductorEnergy,mtsMode,mtsSCLFile,mtsKBMFile,linkMode,linkStartStopSync,metronomeEnabled,"
               "metronomeGain,projectDetails,canvasCentreX,canvasCentreY,canvasZoom");
    EXPECT_EQ (childTypes (tree).joinIntoString (","), "Nodes,ModulationMatrix,SceneManager,SongArrangement,SongDocument");
    EXPECT_EQ (tree.getChildWithName ("Nodes").getNumChildren(), 6);

    // The file adds the edit's state, marked, after the project's own children.
    const auto file = folder / "p.ovi";
    ASSERT_TRUE (project->saveToFile (file));
    const auto saved = juce::ValueTree::fromXml (*juce::parseXML (file));
    // The edit is taken by position, as the last child, because its place after the project's own
    // children is part of what is checked.
    const auto embedded = saved.getChild (saved.getNumChildren() - 1);
    EXPECT_TRUE (embedded.hasProperty ("orvelEditMarker"));
    EXPECT_EQ (embedded.getType().toString(), "EDIT");
}

//==============================================================================
// Keys written only under their condition

struct ConditionalCase
{
    const char* name;
    // The flags say which optional settings the source tree holds. The two lists then name keys
    // that must and must not appear once that tree has been loaded and saved again.
    bool driftRange, details;
    int canvas;   // 0 none, 1 a stored view, 2 read from the older pan keys
    juce::StringArray expectedPresent, expectedAbsent;
};

class ConditionalKeysTest : public ProjectFileTest, public ::testing::WithParamInterface<ConditionalCase> {};

TEST_P (ConditionalKeysTest, KeysAppearOnlyUnderTheirCondition)
{
    const auto& c = GetParam();
    // The source starts with nothing but its version, so an optional key in the saved tree can
    // come only from the flags handled below.
    auto source = projectTree ({});
    if (c.driftRange)
    {
        source.setProperty ("tempoDriftLow", 70.0, nullptr);
        source.setProperty ("tempoDriftHigh", 130.0, nullptr);
    }
    if (c.details)
        source.setProperty ("projectDetails", "notes", nullptr);
    if (c.canvas == 1)
    {
        source.setProperty ("canvasCentreX", 5.0, nullptr);
        source.setProperty ("canvasCentreY", 6.0, nullptr);
        source.setProperty ("canvasZoom", 2.0, nullptr);
    }
    // The older form shares canvasZoom with the newer one and differs in its position keys, so the
    // reader has to tell the two apart by the pan keys.
    if (c.canvas == 2)
    {
        source.setProperty ("canvasPanX", 5.0, nullptr);
        source.setProperty ("canvasPanY", 6.0, nullptr);
        source.setProperty ("canvasZoom", 2.0, nullptr);
    }

    const auto loaded = loadedFrom (source);
    const auto saved = loaded->saveToValueTree();
    for (const auto& key : c.expectedPresent)
        EXPECT_TRUE (saved.hasProperty (key)) << key;
    for (const auto& key : c.expectedAbsent)
        EXPECT_FALSE (saved.hasProperty (key)) << key;

    // A view read from pan keys counts as a view, but is marked as legacy. In that state saving
    // writes no canvas key at all, not even the zoom that was read.
    EXPECT_EQ (loaded->getCanvasView().hasView, c.canvas != 0);
    EXPECT_EQ (loaded->getCanvasView().legacyPan, c.canvas == 2);
    if (c.canvas == 2)
    {
        // The old pan value is kept as it was stored, not turned into a centre.
        EXPECT_EQ (loaded->getCanvasView().panX, 5.0f);
    }
}

const juce::StringArray driftKeys { "tempoDriftLow", "tempoDriftHigh" };
const juce::StringArray canvasKeys { "canvasCentreX", "canvasCentreY", "canvasZoom" };

// The last row expects the old pan keys to be absent too: they are read but not written back.
INSTANTIATE_TEST_SUITE_P (
    Cases, ConditionalKeysTest,
    ::testing::Values (
        ConditionalCase { "Nothing", false, false, 0, {}, juce::StringArray ({ "tempoDriftLow", "tempoDriftHigh", "projectDetails", "canvasCentreX", "canvasCentreY", "canvasZoom" }) },
        ConditionalCase { "Drift", true, false, 0, driftKeys, juce::StringArray ({ "projectDetails", "canvasCentreX" }) },
        ConditionalCase { "Details", false, true, 0, juce::StringArray ({ "projectDetails" }), driftKeys },
        ConditionalCase { "CanvasView", false, false, 1, canvasKeys, juce::StringArray ({ "canvasPanX", "canvasPanY" }) },
        ConditionalCase { "LegacyPanWritesNoCanvasKeys", false, false, 2, {}, juce::StringArray ({ "canvasCentreX", "canvasCentreY", "canvasZoom", "canvasPanX", "canvasPanY" }) }),
    [] (const auto& tc) { return std::string (tc.param.name); });

//==============================================================================
// Older keys and values out of range

struct ReadCase
{
    const char* name;
    std::vector<std::pair<const char*, juce::var>> properties;
    // Runs on the project before the load and may be left empty. It plants a state that the load
    // must either overwrite or leave alone.
    std::function<void (OrvelProject&)> before;
    std::function<void (OrvelProject&)> check;
};

class ReadingKeysTest : public ProjectFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P (ReadingKeysTest, ValuesReadAsTheProjectExpects)
{
    const auto& c = GetParam();
    auto source = projectTree ({});
    for (const auto& [key, value] : c.properties)
        source.setProperty (key, value, nullptr);

    // Calling an empty std::function throws, so rows without a preparation are skipped here. The
    // check has no such test and must be given in every row.
    if (c.before)
        c.before (*project);
    // The load goes into the fixture's own project rather than a new one, so what the preparation
    // planted is still there when the tree is read.
    ASSERT_TRUE (project->loadFromValueTree (source));
    c.check (*project);
}

// The tuning manager is shared by the process and is not part of the project under test. Rows that
// expect off without preparing anything rely on the fixture having switched it off after the test
// before.
auto& mts() { return MTSManager::getInstance(); }
auto driftOf (OrvelProject& p) { return p.getTempoDriftRange(); }

// Two ways of handling bad numbers meet here. Tempo and gain are pulled to the nearest limit:
// 1e300 becomes 999, -5 becomes 20 and a gain of 1.7 becomes 1. A drift range is dropped as a
// whole: 10 to 50 is not raised to 20 to 50 but reads as 0 and 0, and so does a range whose ends
// are equal. Text in place of a number gives the default for tempo and gain. Where a newer and an
// older key are both present, the newer one decides, even when its value is unknown.
INSTANTIATE_TEST_SUITE_P (
    Cases, ReadingKeysTest,
    ::testing::Values (
        ReadCase { "MtsEnabledFalseLeavesTheMode", { { "mtsEnabled", false } },
                   [] (OrvelProject&) { mts().setMode (MTSManager::Mode::master); },
                   [] (OrvelProject&) { EXPECT_EQ (mts().getMode(), MTSManager::Mode::master); } },
        ReadCase { "MtsEnabledTrueSelectsClient", { { "mtsEnabled", true } }, {},
                   [] (OrvelProject&) { EXPECT_EQ (mts().getMode(), MTSManager::Mode::client); } },
        ReadCase { "MtsModeWinsOverMtsEnabled", { { "mtsMode", "off" }, { "mtsEnabled", true } },
                   [] (OrvelProject&) { mts().setMode (MTSManager::Mode::master); },
                   [] (OrvelProject&) { EXPECT_EQ (mts().getMode(), MTSManager::Mode::off); } },
        ReadCase { "MtsModeIsCaseSensitive", { { "mtsMode", "Master" } }, {},
                   [] (OrvelProject&) { EXPECT_EQ (mts().getMode(), MTSManager::Mode::off); } },
        ReadCase { "LinkAudioIsLink", { { "linkMode", "LinkAudio" } }, {},
                   [] (OrvelProject& p) { EXPECT_EQ (p.getLinkMode(), 1); } },
        ReadCase { "LinkEnabledIsLink", { { "linkEnabled", true } }, {},
                   [] (OrvelProject& p) { EXPECT_EQ (p.getLinkMode(), 1); } },
        ReadCase { "UnknownLinkModeIsOff", { { "linkMode", "Sideways" }, { "linkEnabled", true } }, {},
                   [] (OrvelProject& p) { EXPECT_EQ (p.getLinkMode(), 0); } },
        ReadCase { "MetronomeGainAboveOne", { { "metronomeGain", 1.7 } }, {},
                   [] (OrvelProject& p) { EXPECT_EQ (p.getMetronome().getGain(), 1.0f); } },
        ReadCase { "MetronomeGainBelowZero", { { "metronomeGain", -0.2 } }, {},
                   [] (OrvelProject& p) { EXPECT_EQ (p.getMetronome().getGain(), 0.0f); } },
        ReadCase { "MetronomeGainNotANumber", { { "metronomeGain", "loud" } }, {},
                   [] (OrvelProject& p) { EXPECT_EQ (p.getMetronome().getGain(), Metronome::defaultGain); } },
        ReadCase { "DriftBelowTwenty", { { "tempoDriftLow", 10.0 }, { "tempoDriftHigh", 50.0 } }, {},
                   [] (OrvelProject& p) { EXPECT_EQ (driftOf (p), std::make_pair (0.0f, 0.0f)); } },
        ReadCase { "DriftAbove999", { { "tempoDriftLow", 60.0 }, { "tempoDriftHigh", 1200.0 } }, {},
                   [] (OrvelProject& p) { EXPECT_EQ (driftOf (p), std::make_pair (0.0f, 0.0f)); } },
        ReadCase { "DriftEmpty", { { "tempoDriftLow", 80.0 }, { "tempoDriftHigh", 80.0 } }, {},
                   [] (OrvelProject& p) { EXPECT_EQ (driftOf (p), std::make_pair (0.0f, 0.0f)); } },
        ReadCase { "DriftNotFinite", { { "tempoDriftLow", "nan" }, { "tempoDriftHigh", 100.0 } }, {},
                   [] (OrvelProject& p) { EXPECT_EQ (driftOf (p), std::make_pair (0.0f, 0.0f)); } },
        ReadCase { "DriftKept", { { "tempoDriftLow", 60.0 }, { "tempoDriftHigh", 140.0 } }, {},
                   [] (OrvelProject& p) { EXPECT_EQ (driftOf (p), std::make_pair (60.0f, 140.0f)); } },
        ReadCase { "TempoHuge", { { "tempo", 1.0e300 } }, {},
                   [] (OrvelProject& p) { EXPECT_DOUBLE_EQ (p.getTempo(), 999.0); } },
        ReadCase { "TempoText", { { "tempo", "fast" } }, {},
                   [] (OrvelProject& p) { EXPECT_DOUBLE_EQ (p.getTempo(), 120.0); } },
        ReadCase { "TempoNegative", { { "tempo", -5.0 } }, {},
                   [] (OrvelProject& p) { EXPECT_DOUBLE_EQ (p.getTempo(), 20.0); } },
        ReadCase { "KeyRootWrapsIntoTheOctave", { { "masterKeyRoot", 99 }, { "masterKeyScale", "major" } }, {},
                   [] (OrvelProject& p)
                   {
                       // 99 is eight octaves of 12 and 3 left over, so the root reads as 3. The
                       // row below shows that the wrap also works downwards, from -1 to 11, where
                       // a plain remainder in C++ would stay negative.
                       EXPECT_EQ (p.getMasterKey().root, 99 % 12);
                       EXPECT_FALSE (p.isMasterKeyMinor());
                   } },
        ReadCase { "NegativeKeyRoot", { { "masterKeyRoot", -1 } }, {},
                   [] (OrvelProject& p) { EXPECT_EQ (p.getMasterKey().root, 11); } },
        ReadCase { "ConductorValuesKeptInRange",
                   { { "conductorEnergy", 7.0 }, { "conductorHarmonicRhythmBars", -3.0 }, { "conductorProgressionTemplate", -50 } }, {},
                   [] (OrvelProject& p)
                   {
                       // An energy of 7 is lowered to 1, a rhythm of -3 bars is raised to 1, and a
                       // template of -50 becomes -1, so -1 is still an accepted value for the
                       // template.
                       EXPECT_EQ (p.getConductorSettings().energy.load(), 1.0f);
                       EXPECT_EQ (p.getConductorSettings().harmonicRhythmBars.load(), 1.0f);
                       EXPECT_EQ (p.getConductorSettings().progressionTemplate.load(), -1);
                   } },
        ReadCase { "ZeroZoomIsOne", { { "canvasCentreX", 1.0 }, { "canvasZoom", 0.0 } }, {},
                   [] (OrvelProject& p) { EXPECT_EQ (p.getCanvasView().zoom, 1.0f); } },
        ReadCase { "SeedAboveTheSignedRange", { { "randomSeed", "18446744073709551615" } }, {},
                   [] (OrvelProject& p) { EXPECT_EQ (p.getRandomSeed(), std::numeric_limits<std::uint64_t>::max()); } },
        ReadCase { "MissingKeysGiveDefaults", {}, [] (OrvelProject& p) { fillProject (p); },
                   [] (OrvelProject& p)
                   {
                       // The project was filled before this load, so these defaults show that a
                       // missing key resets its setting rather than leaving the old value in
                       // place.
                       EXPECT_DOUBLE_EQ (p.getTempo(), 120.0);
                       EXPECT_EQ (p.getRandomSeed(), 0u);
                       EXPECT_EQ (p.getMasterKey().scale, "Major");
                       EXPECT_FALSE (p.getConductorSettings().enabled.load());
                       EXPECT_EQ (p.getMetronome().getGain(), Metronome::defaultGain);
                       EXPECT_FALSE (p.getCanvasView().hasView);
                       EXPECT_TRUE (p.getProjectDetails().isEmpty());
                       EXPECT_TRUE (p.getNodes().empty());
                   } }),
    [] (const auto& tc) { return std::string (tc.param.name); });

//==============================================================================
// Nodes

TEST_F (ProjectFileTest, NodesTheFactoryCannotMakeAreSkippedWithALogLine)
{
    // Two loadable nodes enclose two that cannot be made, one with an unknown type number and one
    // whose type is not a number. The load must succeed, skip the middle two and keep the others
    // in order.
    Pattern pattern;
    pattern.name = "Kept A";
    Generator generator;
    generator.name = "Kept B";

    auto source = projectTree ({});
    juce::ValueTree nodesTree ("Nodes");
    nodesTree.appendChild (pattern.saveState(), nullptr);
    nodesTree.appendChild (juce::ValueTree ("CompositionNode").setProperty ("type", 99, nullptr).setProperty ("name", "Alien", nullptr), nullptr);
    nodesTree.appendChild (juce::ValueTree ("CompositionNode").setProperty ("type", "seven", nullptr), nullptr);
    nodesTree.appendChild (generator.saveState(), nullptr);
    source.appendChild (nodesTree, nullptr);

    ASSERT_TRUE (project->loadFromValueTree (source));
    EXPECT_EQ (nodeNames (*project).joinIntoString (","), "Kept A,Kept B");
    EXPECT_TRUE (logText().contains ("Skipped a saved node that cannot be made (type 99, name \"Alien\")"));

    // Loaded nodes belong to the project like added ones; Generators follow its conductor.
    for (const auto& node : project->getNodes())
        EXPECT_EQ (node->nodeMutex, &project->getGraphLock());
    // The Generator is the second node because skipped entries leave no gap in the list. It must
    // point at this project's conductor, which it could not have known when it was saved outside a
    // project.
    EXPECT_EQ (dynamic_cast<Generator*> (project->getNodes()[1].get())->getConductor(), &project->getConductorSource());
}

TEST_F (ProjectFileTest, OnlyTheFirstMixerReceivesTheMasteringChainOnSave)
{
    // Both mixers are added before the master track is made sure of, so there are two candidates
    // for the chain and their order alone decides.
    auto* first = addNamed (*project, std::make_unique<MixerNode>(), "Mixer A", 0, 0);
    auto* second = addNamed (*project, std::make_unique<MixerNode>(), "Mixer B", 0, 0);
    project->ensureMasterTrack();
    ASSERT_NE (project->getMasteringChainPlugin(), nullptr);

    // The save has to come before the checks on the mixers: it puts the chain's state into the
    // first Mixer node itself, not just into the tree it returns.
    const auto tree = project->saveToValueTree();
    EXPECT_TRUE (first->getMasteringChain().hasType ("MasteringChain"));
    EXPECT_FALSE (second->getMasteringChain().isValid());
    EXPECT_TRUE (tree.getChildWithName ("Nodes").getChild (0).getChildWithName ("MasteringChain").isValid());
    EXPECT_FALSE (tree.getChildWithName ("Nodes").getChild (1).getChildWithName ("MasteringChain").isValid());
}

TEST_F (ProjectFileTest, ATreeOfAnotherKindOrANewerSchemaChangesNothing)
{
    fillProject (*project);
    const auto before = toXmlText (project->saveToValueTree());

    // The first tree has the wrong type. The second has the right type but version 5, and also a
    // tempo of 60, which would show in the comparison below if settings were read before the
    // version was refused.
    for (const auto& tree : { juce::ValueTree ("Something"), projectTree ({ { "schemaVersion", 5 }, { "tempo", 60.0 } }) })
    {
        juce::String error;
        EXPECT_FALSE (project->loadFromValueTree (tree, &error));
        EXPECT_TRUE (error.isNotEmpty());
        EXPECT_EQ (toXmlText (project->saveToValueTree()), before);
    }
}

TEST_F (ProjectFileTest, AnOlderFileIsMigratedOnLoad)
{
    // Schema 1, before the mastering chain: the Mixer gains a bypassed chain and the tree is
    // saved as schema 4.
    MixerNode mixer;
    mixer.name = "Old Mixer";
    // The 1 given here replaces the 4 that projectTree sets first, which makes an old tree out of
    // the helper for current ones.
    auto old = projectTree ({ { "schemaVersion", 1 }, { "tempo", 88.0 } });
    juce::ValueTree oldNodes ("Nodes");
    oldNodes.appendChild (mixer.saveState(), nullptr);
    old.appendChild (oldNodes, nullptr);
    const auto file = writeText (folder / "old.ovi", old.toXmlString());

    ASSERT_TRUE (project->loadFromFile (file));
    const auto saved = project->saveToValueTree();
    EXPECT_EQ ((int) saved["schemaVersion"], 4);
    EXPECT_DOUBLE_EQ (project->getTempo(), 88.0);
    ASSERT_EQ (project->getNodes().size(), 1u);
    // The saved Mixer had no chain, so the one found here was added by the migration and not read
    // from the file.
    EXPECT_TRUE (dynamic_cast<MixerNode*> (project->getNodes()[0].get())->getMasteringChain().hasType ("MasteringChain"));
    EXPECT_TRUE (logText().contains ("Migrating project schema 1 -> 2"));

    // A snapshot of an older schema is migrated on a copy; the caller's tree stays as it was.
    const auto before = old.toXmlString();
    // The tree still says schema 1 here, because the file was written from its text and the load
    // worked on what it parsed. This second load gets the tree object itself, which a migration in
    // place would change for the caller.
    ASSERT_TRUE (project->loadFromValueTree (old));
    EXPECT_EQ (old.toXmlString(), before);
}

//==============================================================================
// Child trees and their owners

struct RecordingSection : ProjectTreeSection
{
    explicit RecordingSection (const char* t) : type (t) {}
    juce::ValueTree toValueTree() const override { return juce::ValueTree (type).setProperty ("content", content, nullptr); }
    void fromValueTree (const juce::ValueTree& tree) override
    {
        // An invalid tree is logged apart from a valid but empty one, since owners differ in which
        // of the two they get when their child is missing.
        calls.add (tree.isValid() ? "read" : "read-invalid");
        // Reading a property of an invalid tree gives an empty value, so such a call also empties
        // the content.
        content = tree["content"].toString();
    }
    void clear() override { calls.add ("clear"); content = {}; }

    juce::Identifier type;
    juce::String content;
    juce::StringArray calls;
};

TEST_F (ProjectFileTest, ChildTreesGoToTheirOwnersInOrder)
{
    // Each owner holds a different letter, so that after the load the joined contents read "msad"
    // only if each tree reached its own owner.
    RecordingSection matrix ("ModulationMatrix"), scenes ("SceneManager"), arrangement ("SongArrangement"), song ("SongDocument");
    matrix.content = "m";
    scenes.content = "s";
    arrangement.content = "a";
    song.content = "d";
    MidiCCBindingManager bindings;
    bindings.addBinding ({ 74, 2, "macro_knob", "src-1", "Macro 1", {} });
    bindings.addBinding ({ 7, 0, "channel_volume", "ch-3", "Volume 3", {} });
    OscService osc;

    // The owners are passed as matrix, scenes, arrangement and song. The bindings and the OSC
    // service are attached separately, and their children are saved after the matrix and at the
    // end.
    project->setTreeSections ({ &matrix, &scenes, &arrangement, &song });
    project->setMidiCCBindingManager (&bindings);
    project->setOscService (&osc);
    const auto saved = project->saveToValueTree();
    EXPECT_EQ (childTypes (saved).joinIntoString (","),
               "Nodes,ModulationMatrix,MidiCCBindings,SceneManager,SongArrangement,SongDocument,OscService");

    RecordingSection matrix2 ("ModulationMatrix"), scenes2 ("SceneManager"), arrangement2 ("SongArrangement"), song2 ("SongDocument");
    MidiCCBindingManager bindings2;
    OscService osc2;
    auto other = files.makeProject();
    other->setTreeSections ({ &matrix2, &scenes2, &arrangement2, &song2 });
    other->setMidiCCBindingManager (&bindings2);
    other->setOscService (&osc2);
    ASSERT_TRUE (other->loadFromValueTree (saved));

    EXPECT_EQ (matrix2.content + scenes2.content + arrangement2.content + song2.content, "msad");
    ASSERT_EQ (bindings2.getBindings().size(), 2u);
    EXPECT_EQ (bindings2.getBindings()[0].ccNumber, 74);
    EXPECT_EQ (bindings2.getBindings()[1].displayName, "Volume 3");
    // Saving the second project again proves the reading of the bindings and OSC settings as a
    // whole, beyond the few fields compared above.
    EXPECT_EQ (toXmlText (other->saveToValueTree()), toXmlText (saved));

    // Without the children every owner goes back to its default: the arrangement clears, the
    // Song document hears of it, scenes and the matrix read an empty tree of their own, the
    // bindings empty and OSC takes its default settings.
    osc2.fromValueTree (juce::ValueTree ("OscService").setProperty ("sendHost", "10.0.0.9", nullptr));
    ASSERT_TRUE (other->loadFromValueTree (projectTree ({})));
    // The first "read" in each list comes from the load above; the second entry is what the owner
    // gets when its child is missing. The arrangement is cleared, the song receives an invalid
    // tree, and the scenes and the matrix receive a valid one without content.
    EXPECT_EQ (arrangement2.calls.joinIntoString (","), "read,clear");
    EXPECT_EQ (song2.calls.joinIntoString (","), "read,read-invalid");
    EXPECT_EQ (scenes2.calls.joinIntoString (","), "read,read");
    EXPECT_EQ (matrix2.calls.joinIntoString (","), "read,read");
    EXPECT_EQ (matrix2.content + scenes2.content + arrangement2.content + song2.content, "");
    EXPECT_TRUE (bindings2.getBindings().empty());
    EXPECT_EQ (osc2.toValueTree().toXmlString(), OscService().toValueTree().toXmlString());

    // The fixture's project outlives the bindings and the OSC service declared in this test, so
    // its pointers to them are taken back before they are destroyed.
    project->setOscService (nullptr);
    project->setMidiCCBindingManager (nullptr);
    other->setOscService (nullptr);
    other->setMidiCCBindingManager (nullptr);
}

TEST_F (ProjectFileTest, ChildrenWithoutAnOwnerAreSavedBackUnchanged)
{
    auto source = projectTree ({});
    source.appendChild (juce::ValueTree ("Nodes"), nullptr);
    // (The modulation matrix, the scenes, the section arrangement and the Song document always
    // have their owners in the project; their trees have tests of their own.)
    source.appendChild (juce::ValueTree ("MidiCCBindings").setProperty ("x", 2, nullptr), nullptr);
    source.appendChild (juce::ValueTree ("OscService").setProperty ("x", 6, nullptr), nullptr);

    // No binding manager or OSC service is attached here, so nobody interprets these two children.
    // The project has to hold them itself and hand them back on the next save.
    ASSERT_TRUE (project->loadFromValueTree (source));
    const auto saved = project->saveToValueTree();
    // The comparison is deep, covering type, properties and children, so a child that came back
    // emptied would fail.
    for (const auto& child : source)
        EXPECT_TRUE (saved.getChildWithName (child.getType()).isEquivalentTo (child)) << child.getType().toString();

    // A later tree without those children drops them all, and the scenes with them.
    project->getSceneManager().saveScene (3, *project);
    project->getOwnSongArrangement().addSection ({});
    project->getOwnSongArrangement().setEnabled (true);
    ASSERT_TRUE (project->loadFromValueTree (projectTree ({})));
    const auto after = project->saveToValueTree();
    EXPECT_EQ (after.getChildWithName ("SongArrangement").getNumChildren(), 0);
    EXPECT_FALSE ((bool) after.getChildWithName ("SongArrangement")["enabled"]);
    for (const char* dropped : { "MidiCCBindings", "OscService" })
        EXPECT_FALSE (after.getChildWithName (dropped).isValid()) << dropped;
    EXPECT_FALSE (project->getSceneManager().hasScene (3));
    EXPECT_EQ (after.getChildWithName ("SceneManager").getNumChildren(), 0);
}

/** A project tree without the settings a new project keeps from the old one, for comparison. */
juce::String withoutKeptSettings (juce::ValueTree tree)
{
    // A ValueTree is a handle to shared data, so although it is passed by value these removals
    // change the caller's tree. The callers here pass a tree they have just had saved and do not
    // use again.
    for (const auto* kept : { "randomSeed", "tempo", "conductorEnabled", "conductorHarmonicRhythmBars",
                              "conductorProgressionTemplate", "conductorEnergy", "linkMode", "linkStartStopSync",
                              "metronomeEnabled", "metronomeGain", "canvasCentreX", "canvasCentreY", "canvasZoom",
                              "mtsMode", "mtsSclFile", "mtsKbmFile" })
        tree.removeProperty (kept, nullptr);
    // Every new song gets an id of its own.
    if (auto song = tree.getChildWithName ("SongDocument"); song.isValid())
        song.removeProperty ("id", nullptr);
    return tree.toXmlString();
}

TEST_F (ProjectFileTest, ANewProjectAfterALoadedOneSavesNothingOfTheOldOne)
{
    // The old project: every document setting away from its default and content in every child.
    auto old = files.makeProject();
    fillProject (*old);
    RecordingSection matrix ("ModulationMatrix"), scenes ("SceneManager"), arrangement ("SongArrangement"), song ("SongDocument");
    matrix.content = "routes";
    scenes.content = "scene 3";
    arrangement.content = "sections";
    song.content = "song";
    old->setTreeSections ({ &matrix, &scenes, &arrangement, &song });
    // The tree is taken while the recording owners are attached, so their contents are in it.
    auto saved = old->saveToValueTree();
    // The old project has no OSC service or binding manager, so these two children are added by
    // hand to give every kind of child some content.
    saved.appendChild (juce::ValueTree ("OscService").setProperty ("sendHost", "10.0.0.9", nullptr), nullptr);
    {
        MidiCCBindingManager bindings;
        bindings.addBinding ({ 74, 2, "macro_knob", "src-1", "Macro 1", {} });
        saved.appendChild (bindings.toValueTree(), nullptr);
    }
    old->setTreeSections ({});

    // What a new project saves, with empty owners or without any.
    auto freshSave = [this] (bool withOwners)
    {
        RecordingSection m ("ModulationMatrix"), sc ("SceneManager"), a ("SongArrangement"), d ("SongDocument");
        auto p = files.makeProject();
        if (withOwners)
            p->setTreeSections ({ &m, &sc, &a, &d });
        // The text is taken before the owners are detached, since with owners the saved children
        // come from them.
        const auto text = withoutKeptSettings (p->saveToValueTree());
        p->setTreeSections ({});
        return text;
    };

    // Emptied for a new project or after a failed load, with the child owners attached and
    // without them (the children were kept to be saved back).
    for (const bool reset : { false, true })
        for (const bool withOwners : { true, false })
        {
            SCOPED_TRACE (juce::String (reset ? "resetForLoad" : "clearProject") + (withOwners ? " with owners" : " without owners"));
            RecordingSection matrix2 ("ModulationMatrix"), scenes2 ("SceneManager"), arrangement2 ("SongArrangement"), song2 ("SongDocument");
            MidiCCBindingManager bindings2;
            OscService osc2;
            auto reopened = files.makeProject();
            if (withOwners)
            {
                reopened->setTreeSections ({ &matrix2, &scenes2, &arrangement2, &song2 });
                reopened->setMidiCCBindingManager (&bindings2);
                reopened->setOscService (&osc2);
            }
            ASSERT_TRUE (reopened->loadFromValueTree (saved));
            const auto fresh = freshSave (withOwners);
            // Guards the test itself: if the loaded project already saved the same as a new one,
            // the equality checked after emptying it would prove nothing.
            ASSERT_NE (withoutKeptSettings (reopened->saveToValueTree()), fresh);
            if (withOwners)
            {
                ASSERT_EQ (bindings2.getBindings().size(), 1u);
            }

            if (reset)
                reopened->resetForLoad();
            else
                reopened->clearProject();

            // The bindings and OSC settings are back at their defaults; a new project without
            // those owners saves neither child.
            EXPECT_TRUE (bindings2.getBindings().empty());
            // The owners are checked first and detached next. While attached they would write
            // their own children, which the fresh project used for the comparison does not have.
            EXPECT_EQ (osc2.toValueTree().toXmlString(), OscService().toValueTree().toXmlString());
            reopened->setMidiCCBindingManager (nullptr);
            reopened->setOscService (nullptr);
            EXPECT_EQ (withoutKeptSettings (reopened->saveToValueTree()), fresh);
            EXPECT_FALSE (reopened->getMasterKey().enabled);
            EXPECT_FALSE (reopened->isMasterKeyMinor());
            EXPECT_TRUE (reopened->getProjectDetails().isEmpty());
            EXPECT_EQ (reopened->getTempoDriftRange(), std::make_pair (0.0f, 0.0f));
            // In the rounds without owners these objects were never attached and are simply still
            // empty; the check has its force in the rounds with owners.
            EXPECT_EQ (matrix2.content + scenes2.content + arrangement2.content + song2.content, "");
            if (withOwners)
            {
                // Emptying the project addresses the owners just as loading a tree without their
                // children does: the arrangement is cleared and the song gets an invalid tree.
                EXPECT_EQ (arrangement2.calls.joinIntoString (","), "read,clear");
                EXPECT_EQ (song2.calls.joinIntoString (","), "read,read-invalid");
            }
            // What a new project keeps.
            EXPECT_DOUBLE_EQ (reopened->getTempo(), 97.5);
            EXPECT_EQ (reopened->getRandomSeed(), 0xF00DFACE12345678ull);
            reopened->setTreeSections ({});
        }
}

//==============================================================================
// Saving, opening and restoring a recovery copy clear what an interrupted write left beside the
// file; a save whose data the disk did not confirm fails and says so.
TEST_F (ProjectFileTest, InterruptedSavesLeaveNothingBehindAndUnconfirmedDataIsAFailedSave)
{
    const auto file = folder / "Night.ovi";
    ASSERT_TRUE (project->saveToFile (file));
    const auto recovery = folder / "Night.ovi.recovery";
    // The recovery copy must exist and be whole before the cases run, because one of them opens
    // it.
    ASSERT_TRUE (writeXmlDurably (recovery, project->saveToFileTree()));

    struct Case
    {
        const char* name;
        // A leftover has the target's name with a marker and a number put before the last
        // extension. For Night.ovi that gives Night_temp5eed1e55.ovi, and for Night.ovi.recovery
        // the marker follows "Night.ovi".
        const char* staleName;
        std::function<bool()> act;
    };
    const Case cases[] {
        { "open", "Night_temp5eed1e55.ovi", [&] { return files.makeProject()->loadFromFile (file); } },
        { "save", "Night_temp5eed1e55.ovi", [&] { return project->saveToFile (file); } },
        { "restore the recovery copy", "Night.ovi_temp5eed1e55.recovery",
          [&] { return files.makeProject()->loadFromRecoveryCopy (recovery); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto stale = folder / c.staleName;
        // The text stops inside a tag, as an interrupted write would leave it, so reading it in
        // place of the real file could not succeed.
        ASSERT_TRUE (stale.replaceWithText ("<OrvelProject schemaVersion=\"4\"><Nod"));
        const auto other = folder / "Other_temp5eed1e55.ovi";
        // This has the same pattern but belongs to another project in the same folder. A cleanup
        // that matched on the marker alone would delete it.
        ASSERT_TRUE (other.replaceWithText ("not ours"));
        ASSERT_TRUE (c.act());
        EXPECT_FALSE (stale.exists());
        EXPECT_TRUE (other.existsAsFile());
    }

    const auto before = file.loadFileAsString();
    project->setTempo (133.0);
    // Every sync now reports an input/output error. The replacement holds for the whole process,
    // so the result is kept in a variable and the real call restored before anything is checked;
    // no failed check can then leave it in place for later tests.
    orvel::setFileSyncCall ([] (int) { errno = EIO; return -1; });
    juce::String error;
    const bool saved = project->saveToFile (file, &error);
    orvel::setFileSyncCall (nullptr);
    EXPECT_FALSE (saved);
    EXPECT_TRUE (error.contains ("did not confirm the data")) << error;
    // The tempo was changed to 133 before the save, so an equal text shows that the new data did
    // not replace the file.
    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (folder.get().findChildFiles (juce::File::findFiles, false, "Night_temp*").size(), 0);
}

// An edit rebuilt from a file that does not say its master volume gets a new project's -3 dB;
// one that says it keeps it.
TEST_F (ProjectFileTest, RebuiltEditsWithoutAMasterVolumeStartAtMinusThreeDecibels)
{
    struct Case
    {
        const char* name;
        const char* editXml;   // embedded (with the marker) or, when stored, in "edit.tracktionedit"
        bool stored;
        float expected;
    };
    // The first and third rows differ only in where the edit lives, inside the project file or in
    // one of its own beside it. The second shows that -3 dB is a default for a missing value and
    // does not override a stored -10.
    const Case cases[] = {
        { "embedded without a volume", "<EDIT orvelEditMarker=\"1\"/>", false, -3.0f },
        { "embedded with a volume", "<EDIT orvelEditMarker=\"1\" masterVolumeDb=\"-10\"/>", false, -10.0f },
        { "an edit file without a volume", "<EDIT/>", true, -3.0f },
        { "no edit at all", "", false, -3.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto tree = projectTree ({});
        if (c.stored)
        {
            // The edit file stays on disk for the last row, but that row's tree does not name it,
            // so it still counts as having no edit.
            writeText (folder / "edit.tracktionedit", c.editXml);
            tree.setProperty ("editFile", "edit.tracktionedit", nullptr);
        }
        else if (juce::String (c.editXml).isNotEmpty())
        {
            tree.appendChild (juce::ValueTree::fromXml (c.editXml), nullptr);
        }
        const auto file = writeText (folder / "volume.ovi", tree.toXmlString());
        // A new project per row keeps the volume of one row's edit out of the next.
        auto loaded = files.makeProject();
        ASSERT_TRUE (loaded->loadFromFile (file));
        ASSERT_NE (loaded->getEdit(), nullptr);
        EXPECT_FLOAT_EQ (loaded->getEdit()->getMasterVolumeDb(), c.expected);
    }
}

TEST_F (ProjectFileTest, OscSettingsReconnectOnLoad)
{
    // The service is local to the test while the project belongs to the fixture, so it is detached
    // again at the end.
    OscService osc;
    project->setOscService (&osc);
    auto source = projectTree ({});
    source.appendChild (juce::ValueTree ("OscService")
                            .setProperty ("enabled", true, nullptr)
                            .setProperty ("receivePort", orvel::test::freeUdpPort(), nullptr)
                            .setProperty ("sendHost", "127.0.0.1", nullptr)
                            .setProperty ("sendPort", 70000, nullptr),
                        nullptr);

    ASSERT_TRUE (project->loadFromValueTree (source));
    // Loading has to act on the settings and not just store them: the receiver must be listening
    // and the sender connected with no further call. A port that is free at the moment is used so
    // that listening does not fail because of another program.
    EXPECT_TRUE (osc.isEnabled());
    EXPECT_TRUE (osc.isReceiving());
    EXPECT_EQ (osc.getSendPort(), OscService::maximumPort);   // 70000 is no port
    EXPECT_TRUE (osc.isSenderConnected());
    project->setOscService (nullptr);
}

//==============================================================================
// Files that are not loadable projects

struct BadFileCase
{
    const char* name;
    // Builds the bad file when the test runs. It is given the folder and a valid saved project, so
    // that a case can damage a real file instead of writing one by hand.
    std::function<juce::File (const juce::File& folder, const juce::File& goodFile)> make;
    const char* logged;
};

class BadProjectFileTest : public ProjectFileTest, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P (BadProjectFileTest, IsRefusedWithAReasonAndTheOpenProjectStays)
{
    // The open project has content, so a load that emptied or partly replaced it would show in the
    // comparison below.
    fillProject (*project);
    const auto good = folder / "good.ovi";
    ASSERT_TRUE (project->saveToFile (good));
    const auto bad = GetParam().make (folder.get(), good);

    const auto before = toXmlText (project->saveToValueTree());
    // The address is kept as well as the saved text: an edit that was replaced by one with equal
    // content would pass a comparison of text alone.
    auto* editBefore = project->getEdit();

    juce::String error;
    EXPECT_FALSE (project->loadFromFile (bad, &error));
    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_EQ (project->getEdit(), editBefore);
    EXPECT_EQ (toXmlText (project->saveToValueTree()), before);
    // The failed file stays empty because the refusal came before the open project was touched. It
    // is set only when a load has already emptied the project, as the tests of failing loads below
    // show.
    EXPECT_EQ (project->getFailedLoadFile(), juce::File());
    EXPECT_EQ (project->getProjectFile(), good);
    EXPECT_TRUE (logText().contains (GetParam().logged)) << GetParam().logged;

    // The reader hands its result back through this tree. The marker type shows that a refused
    // file leaves the caller's tree as it was.
    juce::ValueTree untouched ("Marker");
    EXPECT_FALSE (OrvelProject::readProjectFile (bad, untouched));
    EXPECT_TRUE (untouched.hasType ("Marker"));
}

INSTANTIATE_TEST_SUITE_P (
    Cases, BadProjectFileTest,
    ::testing::Values (
        BadFileCase { "Truncated",
                      [] (const juce::File& f, const juce::File& good)
                      {
                          // Half the text ends long before the root element is closed, so the
                          // document cannot be parsed.
                          const auto text = good.loadFileAsString();
                          return writeText (f.getChildFile ("cut.ovi"), text.substring (0, text.length() / 2));
                      },
                      "Not a readable XML document: " },
        BadFileCase { "Empty", [] (const juce::File& f, const juce::File&) { return writeText (f.getChildFile ("empty.ovi"), {}); },
                      "Not a readable XML document: " },
        BadFileCase { "Binary",
                      [] (const juce::File& f, const juce::File&)
                      {
                          const auto file = f.getChildFile ("noise.ovi");
                          juce::MemoryBlock noise;
                          // The fixed seed gives the same bytes on each run, so a failure can be
                          // repeated.
                          juce::Random random (7);
                          for (int i = 0; i < 4096; ++i)
                          {
                              const auto byte = (char) random.nextInt (256);
                              noise.append (&byte, 1);
                          }
                          file.replaceWithData (noise.getData(), noise.getSize());
                          return file;
                      },
                      "Not a readable XML document: " },
        BadFileCase { "WrongRoot", [] (const juce::File& f, const juce::File&) { return writeText (f.getChildFile ("other.ovi"), "<Song tempo=\"120\"/>"); },
                      "Not a Orvel project (root <Song>): " },
        BadFileCase { "NewerSchema",
                      [] (const juce::File& f, const juce::File&) { return writeText (f.getChildFile ("new.ovi"), "<OrvelProject schemaVersion=\"5\" tempo=\"60\"/>"); },
                      "schema version 5 newer than supported 4" },
        BadFileCase { "UnsupportedSongDocument",
                      [] (const juce::File& f, const juce::File&)
                      {
                          return writeText (f.getChildFile ("song.ovi"),
                                            "<OrvelProject schemaVersion=\"4\"><SongDocument schemaVersion=\"2\"/></OrvelProject>");
                      },
                      "Refusing to load an unsupported Song document version" },
        BadFileCase { "NestedTooDeeply",
                      [] (const juce::File& f, const juce::File&)
                      {
                          // The elements are opened 100,000 deep and not closed. The expected
                          // reason is the depth and not the missing end tags, so the depth has to
                          // be noticed before the document as a whole is judged.
                          return writeText (f.getChildFile ("deep.ovi"),
                                            "<OrvelProject schemaVersion=\"4\">" + juce::String::repeatedString ("<a>", 100000));
                      },
                      "nested deeper than" },
        BadFileCase { "EntityExpansion",
                      [] (const juce::File& f, const juce::File&)
                      {
                          // Entity a stands for ten characters and each of the nine that follow
                          // for ten of the one before. Entity b is thus 100 characters long and j,
                          // the last, 10,000,000,000, from a file of a few hundred bytes. The
                          // expected reason is the document type declaration itself, so the file
                          // is turned down without expanding anything.
                          juce::String text ("<?xml version=\"1.0\"?>\n<!DOCTYPE OrvelProject [\n<!ENTITY a \"aaaaaaaaaa\">\n");
                          juce::String previous ("a");
                          for (int level = 1; level < 10; ++level)
                          {
                              const auto name = juce::String::charToString ((juce::juce_wchar) ('a' + level));
                              text << "<!ENTITY " << name << " \"" << juce::String::repeatedString ("&" + previous + ";", 10) << "\">\n";
                              previous = name;
                          }
                          text << "]>\n<OrvelProject schemaVersion=\"4\" projectDetails=\"&" << previous << ";\"/>\n";
                          return writeText (f.getChildFile ("laughs.ovi"), text);
                      },
                      "document type declarations are not accepted" },
        BadFileCase { "Missing", [] (const juce::File& f, const juce::File&) { return f.getChildFile ("missing.ovi"); },
                      "Not a readable XML document: " },
        BadFileCase { "Folder",
                      [] (const juce::File& f, const juce::File&)
                      {
                          const auto sub = f.getChildFile ("folder.ovi");
                          sub.createDirectory();
                          return sub;
                      },
                      "Not a readable XML document: " },
        BadFileCase { "Pipe",
                      [] (const juce::File& f, const juce::File&)
                      {
                          // Opening a pipe for reading normally waits for a writer, and none comes
                          // here. A loader that did not look at the kind of file first would hang
                          // the test instead of failing it.
                          const auto fifo = f.getChildFile ("pipe.ovi");
                          ::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600);
                          return fifo;
                      },
                      "Not a readable XML document: " }),
    [] (const auto& tc) { return std::string (tc.param.name); });

//==============================================================================
// A load that fails part-way

struct FailureCase
{
    const char* name;
    // The point in the load at which the hook throws.
    OrvelProject::LoadStep failAt;
    bool standardException;
    // True where the step lies before the old edit is given up, so that the load can still be
    // abandoned without loss.
    bool projectIntact;
};

class FailedLoadTest : public ProjectFileTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P (FailedLoadTest, LeavesTheOldProjectOrAnEmptyOneThatCannotOverwriteTheFile)
{
    const auto& c = GetParam();

    // The file to open: another project.
    auto author = files.makeProject();
    addNamed (*author, std::make_unique<Pattern>(), "From file", 0, 0);
    const auto target = folder / "target.ovi";
    ASSERT_TRUE (author->saveToFile (target));
    // The bytes are kept so that the test can show the file was not overwritten by the emptied
    // project.
    const auto targetBytes = target.loadFileAsString();

    // The open project.
    fillProject (*project);
    const auto openBefore = toXmlText (project->saveToValueTree());
    auto* editBefore = project->getEdit();

    // The load calls this hook at its steps. It throws at the chosen one and returns at the
    // others, so a failure can be placed exactly without damaging the file.
    project->onLoadStep = [&c] (OrvelProject::LoadStep step)
    {
        if (step != c.failAt)
            return;
        if (c.standardException)
            throw std::runtime_error ("disk vanished");
        // An int is not derived from std::exception, so it passes a handler for that type and
        // reaches the load's handler for unknown exceptions, which logs another message.
        throw 42;
    };

    juce::String error;
    EXPECT_FALSE (project->loadFromFile (target, &error));
    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_TRUE (logText().contains (c.standardException ? "Exception loading project \"target.ovi\": disk vanished"
                                                         : "Unknown exception loading project \"target.ovi\""));

    // Until the old edit is released the load can return to the project as it was, down to the
    // same edit object. After that the old content is gone, and the project must end up empty but
    // usable.
    if (c.projectIntact)
    {
        EXPECT_EQ (project->getEdit(), editBefore);
        EXPECT_EQ (toXmlText (project->saveToValueTree()), openBefore);
        EXPECT_EQ (project->getFailedLoadFile(), juce::File());
        EXPECT_TRUE (error.contains ("unchanged"));
    }
    else
    {
        // The file's own node must not remain either: a project loaded halfway would look complete
        // and could be saved.
        EXPECT_TRUE (project->getNodes().empty());
        ASSERT_NE (project->getEdit(), nullptr);
        EXPECT_EQ (project->getFailedLoadFile(), target);

        // Saving the emptied project over the file that failed is refused; elsewhere it works.
        juce::String saveError;
        // The emptied project remembers which file failed. Without that, an ordinary save would
        // replace a file that is still good with an empty project.
        EXPECT_FALSE (project->saveToFile (target, &saveError));
        EXPECT_TRUE (saveError.contains ("another name"));
        EXPECT_EQ (target.loadFileAsString(), targetBytes);
        EXPECT_TRUE (project->saveToFile (folder / "elsewhere.ovi"));
    }

    // The same file opens once nothing fails, and may then be saved again.
    project->onLoadStep = nullptr;
    // A successful load clears the remembered file, which is why the last save to the same target
    // is accepted again.
    ASSERT_TRUE (project->loadFromFile (target));
    EXPECT_EQ (nodeNames (*project).joinIntoString (","), "From file");
    EXPECT_EQ (project->getFailedLoadFile(), juce::File());
    EXPECT_TRUE (project->saveToFile (target));
}

// The steps are listed in the order the expectations rely on: only the first lies before the
// release of the old edit. The third row is the one that throws something other than a standard
// exception.
INSTANTIATE_TEST_SUITE_P (
    Steps, FailedLoadTest,
    ::testing::Values (FailureCase { "BeforeTheEditIsReleased", OrvelProject::LoadStep::editCreated, true, true },
                       FailureCase { "AfterTheEditIsReleased", OrvelProject::LoadStep::editReleased, true, false },
                       FailureCase { "AfterTheEditIsInstalled", OrvelProject::LoadStep::editInstalled, false, false },
                       FailureCase { "AfterTheSettingsAreRead", OrvelProject::LoadStep::settingsRead, true, false }),
    [] (const auto& tc) { return std::string (tc.param.name); });

TEST_F (ProjectFileTest, AFailedWriteLeavesTheOldFileAndSaysSo)
{
    fillProject (*project);
    // An ordinary file stands where the path needs a folder, so the write fails whatever rights
    // the user running the tests has.
    const auto blocked = folder / "not-a-folder";
    blocked.replaceWithText ("x");

    juce::String error;
    EXPECT_FALSE (project->saveToFile (blocked.getChildFile ("p.ovi"), &error));
    EXPECT_TRUE (error.isNotEmpty());
    EXPECT_TRUE (logText().contains ("Could not write the project file: "));
    // A failed save does not make the target the project's file; a later save would otherwise aim
    // at a path that has not worked yet.
    EXPECT_EQ (project->getProjectFile(), juce::File());
}

//==============================================================================
// Paths stored inside the file

juce::File writeEditFile (const juce::File& file, const juce::String& trackName, engine::Engine& engine)
{
    // Builds a real edit and writes out its state, so the file is one the loader can read. The
    // track name is the mark by which a test tells whether it was read.
    auto edit = engine::Edit::createEdit ({ engine });
    edit->insertNewAudioTrack()->setName (trackName);
    file.replaceWithText (edit->getState().toXmlString());
    return file;
}

struct EditFileCase
{
    const char* name;
    std::function<juce::String (const juce::File& projectFolder, const juce::File& outside)> storedPath;
    // Whether the stored edit is used. The project itself opens in either case, with an edit that
    // lacks the marked track when the path is not accepted.
    bool loaded;
};

class StoredEditFileTest : public ProjectFileTest, public ::testing::WithParamInterface<EditFileCase> {};

TEST_P (StoredEditFileTest, OnlyAnEditFileInTheProjectFolderIsRead)
{
    const auto projectFolder = folder / "project";
    projectFolder.createDirectory();
    TempFolder outside;
    writeEditFile (projectFolder.getChildFile ("inside.tracktionedit"), "Stored", files.env.engine);
    // The outer file is just as readable and has the same track, so when its track is missing
    // after a load, the place of the file is the reason and not its content.
    writeEditFile (outside / "outside.tracktionedit", "Stored", files.env.engine);

    auto tree = projectTree ({ { "editFile", GetParam().storedPath (projectFolder, outside.get()) } });
    const auto file = writeText (projectFolder.getChildFile ("p.ovi"), tree.toXmlString());

    // A path that is not accepted must not stop the project from opening, so this holds in every
    // row, the refused ones included.
    ASSERT_TRUE (project->loadFromFile (file));
    ASSERT_NE (project->getEdit(), nullptr);
    EXPECT_EQ (findTrack (*project->getEdit(), "Stored") != nullptr, GetParam().loaded);
}

INSTANTIATE_TEST_SUITE_P (
    Cases, StoredEditFileTest,
    ::testing::Values (
        EditFileCase { "AbsoluteInside", [] (const juce::File& p, const juce::File&) { return p.getChildFile ("inside.tracktionedit").getFullPathName(); }, true },
        EditFileCase { "RelativeInside", [] (const juce::File&, const juce::File&) { return juce::String ("inside.tracktionedit"); }, true },
        EditFileCase { "AbsoluteOutside", [] (const juce::File&, const juce::File& o) { return o.getChildFile ("outside.tracktionedit").getFullPathName(); }, false },
        EditFileCase { "RelativeEscape",
                       [] (const juce::File& p, const juce::File& o)
                       {
                           // This yields a path that climbs out of the project folder with "..".
                           // It leads to a file that exists, so it has to be refused for where it
                           // ends.
                           return o.getChildFile ("outside.tracktionedit").getRelativePathFrom (p);
                       },
                       false },
        EditFileCase { "Device", [] (const juce::File&, const juce::File&) { return juce::String ("/dev/zero"); }, false },
        EditFileCase { "Missing", [] (const juce::File&, const juce::File&) { return juce::String ("gone.tracktionedit"); }, false }),
    [] (const auto& tc) { return std::string (tc.param.name); });

TEST_F (ProjectFileTest, TuningFilesNamedInTheFileAreReadOnlyWhenTheyAreSmallRegularFiles)
{
    // The second line is the scale's description, which becomes the name the manager reports, and
    // two notes follow.
    const auto scale = writeText (folder / "fifths.scl", "! fifths\nFifths\n 2\n 3/2\n 2/1\n");

    for (const auto& [stored, expectedName] : std::vector<std::pair<juce::String, juce::String>> {
             { scale.getFullPathName(), "Fifths" },
             { "/dev/zero", "12-TET" },
             { folder.get().getFullPathName(), "12-TET" } })
    {
        mts().setMode (MTSManager::Mode::master);
        // Each round starts from the standard tuning. Otherwise "Fifths" from the first round
        // could still be in place and hide how the other two paths are handled.
        mts().resetTo12Tet();
        // An unusable tuning path does not fail the load: the project opens and the tuning stays
        // at 12-TET. A device such as /dev/zero has no end, so reading it to find out would not
        // finish.
        ASSERT_TRUE (project->loadFromValueTree (projectTree ({ { "mtsMode", "master" }, { "mtsSCLFile", stored } })));
        EXPECT_EQ (mts().getScaleName(), expectedName) << stored;
    }
    EXPECT_TRUE (logText().contains ("MTS-ESP Master: SCL file not found: /dev/zero"));

    // Saved back as the manager reports it.
    mts().setMode (MTSManager::Mode::master);
    // The file is loaded straight into the manager, past the project, so the path in the saved
    // tree must come from the manager.
    ASSERT_TRUE (mts().loadSclFile (scale));
    EXPECT_EQ (project->saveToValueTree()["mtsSCLFile"].toString(), scale.getFullPathName());
    EXPECT_EQ (project->saveToValueTree()["mtsMode"].toString(), "master");
}

TEST_F (ProjectFileTest, ARefusedMasterSwitchStillSavesTheModeAndFilesAskedFor)
{
    FakeMts fake;
    MTSLibrary library (juce::StringArray { fake.file.getFullPathName() });
    // The manager uses the fake library while this object lives. The fake, the library and this
    // switch are declared in order of dependence and so are undone in reverse, the switch first.
    const ScopedManagerLibrary useFake (library);
    fake.setOtherMaster (true);

    const auto scale = writeText (folder / "fifths.scl", "Fifths\n2\n3/2\n2/1\n");
    const auto mapping = writeText (folder / "all.kbm", "0\n0\n127\n60\n60\n261.6255653005986\n0\n");
    ASSERT_TRUE (project->loadFromValueTree (projectTree ({ { "mtsMode", "master" },
                                                            { "mtsSCLFile", scale.getFullPathName() },
                                                            { "mtsKBMFile", mapping.getFullPathName() } })));
    // The manager could not become master, so its actual mode is off. The checks that follow show
    // that saving does not simply write this mode, which would lose the user's tuning for good.
    EXPECT_EQ (mts().getMode(), MTSManager::Mode::off);

    const auto saved = project->saveToValueTree();
    EXPECT_EQ (saved["mtsMode"].toString(), "master");
    EXPECT_EQ (saved["mtsSCLFile"].toString(), scale.getFullPathName());
    EXPECT_EQ (saved["mtsKBMFile"].toString(), mapping.getFullPathName());

    // Once the other master is gone the saved project takes the tuning up again.
    fake.setOtherMaster (false);
    // This load uses the tree saved during the refusal, so it works only if the mode and the files
    // asked for were kept there.
    const auto reloaded = loadedFrom (saved);
    EXPECT_EQ (mts().getMode(), MTSManager::Mode::master);
    EXPECT_EQ (mts().getScaleName(), "Fifths");

    // Turning microtuning off on purpose saves it off, without files.
    mts().setMode (MTSManager::Mode::off);
    EXPECT_EQ (reloaded->saveToValueTree()["mtsMode"].toString(), "off");
    EXPECT_EQ (reloaded->saveToValueTree()["mtsSCLFile"].toString(), "");
}

//==============================================================================
// A process saving a large project is killed at random points of its saves: the project file
// and its recovery copy always open whole, and no temporary file of either survives its next
// open. ORVEL_SAVE_KILLS sets the number of kills (scripts/save-kill-test.sh runs 200).

/** A child process whose standard output the test reads. */
struct Child
{
    // -1 means there is no child to kill. The test checks for a positive value after construction,
    // as a failed pipe or spawn is not reported in another way.
    pid_t pid = -1;
    int output = -1;

    explicit Child (const std::vector<std::string>& args)
    {
        int fds[2];
        if (::pipe (fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        // In the child the pipe's write end takes the place of standard output; both original
        // descriptors are then closed there, so the output is the child's one link to the pipe.
        posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose (&actions, fds[0]);
        posix_spawn_file_actions_addclose (&actions, fds[1]);
        // The array points into the strings of args, which outlive the call, and must end with a
        // null pointer. The first entry is also used as the program's path, without a search
        // through PATH.
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back (const_cast<char*> (a.c_str()));
        argv.push_back (nullptr);
        if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        // The parent's copy of the write end is closed straight after this. As long as the parent
        // held one, the pipe would not report its end when the child died, and readLine would wait
        // for ever.
        posix_spawn_file_actions_destroy (&actions);
        ::close (fds[1]);
        output = fds[0];
    }

    ~Child()
    {
        // The check matters beyond tidiness: kill with -1 signals every process the user may
        // signal. Waiting afterwards collects the dead child so that it does not stay behind as a
        // zombie.
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
        if (output >= 0)
            ::close (output);
    }

    /** The next line the child prints (blocks until it comes); empty when the child ended. */
    juce::String readLine()
    {
        std::string line;
        char c = 0;
        // Reads one byte at a time so that nothing past the line break is taken from the pipe and
        // lost to the next call. The end of the pipe or an error also ends the line, and what was
        // read so far is returned.
        while (::read (output, &c, 1) == 1 && c != '\n')
            line += c;
        return juce::String (line);
    }

    /** Kills the child and reaps it; the signal that ended it (0 when it exited by itself). */
    int killNow()
    {
        ::kill (pid, SIGKILL);
        int status = 0;
        ::waitpid (pid, &status, 0);
        // The child is collected by now and the system may give its number to another process, so
        // the destructor must not signal it again.
        pid = -1;
        return WIFSIGNALED (status) ? WTERMSIG (status) : 0;
    }
};

/** Files an interrupted durable write leaves in a folder. */
juce::StringArray temporaryFilesIn (const juce::File& folder)
{
    // Looks in this folder alone and not below it, so the project's folder and the recovery folder
    // inside it are counted apart.
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*_temp*"))
        names.add (file.getFileName());
    return names;
}

/** Many patterns full of notes, built-in instruments with their states, wired to the Mixer:
    a file of a few megabytes whose save takes a while. */
int buildLargeProject (OrvelProject& project)
{
    fillProject (project);
    // Sets one of the two tempos that the kill test accepts, in place of the filled project's own.
    project.setTempo (120.0);
    auto* mixer = dynamic_cast<MixerNode*> (project.getNodes()[4].get());
    // 64 patterns of 400 notes make 25,600 notes, and every eighth pattern, from 0 to 56, gets an
    // instrument, which makes eight.
    for (int p = 0; p < 64; ++p)
    {
        auto* pattern = addNamed (project, std::make_unique<Pattern>(), "Line " + juce::String (p), 20.0f * (float) p, 300.0f);
        // The third value stays from 36 to 95: for note 10 of pattern 3 it is 36 + 73 % 60, which
        // is 49. The fourth rises from 0.3 to 0.699. Varied values keep the saved notes from being
        // all alike.
        for (int n = 0; n < 400; ++n)
            pattern->addNote (makeNote (n * 0.25, 0.2, 36 + (n * 7 + p) % 60, 0.3f + 0.001f * (float) n));
        if (p % 8 == 0)
            if (auto* synth = project.loadInternalPluginAsNode ("tidwel"); synth != nullptr && mixer != nullptr)
            {
                project.addConnection (pattern, 0, synth, 0);
                project.addConnection (synth, 0, mixer, 0);
            }
    }
    // The number includes the filled project's own nodes and the instruments, so it can be
    // compared directly with the count in a reopened file.
    return (int) project.getNodes().size();
}

int killCount()
{
    // Text that is no number reads as 0, and like a negative count it gives the default, so the
    // test cannot pass by making no kills.
    if (const char* text = std::getenv ("ORVEL_SAVE_KILLS"); text != nullptr && std::atoi (text) > 0)
        return std::atoi (text);
    return 6;
}

TEST (KilledSave, TheFileAndItsRecoveryCopyOpenWholeAfterAKillAtAnyPoint)
{
    FileProjectEnv env;
    TempFolder folder;
    const auto projectFile = folder / "Large.ovi";
    const auto recoveryFolder = folder / "recovery";
    const auto recoveryFile = recoveryFolder.getChildFile ("Large.ovi.recovery");
    const auto settings = folder / "settings";
    ASSERT_TRUE (recoveryFolder.createDirectory());
    ASSERT_TRUE (settings.createDirectory());

    int nodes = 0;
    {
        auto project = env.makeProject();
        nodes = buildLargeProject (*project);
        ASSERT_TRUE (project->saveToFile (projectFile));
        // Both files are whole before the first child starts, so even a kill during its first
        // write leaves an earlier version to fall back on.
        ASSERT_TRUE (writeXmlDurably (recoveryFile, project->saveToFileTree()));
    }

    const std::vector<std::string> args { helperPath(), "save-loop", projectFile.getFullPathName().toStdString(),
                                          recoveryFile.getFullPathName().toStdString(), settings.getFullPathName().toStdString() };
    // The seed fixes the sequence of random draws. Where a kill lands still depends on how fast
    // the machine saves, so runs are alike but not identical.
    juce::Random random (0x5A7EC0DE);
    int killsThatLeftATemporaryFile = 0;
    const int kills = killCount();

    for (int kill = 0; kill < kills; ++kill)
    {
        SCOPED_TRACE ("kill " + std::to_string (kill));
        Child child (args);
        ASSERT_GT (child.pid, 0);
        // Waits for the child's report, so that the delay below is measured from when it is saving
        // and not from its start-up. An empty line means it ended early.
        const auto ready = child.readLine();
        ASSERT_TRUE (ready.startsWith ("saving ")) << "the saving process ended before its first round";

        // Anywhere in the next two rounds of saving: the project file's write, the recovery
        // copy's, or between them.
        const int roundMs = juce::jmax (1, ready.fromFirstOccurrenceOf (" ", false, false).getIntValue());
        ::usleep ((useconds_t) random.nextInt (2 * roundMs * 1000));
        // Requires that the signal is what ended the child. One that had exited or crashed by
        // itself would give another result, and the files would then say nothing about an
        // interrupted save.
        ASSERT_EQ (child.killNow(), SIGKILL) << "the saving process stopped on its own";

        // This has to be counted before the files are opened, because opening removes the
        // leftovers.
        if (! temporaryFilesIn (folder.get()).isEmpty() || ! temporaryFilesIn (recoveryFolder).isEmpty())
            ++killsThatLeftATemporaryFile;

        auto opened = env.makeProject();
        juce::String error;
        ASSERT_TRUE (opened->loadFromFile (projectFile, &error)) << error;
        // An incomplete file could still parse after a repair or a fallback, so the number of
        // nodes is compared with that of the project first built.
        EXPECT_EQ ((int) opened->getNodes().size(), nodes);
        // The kill may fall before or after a new version takes the old one's place, so either
        // tempo is right and a third value would belong to neither.
        EXPECT_TRUE (opened->getTempo() == 120.0 || opened->getTempo() == 121.0) << opened->getTempo();
        EXPECT_TRUE (temporaryFilesIn (folder.get()).isEmpty()) << temporaryFilesIn (folder.get()).joinIntoString (" ");

        auto restored = env.makeProject();
        // The recovery copy is opened in a project of its own, so a good project file cannot cover
        // for a damaged copy.
        ASSERT_TRUE (restored->loadFromRecoveryCopy (recoveryFile, &error)) << error;
        EXPECT_EQ ((int) restored->getNodes().size(), nodes);
        EXPECT_TRUE (temporaryFilesIn (recoveryFolder).isEmpty()) << temporaryFilesIn (recoveryFolder).joinIntoString (" ");
    }

    // How many kills fell inside a write (the rest fell between the writes).
    RecordProperty ("KillsInsideAWrite", killsThatLeftATemporaryFile);
    // The count is reported but not checked, since it depends on timing: a run in which no kill
    // hits a write is still a valid one.
    std::printf ("%d of %d kills left a temporary file\n", killsThatLeftATemporaryFile, kills);
}

} // namespace
} // namespace orvel::test::projectFileTest
