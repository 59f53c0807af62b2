/*
 * Forwards the component's events to an implementation object that owns the child controls and the
 * view state, and whose painter, toolbar, gesture and command helpers all work on that same state.
 * Edits leave through commitAndNotify and come back through refreshAll, which rebuilds what is
 * shown from the document. On each frame the document's revision is compared with the last one
 * seen, so changes made elsewhere are picked up too, and the playhead readouts are brought up to
 * date. Without a project the controller is null, and the methods here that need it test for that
 * first.
 */
#include "ui/song/SongViewImpl.h"

#include "composition/nodes/CompositionNode.h"
#include "core/project/OrvelProject.h"
#include "engine/media/AudioFileFormats.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"
#include "song/model/SongTempoPointMap.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"
#include "ui/song/SongViewCommands.h"
#include "ui/song/SongViewGestures.h"
#include "ui/song/SongViewPainter.h"
#include "ui/song/SongViewToolbar.h"

#include <cmath>

namespace orvel
{

//==============================================================================
SongView::SongView (UiFrameClock::Pump& clock) : frameClock (clock)
{
    // The implementation is built first because the callbacks below dereference it without a null
    // check. Subscribing comes last, so the first frame finds a finished view.
    impl = std::make_unique<Impl> (*this);
    setOpaque (true);
    setWantsKeyboardFocus (true);
    frameClock.subscribe (this, framesPerSecond);
}

SongView::~SongView()
{
    // Unsubscribing first keeps uiFrame from running on a released implementation. The explicit
    // reset then takes the child controls down while their parent is still a complete SongView,
    // rather than during member destruction.
    frameClock.unsubscribe (this);
    impl.reset();
}

void SongView::setProject (OrvelProject* project) { impl->setProject (project); }
void SongView::refresh() { impl->refreshAll(); }
void SongView::selectAutomationLane (const juce::Uuid& laneId) { impl->selectAutomationLaneImpl (laneId); }

void SongView::paint (juce::Graphics& g) { impl->painter->paint (g); }
void SongView::resized() { impl->layoutComponents(); }

// Gestures (SongViewGestures), keys and drag-and-drop (SongViewCommands).
void SongView::mouseMove (const juce::MouseEvent& e) { impl->gestures->mouseMove (e); }
void SongView::mouseDown (const juce::MouseEvent& e) { impl->gestures->mouseDown (e); }
void SongView::mouseDrag (const juce::MouseEvent& e) { impl->gestures->mouseDrag (e); }
void SongView::mouseUp (const juce::MouseEvent& e) { impl->gestures->mouseUp (e); }
void SongView::mouseDoubleClick (const juce::MouseEvent& e) { impl->gestures->mouseDoubleClick (e); }
void SongView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& w) { impl->gestures->mouseWheelMove (e, w); }
void SongView::mouseExit (const juce::MouseEvent&) { setMouseCursor (juce::MouseCursor::NormalCursor); }
bool SongView::keyPressed (const juce::KeyPress& key) { return impl->commands->keyPressed (key); }
bool SongView::isInterestedInDragSource (const SourceDetails& d) { return impl->commands->isInterestedInDragSource (d.description.toString()); }
// Entering counts as the first move, so the drop position is handled at once instead of after the
// next pointer movement.
void SongView::itemDragEnter (const SourceDetails& d) { impl->commands->itemDragMove (d.localPosition.toFloat()); }
void SongView::itemDragMove (const SourceDetails& d) { impl->commands->itemDragMove (d.localPosition.toFloat()); }
void SongView::itemDragExit (const SourceDetails&) { impl->commands->itemDragExit(); }
void SongView::itemDropped (const SourceDetails& d) { impl->commands->itemDropped (d.description.toString(), d.localPosition.toFloat()); }

void SongView::visibilityChanged()
{
    // isShowing also takes hidden parents into account, which the component's own visible flag
    // does not. Everything is rebuilt on return, since the document may have changed while no
    // frames were being handled.
    if (isShowing())
    {
        impl->refreshAll();
        impl->refreshEditor (true);
    }
    else
    {
        impl->closeRecipeEditor();
    }
}

void SongView::lookAndFeelChanged() { impl->applyColours(); }

void SongView::uiFrame() { impl->onFrame(); }
bool SongView::wantsFrame() { return UiFrameClock::isShowingOnScreen (*this); }

