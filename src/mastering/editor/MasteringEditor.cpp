/*
 * Keeps the editor's widgets in step with the controller that holds the mastering settings. Each
 * update() runs refresh(), which rebuilds the control column if that was requested and then writes
 * current values into header, rows and displays. User actions travel the other way through
 * controller.editLiveState(), while actions that need other rows set needsRebuild and leave the
 * replacement to the next refresh, outside the callback that asked for it. Callbacks to the host
 * may delete the editor, so gesture code holds a weak pointer and stops once it is null.
 */
#include "mastering/editor/MasteringEditor.h"

#include "mastering/editor/EditorLook.h"
#include "mastering/editor/MasteringEditorImpl.h"
#include "mastering/editor/MasteringEditorLayout.h"
#include "mastering/editor/SliderCommits.h"

#include <algorithm>
#include <cmath>

// The editor's frame: construction, the refresh the host drives, the rebuild of the control
// column, the header's actions, the merging of display edits into the live settings and the
// reporting of their gestures.

namespace orvel::mastering
{
namespace
{
void setRole (juce::Component& c, int role)
{
    c.getProperties().set ("orvelButtonRole", role);
}

void setSmallLabel (juce::Label& label, float height)
{
    label.setFont (editorLook::font (false, height));
    label.setJustificationType (juce::Justification::topLeft);
    label.setMinimumHorizontalScale (1.0f);
}

/** Copies from the edited settings only the fields that belong to one module. */
void takeModuleFields (int module, const MasteringState& from, MasteringState& to)
{
    // A display hands over a complete settings object, whose other modules may be out of date.
    // Copying one module's fields keeps changes made elsewhere in the meantime. An unknown module
    // copies nothing.
    switch (module)
    {
        case moduleEQ: to.eqBands = from.eqBands; break;
        case moduleClean: to.clean = from.clean; break;
        case moduleBass: to.bass = from.bass; break;
        // This case also covers the glue settings, so editVisual() looks for ids starting with
        // "glue." as well when it reports changes of this module. A field added to a case goes
        // unreported unless its id matches those prefixes.
        case moduleDynamics:
            to.multiband = from.multiband;
            to.glue = from.glue;
            to.dynamicsBands = from.dynamicsBands;
            to.dynamicsCrossover = from.dynamicsCrossover;
            to.detectorHP = from.detectorHP;
            break;
        case moduleColor: to.color = from.color; break;
        case moduleImager:
            to.imagerCrossover = from.imagerCrossover;
            to.width = from.width;
            break;
        case moduleMaximizer: to.maximizer = from.maximizer; break;
        default: break;
    }
}

// compare() stops at the end of the text, so a text shorter than the prefix compares unequal and
// needs no length check.
bool startsWith (const std::string& text, const std::string& prefix)
{
    return text.compare (0, prefix.size(), prefix) == 0;
}
} // namespace

//==============================================================================
MasteringEditor::Impl::Impl (MasteringEditor& o, MasteringController& c)
    : owner (o), controller (c), specs (sharedParameterSpecs())
{
    // The gesture arrays are indexed by a parameter's position in specs. The assertion works in
    // debug builds only, so the loops over those arrays also stop at maxGestureRows.
    jassert (specs.size() <= (size_t) maxGestureRows);

    deepMasteringButton.setTooltip ("Opt into whole-take analysis, proposals and rendered comparisons. "
                                    "This uses additional CPU only when requested.");
    setSmallLabel (statusLabel, 11.0f);
    descriptionLabel.setText ("Realtime mastering\nReady as you play. Open the editor to shape the chain; "
                              "Deep Mastering analyzes a fixed performance.",
                              juce::dontSendNotification);
    setSmallLabel (descriptionLabel, 13.0f);
    // The order of the items is part of the setting: onChange stores the item index, so
    // Performance is quality 0 and Finalize is 1.
    qualityBox.addItem ("Performance", 1);
    qualityBox.addItem ("Finalize", 2);
    qualityBox.setTooltip ("Performance is responsive for live work. Finalize uses more CPU and latency. "
                           "File renders always use Finalize.");

    inputTrimSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 65, 23);
    inputTrimSlider.setRange (-60.0, 24.0, 0.1);
    inputTrimSlider.setTextValueSuffix (" dB");
    inputTrimSlider.setDoubleClickReturnValue (true, 0.0);
    applyLookToTrim();
    titleLabel.setFont (editorLook::font (true, 18.0f));
    inputTrimLabel.setFont (editorLook::font (false, 11.0f));
    qualityLabel.setFont (editorLook::font (false, 11.0f));

