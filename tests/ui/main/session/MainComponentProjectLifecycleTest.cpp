// Opening, saving and replacing the project in the main component, with the dialogs answered by
// the test: the load table, a good load, Save and Save As, the unsaved-changes prompt, the
// recent list and recovery copies.

#include "TestSupport.h"
#include "composition/modulation/AudioSidechainSource.h"
#include "composition/modulation/EnvelopeFollowerSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/io/OscInputNode.h"
#include "composition/nodes/io/OscOutputNode.h"
#include "composition/nodes/samples/Waveform.h"
#include "composition/sources/Pattern.h"
#include "core/host/HostTestSupport.h"
#include "core/control/OscService.h"
#include "core/project/OrvelProject.h"
#include "base/AppFolders.h"
#include "base/LogLines.h"
#include "base/SampleStore.h"
#include "base/StoredPaths.h"
#include "engine/EngineTestSupport.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "support/ScopedEnv.h"
#include "ui/dialogs/FileDialogs.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "base/FactoryResources.h"
#include "base/UserTempRoot.h"
#include "ui/main/session/LaunchFile.h"
#include "ui/main/MainComponent.h"
#include "ui/main/NodeCatalogue.h"
#include "ui/main/MainMenuTestSupport.h"
#include "ui/main/commands/OrvelMenuModel.h"
#include "core/project/UnrestoredNodes.h"

#include <gtest/gtest.h>

namespace orvel::test::mainComponentProjectLifecycleTest
{

// Runs the main component end to end against a throwaway home folder, with file dialogs and
// prompts replaced by callbacks that answer inside the call. A test typically writes a project
// with one main component in an inner scope, lets it go, then opens the file with a second one and
// compares status text, window title, undo history and files on disk. SetUp installs the scripted
// picker and TearDown removes it. The helpers add a recognisable edit, list the nodes and take a
// comparable picture of the open project.
struct Lifecycle : public ::testing::Test
{
    // The order of these members matters: documents is built from the path of home, and the
    // environment variable takes the path of runtime. Destruction runs the other way, so
    // runtimeDir goes before the folder it names.
    ScopedHome home;
    TempFolder runtime;
    ScopedEnv runtimeDir { "XDG_RUNTIME_DIR", runtime.get().getFullPathName() };
    juce::File documents = home.home.get().getChildFile ("Documents/Orvel");
    // What the scripted picker replies with. An empty array stands for a cancelled dialog.
    juce::Array<juce::URL> pickerAnswer;
    // Counts the dialogs opened through the fixture's picker. Tests that install a picker of their
    // own do not move it.
    int pickerCalls = 0;

    void SetUp() override
    {
        ASSERT_TRUE (documents.createDirectory());
        // The reply is made before the picker returns, so a test can check the result on the line
        // after saveProject or openProject without pumping messages.
        dialogs::setPicker ([this] (const dialogs::PickRequest&, std::function<void (const juce::Array<juce::URL>&)> reply)
                            {
                                ++pickerCalls;
                                reply (pickerAnswer);
                            });
    }

    // The installed picker captures this fixture, or a local of the test that replaced it, so it
    // must not stay in place for the next test.
    void TearDown() override { dialogs::setPicker ({}); }

    // Replaces the earlier answer rather than adding to it, so a pick holds exactly one file.
    void answerWith (const juce::File& file)
    {
        pickerAnswer.clearQuick();
        pickerAnswer.add (juce::URL (file));
    }

    // The recovery prompt gets a handler that drops the answer callback, so a copy left by an
    // earlier main component is neither restored nor deleted here. Tests about the offer itself
    // build the component directly and set their own handler.
    static std::unique_ptr<MainComponent> makeMain()
    {
        auto main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
        main->askToRestoreRecovery = [] (const juce::String&, std::function<void (bool)>) {};
        return main;
    }

    // Makes one unsaved edit that a single undo takes back. The name is set before the move,
    // because the local pointer is empty afterwards. The returned pointer does not own the node,
    // and a load or a restore may replace the node behind it.
    static CompositionNode* addPattern (MainComponent& main, const juce::String& name)
    {
        auto node = std::make_unique<Pattern>();
        node->name = name;
        auto* added = main.getProject().addNode (std::move (node));
        main.markProjectModified();
        return added;
    }

    // Names come in the project's own node order, so joined lists such as "Mixer,Keys,Bass" check
    // order as well as presence. A fresh project starts with the mixer.
    static juce::StringArray nodeNames (MainComponent& main)
    {
        juce::StringArray names;
        for (const auto& node : main.getProject().getNodes())
            names.add (node->name);
        return names;
    }

    // Reads the list from disk on each call, so it shows what has been stored and not what the
    // component holds in memory. It is empty while the file does not exist.
    juce::String recentText() const { return getApplicationDataFolder().getChildFile ("recent.txt").loadFileAsString(); }

    /** Everything a refused or failed load must leave as it was. */
    struct Seen
    {
        // The tree is the content in memory and fileBytes the content on disk, so a load that
        // wrote to the open file shows up even when memory is intact.
        juce::String tree, fileBytes, title, recent;
        // Positions in the undo history: the current step, the step last saved, and how many steps
        // are kept. Comparing all three catches a failed load that adds a step or moves the saved
        // mark.
        int current, saved, count;
        // Fields are compared by hand, so a field added to Seen must be added here too or a
        // difference in it goes unnoticed.
        bool operator== (const Seen& o) const
        {
            return tree == o.tree && fileBytes == o.fileBytes && title == o.title && recent == o.recent && current == o.current
                && saved == o.saved && count == o.count;
        }
    };

    /** The project's tree without the canvas view, which follows the canvas. */
    static juce::String projectContent (MainComponent& main)
    {
        auto tree = main.getProject().saveToValueTree();
        // A further view property saved with the project belongs in this list, or moving the
        // canvas would look like a change of content. The null argument means the removal is not
        // recorded for undo.
        for (const char* key : { "canvasCentreX", "canvasCentreY", "canvasZoom" })
            tree.removeProperty (key, nullptr);
        return tree.toXmlString();
    }

