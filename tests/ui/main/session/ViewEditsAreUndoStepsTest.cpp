// Edits made in the views are undo steps and mark the project modified, one step per finished
// gesture, made through the window's own controls: a scene captured on a performance pad, a
// performance fader and macro drag (kept by a save too), breakpoints edited in the floating
// automation window, an editor knob turned just before Ctrl+Z, the metronome and key boxes, and
// a mixer fader or instrument knob held across several ticks of the change timer.

#include "composition/modulation/AutomationSource.h"
#include "composition/modulation/MacroKnobSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/clock/Metronome.h"
#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "core/scenes/SceneManager.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/PluginList.h"
#include "engine/plugins/ExternalPlugin.h"
#include "engine/plugins/InstalledLv2.h"
#include "engine/plugins/VolumeAndPanPlugin.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/main/MainWindowFixture.h"
#include "ui/modulation/ModulationMatrixPanel.h"
#include "ui/modulation/SourceCardBase.h"
#include "ui/performance/PerformanceMixerStrip.h"
#include "ui/performance/PerformanceScenePad.h"
#include "ui/performance/PerformanceView.h"
#include "ui/song/automation/AutomationEditorWindow.h"
#include "ui/song/automation/AutomationLanePanel.h"
#include "ui/transport/TransportPanel.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/mixer/ChannelStrip.h"
#include "ui/mixer/MixerPanel.h"

namespace orvel::test::viewEditsAreUndoStepsTest
{
namespace
{

// The text character is 0, which JUCE's key comparison accepts as matching any character, so key
// code and modifiers decide the match.
const juce::KeyPress ctrlZ ('z', juce::ModifierKeys::ctrlModifier, 0);

// Shared helpers for the tests below. They ask the main component for the project and the history
// on each call, so a test that goes through them does not hold on to objects an undo or a load may
// have replaced.
struct ViewEdits : MainWindowFixture
{
    OrvelProject& project() const { return main->getProject(); }
    // The position in the history: a recorded edit or a redo moves it up by one, an undo moves it
    // down by one. The tests compare it with a value taken just before the edit, so the steps made
    // during setup do not matter.
    int step() const { return main->getUndoHistory().getCurrentIndex(); }
    bool modified() const { return main->getUndoHistory().isModified(); }

    /** A built-in instrument on the first Mixer channel, the start of the history saved. */
    PluginNode* addKeys()
    {
        auto* keys = project().loadInternalPluginAsNode ("tidwel");
        EXPECT_NE (keys, nullptr);
        if (keys == nullptr)
            return nullptr;
        // The returned pointer is good for the setup and the first edits. Tests that look at the
        // instrument after an undo find the node again through its id.
        keys->name = "Keys";
        main->refreshCanvas();
        EXPECT_TRUE (main->connectNodeToMixer (keys));
        main->markProjectModified();
        return keys;
    }

    /** A left-button drag on a component by an offset in four steps; the 2 Hz tick runs in its
        middle, as it does in any drag that lasts half a second, once for each tick asked for
        (at most three), each after a step of the drag. */
    void dragBy (juce::Component& c, juce::Point<float> by, int ticks = 1)
    {
        const auto from = c.getLocalBounds().toFloat().getCentre();
        startNewClickSequence();
        // The pointer first arrives without a button, then the button goes down at the same spot,
        // so the press itself moves nothing.
        sendMouseEvent (c, from, {});
        sendMouseEvent (c, from, juce::ModifierKeys::leftButtonModifier);
        for (int i = 1; i <= 4; ++i)
        {
            // Each position is measured from the start and not from the previous one: an offset of
            // 40 pixels gives 10, 20, 30 and 40. With one tick the timer runs after the second
            // position, with two after the second and third. The loop ends at the fourth, which is
            // where the limit of three ticks comes from.
            sendMouseEvent (c, from + by * (float) i / 4.0f, juce::ModifierKeys::leftButtonModifier);
            if (i >= 2 && i < 2 + ticks)
                main->timerCallback();
        }
        // The release happens at the last drag position, so it adds no movement. The global
        // modifier state is then cleared, because a key press sent afterwards would otherwise
        // still see the left button held.
        sendMouseEvent (c, from + by, {});
        juce::ModifierKeys::currentModifiers = {};
    }

