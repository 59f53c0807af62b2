// Malformed and unreproducible recipes end in their status and text, with no performance.

#include "song/compiler/RecipeGraphFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace songCompilerRefusalTest
{

using namespace orvel;
using namespace orvel::song;
using namespace orvel::test::compiler;

namespace
{
// Texts shared by several rows below. Messages are compared whole, so any rewording in the
// compiler has to be repeated here.
const juce::String invalidRange { "Invalid generation range, tempo or destination" };
const juce::String noGraph { "The recipe has no valid captured node graph" };
const juce::String badIds { "The captured graph has duplicate or missing node identities" };
const juce::String feedback { "Feedback routes require a captured performance" };
const juce::String missing { "A recipe dependency is missing" };
const juce::String badRatio { "A recipe has an invalid time ratio" };
const juce::String external { "External modulation requires a captured performance" };

/** One Pattern feeding a MIDI Output destination; a row changes it before compiling. */
struct Scene
{
    RecipeGraphFixture f;
    // Owned by the fixture's node list and valid as long as the scene is.
    Pattern* pattern = nullptr;
    // A handle to the fixture's own tree. The recipe holds a copy, so changes made here after the
    // recipe is built do not reach the compile; rows look the destination up through `nodes()`
    // instead.
    juce::ValueTree destination;
    SongRecipe recipe;
    CompileOptions options;
    std::atomic<bool> cancel { false };

    // Wires the Pattern to the destination but leaves `recipe` and `options` unset. `run` fills
    // them in before a row's change is applied.
    Scene()
    {
        destination = f.makeDestination();
        pattern = &f.makePattern ({ note (0.0, 60) });
        RecipeGraphFixture::connect (*pattern, destination);
    }

    /** The graph's "Nodes" child as it will be compiled. */
    juce::ValueTree nodes() { return recipe.graph.getChildWithName ("Nodes"); }

    // Adds one source and one route that leads from it to `targetId`, straight into the recipe's
    // copy of the graph. The containers are created once and then reused, so calling it twice in a
    // row's change builds up a single matrix with two routes.
    juce::ValueTree addModulation (const juce::String& sourceType, const juce::String& targetId)
    {
        auto matrix = recipe.graph.getOrCreateChildWithName ("ModulationMatrix", nullptr);
        auto sources = matrix.getOrCreateChildWithName ("Sources", nullptr);
        auto routes = matrix.getOrCreateChildWithName ("Routes", nullptr);
        const auto sourceId = juce::Uuid().toString();
        juce::ValueTree source ("Source");
        source.setProperty ("id", sourceId, nullptr);
        source.setProperty ("sourceType", sourceType, nullptr);
        sources.appendChild (source, nullptr);
        juce::ValueTree route ("Route");
        route.setProperty ("id", juce::Uuid().toString(), nullptr);
        // The route finds its source by this id, so both trees must carry the same text.
        route.setProperty ("sourceId", sourceId, nullptr);
        route.setProperty ("targetId", targetId, nullptr);
        routes.appendChild (route, nullptr);
        // The returned tree shares its data with the one in the graph, which lets a caller read
        // the new id and aim another route at this source.
        return source;
    }

    // Appends to the recipe's graph and not to the fixture, so it may be called only once `recipe`
    // is set. The returned handle is still the stored tree: a later change of its id or its wires
    // shows up in the compile.
    juce::ValueTree addNodeTree (int type, const juce::String& name = {})
    {
        juce::ValueTree tree ("CompositionNode");
        tree.setProperty ("type", type, nullptr);
        tree.setProperty ("id", juce::Uuid().toString(), nullptr);
        // An absent name is a case of its own: the refusal for an unnamed hosted plug-in uses a
        // general text in place of the name.
        if (name.isNotEmpty())
            tree.setProperty ("name", name, nullptr);
        nodes().appendChild (tree, nullptr);
        return tree;
    }
};

struct Row
{
    const char* what;
    // Called when the recipe and options are already complete and valid, so each row spells out
    // only what it breaks or stretches.
    std::function<void (Scene&)> change;
    CompileStatus status;
    juce::String message;
};

// Every row gets a fresh scene, so no change carries over to the next. The recipe is taken before
// the change runs; the other way round, the change would be overwritten.
CompileResult run (const Row& row)
{
    Scene scene;
    scene.recipe = scene.f.recipe();
    scene.options = scene.f.options();
    row.change (scene);
    return SongCompiler::compile (scene.recipe, scene.options, &scene.cancel);
}

juce::String patternParameterTarget (Scene& s)
{
    return s.pattern->getIdText() + ":" + s.pattern->getParameters().front().id;
}
} // namespace

TEST (SongCompilerRefusal, EveryMalformedGraphEndsInItsStatusAndTextWithoutAPerformance)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    // Most limits are tried just past their edge, such as 16384.001 beats or 2049 nodes. Some rows
    // break two things at once to fix which answer wins: with the cancel flag set and a NaN
    // length, the result must be cancelled and not an invalid range.
    const std::vector<Row> rows {
        { "preset cancel", [=] (Scene& s) { s.cancel = true; s.recipe.lengthBeats = nan; }, CompileStatus::cancelled, "Generation cancelled" },
        { "length 0", [] (Scene& s) { s.recipe.lengthBeats = 0.0; }, CompileStatus::failed, invalidRange },
        { "length 16384.001", [] (Scene& s) { s.recipe.lengthBeats = 16384.001; }, CompileStatus::failed, invalidRange },
        { "tempo NaN", [=] (Scene& s) { s.options.tempo = nan; }, CompileStatus::failed, invalidRange },
        { "tempo 19.9", [] (Scene& s) { s.options.tempo = 19.9; }, CompileStatus::failed, invalidRange },
        { "tempo 999.1", [] (Scene& s) { s.options.tempo = 999.1; }, CompileStatus::failed, invalidRange },
        { "null destination", [] (Scene& s) { s.options.destinationNodeId = juce::Uuid::null(); }, CompileStatus::failed, invalidRange },
        { "budget 0", [] (Scene& s) { s.options.maxEvents = 0; }, CompileStatus::failed, invalidRange },
        { "external tuning", [] (Scene& s) { s.recipe.graph.setProperty ("requiresExternalTuning", true, nullptr); },
          CompileStatus::captureRequired, "External microtuning requires a captured instrument-input performance" },
        { "no Nodes", [] (Scene& s) { s.recipe.graph.removeChild (s.nodes(), nullptr); }, CompileStatus::failed, noGraph },
        { "empty Nodes", [] (Scene& s) { s.nodes().removeAllChildren (nullptr); }, CompileStatus::failed, noGraph },
        { "2049 nodes", [] (Scene& s) { while (s.nodes().getNumChildren() < 2049) s.addNodeTree (13); },
          CompileStatus::failed, noGraph },
        { "duplicate id", [] (Scene& s) { s.addNodeTree (13).setProperty ("id", s.pattern->getIdText(), nullptr); },
          CompileStatus::failed, badIds },
        { "empty id", [] (Scene& s) { s.addNodeTree (13).setProperty ("id", "", nullptr); }, CompileStatus::failed, badIds },
        { "cycle and a missing dependency", [] (Scene& s)
          {
              // The two nodes feed each other and the second also feeds the destination, so the
              // loop lies on a path the compile has to follow.
              auto a = s.addNodeTree (13), b = s.addNodeTree (13);
              auto dest = s.nodes().getChildWithProperty ("id", s.options.destinationNodeId.toString());
              // A wire is stored under the node it leaves, so each call changes its first argument
              // and takes just the id from the second.
              RecipeGraphFixture::connect (a, b);
              RecipeGraphFixture::connect (b, a);
              RecipeGraphFixture::connect (b, dest);
              auto ghost = s.recipe.graph.getOrCreateChildWithName ("Connections", nullptr);
              juce::ValueTree wire ("Connection");
              // A new id that matches no node in the graph. The expected answer is still the
              // feedback text, so the loop is reported ahead of this wire.
              wire.setProperty ("sourceId", juce::Uuid().toString(), nullptr);
              wire.setProperty ("targetId", s.options.destinationNodeId.toString(), nullptr);
              ghost.appendChild (wire, nullptr);
          }, CompileStatus::captureRequired, feedback },
        { "missing dependency", [] (Scene& s)
          {
              juce::ValueTree wire ("Connection");
              // The unknown source feeds the Pattern and not the destination itself, so it is
              // found only by following the wires further upstream.
              wire.setProperty ("sourceNodeId", juce::Uuid().toString(), nullptr);
              wire.setProperty ("targetNodeId", s.pattern->getIdText(), nullptr);
              s.recipe.graph.getOrCreateChildWithName ("Connections", nullptr).appendChild (wire, nullptr);
          }, CompileStatus::failed, missing },
        { "nothing feeding", [] (Scene& s) { s.nodes().getChild (0).removeChild (s.nodes().getChild (0).getChildWithName ("Connections"), nullptr); },
          CompileStatus::captureRequired, "This source needs an audio or live-input take" },
        { "513 needed", [] (Scene& s)
          {
              auto dest = s.nodes().getChildWithProperty ("id", s.options.destinationNodeId.toString());
              // 512 new nodes and the Pattern make 513 that feed the destination. The whole graph
              // then has 514 nodes, far below the 2048 allowed, so the refusal comes from the
              // dependency count and not from the graph's size.
              for (int i = 0; i < 512; ++i)
              {
                  auto tree = s.addNodeTree (13);
                  RecipeGraphFixture::connect (tree, dest);
              }
          }, CompileStatus::failed, "This recipe exceeds the supported dependency count" },
        { "hosted plug-in upstream", [] (Scene& s)
          {
              // The Pattern is still connected too: one source that cannot be reproduced is enough
              // to refuse the whole recipe, and its name goes into the text.
              auto plugin = s.addNodeTree (4, "Lead Synth");
              RecipeGraphFixture::connect (plugin, s.nodes().getChildWithProperty ("id", s.options.destinationNodeId.toString()));
          }, CompileStatus::captureRequired, "Capture required for Lead Synth" },
        { "unnamed hosted plug-in upstream", [] (Scene& s)
          {
              // The same tree without a name, for the general wording.
              auto plugin = s.addNodeTree (4);
              RecipeGraphFixture::connect (plugin, s.nodes().getChildWithProperty ("id", s.options.destinationNodeId.toString()));
          }, CompileStatus::captureRequired, "Capture required for an external or audio-driven source" },
        { "ratio 129", [] (Scene& s) { s.nodes().getChild (0).setProperty ("ratioNum", 129, nullptr); }, CompileStatus::failed, badRatio },
        { "ratio 0", [] (Scene& s) { s.nodes().getChild (0).setProperty ("ratioDen", 0, nullptr); }, CompileStatus::failed, badRatio },
        { "MIDI source on a needed node", [] (Scene& s) { s.addModulation ("Midi", patternParameterTarget (s)); },
          CompileStatus::captureRequired, external },
        { "OSC source feeding a selected source", [] (Scene& s)
          {
              // The LFO drives the Pattern and is accepted as a source type; the OSC source only
              // drives the LFO's rate. The refusal therefore depends on tracing routes from one
              // modulation source to another, beyond those that end at a node.
              const auto lfo = s.addModulation ("LFO", patternParameterTarget (s));
              s.addModulation ("Osc", "mod:" + lfo["id"].toString() + ":rate");
          }, CompileStatus::captureRequired, external },
        { "Automation source", [] (Scene& s) { s.addModulation ("Automation", patternParameterTarget (s)); },
          CompileStatus::captureRequired, "Legacy modulation automation must be captured or recreated as a Song envelope" },
        { "unknown source type", [] (Scene& s) { s.addModulation ("Wobble", patternParameterTarget (s)); },
          CompileStatus::unsupported, "Unsupported recipe modulation source: Wobble" },
    };

    for (const auto& row : rows)
    {
        // Names the row in any failure. The checks below do not stop the test, so one bad row
        // leaves the rest to run.
        SCOPED_TRACE (row.what);
        const auto result = run (row);
        EXPECT_EQ (result.status, row.status);
        EXPECT_EQ (result.message, row.message);
        // A refusal must not hand over a partly built performance.
        EXPECT_EQ (result.performance, nullptr);
    }
}

