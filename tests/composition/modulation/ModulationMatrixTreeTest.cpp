/*
 * Checks that a matrix survives being written to a value tree and read back, and that odd trees
 * load in a predictable way. Small helpers build source and route children by hand, so a test can
 * leave out, repeat or distort properties that toValueTree would write properly. The tree goes
 * through fromValueTree, in some tests by way of XML text, and the result is read from the
 * sources, routes and targets. Where a route has to be live, process runs first, because only a
 * step writes modulation to a target.
 */
#include "composition/modulation/LFOSource.h"
#include "composition/modulation/MacroKnobSource.h"
#include "composition/modulation/MiniNotationSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/modulation/StepSequencerSource.h"

#include <gtest/gtest.h>

namespace modulationMatrixTreeTest
{

using orvel::CurveType;
using orvel::ModTarget;
using orvel::ModulationMatrix;

std::shared_ptr<ModTarget> makeTreeTestTarget (const juce::String& id)
{
    return std::make_shared<ModTarget> (id, id, 0.0f, 1.0f, 0.0f);
}

// An empty type leaves the property out altogether, which gives a child without a kind. A colour
// of -1 means none was chosen, so loading picks one.
juce::ValueTree sourceChild (const juce::String& sourceType, const juce::Uuid& id, int colour = -1)
{
    juce::ValueTree child ("ModSource");
    if (sourceType.isNotEmpty())
        child.setProperty ("sourceType", sourceType, nullptr);
    child.setProperty ("id", id.toString(), nullptr);
    child.setProperty ("name", sourceType, nullptr);
    child.setProperty ("colourPaletteIndex", colour, nullptr);
    return child;
}

// Copies of a juce::ValueTree share one node, so the children passed in become part of this tree
// themselves. Build new ones for each tree.
juce::ValueTree matrixTree (std::initializer_list<juce::ValueTree> sourceChildren,
                            std::initializer_list<juce::ValueTree> routeChildren)
{
    juce::ValueTree root ("ModulationMatrix");
    juce::ValueTree sources ("Sources");
    for (const auto& child : sourceChildren)
        sources.appendChild (child, nullptr);
    juce::ValueTree routes ("Routes");
    for (const auto& child : routeChildren)
        routes.appendChild (child, nullptr);
    root.appendChild (sources, nullptr);
    root.appendChild (routes, nullptr);
    return root;
}

// Only the ids are written. Depth, rate, curve, bypass and polarity are left out, so loading has
// to supply defaults unless a test sets them.
juce::ValueTree routeChild (const juce::Uuid& sourceId, const juce::String& targetId)
{
    juce::ValueTree child ("Route");
    child.setProperty ("id", juce::Uuid().toString(), nullptr);
    child.setProperty ("sourceId", sourceId.toString(), nullptr);
    child.setProperty ("targetId", targetId, nullptr);
    return child;
}

TEST (ModulationMatrixTree, SourcesAndRoutesRoundTripUnchanged)
{
    ModulationMatrix original;
    auto* lfo = original.addLFOSource ("Wobble");
    lfo->setFrequency (3.5f);
    lfo->setWaveform (orvel::LFOSource::triangle);
    auto* steps = original.addStepSequencerSource ("Steps", 16);
    // The values run from -0.5 to 15 / 16 - 0.5 = 0.4375. No two are equal, so swapped steps would
    // show, and all are exact in binary.
    for (int i = 0; i < 16; ++i)
        steps->setStepValue (i, (float) i / 16.0f - 0.5f);
    original.registerTarget (makeTreeTestTarget ("node:a"));
    const auto plain = original.addRoute (lfo->id, "node:a", 0.5f);
    original.setRouteBypassed (plain, true);
    // The first route carries the bypass; this one takes depth, curve, rate and polarity away from
    // their defaults. It also leads to a source's own parameter, whose target exists only once
    // that source is loaded.
    const auto shaped = original.addRoute (steps->id, "mod:" + lfo->id.toString() + ":frequency", -0.75f);
    original.setRouteCurve (shaped, CurveType::SCurve);
    original.setRouteRateMultiplier (shaped, 2.0f);
    original.setRouteBipolar (shaped, false);

    // Through XML text, as the project file stores it.
    const auto xml = original.toValueTree().toXmlString();
    ModulationMatrix loaded;
    loaded.fromValueTree (juce::ValueTree::fromXml (xml));

    // Both sides come from toValueTree because XML turns each property into text. No node:a is
    // registered in the loaded matrix, yet the route to it has to come back too.
    EXPECT_TRUE (loaded.toValueTree().isEquivalentTo (original.toValueTree()));
    EXPECT_EQ (loaded.getRoutes(), original.getRoutes());
    ASSERT_EQ (loaded.getNumSources(), 2);
    auto* loadedLfo = dynamic_cast<orvel::LFOSource*> (loaded.getSource (0));
    auto* loadedSteps = dynamic_cast<orvel::StepSequencerSource*> (loaded.getSource (1));
    ASSERT_NE (loadedLfo, nullptr);
    ASSERT_NE (loadedSteps, nullptr);
    EXPECT_EQ (loadedLfo->id, lfo->id);
    EXPECT_EQ (loadedLfo->name, "Wobble");
    EXPECT_EQ (loadedLfo->colourPaletteIndex, lfo->colourPaletteIndex);
    EXPECT_FLOAT_EQ (loadedLfo->getFrequency(), 3.5f);
    EXPECT_EQ (loadedSteps->getNumSteps(), 16);
    EXPECT_FLOAT_EQ (loadedSteps->getStepValue (15), steps->getStepValue (15));
    EXPECT_NE (loaded.findTarget ("mod:" + lfo->id.toString() + ":frequency"), nullptr)
        << "the loaded sources' own targets are registered, so the route to it is live at once";
}

TEST (ModulationMatrixTree, SourceKindsAreReadByTheirTypeText)
{
    const juce::Uuid patternId, unknownId, macroId;
    ModulationMatrix matrix;
    // The macro has no colour of its own. Only the pattern's colour 0 counts as used, so it gets 1
    // even though the skipped Wobbler child names that index.
    matrix.fromValueTree (matrixTree ({ sourceChild ("Pattern", patternId, 0), sourceChild ("Wobbler", unknownId, 1),
                                        sourceChild ("", juce::Uuid(), 2), sourceChild ("MacroKnob", macroId) },
                                      { routeChild (unknownId, "node:x") }));

    ASSERT_EQ (matrix.getNumSources(), 2) << "unknown and missing kinds are skipped";
    EXPECT_NE (dynamic_cast<orvel::MiniNotationSource*> (matrix.findSource (patternId)), nullptr);
    EXPECT_EQ (matrix.findSource (unknownId), nullptr);
    EXPECT_EQ (matrix.findSource (macroId)->colourPaletteIndex, 1)
        << "least used among the sources loaded so far, skipped ones not counted";
    EXPECT_EQ (matrix.getRoutes().size(), 1u) << "the route from the skipped source stays, inactive";
}

TEST (ModulationMatrixTree, RouteKeysTakeDefaultsAndStoredValuesUnclamped)
{
    const juce::Uuid sourceId;
    auto bare = routeChild (sourceId, "node:a");

    auto wide = routeChild (sourceId, "node:a");
    wide.setProperty ("depth", 3.0, nullptr);
    wide.setProperty ("rateMultiplier", 9.0, nullptr);
    wide.setProperty ("curveType", 2, nullptr);
    wide.setProperty ("bypassed", true, nullptr);
    wide.setProperty ("bipolar", false, nullptr);

    auto broken = routeChild (sourceId, "node:a");
    broken.setProperty ("depth", "nan", nullptr);
    broken.setProperty ("rateMultiplier", "inf", nullptr);
    broken.setProperty ("curveType", "lots", nullptr);

    ModulationMatrix matrix;
    // Passing through XML makes each property text, as in a saved file, so numbers and flags have
    // to be parsed back.
    matrix.fromValueTree (juce::ValueTree::fromXml (
        matrixTree ({ sourceChild ("MacroKnob", sourceId) }, { bare, wide, broken }).toXmlString()));
    const auto routes = matrix.getRoutes();
    ASSERT_EQ (routes.size(), 3u);

    EXPECT_FLOAT_EQ (routes[0].depth, 1.0f);
    EXPECT_TRUE (routes[0].bipolar);
    EXPECT_FLOAT_EQ (routes[0].rateMultiplier, 1.0f);
    EXPECT_EQ (routes[0].curveType, CurveType::Linear);
    EXPECT_FALSE (routes[0].bypassed);

    EXPECT_FLOAT_EQ (routes[1].depth, 3.0f);
    EXPECT_FLOAT_EQ (routes[1].rateMultiplier, 9.0f);
    EXPECT_EQ (routes[1].curveType, CurveType::Logarithmic);
    EXPECT_TRUE (routes[1].bypassed);
    EXPECT_FALSE (routes[1].bipolar);
    // Loading keeps 3 and 9 as stored, but the setters limit the same numbers to 1 and 4. An
    // out-of-range route therefore keeps its values until it is edited.
    matrix.setRouteDepth (routes[1].id, 3.0f);
    matrix.setRouteRateMultiplier (routes[1].id, 9.0f);
    EXPECT_FLOAT_EQ (matrix.findRoute (routes[1].id)->depth, 1.0f);
    EXPECT_FLOAT_EQ (matrix.findRoute (routes[1].id)->rateMultiplier, 4.0f);

    EXPECT_FLOAT_EQ (routes[2].depth, 1.0f) << "numbers that are not finite take the defaults";
    EXPECT_FLOAT_EQ (routes[2].rateMultiplier, 1.0f);
    EXPECT_EQ (routes[2].curveType, CurveType::Linear);
}

TEST (ModulationMatrixTree, LoadingKeepsOutsideTargetsAndReplacesOwnOnes)
{
    ModulationMatrix matrix;
    auto node = makeTreeTestTarget ("node:a");
    matrix.registerTarget (node);
    auto* old = matrix.addLFOSource ("Old");
    const auto oldRate = "mod:" + old->id.toString() + ":frequency";
    matrix.addRoute (old->id, "node:a", 1.0f);

    const juce::Uuid macroId;
    auto knob = sourceChild ("MacroKnob", macroId);
    knob.setProperty ("value", 1.0, nullptr);
    matrix.fromValueTree (matrixTree ({ knob }, { routeChild (macroId, "node:a") }));

    EXPECT_EQ (matrix.findTarget (oldRate), nullptr);
    // The old LFO's rate target went with its source, but a target registered from outside must
    // remain the very same object, since its owner still holds it.
    EXPECT_EQ (matrix.findTarget ("node:a"), node.get());
    matrix.process (0.01, 0.0, 120.0);
    EXPECT_FLOAT_EQ (node->getModulation(), 1.0f) << "the loaded route to the kept target is live at once";

    // A root without Sources and Routes children loads as an empty matrix. The next step then has
    // to clear the 1.0 left on the node.
    matrix.fromValueTree (juce::ValueTree ("ModulationMatrix"));
    EXPECT_EQ (matrix.getNumSources(), 0);
    EXPECT_TRUE (matrix.getRoutes().empty());
    matrix.process (0.01, 0.0, 120.0);
    EXPECT_FALSE (node->hasActiveRoutes());
    EXPECT_FLOAT_EQ (node->getModulation(), 0.0f);
}

TEST (ModulationMatrixTree, BadInputLoadsSafelyAndSavesInactiveRoutesBack)
{
    const juce::Uuid shared, ghost;
    auto first = sourceChild ("MacroKnob", shared);
    first.setProperty ("value", 1.0, nullptr);
    auto second = sourceChild ("LFO", shared);

    ModulationMatrix matrix;
    matrix.registerTarget (makeTreeTestTarget ("node:a"));
    // The first route is complete, the second names a source that does not exist and the third a
    // target that does not. The last two stay inactive but must keep their place in the list.
    matrix.fromValueTree (matrixTree ({ first, second },
                                      { routeChild (shared, "node:a"), routeChild (ghost, "node:a"),
                                        routeChild (shared, "node:missing") }));

    ASSERT_EQ (matrix.getNumSources(), 2);
    EXPECT_EQ (matrix.getSource (0)->id, shared);
    EXPECT_NE (matrix.getSource (1)->id, shared) << "a repeated id is replaced, so each source stays addressable";
    EXPECT_NE (matrix.findTarget ("mod:" + matrix.getSource (1)->id.toString() + ":frequency"), nullptr);

    matrix.process (0.01, 0.0, 120.0);
    EXPECT_FLOAT_EQ (matrix.findTarget ("node:a")->getModulation(), 1.0f) << "only the first source's route applies";

    const auto saved = matrix.toValueTree().getChildWithName ("Routes");
    ASSERT_EQ (saved.getNumChildren(), 3);
    EXPECT_EQ (saved.getChild (1)["sourceId"].toString(), ghost.toString());
    EXPECT_EQ (saved.getChild (2)["targetId"].toString(), "node:missing");

    // Removing the replaced duplicate leaves the first source's targets alone.
    matrix.removeSource (matrix.getSource (1)->id);
    // None of the three routes uses the replacement id, so removing that source deletes no route,
    // not even an inactive one.
    EXPECT_EQ (matrix.getNumSources(), 1);
    EXPECT_EQ (matrix.getRoutes().size(), 3u);
}

TEST (ModulationMatrixTree, TenThousandSourcesLoadAndEvaluate)
{
    juce::ValueTree root ("ModulationMatrix");
    juce::ValueTree sources ("Sources");
    // Each child has colour -1, so loading has to pick a colour ten thousand times as well as
    // register the sources' own targets.
    for (int i = 0; i < 10000; ++i)
        sources.appendChild (sourceChild (i % 2 == 0 ? "LFO" : "MacroKnob", juce::Uuid()), nullptr);
    root.appendChild (sources, nullptr);

    ModulationMatrix matrix;
    matrix.registerTarget (makeTreeTestTarget ("node:a"));
    matrix.fromValueTree (root);
    ASSERT_EQ (matrix.getNumSources(), 10000);
    matrix.addRoute (matrix.getSource (9999)->id, "node:a", 1.0f);
    matrix.process (0.01, 0.0, 120.0);
    EXPECT_TRUE (matrix.findTarget ("node:a")->hasActiveRoutes());

    // Loading the same tree again replaces the sources instead of adding to them. The route made
    // by hand goes too, although its source id is back.
    matrix.fromValueTree (root);
    EXPECT_EQ (matrix.getNumSources(), 10000);
    EXPECT_TRUE (matrix.getRoutes().empty()) << "the tree had no routes";
}

} // namespace modulationMatrixTreeTest
