#pragma once

#include "mastering/MasteringState.h"
#include "mastering/ParameterSpec.h"
#include "mastering/controller/MasteringController.h"
#include "mastering/editor/ControlDeck.h"
#include "mastering/editor/EditorTab.h"
#include "mastering/editor/MasteringEditor.h"
#include "mastering/editor/MeterStrip.h"
#include "mastering/editor/ModuleTile.h"
#include "mastering/editor/displays/MasteringCharacterVisual.h"
#include "mastering/editor/displays/MasteringDynamicsVisual.h"
#include "mastering/editor/displays/MasteringEQVisual.h"
#include "mastering/editor/displays/MasteringImagerVisual.h"
#include "mastering/editor/displays/MasteringMaximizerVisual.h"

#include <array>
#include <cstdint>
#include <memory>

namespace orvel::mastering
{

/** The editor's components and state. The frame (MasteringEditor.cpp) builds, refreshes and lays
    them out, merges display edits and reports gestures; each tab's view is a builder that fills
    the control column (the Chain view in MasteringEditorChain.cpp). */
struct MasteringEditor::Impl
{
    Impl (MasteringEditor& owner, MasteringController& controller);

    MasteringEditor& owner;
    MasteringController& controller;

    EditorTab powerButton { "Mastering On" };
    EditorTab openButton;
    EditorTab cancelButton { "Cancel" };
    EditorTab deepMasteringButton { "Deep Mastering" };
    juce::Label statusLabel;
    juce::Label descriptionLabel;
    juce::ComboBox qualityBox;
    juce::Slider inputTrimSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::Label inputTrimLabel { {}, "Input trim" };
    juce::Label qualityLabel { {}, "Quality" };
    juce::Label titleLabel { {}, "Mastering" };
    juce::Rectangle<int> tabHeaderArea;
    /** Where a display that does not fit its place would be, and the sentence shown there instead. */
    juce::Rectangle<int> tooSmallArea;
    juce::String tooSmallText;
    MeterStrip meterStrip;
    std::array<EditorTab, 4> tabButtons;
    std::array<ModuleTile, numModules> moduleTiles;
    EditorTab moduleOnButton { "Module On" };
    EditorTab lockButton { "Lock" };
    EditorTab moveEarlierButton { "<" };
    EditorTab moveLaterButton { ">" };
    EditorTab applyProposalButton { "Apply proposal" };
    EditorTab returnToCurrentButton { "Return to current" };
    juce::Label moduleCaption;
    MasteringEQVisual eqDisplay;
    MasteringDynamicsVisual dynamicsDisplay;
    MasteringImagerVisual imagerDisplay;
    MasteringCharacterVisual characterDisplay { 0 };
    MasteringMaximizerVisual maximizerDisplay;
    juce::Viewport deckViewport;
    ControlDeck deck;
    /** Counts the open dialogs: only the answer to the latest one is taken. */
    std::uint64_t chooserTicket = 0;

    bool editorOpen = false;
    bool needsRebuild = true;
    /** The next rebuild binds the same rows to another band: the column keeps its scroll. */
    bool keepDeckScroll = false;
    SliderBinder sliderBinder;
    static constexpr int maxGestureRows = 192;
    std::array<bool, maxGestureRows> gestureOpen {};
    std::array<float, maxGestureRows> gestureValue {};
    bool deepAnalysisMode = false;
    bool proposalPreview = false;
    MasteringState previewState;
    std::uint64_t lastSessionGeneration = 0;
    std::int32_t currentTab = 0;
    std::int32_t selectedEqBand = 0;
    std::int32_t selectedDynamicsBand = 0;
    std::int32_t deliveryFormatIndex = 1;
    std::int32_t deliveryMp3RateIndex = 0, mp3BitrateIndex = 3, deliveryRateIndex = 0;
    std::int32_t selectedModule = 0;
    double previewStartSeconds = 0.0, referenceStartSeconds = 0.0;

    /** The parameter table the gestures are reported from. */
    const std::vector<ParameterSpec>& specs;

    // Frame
    const MasteringController::View& view() const noexcept { return controller.view(); }
    /** The settings on display: the proposal during a preview, else the live settings. */
    const MasteringState& shown() const noexcept { return proposalPreview ? previewState : view().liveState; }
    /** Connected to an engine and running no background job. */
    bool idle() const noexcept { return view().engineConnected && ! view().jobRunning; }
    /** Connected, running no job and capturing nothing. */
    bool settled() const noexcept { return idle() && ! view().capturing; }
    /** Whether a tab has a view; a tab without one is disabled. */
    static bool tabHasView (int tab) noexcept { return tab >= 0 && tab < 4; }

    void refresh();
    void rebuild();
    /** Asks for a rebuild that keeps the column where it is scrolled to. */
    void rebindColumn();
    /** A band picked in a display or the column: a rebuild for another band, nothing for the same. */
    void selectEqBand (int band);
    void selectDynamicsBand (int band);
    void layout();
    /** Hides the shown display when its place is too small for its plot and says so there. */
    void checkDisplayFits();
    void applyMetering();
    void refreshRows();
    void refreshHeader();
    void feedDisplays();
    void editVisual (const MasteringState& settings, bool commit);
    void endAllGestures();
    void showProposalPreview();
    void endProposalPreview();
    void selectTab (int tab);
    void openClicked();
    void deepMasteringClicked();
    void applyLookToTrim();

    // Chain view
    void initialiseChainView();
    void refreshChainView();
    void reorder (int step);
    void chain();
    void eqControls();
    void dynamicsControls();
    void crossovers (bool dynamics);
    /** A single float of the settings, reached through a plain function. */
    using FloatField = float& (*) (MasteringState&);
    void scalar (const juce::String& label, FloatField field, float minimum, float maximum, const juce::String& unit,
                 bool skew, std::function<bool()> enabledWhen = {});
    /** The automation id of a single-value field, empty for a field without one. */
    static juce::String scalarId (FloatField field);

    // Takes view (MasteringEditorTakes.cpp)
    void takes();
    void takeChoice();
    void candidateChoice();
    /** Asks for an audio file and imports it as a fixed take or a reference. */
    void chooseFile (bool reference);

    // Compare and Deliver views (MasteringEditorDelivery.cpp)
    void compare();
    void bitrateChoice();
    void deliver();
    /** Asks where to save the master, then starts its delivery with the view's choices. */
    void renderAndVerify();
    /** Opens the folder of the delivered file in the desktop's file browser. */
    void showDeliveredFile();
    /** The delivered file when it names an existing file, else an empty file. */
    juce::File deliveredFile() const;
    /** The MP3 bitrate of a bitrate index, in kbit/s (320 for an index out of range). */
    static int bitrateKbps (int index) noexcept;
};

} // namespace orvel::mastering
