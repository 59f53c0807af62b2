// The mastering editor where the main window docks it, driven through the window's own controls:
// it takes all the height above the transport, and at the common window sizes every display draws
// its plot and takes a drag; a press or a wheel step on a display handle keeps the control column
// as it is and where it is scrolled; a typed input trim is one undo step; a window made tiny
// paints every part inside its bounds and says what no longer fits.

#include "ui/main/MainWindowFixture.h"

#include "mastering/MasteringChainPlugin.h"
#include "mastering/controller/MasteringController.h"
#include "mastering/editor/MasteringEditor.h"
#include "mastering/editor/MasteringEditorImpl.h"
#include "support/SliderTyping.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/mixer/MixerPanel.h"
#include "ui/transport/TransportPanel.h"

namespace orvel::test::masteringDockedWindowTest
{

using mastering::MasteringEditor;

namespace
{
// Opens the mastering editor inside a real main window. The tests take sizes and positions from
// the editor's implementation, but send clicks, drags and keys as a user would, and read the
// result from the project's chain.
struct DockedMastering : MainWindowFixture
{
    // The accessors look their object up again at each call and dereference it unchecked, so they
    // may be used only once the window has made its mixer and mastering panels.
    MixerPanel& mixer() { return *main->getMixerPanel(); }
    MasteringChainPanel& mastering() { return *mixer().getMasteringPanel(); }
    MasteringEditor::Impl& editor() { return mastering().getEditor().implementation(); }

    /** Sizes the window's content, then docks the mixer with the toolbar's Mixer button and opens
        the mastering editor with the mixer's Mastering button. */
    void openAt (int width, int height)
    {
        // The size is set and messages are pumped first, so that the buttons are laid out before
        // they are clicked. The Mixer button is expected to open the dock, so the mixer must be
        // closed when this is called.
        main->setSize (width, height);
        pumpUiMessages (30);
        ASSERT_TRUE (clickComponent (main->getToolbar().getMixerButton()));
        ASSERT_TRUE (pumpUntil ([this] { return mixer().isShowing(); }));
        ASSERT_TRUE (clickComponent (mixer().getMasteringButton()));
        ASSERT_TRUE (mixer().isMasteringVisible());
        frames (2);
    }

    /** Frames of the panel as the frame clock delivers them. */
    void frames (int n)
    {
        // Calls the frame function directly instead of waiting for a clock, so a test gets exactly
        // the number of frames it asks for.
        for (int i = 0; i < n; ++i)
            mastering().uiFrame();
    }

    /** Picks a module by clicking its tile in the chain. */
    void pickModule (int module)
    {
        // The module number serves both as the index of the tile and as the expected selection. A
        // failed ASSERT leaves only this function, not the test that called it.
        ASSERT_TRUE (clickComponent (editor().moduleTiles[(size_t) module]));
        frames (2);
        ASSERT_EQ (editor().selectedModule, module);
    }

    // Clean, Bass and Color share the character display, so they take the default branch.
    juce::Component& displayOf (int module)
    {
        auto& e = editor();
        switch (module)
        {
            case mastering::moduleEQ: return e.eqDisplay;
            case mastering::moduleDynamics: return e.dynamicsDisplay;
            case mastering::moduleImager: return e.imagerDisplay;
            case mastering::moduleMaximizer: return e.maximizerDisplay;
            default: return e.characterDisplay;
        }
    }

