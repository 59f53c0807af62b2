/*
 * Connects a drum grid, a velocity lane and a toolbar to the active state of one Rhythm node. User
 * actions change the node first, then the views are brought up to date, and report passes the edit
 * to the owner as committed or still in progress. Grooves and MIDI files that arrive whole meet in
 * afterHitsLoaded, which refreshes everything and reports one commit. The node pointer may be
 * null, so the actions test it before use. Direct access to the active state takes the node mutex
 * for a short block, released before any control is updated or callback runs.
 */
#include "ui/rhythm/RhythmEditorPanel.h"
#include "ui/editors/shared/ClipEditorFrame.h"
#include "ui/editors/shared/MidiClipFiles.h"

#include "composition/midi/MidiExport.h"
#include "composition/midi/MidiImporter.h"
#include "composition/nodes/NodeKinds.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "base/Logger.h"
#include "ui/dialogs/FileDialogs.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"
#include "ui/rhythm/DrumRandomiser.h"
#include "ui/rhythm/RhythmVelocityDataSource.h"

#include <map>

namespace orvel
{

namespace
{

using RhythmPanelLock = CompositionNode::GraphLock;

/** The toolbar's items in flow order with their widths; index 1 is the length group. */
const ToolbarFlow rhythmToolbar { { 116, 190, 76, 86, 76, 60, 94, 90, 58 } };
// Added to the y offset of the toolbar's last row to give the panel's height. With one wrapped row
// the offset is 36, so the preferred height is 442 and the minimum 426.
constexpr int rhythmPreferredBase = 406, rhythmMinimumBase = 390;

// Returns a reference into the node, so the caller must hold the node mutex for as long as it uses
// it. The index is cast to an unsigned type without a range check: the active state must be a
// valid index into states.
RhythmState& activeRhythmState (Rhythm& r)
{
    return r.states[(size_t) r.getActiveState()];
}

} // namespace

//==============================================================================
RhythmEditorPanel::RhythmEditorPanel (CompositionNode* nodeToShow)
    : NodeEditorPanel (nodeToShow)
{
    // Gives null for a null node and also for a node of another kind; the panel then shows its
    // controls but the actions return early.
    rhythm = dynamic_cast<Rhythm*> (nodeToShow);
    velocityDataSource = std::make_unique<RhythmVelocityDataSource> (*this);
    // Comes before the first refresh because it sets the slider's range: a length of 16 would not
    // fit the range a new slider starts with.
    setUpControls();
    stateSelector.setNode (rhythm);
    grid.setRhythm (rhythm);
    velocityLane.setDataSource (velocityDataSource.get());
    applyThemeColours();
    refreshFromNode();
}

void RhythmEditorPanel::applyThemeColours()
{
    // Also after a theme switch: every colour the panel sets comes from the palette now in use.
    velocityLane.setAccentColour (ThemePalette::getNodeTypeColour (toInt (NodeType::rhythm)));
    lengthLabel.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
    recordButton.setColour (juce::TextButton::buttonOnColourId, ThemePalette::getRecordColour().withAlpha (0.8f));
    repaint();
}

RhythmEditorPanel::~RhythmEditorPanel()
{
    velocityLane.setDataSource (nullptr);   // the lane goes after its source
}

void RhythmEditorPanel::setUpControls()
{
    addAndMakeVisible (stateSelector);
    // The index passed in is ignored. Grid and controls read the node's active state again, so the
    // node must have switched before this callback runs.
    stateSelector.onStateChanged = [this] (int)
    {
        if (rhythm == nullptr)
            return;
        grid.setRhythm (rhythm);
        refreshFromNode();
        report (true);
    };

    addAndMakeVisible (velocityLane);
    velocityLane.onEditFinished = [this]
    {
        grid.repaint();
        report (true);
    };
    velocityLane.onStatusText = [this] (const juce::String& text)
    {
        if (onStatusMessage)
            onStatusMessage (text);
    };

    ClipEditorFrame::setUpLengthLabel (lengthLabel);
    addAndMakeVisible (lengthLabel);

    lengthSlider.setTitle ("Pattern Length");
    lengthSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    lengthSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 30, 20);
    lengthSlider.setRange (1.0, 32.0, 1.0);
    lengthSlider.onValueChange = [this]
    {
        if (rhythm == nullptr)
            return;
        {
            // The lock covers just the one assignment. Grid, velocity lane and owner are told
            // after it is released, so the clock thread is not held up by their work.
            const RhythmPanelLock lock (rhythm->nodeMutex);
            activeRhythmState (*rhythm).length = lengthSlider.getValue();
        }
        grid.setRhythm (rhythm);
        velocityLane.repaint();
        report (false);
    };
    setupSliderReadout (lengthSlider, "Length", " beats", 0);
    addAndMakeVisible (lengthSlider);

