#pragma once

#include "composition/midi/FactoryMidiLibrary.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/rhythm/DrumGrid.h"
#include "ui/widgets/FileDragButton.h"
#include "ui/widgets/StateSelector.h"
#include "ui/widgets/VelocityLaneComponent.h"

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace orvel
{

class Rhythm;

/** The editor panel of a Rhythm node. From top to bottom: the state selector, a toolbar that
    wraps into further rows when the panel is narrow, the drum grid and the velocity lane of the
    grid's hits.

    Every edit changes the node's active state directly: length, loop and routing under the node
    mutex, hits through the Rhythm's locking operations. Edits are reported through onNodeChanged:
    true for discrete edits (the owner records an undo step at once), false for continuous ones
    (the length slider and loop drags, recorded by the owner's timer).

    The Library button loads a factory drum groove, Randomize loads a random one and varies it,
    the MIDI button imports and saves MIDI files or drags the clip out, and MIDI files dropped on
    the panel are imported. Menu and dialog results name the node they were opened for and do
    nothing once another node (or none) is shown.

    Message thread only; the clock thread ticks the same Rhythm meanwhile. */
class RhythmEditorPanel : public NodeEditorPanel,
                          public juce::FileDragAndDropTarget
{
public:
    using DrumGrid = orvel::DrumGrid;
    class RhythmVelocityDataSource;

    explicit RhythmEditorPanel (CompositionNode* nodeToShow);
    ~RhythmEditorPanel() override;

    /** Called with the node after the split-lanes toggle changed the active state's routing. */
    std::function<void (Rhythm*)> onOutputRoutingChanged;
    /** Called with the node (or none) and the new state when the Record button is clicked. */
    std::function<void (Rhythm*, bool)> onRecordArmChanged;

    //==============================================================================
    void setNode (CompositionNode* newNode) override;
    void applyThemeColours() override;
    int getPreferredHeight() override;
    int getMinimumHeight() override;

    /** Re-reads the active state into the controls, without reports. */
    void refreshFromNode();
    /** "Grid 1/4" above a step of 0.2 beats, "Grid 1/8" above 0.1, else "Grid 1/16". */
    void updateGridButtonText();
    Rhythm* getRhythm() const noexcept { return rhythm; }

    //==============================================================================
    // Actions (each does nothing without a Rhythm)
    /** 0.25 -> 0.125 -> 0.0625 -> 0.25 beats; view state, no edit reported. */
    void cycleGridResolution();
    void clearHits();
    void toggleOutputRouting();
    void resetLoop();

    /** Loads a random groove of the library and varies it, with a freshly seeded generator. */
    void randomizePattern();
    /** The same with the caller's generator. The groove is read and varied without the node
        mutex; the result replaces the active state's hits, lane notes and length in one hold of
        it. A groove that cannot be read changes nothing. */
    void randomizePattern (std::mt19937& random);

    //==============================================================================
    // The drum library
    /** A submenu per kit (ascending kit number, named by getDrumKitName), an item per groove
        ("<bpm> BPM") whose id is the entry's index + 1. */
    juce::PopupMenu buildDrumLibraryMenu();
    void showDrumLibraryMenu();
    /** Loads library entry itemId - 1 into the node with this id (the shown one when null). */
    void chooseDrumLibraryItem (int itemId, juce::Uuid forNode = juce::Uuid::null());
    /** The grooves the Library menu and the randomiser use: the factory library unless others were set. */
    const std::vector<DrumMidiEntry>& getDrumLibrary() const;
    void setDrumLibrary (std::vector<DrumMidiEntry> entries);

    //==============================================================================
    // MIDI files
    /** "Load MIDI..." and "Save MIDI...", carrying their actions. */
    juce::PopupMenu buildMidiMenu();
    void showMidiMenu();
    void showMidiImportDialog();
    /** Replaces the active state's hits and length by the file's notes, lane by note, as one
        committed edit. A file that cannot be read or holds no notes shows the import alert and
        changes nothing; a path that is no file is ignored. */
    bool importMidiFile (const juce::File& file);
    void showSaveMidiDialog();
    /** Writes the loop region's hits to the file, given the extension ".mid" unless it has it;
        false (nothing written) when the region holds no hit. */
    bool saveMidiFile (juce::File file);
    /** Writes the clip into the private outbox folder for a drag to another application; an
        empty file when there is nothing to drag. */
    juce::File writeDragOutFile();

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    //==============================================================================
    /** The y offset of the toolbar's last row (0, 36, 72 ...) for a content width. */
    static int toolbarLastRowOffset (int contentWidth);

    void resized() override;

    //==============================================================================
    StateSelector stateSelector;
    VelocityLaneComponent velocityLane;
    std::unique_ptr<RhythmVelocityDataSource> velocityDataSource;
    juce::Label lengthLabel;
    juce::Slider lengthSlider;
    juce::TextButton gridButton, clearButton, randomizeButton, libraryButton, routingButton, recordButton, resetLoopButton;
    FileDragButton midiButton;
    DrumGrid grid;

private:
    void setUpControls();
    /** After hits came in from a file, the library or the randomiser: grid, controls, header and
        one committed edit. */
    void afterHitsLoaded();
    bool isBoundTo (const juce::Uuid& nodeId) const;
    void report (bool commit);

    Rhythm* rhythm = nullptr;
    std::optional<std::vector<DrumMidiEntry>> drumLibraryOverride;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RhythmEditorPanel)
};

} // namespace orvel
