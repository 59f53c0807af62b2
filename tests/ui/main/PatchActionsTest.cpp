// Patches from the window: damaged and foreign files refused in the status line, a selection
// exported through the save dialog and imported back through the open dialog with its cables
// and modulation, and a second import kept apart from the first.

#include "composition/modulation/LFOSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/sources/Pattern.h"
#include "core/project/PatchModulation.h"
#include "ui/canvas/NodeComponent.h"
#include "ui/main/MainWindowFixture.h"
#include "ui/main/OrvelMenuModel.h"
#include "ui/main/PatchActions.h"

namespace orvel::test::patchActionsTest
{
namespace
{

struct WindowPatches : MainWindowFixture
{
    OrvelProject& project() { return main->getProject(); }
    NodeCanvas& canvas() { return *main->getCanvas(); }

    // The node is taken from the end of the project's list, so nothing else may be added between
    // these two lines. The project keeps ownership; the pointer is only borrowed.
    CompositionNode* addHumanize()
    {
        main->addTransformerOfKind ("Humanize");
        return project().getNodes().back().get();
    }

    // Replaces the selection rather than adding to it. Each node is looked up by its component on
    // the canvas, so it needs one by now; the export test refreshes the canvas before it selects.
    void select (std::initializer_list<CompositionNode*> nodes)
    {
        canvas().clearSelection();
        for (auto* node : nodes)
            canvas().addToSelection (canvas().findComponentForNode (node));
    }

    /** Answers the next file dialog with that file, noting the request. */
    void answerDialogsWith (const juce::File& file)
    {
        // The answer is given inside the call that opens the dialog, so a test can check the
        // outcome straight after the menu operation. The picker stays in place and gives the same
        // file to each request until TearDown, which lets one call serve the export and both
        // imports.
        dialogs::setPicker ([this, file] (const dialogs::PickRequest& request, std::function<void (const juce::Array<juce::URL>&)> answer)
                            {
                                requests.push_back (request);
                                answer (juce::Array<juce::URL> { juce::URL (file) });
                            });
    }

    void TearDown() override
    {
        // The picker holds this fixture's pointer and is kept outside the fixture, so it is
        // emptied before the fixture goes.
        dialogs::setPicker ({});
        MainWindowFixture::TearDown();
    }