    // Shared set-up for the toolbar buttons. The title is the accessible name and stays fixed when
    // the visible text changes, as on the grid button; an empty tip leaves the button without a
    // tooltip.
    const auto setUp = [this] (juce::Button& b, const juce::String& text, const juce::String& title, const juce::String& tip,
                               std::function<void()> action)
    {
        b.setButtonText (text);
        b.setTitle (title);
        if (tip.isNotEmpty())
            b.setTooltip (tip);
        b.onClick = std::move (action);
        addAndMakeVisible (b);
    };

    // The text "Merged" lasts until the first refresh with a Rhythm. From then on the text is
    // constant and the toggle state alone shows whether the lanes are split.
    setUp (routingButton, "Merged", "Toggle Routing View", "Toggle between merged output and per-lane routing",
           [this] { toggleOutputRouting(); });
    setButtonRole (routingButton, ButtonRole::toggle);

    setUp (gridButton, "Grid 1/4", "Quantize", "Cycle the grid resolution (1/4, 1/8, 1/16)", [this] { cycleGridResolution(); });

    setUp (resetLoopButton, "Reset Loop", "Reset Loop", {}, [this] { resetLoop(); });
    setButtonRole (resetLoopButton, ButtonRole::subtle);

    setUp (libraryButton, "Library", "Drum Library", "Load a drum pattern from the library", [this] { showDrumLibraryMenu(); });

    setUp (midiButton, "MIDI", "MIDI menu", "Click for the MIDI menu; drag to another application or the file manager to export the clip",
           [this] { showMidiMenu(); });
    midiButton.getDragFile = [this] { return writeDragOutFile(); };

    setUp (recordButton, "Record", "Record MIDI", {}, [this]
    {
        if (onRecordArmChanged)
            onRecordArmChanged (rhythm, recordButton.getToggleState());
    });
    // The button flips its own state before onClick runs, so the handler above reads the new
    // state, not the one before the click.
    recordButton.setClickingTogglesState (true);
    setButtonRole (recordButton, ButtonRole::toggle);

    setUp (randomizeButton, "Randomize", "Randomize", "Randomize the pattern", [this] { randomizePattern(); });

    setUp (clearButton, "Clear", "Clear Pattern", "Clear all hits from every lane", [this] { clearHits(); });
    setButtonRole (clearButton, ButtonRole::destructive);

    addAndMakeVisible (grid);
    grid.onHitsChanged = [this]
    {
        velocityLane.repaint();
        report (true);
    };
    // Selection and view changes below just repaint the velocity lane: they alter what is shown,
    // not the node, so nothing is reported for them.
    grid.onLoopChanged = [this] { report (false); };
    grid.onSelectionChanged = [this] { velocityLane.repaint(); };
    grid.onViewChanged = [this] { velocityLane.repaint(); };
}

//==============================================================================
void RhythmEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    // Must be set before the calls below, since the grid and the selector are handed this pointer
    // and refreshFromNode reads through it.
    rhythm = dynamic_cast<Rhythm*> (newNode);
    grid.setRhythm (rhythm);
    stateSelector.setNode (rhythm);
    velocityLane.repaint();
    refreshFromNode();
}

void RhythmEditorPanel::refreshFromNode()
{
    if (rhythm != nullptr)
    {
        double length = 4.0;
        bool split = false;
        {
            // Copies the two values out under the mutex, so the controls can be updated after it
            // is released.
            const RhythmPanelLock lock (rhythm->nodeMutex);
            const auto& s = activeRhythmState (*rhythm);
            length = s.length;
            split = s.outputRouting != 0;
        }
        // Without dontSendNotification the slider's handler would write the value back and report
        // an edit. It matters for lengths outside the slider's range: a stored length of 40 shows
        // as 32, but the node keeps 40.
        lengthSlider.setValue (length, juce::dontSendNotification);
        routingButton.setButtonText ("Split lanes");
        routingButton.setToggleState (split, juce::dontSendNotification);
        stateSelector.refresh();
        velocityLane.repaint();
    }
    // Runs without a Rhythm too, because the step belongs to the grid and not to the node.
    updateGridButtonText();
}

void RhythmEditorPanel::updateGridButtonText()
{
    const double step = grid.stepBeats;
    // The limits lie between the steps in use, so no exact comparison of doubles is needed: 0.125
    // fails the first test, passes the second and reads "Grid 1/8".
    gridButton.setButtonText (step > 0.2 ? "Grid 1/4" : step > 0.1 ? "Grid 1/8" : "Grid 1/16");
}

