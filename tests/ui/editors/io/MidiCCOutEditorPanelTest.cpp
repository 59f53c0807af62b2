/*
 * Checks the controller output editor in three ways: edits by hand, edits during sending, and
 * display of a modulated value. The value lives both in a field of the node and in its "value"
 * parameter, so most checks compare the two. The first fixture owns a bare node and stops the
 * panel's refresh timer on opening. The second puts the node in a project, where evaluate does the
 * clock's modulation step and the test then calls timerCallback itself, in that order, to see the
 * offset on the slider.
 */
#include "ui/editors/io/MidiIoEditorTestKit.h"

#include "composition/modulation/LFOSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/nodes/io/MidiCCOutNode.h"
#include "core/project/ConnectionTestSupport.h"
#include "core/project/playback/ProjectModulationGlue.h"
#include "ui/editors/io/MidiCCOutEditorPanel.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace orvel::test::midiCCOutEditorTest
{

using Changes = std::vector<std::string>;

struct MidiCCOutEditor : MidiIoEditorFixture<MidiCCOutEditorPanel>
{
    MidiCCOutEditorPanel& open (int width = 500)
    {
        auto& p = showPanel (&node, width, 196);
        // Without the timer, nothing but the test's own actions changes the controls.
        p.stopRefreshTimer();
        return p;
    }

    // The parameter's stored value, without modulation. It has to agree with node.value after an
    // edit.
    float parameterValue() const { return node.findParameter ("value")->getValue(); }

    // This body runs before the members are destroyed; the base destructor would come too late,
    // with the node already gone.
    ~MidiCCOutEditor() override { closePanel(); }   // the panel goes before the node it shows

    MidiCCOutNode node;
};

TEST_F (MidiCCOutEditor, EachControlWritesExactlyItsOwnField)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    NodeTreeWatch watch (node);

    struct Row
    {
        const char* what;
        std::function<void()> move;
        Changes expected;
        // The kind of report expected: true for an undo step, false for a plain change. List picks
        // and the toggle give true, the value drag false.
        bool snapshot;
    };
    const Row rows[] = {
        { "controller", [&] { stepList (p.ccList); }, { "ccNumber" }, true },
        { "channel", [&] { stepList (p.channelList); }, { "channel" }, true },
        { "value", [&] { dragSlider (p.valueSlider, 40.0f); }, { "Parameters[0]/Param[0]/value", "value" }, false },
        { "every tick", [&] { click (p.everyTickToggle); }, { "sendContinuously" }, true },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        watch.reset();
        recorder->clear();
        row.move();
        EXPECT_EQ (watch.changes(), row.expected);
        // The number of reports is left open and just their kind is compared. Two empty vectors
        // would be equal, so at least one report has to be required first.
        ASSERT_FALSE (reports().empty());
        EXPECT_EQ (reports(), std::vector<bool> (reports().size(), row.snapshot));
    }
    // A new node starts at controller 1 and channel 1, so one step down each list leads to 2.
    EXPECT_EQ (node.ccNumber.load(), 2);
    EXPECT_EQ (node.channel.load(), 2);
    EXPECT_GT (node.value.load(), 0.0f);
    EXPECT_FLOAT_EQ (parameterValue(), node.value.load());
    EXPECT_TRUE (node.sendContinuously.load());
}

TEST_F (MidiCCOutEditor, ANewNodeShowsItsDefaultsAndOpeningReportsNothing)
{
    ASSERT_TRUE (displayAvailable());
    NodeTreeWatch watch (node);
    for (const int width : { 90, 500, 1400 })
    {
        // Calls showPanel directly because open() stops the timer whose interval is checked next.
        auto& p = showPanel (&node, width, 196);
        EXPECT_EQ (p.getRefreshIntervalMs(), 1000 / MidiCCOutEditorPanel::timerHz);
        p.setNode (&node);
        EXPECT_EQ (p.getPreferredHeight(), 196);
        EXPECT_EQ (p.ccList.getText(), "1 Mod Wheel");
        EXPECT_EQ (p.channelList.getText(), "1");
        EXPECT_EQ (p.valueSlider.getValue(), 0.0);
        EXPECT_FALSE (p.everyTickToggle.getToggleState());
        EXPECT_EQ (p.ccList.getNumItems(), 128);
    }
    EXPECT_TRUE (reports().empty());
    EXPECT_TRUE (watch.changes().empty());
}

TEST_F (MidiCCOutEditor, ListItemsStoreTheirNumbers)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    // Item ids are the controller number plus one, since a ComboBox keeps id 0 for no selection:
    // item 75 stores 74, and 128 stores 127, the highest controller. Controllers without a name
    // show the bare number. Channels start at 1, so below their ids equal the channel.
    const std::tuple<int, int, const char*> controllers[] = { { 1, 0, "0" }, { 128, 127, "127" }, { 75, 74, "74 Cutoff" },
                                                              { 94, 93, "93 Chorus" } };
    for (const auto& [item, stored, text] : controllers)
    {
        p.ccList.setSelectedId (item, juce::sendNotificationSync);
        EXPECT_EQ (node.ccNumber.load(), stored);
        EXPECT_EQ (p.ccList.getText(), text);
    }
    for (const int channel : { 1, 16, 7 })
    {
        p.channelList.setSelectedId (channel, juce::sendNotificationSync);
        EXPECT_EQ (node.channel.load(), channel);
    }
}