    powerButton.setClickingTogglesState (true);
    setRole (powerButton, 4);
    setRole (openButton, 0);
    // The position in this list is the tab number used by currentTab, by the switch in rebuild()
    // and by the layout, so the order cannot change alone.
    const char* tabTexts[] = { "Chain", "Takes", "Compare", "Deliver" };
    for (int i = 0; i < 4; ++i)
    {
        tabButtons[(size_t) i].setButtonText (tabTexts[i]);
        setRole (tabButtons[(size_t) i], 3);
    }

    // The false argument leaves ownership of the deck with this object; the viewport must not
    // delete it.
    deckViewport.setViewedComponent (&deck, false);
    deckViewport.setScrollBarsShown (true, false);
    // The deck gets a forwarder that reads the editor's binder at each call, so a binder set later
    // works without touching the deck.
    deck.sliderBinder = [this] (juce::Slider& slider, const juce::String& id)
    {
        if (sliderBinder)
            sliderBinder (slider, id);
    };

    // The action flips the live flag and ignores the button's own state. The button shows the
    // inverse of the flag, and refreshHeader() brings the two back in line.
    powerButton.onClick = [this]
    { controller.editLiveState ([] (MasteringState& s) { s.globalBypassed = ! s.globalBypassed; }, true); };
    qualityBox.onChange = [this]
    {
        const int index = qualityBox.getSelectedItemIndex();
        if (index >= 0)
            controller.editLiveState ([index] (MasteringState& s) { s.quality = index; }, true);
    };
    // A drag or a typed value commits once at its end; a key step commits at once.
    connectSliderCommits (inputTrimSlider, [this] (float value, bool commit)
                          { controller.editLiveState ([value] (MasteringState& s) { s.inputGainDb = value; }, commit); });
    cancelButton.onClick = [this] { controller.cancelJob(); };
    openButton.onClick = [this] { openClicked(); };
    deepMasteringButton.onClick = [this] { deepMasteringClicked(); };
    for (int i = 0; i < 4; ++i)
        tabButtons[(size_t) i].onClick = [this, i] { selectTab (i); };

    // All five displays share one handler, which is not told who called. editVisual() derives the
    // module from the editor's state instead.
    for (auto* display : std::initializer_list<std::function<void (const MasteringState&, bool)>*> {
             &eqDisplay.onEdit, &dynamicsDisplay.onEdit, &imagerDisplay.onEdit, &characterDisplay.onEdit,
             &maximizerDisplay.onEdit })
        *display = [this] (const MasteringState& settings, bool commit) { editVisual (settings, commit); };
    eqDisplay.onBandSelected = [this] (int band) { selectEqBand (band); };
    dynamicsDisplay.onBandSelected = [this] (int band) { selectDynamicsBand (band); };

    initialiseChainView();