    // The file is passed in because the test chooses which one must stay untouched; the title,
    // history and recent list come from the component and the home folder.
    Seen see (MainComponent& main, const juce::File& file) const
    {
        const auto& h = main.getUndoHistory();
        return { projectContent (main), file.loadFileAsString(), main.makeWindowTitle(), recentText(),
                 h.getCurrentIndex(), h.getSavedIndex(), h.getNumSnapshots() };
    }
};

//==============================================================================
TEST_F (Lifecycle, RefusedAndFailedLoadsLeaveTheOpenProjectAsItWas)
{
    TempFolder folder;
    // A valid project, written by another main component that is gone before the one under test is
    // made. It serves the case where reading succeeds and the load fails later.
    const auto good = folder / "Good.ovi";
    {
        auto source = makeMain();
        addPattern (*source, "Other");
        ASSERT_TRUE (source->saveProjectTo (good));
    }

    auto main = makeMain();
    addPattern (*main, "Keys");
    const auto open = documents.getChildFile ("Open.ovi");
    ASSERT_TRUE (main->saveProjectTo (open));
    ASSERT_TRUE (main->loadProject (open));   // as after opening it: the engine side is complete
    // The unsaved step gives a failed load something to lose: the edit itself, the undo step, and
    // the asterisk in the title checked below.
    addPattern (*main, "Bass");   // unsaved
    // A marker text. The missing-file case expects it to remain, which shows that this case is
    // logged without touching the status line.
    main->setStatusText ("before");
    const auto before = see (*main, open);
    ASSERT_TRUE (before.title.endsWith (" *"));

    ASSERT_TRUE ((folder / "text.ovi").replaceWithText ("just some words"));
    // Schema 5 is refused as newer, while the next file carries schema 4 and is refused for its
    // contents. The two therefore reach different status messages.
    ASSERT_TRUE ((folder / "newer.ovi").replaceWithText ("<OrvelProject schemaVersion=\"5\"><Nodes/></OrvelProject>"));
    ASSERT_TRUE ((folder / "refused.ovi").replaceWithText ("<OrvelProject schemaVersion=\"4\"><NOTANEDIT orvelEditMarker=\"1\"/></OrvelProject>"));

    struct Case
    {
        juce::File file;
        // Makes the load throw at the editReleased step, when the old project has already been
        // taken apart, so passing needs the old state to be put back and not merely left alone.
        bool throwsAfterEmptying;
        // The expected status text, and the start of the expected error line; the full path of the
        // file completes that line.
        juce::String status, errorLine;
    };
    const Case cases[] = {
        { folder / "missing.ovi", false, "before", "Project file not found: " },
        { folder / "text.ovi", false, "Not a loadable Orvel project: text.ovi", "Refusing to load: " },
        { folder / "newer.ovi", false, "newer.ovi was saved by a newer version of Orvel - update Orvel to open it", "Refusing to load: " },
        { folder / "refused.ovi", false, "Not a loadable Orvel project: refused.ovi", "Refusing to load: " },
        { good, true, "Failed to load project", "Failed to load project: " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName().toStdString());
        // The hook refers to the loop's case by reference, so it is cleared right after the load.
        // It is set for all cases but throws just for the one that asks for it.
        main->getProject().onLoadStep = [&c] (OrvelProject::LoadStep step)
        {
            if (c.throwsAfterEmptying && step == OrvelProject::LoadStep::editReleased)
                throw std::runtime_error ("the disk went away");
        };
        // The log may already hold matching lines, so the check is on the difference: exactly one
        // more after the load.
        const int errorsBefore = countLogLines ("ERROR", c.errorLine + c.file.getFullPathName());
        EXPECT_FALSE (main->loadProject (c.file));
        main->getProject().onLoadStep = nullptr;
        EXPECT_EQ (main->getStatusText(), c.status);
        EXPECT_EQ (countLogLines ("ERROR", c.errorLine + c.file.getFullPathName()), errorsBefore + 1);
        const auto now = see (*main, open);
        // Compares the whole picture at once. The tree is compared again on the next line because
        // EXPECT_EQ prints both texts when they differ, which the bool does not.
        EXPECT_TRUE (now == before);
        EXPECT_EQ (now.tree, before.tree);
        EXPECT_EQ (main->getCurrentProjectFile(), open);
        EXPECT_TRUE (main->canUndo());
        // Puts the marker back for the next case, since the load just tried may have replaced it.
        // The status is not part of Seen, so this does not disturb the comparison.
        main->setStatusText ("before");
    }

    // What a save writes now is the project that was open, not an emptied one.
    EXPECT_EQ (nodeNames (*main).joinIntoString (","), "Mixer,Keys,Bass");
    // The project still has its file, so Save writes there without a dialog. The three nodes read
    // back are Mixer, Keys and Bass, which proves that the unsaved edit survived five failed loads
    // and can be stored.
    main->saveProject();
    EXPECT_EQ (pickerCalls, 0);
    juce::ValueTree saved;
    ASSERT_TRUE (OrvelProject::readProjectFile (open, saved));
    EXPECT_EQ (saved.getChildWithName ("Nodes").getNumChildren(), 3);
}

// Each case builds a main component while a launch file is pending, then makes the open fail: by
// content, by version, by an exception halfway, or because the file has vanished. The result must
// be the same as a plain start, with a mixer and an empty history.
TEST_F (Lifecycle, ALaunchFileThatIsRefusedOrFailsLeavesTheDefaultProjectWithItsMixer)
{
    TempFolder folder;
    const auto good = folder / "Good.ovi";
    {
        auto source = makeMain();
        addPattern (*source, "Other");
        ASSERT_TRUE (source->saveProjectTo (good));
    }
    ASSERT_TRUE ((folder / "text.ovi").replaceWithText ("just some words"));
    ASSERT_TRUE ((folder / "newer.ovi").replaceWithText ("<OrvelProject schemaVersion=\"5\"><Nodes/></OrvelProject>"));

    struct Case
    {
        juce::File file;
        // The first flag has the file exist while the component is built and vanish before it is
        // opened. The second throws from the load hook once the old project has been released.
        bool goneBeforeTheOpen, throwsAfterEmptying;
    };
    const Case cases[] = {
        { folder / "text.ovi", false, false },
        { folder / "newer.ovi", false, false },
        { good, false, true },
        { folder / "gone.ovi", true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName().toStdString());
        if (c.goneBeforeTheOpen)
        {
            // The contents are not read by the load, as the file is deleted again before
            // openProjectFile; it just has to exist during construction.
            ASSERT_TRUE (c.file.replaceWithText ("<OrvelProject/>"));
        }
        // As the application starts with a file on its command line.
        pendingLaunchFile = c.file;
        // The pending file must be set before construction and is cleared straight after, so that
        // main components made later, in this loop or in other tests, start without a launch file.
        auto main = makeMain();
        pendingLaunchFile = juce::File();
        if (c.goneBeforeTheOpen)
        {
            ASSERT_TRUE (c.file.deleteFile());
        }
        main->getProject().onLoadStep = [&c] (OrvelProject::LoadStep step)
        {
            if (c.throwsAfterEmptying && step == OrvelProject::LoadStep::editReleased)
                throw std::runtime_error ("the disk went away");
        };
        // Nothing is unsaved in the new component, so the open goes ahead without the
        // unsaved-changes question.
        main->openProjectFile (c.file);
        main->getProject().onLoadStep = nullptr;

        // An assertion and not an expectation, because the lines below look the mixer up on the
        // canvas.
        ASSERT_NE (main->getMixerNode(), nullptr) << "a project the user can add to and hear";
        EXPECT_EQ (nodeNames (*main).joinIntoString (","), "Mixer");
        // The mixer must have its box on the canvas as well as its place in the project; a node
        // restored without a box could not be seen or connected by the user.
        EXPECT_NE (main->getCanvas()->findComponentForNode (main->getMixerNode()), nullptr);
        EXPECT_EQ (main->getCurrentProjectFile(), juce::File());
        EXPECT_EQ (main->makeWindowTitle(), "Orvel v1.3.2") << "a fresh project, nothing to save";
        EXPECT_FALSE (main->canUndo());
    }
}

TEST_F (Lifecycle, OpenStartsWhereSaveDoesInTheProjectsFolderThenTheLastFolderUsed)
{
    std::vector<dialogs::PickRequest> requests;
    // Replaces the fixture's picker to record where each dialog wants to start. The empty reply
    // cancels it, so asking does not change the project or the folders being tested.
    dialogs::setPicker ([&requests] (const dialogs::PickRequest& request, std::function<void (const juce::Array<juce::URL>&)> reply)
                        {
                            requests.push_back (request);
                            reply ({});   // cancelled
                        });
    auto main = makeMain();
    // Where each dialog starts: the folder Open shows, and the file Save As proposes.
    const auto starts = [&main, &requests]
    {
        // The list is cleared first so that entry 0 belongs to Open and entry 1 to Save As. If
        // either dialog did not appear, empty files are returned, and the comparisons fail instead
        // of reading past the end.
        requests.clear();
        main->openProject();
        main->saveProject (true);
        EXPECT_EQ (requests.size(), 2u);
        return requests.size() == 2 ? std::pair { requests[0].initialLocation, requests[1].initialLocation }
                                    : std::pair { juce::File(), juce::File() };
    };

    // A fresh home: both start in the projects folder.
    auto [open, save] = starts();
    EXPECT_EQ (open, documents);
    EXPECT_EQ (save, documents.getChildFile ("Untitled.ovi"));

    // Saved elsewhere, then a new project: both start in that folder.
    TempFolder elsewhere;
    ASSERT_TRUE (main->saveProjectTo (elsewhere / "Song.ovi"));
    // A new project has no file of its own, so the folder must come from the last save, while the
    // proposed name goes back to Untitled.ovi.
    main->newProject();
    std::tie (open, save) = starts();
    EXPECT_EQ (open, elsewhere.get());
    EXPECT_EQ (save, (elsewhere / "Untitled.ovi"));

    // With a project open from a third folder, both start at that project.
    TempFolder third;
    ASSERT_TRUE (main->saveProjectTo (third / "Other.ovi"));
    // With a project file open, Save As proposes that file itself and not Untitled.ovi in its
    // folder.
    ASSERT_TRUE (main->loadProject (third / "Other.ovi"));
    std::tie (open, save) = starts();
    EXPECT_EQ (open, third.get());
    EXPECT_EQ (save, (third / "Other.ovi"));
}

// Opens a file that holds two instruments and no mixer, first answering the unsaved-changes
// question with cancel and then with discard. The load has to supply the mixer, connect both
// instruments to it, and count the outcome as the single saved step.
TEST_F (Lifecycle, AGoodLoadIsOneSavedStepFirstInTheRecentListWithAMixerFedByItsInstruments)
{
    TempFolder folder;
    const auto file = folder / "No Mixer.ovi";
    {
        auto source = makeMain();
        auto& project = source->getProject();
        auto* a = project.loadInternalPluginAsNode ("tidwel");
        auto* b = project.loadInternalPluginAsNode ("tidwel");
        ASSERT_TRUE (a != nullptr && b != nullptr);
        // Removing the mixer before saving is what makes the file need a new one on load.
        project.removeNode (source->getMixerNode());
        // Written through the project and not with saveProjectTo, which would enter the file in
        // the recent list before the load under test does.
        ASSERT_TRUE (project.saveToFile (file));
    }

    auto main = makeMain();
    // The canvas needs a size before it counts as laid out, which the view check at the end of the
    // test depends on.
    main->setSize (1600, 1000);
    addPattern (*main, "Unsaved");

    // "Cancel" changes nothing; "Discard" goes on to the load.
    MainComponent::UnsavedChoice choice = MainComponent::UnsavedChoice::cancel;
    int asked = 0;
    // The handler reads choice by reference, so changing the variable later changes the answer
    // without installing a new handler.
    main->askAboutUnsavedChanges = [&] (std::function<void (MainComponent::UnsavedChoice)> answer)
    {
        ++asked;
        answer (choice);
    };
    const auto title = main->makeWindowTitle();
    const auto snapshots = main->getUndoHistory().getNumSnapshots();
    main->openProjectFile (file);
    EXPECT_EQ (asked, 1);
    EXPECT_EQ (nodeNames (*main).joinIntoString (","), "Mixer,Unsaved");
    EXPECT_EQ (main->makeWindowTitle(), title);
    EXPECT_EQ (main->getUndoHistory().getNumSnapshots(), snapshots);

    choice = MainComponent::UnsavedChoice::discard;
    main->openProjectFile (file);
    EXPECT_EQ (asked, 2);
    EXPECT_EQ (main->getStatusText(), "Loaded: No Mixer.ovi");
    EXPECT_EQ (main->getCurrentProjectFile(), file);
    // The one remaining step is the loaded project with the mixer and its connections included.
    // Had the added mixer been a step of its own, there would be two, and undo would bring back a
    // project without it.
    EXPECT_EQ (main->getUndoHistory().getNumSnapshots(), 1);
    EXPECT_FALSE (main->getUndoHistory().isModified());
    EXPECT_FALSE (main->canUndo());
    EXPECT_EQ (main->makeWindowTitle(), "Orvel v1.3.2 - No Mixer");
    EXPECT_TRUE (recentText().startsWith (toStoredPath (file)));

    auto* mixer = dynamic_cast<MixerNode*> (main->getMixerNode());
    ASSERT_NE (mixer, nullptr);
    int fed = 0;
    for (const auto& node : main->getProject().getNodes())
        if (dynamic_cast<PluginNode*> (node.get()) != nullptr)
        {
            ++fed;
            bool linked = false;
            // A node may have several outputs, so one that leads to the mixer is enough.
            for (const auto& c : node->getOutputs())
                linked = linked || c.targetId == mixer->getId();
            EXPECT_TRUE (linked) << node->name;
        }
    // Guards the loop above, which would pass without checking anything if the load had lost the
    // instruments.
    EXPECT_EQ (fed, 2);

    // Undo after an edit takes the edit back and leaves the view where it is.
    auto* canvas = main->getCanvas();
    ASSERT_TRUE (canvas->hasBeenLaidOut());
    addPattern (*main, "Later");
    // The view is moved after the edit was recorded, so the step that undo returns to knows
    // nothing of this position. Undo must therefore keep the current view and not apply a stored
    // one.
    canvas->centreOn ({ 345.0f, 210.0f }, 1.5f);
    main->undo();
    EXPECT_FALSE (nodeNames (*main).contains ("Later"));
    EXPECT_NEAR (canvas->getViewCentre().x, 345.0f, 0.01f);
    EXPECT_NEAR (canvas->getViewCentre().y, 210.0f, 0.01f);
    EXPECT_FLOAT_EQ (canvas->getZoom(), 1.5f);
}

// Each way of rebuilding the project can replace the OSC nodes, and a replaced node has to be
// connected to the service again. The same check runs after adding, opening, undo, redo and
// recovery.
TEST_F (Lifecycle, OscNodesListenAndSendAgainAfterEveryRoadThatRebuildsThem)
{
    TempFolder folder;
    const auto file = folder / "Osc.ovi";
    auto main = makeMain();
    auto& menus = main->getMenuModel();
    main->addFromModulesMenu (58);   // OSC Input
    main->addFromModulesMenu (59);   // OSC Output
    ASSERT_TRUE (main->saveProjectTo (file));

    // The nodes are looked up anew on each call, because pointers from before a load or an undo
    // may refer to nodes that no longer exist. An assertion that fails inside leaves just the
    // lambda; the test goes on with the next road.
    const auto expectAttached = [&main] (const char* road)
    {
        SCOPED_TRACE (road);
        OscInputNode* in = nullptr;
        OscOutputNode* out = nullptr;
        for (const auto& node : main->getProject().getNodes())
        {
            if (auto* i = dynamic_cast<OscInputNode*> (node.get()))
                in = i;
            if (auto* o = dynamic_cast<OscOutputNode*> (node.get()))
                out = o;
        }
        ASSERT_TRUE (in != nullptr && out != nullptr);
        const int heard = in->getActivityCount();
        // Delivers a message straight to the service without using the network. A node that is not
        // attached would keep its count, and one attached twice would raise it by two.
        main->getOscService().handleMessage (juce::OSCMessage ("/note", 60, 0.5f));
        EXPECT_EQ (in->getActivityCount(), heard + 1) << "the OSC Input node listens to the service";
        EXPECT_TRUE (in->noteCallback != nullptr) << "and plays what it hears";
        EXPECT_EQ (out->service.load(), &main->getOscService()) << "the OSC Output node sends through it";
    };

    expectAttached ("added from the modules menu");
    main->openRecentFile (file);
    ASSERT_EQ (main->getStatusText(), "Loaded: Osc.ovi");
    expectAttached ("opened again from the recent list");

    // Gives undo and redo a step that has nothing to do with the OSC nodes, so they are rebuilt or
    // kept only as a side effect.
    addPattern (*main, "Edit");
    menus.menuItemSelected (OrvelMenuModel::undoId, 1);
    ASSERT_FALSE (nodeNames (*main).contains ("Edit"));
    expectAttached ("undo");
    menus.menuItemSelected (OrvelMenuModel::redoId, 1);
    ASSERT_TRUE (nodeNames (*main).contains ("Edit"));
    expectAttached ("redo");

    // Writes and restores the copy directly, without the prompt and without waiting for the timer.
    ASSERT_TRUE (main->writeRecoveryCopy());
    ASSERT_TRUE (main->restoreRecoveryCopy (main->getRecoveryFile()));
    expectAttached ("recovered");
}

// An envelope follower and a sidechain source both refer to their input node by id and hold a
// pointer to its level meter. The pointer has to be renewed whenever the node, its track or the
// sources are rebuilt, and dropped when the node goes.
TEST_F (Lifecycle, LevelSourcesFollowTheirInputNodeThroughUndoRedoAndItsRemoval)
{
    auto main = makeMain();
    auto& project = main->getProject();
    main->addNodeFromCatalogue (HostedPluginLists::fromKnownList ({}), { 400.0f, 300.0f }, 902);   // Tidwel
    // The node just added is the last in the list. The pointer serves for the setup; later checks
    // find the node again by its id.
    auto* synth = dynamic_cast<PluginNode*> (project.getNodes().back().get());
    ASSERT_NE (synth, nullptr);
    ASSERT_NE (synth->getPlugin(), nullptr);
    const auto synthId = synth->getId();
    project.getModulationMatrix().addEnvelopeFollowerSource ("Follow")->setInputNodeId (synth->getIdText());
    project.getModulationMatrix().addAudioSidechainSource ("Side")->setInputNodeId (synth->getIdText());
    // Setting the input id just names the node. This call turns the ids into level meters, so it
    // comes after both sources have theirs.
    project.attachLevelSourcesToNodes();
    main->markProjectModified();

    // Both sources read the level meter of the track the input node plays now (a restore makes
    // the node, its track and the sources anew), or read nothing while the node is gone.
    const auto expectFollowing = [&] (const char* road, bool nodeThere)
    {
        SCOPED_TRACE (road);
        auto* node = dynamic_cast<PluginNode*> (project.findNode (synthId));
        ASSERT_EQ (node != nullptr, nodeThere);
        engine::LevelMeasurer* expected = nullptr;
        if (node != nullptr)
        {
            ASSERT_NE (node->getTrack(), nullptr);
            auto* meter = node->getTrack()->getPluginList().getLevelMeterPlugin();
            ASSERT_NE (meter, nullptr);
            expected = &meter->measurer;
        }
        // Without this count, the check would pass if a restore had dropped the sources, as there
        // would be nothing left to compare.
        int levelSources = 0;
        project.getModulationMatrix().forEachSource ([&] (ModSource& source)
        {
            engine::LevelMeasurer* followed = nullptr;
            juce::String input;
            if (auto* follower = dynamic_cast<EnvelopeFollowerSource*> (&source))
            {
                followed = follower->getLevelMeasurer();
                input = follower->getInputNodeId();
            }
            else if (auto* sidechain = dynamic_cast<AudioSidechainSource*> (&source))
            {
                followed = sidechain->getLevelMeasurer();
                input = sidechain->getInputNodeId();
            }
            else
                return;
            ++levelSources;
            EXPECT_EQ (followed, expected) << source.name;
            EXPECT_EQ (input, synthId.toString()) << "the source keeps its input node's id";
        });
        EXPECT_EQ (levelSources, 2);
    };

    expectFollowing ("attached", true);

    // Undo and redo make the sources anew from the snapshot; the input node keeps its track.
    addPattern (*main, "Edit");
    main->undo();
    ASSERT_FALSE (nodeNames (*main).contains ("Edit"));
    expectFollowing ("an edit undone", true);
    main->redo();
    ASSERT_TRUE (nodeNames (*main).contains ("Edit"));
    expectFollowing ("an edit redone", true);

    TempFolder folder;
    const auto file = folder / "Levels.ovi";
    ASSERT_TRUE (main->saveProjectTo (file));
    main->openRecentFile (file);
    ASSERT_EQ (main->getStatusText(), "Loaded: Levels.ovi");
    expectFollowing ("opened again", true);

    // Deleting the input node of the loaded project lets the loaded sources go; they keep its id.
    main->deleteNodeRequested (project.findNode (synthId));
    expectFollowing ("input node deleted", false);
}

// The file holds one instrument more than a mixer has channels, and no mixer. On loading, the new
// mixer takes Synth 1 to Synth 16; Synth 17 stays unconnected, is named ahead of the usual loaded
// message, and is selected on the canvas so the user can find it.
TEST_F (Lifecycle, AnInstrumentTheNewMixerCannotTakeIsNamedWithTheLoadedStatus)
{
    TempFolder folder;
    const auto file = folder / "Seventeen.ovi";
    {
        auto source = makeMain();
        auto& project = source->getProject();
        // Runs to maxChannels + 1, so the file keeps one instrument too many if the limit changes.
        // The expected texts below spell out 16 and 17 and would need changing with it.
        for (int i = 1; i <= MixerNode::maxChannels + 1; ++i)
        {
            auto* synth = project.loadInternalPluginAsNode ("tidwel");
            ASSERT_NE (synth, nullptr);
            synth->name = "Synth " + juce::String (i);
        }
        project.removeNode (source->getMixerNode());
        ASSERT_TRUE (project.saveToFile (file));
    }

    auto main = makeMain();
    main->openRecentFile (file);
    EXPECT_EQ (main->getStatusText(), "Mixer is full (16 channels): Synth 17 not connected  -  Loaded: Seventeen.ovi");
    auto* box = main->getCanvas()->getPrimarySelection();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getNode()->name, "Synth 17");
    EXPECT_TRUE (box->getNode()->getOutputs().empty());
}

