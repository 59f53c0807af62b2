// Patches from the window: damaged and foreign files refused in the status line, a selection
// exported through the save dialog and imported back through the open dialog with its cables
// and modulation, a second import kept apart from the first (each its own undo step), the same
// graph again in a fresh project, and a patch without modulation leaving the matrix alone.

#include "composition/modulation/LFOSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/nodes/MixerNode.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/PatternTestSupport.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/main/MainWindowFixture.h"
#include "ui/main/commands/OrvelMenuModel.h"
#include "ui/main/PatchActions.h"

#include <map>
#include <set>
#include <tuple>

namespace orvel::test::patchActionsTest
{
namespace
{

// Runs patch export and import through a real main window, with the file dialogs replaced by a
// picker that answers by itself. The project and canvas are asked for through main at each use
// instead of being kept, so the helpers also hold after newProject or an undo.
struct WindowPatches : MainWindowFixture
{
    OrvelProject& project() { return main->getProject(); }
    NodeCanvas& canvas() { return *main->getCanvas(); }

    // Goes through the window's own command and takes the last node of the project as the new one,
    // which relies on new nodes being appended. The project keeps ownership; the returned pointer
    // is only borrowed.
    CompositionNode* addHumanize()
    {
        main->addTransformerOfKind ("Humanize");
        return project().getNodes().back().get();
    }

    // Clears the old selection first, so that exactly the given nodes are exported. Each node
    // needs its box on the canvas by now, which is why the tests call refreshCanvas before
    // selecting.
    void select (std::initializer_list<CompositionNode*> nodes)
    {
        canvas().clearSelection();
        for (auto* node : nodes)
            canvas().addToSelection (canvas().findComponentForNode (node));
    }

    /** Answers the next file dialog with that file, noting the request. */
    void answerDialogsWith (const juce::File& file)
    {
        // The picker stays in place after answering, so one call serves an export and the imports
        // after it with the same file. It answers inside the request itself, which lets the tests
        // check the outcome on the next line without waiting for messages.
        dialogs::setPicker ([this, file] (const dialogs::PickRequest& request, std::function<void (const juce::Array<juce::URL>&)> answer)
                            {
                                requests.push_back (request);
                                answer (juce::Array<juce::URL> { juce::URL (file) });
                            });
    }

    void TearDown() override
    {
        // The picker holds a pointer to this fixture and writes to requests. It is taken out
        // before the window goes, or a dialog in a later test would call into a fixture that no
        // longer exists.
        dialogs::setPicker ({});
        MainWindowFixture::TearDown();
    }