// The counterpart to the refusals: the last accepted values, and graphs that resemble refused ones
// but must compile.
TEST (SongCompilerRefusal, TheLimitsThemselvesAreAccepted)
{
    // The 2048 nodes include the Pattern and the destination, so 2046 are added. They are not
    // wired to anything and so do not count as dependencies. A MIDI source aimed at the
    // destination's own parameter passes, since the destination's settings do not shape the notes
    // that arrive at it.
    const std::vector<Row> rows {
        { "tempo 20", [] (Scene& s) { s.options.tempo = 20.0; }, CompileStatus::ok, {} },
        { "tempo 999", [] (Scene& s) { s.options.tempo = 999.0; }, CompileStatus::ok, {} },
        { "2048 nodes", [] (Scene& s) { while (s.nodes().getNumChildren() < 2048) s.addNodeTree (13); }, CompileStatus::ok, {} },
        { "graph root is the node list", [] (Scene& s) { s.recipe.graph = s.nodes().createCopy(); }, CompileStatus::ok, {} },
        { "ratio 128/128", [] (Scene& s) { s.nodes().getChild (0).setProperty ("ratioNum", 128, nullptr);
                                          // Both halves sit at the limit while the ratio itself
                                          // stays 1.
                                          s.nodes().getChild (0).setProperty ("ratioDen", 128, nullptr); }, CompileStatus::ok, {} },
        { "MIDI source on the destination only", [] (Scene& s)
          { s.addModulation ("Midi", s.options.destinationNodeId.toString() + ":volume"); }, CompileStatus::ok, {} },
        { "bypassed MIDI route to a needed node", [] (Scene& s)
          {
              // The same source and target as in the refused MIDI row. The bypass flag set next is
              // the only difference, so it alone must take the route out of consideration.
              s.addModulation ("Midi", patternParameterTarget (s));
              s.recipe.graph.getChildWithName ("ModulationMatrix").getChildWithName ("Routes").getChild (0).setProperty ("bypassed", true, nullptr);
          }, CompileStatus::ok, {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        const auto result = run (row);
        // The message is printed on failure because it says which check turned the recipe down.
        EXPECT_EQ (result.status, row.status) << result.message;
        EXPECT_NE (result.performance, nullptr);
    }
}

} // namespace songCompilerRefusalTest