    /** Where a user would grab the display to change its module: a handle, a line or a column. */
    juce::Point<float> grabPointOf (int module)
    {
        // The point is in the display's own coordinates and comes from its present size and
        // settings. Ask for it after pickModule(), and again once the window or the settings have
        // changed.
        auto& e = editor();
        switch (module)
        {
            case mastering::moduleEQ:
            {
                // Uses the visual's own geometry, so the point follows the handle if the layout
                // changes. It belongs to the band that is selected at the time.
                const auto geo = mastering::MasteringEQVisual::Geometry::forSize (e.eqDisplay.getWidth(), e.eqDisplay.getHeight());
                return geo.handleOf (e.eqDisplay.getState().eqBands[(size_t) e.eqDisplay.getSelectedBand()]);
            }
            case mastering::moduleDynamics:
            {
                const auto column = e.dynamicsDisplay.bandArea (0);
                return { column.getCentreX(), column.getCentreY() };
            }
            case mastering::moduleImager:
            {
                // Halfway between the edges of band 1 and halfway down the plot: edges at 100 and
                // 180 would give x = 140. The plot's top offset has to be added because the point
                // is relative to the whole display.
                const auto edges = e.imagerDisplay.bandEdges (1);
                const auto geo = e.imagerDisplay.geometry();
                return { (edges.getStart() + edges.getEnd()) * 0.5f, mastering::MasteringImagerVisual::Geometry::top + geo.plotHeight * 0.5f };
            }
            case mastering::moduleMaximizer:
            {
                // The height is that of the ceiling line at its current level, so the drag takes
                // hold of the line itself. Across, any place on the line would do, and the middle
                // of the history is used.
                const auto geo = mastering::MasteringMaximizerVisual::Geometry::forBounds (e.maximizerDisplay.getLocalBounds());
                return { geo.left + geo.historyWidth * 0.5f, geo.yOfLevelDb (e.maximizerDisplay.getState().maximizer.ceiling) };
            }
            // The modules that share the character display each need a handle of their own. The
            // default branch serves the Clean module.
            case mastering::moduleBass: return e.characterDisplay.handlePosition (5);
            case mastering::moduleColor: return e.characterDisplay.handlePosition (9);
            default: return e.characterDisplay.handlePosition (1);
        }
    }

    // Compares every pixel with the top left one and stops at the first that differs. A display
    // filled with a single colour counts as painting nothing.
    static bool paintsSomething (juce::Component& c)
    {
        const auto image = c.createComponentSnapshot (c.getLocalBounds());
        const auto first = image.getPixelAt (0, 0);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) != first)
                    return true;
        return false;
    }
};

// Every module once, so that the loop over the window sizes visits each tile and each display.
const int allModules[] = { mastering::moduleEQ,      mastering::moduleClean,  mastering::moduleBass, mastering::moduleDynamics,
                           mastering::moduleColor,   mastering::moduleImager, mastering::moduleMaximizer };
} // namespace

// Both sizes run in the same window on the same chain, so the second round starts from the
// settings that the first round's drags left behind.
TEST_F (DockedMastering, AtTheCommonWindowSizesTheEditorFillsTheDockAndEveryDisplayDrawsAndTakesADrag)
{
    float direction = 1.0f;
    for (const auto size : { juce::Point<int> (1280, 800), juce::Point<int> (1024, 700) })
    {
        // The sign flips before it is used: the first size drags by (18, -24), which is upwards,
        // and the second by (18, 24).
        direction = -direction; // the second size drags the other way, clear of the limits the first may reach
        const auto name = juce::String (size.x) + "x" + juce::String (size.y);
        SCOPED_TRACE (name.toStdString());
        openAt (size.x, size.y);

        // All the height between the scene row and the transport bar.
        EXPECT_EQ (mixer().getY(), main->getSceneRowArea().getBottom());
        EXPECT_EQ (mixer().getBottom(), main->getTransportPanel()->getY());
        EXPECT_EQ (mastering().getEditor().getBounds(), mixer().getLocalBounds());
        EXPECT_GE (editor().deckViewport.getHeight(), 116) << "the control column holds rows";

        auto* chain = main->getProject().getMasteringChainPlugin();
        ASSERT_NE (chain, nullptr);
        for (const int module : allModules)
        {
            SCOPED_TRACE (mastering::moduleLabel ((unsigned) module));
            pickModule (module);
            auto& display = displayOf (module);
            // Must hold before the drag, since a hidden display could neither be painted nor hit
            // by the mouse.
            ASSERT_TRUE (display.isShowing()) << "the display has room for its plot";
            EXPECT_TRUE (paintsSomething (display));

            // A copy of the whole state, so the check below passes when any setting moved. It does
            // not say which one the drag should change.
            const auto before = chain->getState();
            const auto start = grabPointOf (module);
            drag (display, start, display, start + juce::Point<float> (18.0f, 24.0f * direction));
            frames (1);
            EXPECT_FALSE (chain->getState() == before) << "the drag changed the " << mastering::moduleLabel ((unsigned) module);
            // The EQ picture has no suffix, as in "mastering-docked-1280x800"; the other modules
            // add a dash and their id.
            saveScreenshot (*main, "mastering-docked-" + name + (module == mastering::moduleEQ ? juce::String()
                                                                 : "-" + juce::String (mastering::moduleId ((unsigned) module))));
        }

        // Back to the mixer: the canvas has its place again.
        ASSERT_TRUE (clickComponent (editor().openButton));
        EXPECT_FALSE (mixer().isMasteringVisible());
        EXPECT_EQ (mixer().getHeight(), MixerPanel::defaultHeight);
        EXPECT_GT (main->getCanvas()->getHeight(), 0);
        // Closes the dock again, because openAt() in the next round clicks the Mixer button to
        // open it.
        main->toggleMixerPanel();
    }
}