    void undoFromTheCanvas()
    {
        // The focus is moved to the canvas first so that the key is handled there and not by the
        // control that was just dragged. A failed assertion in here leaves this helper, not the
        // calling test, so the test's own checks after the call still run.
        main->getCanvas()->grabKeyboardFocus();
        ASSERT_TRUE (pressKey (*main->getCanvas(), ctrlZ));
    }
};

TEST_F (ViewEdits, APerformancePadCaptureAndEachFaderOrMacroDragAreOneStepKeptBySaveAndUndone)
{
    auto* keys = addKeys();
    ASSERT_NE (keys, nullptr);
    auto* macro = project().getModulationMatrix().addMacroKnobSource ("Space");
    macro->setKnobValue (0.25f);
    // The 0.25 is recorded before any gesture, since undoing the macro drag further down has to
    // land on exactly this value.
    main->markProjectModified();
    ASSERT_TRUE (main->saveProjectTo (files / "start.ovi"));
    // Starting from an unmodified project makes the later check of modified() meaningful: the pad
    // capture must be what sets it.
    ASSERT_FALSE (modified());

    ASSERT_TRUE (clickComponent (main->getPerformanceViewButton()));
    // The click does not guarantee that the view is there on return, so messages are pumped until
    // it exists and is showing. The reference taken next is valid until Escape closes the view.
    ASSERT_TRUE (pumpUntil ([this] { return main->getPerformanceView() != nullptr && main->getPerformanceView()->isShowing(); }));
    auto& view = *main->getPerformanceView();
    ASSERT_EQ (view.getNumStrips(), 1);
    ASSERT_EQ (view.getNumMacroControls(), 1);
    auto& scenes = project().getSceneManager();

    // Ctrl-click on pad 5 captures the performance there.
    int before = step();
    startNewClickSequence();
    const auto padCentre = view.getPad (4).getLocalBounds().toFloat().getCentre();
    // Ctrl is already held while the pointer arrives and stays held through the press, which is
    // what makes this a capture and not a plain click on the pad.
    sendMouseEvent (view.getPad (4), padCentre, juce::ModifierKeys::ctrlModifier);
    sendMouseEvent (view.getPad (4), padCentre, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier));
    sendMouseEvent (view.getPad (4), padCentre, {});
    ASSERT_TRUE (scenes.hasScene (4));
    EXPECT_EQ (step(), before + 1);
    EXPECT_TRUE (modified()) << "the window title shows the change and closing asks to save it";

    // The fader moves the instrument's gain, one step for the drag.
    before = step();
    auto& fader = view.getStrip (0).fader;
    // Positive y points down, so a quarter of the fader's height lowers the level. The limit of -1
    // dB below proves that the drag really moved it before the other values are compared with it.
    dragBy (fader, { 0.0f, (float) fader.getHeight() / 4.0f });
    const float faderDb = (float) fader.getValue();
    ASSERT_LT (faderDb, -1.0f);
    // The level is checked on the node and on the volume plug-in of its track, so a fader that
    // changed the one without the other would be noticed.
    EXPECT_NEAR (keys->getGainDb(), faderDb, 0.06f);
    EXPECT_NEAR (keys->getTrack()->getPluginList().getVolumePlugin()->getVolumeDb(), faderDb, 0.06f);
    EXPECT_EQ (step(), before + 1) << "one step for the whole drag, the tick in its middle included";

    // The macro slider, one step for the drag.
    before = step();
    dragBy (view.getMacroSlider (0), { (float) view.getMacroSlider (0).getWidth() / 5.0f, 0.0f });
    // Both the macro value and the fader level are copied into plain numbers here, because the
    // nodes and sources they came from may be gone after the undos and the load.
    const float macroValue = macro->getKnobValue();
    ASSERT_GT (macroValue, 0.3f);
    EXPECT_EQ (step(), before + 1);