bool RhythmEditorPanel::isBoundTo (const juce::Uuid& nodeId) const
{
    // A null id stands for whichever Rhythm is shown. Ids are compared rather than pointers
    // because the node a menu or dialog was opened for may be gone by the time its result arrives.
    return rhythm != nullptr && (nodeId.isNull() || rhythm->getId() == nodeId);
}

void RhythmEditorPanel::report (bool commit)
{
    if (onNodeChanged)
        onNodeChanged (commit);
}

//==============================================================================
void RhythmEditorPanel::cycleGridResolution()
{
    if (rhythm == nullptr)
        return;
    const double step = grid.stepBeats;
    grid.stepBeats = step > 0.2 ? 0.125 : step > 0.1 ? 0.0625 : 0.25;
    updateGridButtonText();
    grid.repaint();
}

void RhythmEditorPanel::clearHits()
{
    if (rhythm == nullptr)
        return;
    rhythm->clearHits();
    // The selection is dropped together with the hits, so that it cannot refer to hits that no
    // longer exist. Since the grid's fields are set directly here, its selection callback has to
    // be called by hand.
    grid.selectedLane = -1;
    grid.selectedHits.clear();
    if (grid.onSelectionChanged)
        grid.onSelectionChanged();
    grid.repaint();
    velocityLane.repaint();
    report (true);
}

void RhythmEditorPanel::toggleOutputRouting()
{
    if (rhythm == nullptr)
        return;
    bool split = false;
    {
        const RhythmPanelLock lock (rhythm->nodeMutex);
        auto& s = activeRhythmState (*rhythm);
        // Any value other than 0 counts as split and goes back to 0, which agrees with the test in
        // refreshFromNode.
        s.outputRouting = s.outputRouting == 0 ? 1 : 0;
        split = s.outputRouting == 1;
    }
    routingButton.setButtonText ("Split lanes");
    routingButton.setToggleState (split, juce::dontSendNotification);
    if (onOutputRoutingChanged)
        onOutputRoutingChanged (rhythm);
    report (true);
}

// The loop is a part of the state, so the other states of the node keep theirs. This is a single
// committed edit, unlike a loop drag in the grid.
void RhythmEditorPanel::resetLoop()
{
    if (rhythm == nullptr)
        return;
    {
        const RhythmPanelLock lock (rhythm->nodeMutex);
        auto& s = activeRhythmState (*rhythm);
        s.loopStart = s.length < 0.0 ? s.length : 0.0;
        s.loopEnd = -1.0;
    }
    grid.repaint();
    report (true);
}

//==============================================================================
void RhythmEditorPanel::randomizePattern()
{
    std::random_device entropy;
    std::mt19937 random (entropy());
    randomizePattern (random);
}

// The generator first picks the library entry and then supplies the draws for each lane in turn.
// The same generator state, library, grid step and groove files therefore give the same result.
void RhythmEditorPanel::randomizePattern (std::mt19937& random)
{
    if (rhythm == nullptr)
        return;
    const auto& library = getDrumLibrary();
    if (library.empty())
        return;

    // The check for an empty library has to come first, as drawIndex returns 0 for a count of 0.
    // With 5 entries it masks the draw to 0..7 and draws again on 5, 6 or 7, so each entry is
    // equally likely.
    const auto& entry = library[DrumRandomiser::drawIndex (random, library.size())];

    // Work on a copy of the active state in a Rhythm of its own: the groove is read from its file
    // and varied without holding the node mutex, so the clock thread never waits for the disk.
    Rhythm scratch;
    {
        const RhythmPanelLock lock (rhythm->nodeMutex);
        scratch.states[0] = activeRhythmState (*rhythm);
    }
    // A failed load returns while the node is still untouched, as everything so far went into the
    // scratch Rhythm.
    if (! loadDrumMidiEntry (entry, scratch))
    {
        ORVEL_LOG_WARN ("RhythmEditorPanel::randomizePattern: could not read %s", entry.file.getFullPathName().toRawUTF8());
        return;
    }
    // The grid's current resolution decides how many positions may get a new hit. For a groove of
    // 4 beats, a step of 0.25 tests 16 positions in each lane and a step of 0.0625 tests 64.
    DrumRandomiser::vary (scratch.states[0], grid.stepBeats, random);

    {
        // One hold: the clock thread sees the old groove or the new one, never a mixture.
        const RhythmPanelLock lock (rhythm->nodeMutex);
        auto& target = activeRhythmState (*rhythm);
        // Lanes, length and name are taken over; the loop region and the output routing of the
        // active state stay as the user set them.
        target.lanes = std::move (scratch.states[0].lanes);
        target.length = scratch.states[0].length;
        rhythm->name = scratch.name;
    }
    // The state was written field by field rather than through an operation of the Rhythm, so the
    // counter is raised here, once for the whole replacement.
    if (rhythm->changeCounter != nullptr)
        rhythm->changeCounter->fetch_add (1);
    afterHitsLoaded();
}