// Waveforms whose audio is gone do not fail the load: the status line names them.
TEST_F (Lifecycle, AudioThatCouldNotBeRestoredIsNamedInTheStatusLine)
{
    TempFolder folder;
    struct Case
    {
        // Two kinds of silent waveform: those that had audio whose file is gone, and those that
        // had none to begin with. Just the first kind may be reported as missing.
        int missing, silentWithoutAudio;
        const char* status;
    } cases[] = {
        { 3, 1, "Loaded: Lost Audio.ovi  -  audio missing: Wave 0, Wave 1, Wave 2" },
        { 1, 0, "Loaded: Lost Audio.ovi  -  audio missing: Wave 0" },
        { 0, 2, "Loaded: Lost Audio.ovi" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.status);
        // The same path is written again in each round, so the expected messages can share one
        // file name.
        const auto file = folder / "Lost Audio.ovi";
        {
            auto source = makeMain();
            auto& project = source->getProject();
            for (int i = 0; i < c.missing + c.silentWithoutAudio; ++i)
            {
                auto waveform = std::make_unique<Waveform>();
                waveform->name = "Wave " + juce::String (i);
                // With 3 missing and 1 silent, Wave 0, Wave 1 and Wave 2 get a length and a file
                // that does not exist, while Wave 3 keeps its defaults and must not appear in the
                // message.
                if (i < c.missing)
                {
                    waveform->sample.lengthInSeconds = 2.0; // had audio, whose file is not there
                    waveform->sample.storedFile = folder / ("gone " + juce::String (i) + ".wav");
                }
                ASSERT_NE (project.addNode (std::move (waveform)), nullptr);
            }
            ASSERT_TRUE (project.saveToFile (file));
        }
        auto main = makeMain();
        ASSERT_TRUE (main->loadProject (file));
        // The count is checked apart from the text, so a failure shows whether the search for lost
        // audio or the wording of the status line is at fault.
        EXPECT_EQ ((int) findUnrestoredNodes (main->getProject()).size(), c.missing);
        EXPECT_EQ (main->getStatusText(), c.status);
    }
}

