#pragma once

#include "ui/editors/NodeEditorPanel.h"
#include "ui/editors/samples/GranularWaveformDisplay.h"
#include "ui/widgets/EditorToolbar.h"
#include "ui/widgets/FileDragButton.h"
#include "ui/widgets/ParamKnob.h"
#include "ui/widgets/SectionBlock.h"

#include <array>
#include <functional>
#include <random>

namespace orvel
{

class Granular;
class WaveLibrary;

/** The editor of a Granular node: loads an audio file or a library wave into it, edits its
    eight grain parameters with knobs (each drag step writes the node parameter under the graph
    lock and only marks the project changed), switches playback mode and grain envelope, draws a
    random wave with random grain settings, exports the audio as WAV and shows the recording with
    the position, the scatter band and the sounding grains.

    Reloads go through SampleNodeRewire (paused playback, onBeforeRewire, unwire by the old name,
    load, wire and route, play). Message thread. */
class GranularEditorPanel : public NodeEditorPanel,
                            public juce::FileDragAndDropTarget
{
public:
    using GranularWaveformDisplay = orvel::GranularWaveformDisplay;

    static constexpr int numKnobs = 8;
    /** Panels this wide and wider put the controls beside the toolbar and the sections side by side. */
    static constexpr int wideLayoutWidth = 900;

    explicit GranularEditorPanel (CompositionNode* nodeToShow);
    ~GranularEditorPanel() override;

    void setNode (CompositionNode* newNode) override;
    Granular* getGranular() const noexcept { return granular; }
    /** The controls from the node, without notifications. */
    void refreshFromNode();

    /** Loads an audio file through the rewire path; a file that cannot be played changes
        nothing and says so in the status line. */
    void loadFile (const juce::File& file);
    /** Loads library entry `index` (0-based); indices outside the library do nothing. */
    void loadLibraryEntry (int index);
    /** A random library wave with random grain settings ("gain" kept, free-running). */
    void randomize();
    /** The same drawing from a given generator (tests seed it). */
    void randomizeWith (std::mt19937& generator);
    void toggleMode();

    void showLoadFileDialog();
    void showWaveLibraryMenu();
    void showSaveWavDialog();

    /** The library the panel picks from (tests use their own); none: the process's own. */
    void setWaveLibrary (const WaveLibrary* library) noexcept { waveLibrary = library; }

    int getPreferredHeight() override;
    int getMinimumHeight() override { return getPreferredHeight(); }
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    static bool isLoadablePath (const juce::String& path);

    std::function<void()> onBeforeRewire;

    struct KnobSpec
    {
        const char* caption;
        const char* parameterId;
        double minimum, maximum, defaultValue, step;
        const char* suffix;
        const char* tooltip;
        const char* accessibleTitle;
    };
    static const std::array<KnobSpec, numKnobs>& getKnobSpecs();

    GranularWaveformDisplay display;
    SectionBlock engineSection { "Grain engine" };
    SectionBlock pitchSection { "Pitch & distribution" };
    std::array<ParamKnob, numKnobs> knobs { ParamKnob ("Position", {}), ParamKnob ("Grain Size", {}), ParamKnob ("Density", {}),
                                            ParamKnob ("Scatter", {}),  ParamKnob ("Pitch", {}),      ParamKnob ("Pan Spread", {}),
                                            ParamKnob ("Reverse", {}),  ParamKnob ("Gain", {}) };
    juce::TextButton modeButton { "Free-Running" };
    juce::Label envelopeLabel { {}, "Envelope" };
    juce::ComboBox envelopeBox;
    EditorToolbar toolbar;
    juce::TextButton* loadButton = nullptr;
    juce::TextButton* libraryButton = nullptr;
    juce::TextButton* randomizeButton = nullptr;
    FileDragButton wavButton { "WAV" };

private:
    const WaveLibrary& library() const;
    void setupKnob (size_t index);
    void reload (std::function<void()> change, bool refreshControls);
    std::uint64_t readActiveGrainMask() const;

    Granular* granular = nullptr;
    const WaveLibrary* waveLibrary = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GranularEditorPanel)
};

} // namespace orvel