// Rebuilding the column would replace its controls and could lose the scroll position. The test
// watches both, first for the band already shown and then for another band.
TEST_F (DockedMastering, APressOrWheelStepOnAHandleKeepsTheControlColumnWhereItIs)
{
    openAt (1280, 800);
    pickModule (mastering::moduleEQ);
    auto& eq = editor().eqDisplay;
    auto& column = editor().deckViewport;
    // Asks for more than is expected to be there. The viewport limits the position to its content,
    // so the real offset is read back. It must not be 0, or a jump to the top would go unnoticed.
    column.setViewPosition (0, 1000);
    const int scrolled = column.getViewPositionY();
    ASSERT_GT (scrolled, 0) << "the column scrolls";

    // Lists the addresses of the row controls. Equal lists mean the same objects in the same
    // order, so a column rebuilt with identical content would still show as a difference. The
    // pointers are only compared, never followed.
    const auto rowsNow = [this]
    {
        std::vector<const juce::Component*> controls;
        for (const auto& row : editor().deck.getRows())
            controls.push_back (row->control.get());
        return controls;
    };
    const auto geo = mastering::MasteringEQVisual::Geometry::forSize (eq.getWidth(), eq.getHeight());
    // Reads the bands again at each call, so a handle asked for later is found where the settings
    // have put it by then. The geometry can be kept because the window is not resized.
    const auto handleOf = [&] (int band) { return geo.handleOf (eq.getState().eqBands[(size_t) band]); };

    // The selected band's handle: pressed, released, then turned with the wheel.
    const auto rows = rowsNow();
    const int band = eq.getSelectedBand();
    const auto handle = handleOf (band);
    // Moves over the handle, presses and releases, all at one point, so the press never becomes a
    // drag.
    sendMouseEvent (eq, handle, {});
    sendMouseEvent (eq, handle, juce::ModifierKeys::leftButtonModifier);
    sendMouseEvent (eq, handle, {});
    frames (2);
    EXPECT_EQ (rowsNow(), rows) << "a press on the shown band rebuilds nothing";
    EXPECT_EQ (column.getViewPositionY(), scrolled);

    // Remembered to prove that the wheel arrived. If the event missed the band, the checks for
    // unchanged rows and scroll position would pass without testing anything.
    const float q = main->getProject().getMasteringChainPlugin()->getState().eqBands[(size_t) band].q;
    auto* peer = eq.getPeer();
    ASSERT_NE (peer, nullptr);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.25f;
    // The window peer expects the position in its own coordinates, so the point goes from the
    // display to the screen and from there to the peer.
    peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (eq.localPointToGlobal (handle)),
                            juce::Time::currentTimeMillis(), wheel);
    frames (2);
    EXPECT_NE (main->getProject().getMasteringChainPlugin()->getState().eqBands[(size_t) band].q, q) << "the wheel reached the band";
    EXPECT_EQ (rowsNow(), rows) << "a wheel step on the shown band rebuilds nothing";
    EXPECT_EQ (column.getViewPositionY(), scrolled);

    // Another band's handle binds the column to that band where it is scrolled.
    const int other = band == 4 ? 5 : 4;
    // Sets this press apart from the earlier one on the first handle. The other band is 4, or 5
    // when 4 is already selected, so it always differs from the shown one.
    startNewClickSequence();
    const auto otherHandle = handleOf (other);
    sendMouseEvent (eq, otherHandle, {});
    sendMouseEvent (eq, otherHandle, juce::ModifierKeys::leftButtonModifier);
    sendMouseEvent (eq, otherHandle, {});
    frames (2);
    EXPECT_EQ (editor().selectedEqBand, other);
    // Only the scroll position is compared here, not the row controls, since the column may be
    // rebuilt to show another band.
    EXPECT_EQ (column.getViewPositionY(), scrolled);
    // One slider with a matching id is enough, and rows without a slider are skipped. The dot
    // after the band number keeps "eq.1." from matching a band 10.
    bool boundToOther = false;
    for (const auto& row : editor().deck.getRows())
        if (auto* s = dynamic_cast<juce::Slider*> (row->control.get()))
            boundToOther = boundToOther || s->getProperties()["masteringParameterId"].toString().startsWith ("eq." + juce::String (other) + ".");
    EXPECT_TRUE (boundToOther);
}