// Typed values are clamped into 0..127 in the field and the parameter; text that is no finite
// number leaves both finite.
TEST_F (MidiCCOutEditor, TypedValuesAreClampedInFieldAndParameter)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    // An expected -1 marks text whose result is left open; such rows check that the value is
    // finite, within 0..127 and the same in field and parameter. "1e400" looks like a number but
    // is beyond the range of a double.
    const std::pair<const char*, float> cases[] = { { "200", 127.0f }, { "-5", 0.0f }, { "64", 64.0f }, { "1e400", -1.0f },
                                                    { "nan", -1.0f }, { "inf", -1.0f }, { "abc", -1.0f } };
    for (const auto& [typed, expected] : cases)
    {
        SCOPED_TRACE (typed);
        typeIntoSlider (p.valueSlider, typed);
        EXPECT_TRUE (std::isfinite (node.value.load()));
        EXPECT_TRUE (std::isfinite (parameterValue()));
        EXPECT_GE (node.value.load(), 0.0f);
        EXPECT_LE (node.value.load(), 127.0f);
        if (expected >= 0.0f)
        {
            EXPECT_FLOAT_EQ (node.value.load(), expected);
            EXPECT_FLOAT_EQ (parameterValue(), expected);
        }
        EXPECT_FLOAT_EQ (parameterValue(), node.value.load());
    }
}

// Controls moved while the clock thread ticks the node: every message it sends is a well-formed
// controller in range (the thread checker sees the fields as atomics).
TEST_F (MidiCCOutEditor, ControlsMovedWhileTheClockSends)
{
    ASSERT_TRUE (displayAvailable());
    auto& p = open();
    // The sender runs on the clock thread while this thread reads the counts, so they are atomic.
    std::atomic<int> sent { 0 }, malformed { 0 };
    node.sendContinuously = true;
    // Set before the thread starts, so the callback is never replaced while a tick may be calling
    // it.
    node.midiSender = [&] (const juce::MidiMessage& m)
    {
        ++sent;
        if (! m.isController() || m.getChannel() < 1 || m.getChannel() > 16 || m.getControllerNumber() > 127)
            ++malformed;
    };
    std::atomic<bool> stop { false };
    std::thread clock ([&]
                       {
                           // Ticks without a pause, to overlap the edits as often as possible.
                           while (! stop.load())
                               node.tick (0.01);
                       });

    for (int i = 0; i < 20; ++i)
    {
        stepList (p.ccList);
        stepList (p.channelList);
        // Alternating directions keep the slider moving instead of resting at one end of its
        // range.
        dragSlider (p.valueSlider, i % 2 == 0 ? 30.0f : -30.0f);
        click (p.everyTickToggle);
    }
    // The thread uses stop, the counters and the node by reference, so it must be joined before
    // any of them goes out of scope.
    stop = true;
    clock.join();
    // With nothing sent, the check for malformed messages would pass without meaning.
    EXPECT_GT (sent.load(), 0);
    EXPECT_EQ (malformed.load(), 0);
}

//==============================================================================
struct MidiCCOutModulated : MidiIoEditorFixture<MidiCCOutEditorPanel, ConnectionTest>
{
    MidiCCOutModulated()
    {
        // The project owns the node and this is a borrowed pointer. It is null if the cast fails,
        // which the test checks before use.
        ccNode = dynamic_cast<MidiCCOutNode*> (project->addNode (std::make_unique<MidiCCOutNode>()));
    }

    /** One modulation step of the clock thread at a beat. */
    void evaluate (double beat)
    {
        auto& host = project->getModulationGlue();
        // One hold of the lock covers all three calls, so another thread that takes it cannot
        // change the graph between them.
        const juce::ScopedLock lock (project->getGraphLock());
        host.syncNodeParamTargetBases();
        host.process (0.05, beat, 120.0);
        host.applyNodeParamModulation();
    }

    MidiCCOutNode* ccNode = nullptr;
};

// With an LFO routed to the value, each timer tick shows value plus offset (clamped); the stored
// value stays where the user left it, and the node is never told of a change.
TEST_F (MidiCCOutModulated, AnLfoRouteMovesTheSliderAndLeavesTheStoredValue)
{
    ASSERT_TRUE (displayAvailable());
    ASSERT_NE (ccNode, nullptr);
    auto& p = showPanel (ccNode, 500, 196);
    p.stopRefreshTimer();
    p.valueSlider.setValue (100.0, juce::sendNotificationSync);
    // Drops the reports of the edit to 100, so the final check covers the modulation alone.
    recorder->clear();

    auto& matrix = project->getModulationMatrix();
    auto* lfo = matrix.addLFOSource ("LFO");
    // A null id means that the route was not made; the frames below would then show no movement.
    ASSERT_FALSE (matrix.addRoute (lfo->id, ccNode->getIdText() + ":value", 1.0f).isNull());

    const auto* parameter = ccNode->findParameter ("value");
    std::set<int> shown;
    // 24 frames of an eighth of a beat cover three beats of the LFO.
    for (int frame = 1; frame <= 24; ++frame)
    {
        evaluate (frame * 0.125);
        p.timerCallback();
        // An offset of 40 would give 140 and is shown as 127; an offset of -40 gives 60.
        const float expected = juce::jlimit (0.0f, 127.0f, 100.0f + parameter->getModulation());
        if (std::abs (parameter->getModulation()) > 1.0e-7f)
        {
            // The slider shows whole numbers, so up to half a step of rounding is allowed.
            EXPECT_NEAR (p.valueSlider.getValue(), std::round (expected), 0.5) << frame;
        }
        shown.insert ((int) p.valueSlider.getValue());
    }
    EXPECT_GT (shown.size(), 2u) << "the slider moves with the LFO";
    EXPECT_FLOAT_EQ (parameter->getValue(), 100.0f);
    EXPECT_FLOAT_EQ (ccNode->value.load(), 100.0f);
    EXPECT_TRUE (reports().empty());
}

} // namespace orvel::test::midiCCOutEditorTest
