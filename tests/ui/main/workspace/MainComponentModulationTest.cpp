// The modulation matrix panel in the main window: shown and hidden by its command, button and
// menu item, sized by its splitter, wired to the undo history, to MIDI learn and to the editors.

#include "ui/main/MainWindowFixture.h"

#include "composition/modulation/LFOSource.h"
#include "composition/modulation/MacroKnobSource.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/modulation/RandomSource.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/ConnectionTestSupport.h"
#include "core/control/MidiCCBindingManager.h"
#include "core/control/MidiInputManager.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/framework/PanelSplitter.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/main/commands/OrvelMenuModel.h"
#include "ui/modulation/ModulationMatrixPanel.h"
#include "ui/widgets/ParamKnob.h"

namespace orvel::test
{

// Undo, redo and loading make the matrix's sources anew, so the tests go through these accessors,
// and look a source up by its id after such a step, instead of keeping pointers.
struct MainModulation : public MainWindowFixture
{
    ModulationMatrix& matrix() { return main->getProject().getModulationMatrix(); }
    ModulationMatrixPanel& panel() { return *main->getModulationMatrixPanel(); }
    PanelSplitter& splitter() { return *main->getModulationSplitter(); }

    // Answers from the window's own flag and checks on the way that panel, splitter and toolbar
    // button agree with it, so each call also catches a part that was left behind.
    bool panelShown()
    {
        const bool shown = main->isModulationPanelVisible();
        EXPECT_EQ (panel().isVisible(), shown);
        EXPECT_EQ (splitter().isVisible(), shown);
        EXPECT_EQ (main->getToolbar().getModMatrixButton().getToggleState(), shown);
        return shown;
    }
};

TEST_F (MainModulation, CommandButtonAndMenuItemShowAndHideThePanel)
{
    ASSERT_NE (main->getModulationMatrixPanel(), nullptr);
    ASSERT_TRUE (main->hasModulationPanel());
    ASSERT_FALSE (panelShown());
    auto& button = main->getToolbar().getModMatrixButton();
    EXPECT_TRUE (button.isEnabled());

    const juce::KeyPress ctrlShiftM ('m', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0);
    // The shortcut is tried with the focus on the canvas, where a user would be working.
    main->getCanvas()->grabKeyboardFocus();
    ASSERT_TRUE (pressKey (*main, ctrlShiftM));
    pumpUiMessages (20);
    EXPECT_TRUE (panelShown());
    // The window is 1600 wide. The panel takes 1080 to 1600 and the splitter the 6 pixels from
    // 1074 to 1080, which leaves 1074 for the canvas.
    EXPECT_EQ (panel().getRight(), 1600);
    EXPECT_EQ (panel().getWidth(), 520);
    EXPECT_EQ (splitter().getRight(), panel().getX());
    EXPECT_EQ (splitter().getWidth(), 6);
    EXPECT_EQ (main->getCanvas()->getWidth(), 1600 - 520 - 6);

    ASSERT_TRUE (clickComponent (button));
    pumpUiMessages (20);
    EXPECT_FALSE (panelShown());
    EXPECT_EQ (main->getCanvas()->getWidth(), 1600);

    // The menu is built after the panel was hidden again, so choosing the item has to show it.
    const auto item = findMenuItem (main->getMenuModel().getMenuForIndex (2, {}), OrvelMenuModel::modPanelId);
    ASSERT_TRUE (item.has_value());
    EXPECT_TRUE (item->enabled);
    main->getMenuModel().menuItemSelected (OrvelMenuModel::modPanelId, 2);
    pumpUiMessages (20);
    EXPECT_TRUE (panelShown());
}

TEST_F (MainModulation, WidthIsClampedAndTheSplitterDragStoresIt)
{
    main->toggleModulationPanel();
    // Beyond the upper limit, so 700 is what gets stored. The splitter must hold the same size and
    // limits, or a drag would start from a width that the panel does not have.
    main->setModulationPanelWidth (900);
    EXPECT_EQ (panel().getWidth(), 700);
    EXPECT_EQ (main->getModulationPanelWidth(), 700);
    EXPECT_EQ (splitter().currentSize, 700);
    EXPECT_EQ (splitter().minSize, 320);
    EXPECT_EQ (splitter().maxSize, 700);

    // Well inside 320 to 700, so that the limits play no part in the drag that follows.
    main->setModulationPanelWidth (400);
    const auto start = splitter().getLocalBounds().getCentre().toFloat();
    sendMouseEvent (splitter(), start, {});
    sendMouseEvent (splitter(), start, juce::ModifierKeys::leftButtonModifier);
    // The panel sits at the right edge, so dragging the splitter 50 to the left widens it from 400
    // to 450.
    sendMouseEvent (splitter(), start - juce::Point<float> (50.0f, 0.0f), juce::ModifierKeys::leftButtonModifier);
    sendMouseEvent (splitter(), start - juce::Point<float> (50.0f, 0.0f), {});
    pumpUiMessages (20);
    EXPECT_EQ (main->getModulationPanelWidth(), 450);
    EXPECT_EQ (panel().getWidth(), 450);
    EXPECT_EQ (splitter().currentSize, 450);
    EXPECT_EQ (splitter().getRight(), panel().getX());
}

TEST_F (MainModulation, PanelEditsAreUndoneWithCtrlZ)
{
    main->toggleModulationPanel();
    // "+ Add" > "LFO", then a route from it: two undo steps.
    const auto before = snapshots();
    const auto addMenu = panel().buildAddMenu();
    // The iterator walks the menu it was given, so the menu is kept in a variable that outlives
    // it.
    juce::PopupMenu::MenuItemIterator first (addMenu);
    ASSERT_TRUE (first.next());
    ASSERT_EQ (first.getItem().text, "LFO");
    // Runs the item's action directly, which does what choosing it would do without opening a
    // popup.
    first.getItem().action();
    ASSERT_EQ (matrix().getNumSources(), 1);
    auto* lfo = matrix().getSource (0);
    EXPECT_EQ (snapshots(), before + 1);
    const auto targets = panel().buildTargetMenu();
    ASSERT_FALSE (targets.targetIds.isEmpty()) << "the Mixer's parameters are targets";
    // The last argument is a popup result. JUCE returns 0 for a dismissed menu, so 1 is the lowest
    // that can stand for a choice.
    panel().applyTargetMenuResult (lfo->id, targets.targetIds, 1);
    ASSERT_EQ (matrix().getRoutes().size(), 1u);
    ASSERT_EQ (panel().getRoutePills().size(), 1u);
    EXPECT_EQ (snapshots(), before + 2) << "a structural edit is an undo step at once";

    main->getCanvas()->grabKeyboardFocus();
    ASSERT_TRUE (pressKey (*main, juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    // The undo takes back the route alone. The LFO was a step of its own, so its card must still
    // be there afterwards.
    ASSERT_TRUE (pumpUntil ([this] { return matrix().getRoutes().empty(); }));
    EXPECT_TRUE (panel().getRoutePills().empty()) << "the panel shows the restored matrix";
    EXPECT_EQ (panel().getSourceCards().size(), 1u);
}

TEST_F (MainModulation, TempoDriftFromTheAddMenuAndTheTransportBarShowsInThePanel)
{
    // "+ Add" > "Tempo drift" > "Add drift source" > the slow LFO: a source routed to the tempo.
    const auto before = snapshots();
    const auto menu = panel().buildAddMenu();
    const auto drift = findSubMenu (menu, "Tempo drift");
    ASSERT_TRUE (drift.has_value());
    const auto add = findSubMenu (drift->first, "Add drift source");
    ASSERT_TRUE (add.has_value());
    // The slow LFO is the first entry of the submenu, so one step of the iterator reaches it.
    juce::PopupMenu::MenuItemIterator slowLfo (add->first);
    ASSERT_TRUE (slowLfo.next());
    slowLfo.getItem().action();
    ASSERT_EQ (matrix().getNumSources(), 1);
    ASSERT_EQ (panel().getSourceCards().size(), 1u) << "the panel was refreshed";
    ASSERT_EQ (panel().getRoutePills().size(), 1u);
    // The pill shows the target's display name and not its id, so the expected text is looked up
    // through the matrix.
    EXPECT_EQ (panel().getRoutePills()[0]->getTargetLabel().getText(), matrix().findTarget ("global:tempo")->displayName);
    EXPECT_EQ (snapshots(), before + 1);

    // From the transport bar: the hidden panel is shown and refreshed.
    ASSERT_FALSE (main->isModulationPanelVisible());
    // Changes the project only. Showing the panel, refreshing it and recording the undo step come
    // from the transport bar's callback below.
    main->getProject().addTempoDriftSource (1);
    ASSERT_TRUE (main->getTransportPanel()->onTempoDriftChanged);
    main->getTransportPanel()->onTempoDriftChanged (true);
    EXPECT_TRUE (panelShown());
    EXPECT_EQ (panel().getSourceCards().size(), 2u);
    EXPECT_EQ (panel().getRoutePills().size(), 2u);
    EXPECT_EQ (snapshots(), before + 2);
}

TEST_F (MainModulation, MacroBindingOfALoadedProjectSurvivesUndoAndRedo)
{
    // A project saved with a macro knob bound to controller 20.
    auto* macro = matrix().addMacroKnobSource ("Macro");
    // Copied out, because the macro itself is replaced when the project is loaded and the pointer
    // must not be used after that.
    const auto macroId = macro->id;
    MidiCCBinding binding;
    binding.ccNumber = 20;
    binding.targetType = "macro_knob";
    // The binding names its knob by id and not by pointer, which lets it find the new knob after
    // the sources were made anew.
    binding.targetId = macroId.toString();
    binding.displayName = "Macro";
    main->getMidiLearnManager().addBinding (binding);
    const auto file = files.get().getChildFile ("Macro.ovi");
    ASSERT_TRUE (main->saveProjectTo (file));
    // Emptied before the load, so the one binding found afterwards can only have come from the
    // file.
    main->getMidiLearnManager().clearBindings();
    ASSERT_TRUE (main->loadProject (file));

    const auto knob = [this, macroId]
    {
        // Looked up at each call, as the object changes with each undo and redo. A missing knob
        // gives -1, which no controller value maps to, so the wait in move then fails.
        auto* m = dynamic_cast<MacroKnobSource*> (matrix().findSource (macroId));
        return m != nullptr ? m->getKnobValue() : -1.0f;
    };
    const auto move = [this, &knob] (int value)
    {
        main->getMidiInputManager().handleDeviceMessage ("fake-device", juce::MidiMessage::controllerEvent (1, 20, value));
        // Controller values 0 to 127 map to 0 to 1, so 64 is expected at about 0.504. The wait
        // allows for a message that is not applied at once.
        return pumpUntil ([&knob, value] { return std::abs (knob() - (float) value / 127.0f) < 1e-4f; });
    };
    ASSERT_EQ (main->getMidiLearnManager().getBindings().size(), 1u);
    EXPECT_TRUE (move (127));

    // An edit, its undo and its redo each make the sources anew.
    matrix().addLFOSource ("LFO");
    panel().refresh();
    // Records the added LFO as an undo step. Without it the undo below would not be undoing this
    // edit.
    main->markProjectModified();
    main->undo();
    EXPECT_TRUE (move (0));
    main->redo();
    EXPECT_TRUE (move (64));

    // A new project clears the matrix, and the panel with it.
    ASSERT_FALSE (panel().getSourceCards().empty());
    // Checked to hold cards just before, so that the empty panel after the reset means something.
    main->resetForNewProject();
    EXPECT_EQ (matrix().getNumSources(), 0);
    EXPECT_TRUE (panel().getSourceCards().empty());
}

TEST_F (MainModulation, EditorsShowModulatedValuesOfRoutedKnobs)
{
    auto* ambrel = main->getProject().loadInternalPluginAsNode ("ambrel");
    ASSERT_NE (ambrel, nullptr);
    main->refreshCanvas();
    main->showEditorForNode (ambrel);
    auto* editor = main->getEditorPanel();
    ASSERT_NE (editor, nullptr);
    ASSERT_NE (editor->modulation, nullptr);
    const auto suffixes = editor->getModulatedKnobTargets();
    ASSERT_FALSE (suffixes.isEmpty());
    auto* knob = editor->findModulatedKnob (suffixes[0]);
    ASSERT_NE (knob, nullptr);
    // A knob names its target by a suffix only. The node's id in front of it gives the full id
    // that the matrix knows.
    const auto targetId = ambrel->getIdText() + suffixes[0];
    auto* target = matrix().findTarget (targetId);
    ASSERT_NE (target, nullptr);

    // A 1 Hz sine routed through the matrix, the clock stepped as its timer steps it while the
    // transport plays: each step runs the matrix, which moves the target by the LFO's output.
    auto* lfo = dynamic_cast<LFOSource*> (matrix().addLFOSource ("LFO"));
    ASSERT_NE (lfo, nullptr);
    lfo->setWaveform (LFOSource::sine);
    lfo->setFrequency (1.0f);
    // A null id would mean that the route was refused, and the knob would then never move.
    ASSERT_FALSE (matrix().addRoute (lfo->id, targetId, 0.2f).isNull());
    panel().refresh();
    double nowMs = 0.0;
    // The clock takes its time from this variable, so the loop below sets the moment of each step
    // and no real time has to pass.
    driveClockFrom (main->getProject(), nowMs);
    main->getProject().startPlayback();
    // Stops the transport on every way out of the test. Declared after nowMs, it runs while that
    // variable still exists.
    const juce::ScopeGuard stop { [this] { main->getProject().stopPlayback(); } };

    struct Shown
    {
        float lfo, base, knob;
    };
    std::vector<Shown> shown;
    // At 1 Hz a cycle lasts 1000 ms, so these are steps of an eighth: the sine is at its top at
    // 250 ms, crosses zero at 500 ms and is at its bottom at 750 ms.
    for (const double atMs : { 0.0, 125.0, 250.0, 375.0, 500.0, 625.0, 750.0 })
    {
        nowMs = atMs;
        main->getProject().getClock().timerStep();
        // The knob shows the value to its slider's step.
        const auto current = (double) target->getCurrentValue();
        // A slider rounds to its interval, so it may be off by half of one. An interval of 0.01
        // allows 0.005 and a hair more; a slider without an interval gets the floor of 0.0001.
        const auto step = juce::jmax (1e-4, knob->slider.getInterval() * 0.5 + 1e-6);
        EXPECT_TRUE (pumpUntil ([&] { return std::abs (knob->slider.getValue() - current) <= step; }))
            << atMs << " ms: the knob shows " << knob->slider.getValue() << ", the target is at " << current;
        // Taken after the wait, so the three numbers belong to the same clock step.
        shown.push_back ({ lfo->getValue(), target->getBaseValue(), (float) knob->slider.getValue() });
    }

    // The knob moves with the LFO: above its base while the sine is positive, below it while
    // negative, and further the further the sine is out.
    float lowest = 1.0f, highest = -1.0f;
    for (const auto& a : shown)
    {
        lowest = std::min (lowest, a.lfo);
        highest = std::max (highest, a.lfo);
        EXPECT_FLOAT_EQ (a.base, shown[0].base) << "the base stays";
        // Near a zero crossing the slider's rounding can hide which side of the base the knob is
        // on, so readings within 0.1 of zero are left out.
        if (std::abs (a.lfo) > 0.1f)
        {
            EXPECT_EQ (a.knob > a.base, a.lfo > 0.0f) << "LFO " << a.lfo << ", knob " << a.knob << ", base " << a.base;
        }
        // Compares each reading with the others. The sine is about 0.71 at 125 ms and 1.0 at 250
        // ms, so the knob must stand higher at 250 ms; 125 ms and 375 ms are level and are not
        // compared.
        for (const auto& b : shown)
        {
            if (a.lfo > b.lfo + 0.1f)
            {
                EXPECT_GT (a.knob, b.knob) << "LFO " << a.lfo << " over " << b.lfo;
            }
        }
    }
    // Without these two limits an LFO that stood still would pass the checks above, since they
    // skip small values and small differences.
    EXPECT_GT (highest, 0.9f) << "the sine reached its top";
    EXPECT_LT (lowest, -0.9f) << "and its bottom";
    EXPECT_TRUE (pumpUntil ([&] { return knob->getModulationColour() == lfo->getColour(); }));
}

TEST_F (MainModulation, ScreenshotWithThreeSourcesAndFourRoutes)
{
    auto* ambrel = main->getProject().loadInternalPluginAsNode ("ambrel");
    ASSERT_NE (ambrel, nullptr);
    main->refreshCanvas();
    auto& m = matrix();
    auto* lfo = m.addLFOSource ("LFO");
    auto* macro = m.addMacroKnobSource ("Macro");
    auto* random = m.addRandomSource ("Random");
    juce::StringArray ids;
    // Target ids begin with the id of their node, so this keeps the instrument's own parameters
    // and drops the Mixer's and the global ones.
    for (const auto& id : m.getTargetIds())
        if (id.startsWith (ambrel->getIdText()))
            ids.add (id);
    ASSERT_GE (ids.size(), 3);
    m.addRoute (lfo->id, ids[0], 0.6f);
    // A negative depth, so that the picture holds routes of both directions.
    m.addRoute (lfo->id, ids[1], -0.35f);
    // The route's id is kept because bypassing needs it. A bypassed route stays in the matrix and
    // still counts among the four pills.
    const auto bypassed = m.addRoute (macro->id, ids[2], 1.0f);
    m.setRouteBypassed (bypassed, true);
    m.addRoute (random->id, "global:tempo", 0.25f);
    main->toggleModulationPanel();
    // The routes were added to the matrix directly and not through the panel, so it is told to
    // read them again.
    panel().refresh();
    pumpUiMessages (200);
    ASSERT_EQ (panel().getSourceCards().size(), 3u);
    ASSERT_EQ (panel().getRoutePills().size(), 4u);
    // Fixes the size of the picture before it is taken.
    ASSERT_EQ (main->getWidth(), 1600);
    ASSERT_EQ (main->getHeight(), 1000);
    const auto file = saveScreenshot (*main, "modulation-panel");
    EXPECT_TRUE (file.existsAsFile());
}

TEST_F (MainModulation, FollowerAndSidechainInputListsOfferOnlyNodesWhosePlugInIsLoaded)
{
    auto& project = main->getProject();
    auto* loaded = project.loadInternalPluginAsNode ("tidwel");
    ASSERT_NE (loaded, nullptr);
    loaded->name = "Loaded";
    // A node whose plug-in did not load (a hosted one this machine lacks) keeps a track of its own.
    auto* missing = addInstrument (project, "Missing");
    // Track without plug-in is the case that matters here: a list that went by tracks alone would
    // offer this node as well.
    ASSERT_EQ (missing->getPlugin(), nullptr);
    ASSERT_NE (missing->getTrack(), nullptr);
    main->refreshCanvas (true);

    main->toggleModulationPanel();
    for (const juce::String kind : { "Envelope Follower", "Audio Sidechain" })
    {
        SCOPED_TRACE (kind);
        // Built again for each kind, since the actions belong to the menu they came with.
        const auto addMenu = panel().buildAddMenu();
        bool added = false;
        for (juce::PopupMenu::MenuItemIterator it (addMenu); it.next();)
            if (it.getItem().text == kind && it.getItem().action)
            {
                it.getItem().action();
                added = true;
                break;
            }
        ASSERT_TRUE (added);
        ASSERT_TRUE (pumpUntil ([&] { return ! panel().getSourceCards().empty(); }));
        // The newest source has the last card. Its input list is told from other combo boxes on
        // the card by its first entry, "(none)".
        auto* inputs = findChild<juce::ComboBox> (*panel().getSourceCards().back(),
                                                  [] (juce::ComboBox& box) { return box.getNumItems() > 0 && box.getItemText (0) == "(none)"; });
        ASSERT_NE (inputs, nullptr);
        juce::StringArray offered;
        for (int i = 0; i < inputs->getNumItems(); ++i)
            offered.add (inputs->getItemText (i));
        // The whole list is compared, so an extra entry fails just as a missing one does, and
        // "(none)" has to come first.
        EXPECT_EQ (offered, juce::StringArray ({ "(none)", "Loaded" }));
    }
}

} // namespace orvel::test
