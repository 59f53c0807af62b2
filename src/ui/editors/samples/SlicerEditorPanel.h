#pragma once

#include "ui/editors/NodeEditorPanel.h"
#include "ui/editors/samples/SlicerWaveformDisplay.h"
#include "ui/editors/samples/ScribbleSession.h"
#include "ui/widgets/EditorToolbar.h"
#include "ui/widgets/FileDragButton.h"

#include <functional>

namespace orvel
{

class Slicer;
class WaveLibrary;

/** The editor of a Slicer node: loads audio files or REX loops into it (file dialog, drop, the
    wave library, a random library wave, a recording while Rec is held, or a scrubbed re-recording,
    "Scribble"), places the slices (transients at the sensitivity, straight eighths or sixteenths),
    auditions and moves slices in its display, exports the audio as WAV (click or drag) and sends
    it to a new Waveform node.

    Every change of what feeds the node's track goes through SampleNodeRewire (paused playback,
    onBeforeRewire, unwire by the old name, change, wire and route, play), re-slicing included:
    the mixer panel must let go of the old track before the wiring deletes it. Message thread. */
class SlicerEditorPanel : public NodeEditorPanel,
                          public juce::FileDragAndDropTarget
{
public:
    using SlicerWaveformDisplay = orvel::SlicerWaveformDisplay;

    /** Slice k is played by note 48 + k; slices from 80 on would need notes above 127. */
    static constexpr int firstSliceNote = 48;
    static constexpr int auditionableSlices = 128 - firstSliceNote;
    static constexpr float auditionVelocity = 0.8f;

    explicit SlicerEditorPanel (CompositionNode* nodeToShow);
    ~SlicerEditorPanel() override;

    void setNode (CompositionNode* newNode) override;
    Slicer* getSlicer() const noexcept { return slicer; }

    /** Loads a REX loop (".rex", ".rx2") with its own slices, or an audio file sliced at its
        transients, through the rewire path; a file that cannot be loaded changes nothing that
        plays, reports nothing and says so in the status line. */
    void loadFile (const juce::File& file);
    /** Loads library entry `index` (0-based); indices outside the library do nothing. */
    void loadLibraryEntry (int index);
    void randomizeWave();
    /** Re-slices at the transients, at straight eighths (1) or sixteenths (2), and reports. */
    void detectTransients();
    void sliceStraight (int division);
    void setRecordButtonState (bool on);
    /** Sends the node's audio file to a new Waveform node (through onSendToWaveform). */
    void sendToWaveform();

    void showLoadFileDialog();
    void showWaveLibraryMenu();
    void showSaveWavDialog();
    void startScribble();
    void endScribble();
    bool isScribbling() const noexcept { return scribble.isActive(); }

    /** How many times the node was re-sliced since the panel opened (the slider's drags count once). */
    int getResliceCount() const noexcept { return resliceCount; }

    /** The library the panel picks from (tests use their own); none: the process's own. */
    void setWaveLibrary (const WaveLibrary* library) noexcept { waveLibrary = library; }

    int getPreferredHeight() override;
    int getMinimumHeight() override { return getPreferredHeight(); }
    void resized() override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    /** An audio file or a REX loop, by extension (any case). */
    static bool isLoadablePath (const juce::String& path);
    static bool isRexPath (const juce::String& path);

    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    std::function<void()> onBeforeRewire;
    std::function<void (const juce::File&)> onSendToWaveform;
    std::function<void (Slicer*, bool start)> onRecordAudio;

    SlicerWaveformDisplay display;
    EditorToolbar toolbar;
    juce::TextButton* loadButton = nullptr;
    juce::TextButton* libraryButton = nullptr;
    juce::TextButton* randomizeButton = nullptr;
    juce::TextButton* detectButton = nullptr;
    juce::TextButton* eighthsButton = nullptr;
    juce::TextButton* sixteenthsButton = nullptr;
    juce::TextButton* waveformButton = nullptr;
    juce::TextButton* scribbleButton = nullptr;
    FileDragButton wavButton { "WAV" };
    juce::TextButton recButton;
    juce::Slider windowSizeSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft };
    juce::Label sensitivityLabel { {}, "Sensitivity" };
    juce::Slider sensitivitySlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft };

private:
    const WaveLibrary& library() const;
    void reslice (std::function<void()> slice, bool snapshotNow);
    void sensitivityMoved();
    void audition (int slice, bool pressed);
    void scrub (double position, double height, bool active);
    bool hasSourceFile() const;
    void commitScribbleRecording (ScribblePlugin& scrubber);
    ScribbleSession::Target scribbleTarget() const;

    Slicer* slicer = nullptr;
    const WaveLibrary* waveLibrary = nullptr;
    bool sensitivityDragging = false;
    int resliceCount = 0;

    ScribbleSession scribble { { [this] { return scribbleTarget(); },
                                  display.scribbleMode, display.scrubCursor, windowSizeSlider, [this] { resized(); } } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlicerEditorPanel)
};

} // namespace orvel
