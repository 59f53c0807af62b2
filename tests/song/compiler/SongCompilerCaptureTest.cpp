// A recipe graph captured from a live project compiles into the notes the live chain would play.

#include "core/project/ConnectionTestSupport.h"

#include "composition/sources/Pattern.h"
#include "composition/transformers/pitch/TransposeTransformer.h"
#include "song/compiler/RecipeGraphFixture.h"
#include "song/controller/SongController.h"
#include "song/controller/SongControllerImpl.h"

#include <gtest/gtest.h>

namespace orvel::test::songCompilerCaptureTest
{
using namespace orvel::song;

using CapturedRecipeCompile = ConnectionTest;

// Runs the whole path from live nodes to compiled notes: the project's controller captures the
// chain between Pattern and instrument as a recipe graph, and the compiler plays that graph with
// no help from the project.
TEST_F (CapturedRecipeCompile, ACapturedPatternThroughTransposeIntoAnInstrumentPlaysTwelveUp)
{
    auto* pattern = add<Pattern> ("Pattern");
    pattern->addNote (compiler::note (0.0, 60));
    pattern->addNote (compiler::note (1.0, 64));
    pattern->addNote (compiler::note (2.5, 67, 1.0));
    auto* transpose = add<TransposeTransformer> ("Transpose");
    transpose->setSemitones (12);
    auto* keys = addPluginNode ("Keys", "4osc");
    connect (*pattern, 0, *transpose, 0);
    connect (*transpose, 0, *keys, 0);

    SongRecipe recipe;
    recipe.graph = project->getSongController().getImpl().captureRecipeGraph (pattern->getId(), keys->getId(), -1, nullptr);
    recipe.lengthBeats = 4.0;
    recipe.seed = 3;
    CompileOptions options;
    // Must be the instrument the capture ended at, as this id tells the compiler which node's
    // input to record.
    options.destinationNodeId = keys->getId();
    options.tempo = project->getTempo();

    const auto result = SongCompiler::compile (recipe, options, nullptr);
    ASSERT_EQ (result.status, CompileStatus::ok) << result.message;

    // Note-offs are dropped, so only pitches and starts are compared.
    std::vector<compiler::NoteRow> ons;
    for (const auto& row : compiler::noteRows (*result.performance))
        if (row.on)
            ons.push_back (row);
    // Each pitch is the Pattern's plus 12: 60, 64 and 67 become 72, 76 and 79, with the starts
    // unchanged.
    const std::vector<std::pair<double, int>> expected { { 0.0, 72 }, { 1.0, 76 }, { 2.5, 79 } };
    // Has to stop the test on a mismatch, because the loop uses one index for both lists.
    ASSERT_EQ (ons.size(), expected.size());
    for (size_t i = 0; i < ons.size(); ++i)
    {
        EXPECT_EQ (ons[i].pitch, expected[i].second);
        // Allows a note to land one grid step away from its written beat, plus a hair for
        // rounding.
        EXPECT_NEAR (ons[i].beat, expected[i].first, SongCompiler::stepBeats + 1e-12);
    }

    // The live nodes were not driven: the live Pattern has not moved.
    EXPECT_EQ (pattern->elapsedBeats, 0.0);
}

} // namespace orvel::test::songCompilerCaptureTest