    for (auto* child : std::initializer_list<juce::Component*> {
             &powerButton, &openButton, &cancelButton, &statusLabel, &descriptionLabel, &meterStrip, &deckViewport,
             &qualityBox, &inputTrimSlider, &inputTrimLabel, &deepMasteringButton, &applyProposalButton,
             &returnToCurrentButton, &moduleOnButton, &lockButton, &moveEarlierButton, &moveLaterButton, &moduleCaption,
             &eqDisplay, &dynamicsDisplay, &imagerDisplay, &characterDisplay, &maximizerDisplay, &qualityLabel,
             &titleLabel })
        owner.addAndMakeVisible (child);
    for (auto& tile : moduleTiles)
        owner.addAndMakeVisible (tile);
    for (auto& tab : tabButtons)
        owner.addAndMakeVisible (tab);
    // Has to follow the loop above, which makes every child visible. refreshHeader() shows the
    // button while a job runs.
    cancelButton.setVisible (false);
}

void MasteringEditor::Impl::applyLookToTrim()
{
    // This puts a fixed colour on the slider, which then no longer follows the look-and-feel by
    // itself, so lookAndFeelChanged() calls this again.
    inputTrimSlider.setColour (juce::Slider::textBoxTextColourId, editorLook::labelText (owner));
}

//==============================================================================
void MasteringEditor::Impl::applyMetering()
{
    // The closed editor counts as well because it feeds the maximizer display. An open editor on
    // tab 1, or one showing a proposal, turns metering off.
    const bool onChainOrClosed = ! editorOpen || currentTab == 0;
    controller.setMeteringActive (owner.isShowing() && ! proposalPreview && onChainOrClosed);
}

// The order matters: ending a preview or correcting the delivery format can request a rebuild, so
// both come before the rebuild test. Rows and displays are brought up to date last, when the new
// rows and layout exist.
void MasteringEditor::Impl::refresh()
{
    const auto& v = view();
    applyMetering();

    if (proposalPreview)
    {
        // The preview lasts only while a candidate is selected. Until then the copy is renewed at
        // each refresh, so it follows a change of candidate.
        if (v.selectedCandidate < 0)
            endProposalPreview();
        else
            previewState = controller.displayState();
    }

    // "MP3" is offered only with a codec; without one the format falls back to 24-bit WAV.
    if (deliveryFormatIndex == 3 && ! v.codecAvailable)
    {
        deliveryFormatIndex = 1;
        if (currentTab == 3)
            needsRebuild = true;
    }

    // A new session forces a rebuild whether or not one was requested. Ending the preview sets
    // needsRebuild too, but rebuild() clears it, so the column is built once.
    if (v.sessionGeneration != lastSessionGeneration)
    {
        lastSessionGeneration = v.sessionGeneration;
        if (proposalPreview)
            endProposalPreview();
        rebuild();
    }
    else if (needsRebuild)
    {
        rebuild();
    }

    refreshHeader();
    meterStrip.snapshot = v.meters;
    meterStrip.paused = v.liveState.globalBypassed;
    meterStrip.repaint();

    refreshRows();
    for (int i = 0; i < 4; ++i)
    {
        tabButtons[(size_t) i].setToggleState (currentTab == i, juce::dontSendNotification);
        tabButtons[(size_t) i].setEnabled (tabHasView (i));
    }
    refreshChainView();
    feedDisplays();
}