    // Kept in the order the dialogs were asked for, so in the export and import test entry 0 is
    // the save dialog and entry 1 the first open dialog.
    std::vector<dialogs::PickRequest> requests;
};

TEST_F (WindowPatches, DamagedAndForeignFilesAreRefused)
{
    struct Case { const char* text; const char* status; };
    // The texts get further one after the other: not XML, XML with another root, the right root
    // with no Nodes or with empty Nodes, and at last a list with entries that still fails. That
    // last one must not leave half an import behind, which the node count in the loop would show.
    const Case cases[] {
        { "not xml at all <", "Invalid patch file" },
        { "<OrvelClipboard><Nodes><CompositionNode type=\"0\"/></Nodes></OrvelClipboard>", "Not a valid Orvel patch file" },
        { "<OrvelPatch/>", "Patch contains no nodes" },
        { "<OrvelPatch><Nodes/></OrvelPatch>", "Patch contains no nodes" },
        { "<OrvelPatch><Nodes><CompositionNode type=\"5\"/><CompositionNode type=\"999\"/></Nodes></OrvelPatch>", "Patch import failed" },
    };
    // Both are taken once, before the first file, so anything a refused file adds stays visible in
    // the checks that follow it.
    const auto nodesBefore = project().getNodes().size();
    const auto matrixBefore = project().getModulationMatrix().toValueTree().toXmlString();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto file = files.get().getChildFile ("damaged.ovpatch");
        ASSERT_TRUE (file.replaceWithText (c.text));
        EXPECT_FALSE (PatchActions (*main).importFile (file));
        EXPECT_EQ (main->getStatusText(), c.status);
        EXPECT_EQ (project().getNodes().size(), nodesBefore);
    }
    // A file that does not exist gets the same message as one that cannot be parsed. The last case
    // left "Patch import failed" in the status line, so the text checked here must have been set
    // by this call.
    EXPECT_FALSE (PatchActions (*main).importFile (files.get().getChildFile ("missing.ovpatch")));
    EXPECT_EQ (main->getStatusText(), "Invalid patch file");
    EXPECT_EQ (project().getModulationMatrix().toValueTree().toXmlString(), matrixBefore);
}

// The graph is a chain of pattern, humanize and outside, of which only the first two are exported.
// The cable and the LFO that belong to outside are there to show what must be left behind.
TEST_F (WindowPatches, AnExportedSelectionComesBackWithItsCablesAndModulation)
{
    main->addPattern();
    auto* pattern = project().getNodes().back().get();
    auto* humanize = addHumanize();
    auto* outside = addHumanize();
    for (auto [from, to] : { std::pair { pattern, humanize }, std::pair { humanize, outside } })
    {
        const NodeConnection cable { from->getId(), to->getId(), 0, 0 };
        // The same cable is entered at both ends, as an output of the source and an input of the
        // target; with one half missing the two nodes would disagree about being connected.
        from->addOutputConnection (cable);
        to->addInputConnection (cable);
    }
    // An LFO on the exported Humanize, and one on the node left outside, made as the matrix
    // panel makes them.
    auto& matrix = project().getModulationMatrix();
    for (auto* target : { humanize, outside })
    {
        auto* lfo = matrix.addLFOSource ("LFO");
        ASSERT_NE (lfo, nullptr);
        // A route names its target as the node's id, a colon and the parameter. Since an imported
        // node gets a new id, the import has to rewrite this text, or the copied route would still
        // point at the original node.
        ASSERT_FALSE (matrix.addRoute (lfo->id, target->getIdText() + ":timing", 0.5f).isNull());
    }
    ASSERT_EQ (matrix.getNumSources(), 2);
    main->refreshCanvas (true);

    const auto file = files.get().getChildFile ("chain.ovpatch");
    answerDialogsWith (file);
    select ({ pattern, humanize });
    main->getMenuModel().later.exportSelection();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_TRUE (requests[0].saving);
    EXPECT_EQ (requests[0].patterns, "*.ovpatch");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (main->getStatusText(), "Exported 2 nodes to chain.ovpatch");

    // Taken after the export and before the import, so the differences below belong to the import
    // alone.
    const auto nodesBefore = project().getNodes().size();
    const auto stepBefore = main->getUndoHistory().getCurrentIndex();
    main->getMenuModel().later.importPatch();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_FALSE (requests[1].saving);
    EXPECT_EQ (requests[1].title, "Import Patch");
    EXPECT_EQ (main->getStatusText(), "Imported 2 nodes from patch");
    ASSERT_EQ (project().getNodes().size(), nodesBefore + 2);
    EXPECT_EQ (main->getUndoHistory().getCurrentIndex(), stepBefore + 1) << "the import is one undo step of its own";

    // Imported nodes are appended in the order of the chain, so the old node count is the index of
    // the new Pattern and the next index is the new Humanize.
    auto* newPattern = project().getNodes()[nodesBefore].get();
    auto* newHumanize = project().getNodes()[nodesBefore + 1].get();
    EXPECT_NE (dynamic_cast<Pattern*> (newPattern), nullptr);
    EXPECT_TRUE (linked (newPattern, newHumanize, 0)) << "the cable inside the selection";
    EXPECT_EQ (newHumanize->getOutputs().size(), 0u) << "the cable to the node left outside is pruned";

    // Two sources were there and one came with the patch. Had the LFO of the outside node been
    // exported as well, this would be 4.
    ASSERT_EQ (matrix.getNumSources(), 3) << "only the exported node's LFO comes along";
    const auto all = matrix.getRoutes();
    int toCopy = 0;
    for (const auto& r : all)
        toCopy += r.targetId == newHumanize->getIdText() + ":timing" ? 1 : 0;
    // Exactly one route must aim at the new Humanize's id: 0 would mean the route was lost or
    // still aims at the original, 2 that it was copied twice.
    EXPECT_EQ (toCopy, 1);

    // A second import makes its own nodes, sources and routes.
    main->getMenuModel().later.importPatch();
    // The counts add up over both imports: 2 + 2 new nodes, and 2 + 1 + 1 sources and as many
    // routes. A second import that reused the first one's LFO would stop at 3 sources.
    EXPECT_EQ (project().getNodes().size(), nodesBefore + 4);
    EXPECT_EQ (matrix.getNumSources(), 4);
    EXPECT_EQ (matrix.getRoutes().size(), 4u);

    // Undo takes back the second import alone: its nodes, its source and its route.
    main->undo();
    EXPECT_EQ (project().getNodes().size(), nodesBefore + 2);
    EXPECT_EQ (project().getModulationMatrix().getNumSources(), 3);
    EXPECT_EQ (project().getModulationMatrix().getRoutes().size(), 3u);
}

// Describes the project as text without ids, exports it, starts a new project, imports the file
// and compares the two descriptions. Anything that the patch file drops or changes shows up as a
// difference.
TEST_F (WindowPatches, AnExportedSelectionImportedIntoAFreshProjectIsTheSameGraph)
{
    main->addPattern();
    auto* pattern = dynamic_cast<Pattern*> (project().getNodes().back().get());
    ASSERT_NE (pattern, nullptr);
    pattern->addNote (makeNote (0.0, 0.5, 60, 0.9f));
    pattern->addNote (makeNote (1.5, 0.25, 67, 0.4f));
    auto* humanize = addHumanize();
    auto* second = addHumanize();
    // The two Humanize nodes differ in the parameter they set, and below the two LFOs differ in
    // what they change, so state that is lost or swapped between them shows in the comparison.
    humanize->setParameterValue ("timing", 0.35f);
    second->setParameterValue ("velocity", 0.8f);
    using Cable = std::tuple<CompositionNode*, CompositionNode*, int>;
    for (auto [from, to, port] : { Cable { pattern, humanize, 0 }, Cable { humanize, second, 0 } })
    {
        const NodeConnection cable { from->getId(), to->getId(), 0, port };
        from->addOutputConnection (cable);
        to->addInputConnection (cable);
    }
    auto& matrix = project().getModulationMatrix();
    auto* wobble = matrix.addLFOSource ("Wobble");
    auto* drift = matrix.addLFOSource ("Drift");
    ASSERT_TRUE (wobble != nullptr && drift != nullptr);
    wobble->setFrequency (3.5f);
    drift->setWaveform (2);
    ASSERT_FALSE (matrix.addRoute (wobble->id, humanize->getIdText() + ":timing", 0.4f).isNull());
    ASSERT_FALSE (matrix.addRoute (drift->id, second->getIdText() + ":velocity", -0.3f).isNull());
    main->refreshCanvas (true);

    /** What a graph is, without the ids and places that a copy gives anew. */
    struct Graph
    {
        // Sets make the comparison independent of order, and multisets still count equal entries,
        // so a node or cable imported twice is not hidden.
        std::multiset<juce::String> nodes, cables, sources, routes;
    };
    const auto graphOf = [this]
    {
        Graph g;
        // Names stand in for ids, which change on import. The map is filled in a loop of its own,
        // because a cable may lead to a node that comes later in the list. Nodes sharing a name
        // would read alike here.
        std::map<juce::String, juce::String> nameOfId;
        for (const auto& node : project().getNodes())
            nameOfId[node->getIdText()] = node->name;
        for (const auto& node : project().getNodes())
        {
            // The Mixer is not part of the exported selection. Leaving it out also lets the check
            // after newProject expect no nodes at all.
            if (dynamic_cast<MixerNode*> (node.get()) != nullptr)
                continue;
            // A ValueTree is a handle to shared data, so the properties are removed from a deep
            // copy and cannot vanish from a state held elsewhere.
            auto state = node->saveState().createCopy();
            for (const auto* key : { "id", "posX", "posY" })
                state.removeProperty (key, nullptr);
            // Connections refer to nodes by id and would differ after every import; the cables are
            // compared on their own below, by names and ports.
            state.removeChild (state.getChildWithName ("Connections"), nullptr);
            g.nodes.insert (state.toXmlString());
            for (const auto& c : node->getOutputs())
                g.cables.insert (node->name + ":" + juce::String (c.sourcePort) + " -> " + nameOfId[c.targetId.toString()]
                                 + ":" + juce::String (c.targetPort));
        }
        auto& m = project().getModulationMatrix();
        std::map<juce::String, juce::String> sourceNames;
        for (int i = 0; i < m.getNumSources(); ++i)
        {
            auto* source = m.getSource (i);
            sourceNames[source->id.toString()] = source->name;
            auto state = source->toValueTree().createCopy();
            state.removeProperty ("id", nullptr);
            g.sources.insert (state.toXmlString());
        }
        for (const auto& r : m.getRoutes())
        {
            // The part before the colon is the node's id and is turned into a name, the part after
            // it is the parameter. The first route thus reads "Wobble -> ", the node's name,
            // ":timing depth 0.4".
            const auto node = r.targetId.upToFirstOccurrenceOf (":", false, false);
            g.routes.insert (sourceNames[r.sourceId.toString()] + " -> " + nameOfId[node] + ":"
                             + r.targetId.fromFirstOccurrenceOf (":", false, false) + " depth " + juce::String (r.depth)
                             + (r.bipolar ? " bipolar" : "") + (r.bypassed ? " bypassed" : ""));
        }
        return g;
    };
    // The description holds only strings, so it outlives the nodes it was taken from. The sizes
    // are asserted because two empty graphs would also compare as equal.
    const auto exported = graphOf();
    ASSERT_EQ (exported.nodes.size(), 3u);
    ASSERT_EQ (exported.cables.size(), 2u);
    ASSERT_EQ (exported.sources.size(), 2u);
    ASSERT_EQ (exported.routes.size(), 2u);

    const auto file = files.get().getChildFile ("whole.ovpatch");
    answerDialogsWith (file);
    select ({ pattern, humanize, second });
    main->getMenuModel().later.exportSelection();
    ASSERT_TRUE (file.existsAsFile());

    // The project has unsaved changes, so the question is answered in advance with discard;
    // newProject can then finish within the call.
    main->askAboutUnsavedChanges = [] (std::function<void (MainComponent::UnsavedChoice)> reply)
    { reply (MainComponent::UnsavedChoice::discard); };
    main->newProject();
    ASSERT_EQ (main->getStatusText(), "New project created");
    // With the new project shown to be empty, whatever is found after the import can only have
    // come from the file.
    ASSERT_TRUE (graphOf().nodes.empty());
    ASSERT_EQ (project().getModulationMatrix().getNumSources(), 0);

    // The picker set before the export is still in place and hands over the same file.
    main->getMenuModel().later.importPatch();
    EXPECT_EQ (main->getStatusText(), "Imported 3 nodes from patch");
    const auto imported = graphOf();
    EXPECT_EQ (imported.nodes, exported.nodes) << "kinds, names and states";
    EXPECT_EQ (imported.cables, exported.cables) << "cables with their ports";
    EXPECT_EQ (imported.sources, exported.sources);
    EXPECT_EQ (imported.routes, exported.routes);
}

TEST_F (WindowPatches, APatchWithoutModulationLeavesTheMatrixAsItWas)
{
    main->addPattern();
    auto* mine = project().getNodes().back().get();
    auto& matrix = project().getModulationMatrix();
    auto* lfo = matrix.addLFOSource ("Mine");
    ASSERT_NE (lfo, nullptr);
    // The route goes to whichever parameter the Pattern lists first, so this needs a Pattern to
    // have at least one.
    ASSERT_FALSE (matrix.addRoute (lfo->id, mine->getIdText() + ":" + mine->getParameters().front().id, 0.5f).isNull());
    const auto matrixBefore = matrix.toValueTree().toXmlString();

    // A patch file of one Pattern and nothing else, as another program might write it.
    Pattern written;
    // This Pattern is built outside the project and only its saved state goes into the file, so it
    // does not count in nodesBefore.
    written.name = "Written";
    written.addNote (makeNote (0.0, 1.0, 64));
    juce::ValueTree patch ("OrvelPatch"), nodes ("Nodes");
    nodes.appendChild (written.saveState(), nullptr);
    patch.appendChild (nodes, nullptr);
    const auto file = files.get().getChildFile ("plain.ovpatch");
    ASSERT_TRUE (file.replaceWithText (patch.toXmlString()));

    const auto nodesBefore = project().getNodes().size();
    answerDialogsWith (file);
    main->getMenuModel().later.importPatch();
    EXPECT_EQ (main->getStatusText(), "Imported 1 nodes from patch");
    EXPECT_EQ (project().getNodes().size(), nodesBefore + 1);
    // The whole matrix is compared as text, ids included, so even an LFO removed and made again
    // with the same settings would be noticed.
    EXPECT_EQ (matrix.toValueTree().toXmlString(), matrixBefore);
}

} // namespace
} // namespace orvel::test::patchActionsTest