TEST_F (Lifecycle, ADemoOpensUntitledAndAFailedOneIsReportedAsAFailure)
{
    // A factory folder of the test's own: a saved project and a broken file as demo projects.
    TempFolder factory;
    const auto root = factory.get();
    ASSERT_TRUE (root.getChildFile ("waves").createDirectory());
    ASSERT_TRUE (root.getChildFile ("waves/01.wav").replaceWithText ("wave"));
    const auto demos = root.getChildFile ("demo_projects");
    ASSERT_TRUE (demos.createDirectory());
    {
        auto author = makeMain();
        addPattern (*author, "Drift Lead");
        ASSERT_TRUE (author->getProject().saveToFile (demos.getChildFile ("DeepSpaceDrift.ovi")));
    }
    ASSERT_TRUE (demos.getChildFile ("Broken.ovi").replaceWithText ("not a project"));
    resources::setFactoryContentFolder (root);
    // A failed assertion returns from the test early, so the factory folder is reset by a guard
    // and not by a last line. Being declared before main, the guard runs after the component has
    // gone.
    const juce::ScopeGuard forgetFolder { [] { resources::setFactoryContentFolder ({}); } };

    auto main = makeMain();
    // The index counts the demo files in sorted order, not in the order they were written above.
    // The title shown is made from the file name, with spaces between its words.
    main->loadDemoProject (1);   // sorted: Broken, DeepSpaceDrift
    EXPECT_EQ (main->getStatusText(), "Demo: Deep Space Drift");
    EXPECT_TRUE (nodeNames (*main).contains ("Drift Lead"));
    EXPECT_EQ (main->getCurrentProjectFile(), juce::File()) << "a demo opens untitled";
    EXPECT_FALSE (UserTempRoot::get().getChildFile ("DeepSpaceDrift.ovi").exists()) << "its copy is gone";

    const auto before = projectContent (*main);
    // The broken demo must report the refusal and leave the demo opened before it in place. Its
    // temporary copy has to go as well, although the load failed.
    main->loadDemoProject (0);
    EXPECT_FALSE (main->getStatusText().startsWith ("Demo: ")) << main->getStatusText();
    EXPECT_EQ (main->getStatusText(), "Not a loadable Orvel project: Broken.ovi");
    EXPECT_EQ (projectContent (*main), before);
    EXPECT_FALSE (UserTempRoot::get().getChildFile ("Broken.ovi").exists());

    // One index on either side of the valid range, which is 0 to 1 with two demo files.
    for (int index : { -1, 2 })
    {
        main->loadDemoProject (index);
        EXPECT_EQ (main->getStatusText(), "Demo project not found") << index;
    }
}