void MasteringEditor::Impl::refreshHeader()
{
    const auto& v = view();
    const bool bypassed = v.liveState.globalBypassed;
    powerButton.setButtonText (bypassed ? "Mastering Off" : "Mastering On");
    powerButton.setToggleState (! bypassed, juce::dontSendNotification);
    powerButton.setEnabled (v.engineConnected);

    openButton.setEnabled (v.engineConnected);
    openButton.setButtonText (editorOpen ? juce::String::fromUTF8 ("\xe2\x86\x90") + " Back to Mixer" : juce::String ("Open editor"));
    openButton.setTooltip (editorOpen ? "Return to the mixer" : "Open the mastering editor");
    openButton.setToggleState (false, juce::dontSendNotification);

    deepMasteringButton.setEnabled (v.engineConnected && ! v.jobRunning && ! v.capturing && tabHasView (1));

    // With a notification, a quality change made elsewhere would run onChange and come back as a
    // committed edit.
    qualityBox.setSelectedItemIndex (v.liveState.quality, juce::dontSendNotification);
    qualityBox.setEnabled (idle() && ! proposalPreview);

    // The trim slider is not a deck row, so the deck's rule is repeated here: leave it alone while
    // the user holds it, and otherwise prefer a played value to the setting.
    if (! inputTrimSlider.isMouseButtonDown() && ! inputTrimSlider.hasKeyboardFocus (true))
    {
        const auto played = deck.playedValue ? deck.playedValue ("inputGainDb") : std::nullopt;
        inputTrimSlider.setValue (played.value_or (v.liveState.inputGainDb), juce::dontSendNotification);
    }
    inputTrimSlider.setEnabled (idle() && ! proposalPreview);

    if (statusLabel.getText() != v.statusText)
    {
        statusLabel.setText (v.statusText, juce::dontSendNotification);
        statusLabel.setTooltip (v.statusText);
    }
    // The layout takes the button's visibility as an input, so the button is switched first and
    // the layout computed after it. The comparison keeps this from happening at every refresh.
    if (cancelButton.isVisible() != v.jobRunning)
    {
        cancelButton.setVisible (v.jobRunning);
        layout();
    }
}

void MasteringEditor::Impl::refreshRows()
{
    deck.refreshRows();
    // Disabling the parent disables all rows in effect, yet each control keeps the state its own
    // rule gave it and gets it back when the preview ends.
    deck.setEnabled (! proposalPreview);
}

void MasteringEditor::Impl::feedDisplays()
{
    eqDisplay.setSelectedBand (juce::jlimit (0, numEQBands - 1, selectedEqBand));
    eqDisplay.repaint();
    dynamicsDisplay.setFocusedBand (selectedDynamicsBand);
    characterDisplay.setModule (selectedModule);

    const bool chainShown = editorOpen && currentTab == 0;
    // One display at most receives data per refresh. On an open tab other than 0 the pointer stays
    // null and nothing is fed.
    juce::Component* fed = nullptr;
    if (! editorOpen)
        fed = &maximizerDisplay;
    else if (chainShown)
    {
        switch (selectedModule)
        {
            case moduleEQ: fed = &eqDisplay; break;
            case moduleDynamics: fed = &dynamicsDisplay; break;
            case moduleImager: fed = &imagerDisplay; break;
            case moduleMaximizer: fed = &maximizerDisplay; break;
            default: fed = &characterDisplay; break;
        }
    }
    if (fed == nullptr)
        return;

    const auto& v = view();
    const auto& settings = shown();
    // During a preview the graphs show the proposal without live measurements.
    MeterSnapshot previewMeters;
    MasteringVisualSnapshot previewVisuals;
    // The sample rate is carried over because it is not a measurement of the live signal; the rest
    // of the snapshot keeps its defaults.
    previewVisuals.sampleRate = v.visuals.sampleRate;
    const auto& meters = proposalPreview ? previewMeters : v.meters;
    const auto& visuals = proposalPreview ? previewVisuals : v.visuals;

    // The pointer above has only the base component type, so the comparisons below recover the
    // concrete display for this generic lambda.
    auto feed = [&] (auto& display)
    {
        display.setState (settings);
        display.setMeters (meters);
        display.setSnapshot (visuals);
        display.repaint();
    };
    if (fed == &eqDisplay)
        feed (eqDisplay);
    else if (fed == &dynamicsDisplay)
        feed (dynamicsDisplay);
    else if (fed == &imagerDisplay)
        feed (imagerDisplay);
    else if (fed == &characterDisplay)
        feed (characterDisplay);
    else
        feed (maximizerDisplay);

    fed->setEnabled (idle() && ! proposalPreview);
    // The closed editor's maximizer display can be enabled while idle, but it takes no clicks:
    // editing needs tab 0 of the open editor and no preview.
    const bool editable = chainShown && ! proposalPreview;
    fed->setInterceptsMouseClicks (editable, editable);
}

