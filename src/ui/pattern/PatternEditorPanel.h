#pragma once

#include "composition/midi/FactoryMidiLibrary.h"
#include "composition/sources/PatternNote.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/pattern/LaneControlStrip.h"
#include "ui/pattern/PianoRollGrid.h"

#include "ui/widgets/FileDragButton.h"
#include "ui/widgets/StateSelector.h"
#include "ui/widgets/VelocityLaneComponent.h"

#include <random>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvel
{

class Pattern;

/** The editor panel of a Pattern node. From top to bottom: the state selector, a toolbar that
    wraps into further rows when the panel is narrow, the piano-roll grid, the band of the velocity
    lane, the mutation row and one control strip per playhead lane.

    Every edit changes the node's active state directly, under the node mutex, and is reported
    through onNodeChanged: true for discrete edits (the owner records an undo step at once), false
    for continuous ones (its timer records one later). Edits that leave the notes and loop as they
    were are not reported. While mutation is on, a note edit becomes the new mutation baseline, so
    the next mutation pass varies the edited notes instead of restoring the old ones.

    Message thread only; the clock thread ticks the same Pattern meanwhile. */
class PatternEditorPanel : public NodeEditorPanel,
                           public juce::FileDragAndDropTarget
{
public:
    using PianoRollGrid = orvel::PianoRollGrid;
    class PatternVelocityDataSource;

    explicit PatternEditorPanel (CompositionNode* nodeToShow);
    ~PatternEditorPanel() override;

    /** Called with the node after the routing toggle changed the active state's output routing. */
    std::function<void (Pattern*)> onOutputRoutingChanged;
    /** Called with the node (or none) and the new state when the record button is clicked. */
    std::function<void (Pattern*, bool)> onRecordArmChanged;

    //==============================================================================
    void setNode (CompositionNode* newNode) override;
    void applyThemeColours() override;
    int getPreferredHeight() override { return heightForGridHeight (184); }
    int getMinimumHeight() override { return heightForGridHeight (144); }
    /** The panel height that gives the grid this height at the panel's current width. */
    int heightForGridHeight (int gridHeight) const;

    /** Re-reads the active state into every control, without reports. */
    void refreshFromNode();
    Pattern* getPattern() const noexcept { return pattern; }

    //==============================================================================
    // Actions (each does nothing without a Pattern)
    void transposeNotes (int semitones);
    void reverseNotes();
    void stretchNotes();
    void quantizeNotes();
    void resetLoop();
    void clearNotes();
    /** Replaces the active state's notes by a fresh random phrase (a newly seeded generator). */
    void randomizePattern();
    /** The same with the caller's generator. */
    void randomizePattern (std::mt19937_64& random);
    void toggleOutputRouting();
    void applyMutationSettings();
    void resetMutations();

    //==============================================================================
    // MIDI files and the factory library
    /** The MIDI button's menu: "Load MIDI..." and "Save MIDI...", carrying their actions. */
    juce::PopupMenu buildMidiMenu();
    void showMidiMenu();
    /** Asks for a MIDI file to import (the open dialog). */
    void showMidiImportDialog();
    /** Replaces the active state's notes and length by the file's, as one committed edit. A file
        that cannot be read or holds no notes shows the import alert and changes nothing. */
    bool importMidiFile (const juce::File& file);
    /** Asks where to save the active state's clip (nothing while it has no notes). */
    void showSaveMidiDialog();
    /** Writes the clip to the file, given the extension ".mid" unless it has it (in any case). */
    bool saveMidiFile (juce::File file);
    /** Writes the clip into the private outbox folder for a drag to another application; an
        empty file when there is nothing to drag. */
    juce::File writeDragOutFile();
    /** The library menu: a submenu per group (code-point order), an item per entry whose id is
        the entry's index + 1. */
    juce::PopupMenu buildMidiLibraryMenu();
    void showMidiLibraryMenu();
    /** Loads library entry `itemId - 1` (an item id of the library menu) into the node. */
    void chooseMidiLibraryItem (int itemId);
    /** The entries the Library menu lists: the factory library unless others were set. */
    const std::vector<PatternMidiEntry>& getMidiLibrary() const;
    void setMidiLibrary (std::vector<PatternMidiEntry> entries);

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** The transform menu, its items carrying their actions. */
    juce::PopupMenu buildTransformMenu();
    void showTransformMenu();

    //==============================================================================
    // Layout
    /** The y offset of the toolbar's last row (0, 36, 72 ...) for a content width. */
    static int toolbarLastRowOffset (int contentWidth);
    /** Columns of the lane strips (4, 2 or 1) for a content width. */
    int stripColumnsFor (int contentWidth) const;
    /** Replaces the text measure of the strips' preferred width (tests give a fixed one). */
    void setTextMeasure (LaneControlStrip::TextMeasure measure);

    void resized() override;
    void paint (juce::Graphics&) override;

    //==============================================================================
    StateSelector stateSelector;
    VelocityLaneComponent velocityLane;
    std::unique_ptr<PatternVelocityDataSource> velocityDataSource;
    juce::Label lengthLabel;
    juce::Slider lengthSlider;
    PianoRollGrid grid;
    juce::TextButton randomizeButton, clearButton, fitButton, routingButton, recordButton, transformButton;
    FileDragButton midiButton;
    juce::TextButton libraryButton;
    juce::ComboBox quantizeGridBox;
    juce::ToggleButton mutateToggle;
    std::array<juce::Slider, 6> mutationSliders;
    std::array<juce::Label, 6> mutationLabels;
    juce::TextButton resetMutationsButton;
    std::array<std::unique_ptr<LaneControlStrip>, 4> laneStrips;

private:
    struct EditedContent
    {
        std::vector<PatternNote> notes;
        double loopStart = 0.0, loopEnd = -1.0, length = 4.0;
        bool operator== (const EditedContent& other) const;
    };

    void setUpControls();
    void bindTo (Pattern* newPattern);
    /** Whether the panel still shows the node an open dialog or menu was opened for: an answer
        that comes after the editor moved to another node is dropped. */
    bool isBoundTo (const juce::Uuid& nodeId) const;
    EditedContent readContent() const;
    /** Reports a discrete edit when the notes, loop or length differ from the last report; with
        mutation on, the notes become the new baseline. */
    void reportNoteEdit();
    void afterTransform();
    /** After new notes came in from a file or the library: controls, view and one committed edit. */
    void afterNotesLoaded();
    void report (bool commit);

    Pattern* pattern = nullptr;
    EditedContent reportedContent;
    /** The notes and loop when the grid's current press or key press began. */
    std::optional<EditedContent> contentBeforeGridEdit;
    LaneControlStrip::TextMeasure textMeasure;
    std::optional<std::vector<PatternMidiEntry>> midiLibraryOverride;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PatternEditorPanel)
};

} // namespace orvel
