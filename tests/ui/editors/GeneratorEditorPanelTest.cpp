// Layout, degree weights, Randomize, Learn Style and Generate Variations of the Generator editor.

#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "composition/theory/RhythmPattern.h"
#include "composition/theory/ScaleLibrary.h"
#include "ui/editors/GeneratorEditorTestSupport.h"

#include <gtest/gtest.h>

namespace orvel::test::generatorEditorPanelTest
{

// Writes to the generator without telling a panel, so callers set the source before building the
// panel or call setNode afterwards.
void setSource (Generator& g, int source)
{
    g.editActiveState ([source] (GeneratorState& st) { st.rhythm.source = source; });
}

// Lists the top level of the menu; the iterator does not descend into submenus unless asked. A
// disabled item gets a suffix, so one comparison covers text and state.
std::vector<juce::String> itemTexts (const juce::PopupMenu& menu)
{
    std::vector<juce::String> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.push_back (it.getItem().text + (it.getItem().isEnabled ? "" : " [disabled]"));
    return items;
}

//==============================================================================
TEST (GeneratorEditorLayout, PreferredHeightsOfEachPageInTwoColumnsAndOne)
{
    // Width 960 gives two columns and 959 one. Stacked, page 0 grows with the rhythm source: 608
    // for sources 0 and 7, 708 for 1, 762 for 3. Side by side it stays at 442 for sources 0, 2 and
    // 3, which fits a height set by the taller column.
    struct Case { int page, source, width, height; };
    const Case cases[] = {
        { 0, 3, 960, 442 }, { 0, 3, 959, 762 }, { 0, 0, 960, 442 }, { 0, 0, 959, 608 },
        { 0, 1, 959, 708 }, { 0, 2, 1200, 442 }, { 0, 7, 959, 608 },
        { 1, 0, 960, 476 }, { 1, 0, 959, 800 }, { 2, 0, 960, 396 }, { 2, 0, 959, 616 },
    };
    for (const auto& c : cases)
    {
        Generator g;
        setSource (g, c.source);
        GeneratorEditorPanel panel (&g);
        panel.setSize (c.width, 900);
        panel.showPage (c.page);
        EXPECT_EQ (panel.getPreferredHeight(), c.height) << "page " << c.page << " source " << c.source << " width " << c.width;
        EXPECT_EQ (panel.getMinimumHeight(), c.height);
    }

    GeneratorEditorPanel empty (nullptr);
    empty.setSize (959, 900);
    EXPECT_EQ (empty.getPreferredHeight(), 608) << "without a Generator page 0 uses the short rhythm group";
    EXPECT_EQ (empty.degreeSliders.size(), 7);
}

TEST (GeneratorEditorLayout, NineSixtySplitsIntoTwoColumnsAndNineFiftyNineStacks)
{
    Generator g;
    GeneratorEditorPanel panel (&g);
    for (int page : { 0, 1, 2 })
    {
        panel.showPage (page);
        panel.setSize (960, 800);
        const auto content = panel.getContentBounds();
        // The columns share the content width less a 32 px gap; a content width of 944 would give
        // two columns of 456.
        const int w = (content.getWidth() - 32) / 2;
        ASSERT_EQ (panel.sectionHeadings.size() >= 2, true);
        const auto first = panel.sectionHeadings.front().area;
        // Finds the heading of the second group without naming it: the first one at another x, or
        // one at the offset that stacking would give, 220 on page 2 and 324 elsewhere. The checks
        // after it then demand the right column and the same y as the first heading, so a panel
        // still stacked at 960 fails there.
        const auto second = std::find_if (panel.sectionHeadings.begin(), panel.sectionHeadings.end(),
                                          [&] (const auto& h) { return h.area.getX() != first.getX() || h.area.getY() == first.getY() + (page == 2 ? 220 : 324); });
        ASSERT_NE (second, panel.sectionHeadings.end());
        EXPECT_EQ (first.getWidth(), w) << "page " << page;
        EXPECT_EQ (second->area.getX(), content.getX() + w + 32);
        EXPECT_EQ (second->area.getY(), first.getY());

        panel.setSize (959, 900);
        const auto stackedFirst = panel.sectionHeadings.front().area;
        EXPECT_EQ (stackedFirst.getWidth(), panel.getContentBounds().getWidth());
        // Stacked, x no longer tells the groups apart, so the second is found by its offset below
        // the first alone.
        const auto stackedSecond = std::find_if (panel.sectionHeadings.begin(), panel.sectionHeadings.end(),
                                                 [&] (const auto& h) { return h.area.getY() == stackedFirst.getY() + (page == 2 ? 220 : 324); });
        ASSERT_NE (stackedSecond, panel.sectionHeadings.end()) << "page " << page;
        EXPECT_EQ (stackedSecond->area.getX(), stackedFirst.getX());
    }
}

TEST (GeneratorEditorLayout, PagesShowOnlyTheirOwnControlsAndTheStoredSourcesSection)
{
    Generator g;
    setSource (g, 3);
    GeneratorEditorPanel panel (&g);
    panel.setSize (1000, 600);
    // isVisible reads the component's own flag. isShowing would be false throughout, because this
    // panel is not put in a window.
    EXPECT_TRUE (panel.innerStepsSlider.isVisible());
    EXPECT_FALSE (panel.presetBox.isVisible());
    EXPECT_TRUE (panel.degreeSliders[0]->isVisible());
    EXPECT_FALSE (panel.learnButton.isVisible());

    setSource (g, 1);
    // The panel was not told about the new source, so the node is set again to have its state
    // read.
    panel.setNode (&g);
    EXPECT_TRUE (panel.presetBox.isVisible());
    EXPECT_TRUE (panel.captionFor (panel.iterationsSlider)->isVisible());
    EXPECT_FALSE (panel.innerStepsSlider.isVisible());

    panel.showPage (1);
    EXPECT_FALSE (panel.degreeSliders[0]->isVisible());
    EXPECT_FALSE (panel.scaleBox.isVisible());
    EXPECT_TRUE (panel.followConductorToggle.isVisible());
    EXPECT_TRUE (panel.templateBox.isVisible());
    EXPECT_TRUE (panel.tabs[1].getToggleState());
    EXPECT_FALSE (panel.tabs[0].getToggleState());

    panel.showPage (2);
    EXPECT_TRUE (panel.learnButton.isVisible());
    EXPECT_TRUE (panel.variationsButton.isVisible());
    EXPECT_TRUE (panel.learnStatusLabel.isVisible());
    EXPECT_FALSE (panel.followConductorToggle.isVisible());
    EXPECT_TRUE (panel.stateSelector.isVisible());
    EXPECT_TRUE (panel.randomizeButton.isVisible());
}

TEST (GeneratorEditorLayout, DegreeSlidersShareTheColumnInEqualCells)
{
    Generator g;
    GeneratorEditorPanel panel (&g);
    panel.setSize (316 + 16, 900);                        // one column of 316 px
    ASSERT_EQ (panel.degreeArea.getWidth(), 316);
    ASSERT_EQ (panel.degreeSliders.size(), 7);
    // Seven cells of 42 px: a 34 px slider leaves 8 px to the next. The last one starts at 12 + 42
    // * 6 = 264 and ends at 298, inside the 316 px column.
    for (int i = 0; i < 7; ++i)
    {
        const auto b = panel.degreeSliders[i]->getBounds();
        EXPECT_EQ (b.getX(), panel.degreeArea.getX() + 12 + 42 * i);
        EXPECT_EQ (b.getWidth(), 34);
        EXPECT_EQ (b.getY(), panel.degreeArea.getY() + 22);
        EXPECT_EQ (b.getHeight(), 92);
    }
}

//==============================================================================
TEST (GeneratorEditorDegrees, FiveDegreesKeepTheirWeightsAndReturningAddsHalf)
{
    ASSERT_TRUE (displayAvailable());
    GeneratorEditorScene scene;
    scene.generator->editActiveState ([] (GeneratorState& st)
    {
        st.scale.scaleName = "Major";
        st.scale.degreeWeights = { 0.9f, 0.1f, 0.2f, 0.3f, 0.4f, 0.6f, 0.7f };
    });
    auto& panel = scene.show();
    const auto chooseScale = [&] (const juce::String& name)
    {
        for (int i = 0; i < panel.scaleBox.getNumItems(); ++i)
            if (panel.scaleBox.getItemText (i) == name)
                panel.scaleBox.setSelectedItemIndex (i);   // a selection change, as the list's menu makes
        // The box tells its listeners asynchronously by default, so without this the generator
        // would still hold the old scale when the checks run.
        pumpUiMessages (5);
    };

    chooseScale ("Pentatonic Minor");
    ASSERT_EQ (panel.degreeSliders.size(), 5);
    EXPECT_EQ (scene.generator->getState (0).scale.degreeWeights, (std::vector<float> { 0.9f, 0.1f, 0.2f, 0.3f, 0.4f }));
    // The weights 0.6 and 0.7 were cut off with the move to five degrees. Coming back fills places
    // six and seven with 0.5, so the old two are not remembered.
    chooseScale ("Major");
    ASSERT_EQ (panel.degreeSliders.size(), 7);
    EXPECT_EQ (scene.generator->getState (0).scale.degreeWeights, (std::vector<float> { 0.9f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.5f }));
    EXPECT_DOUBLE_EQ (panel.degreeSliders[5]->getValue(), 0.5);
    // 0.9f as a double is about 2.4e-8 below 0.9, more than the tolerance, so the slider must hold
    // a rounded value and not the raw float.
    EXPECT_NEAR (panel.degreeSliders[0]->getValue(), 0.9, 1e-9);
}

TEST (GeneratorEditorDegrees, AWeightListOfTheWrongSizeIsResizedWhenShown)
{
    Generator g;
    juce::CriticalSection lock;
    g.nodeMutex = &lock;
    g.editActiveState ([] (GeneratorState& st) { st.scale.scaleName = "Blues"; st.scale.degreeWeights = { 0.2f, 0.3f }; });
    const auto n = getScaleIntervals ("Blues").size();
    // Building the panel is enough to resize the list: the two given weights stay in front and the
    // rest are filled with 0.5. This is a case where showing a node does write to it.
    GeneratorEditorPanel panel (&g);
    EXPECT_EQ (g.getState (0).scale.degreeWeights.size(), n);
    EXPECT_EQ (g.getState (0).scale.degreeWeights[0], 0.2f);
    EXPECT_EQ (g.getState (0).scale.degreeWeights[n - 1], 0.5f);
    EXPECT_EQ ((size_t) panel.degreeSliders.size(), n);
}

//==============================================================================
TEST (GeneratorEditorRandomize, SeededDrawsStayInTheirRangesInTwoWrites)
{
    ASSERT_TRUE (displayAvailable());
    GeneratorEditorScene scene;
    scene.generator->editActiveState ([] (GeneratorState& st) { st.scale.rootNote = 65; st.rhythm.source = 3; st.rhythm.outerHits = 7; });
    auto& panel = scene.show();
    // Collected over all 60 seeds, since a single draw cannot show which values are possible.
    std::set<int> octaveRanges, degreeCounts;
    for (int seed = 1; seed <= 60; ++seed)
    {
        scene.reports.clear();
        // Neighbouring small seeds give nearly the same first draws, so the seeds are spread.
        juce::Random random ((juce::int64) ((std::uint64_t) seed * 0x9E3779B97F4A7C15ull >> 16));
        panel.randomizeParameters (random);
        EXPECT_EQ (scene.reports, (std::vector<bool> { false, false })) << "two writes";

        const auto& st = scene.generator->getState (0);
        octaveRanges.insert (st.scale.octaveRange);
        // The weight count has to follow the scale of this very draw. The loop below indexes the
        // list up to n, so a shorter list must stop the test before it is read out of bounds.
        const auto n = getScaleIntervals (st.scale.scaleName).size();
        degreeCounts.insert ((int) n);
        ASSERT_EQ (st.scale.degreeWeights.size(), n) << st.scale.scaleName;
        EXPECT_GE (st.scale.degreeWeights[0], 0.85f);
        for (size_t i = 1; i < n; ++i)
        {
            const auto w = st.scale.degreeWeights[i];
            // The fifth degree (index 4) has a higher range of its own, 0.6 to 0.9; the first was
            // checked above and the rest lie in 0.2 to 0.8.
            const bool inRange = i == 4 ? w >= 0.6f && w <= 0.9f : w >= 0.2f && w <= 0.8f;
            EXPECT_TRUE (inRange) << "degree " << i + 1 << ": " << w;
        }
        EXPECT_TRUE (GeneratorEditorPanel::rhythmNames().contains (st.rhythm.patternName));
        EXPECT_GE (st.rhythm.noteProbability, 0.55f);
        EXPECT_LE (st.rhythm.noteProbability, 0.9f);
        EXPECT_GE (st.humanization, 0.05f);
        EXPECT_LE (st.humanization, 0.3f);
        EXPECT_GE (st.motive.motiveLength, 2);
        EXPECT_LE (st.motive.motiveLength, 8);
        // Motive length is stored in the state and as a parameter, and both copies must carry the
        // same draw. Small whole numbers are exact as float, so a plain equality works.
        EXPECT_EQ (scene.generator->findParameter ("motiveLength")->getValue(), (float) st.motive.motiveLength);
        EXPECT_EQ (st.scale.rootNote, 65) << "Randomize leaves Root alone";
        EXPECT_EQ (st.rhythm.source, 3);
        EXPECT_EQ (st.rhythm.outerHits, 7);
    }
    // Equality with the whole set asks for two things: no draw outside 1 to 3, and each of the
    // three seen at least once in the 60 seeds.
    EXPECT_EQ (octaveRanges, (std::set<int> { 1, 2, 3 })) << "never 4";
    EXPECT_GT (degreeCounts.size(), 1u) << "the scale is drawn too";

    juce::Random a (5), b (5);
    panel.randomizeParameters (a);
    const auto first = editableFieldsOf (*scene.generator, nullptr);
    // This run starts from the result of the first one, so equal fields also show that the draws
    // do not depend on the values held before.
    panel.randomizeParameters (b);
    EXPECT_EQ (editableFieldsOf (*scene.generator, nullptr), first) << "the same seed draws the same character";
}

TEST (GeneratorEditorRandomize, WithoutAGeneratorNothingHappens)
{
    GeneratorEditorPanel panel (nullptr);
    std::vector<bool> reports;
    panel.onNodeChanged = [&] (bool c) { reports.push_back (c); };
    juce::Random random (3);
    panel.randomizeParameters (random);
    EXPECT_TRUE (reports.empty());
}

//==============================================================================
TEST (GeneratorEditorLearning, LearnStyleListsNodesWithDataAndLearnsOnce)
{
    ASSERT_TRUE (displayAvailable());
    GeneratorEditorScene scene;
    auto* pattern = dynamic_cast<Pattern*> (scene.project->addNode (std::make_unique<Pattern>()));
    pattern->name = "Tune";
    auto* rhythm = dynamic_cast<Rhythm*> (scene.project->addNode (std::make_unique<Rhythm>()));
    rhythm->name = "Drums";
    // Both names are set to different words, so the menu text shows that displayName goes before
    // name.
    rhythm->displayName = "Kit";
    auto& panel = scene.show();

    EXPECT_EQ (itemTexts (panel.buildLearnMenu().menu), std::vector<juce::String> { "(No patterns or rhythms with data) [disabled]" });

    rhythm->setLaneNote (5, 42);
    rhythm->setHit (5, 1.0, 0.7f);
    // The rhythm now holds a hit and is listed; the pattern, still without notes, is not.
    EXPECT_EQ (itemTexts (panel.buildLearnMenu().menu), std::vector<juce::String> { "Rhythm: Kit" });

    // An ascending line in A minor.
    for (int i = 0; i < 8; ++i)
        pattern->addNote ({ i * 0.5, 0.5, 57 + std::array<int, 8> { 0, 2, 3, 5, 7, 8, 10, 12 }[(size_t) i], 0.8f, 1 });
    const auto menu = panel.buildLearnMenu();
    EXPECT_EQ (itemTexts (menu.menu), (std::vector<juce::String> { "Pattern: Tune", "Rhythm: Kit" }));
    ASSERT_EQ (menu.nodeIds.size(), 2u);

    const auto before = editableFieldsOf (*scene.generator, nullptr);
    scene.reports.clear();
    juce::Component::SafePointer<GeneratorEditorPanel> weak (&panel);
    // Results count from 1, as popup menus do: 0 is a dismissed menu, 1 means nodeIds[0], and 3 is
    // past the two ids here.
    GeneratorEditorPanel::handleLearnResult (weak, scene.generator->getId(), menu.nodeIds, 0);
    GeneratorEditorPanel::handleLearnResult (weak, scene.generator->getId(), menu.nodeIds, 3);
    EXPECT_TRUE (scene.reports.empty()) << "dismissed or out of range: nothing";

    GeneratorEditorPanel::handleLearnResult (weak, scene.generator->getId(), menu.nodeIds, 1);
    EXPECT_EQ (scene.reports, std::vector<bool> { true });
    EXPECT_EQ (panel.learnStatusLabel.getText(), "Learned from Tune");
    EXPECT_NE (editableFieldsOf (*scene.generator, nullptr), before);
    const auto& st = scene.generator->getState (0);
    EXPECT_EQ (panel.scaleBox.getText(), st.scale.scaleName) << "the panel shows what was learned";
    EXPECT_EQ ((size_t) panel.degreeSliders.size(), getScaleIntervals (st.scale.scaleName).size());
}

TEST (GeneratorEditorLearning, LateResultsLookTheirNodesUpAndDoNothingWhenGone)
{
    ASSERT_TRUE (displayAvailable());
    GeneratorEditorScene scene;
    auto* pattern = dynamic_cast<Pattern*> (scene.project->addNode (std::make_unique<Pattern>()));
    pattern->name = "Tune";
    pattern->addNote ({ 0.0, 1.0, 60, 0.8f, 1 });
    auto& panel = scene.show();
    // Both menus are built while the pattern is still in the project and hold ids, not pointers,
    // so a removed node can be looked up and found missing.
    const auto learn = panel.buildLearnMenu();
    const auto fill = panel.buildVariationsMenu();
    juce::Component::SafePointer<GeneratorEditorPanel> weak (&panel);

    scene.project->removeNode (pattern);
    scene.reports.clear();
    GeneratorEditorPanel::handleLearnResult (weak, scene.generator->getId(), learn.nodeIds, 1);
    GeneratorEditorPanel::handleVariationsResult (weak, scene.generator->getId(), fill.nodeIds, 1);
    EXPECT_TRUE (scene.reports.empty()) << "the chosen node was deleted while the menu was open";

    // A result for another Generator than the panel now shows is dropped too.
    auto* other = dynamic_cast<Pattern*> (scene.project->addNode (std::make_unique<Pattern>()));
    other->addNote ({ 0.0, 1.0, 60, 0.8f, 1 });
    const auto again = panel.buildLearnMenu();
    // The chosen node exists and has data, so the foreign generator id is the one thing left that
    // can stop the result. A default juce::Uuid is a new random id and matches no node.
    GeneratorEditorPanel::handleLearnResult (weak, juce::Uuid(), again.nodeIds, 1);
    EXPECT_TRUE (scene.reports.empty());
    EXPECT_EQ (panel.learnStatusLabel.getText(), "");
}

TEST (GeneratorEditorLearning, GenerateVariationsSkipsFullNodesAndReportsStatesReallyAdded)
{
    ASSERT_TRUE (displayAvailable());
    GeneratorEditorScene scene;
    // Three nodes with different room: this one none, the next a single state, and the last all
    // but its first state.
    auto* full = dynamic_cast<Pattern*> (scene.project->addNode (std::make_unique<Pattern>()));
    full->name = "Full";
    while (full->getNumStates() < Pattern::maxStates)
        full->addState();
    auto* almost = dynamic_cast<Pattern*> (scene.project->addNode (std::make_unique<Pattern>()));
    almost->name = "Almost";
    while (almost->getNumStates() < Pattern::maxStates - 1)
        almost->addState();
    auto* roomy = dynamic_cast<Rhythm*> (scene.project->addNode (std::make_unique<Rhythm>()));
    roomy->name = "Beat";
    roomy->setLaneNote (0, 36);
    roomy->setHit (0, 0.0, 0.9f);
    auto& panel = scene.show();

    // Full is left out because it has no free state. Almost has no notes and is still offered:
    // this menu goes by room, unlike Learn Style, which goes by data.
    const auto menu = panel.buildVariationsMenu();
    EXPECT_EQ (itemTexts (menu.menu), (std::vector<juce::String> { "Pattern: Almost", "Rhythm: Beat" }));
    juce::Component::SafePointer<GeneratorEditorPanel> weak (&panel);

    scene.reports.clear();
    GeneratorEditorPanel::handleVariationsResult (weak, scene.generator->getId(), menu.nodeIds, 1);
    // The limit is 16, so a node holding 15 has room for one; the label must give the number
    // really added, here 1 where the roomier node below gets 4.
    EXPECT_EQ (almost->getNumStates(), 16);
    EXPECT_EQ (panel.learnStatusLabel.getText(), "Generated 1 variations to Almost");
    EXPECT_EQ (scene.reports, std::vector<bool> { true });

    // The menu from before is used again; its ids still fit, and result 2 is nodeIds[1]. With room
    // to spare four states are added to the first one, 1 + 4 = 5.
    GeneratorEditorPanel::handleVariationsResult (weak, scene.generator->getId(), menu.nodeIds, 2);
    EXPECT_EQ (roomy->getNumStates(), 5);
    EXPECT_EQ (panel.learnStatusLabel.getText(), "Generated 4 variations to Beat");
}

TEST (GeneratorEditorLearning, TheRhythmListOffersTheLibrarysNames)
{
    // A name that comes back unchanged was found as itself; the size check below adds that the
    // list has as many names as the library has patterns.
    for (const auto& name : GeneratorEditorPanel::rhythmNames())
        EXPECT_EQ (getRhythmPattern (name).name, name) << "a name the library plays as itself";
    EXPECT_EQ (GeneratorEditorPanel::rhythmNames().size(), (int) getRhythmPatternLibrary().size());
}

//==============================================================================
TEST (GeneratorEditorScreenshot, PitchAndRhythmPageWithNestedEuclidean)
{
    ASSERT_TRUE (displayAvailable());
    GeneratorEditorScene scene;
    scene.generator->displayName = "Lead Generator";
    scene.generator->editActiveState ([] (GeneratorState& st)
    {
        st.scale.scaleName = "Dorian";
        st.scale.rootNote = 62;
        st.scale.degreeWeights = { 1.0f, 0.35f, 0.7f, 0.45f, 0.8f, 0.3f, 0.55f };
        st.rhythm.source = GeneratorRhythmSource::nestedEuclidean;
    });
    auto& panel = scene.show (1000);
    // 1000 is above the 960 that splits page 0 into two columns, and the 442 px it then needs fit
    // into 520.
    panel.setSize (1000, 520);
    pumpUiMessages (20);
    ASSERT_EQ (panel.currentPage, 0);
    const auto file = saveScreenshot (panel, "generator-editor");
    ASSERT_TRUE (file.existsAsFile());
    const auto image = juce::ImageFileFormat::loadFrom (file);
    EXPECT_EQ (image.getWidth(), 1000);
    EXPECT_EQ (image.getHeight(), 520);
}

} // namespace orvel::test::generatorEditorPanelTest