void RhythmEditorPanel::afterHitsLoaded()
{
    // Call this with the node mutex released, since refreshFromNode takes it. The header is
    // updated because a load may have changed the node's name, and the report comes last, when the
    // panel already shows the new groove.
    grid.setRhythm (rhythm);
    refreshFromNode();
    updateHeader();
    repaint();
    report (true);
}

//==============================================================================
void RhythmEditorPanel::setDrumLibrary (std::vector<DrumMidiEntry> entries)
{
    // An empty list still counts as set: the menu then has no entries and Randomize does nothing,
    // with no return to the factory library. References obtained from getDrumLibrary before this
    // call must not be used after it.
    drumLibraryOverride = std::move (entries);
}

const std::vector<DrumMidiEntry>& RhythmEditorPanel::getDrumLibrary() const
{
    return drumLibraryOverride.has_value() ? *drumLibraryOverride : getDrumMidiLibrary();
}

juce::PopupMenu RhythmEditorPanel::buildDrumLibraryMenu()
{
    // Groups entry indices by kit while each item keeps its position in the whole library. Ids
    // start at 1 because a dismissed menu reports 0: the entry at index 2 gets id 3, whichever
    // submenu it is in.
    const auto& library = getDrumLibrary();
    std::map<int, std::vector<size_t>> kits;   // ascending kit number; entries in library order
    for (size_t i = 0; i < library.size(); ++i)
        kits[library[i].kitIndex].push_back (i);

    juce::PopupMenu menu;
    for (const auto& [kit, indices] : kits)
    {
        juce::PopupMenu sub;
        for (const auto i : indices)
            sub.addItem ((int) i + 1, juce::String (library[i].bpm) + " BPM");
        menu.addSubMenu (getDrumKitName (kit), sub);
    }
    return menu;
}

void RhythmEditorPanel::showDrumLibraryMenu()
{
    if (rhythm == nullptr)
        return;
    // The menu answers later, when the panel may have been deleted or may show another node. The
    // safe pointer covers the first case and the captured id the second.
    juce::Component::SafePointer<RhythmEditorPanel> self (this);
    const auto nodeId = rhythm->getId();
    buildDrumLibraryMenu().showMenuAsync (menuOptionsFor (libraryButton), [self, nodeId] (int result)
    {
        if (self != nullptr)
            self->chooseDrumLibraryItem (result, nodeId);
    });
}

void RhythmEditorPanel::chooseDrumLibraryItem (int itemId, juce::Uuid forNode)
{
    const auto& library = getDrumLibrary();
    // Turns away a dismissed menu (0) and ids past the end, so the index below stays in range:
    // with 12 entries, ids 1 to 12 pass and lead to indices 0 to 11.
    if (! isBoundTo (forNode) || itemId <= 0 || itemId > (int) library.size())
        return;
    // The groove is read before the Rhythm takes its mutex to replace the hits. An entry that
    // cannot be read leaves the node as it was: nothing to refresh or record.
    if (loadDrumMidiEntry (library[(size_t) itemId - 1], *rhythm))
        afterHitsLoaded();
}

//==============================================================================
juce::PopupMenu RhythmEditorPanel::buildMidiMenu()
{
    juce::Component::SafePointer<RhythmEditorPanel> self (this);
    return midiClipFiles::buildMenu ([self] { if (self != nullptr) self->showMidiImportDialog(); },
                                     [self] { if (self != nullptr) self->showSaveMidiDialog(); });
}

void RhythmEditorPanel::showMidiMenu()
{
    buildMidiMenu().showMenuAsync (menuOptionsFor (midiButton));
}

void RhythmEditorPanel::showMidiImportDialog()
{
    if (rhythm == nullptr)
        return;
    juce::Component::SafePointer<RhythmEditorPanel> self (this);
    const auto nodeId = rhythm->getId();
    dialogs::launchOpenDialog ("Import MIDI File", {}, "*.mid;*.midi", [self, nodeId] (const dialogs::PickedFile& picked)
    {
        // Checked when the file has been picked, not when the dialog opens, so a file chosen for
        // one node is never loaded into another.
        if (self != nullptr && self->isBoundTo (nodeId))
            self->importMidiFile (picked.file);
    });
}

