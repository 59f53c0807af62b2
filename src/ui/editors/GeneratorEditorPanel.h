#pragma once

#include "ui/editors/NodeEditorPanel.h"
#include "ui/widgets/StateSelector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace orvel
{

class Generator;
struct GeneratorState;

/** The editor of a Generator node: the rules of its active state on three pages ("Pitch & rhythm",
    "Phrases & harmony", "Expression") in one column, or in two from 960 px on; a row of degree
    weights that follows the scale; Randomize in the header; Learn Style and Generate Variations.

    Every change of a control is written straight into the node, and only that control's fields:
    a field whose control the user has not touched keeps what the node holds, even when the
    control cannot show it (an unknown scale, a template of -1, a root note in another octave).
    The panel does not observe the node; it re-reads it on construction, setNode, a state change
    and a learn. Message thread only; writes hold the node mutex, which the clock holds while it
    ticks. */
class GeneratorEditorPanel : public NodeEditorPanel
{
public:
    explicit GeneratorEditorPanel (CompositionNode* nodeToShow);
    ~GeneratorEditorPanel() override;

    void setNode (CompositionNode* newNode) override;
    void applyThemeColours() override;
    int getPreferredHeight() override;
    int getMinimumHeight() override { return getPreferredHeight(); }
    /** The preferred height of a page for a stored rhythm source and a panel width. */
    static int preferredHeightFor (int page, int rhythmSource, int panelWidth);

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Shows the active state in every control, without writing anything back (apart from a
        degree-weight list of the wrong size, which is resized) and without reports. */
    void refreshFromGenerator();
    /** Writes the controls touched since the last write into the node, then lays out and reports
        onNodeChanged (false). */
    void applyToGenerator();
    /** Replaces the degree sliders by count new ones, keeping the values of those that remain. */
    void rebuildDegreeSliders (int count);
    /** The Randomize click: a freshly seeded generator, or the caller's. */
    void randomizeParameters();
    void randomizeParameters (juce::Random& random);
    /** Shows page 0..2 and asks the owner for a new layout. */
    void showPage (int page);

    Generator* getGenerator() const noexcept { return generator; }

    //==============================================================================
    // Learn Style and Generate Variations
    struct NodeMenu
    {
        juce::PopupMenu menu;
        std::vector<juce::Uuid> nodeIds;   // item id k stands for entry k - 1
    };
    NodeMenu buildLearnMenu() const;
    NodeMenu buildVariationsMenu() const;
    /** Act on a menu's result: the nodes are looked up by id when the result arrives, and a panel
        that was deleted or rebound to another Generator meanwhile does nothing. */
    static void handleLearnResult (juce::Component::SafePointer<GeneratorEditorPanel> panel, const juce::Uuid& generatorId,
                                   const std::vector<juce::Uuid>& nodeIds, int result);
    static void handleVariationsResult (juce::Component::SafePointer<GeneratorEditorPanel> panel, const juce::Uuid& generatorId,
                                        const std::vector<juce::Uuid>& nodeIds, int result);
    /** Fills up to count new states of a Pattern or Rhythm target from the Generator, holding the
        node mutex throughout; the number of states really added (0 for other kinds). */
    static int generateVariations (Generator& source, CompositionNode& target, int count);
    static constexpr int variationCount = 4;

    //==============================================================================
    // Controls, public for the owner's automation and for tests
    StateSelector stateSelector;
    juce::TextButton randomizeButton;

    juce::ComboBox scaleBox, rootBox;
    juce::Slider octaveRangeSlider, baseOctaveSlider;
    juce::Label degreeCaption;
    juce::OwnedArray<juce::Slider> degreeSliders;
    juce::ComboBox rhythmBox;
    juce::Slider noteProbabilitySlider, restProbabilitySlider, humanizeSlider;
    juce::ComboBox contourBox;
    juce::Slider contourStrengthSlider, contourPhraseSlider;
    juce::ToggleButton chordProgressionToggle, followConductorToggle;
    juce::ComboBox progressionModeBox, templateBox;
    juce::Slider chordToneBiasSlider;
    juce::ComboBox sourceBox, presetBox;
    juce::Slider iterationsSlider, densityShapeSlider, densityStepsSlider;
    juce::Slider outerHitsSlider, outerStepsSlider, innerHitsSlider, innerStepsSlider;
    juce::Slider motiveLengthSlider;
    juce::ComboBox developmentBox;
    juce::Slider developmentProbabilitySlider, variationSlider, phraseLengthSlider, phraseRestSlider;
    juce::ComboBox tensionBox, phraseEndBox;
    juce::Slider registerStabilitySlider, metricAwarenessSlider, voiceLeadingSlider;
    juce::Slider pressureMinSlider, pressureMaxSlider, slideMinSlider, slideMaxSlider, pitchBendMinSlider, pitchBendMaxSlider;

    std::array<juce::TextButton, 3> tabs;
    int currentPage = 0;

    struct SectionHeading
    {
        juce::String text;
        juce::Rectangle<int> area;
    };
    std::vector<SectionHeading> sectionHeadings;
    juce::Rectangle<int> degreeArea;

    juce::TextButton learnButton, variationsButton;
    juce::Label learnStatusLabel;

    /** The caption of a labelled control, or null. */
    juce::Label* captionFor (const juce::Component& control) const;
    /** The rhythm names the Rhythm list offers: those of the Generator's rhythm library. */
    static juce::StringArray rhythmNames();

private:
    using Writer = std::function<void (Generator&, GeneratorState&)>;

    void buildControls();
    void setUpSlider (juce::Slider& s, const juce::String& caption, double lo, double hi, double step, double reset,
                      const juce::String& readout, int decimals, const juce::String& suffix, const juce::String& title,
                      Writer write);
    void setUpList (juce::ComboBox& box, const juce::String& caption, const juce::StringArray& items,
                    const juce::String& title, Writer write);
    juce::Label& addCaption (juce::Component& control, const juce::String& text);
    void touch (juce::Component& control);
    void showLearnMenu();
    void showVariationsMenu();
    int storedRhythmSource() const;
    void reportEdit (bool commit);

    Generator* generator = nullptr;
    std::vector<std::pair<const juce::Component*, std::unique_ptr<juce::Label>>> captions;
    std::map<const juce::Component*, Writer> writers;
    std::vector<juce::Component*> touched;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GeneratorEditorPanel)
};

} // namespace orvel