    // One entry for each dialog opened, in order: in the export test [0] is the save dialog and
    // [1] the first import.
    std::vector<dialogs::PickRequest> requests;
};

TEST_F (WindowPatches, DamagedAndForeignFilesAreRefused)
{
    struct Case { const char* text; const char* status; };
    // The cases get further one by one: text that does not parse, a foreign root tag, the right
    // root without nodes in two forms, and at last a well-formed patch with two node entries. That
    // last one must add nothing at all, so a failed import may not keep a part of the patch.
    const Case cases[] {
        { "not xml at all <", "Invalid patch file" },
        { "<OrvelClipboard><Nodes><CompositionNode type=\"0\"/></Nodes></OrvelClipboard>", "Not a valid Orvel patch file" },
        { "<OrvelPatch/>", "Patch contains no nodes" },
        { "<OrvelPatch><Nodes/></OrvelPatch>", "Patch contains no nodes" },
        { "<OrvelPatch><Nodes><CompositionNode type=\"5\"/><CompositionNode type=\"999\"/></Nodes></OrvelPatch>", "Patch import failed" },
    };
    const auto nodesBefore = project().getNodes().size();
    // Compared as text at the end, so a change to any serialised source or route shows up, not
    // just a change in their number.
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
    // A missing file gets the same message as an unreadable one. The last case above left "Patch
    // import failed" in the status line, so the text checked here has to be set anew.
    EXPECT_FALSE (PatchActions (*main).importFile (files.get().getChildFile ("missing.ovpatch")));
    EXPECT_EQ (main->getStatusText(), "Invalid patch file");
    EXPECT_EQ (project().getModulationMatrix().toValueTree().toXmlString(), matrixBefore);
}

TEST_F (WindowPatches, AnExportedSelectionComesBackWithItsCablesAndModulation)
{
    main->addPattern();
    auto* pattern = project().getNodes().back().get();
    auto* humanize = addHumanize();
    auto* outside = addHumanize();
    // Builds the chain pattern, humanize, outside. A cable is recorded at both ends, as an output
    // of one node and an input of the next.
    for (auto [from, to] : { std::pair { pattern, humanize }, std::pair { humanize, outside } })
    {
        const NodeConnection cable { from->getId(), to->getId(), 0, 0 };
        from->addOutputConnection (cable);
        to->addInputConnection (cable);
    }
    // An LFO on the exported Humanize, and one on the node left outside.
    auto& matrix = project().getModulationMatrix();
    juce::ValueTree modulation ("Modulation"), sources ("Sources"), routes ("Routes");
    for (auto* target : { humanize, outside })
    {
        // A throwaway matrix is used just to make an LFO in its serialised form; the tree is then
        // gathered into the patch-like "Modulation" tree below.
        ModulationMatrix scratch;
        auto source = scratch.addLFOSource ("LFO")->toValueTree();
        juce::ValueTree route ("Route");
        route.setProperty ("id", juce::Uuid().toString(), nullptr);
        route.setProperty ("sourceId", source.getProperty ("id"), nullptr);
        // A target is the node's id followed by the parameter name. The same form is built with
        // the new node's id when the imported route is looked for.
        route.setProperty ("targetId", target->getIdText() + ":timing", nullptr);
        sources.appendChild (source, nullptr);
        routes.appendChild (route, nullptr);
    }
    modulation.appendChild (sources, nullptr);
    modulation.appendChild (routes, nullptr);
    // Each id maps to itself, so the routes stay on the nodes they were built for. The merge has
    // to report 2, matching the two pairs of LFO and route made above.
    const PatchModulation::IdMap same { { humanize->getIdText(), humanize->getIdText() }, { outside->getIdText(), outside->getIdText() } };
    ASSERT_EQ (PatchModulation::merge (matrix, modulation, same), 2);
    main->refreshCanvas (true);

    const auto file = files.get().getChildFile ("chain.ovpatch");
    answerDialogsWith (file);
    // Leaving out the third node puts the second cable across the edge of the selection, with one
    // end exported and the other not.
    select ({ pattern, humanize });
    main->getMenuModel().later.exportSelection();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_TRUE (requests[0].saving);
    EXPECT_EQ (requests[0].patterns, "*.ovpatch");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (main->getStatusText(), "Exported 2 nodes to chain.ovpatch");

    const auto nodesBefore = project().getNodes().size();
    main->getMenuModel().later.importPatch();
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_FALSE (requests[1].saving);
    EXPECT_EQ (requests[1].title, "Import Patch");
    EXPECT_EQ (main->getStatusText(), "Imported 2 nodes from patch");
    ASSERT_EQ (project().getNodes().size(), nodesBefore + 2);
    EXPECT_TRUE (main->canUndo());

    // Imported nodes are appended in the order they were exported, so the first new index is the
    // old node count.
    auto* newPattern = project().getNodes()[nodesBefore].get();
    auto* newHumanize = project().getNodes()[nodesBefore + 1].get();
    EXPECT_NE (dynamic_cast<Pattern*> (newPattern), nullptr);
    EXPECT_TRUE (linked (newPattern, newHumanize, 0)) << "the cable inside the selection";
    EXPECT_EQ (newHumanize->getOutputs().size(), 0u) << "the cable to the node left outside is pruned";

    // Two sources from the merge and one from the import make 3; 4 would mean the outside node's
    // LFO was exported too.
    ASSERT_EQ (matrix.getNumSources(), 3) << "only the exported node's LFO comes along";
    const auto all = matrix.getRoutes();
    int toCopy = 0;
    // Counts the routes aimed at the new Humanize. A count of 0 would mean the copied route still
    // names the old node, and 2 that both nodes share one id.
    for (const auto& r : all)
        toCopy += r.targetId == newHumanize->getIdText() + ":timing" ? 1 : 0;
    EXPECT_EQ (toCopy, 1);

    // A second import makes its own nodes, sources and routes.
    main->getMenuModel().later.importPatch();
    EXPECT_EQ (project().getNodes().size(), nodesBefore + 4);
    // One more source and route than after the first import: 3 + 1 = 4 of each.
    EXPECT_EQ (matrix.getNumSources(), 4);
    EXPECT_EQ (matrix.getRoutes().size(), 4u);
}

} // namespace
} // namespace orvel::test::patchActionsTest
