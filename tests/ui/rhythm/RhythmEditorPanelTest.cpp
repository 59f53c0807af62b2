// The Rhythm editor panel: its toolbar flow and heights, what each control changes in the node
// and reports, the velocity lane's view of the hits, and a panel without a Rhythm.

#include "ui/rhythm/RhythmEditorTestSupport.h"
#include "ui/rhythm/RhythmVelocityDataSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace orvel::test::rhythmEditorPanelTest
{
namespace
{

using DataSource = RhythmEditorPanel::RhythmVelocityDataSource;

/** A panel on a Rhythm of its own, with every report it makes kept in order. */
struct PanelFixture
{
    // withRhythm decides only what the panel is given. The rhythm member exists either way, so a
    // test of an unbound panel can still use it as a witness that nothing was touched.
    explicit PanelFixture (bool withRhythm = true)
    {
        rhythm.nodeMutex = &graphLock;
        panel = std::make_unique<RhythmEditorPanel> (withRhythm ? &rhythm : nullptr);
        panel->setLookAndFeel (&lookAndFeel);
        panel->onNodeChanged = [this] (bool commit) { reports.add (commit ? "true" : "false"); };
        panel->onOutputRoutingChanged = [this] (Rhythm* r) { reports.add (r == &rhythm ? "routing" : "routing?"); };
        panel->onRecordArmChanged = [this] (Rhythm* r, bool armed)
        { reports.add (juce::String (r == &rhythm ? "record " : r == nullptr ? "record(none) " : "record? ") + (armed ? "on" : "off")); };
        panel->setBounds (0, 0, 900, 500);
    }

    ~PanelFixture()
    {
        if (panel->isOnDesktop())
            panel->removeFromDesktop();
        panel->setLookAndFeel (nullptr);
    }

    RhythmState& state() { return rhythm.states[(size_t) rhythm.getActiveState()]; }

    OrvelLookAndFeel lookAndFeel;
    juce::CriticalSection graphLock;
    Rhythm rhythm;
    std::unique_ptr<RhythmEditorPanel> panel;
    juce::StringArray reports;
};

/** Everything of a state that a control could change, as text. */
juce::String stateText (const RhythmState& s)
{
    juce::String t;
    t << "length " << s.length << " loop " << s.loopStart << ".." << s.loopEnd << " routing " << s.outputRouting;
    for (const auto& lane : s.lanes)
    {
        t << " |" << lane.midiNote;
        for (const auto& h : lane.hits)
            t << " " << h.start << "@" << h.velocity;
    }
    return t;
}

//==============================================================================
TEST (RhythmEditorPanel, TheToolbarWrapsIntoRowsAndTheHeightsFollow)
{
    PanelFixture f;
    auto& p = *f.panel;

    struct Case
    {
        int width, preferred, minimum, rows;
    };
    // The content is 16 px narrower than the panel, so 926 just fits 910 px of controls and 925
    // breaks into a second row. Every further row adds 36 px, a 28 px control and a gap of 8, to
    // both heights: 406 + 3 x 36 = 514 at four rows.
    for (const auto& c : { Case { 926, 406, 390, 1 }, Case { 925, 442, 426, 2 }, Case { 300, 514, 498, 4 } })
    {
        SCOPED_TRACE (c.width);
        p.setSize (c.width, 600);
        EXPECT_EQ (p.getPreferredHeight(), c.preferred);
        EXPECT_EQ (p.getMinimumHeight(), c.minimum);
        const int top = p.routingButton.getY();
        EXPECT_EQ (p.clearButton.getY(), top + 36 * (c.rows - 1));
    }

    // At 926 px (content 910) every control sits on one row, Clear ending at the content's edge.
    p.setSize (926, 406);
    // 48 + 28 + 8 puts the toolbar at 84. The grid then starts at 124 and is 406 - 8 - 64 - 8 -
    // 124 = 202 high, taking whatever the other parts leave.
    const int top = p.stateSelector.getBottom() + 8;
    EXPECT_EQ (p.stateSelector.getBounds(), juce::Rectangle<int> (8, 48, 910, 28));
    EXPECT_EQ (p.routingButton.getBounds(), juce::Rectangle<int> (8, top, 116, 28));
    EXPECT_EQ (p.lengthLabel.getBounds(), juce::Rectangle<int> (132, top, 50, 28));
    EXPECT_EQ (p.lengthSlider.getBounds(), juce::Rectangle<int> (182, top, 140, 28));
    EXPECT_EQ (p.clearButton.getBounds(), juce::Rectangle<int> (8 + 910 - 58, top, 58, 28));
    // Under the toolbar the grid, a gap of 8 and the lane of 64, all across the content width.
    EXPECT_EQ (p.grid.getBounds(), juce::Rectangle<int> (8, top + 40, 910, 406 - 8 - 64 - 8 - (top + 40)));
    EXPECT_EQ (p.velocityLane.getBounds(), juce::Rectangle<int> (8, 406 - 8 - 64, 910, 64));

    // At 300 px: Split lanes | Length, Grid | Reset Loop, Library, MIDI | Record, Randomize, Clear.
    p.setSize (300, 514);
    // Now 284 px are available. Split lanes with 116, a gap of 8 and the 190 of label and slider
    // would need 314, so Length starts the second row. Label and slider wrap as one unit, which
    // puts Grid at 190 + 8 = 198.
    const int first = p.routingButton.getY();
    const std::pair<juce::Component*, juce::Point<int>> places[] = {
        { &p.lengthLabel, { 8, first + 36 } },     { &p.gridButton, { 8 + 198, first + 36 } },
        { &p.resetLoopButton, { 8, first + 72 } }, { &p.libraryButton, { 8 + 94, first + 72 } },
        { &p.midiButton, { 8 + 178, first + 72 } }, { &p.recordButton, { 8, first + 108 } },
        { &p.randomizeButton, { 8 + 102, first + 108 } }, { &p.clearButton, { 8 + 200, first + 108 } },
    };
    for (const auto& [component, position] : places)
        EXPECT_EQ (component->getPosition(), position) << component->getTitle();

    // Narrower than the widest control: each control on a row of its own, capped to the content.
    EXPECT_EQ (RhythmEditorPanel::toolbarLastRowOffset (100), 8 * 36);
    // 116 - 16 leaves 100 px. The routing button shrinks from 116 to 100, and the length slider
    // from 140 to the 50 that its label leaves.
    p.setSize (116, 800);
    EXPECT_EQ (p.routingButton.getWidth(), 100);
    EXPECT_EQ (p.lengthSlider.getWidth(), 50);
}

TEST (RhythmEditorPanel, EachControlChangesItsFieldAndReportsAsItShould)
{
    // The cases share one fixture and run in order: the second routing click undoes the first, and
    // the checks after the loop rely on the record, grid and clear cases having run.
    PanelFixture f;
    auto& p = *f.panel;
    f.rhythm.setHit (0, 0.0, 0.8f);
    f.rhythm.setHit (2, 1.0, 0.6f);
    f.rhythm.setHit (5, 2.5, 0.4f);

    struct Case
    {
        const char* what;
        std::function<void()> setUp;
        std::function<void()> act;
        std::function<void (RhythmState&)> expectedChange;
        const char* reports;
    };
    // In the expected reports, false marks an edit not yet committed and true a committed one.
    // Routing tells its own listener before the commit. Grid resolution and record leave the node
    // alone, so they send no change report.
    const Case cases[] = {
        { "length", {}, [&] { p.lengthSlider.setValue (12.0, juce::sendNotificationSync); },
          [] (RhythmState& s) { s.length = 12.0; }, "false" },
        { "split lanes", {}, [&] { p.routingButton.triggerClick(); }, [] (RhythmState& s) { s.outputRouting = 1; }, "routing,true" },
        { "split lanes again", {}, [&] { p.routingButton.triggerClick(); }, [] (RhythmState& s) { s.outputRouting = 0; }, "routing,true" },
        { "reset loop", [&] { f.state().loopStart = 1.0; f.state().loopEnd = 3.0; }, [&] { p.resetLoopButton.triggerClick(); },
          [] (RhythmState& s) { s.loopStart = 0.0; s.loopEnd = -1.0; }, "true" },
        { "grid resolution", {}, [&] { p.gridButton.triggerClick(); }, [] (RhythmState&) {}, "" },
        { "record", {}, [&] { p.recordButton.triggerClick(); }, [] (RhythmState&) {}, "record on" },
        { "clear", [&] { p.grid.selectedLane = 2; }, [&] { p.clearButton.triggerClick(); },
          [] (RhythmState& s) { for (auto& lane : s.lanes) lane.hits.clear(); }, "true" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.setUp)
            c.setUp();
        // Copied after setUp and before act, so the comparison covers the whole state: the control
        // must make the expected change and no other.
        auto expected = f.state();
        c.expectedChange (expected);
        f.reports.clear();
        c.act();
        pumpUiMessages (20);   // button clicks arrive as messages
        EXPECT_EQ (stateText (f.state()), stateText (expected));
        EXPECT_EQ (f.reports.joinIntoString (","), c.reports);
    }
    EXPECT_EQ (p.grid.selectedLane, -1) << "Clear deselects the lane";
    // The caption is the same for routing 0 and 1; only the toggle state tells them apart.
    EXPECT_EQ (p.routingButton.getButtonText(), "Split lanes");
    EXPECT_FALSE (p.routingButton.getToggleState());
    EXPECT_TRUE (p.recordButton.getToggleState());

    // The grid resolution cycles back to quarters in three clicks, none of them an edit.
    f.reports.clear();
    // The list starts at 1/8 because the grid case above has already clicked once from 1/4.
    juce::StringArray texts { p.gridButton.getButtonText() };
    for (int i = 0; i < 3; ++i)
    {
        p.gridButton.triggerClick();
        pumpUiMessages (20);
        texts.add (p.gridButton.getButtonText());
    }
    EXPECT_EQ (texts.joinIntoString ("|"), "Grid 1/8|Grid 1/16|Grid 1/4|Grid 1/8");
    EXPECT_EQ (p.grid.stepBeats, 0.125);
    EXPECT_TRUE (f.reports.isEmpty());

    // Adding a state through the selector is an edit; the grid follows the new state.
    p.stateSelector.addState();
    EXPECT_EQ (f.reports.joinIntoString (","), "true");
    EXPECT_EQ (f.rhythm.getActiveState(), 1);
    // The first state's length was set to 12 by the length case, so 4 shows that the slider moved
    // to the new state. It did so without a report of its own, as the single "true" above proves.
    EXPECT_DOUBLE_EQ (p.lengthSlider.getValue(), 4.0);
}

TEST (RhythmEditorPanel, OpeningAndRebindingShowTheStateWithoutReports)
{
    PanelFixture f;
    f.state().length = 7.0;
    f.state().outputRouting = 1;
    int reports = 0;
    RhythmEditorPanel built (&f.rhythm);
    built.onNodeChanged = [&reports] (bool) { ++reports; };
    EXPECT_DOUBLE_EQ (built.lengthSlider.getValue(), 7.0);
    EXPECT_TRUE (built.routingButton.getToggleState());
    EXPECT_EQ (built.routingButton.getButtonText(), "Split lanes");
    EXPECT_EQ (built.gridButton.getButtonText(), "Grid 1/4");
    EXPECT_EQ (built.stateSelector.stateLabel.getText(), "A (1/1)");
    EXPECT_EQ (built.grid.getRhythm(), &f.rhythm);

    Rhythm second;
    second.states[0].length = 3.0;
    // The pair names hit 0 of lane 0 in the old node. In the new one it would mean a different
    // hit, or none, so rebinding must clear it.
    built.grid.selectedHits = { { 0, 0 } };
    built.setNode (&second);
    EXPECT_DOUBLE_EQ (built.lengthSlider.getValue(), 3.0);
    EXPECT_FALSE (built.routingButton.getToggleState());
    EXPECT_EQ (built.grid.getRhythm(), &second);
    EXPECT_TRUE (built.grid.selectedHits.empty());
    EXPECT_EQ (reports, 0);

    // A node of another kind unbinds.
    Pattern pattern;
    built.setNode (&pattern);
    EXPECT_EQ (built.getRhythm(), nullptr);
    EXPECT_EQ (built.grid.getRhythm(), nullptr);
    EXPECT_EQ (reports, 0);
    // second and pattern are declared after built and so are destroyed before it; the panel must
    // not be bound to either by then.
    built.setNode (nullptr);
}

TEST (RhythmEditorPanel, TheVelocityLaneShowsTheSelectedLanesHits)
{
    PanelFixture f;
    auto& p = *f.panel;
    auto& source = *p.velocityDataSource;
    // Lane 2 receives beat 2 before beat 0.5, yet its hits are indexed by beat: 0.5 is hit 0 and 2
    // is hit 1, as the ids below show.
    f.rhythm.setHit (2, 2.0, 0.5f);
    f.rhythm.setHit (2, 0.5, 0.4f);
    f.rhythm.setHit (6, 1.0, 0.9f);
    f.rhythm.setHit (0, 0.25, 0.3f);
    p.setNode (&f.rhythm);

    const auto listed = [&source]
    {
        juce::StringArray a;
        for (const auto& n : source.getNotes())
            a.add (juce::String (n.id) + "/" + juce::String (n.beat) + (n.selected ? "*" : ""));
        return a.joinIntoString (" ");
    };
    // An id is lane x stride + index, so hit 1 of lane 2 is 2 x stride + 1.
    const int stride = DataSource::hitIdStride;
    // No lane selected: every lane, by beat; nothing selected in the grid means all are selected.
    EXPECT_EQ (listed(), juce::String ("0/0.25* ") + juce::String (2 * stride) + "/0.5* " + juce::String (6 * stride) + "/1* "
                             + juce::String (2 * stride + 1) + "/2*");

    p.grid.selectedLane = 2;
    p.grid.selectedHits = { { 2, 1 } };
    EXPECT_EQ (listed(), juce::String (2 * stride) + "/0.5 " + juce::String (2 * stride + 1) + "/2*");

    // Velocities are held between 0.01 and 1, so setting 0 keeps a very faint hit instead of a
    // silent one.
    source.setVelocity (DataSource::makeId (2, 1), 1.5f);
    EXPECT_FLOAT_EQ (f.state().lanes[2].hits[1].velocity, 1.0f);
    source.setVelocity (DataSource::makeId (2, 1), 0.0f);
    EXPECT_FLOAT_EQ (f.state().lanes[2].hits[1].velocity, 0.01f);

    // Ids of no hit change nothing.
    const auto before = stateText (f.state());
    for (const int id : { -1, DataSource::makeId (2, 2), DataSource::makeId (8, 0), 8000 })
        source.setVelocity (id, 0.7f);
    // Here the id is that of a real hit, so it is the NaN that must be refused.
    source.setVelocity (DataSource::makeId (2, 0), std::nanf (""));
    EXPECT_EQ (stateText (f.state()), before);

    EXPECT_EQ (source.getLeftInset(), 60.0f);
    EXPECT_FALSE (source.hasAftertouch());
    EXPECT_FALSE (source.hasMpeExpression());
    EXPECT_DOUBLE_EQ (source.getLengthBeats(), 4.0);
}

TEST (RhythmEditorPanel, HitIdsStayApartInLongLanes)
{
    PanelFixture f;
    auto& source = *f.panel->velocityDataSource;
    // Lane 0 holds 1001 hits: its hit 1000 and lane 1's hit 0 are different hits.
    for (int i = 0; i <= 1000; ++i)
        f.state().lanes[0].hits.push_back ({ i * 0.0625, 0.5f });
    f.state().lanes[1].hits.push_back ({ 0.0, 0.5f });

    std::set<int> ids;
    for (const auto& n : source.getNotes())
        ids.insert (n.id);
    EXPECT_EQ (ids.size(), 1002u);

    source.setVelocity (DataSource::makeId (0, 1000), 0.9f);
    EXPECT_FLOAT_EQ (f.state().lanes[0].hits[1000].velocity, 0.9f);
    EXPECT_FLOAT_EQ (f.state().lanes[1].hits[0].velocity, 0.5f);
}

TEST (RhythmEditorPanel, WithoutARhythmNoActionTouchesANode)
{
    PanelFixture f (false);
    auto& p = *f.panel;
    f.rhythm.setHit (1, 1.0, 0.5f);
    f.state().loopStart = 1.0;
    const auto before = stateText (f.state());
    EXPECT_EQ (p.routingButton.getButtonText(), "Merged");

    p.lengthSlider.setValue (9.0, juce::sendNotificationSync);
    for (auto* b : { &p.routingButton, &p.resetLoopButton, &p.clearButton, &p.gridButton, &p.randomizeButton, &p.recordButton })
        b->triggerClick();
    pumpUiMessages (20);
    std::mt19937 random (3);
    p.randomizePattern (random);
    p.chooseDrumLibraryItem (1);
    EXPECT_EQ (p.writeDragOutFile(), juce::File());
    EXPECT_FALSE (p.saveMidiFile (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("never.mid")));
    EXPECT_TRUE (p.velocityDataSource->getNotes().empty());
    EXPECT_DOUBLE_EQ (p.velocityDataSource->getLengthBeats(), 4.0);

    // Recording can be armed without a node, and the listener then gets a null pointer. The list
    // was never cleared, so it covers everything since the fixture attached its listeners: no edit
    // and no routing report.
    EXPECT_EQ (f.reports.joinIntoString (","), "record(none) on");
    EXPECT_EQ (stateText (f.state()), before);
    EXPECT_EQ (p.routingButton.getButtonText(), "Merged");
    // The grid button was clicked too, yet without a Rhythm even this view setting stays where it
    // was.
    EXPECT_EQ (p.gridButton.getButtonText(), "Grid 1/4");
}

} // namespace
} // namespace orvel::test::rhythmEditorPanelTest