// A demo is opened from a copy in the program's temporary folder (beside its runtime files):
// neither that copy nor any other file there is a place to offer for saving the user's work.
TEST_F (Lifecycle, SaveAsNeverStartsInTheTemporaryFolderADemoWasOpenedFrom)
{
    TempFolder factory;
    const auto root = factory.get();
    ASSERT_TRUE (root.getChildFile ("waves").createDirectory());
    ASSERT_TRUE (root.getChildFile ("waves/01.wav").replaceWithText ("wave"));
    ASSERT_TRUE (root.getChildFile ("demo_projects").createDirectory());
    {
        auto author = makeMain();
        addPattern (*author, "Drift Lead");
        ASSERT_TRUE (author->getProject().saveToFile (root.getChildFile ("demo_projects/DeepSpaceDrift.ovi")));
    }
    resources::setFactoryContentFolder (root);
    const juce::ScopeGuard forgetFolder { [] { resources::setFactoryContentFolder ({}); } };

    std::vector<dialogs::PickRequest> requests;
    dialogs::setPicker ([&requests] (const dialogs::PickRequest& request, std::function<void (const juce::Array<juce::URL>&)> reply)
                        {
                            requests.push_back (request);
                            reply ({});
                        });
    // Gives the location proposed by a single Save As. If there was no dialog, or more than one,
    // it returns an empty file, which cannot match the expected path.
    const auto firstSaveAsStart = [&requests] (MainComponent& main)
    {
        requests.clear();
        main.saveProject (true);
        return requests.size() == 1 ? requests[0].initialLocation : juce::File();
    };

    auto main = makeMain();
    // This factory folder has a single demo, so its index is 0.
    main->loadDemoProject (0);
    ASSERT_EQ (main->getStatusText(), "Demo: Deep Space Drift");
    EXPECT_EQ (firstSaveAsStart (*main), documents.getChildFile ("Untitled.ovi"));
    EXPECT_FALSE (recentText().contains ("DeepSpaceDrift")) << recentText();

    // A recent list from an older run that names a file in the temporary folder.
    const auto leftover = UserTempRoot::get().getChildFile ("Old Demo.ovi");
    // Saving there is a short way to get a recent entry that points into the temporary folder. The
    // new project then has no file, so the dialogs have to choose a folder by themselves and must
    // pass over this one.
    ASSERT_TRUE (main->saveProjectTo (leftover));
    main->newProject();
    ASSERT_TRUE (recentText().contains ("Old Demo.ovi"));
    EXPECT_EQ (firstSaveAsStart (*main), documents.getChildFile ("Untitled.ovi"));
    main->openProject();
    // The list was last cleared in firstSaveAsStart, so entry 0 is that Save As and entry 1 is the
    // Open dialog just shown.
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[1].initialLocation, documents);
}