// Requests new rows at the next refresh and asks rebuild() to keep the scroll position.
void MasteringEditor::Impl::rebindColumn()
{
    needsRebuild = true;
    keepDeckScroll = true;
}

void MasteringEditor::Impl::selectEqBand (int band)
{
    // Limiting comes before the comparison, so a request for band numEQBands counts as the last
    // band and causes no rebuild when that one is already selected.
    band = juce::jlimit (0, numEQBands - 1, band);
    if (band == selectedEqBand)
        return;
    selectedEqBand = band;
    rebindColumn();
}

void MasteringEditor::Impl::selectDynamicsBand (int band)
{
    band = juce::jlimit (0, numDynamicsBands - 1, band);
    if (band == selectedDynamicsBand)
        return;
    selectedDynamicsBand = band;
    rebindColumn();
}

void MasteringEditor::Impl::rebuild()
{
    // Another band shows the same rows: the column stays where the user scrolled it.
    const auto scroll = keepDeckScroll ? deckViewport.getViewPosition() : juce::Point<int>();
    // Both flags are cleared before the row builders run, so a rebuild requested by a builder is
    // kept for the next refresh. The scroll position above had to be read while keepDeckScroll
    // still held.
    needsRebuild = false;
    keepDeckScroll = false;
    deck.clearRows();
    if (editorOpen)
    {
        switch (currentTab)
        {
            case 0: chain(); break;
            case 1: takes(); break;
            case 2: compare(); break;
            case 3: deliver(); break;
            default: break;
        }
    }
    refreshRows();
    deckViewport.setViewPosition (0, 0);
    layout();
    // Restored only after layout() has given the deck its new height, because the viewport limits
    // a position to the size of its content.
    if (! scroll.isOrigin())
        deckViewport.setViewPosition (scroll);
}

void MasteringEditor::Impl::layout()
{
    MasteringEditorLayout::Input in;
    in.width = owner.getWidth();
    in.height = owner.getHeight();
    in.editorOpen = editorOpen;
    in.currentTab = currentTab;
    in.selectedModule = selectedModule;
    in.proposalPreview = proposalPreview;
    // Visibility is an input for this button alone; for the other placed components it is a
    // result, set by place() below.
    in.cancelShown = cancelButton.isVisible();
    in.scrollBarThickness = deckViewport.getScrollBarThickness();
    const auto l = MasteringEditorLayout::compute (in);

    auto place = [] (juce::Component& c, const MasteringEditorLayout::Placement& p)
    {
        c.setBounds (p.bounds);
        c.setVisible (p.visible);
    };
    place (titleLabel, l.title);
    place (openButton, l.openButton);
    place (powerButton, l.powerButton);
    place (deepMasteringButton, l.deepMasteringButton);
    place (qualityLabel, l.qualityLabel);
    place (qualityBox, l.qualityBox);
    place (meterStrip, l.meterStrip);
    place (inputTrimLabel, l.inputTrimLabel);
    place (inputTrimSlider, l.inputTrimSlider);
    place (statusLabel, l.statusLabel);
    cancelButton.setBounds (l.cancelButton.bounds); // shown with the job, not by the layout
    place (descriptionLabel, l.descriptionLabel);
    for (size_t i = 0; i < tabButtons.size(); ++i)
        place (tabButtons[i], l.tabs[i]);
    for (size_t i = 0; i < moduleTiles.size(); ++i)
        place (moduleTiles[i], l.moduleTiles[i]);
    place (moduleOnButton, l.moduleOnButton);
    place (lockButton, l.lockButton);
    place (moveEarlierButton, l.moveEarlierButton);
    place (moveLaterButton, l.moveLaterButton);
    place (applyProposalButton, l.applyProposalButton);
    place (returnToCurrentButton, l.returnToCurrentButton);
    place (moduleCaption, l.moduleCaption);
    place (eqDisplay, l.eqDisplay);
    place (characterDisplay, l.characterDisplay);
    place (dynamicsDisplay, l.dynamicsDisplay);
    place (imagerDisplay, l.imagerDisplay);
    place (maximizerDisplay, l.maximizerDisplay);
    place (deckViewport, l.deckViewport);

    tabHeaderArea = l.tabHeaderArea;
    // Runs after the placements because it reads the displays' new bounds and visibility, and may
    // hide one again. The next layout() shows it anew before testing it again.
    checkDisplayFits();
    // Mode and width come before layoutRows(), which derives the columns from them and then sets
    // the height. Chain mode at width 600 gives 600 / 190 = 3 columns, the normal mode 600 / 280 =
    // 2.
    deck.chainMode = l.deckChainMode;
    deck.setSize (l.deckWidth, deck.getHeight());
    deck.layoutRows();
    owner.repaint();
}