bool RhythmEditorPanel::importMidiFile (const juce::File& file)
{
    if (rhythm == nullptr || ! file.existsAsFile())
        return false;

    // Read into a Pattern of its own first: a file without notes must not empty the user's lanes.
    const auto imported = MidiImporter::createPatternFromFile (file);
    if (imported == nullptr)
    {
        dialogs::showImportFailure (file.getFileName(), MidiImporter::failureReason);
        return false;
    }
    rhythm->loadNotesFromPattern (*imported);
    afterHitsLoaded();
    return true;
}

void RhythmEditorPanel::showSaveMidiDialog()
{
    if (rhythm == nullptr)
        return;
    juce::Component::SafePointer<RhythmEditorPanel> self (this);
    const auto nodeId = rhythm->getId();
    dialogs::launchSaveDialog ("Save MIDI File", midiClipFiles::suggestedSaveFile (rhythm->name, "rhythm"),
                               "*.mid", [self, nodeId] (const dialogs::PickedFile& picked)
                               {
                                   if (self != nullptr && self->isBoundTo (nodeId))
                                       self->saveMidiFile (picked.file);
                               },
                               &midiButton);
}

bool RhythmEditorPanel::saveMidiFile (juce::File file)
{
    if (rhythm == nullptr || file == juce::File())
        return false;
    // The parameter is a copy, so the adjusted path replaces it and both the export and the log
    // message use the final name.
    file = midiClipFiles::withMidiExtension (file);
    if (exportRhythmMidi (*rhythm, file))
        return true;
    ORVEL_LOG_WARN ("RhythmEditorPanel::saveMidiFile: nothing written to %s", file.getFullPathName().toRawUTF8());
    if (onStatusMessage)
        onStatusMessage ("Nothing to save in the loop region");
    return false;
}

juce::File RhythmEditorPanel::writeDragOutFile()
{
    if (rhythm == nullptr)
        return {};
    // The callback dereferences rhythm without a test of its own and relies on the check above.
    return midiClipFiles::writeDragOutFile (rhythm->name, "rhythm", [this] (const juce::File& file) { return exportRhythmMidi (*rhythm, file); });
}

bool RhythmEditorPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    return midiClipFiles::containsMidiFile (files);
}

void RhythmEditorPanel::filesDropped (const juce::StringArray& files, int, int)
{
    // Of several dropped files just the first MIDI file is imported, as each import replaces the
    // hits of the one before. The drop position plays no part.
    if (const auto file = midiClipFiles::firstMidiFile (files); file != juce::File())
        importMidiFile (file);
}

//==============================================================================
int RhythmEditorPanel::toolbarLastRowOffset (int contentWidth)
{
    return rhythmToolbar.lastRowOffset (contentWidth);
}

int RhythmEditorPanel::getPreferredHeight()
{
    // Takes 16 pixels off the panel's width for the content, and never passes less than 1, even
    // before the panel has a size: a width of 0 gives 17 - 16 = 1, a width of 800 gives 784.
    return toolbarLastRowOffset (juce::jmax (getWidth(), 17) - 16) + rhythmPreferredBase;
}

int RhythmEditorPanel::getMinimumHeight()
{
    return toolbarLastRowOffset (juce::jmax (getWidth(), 17) - 16) + rhythmMinimumBase;
}

void RhythmEditorPanel::resized()
{
    NodeEditorPanel::resized();
    const auto content = getContentBounds();

    // 1. State selector, 2. toolbar flow
    juce::Component* items[] = { &routingButton, nullptr, &gridButton, &resetLoopButton, &libraryButton,
                                 &midiButton, &recordButton, &randomizeButton, &clearButton };
    // The items must stand in the same order as the widths in rhythmToolbar. The null entry at
    // index 1 holds the place of the length group, whose label and slider are passed separately.
    auto area = ClipEditorFrame::layOutTop (content, stateSelector, rhythmToolbar, items, lengthLabel, lengthSlider);
    // Never cuts more than is left. A remaining height of 300 gives the lane 64, the gap 8 and the
    // grid 228; with 50 left the lane takes all of it and the grid gets no height.
    const auto cutBottom = [&area] (int h) { return area.removeFromBottom (juce::jmin (h, area.getHeight())); };

    // 3. Velocity lane at the bottom, a gap above it, the grid filling the rest
    velocityLane.setBounds (cutBottom (64));
    cutBottom (8);
    grid.setBounds (area);
}

} // namespace orvel
