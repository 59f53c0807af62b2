#pragma once

#include "ui/editors/NodeEditorPanel.h"
#include "ui/editors/samples/WaveLaneControlStrip.h"
#include "ui/editors/samples/WaveformDisplay.h"
#include "ui/editors/samples/ScribbleSession.h"
#include "ui/widgets/EditorToolbar.h"
#include "ui/widgets/FileDragButton.h"

#include <array>
#include <functional>

namespace orvel
{

class Waveform;
class WaveLibrary;

/** The editor of a Waveform node: loads audio into it (file dialog, drop, the wave library, a
    random library wave, a recording while Rec is held, or a scrubbed re-recording, "Scribble"),
    edits the loop and trim in its display, halves or doubles its length, switches stretch mode
    and routing, exports the loop region as WAV (click) or the whole audio (drag), sends the
    audio to a new Slicer, and shows one strip per lane.

    Every reload of the audio goes through SampleNodeRewire (paused playback, onBeforeRewire,
    unwire by the old name, load, wire and route, play). Message thread only. */
class WaveformEditorPanel : public NodeEditorPanel,
                            public juce::FileDragAndDropTarget
{
public:
    using WaveformDisplay = orvel::WaveformDisplay;

    /** "x2" stops here. */
    static constexpr double maxLengthBeats = 1024.0;

    explicit WaveformEditorPanel (CompositionNode* nodeToShow);
    ~WaveformEditorPanel() override;

    void setNode (CompositionNode* newNode) override;
    Waveform* getWaveform() const noexcept { return waveform; }

    /** The captions of the routing and stretch buttons, and the lane strips, from the node. */
    void refreshModeButtons();
    /** Loads a file into the node through the rewire path; a file that cannot be played changes
        nothing and says so in the status line. */
    void loadFile (const juce::File& file);
    /** Loads library entry `index` (0-based); indices outside the library do nothing. */
    void loadLibraryEntry (int index);
    void setRecordButtonState (bool on);

    void showLoadFileDialog();
    void showWaveLibraryMenu();
    void randomizeWave();
    void resetRegion();
    void halveLength();
    void doubleLength();
    void toggleStretchMode();
    void toggleRouting();
    void sendToSlicer();
    void startScribble();
    void endScribble();
    bool isScribbling() const noexcept { return scribble.isActive(); }
    void showSaveWavDialog();
    /** Writes the loop region (within the trim) as a 16-bit WAV through a temporary sibling; a
        failure keeps the old file, shows a status and answers false. */
    bool writeRegionWav (juce::File file);

    /** The library the panel picks from (tests use their own); none: the process's own. */
    void setWaveLibrary (const WaveLibrary* library) noexcept { waveLibrary = library; }

    int getPreferredHeight() override;
    int getMinimumHeight() override { return getPreferredHeight(); }
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    /** A file with one of the extensions the panel loads. */
    static bool isLoadableAudioPath (const juce::String& path);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    std::function<void (Waveform*)> onRoutingChanged;
    std::function<void()> onBeforeRewire;
    std::function<void (const juce::File&)> onSendToSlicer;
    std::function<void (Waveform*, bool start)> onRecordAudio;

    WaveformDisplay display;
    EditorToolbar toolbar;
    juce::TextButton* loadButton = nullptr;
    juce::TextButton* libraryButton = nullptr;
    juce::TextButton* randomizeButton = nullptr;
    juce::TextButton* resetButton = nullptr;
    juce::TextButton* halveButton = nullptr;
    juce::TextButton* doubleButton = nullptr;
    juce::TextButton* stretchButton = nullptr;
    juce::TextButton* routingButton = nullptr;
    juce::TextButton* slicerButton = nullptr;
    juce::TextButton* scribbleButton = nullptr;
    FileDragButton wavButton { "WAV" };
    juce::Slider windowSizeSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft };
    juce::TextButton recButton;
    std::array<WaveLaneControlStrip, 4> laneStrips { WaveLaneControlStrip (0), WaveLaneControlStrip (1),
                                                     WaveLaneControlStrip (2), WaveLaneControlStrip (3) };

private:
    const WaveLibrary& library() const;
    void reload (std::function<void()> change);
    void markersEdited();
    void lengthEdited();
    void scrub (double position, double height, bool active);
    bool hasSourceFile() const;
    void commitScribbleRecording (ScribblePlugin& scrubber);
    ScribbleSession::Target scribbleTarget() const;

    Waveform* waveform = nullptr;
    const WaveLibrary* waveLibrary = nullptr;

    ScribbleSession scribble { { [this] { return scribbleTarget(); },
                                  display.scribbleMode, display.scrubCursor, windowSizeSlider, [this] { resized(); } } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformEditorPanel)
};

} // namespace orvel