void MasteringEditor::Impl::checkDisplayFits()
{
    tooSmallArea = {};
    tooSmallText = {};
    // The character display's plot depends on the view of the module it shows.
    characterDisplay.setModule (selectedModule);
    struct Shown
    {
        juce::Component& display;
        bool fits;
        int module;
    };
    const Shown displays[] = {
        { eqDisplay, eqDisplay.canDrawPlot(), moduleEQ },
        { dynamicsDisplay, dynamicsDisplay.canDrawPlot(), moduleDynamics },
        { imagerDisplay, imagerDisplay.canDrawPlot(), moduleImager },
        { characterDisplay, characterDisplay.canDrawPlot(), selectedModule },
        { maximizerDisplay, maximizerDisplay.canDrawPlot(), moduleMaximizer },
    };
    // There is room for one message, so if several visible displays did not fit, the last would
    // supply the area and the text that paint() draws.
    for (const auto& d : displays)
    {
        if (! d.display.isVisible() || d.fits)
            continue;
        d.display.setVisible (false);
        tooSmallArea = d.display.getBounds();
        tooSmallText = juce::String ("Enlarge the window to see the ") + moduleLabel ((unsigned) d.module) + " display.";
    }
}

//==============================================================================
void MasteringEditor::Impl::editVisual (const MasteringState& settings, bool commit)
{
    // An edit is merged into the live settings, then the module's parameters are compared before
    // and after, and those that changed are reported as gestures. During a preview the displays
    // hold the proposal, so an edit would write its values into the live settings.
    if (proposalPreview)
        return;

    const int module = editorOpen ? selectedModule : (int) moduleMaximizer;
    // A copy, because the edit below changes the live state and the old values are still needed
    // for the comparison.
    const MasteringState before = view().liveState;
    juce::Component::SafePointer<MasteringEditor> weak (&owner);

    controller.editLiveState ([module, &settings] (MasteringState& s) { takeModuleFields (module, settings, s); }, commit);
    if (weak == nullptr)
        return;

    // The callback is copied so that it stays alive while it runs, even if it deletes the editor
    // that holds the original.
    const auto gesture = owner.onAutomationGesture;
    if (! gesture)
    {
        // Without a listener no gesture begins here, but one left open by an earlier listener
        // still has its flag cleared at the commit.
        if (commit)
            endAllGestures();
        return;
    }

    const MasteringState after = view().liveState;
    // The dot is part of the prefix, so a module whose id merely begins with the same letters does
    // not match.
    const std::string prefix = std::string (moduleId ((unsigned) module)) + ".";
    for (size_t i = 0; i < specs.size() && i < (size_t) maxGestureRows; ++i)
    {
        const auto& spec = specs[i];
        if (! startsWith (spec.id, prefix) && ! (module == moduleDynamics && startsWith (spec.id, "glue.")))
            continue;

        const float oldValue = spec.getter (before);
        const float newValue = spec.getter (after);
        // The tolerance grows with the values but not below 0.00001. Between -6 and -6.00003 the
        // scale is about 6 and the limit about 0.00006, so the difference counts as no change.
        const float scale = std::max ({ std::abs (oldValue), std::abs (newValue), 1.0f });
        if (std::abs (newValue - oldValue) <= 0.00001f * scale)
            continue;

        const juce::String id (spec.id);
        // The first change of a drag opens the gesture with the value from before the edit. Later
        // steps find the flag set and send only changes, until the commit ends the gesture.
        if (! gestureOpen[i])
        {
            gestureOpen[i] = true;
            gesture (id, AutomationGesturePhase::begin, oldValue);
            if (weak == nullptr)
                return;
        }
        // Stored before the callback, since endAllGestures() sends this value with the end phase.
        gestureValue[i] = newValue;
        gesture (id, AutomationGesturePhase::change, newValue);
        if (weak == nullptr)
            return;
    }

    if (commit)
        endAllGestures();
}