// Types two values in turn. The first only sets a known starting point, so that the undo has to
// return to -2 and not to the value the project opened with.
TEST_F (DockedMastering, ATypedInputTrimIsOneUndoStep)
{
    openAt (1280, 800);
    auto& trim = editor().inputTrimSlider;
    ASSERT_TRUE (trim.isShowing());
    typeIntoSlider (trim, "-2");
    frames (1);

    // The finished edits the editor reports on their way to the undo history.
    int commits = 0;
    // The handler in place is kept and called from the new one. Replacing it outright would cut
    // the editor off from the undo history, and the step count below could not rise.
    const auto report = mastering().onEdited;
    mastering().onEdited = [&commits, report] (bool committed)
    {
        commits += committed ? 1 : 0;
        if (report)
            report (committed);
    };
    // Taken after the first typed value, so that only the second one counts.
    const int steps = snapshots();
    typeIntoSlider (trim, "-4.5");
    frames (1);
    EXPECT_FLOAT_EQ (main->getProject().getMasteringChainPlugin()->getState().inputGainDb, -4.5f);
    EXPECT_EQ (commits, 1) << "a typed value is committed once";
    EXPECT_EQ (snapshots(), steps + 1) << "one step for one typed value";

    main->undo();
    // The chain is asked for again after the undo instead of being kept from before, so the check
    // reads whatever chain the project has now.
    ASSERT_NE (main->getProject().getMasteringChainPlugin(), nullptr);
    EXPECT_FLOAT_EQ (main->getProject().getMasteringChainPlugin()->getState().inputGainDb, -2.0f) << "the undo takes back the typed value";
}