TEST_F (Lifecycle, SaveAndSaveAsWriteThePickedFileAndMarkItSaved)
{
    auto main = makeMain();
    addPattern (*main, "Keys");
    ASSERT_TRUE (main->writeRecoveryCopy());
    // The path is taken now because the name of the recovery file depends on the project's path;
    // after the save, getRecoveryFile would no longer lead to the untitled copy.
    const auto untitledCopy = main->getRecoveryFile();
    ASSERT_TRUE (untitledCopy.existsAsFile());

    // Untitled: the picker is asked; ".ovi" is added to the picked name.
    answerWith (documents.getChildFile ("Song"));
    main->saveProject();
    EXPECT_EQ (pickerCalls, 1);
    const auto song = documents.getChildFile ("Song.ovi");
    ASSERT_TRUE (song.existsAsFile());
    EXPECT_EQ (main->getCurrentProjectFile(), song);
    EXPECT_FALSE (main->getUndoHistory().isModified());
    EXPECT_EQ (main->makeWindowTitle(), "Orvel v1.3.2 - Song");
    EXPECT_EQ (main->getStatusText(), "Saved: Song.ovi");
    // Files below the projects folder are stored with a token in place of that folder, so the
    // entry does not contain the full path of the temporary home.
    EXPECT_EQ (recentText(), "$ORVELDOCS/Song.ovi");
    // Once the work is in a real file, the copy made while it was untitled must be gone, or the
    // next start would offer work that is already saved.
    EXPECT_FALSE (untitledCopy.existsAsFile());

    // Save writes to the file without asking; Save As asks, and a cancelled pick writes nothing.
    addPattern (*main, "Bass");
    main->saveProject();
    EXPECT_EQ (pickerCalls, 1);
    EXPECT_FALSE (main->getUndoHistory().isModified());
    EXPECT_TRUE (song.loadFileAsString().contains ("Bass"));
    // An empty answer is a cancelled dialog. The true argument asks for a file even though the
    // project has one, so the call count goes up while the current file stays.
    pickerAnswer.clear();
    main->saveProject (true);
    EXPECT_EQ (pickerCalls, 2);
    EXPECT_EQ (main->getCurrentProjectFile(), song);

    // A failed write marks nothing saved.
    addPattern (*main, "Drums");
    // A plain file stands where the next path needs a folder, so "a file/Inside.ovi" cannot be
    // created. That makes the write fail without relying on permissions.
    ASSERT_TRUE ((documents.getChildFile ("a file")).replaceWithText ("x"));
    answerWith (documents.getChildFile ("a file/Inside.ovi"));
    main->saveProject (true);
    EXPECT_TRUE (main->getStatusText().startsWith ("Could not save Inside.ovi")) << main->getStatusText();
    // After the failed write the project still belongs to Song.ovi, still counts as modified, and
    // the recent list has not gained the file that was not written.
    EXPECT_TRUE (main->getUndoHistory().isModified());
    EXPECT_EQ (main->getCurrentProjectFile(), song);
    EXPECT_TRUE (main->makeWindowTitle().endsWith (" *"));
    EXPECT_EQ (recentText(), "$ORVELDOCS/Song.ovi");
}

// The continuation stands for whatever the user wanted to do next, such as opening another
// project. It may run at once when nothing is unsaved, must not run when the save is cancelled,
// and runs after a save that succeeded.
TEST_F (Lifecycle, ThePromptSavesBeforeGoingOnAndStopsWhenTheSaveDoesNot)
{
    auto main = makeMain();
    int continued = 0;
    main->promptToSaveIfDirty ([&continued] { ++continued; });   // nothing unsaved: no question
    EXPECT_EQ (continued, 1);

    addPattern (*main, "Keys");
    main->askAboutUnsavedChanges = [] (std::function<void (MainComponent::UnsavedChoice)> answer)
    { answer (MainComponent::UnsavedChoice::save); };
    pickerAnswer.clear();   // the save dialog is cancelled
    // The user chose to save but then cancelled the dialog. The count stays at 1, because going on
    // would throw away the work they asked to keep.
    main->promptToSaveIfDirty ([&continued] { ++continued; });
    EXPECT_EQ (continued, 1);
    EXPECT_TRUE (main->getUndoHistory().isModified());

    answerWith (documents.getChildFile ("Kept.ovi"));
    main->promptToSaveIfDirty ([&continued] { ++continued; });
    EXPECT_EQ (continued, 2);
    EXPECT_TRUE ((documents.getChildFile ("Kept.ovi")).existsAsFile());
    EXPECT_FALSE (main->getUndoHistory().isModified());
}