// Besides a commit, setShowing(false) and visibilityChanged() call this, so a drag cut short by
// closing or hiding does not leave a gesture open.
void MasteringEditor::Impl::endAllGestures()
{
    juce::Component::SafePointer<MasteringEditor> weak (&owner);
    const auto gesture = owner.onAutomationGesture;
    for (size_t i = 0; i < specs.size() && i < (size_t) maxGestureRows; ++i)
    {
        if (! gestureOpen[i])
            continue;
        // Cleared before the callback, so a call that comes back into this method does not end the
        // same gesture twice. Without a callback the flag is still cleared.
        gestureOpen[i] = false;
        if (! gesture)
            continue;
        gesture (juce::String (specs[i].id), AutomationGesturePhase::end, gestureValue[i]);
        if (weak == nullptr)
            return;
    }
}

//==============================================================================
void MasteringEditor::Impl::showProposalPreview()
{
    if (view().selectedCandidate < 0)
        return;
    // The copy is taken before the preview is switched on, so there is never a preview without
    // settings to show.
    previewState = controller.displayState();
    proposalPreview = true;
    controller.setPreviewMode (PreviewMode::off);
    editorOpen = true;
    needsRebuild = true;
    currentTab = 0;
    layout();
}

void MasteringEditor::Impl::endProposalPreview()
{
    proposalPreview = false;
    needsRebuild = true;
}

void MasteringEditor::Impl::selectTab (int tab)
{
    currentTab = juce::jlimit (0, 3, tab);
    // The proposal is shown on tab 0 only, so leaving that tab drops it. No layout is needed here
    // because the requested rebuild ends with one.
    if (currentTab != 0)
        proposalPreview = false;
    needsRebuild = true;
}

void MasteringEditor::Impl::openClicked()
{
    const bool wasOpen = editorOpen;
    editorOpen = ! editorOpen;
    if (wasOpen)
        controller.setPreviewMode (PreviewMode::off);
    // The layout changes at once, but the old rows stay until the next refresh replaces them.
    needsRebuild = true;
    layout();
    if (! editorOpen && owner.onClose)
    {
        // The host may delete the editor inside: call a copy and touch nothing afterwards.
        const auto close = owner.onClose;
        close();
    }
}

void MasteringEditor::Impl::deepMasteringClicked()
{
    const auto& v = view();
    // The button's enabled state is only as recent as the last refresh, so its conditions on
    // engine, job and capture are tested again.
    if (! v.engineConnected || v.jobRunning || v.capturing)
        return;
    deepAnalysisMode = true;
    proposalPreview = false;
    editorOpen = true;
    needsRebuild = true;
    currentTab = 1;
    // With no take selected, the click only opens tab 1 and sets the mode, and no candidates are
    // generated.
    if (v.selectedTake >= 0)
        controller.generateCandidates();
}