// Undo has to reach the state from before the very first edit, which works only if that state was
// stored before the drag changed it.
TEST_F (DockedMastering, TheFirstEditAfterTheEditorOpensIsUndoneWithTheUndoKeyAndRedoneAgain)
{
    const juce::KeyPress undoKey ('z', juce::ModifierKeys::commandModifier, 0);
    const juce::KeyPress redoKey ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);
    // Finds the chain again at each call, so it can be used on both sides of an undo or redo.
    const auto ceiling = [this] { return main->getProject().getMasteringChainPlugin()->getState().maximizer.ceiling; };

    // A drag on the maximizer's ceiling line is the first thing done in the editor.
    openAt (1280, 800);
    ASSERT_NE (main->getProject().getMasteringChainPlugin(), nullptr);
    pickModule (mastering::moduleMaximizer);
    // Read after the module is picked, so that the selection cannot be counted as an undo step of
    // the drag.
    const float opened = ceiling();
    const int steps = snapshots();
    auto& display = editor().maximizerDisplay;
    const auto start = grabPointOf (mastering::moduleMaximizer);
    // A purely vertical drag, since the ceiling line is moved by height. The value it ends on is
    // read back afterwards and not assumed.
    drag (display, start, display, start + juce::Point<float> (0.0f, 30.0f));
    frames (1);
    const float dragged = ceiling();
    // If the ceiling had not moved, the undo check below would hold without any undo taking place.
    ASSERT_NE (dragged, opened) << "the drag moved the ceiling";
    EXPECT_EQ (snapshots(), steps + 1) << "the finished drag is one undo step";
    EXPECT_TRUE (main->getUndoHistory().isModified());

    // The focus is put on the canvas, outside the editor, so the undo key must work from the
    // window and not only while the editor has the focus.
    main->getCanvas()->grabKeyboardFocus();
    ASSERT_TRUE (pressKey (*main, undoKey));
    frames (2);
    EXPECT_FLOAT_EQ (ceiling(), opened) << "the undo brings back the ceiling the editor opened with";
    EXPECT_FALSE (main->getUndoHistory().isModified());

    ASSERT_TRUE (pressKey (*main, redoKey));
    frames (2);
    EXPECT_FLOAT_EQ (ceiling(), dragged) << "the redo moves it again";
}

// Shrinks a window whose editor is already open, so each size tests a new layout of existing
// parts, down to a single pixel.
TEST_F (DockedMastering, ATinyWindowKeepsEveryPartInsideAndSaysWhatDoesNotFit)
{
    openAt (1280, 800);
    pickModule (mastering::moduleDynamics);
    for (const auto size : { juce::Point<int> (700, 420), juce::Point<int> (420, 300), juce::Point<int> (160, 120), juce::Point<int> (1, 1) })
    {
        SCOPED_TRACE (size.toString().toStdString());
        main->setSize (size.x, size.y);
        frames (2);
        auto& editorComponent = mastering().getEditor();
        EXPECT_TRUE (main->getLocalBounds().contains (mixer().getBounds()));
        EXPECT_EQ (editorComponent.getBounds(), mixer().getLocalBounds());
        // Hidden children are left out: a part that does not fit may either be made smaller or be
        // hidden, but it must not stick out while visible.
        for (auto* child : editorComponent.getChildren())
            if (child->isVisible())
            {
                EXPECT_TRUE (editorComponent.getLocalBounds().contains (child->getBounds())) << child->getBounds().toString();
            }
        (void) editorComponent.createComponentSnapshot (editorComponent.getLocalBounds());

        auto& dynamics = editor().dynamicsDisplay;
        // The message is checked only when the plot has no room and the editor is still taller
        // than 200 pixels. At the other sizes the round tests just the bounds and that painting
        // completes.
        if (! dynamics.canDrawPlot() && editorComponent.getHeight() > 200)
        {
            saveScreenshot (*main, "mastering-docked-small");
            EXPECT_FALSE (dynamics.isVisible());
            EXPECT_EQ (editor().tooSmallText, "Enlarge the window to see the Dynamics display.");
        }
    }
    // The same editor grows back without being reopened, so hiding the display and showing the
    // message must both be reversed by layout alone.
    main->setSize (1280, 800);
    frames (2);
    EXPECT_TRUE (editor().dynamicsDisplay.isShowing()) << "room again: the display is back";
    EXPECT_TRUE (editor().tooSmallText.isEmpty());
}

} // namespace orvel::test::masteringDockedWindowTest