    // A save keeps all three; Ctrl+Z on the canvas takes them back one by one, newest first.
    const auto saved = files / "performed.ovi";
    ASSERT_TRUE (main->saveProjectTo (saved));
    // The performance view has to be closed before the canvas can take the undo keys, hence the
    // wait until the pointer is null.
    ASSERT_TRUE (pressKey (*window, juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (pumpUntil ([this] { return main->getPerformanceView() == nullptr; }));
    // These look the objects up again on each call. They rely on the macro being the first
    // modulation source and the instrument being the last node in the project's list.
    const auto liveMacro = [this] { return dynamic_cast<MacroKnobSource*> (project().getModulationMatrix().getSource (0)); };
    const auto liveKeys = [this] { return dynamic_cast<PluginNode*> (project().findNode (project().getNodes().back()->getId())); };
    // The edits were capture, fader, macro, so the undos run macro, fader, capture. After the
    // second one the scene must still be there, which shows that a step takes back one edit and
    // leaves the older ones alone.
    undoFromTheCanvas();
    ASSERT_NE (liveMacro(), nullptr);
    EXPECT_NEAR (liveMacro()->getKnobValue(), 0.25f, 1.0e-4f);
    undoFromTheCanvas();
    ASSERT_NE (liveKeys(), nullptr);
    EXPECT_NEAR (liveKeys()->getGainDb(), 0.0f, 1.0e-4f);
    EXPECT_TRUE (project().getSceneManager().hasScene (4));
    undoFromTheCanvas();
    EXPECT_FALSE (project().getSceneManager().hasScene (4));

    // The project in memory has all three edits undone by now, so the values found after loading
    // can come from nowhere but the saved file.
    ASSERT_TRUE (main->loadProject (saved));
    ASSERT_NE (liveKeys(), nullptr);
    EXPECT_NEAR (liveKeys()->getGainDb(), faderDb, 0.06f) << "the fader's level opens with the project";
    EXPECT_NEAR (liveKeys()->getTrack()->getPluginList().getVolumePlugin()->getVolumeDb(), faderDb, 0.06f);
    EXPECT_NEAR (liveMacro()->getKnobValue(), macroValue, 1.0e-4f);
    EXPECT_TRUE (project().getSceneManager().hasScene (4));
}

TEST_F (ViewEdits, TheUndoKeysInsideThePerformanceViewStepThroughTheProjectsHistoryAndTheViewShowsIt)
{
    auto* keys = addKeys();
    ASSERT_NE (keys, nullptr);
    const auto keysId = keys->getId();
    ASSERT_TRUE (clickComponent (main->getPerformanceViewButton()));
    ASSERT_TRUE (pumpUntil ([this] { return main->getPerformanceView() != nullptr && main->getPerformanceView()->isShowing(); }));
    auto& view = *main->getPerformanceView();
    ASSERT_EQ (view.getNumStrips(), 1);

    // A fader drag, then a capture on pad 3: two steps.
    const int start = step();
    dragBy (view.getStrip (0).fader, { 0.0f, (float) view.getStrip (0).fader.getHeight() / 4.0f });
    const double draggedDb = view.getStrip (0).fader.getValue();
    ASSERT_LT (draggedDb, -1.0);
    startNewClickSequence();
    const auto padCentre = view.getPad (2).getLocalBounds().toFloat().getCentre();
    sendMouseEvent (view.getPad (2), padCentre, juce::ModifierKeys::ctrlModifier);
    sendMouseEvent (view.getPad (2), padCentre, juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier));
    sendMouseEvent (view.getPad (2), padCentre, {});
    juce::ModifierKeys::currentModifiers = {};
    ASSERT_TRUE (project().getSceneManager().hasScene (2));
    ASSERT_EQ (step(), start + 2);

    // The lookup goes by id because an undo may put a different node object behind the same id.
    const auto liveKeys = [&] { return dynamic_cast<PluginNode*> (project().findNode (keysId)); };
    const juce::KeyPress redo ('z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0);
    struct Case { const char* name; juce::KeyPress key; int step; bool hasScene; double faderDb; };
    // Each row gives the state expected after its key. The position runs from start + 2 to start +
    // 1, start, start + 1 and back to start + 2. The level is 0 dB in the one row where the drag
    // is undone, and the scene exists in the last row alone.
    for (const auto& c : { Case { "undo the capture", ctrlZ, start + 1, false, draggedDb },
                           Case { "undo the drag", ctrlZ, start, false, 0.0 },
                           Case { "redo the drag", redo, start + 1, false, draggedDb },
                           Case { "redo the capture", redo, start + 2, true, draggedDb } })
    {
        SCOPED_TRACE (c.name);
        // The key goes to the focused fader's window, as the user's key does, with the view still shown.
        auto* shown = main->getPerformanceView();
        ASSERT_NE (shown, nullptr) << "the key leaves the view open";
        ASSERT_GE (shown->getNumStrips(), 1);
        // The strip is fetched again for each key, so no reference from before the previous undo
        // is used. The focus check that follows makes sure the key really starts inside the view.
        shown->getStrip (0).fader.grabKeyboardFocus();
        ASSERT_TRUE (shown->hasKeyboardFocus (true)) << "the focus is inside the view";
        EXPECT_TRUE (pressKey (*shown, c.key));
        EXPECT_EQ (step(), c.step);
        EXPECT_EQ (project().getSceneManager().hasScene (2), c.hasScene);
        ASSERT_NE (liveKeys(), nullptr);
        EXPECT_NEAR (liveKeys()->getGainDb(), c.faderDb, 0.06);
        // The project's value is checked at once, but the view may follow later, so this waits. It
        // must also point at the project that is current now, not at one from before the undo.
        ASSERT_TRUE (pumpUntil ([&]
        {
            auto* v = main->getPerformanceView();
            return v != nullptr && v->getProject() == &project() && v->getNumStrips() == 1
                && std::abs (v->getStrip (0).fader.getValue() - c.faderDb) < 0.06;
        })) << "the view's fader shows the restored level";
    }
    // Comparing addresses shows that it is still the same view object, which a view closed and
    // opened again during the steps would not guarantee.
    EXPECT_EQ (main->getPerformanceView(), &view) << "the view stays open through the steps";
}

// The DX10 through LV2 stands for any hosted plug-in: its own window turns a knob as any
// editor does, through the instance's parameter inside a change gesture.
TEST_F (ViewEdits, AKnobTurnedInAHostedPluginsOwnWindowIsOneStepThatUndoAndRedoGiveTheInstance)
{
    const auto description = findInstalledLv2 (main->getEngine(), dx10Uri);
    // The test needs a real hosted plug-in. Where none is installed it is reported as skipped and
    // not as failed.
    if (! description)
        GTEST_SKIP() << "No mda LV2 plug-ins installed (Debian package mda-lv2)";
    auto* node = project().loadPluginAsNode (description->name, description->pluginFormatName);
    ASSERT_NE (node, nullptr);
    const auto nodeId = node->getId();
    // Every stage can be missing: the node, its plug-in, or the instance inside it. Each of these
    // gives null, so the lambda can be polled while the plug-in loads and again after an undo.
    const auto instance = [&]() -> juce::AudioPluginInstance*
    {
        auto* live = dynamic_cast<PluginNode*> (project().findNode (nodeId));
        auto* hosted = live != nullptr ? dynamic_cast<engine::ExternalPlugin*> (live->getPlugin()) : nullptr;
        return hosted != nullptr ? hosted->getAudioPluginInstance() : nullptr;
    };
    ASSERT_TRUE (pumpUntil ([&] { return instance() != nullptr; }));
    main->refreshCanvas (true);
    main->markProjectModified();
    const int start = step();
    ASSERT_GE (instance()->getParameters().size(), 3);
    // The values before the turns are read from the plug-in, not assumed, so its own defaults may
    // differ. The size check above has to come first, because three parameters are indexed here.
    const float before[] = { instance()->getParameters()[0]->getValue(), instance()->getParameters()[1]->getValue(),
                             instance()->getParameters()[2]->getValue() };

    struct Turn { int parameter; float value; bool gesture; };
    // The first two turns are wrapped in a change gesture, the third is a bare value change, so
    // both ways of recording a turn are covered.
    const Turn turns[] = { { 0, 0.2f, true }, { 1, 0.7f, true }, { 2, 0.4f, false } };
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        auto& parameter = *instance()->getParameters()[turns[i].parameter];
        // A parameter that already stood near its target would give no change and so no step, so
        // the test stops here if the distance is 0.05 or less.
        ASSERT_GT (std::abs (parameter.getValue() - turns[i].value), 0.05f);
        if (turns[i].gesture)
        {
            // Three values are sent between begin and end. A parameter going from 0.6 to 0.2 would
            // pass 0.5, 0.4 and 0.2, and the whole gesture must still count as one step.
            parameter.beginChangeGesture();
            for (const float fraction : { 0.25f, 0.5f, 1.0f })
                parameter.setValueNotifyingHost (before[turns[i].parameter] + (turns[i].value - before[turns[i].parameter]) * fraction);
            parameter.endChangeGesture();
        }
        else
        {
            // A plug-in that sends no gestures: the change is a step once the window's tick finds it quiet.
            parameter.setValueNotifyingHost (turns[i].value);
            main->timerCallback();
        }
        // The step may arrive with a later message, so the test waits for it. The target is exact:
        // a surplus step from one turn upsets the wait for the next turn or the final count.
        ASSERT_TRUE (pumpUntil ([&] { return step() == start + i + 1; })) << "one step for the turn, not one per value";
        EXPECT_TRUE (modified());
    }
    // A gesture that moves nothing is no step.
    instance()->getParameters()[0]->beginChangeGesture();
    instance()->getParameters()[0]->endChangeGesture();
    // Pending messages and a timer tick get their chance first, so a step recorded late for the
    // empty gesture would still be caught.
    pumpUiMessages (20);
    main->timerCallback();
    EXPECT_EQ (step(), start + 3);

    // Undo takes the turns back newest first, redo gives them again, on the instance that plays.
    const auto valuesNow = [&]
    {
        // A missing instance gives -1, which lies outside the 0 to 1 range of plug-in parameters
        // and so cannot match an expected value.
        std::array<float, 3> values {};
        for (int p = 0; p < 3; ++p)
            values[(size_t) p] = instance() != nullptr ? instance()->getParameters()[p]->getValue() : -1.0f;
        return values;
    };
    // Row n holds the values after n turns, so the same number serves as the row and as the
    // distance from the start in the history. Row 2, for example, has the first two turns applied
    // and the third still at its old value.
    const std::array<float, 3> expected[] = {
        { before[0], before[1], before[2] },
        { 0.2f, before[1], before[2] },
        { 0.2f, 0.7f, before[2] },
        { 0.2f, 0.7f, 0.4f },
    };
    const juce::KeyPress redoKey ('z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0);
    const auto stepTo = [&] (const juce::KeyPress& key, int target)
    {
        SCOPED_TRACE (target);
        main->getCanvas()->grabKeyboardFocus();
        ASSERT_TRUE (pressKey (*main->getCanvas(), key));
        EXPECT_EQ (step(), start + target);
        const auto& want = expected[target];
        // The position in the history changes with the key, but the plug-in may take on its
        // restored values later, so these are polled until all three lie within 0.001.
        EXPECT_TRUE (pumpUntil ([&]
        {
            const auto values = valuesNow();
            for (int p = 0; p < 3; ++p)
                if (std::abs (values[(size_t) p] - want[(size_t) p]) > 1.0e-3f)
                    return false;
            return true;
        })) << valuesNow()[0] << " " << valuesNow()[1] << " " << valuesNow()[2];
        main->timerCallback();   // what the restored instance tells of its values is no new step
        EXPECT_EQ (step(), start + target);
    };
    // Undo visits rows 2, 1 and 0, then redo visits 1, 2 and 3, so each turn is taken back and
    // given again once.
    for (int target = 2; target >= 0; --target)
        stepTo (ctrlZ, target);
    for (int target = 1; target <= 3; ++target)
        stepTo (redoKey, target);
}

TEST_F (ViewEdits, BreakpointsEditedInTheFloatingAutomationWindowAreUndoSteps)
{
    main->toggleModulationPanel();
    auto& panel = *main->getModulationMatrixPanel();
    bool added = false;
    // The menu is built but not shown. The entry is found by its text and its action is called
    // directly, which spares the test a popup window. Searching by text means that renaming the
    // entry fails the assertion below.
    const auto addMenu = panel.buildAddMenu();
    for (juce::PopupMenu::MenuItemIterator it (addMenu); it.next();)
        if (it.getItem().text == "Automation" && it.getItem().action)
        {
            it.getItem().action();
            added = true;
            break;
        }
    ASSERT_TRUE (added);
    auto* source = dynamic_cast<AutomationSource*> (project().getModulationMatrix().getSource (0));
    ASSERT_NE (source, nullptr);
    // The id is kept because the source object may be replaced by an undo; the points are later
    // read through it.
    const auto sourceId = source->id;
    ASSERT_TRUE (pumpUntil ([&] { return panel.getSourceCards().size() == 1u; }));

    // The card's window button opens the floating editor.
    auto* windowButton = findChild<juce::Button> (*panel.getSourceCards().front(),
                                                  [] (juce::Button& b) { return b.getTitle() == "Open in editor window"; });
    ASSERT_NE (windowButton, nullptr);
    ASSERT_TRUE (clickComponent (*windowButton));
    AutomationEditorWindow* editorWindow = nullptr;
    // The floating editor is a window of its own on the desktop and not a child of the main
    // window, so it is searched for among the desktop's top-level components.
    ASSERT_TRUE (pumpUntil ([&]
    {
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* w = dynamic_cast<AutomationEditorWindow*> (juce::Desktop::getInstance().getComponent (i)))
                editorWindow = w;
        return editorWindow != nullptr && editorWindow->isShowing();
    }));
    auto& lane = editorWindow->getLanePanel();
    const auto plot = lane.getPlotArea();
    // Returns a copy of the breakpoints, so a copy taken before an edit keeps the old beat and
    // value for comparison. A source that cannot be found gives an empty list.
    const auto points = [&]
    {
        auto* s = dynamic_cast<AutomationSource*> (project().getModulationMatrix().findSource (sourceId));
        return s != nullptr ? s->getBreakpoints() : std::vector<AutomationSource::Breakpoint> {};
    };

    // A double-click adds a point, a drag moves it, its value is typed, a right-click deletes it: a step each.
    const auto at = plot.getCentre();
    int before = step();
    startNewClickSequence();
    // Two presses and releases at one spot in the same click sequence make a double-click. Exactly
    // one point and one step must come of it, so the first of the two clicks must not leave
    // anything behind.
    for (int i = 0; i < 2; ++i)
    {
        sendMouseEvent (lane, at, juce::ModifierKeys::leftButtonModifier);
        sendMouseEvent (lane, at, {});
    }
    ASSERT_EQ (points().size(), 1u);
    EXPECT_EQ (step(), before + 1);
    EXPECT_TRUE (modified());
    const auto added1 = points().front();

    before = step();
    // Without a new sequence this press, at the same spot as the double-click, could be counted as
    // a further click and not as the start of a drag.
    startNewClickSequence();
    const auto to = at.translated (60.0f, -20.0f);
    sendMouseEvent (lane, at, juce::ModifierKeys::leftButtonModifier);
    sendMouseEvent (lane, at.translated (30.0f, -10.0f), juce::ModifierKeys::leftButtonModifier);
    // The change timer runs halfway through the drag. It must not split the gesture, which is why
    // one step is still expected after the release.
    main->timerCallback();
    sendMouseEvent (lane, to, juce::ModifierKeys::leftButtonModifier);
    sendMouseEvent (lane, to, {});
    ASSERT_EQ (points().size(), 1u);
    // The drag went 60 pixels to the right, and later beats lie further right, so the point's beat
    // must have grown.
    EXPECT_GT (points().front().beat, added1.beat);
    EXPECT_EQ (step(), before + 1);

    // A double-click on the point types its value.
    const auto moved = points().front();
    before = step();
    startNewClickSequence();
    for (int i = 0; i < 2; ++i)
    {
        sendMouseEvent (lane, to, juce::ModifierKeys::leftButtonModifier);
        sendMouseEvent (lane, to, {});
    }
    auto& valueField = lane.getValueEditor();
    ASSERT_TRUE (valueField.isVisible() && valueField.hasKeyboardFocus (false));
    pressKey (valueField, juce::KeyPress (juce::KeyPress::deleteKey));   // the shown value is selected
    // Each character is sent as a key press with its text character and no key code. The text
    // replaces the selected value, and Return then commits it.
    for (const auto character : juce::String ("0.9"))
        pressKey (valueField, juce::KeyPress (0, {}, character));
    ASSERT_TRUE (pressKey (valueField, juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (pumpUntil ([&] { return ! valueField.isVisible(); }));
    ASSERT_EQ (points().size(), 1u);
    ASSERT_NE (points().front().value, moved.value);
    EXPECT_EQ (step(), before + 1);

    before = step();
    startNewClickSequence();
    // Typing the value changed the point's height, so it is no longer where the drag ended. Its
    // position is worked out again from its present beat and value, or the right-click would miss
    // it.
    const juce::Point<float> typedAt { lane.xForBeat (points().front().beat), lane.yForValue (points().front().value) };
    sendMouseEvent (lane, typedAt, juce::ModifierKeys::rightButtonModifier);
    sendMouseEvent (lane, typedAt, {});
    EXPECT_TRUE (points().empty());
    EXPECT_EQ (step(), before + 1);

    // Ctrl+Z in the main window brings the typed point back, then the moved one, then the added one.
    undoFromTheCanvas();
    ASSERT_EQ (points().size(), 1u);
    EXPECT_NE (points().front().value, moved.value);
    undoFromTheCanvas();
    ASSERT_EQ (points().size(), 1u);
    EXPECT_FLOAT_EQ (points().front().value, moved.value);
    EXPECT_GT (points().front().beat, added1.beat);
    undoFromTheCanvas();
    ASSERT_EQ (points().size(), 1u);
    EXPECT_NEAR (points().front().beat, added1.beat, 1.0e-9);
}

TEST_F (ViewEdits, CtrlZRightAfterAKnobTurnTakesBackTheTurnAndNothingBefore)
{
    auto* keys = addKeys();
    ASSERT_NE (keys, nullptr);
    startNewClickSequence();
    ASSERT_TRUE (clickComponent (*main->getCanvas()->findComponentForNode (keys)));
    // The editor opens some time after the click on the node, so the test waits until the panel
    // shows this very instrument.
    ASSERT_TRUE (pumpUntil ([&] { return main->getEditorPanel() != nullptr && main->getEditorPanel()->getNode() == keys; }));
    const int base = step();
    const auto parameterValues = [this, id = keys->getId()]
    {
        std::vector<float> values;
        // A missing node or plug-in gives an empty list. Two empty lists would compare equal, so
        // the list is checked for content once before it is used as a reference.
        if (auto* node = dynamic_cast<PluginNode*> (project().findNode (id)); node != nullptr && node->getPlugin() != nullptr)
            for (auto* parameter : node->getPlugin()->getAutomatableParameters())
                values.push_back (parameter->getCurrentValue());
        return values;
    };
    const auto valuesBefore = parameterValues();
    ASSERT_FALSE (valuesBefore.empty());

    // A knob of the editor with room to turn, turned by a drag whose change waits for the 2 Hz tick.
    auto* knob = findChild<juce::Slider> (*main->getEditorPanel(), [] (juce::Slider& s)
                                          { return s.isShowing() && s.isEnabled() && s.isRotary() && s.getValue() < s.getMaximum(); });
    ASSERT_NE (knob, nullptr);
    const double valueBefore = knob->getValue();
    startNewClickSequence();
    const auto centre = knob->getLocalBounds().toFloat().getCentre();
    sendMouseEvent (*knob, centre, {});
    sendMouseEvent (*knob, centre, juce::ModifierKeys::leftButtonModifier);
    // The knob is moved 60 pixels up, towards its maximum; it was chosen for standing below that,
    // so the movement has room to change the value.
    sendMouseEvent (*knob, centre.translated (0.0f, -60.0f), juce::ModifierKeys::leftButtonModifier);
    sendMouseEvent (*knob, centre.translated (0.0f, -60.0f), {});
    ASSERT_NE (knob->getValue(), valueBefore);

    ASSERT_NE (parameterValues(), valuesBefore);

    // No timer tick has run since the release, so the turn may still be waiting to be recorded.
    // The undo must first make it a step at base + 1 and then go back to base. Without that, the
    // key would take back the edit before it and end at base - 1.
    undoFromTheCanvas();
    EXPECT_EQ (step(), base) << "the turn was a step of its own";
    EXPECT_EQ (parameterValues(), valuesBefore) << "the turn is taken back, and only the turn";
    // A redo being available confirms that the turn went into the history and was not simply
    // discarded.
    ASSERT_TRUE (main->canRedo());
}

TEST_F (ViewEdits, AControlDragHeldAcrossSeveralTicksIsOneStepThatOneCtrlZTakesBack)
{
    auto* keys = addKeys();
    ASSERT_NE (keys, nullptr);
    const auto keysId = keys->getId();
    const auto liveKeys = [this, keysId] { return dynamic_cast<PluginNode*> (project().findNode (keysId)); };
    // Gives null while the mixer is closed or has no strips, so it can be polled while the panel
    // opens or is built again.
    const auto firstStrip = [this]
    {
        auto* panel = main->getMixerPanel();
        return panel != nullptr && panel->getNumStrips() > 0 ? panel->getStrip (0) : nullptr;
    };

    struct Case
    {
        const char* name;
        std::function<void()> open;
        /** The control, looked up anew: an undo may build the view again. */
        std::function<juce::Slider*()> control;
        /** The value the project holds for it. */
        std::function<double()> held;
    };
    // Both cases run through the same loop and the same project. A held value of 1000 stands for a
    // control or node that could not be found; it is far from any level, so the comparisons fail
    // and no null pointer is followed.
    const std::vector<Case> cases {
        { "a fader of the docked mixer",
          [this] { main->showMixerPanel(); },
          [firstStrip]() -> juce::Slider* { auto* strip = firstStrip(); return strip != nullptr ? &strip->getVolumeFader() : nullptr; },
          [this, firstStrip]
          {
              auto* mixer = dynamic_cast<MixerNode*> (main->getMixerNode());
              auto* strip = firstStrip();
              return mixer != nullptr && strip != nullptr ? (double) mixer->getChannelState (strip->getChannel()).volumeDb : 1000.0;
          } },
        { "the gain knob of the instrument editor",
          [this, liveKeys]
          {
              startNewClickSequence();
              ASSERT_TRUE (clickComponent (*main->getCanvas()->findComponentForNode (liveKeys())));
          },
          [this]() -> juce::Slider*
          {
              // The knob is found by its title and must be showing, so a hidden slider of the same
              // title is passed over.
              auto* panel = main->getEditorPanel();
              return panel == nullptr ? nullptr
                                      : findChild<juce::Slider> (*panel, [] (juce::Slider& s) { return s.getTitle() == "Node Gain" && s.isShowing(); });
          },
          [liveKeys] { auto* node = liveKeys(); return node != nullptr ? (double) node->getGainDb() : 1000.0; } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.open();
        ASSERT_TRUE (pumpUntil ([&] { auto* s = c.control(); return s != nullptr && s->isShowing(); }));
        // This reference is used up to the undo. After that the control is looked up again through
        // the case, since the view may have been rebuilt.
        auto& control = *c.control();
        const double shownBefore = control.getValue();
        const double heldBefore = c.held();
        // The slider and the project must agree before the drag, otherwise the comparison after
        // the undo would have no clear starting value.
        ASSERT_NEAR (heldBefore, shownBefore, 0.06);
        const int before = step();

        // Pressed, moved, held while the change timer ticks twice, moved on and released.
        dragBy (control, { 0.0f, 40.0f }, 2);
        ASSERT_LT (control.getValue(), shownBefore - 1.0) << "dragged down";
        EXPECT_NEAR (c.held(), control.getValue(), 0.06);
        // A change the release left for the timer is recorded at its next tick.
        main->timerCallback();
        EXPECT_EQ (step(), before + 1) << "the whole drag is one step";

        undoFromTheCanvas();
        EXPECT_EQ (step(), before);
        // The tolerance is much tighter than the 0.06 used after the drag: undo has to restore the
        // stored value itself, not merely something close to it.
        EXPECT_NEAR (c.held(), heldBefore, 1.0e-4) << "one Ctrl+Z brings the control back to where the drag began";
        ASSERT_TRUE (pumpUntil ([&] { auto* s = c.control(); return s != nullptr && std::abs (s->getValue() - shownBefore) < 1.0e-4; }))
            << "and it shows the value it had";
        EXPECT_TRUE (main->canRedo());
    }
}

TEST_F (ViewEdits, TheMetronomeTheKeyBoxesAndTheirUndoAreStepsOfTheProject)
{
    auto& transport = *main->getTransportPanel();
    auto& metronome = project().getMetronome();
    // The starting state is remembered and not assumed, so the test works whether the metronome
    // begins on or off.
    const bool wasOn = metronome.isEnabled();
    const float gainBefore = metronome.getGain();
    // The state is recorded and saved before the first edit, so that undoing all three edits leads
    // back to the saved position.
    main->markProjectModified();
    ASSERT_TRUE (main->saveProjectTo (files / "start.ovi"));

    // The metronome button, its volume knob dragged, and a key root chosen in the toolbar.
    int before = step();
    startNewClickSequence();
    ASSERT_TRUE (clickComponent (transport.metronomeButton));
    EXPECT_NE (metronome.isEnabled(), wasOn);
    EXPECT_EQ (step(), before + 1);
    EXPECT_TRUE (modified());

    before = step();
    dragBy (transport.metronomeVolume, { 0.0f, 30.0f });
    // The gain must really have changed, or the single step expected next would say nothing about
    // the drag.
    ASSERT_NE (metronome.getGain(), gainBefore);
    EXPECT_EQ (step(), before + 1) << "one step for the drag";

    before = step();
    startNewClickSequence();
    ASSERT_TRUE (chooseFromButtonMenu (main->getToolbar().getKeyRootBox(), { "D" }));
    // Roots count in semitones from C, so D is 2. Choosing a root also switches the key on, and
    // the first undo below must switch it off again.
    ASSERT_TRUE (pumpUntil ([this] { return project().getMasterKey().enabled && project().getMasterKey().root == 2; }));
    EXPECT_EQ (step(), before + 1);

    // Ctrl+Z takes them back newest first.
    undoFromTheCanvas();
    EXPECT_FALSE (project().getMasterKey().enabled);
    undoFromTheCanvas();
    // The metronome is fetched from the project again after each undo; the reference taken at the
    // start of the test is not used here.
    EXPECT_FLOAT_EQ (project().getMetronome().getGain(), gainBefore);
    undoFromTheCanvas();
    EXPECT_EQ (project().getMetronome().isEnabled(), wasOn);
    // Three edits and three undos bring the history back to where it was saved, so the project no
    // longer counts as modified although steps remain to be redone.
    EXPECT_FALSE (modified()) << "back at the saved state";
}

} // namespace
} // namespace orvel::test::viewEditsAreUndoStepsTest