//==============================================================================
MasteringEditor::MasteringEditor (MasteringController& controller)
    : impl (std::make_unique<Impl> (*this, controller))
{
    // An opaque component must fill its whole area in paint(), because JUCE does not draw what
    // lies behind it.
    setOpaque (true);
}

MasteringEditor::~MasteringEditor()
{
    // Metering is switched off and the deck detached from its viewport while both still exist.
    // reset() makes impl null before it destroys the object, so the callbacks that test impl
    // return early during the teardown.
    impl->controller.setMeteringActive (false);
    impl->deckViewport.setViewedComponent (nullptr, false);
    impl.reset();
}

void MasteringEditor::update()
{
    impl->refresh();
}

// Sets the given state where openClicked() flips it, and does not call onClose. Opening starts on
// tab 0 without a preview; closing first ends open gestures, after which the editor may be gone.
void MasteringEditor::setShowing (bool open)
{
    impl->editorOpen = open;
    if (open)
    {
        impl->currentTab = 0;
        impl->proposalPreview = false;
    }
    else
    {
        juce::Component::SafePointer<MasteringEditor> weak (this);
        impl->endAllGestures();
        if (weak == nullptr)
            return;
        impl->controller.setPreviewMode (PreviewMode::off);
    }
    impl->needsRebuild = true;
    impl->layout();
}

void MasteringEditor::setSliderAutomationBinder (SliderBinder binder)
{
    // The trim slider is made once and lies outside the deck, so it is tagged and bound here. The
    // deck's sliders meet the new binder when the requested rebuild makes them again.
    impl->sliderBinder = std::move (binder);
    impl->inputTrimSlider.getProperties().set ("masteringParameterId", "inputGainDb");
    if (impl->sliderBinder)
        impl->sliderBinder (impl->inputTrimSlider, "inputGainDb");
    impl->needsRebuild = true;
}

void MasteringEditor::setPlayedValueSource (PlayedValueSource source)
{
    // No rebuild is needed, as the rows and refreshHeader() read this function at each refresh.
    impl->deck.playedValue = std::move (source);
}

void MasteringEditor::resized()
{
    // JUCE can call this before the constructor has stored impl, or while the destructor is
    // clearing it.
    if (impl != nullptr)
        impl->layout();
}

void MasteringEditor::paint (juce::Graphics& g)
{
    MasteringEditorLayout::paintBackground (g, *this, impl->tabHeaderArea);
    if (impl->tooSmallArea.isEmpty() || impl->tooSmallText.isEmpty())
        return;
    // Clipping to the hidden display's area keeps the message off its neighbours, and the saved
    // state restores the former clip on return.
    juce::Graphics::ScopedSaveState keep (g);
    g.reduceClipRegion (impl->tooSmallArea);
    g.setColour (editorLook::secondaryText (*this));
    g.setFont (editorLook::font (false, 12.0f));
    g.drawFittedText (impl->tooSmallText, impl->tooSmallArea.reduced (6, 2), juce::Justification::centred, 3, 1.0f);
}

void MasteringEditor::visibilityChanged()
{
    if (impl == nullptr)
        return;
    // isShowing() also turns false when a parent is hidden. Open gestures are then ended, since
    // the drag may never deliver its commit.
    if (! isShowing())
    {
        juce::Component::SafePointer<MasteringEditor> weak (this);
        impl->endAllGestures();
        if (weak == nullptr)
            return;
    }
    impl->applyMetering();
}

void MasteringEditor::parentHierarchyChanged()
{
    // Moving to another parent, or losing one, can change isShowing() without a change of this
    // component's own visibility, so the same steps apply.
    visibilityChanged();
}

void MasteringEditor::lookAndFeelChanged()
{
    if (impl == nullptr)
        return;
    impl->applyLookToTrim();
    impl->deck.lookAndFeelChanged();
    repaint();
}

} // namespace orvel::mastering