TEST_F (Lifecycle, AnUndoStepThatCannotBeRestoredKeepsTheProjectAndSaysSo)
{
    TempFolder folder;
    auto main = makeMain();
    addPattern (*main, "Keys");
    ASSERT_TRUE (main->saveProjectTo (folder / "Keys.ovi"));
    ASSERT_TRUE (main->loadProject (folder / "Keys.ovi"));
    addPattern (*main, "Bass");
    const auto before = projectContent (*main);

    // One tree has the wrong type, the other the right type with a schema version above the
    // supported one. Both have to be turned down before the open project is touched.
    for (const auto& bad : { juce::ValueTree ("SomethingElse"),
                             juce::ValueTree ("OrvelProject").setProperty ("schemaVersion", 99, nullptr) })
    {
        EXPECT_FALSE (main->restoreProjectState (bad));
        EXPECT_EQ (projectContent (*main), before);
        EXPECT_TRUE (main->getStatusText().startsWith ("Could not restore the project")) << main->getStatusText();
        // The boxes for Mixer, Keys and Bass are still there, so the canvas was not emptied ahead
        // of the refusal.
        EXPECT_EQ (main->getCanvas()->getNodeBoxes().size(), 3u);
    }
}

//==============================================================================
TEST_F (Lifecycle, TheRecentListKeepsTenUsableEntriesAndForgetsMissingOnes)
{
    TempFolder folder;
    // Starts with three entries that must be skipped: an empty line, a path that climbs out of its
    // folder with "..", and a device. None of them may use up one of the ten places.
    juce::StringArray lines { "", folder.get().getFullPathName() + "/../escape.ovi", "/dev/sda" };
    // Eleven real files, one more than the list keeps, with blank lines between them. p1 to p10
    // are expected in the order they were written, and p11 falls off the end.
    for (int i = 1; i <= 11; ++i)
    {
        ASSERT_TRUE ((folder / ("p" + juce::String (i) + ".ovi")).replaceWithText ("x"));
        lines.add ((folder / ("p" + juce::String (i) + ".ovi")).getFullPathName());
        lines.add ("");
    }
    const auto recent = getApplicationDataFolder().getChildFile ("recent.txt");
    ASSERT_TRUE (recent.create());
    ASSERT_TRUE (recent.replaceWithText (lines.joinIntoString ("\n")));

    auto main = makeMain();
    // A reference to the component's own list, so the later checks on it see the entry disappear
    // without fetching it again.
    const auto& list = main->getRecentFiles();
    ASSERT_EQ (list.getNumFiles(), 10);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (list.getFile (i), folder / ("p" + juce::String (i + 1) + ".ovi"));

    ASSERT_TRUE ((folder / "p1.ovi").deleteFile());
    main->setStatusText ("before");
    // Choosing an entry whose file is gone removes it from memory and from disk, leaving nine with
    // p2 first. Looking for "p1.ovi" in the text is exact enough, since "p10.ovi" does not contain
    // it.
    main->openRecentFile (folder / "p1.ovi");
    EXPECT_EQ (main->getStatusText(), "File not found: p1.ovi");
    EXPECT_EQ (list.getNumFiles(), 9);
    EXPECT_FALSE (recent.loadFileAsString().contains ("p1.ovi"));
    EXPECT_TRUE (recent.loadFileAsString().startsWith ((folder / "p2.ovi").getFullPathName()));

    main->clearRecentFiles();
    EXPECT_EQ (recent.loadFileAsString(), "");
}

TEST_F (Lifecycle, PreferencesAreReadAtStartAndWrittenAtTheEnd)
{
    const auto file = getApplicationDataFolder().getChildFile ("preferences.xml");
    ASSERT_TRUE (file.create());
    // The stored panel width of 900 is more than the component accepts and is read as 700. The
    // file has to exist before the component is made, because preferences are read at the start.
    ASSERT_TRUE (file.replaceWithText ("<OrvelPreferences modPanelVisible=\"1\" modPanelWidth=\"900\" checkForUpdatesOnLaunch=\"0\" "
                                       "askToSendCrashReports=\"0\" countInEnabled=\"1\" welcomeShown=\"1\"/>"));
    {
        auto main = makeMain();
        EXPECT_TRUE (main->isModulationPanelVisible());
        EXPECT_EQ (main->getModulationPanelWidth(), 700);
        EXPECT_FALSE (main->getAskToSendCrashReports());
    }
    // Read after the scope above has ended, since going away is what writes the preferences. The
    // limited width of 700 is stored, and settings the test did not touch come back unchanged.
    const auto written = juce::parseXML (file);
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->getIntAttribute ("modPanelWidth"), 700);
    EXPECT_EQ (written->getIntAttribute ("modPanelVisible"), 1);
    EXPECT_EQ (written->getIntAttribute ("checkForUpdatesOnLaunch"), 0);
    EXPECT_EQ (written->getIntAttribute ("countInEnabled"), 1);
    EXPECT_EQ (written->getIntAttribute ("welcomeShown"), 1);
    EXPECT_FALSE (written->hasAttribute ("windowW"));   // no window around it
}

TEST_F (Lifecycle, SettingsChosenInTheMenusAreWrittenAtOnce)
{
    struct Case
    {
        // The position of the menu in the menu bar, and the command chosen in it. menuItemSelected
        // takes them the other way round, with the item first.
        int menu, item;
        const char* attribute;
    };
    const Case cases[] = {
        { 0, OrvelMenuModel::countInId, "countInEnabled" },
        { 3, OrvelMenuModel::updatesAtStartupId, "checkForUpdatesOnLaunch" },
        { 3, OrvelMenuModel::askCrashReportsId, "askToSendCrashReports" },
    };
    const auto file = getApplicationDataFolder().getChildFile ("preferences.xml");
    auto main = makeMain();
    auto& model = main->getMenuModel();
    const auto names = model.getMenuBarNames();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attribute);
        // The menu is built again for each look, so the two results show the tick before and after
        // the choice and not one shared item.
        const auto before = findMenuItem (model.getMenuForIndex (c.menu, names[c.menu]), c.item);
        ASSERT_TRUE (before.has_value() && before->enabled);

        model.menuItemSelected (c.item, c.menu);
        const auto after = findMenuItem (model.getMenuForIndex (c.menu, names[c.menu]), c.item);
        ASSERT_TRUE (after.has_value());
        EXPECT_NE (after->ticked, before->ticked);

        // Stored while the window is still open, so a crash later keeps the choice.
        const auto written = juce::parseXML (file);
        ASSERT_NE (written, nullptr);
        // The fallback is the opposite of the expected value, so an attribute missing from the
        // file fails the check instead of passing by default.
        EXPECT_EQ (written->getBoolAttribute (c.attribute, ! after->ticked), after->ticked);
    }
}