//==============================================================================
SongView::Impl::Impl (SongView& ownerView)
    : owner (ownerView),
      painter (std::make_unique<SongViewPainter> (*this)),
      toolbar (std::make_unique<SongViewToolbar> (*this)),
      gestures (std::make_unique<SongViewGestures> (*this)),
      commands (std::make_unique<SongViewCommands> (*this))
{
    // The four helpers already exist here, built in the initialiser list with a reference to this
    // object. createChildren relies on that, as it ends with a call into the toolbar.
    engine::registerAudioFileFormats (formatManager);
    createChildren();
    applyColours();
}

SongView::Impl::~Impl()
{
    // This runs in the destructor body because the members are destroyed only after it, so the
    // editor, the scroll bar and the previews can still be used here.
    recipeEditor.close();
    laneScrollBar.removeListener (this);
    forgetClipPreviews();
}

double SongView::Impl::rulerStep (double pixels, int beatsPerBar) { return SongViewPainter::rulerStep (pixels, beatsPerBar); }
std::vector<SongView::Impl::RulerTick> SongView::Impl::rulerTicks (double scroll, double lastBeat, double pixels, int beatsPerBar)
{
    return SongViewPainter::rulerTicks (scroll, lastBeat, pixels, beatsPerBar);
}
void SongView::Impl::paint (juce::Graphics& g) { painter->paint (g); }
SongView::Impl::PaintColours SongView::Impl::lookUpColours() const { return painter->lookUpColours(); }
void SongView::Impl::refreshToolbarState() { toolbar->refreshToolbarState(); }

std::vector<juce::TextButton*> SongView::Impl::allButtons()
{
    // createChildren goes through this list to give the buttons their parent and make them
    // visible. A new button left out of it would get its caption but not appear.
    return { &songPlaybackButton, &playButton, &stopButton, &recordButton, &loopButton, &addSectionButton,
             &generateButton, &fitButton, &backButton, &duplicateButton, &splitButton, &deleteButton,
             &newVariationButton, &lockNotesButton, &loopClipButton, &muteButton, &freezeButton,
             &addAutomationButton, &returnToSongButton, &editorToggleButton, &statesTabButton, &scenesTabButton,
             &placeAtCursorButton, &createSongButton, &convertLegacyButton };
}

void SongView::Impl::createChildren()
{
    // Buttons refuse keyboard focus so that clicking one does not take key presses away from the
    // view. With toggle set, a click flips the button's state by itself, before any handler looks
    // at it.
    const auto text = [] (juce::TextButton& b, const juce::String& caption, bool toggle = false)
    {
        b.setButtonText (caption);
        b.setClickingTogglesState (toggle);
        b.setWantsKeyboardFocus (false);
    };
    text (songPlaybackButton, "Song playback", true);
    text (playButton, "Play");
    text (stopButton, "Stop");
    // The symbol is passed as explicit UTF-8 because juce::String expects plain ASCII from an
    // ordinary char literal.
    text (recordButton, juce::String (juce::CharPointer_UTF8 ("\xee\x81\xa1")) + " Record", true);
    text (loopButton, "Loop", true);
    text (addSectionButton, "+ Section");
    text (generateButton, "Generate");
    text (fitButton, "Fit");
    text (backButton, juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x90")) + " Back to Canvas");
    backButton.setName ("Close");
    text (duplicateButton, "Duplicate");
    text (splitButton, "Split");
    text (deleteButton, "Delete");
    text (newVariationButton, "New variation");
    text (lockNotesButton, "Lock notes", true);
    text (loopClipButton, "Loop clip", true);
    text (muteButton, "Mute", true);
    text (freezeButton, "Freeze audio");
    text (addAutomationButton, "+ Automation");
    text (returnToSongButton, "Return to Song");
    text (editorToggleButton, "Hide editor");
    text (statesTabButton, "States");
    text (scenesTabButton, "Scenes");
    text (placeAtCursorButton, "Place at cursor");
    text (createSongButton, "Create Song");
    text (convertLegacyButton, "Convert legacy arrangement");

    setButtonRole (backButton, ButtonRole::standard);
    for (auto* b : { &playButton, &createSongButton })
        setButtonRole (*b, ButtonRole::primary);
    for (auto* b : { &stopButton, &fitButton, &editorToggleButton })
        setButtonRole (*b, ButtonRole::subtle);
    for (auto* b : { &statesTabButton, &scenesTabButton })
        setButtonRole (*b, ButtonRole::tab);
    for (auto* b : { &songPlaybackButton, &loopButton, &recordButton, &lockNotesButton, &loopClipButton, &muteButton })
        setButtonRole (*b, ButtonRole::toggle);
    setButtonRole (deleteButton, ButtonRole::destructive);

    songPlaybackButton.setTooltip ("Enable committed Song playback; Off returns to the live canvas");
    recordButton.setTooltip ("Record a live performance into Song clips");
    // Titles are what assistive technology reads out, so they repeat the caption without its
    // symbol.
    recordButton.setTitle ("Record");
    backButton.setTooltip ("Return to the Canvas (Esc)");
    backButton.setTitle ("Back to Canvas");
    newVariationButton.setTooltip ("Choose a new random seed deliberately. Ordinary edits keep the existing seed.");
    lockNotesButton.setTooltip ("Keep the committed notes while editing this clip's recipe");
    freezeButton.setTooltip ("Freeze this clip's saved recipe and chosen notes to audio. Use Record for a live performance.");
    snapBox.setTooltip ("Snap clips and points; hold Alt for free movement");
    automationModeBox.setTooltip ("Read follows curves. Touch writes while dragging. Latch writes until Return to Song.");

    for (auto* b : allButtons())
        owner.addAndMakeVisible (*b);

    // Ids count up from 1 in list order and have to match SongSnap::Id, so "Bar" is 1 and "Off" is
    // 6. Reordering the texts would change the grid behind each entry. The starting id 2 is
    // "Beat".
    snapBox.addItemList ({ "Bar", "Beat", "1/2", "1/4", "1/8", "Off" }, 1);
    snapBox.setSelectedId (2, juce::dontSendNotification);
    automationModeBox.addItemList ({ "Read", "Touch", "Latch" }, 1);
    automationModeBox.setSelectedId (1, juce::dontSendNotification);
    owner.addAndMakeVisible (snapBox);
    owner.addAndMakeVisible (automationModeBox);

    searchField.setTextToShowWhenEmpty ("Search states or parts", juce::Colour (0xff808080));
    owner.addAndMakeVisible (searchField);

    // A readout lets clicks fall through to the view beneath it, while the two captions made with
    // readout false keep intercepting them.
    const auto label = [this] (juce::Label& l, unsigned int weight, float height, bool readout)
    {
        l.setFont (OrvelLookAndFeel::getFont (weight, height));
        l.setInterceptsMouseClicks (! readout, ! readout);
        owner.addAndMakeVisible (l);
    };
    label (positionLabel, 2, 14.0f, true);
    label (tempoLabel, 1, 13.0f, true);
    label (titleLabel, 3, 13.0f, true);
    label (detailLabel, 1, 11.0f, true);
    label (statusLabel, 1, 11.0f, true);
    label (snapLabel, 1, 11.0f, false);
    label (automationLabel, 1, 11.0f, false);
    snapLabel.setText ("Snap", juce::dontSendNotification);
    automationLabel.setText ("Automation", juce::dontSendNotification);

    zoomStrip.scrollBar.setTitle ("Song timeline");
    // Horizontal scrolling needs no rebuild: beats are turned into pixels while painting, so a new
    // start beat and a repaint are enough.
    zoomStrip.onScroll = [this] (double start)
    {
        scrollBeat = start;
        owner.repaint();
    };
    zoomStrip.onZoom = [this] (float factor) { onZoomStripZoom (factor); };
    owner.addAndMakeVisible (zoomStrip);

    // The bar stays visible even when the rows fit. Its units are pixels, since scrollBarMoved
    // takes the range start as the vertical offset, so one step moves the rows by 32 pixels.
    laneScrollBar.setAutoHide (false);
    laneScrollBar.setSingleStepSize (32.0);
    laneScrollBar.addListener (this);
    owner.addAndMakeVisible (laneScrollBar);

    // Clicking elsewhere keeps the typed name, because losing focus commits just as Return does;
    // Escape is the way to drop it. The editor is added hidden.
    renameEditor.setMultiLine (false);
    renameEditor.onReturnKey = [this] { commitRename(); };
    renameEditor.onFocusLost = [this] { commitRename(); };
    renameEditor.onEscapeKey = [this] { cancelRename(); };
    owner.addChildComponent (renameEditor);

    editorViewport.setScrollBarsShown (true, false);
    owner.addChildComponent (editorViewport);

    // Wired last, once the controls have their parents, captions and starting values.
    toolbar->wireActions();
}

//==============================================================================
song::SongDocument* SongView::Impl::getDocument() const
{
    // Null while no project is set, so callers have to test the result.
    return controller != nullptr ? &controller->getDocument() : nullptr;
}

int SongView::Impl::getBeatsPerBar() const
{
    // At least 1, because updateTransportReadouts divides by a value derived from it. Without a
    // controller the view assumes 4.
    return controller != nullptr ? juce::jmax (1, controller->getBeatsPerBar()) : 4;
}

bool SongView::Impl::hasSelection() const
{
    // Looks at the ids alone and does not ask whether the document still holds them, unlike the
    // clip and section lookups in SongToolbarState::compute.
    return ! selectedClipIds.empty() || ! selectedSectionId.isNull() || ! selectedLaneId.isNull();
}

void SongView::Impl::setProject (OrvelProject* newProject)
{
    // The recipe editor and the previews belong to the outgoing project, so they are let go before
    // the pointers change. The ids and scroll positions that follow would mean nothing in another
    // document.
    closeRecipeEditor();
    forgetClipPreviews();
    project = newProject;
    controller = project != nullptr ? &project->getSongController() : nullptr;
    selectedClipIds.clear();
    selectedLaneId = juce::Uuid::null();
    selectedPartId = juce::Uuid::null();
    selectedSectionId = juce::Uuid::null();
    laneScrollY = 0;
    seenRevision = 0;
    scrollBeat = 0.0;
    cursorBeat = 0.0;
    // The library has to be current before refreshAll turns it into list items.
    if (controller != nullptr)
        controller->refreshLibrary();
    refreshAll();
}

void SongView::Impl::refreshAll()
{
    // The flag and the revision are settled before the rebuild, not after it. An edit made while
    // rebuilding then still differs from what was recorded and triggers another refresh on the
    // next frame.
    needsRefresh = false;
    if (auto* document = getDocument())
        seenRevision = document->revision;

    // Layout follows the rebuilds, so it works with the new rows and toolbar state rather than the
    // previous ones.
    rebuildRows();
    rebuildLibraryItems();
    rebuildClipPreviews();
    refreshToolbarState();
    refreshEditor (false);
    layoutComponents();

    if (controller != nullptr)
    {
        updateTransportReadouts (controller->getCurrentBeat());
    }
    else
    {
        // updateTransportReadouts returns early without a controller, so the last project's
        // position and tempo have to be cleared here.
        positionLabel.setText ({}, juce::dontSendNotification);
        tempoLabel.setText ({}, juce::dontSendNotification);
    }
    owner.repaint();
}

void SongView::Impl::onFrame()
{
    if (controller == nullptr)
        return;
    // Two triggers: the flag covers edits committed through this view, the revision covers changes
    // to the document from anywhere else.
    if (needsRefresh || controller->getDocument().revision != seenRevision)
        refreshAll();

    const double beat = controller->getCurrentBeat();
    // The old position must be saved first, because updateTransportReadouts overwrites
    // playheadBeat. Read afterwards, the difference would be zero and the playhead would never
    // seem to move.
    const double before = playheadBeat;
    updateTransportReadouts (beat);

    // A resting playhead causes no repaint unless the controller is busy. The area runs from the
    // top of the header to the bottom of the lanes and leaves out the library, the inspector and
    // the part headers; the height is held at 0 or more in case the layout has no room.
    if (std::abs (beat - before) > 1.0e-5 || controller->isBusy())
        owner.repaint (lanesArea.getX(), headerArea.getY(), lanesArea.getWidth(),
                       juce::jmax (0, lanesArea.getBottom() - headerArea.getY()));
}

void SongView::Impl::updateTransportReadouts (double beat)
{
    playheadBeat = beat;
    if (controller == nullptr)
        return;

    // Counted in whole hundredths of a beat, cut rather than rounded, so that the end of a bar
    // never reads as a beat the bar does not have (3.999 in 4/4 reads 1:4.99, not 1:5.00).
    const int beatsPerBar = getBeatsPerBar();
    // The upper limit keeps the product with 100 far inside the 64-bit range, and a non-finite
    // beat reads as the start of the song. playheadBeat itself keeps the raw value.
    const double safeBeat = std::isfinite (beat) ? juce::jlimit (0.0, 1.0e12, beat) : 0.0;
    // The small addend offsets binary rounding: 0.29 * 100 comes out just below 29 and would
    // otherwise be cut to 28.
    const auto hundredths = (juce::int64) std::floor (safeBeat * 100.0 + 1.0e-6);
    const juce::int64 perBar = (juce::int64) beatsPerBar * 100;
    // Bars and beats are both shown from 1, hence the + 1 and the + 100. Beat 5.5 in 4/4 is 550
    // hundredths: 550 / 400 + 1 is bar 2, the remainder 150 + 100 is 250, and the label reads
    // 2:2.50.
    const auto bar = hundredths / perBar + 1;
    const auto inBar = hundredths % perBar + 100;
    positionLabel.setText (juce::String (bar) + ":" + juce::String (inBar / 100) + "." + juce::String (inBar % 100).paddedLeft ('0', 2),
                           juce::dontSendNotification);

    double tempo = controller->getProjectTempo();
    // The map is built again from the document on each call while it is active, so an edited tempo
    // curve shows without any cached copy to invalidate.
    if (controller->isTempoMapActive())
        tempo = song::buildSongTempoMap (controller->getDocument()).getBpmAtBeat (safeBeat);
    tempoLabel.setText (juce::String (tempo, 1) + " BPM", juce::dontSendNotification);

    playButton.setButtonText (controller->isTransportPlaying() ? "Pause" : "Play");
    // The transport can change without a document edit, so these controls are mirrored here and
    // not just in refreshAll. Suppressing the notification keeps the mirrored state from acting
    // like a click.
    recordButton.setToggleState (controller->isRecordingToSong(), juce::dontSendNotification);
    // A message set by the view hides the controller's own status until it is replaced by an empty
    // one.
    statusLabel.setText (statusMessage.isNotEmpty() ? statusMessage : controller->getStatusText(), juce::dontSendNotification);
}

void SongView::Impl::setStatusMessage (const juce::String& text)
{
    statusMessage = text;
    statusLabel.setText (text, juce::dontSendNotification);
}

void SongView::Impl::commitAndNotify (bool fullRefresh, bool markAllRecipes)
{
    // The controller commits before the owner hears of it, so a listener sees the finished edit. A
    // full refresh rebuilds at once. Otherwise the flag leaves the rebuild to the next frame, and
    // several edits within one frame, as in a drag, share a single rebuild.
    if (controller == nullptr)
        return;
    controller->commitEdit (markAllRecipes);
    if (owner.onModified)
        owner.onModified (fullRefresh);
    needsRefresh = true;
    if (fullRefresh)
        refreshAll();
    else
        owner.repaint();
}

void SongView::Impl::applyColours()
{
    const auto text = owner.findColour (juce::Label::textColourId);
    for (auto* l : { &positionLabel, &tempoLabel, &titleLabel })
        l->setColour (juce::Label::textColourId, text);

    const auto secondaryId = (int) OrvelLookAndFeel::secondaryTextColourId;
    // JUCE answers an unknown colour id with an assertion and black, so the id is looked up in the
    // component and its look-and-feel first. A theme without it gets the normal text colour at 65
    // percent.
    const auto secondary = owner.isColourSpecified (secondaryId) || owner.getLookAndFeel().isColourSpecified (secondaryId)
                               ? owner.findColour (secondaryId)
                               : text.withAlpha (0.65f);
    for (auto* l : { &detailLabel, &statusLabel, &snapLabel, &automationLabel })
        l->setColour (juce::Label::textColourId, secondary);

    recordButton.setColour (juce::TextButton::buttonOnColourId, ThemePalette::getRecordColour());
    searchField.setColour (juce::TextEditor::backgroundColourId, owner.findColour (juce::ResizableWindow::backgroundColourId));
    owner.repaint();
}

void SongView::Impl::onZoomStripZoom (double factor)
{
    // Zooms around the middle of the lanes. With lanes 800 pixels wide, a start at beat 10 and 20
    // pixels per beat, the middle is beat 30; at 40 pixels per beat the new start is 400 / 20 + 10
    // - 400 / 40 = 20, and the middle is still 30.
    const double offset = lanesArea.getWidth() / 2.0;
    const double old = pixelsPerBeat;
    const double next = juce::jlimit (minPixelsPerBeat, maxPixelsPerBeat, factor * old);
    // An infinite factor is already held by the limits, but NaN passes through jlimit because its
    // comparisons are false. Stored, it would spoil both the zoom and the scroll position.
    if (! std::isfinite (next))
        return;
    pixelsPerBeat = next;
    scrollBeat = offset / old + scrollBeat - offset / next;
    updateScrollBars();
    owner.repaint();
}

void SongView::Impl::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    // Rows are placed on whole pixels, so the fractional part of the bar's position is dropped.
    laneScrollY = (int) std::floor (newRangeStart);
    owner.repaint();
}

void SongView::Impl::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A hidden view can skip this, since becoming visible again runs refreshAll, which repaints
    // everything.
    if (owner.isShowing())
        owner.repaint (lanesArea);
}

} // namespace orvel