//==============================================================================
TEST_F (Lifecycle, ACopyIsWrittenOnceAMinuteWhileTheProjectIsModified)
{
    auto main = makeMain();
    const auto copy = getRecoveryFolder().getChildFile ("untitled.ovi.recovery");
    // Calls the timer by hand, so no time has to pass. Two whole periods with nothing unsaved must
    // leave no copy, and they end on a period boundary, so the next copy is due a full period
    // after the edit.
    for (int tick = 0; tick < 2 * MainComponent::recoveryHookTicks; ++tick)
        main->timerCallback();
    EXPECT_FALSE (copy.exists()) << "nothing unsaved";

    addPattern (*main, "Keys");
    // Stops one tick short of the period. The copy may not exist yet, and the single call that
    // follows must write it, which pins the interval from both sides.
    for (int tick = 0; tick < MainComponent::recoveryHookTicks - 1; ++tick)
        main->timerCallback();
    EXPECT_FALSE (copy.exists());
    main->timerCallback();
    ASSERT_TRUE (copy.existsAsFile());
    EXPECT_TRUE (copy.loadFileAsString().contains ("Keys"));
}

// Goes through both answers to the offer. A copy of a saved project is declined and deleted; a
// copy of an untitled project is accepted and comes back without a file and marked as modified, so
// the user still has to save it.
TEST_F (Lifecycle, AtStartACopyIsOfferedAndRestoredUntitledAndModifiedOrDeleted)
{
    const auto saved = documents.getChildFile ("Night.ovi");
    juce::File titledCopy;
    {
        auto main = makeMain();
        addPattern (*main, "Keys");
        ASSERT_TRUE (main->saveProjectTo (saved));
        addPattern (*main, "Unsaved edit");
        ASSERT_TRUE (main->writeRecoveryCopy());
        titledCopy = main->getRecoveryFile();
        // The name of the copy is a hash of the project's stored path, with the token for the
        // projects folder, so copies of different projects can lie side by side in one folder.
        EXPECT_EQ (titledCopy.getFileName(), hashPathTextAsHex ("$ORVELDOCS/Night.ovi") + ".ovi.recovery");
    }   // still modified: the copy stays
    ASSERT_TRUE (titledCopy.existsAsFile());
    // Moves the saved file five minutes into the past, so the copy is newer by a clear margin.
    // Both were written moments apart, too close to rely on their file times.
    ASSERT_TRUE (saved.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::minutes (5)));

    // Declining deletes it.
    {
        // Built without makeMain, whose handler would leave the offer unanswered.
        auto main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
        juce::String offered;
        main->askToRestoreRecovery = [&offered] (const juce::String& message, std::function<void (bool)> answer)
        {
            offered = message;
            answer (false);
        };
        // The offer comes through the message loop and not from the constructor, which is why the
        // handler can be set after construction. Nothing is offered until messages are pumped.
        pumpUiMessages (50);
        EXPECT_TRUE (offered.contains ("\"Night.ovi\"")) << offered;
        EXPECT_FALSE (titledCopy.exists());
    }

    // Accepting shows the edit in an untitled, modified project.
    {
        auto main = makeMain();
        addPattern (*main, "Keys");
        addPattern (*main, "Unsaved edit");
        // The component goes away with the project still modified, so the untitled copy stays
        // behind for the next start.
        ASSERT_TRUE (main->writeRecoveryCopy());
    }
    const auto untitledCopy = getRecoveryFolder().getChildFile ("untitled.ovi.recovery");
    ASSERT_TRUE (untitledCopy.existsAsFile());
    auto main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
    main->askToRestoreRecovery = [] (const juce::String&, std::function<void (bool)> answer) { answer (true); };
    pumpUiMessages (50);
    // Shows that the restored nodes replaced the default project instead of being added to it:
    // there is one mixer, followed by the two recovered patterns.
    EXPECT_EQ (nodeNames (*main).joinIntoString (","), "Mixer,Keys,Unsaved edit");
    EXPECT_EQ (main->getCurrentProjectFile(), juce::File());
    EXPECT_TRUE (main->getUndoHistory().isModified());
    EXPECT_EQ (main->makeWindowTitle(), "Orvel v1.3.2 *");
    EXPECT_EQ (main->getStatusText(), "Restored unsaved work");
}

TEST_F (Lifecycle, BrokenCopiesAndCopiesOfProjectsFromElsewhereAreIgnoredWithAWarning)
{
    const auto folder = getRecoveryFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto broken = folder.getChildFile ("untitled.ovi.recovery");
    // Cut off in the middle, so it does not parse as XML.
    ASSERT_TRUE (broken.replaceWithText ("<OrvelProject><Nodes>"));
    const juce::String otherPath ("/home/someone-else/Documents/Orvel/Theirs.ovi");
    // The file name matches the hash of the path stored inside, and the contents are well formed.
    // What is left to object to is the path, which lies outside this user's home.
    const auto foreign = folder.getChildFile (hashPathTextAsHex (otherPath) + ".ovi.recovery");
    ASSERT_TRUE (foreign.replaceWithText ("<OrvelProject schemaVersion=\"4\" orvelRecoveryOf=\"" + otherPath + "\"><Nodes/></OrvelProject>"));

    // Counted before the component is made, because the warnings are logged while it looks for
    // copies. The path of each file in its temporary home keeps the two counts apart.
    const int brokenWarnings = countLogLines ("WARN", "Ignored a broken recovery file: " + broken.getFullPathName());
    const int foreignWarnings = countLogLines ("WARN", foreign.getFullPathName());
    auto main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
    int offers = 0;
    main->askToRestoreRecovery = [&offers] (const juce::String&, std::function<void (bool)>) { ++offers; };
    pumpUiMessages (50);
    EXPECT_EQ (offers, 0);
    EXPECT_EQ (countLogLines ("WARN", "Ignored a broken recovery file: " + broken.getFullPathName()), brokenWarnings + 1);
    EXPECT_EQ (countLogLines ("WARN", foreign.getFullPathName()), foreignWarnings + 1);
    // Ignoring is not declining: both files must remain on disk, as the user was not asked about
    // them.
    EXPECT_TRUE (broken.existsAsFile() && foreign.existsAsFile());
}

} // namespace orvel::test::mainComponentProjectLifecycleTest
