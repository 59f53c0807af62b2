#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <span>

namespace orvel
{

class CompositionNode;
class EditorToolbar;
class FileDragButton;
class OrvelProject;
class WaveLibrary;

/** The rows the sample editors (Waveform, Slicer, Granular) share: the load buttons at the head
    of the toolbar, the wave library menu, which files they take from a drop, the WAV button and
    the whole-file WAV save; and for the Waveform and Slicer editors the record button, the
    control row beside or under the toolbar and the scrub of the node's scrubber. Message thread. */
class SampleEditorRows
{
public:
    static constexpr int controlRowHeight = 30, controlButtonWidth = 76;
    /** From this panel width on the control row stands beside the toolbar. */
    static constexpr int wideLayoutWidth = 1000;

    /** The audio files every sample editor loads, by extension. */
    static constexpr const char* audioExtensions[] = { ".wav", ".aif", ".aiff", ".flac", ".mp3", ".ogg" };

    /** The open dialog's patterns for those files. */
    static constexpr const char* audioFilePatterns = "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg";

    struct LoadButtons
    {
        juce::TextButton* load;
        juce::TextButton* library;
    };
    /** Adds "Load File" and "Wave Library" to the toolbar, with their actions. */
    static LoadButtons addLoadButtons (EditorToolbar& toolbar, std::function<void()> load, std::function<void()> showLibrary);

    /** Asks for a file to load ("Load Audio File", the patterns) and calls load with the pick
        while the owner is alive. */
    static void showLoadFileDialog (juce::Component& owner, const juce::String& patterns, std::function<void (const juce::File&)> load);

    /** Shows the library's entries at the anchor (item id = index + 1; no anchor: at the pointer)
        and calls load with the chosen index while the owner is alive. */
    static void showWaveLibraryMenu (const WaveLibrary& library, juce::Component* anchor, juce::Component& owner,
                                     std::function<void (int index)> load);
    /** A random entry index below count (count > 0), from one generator per process seeded once
        from the platform. */
    static int pickLibraryIndex (size_t count);

    /** Whether the path ends in one of the extensions (in any case). */
    static bool hasExtension (const juce::String& path, std::span<const char* const> extensions);
    /** Whether any of the paths is one the predicate takes. */
    static bool anyPath (const juce::StringArray& paths, const std::function<bool (const juce::String&)>& takes);
    /** The first of the paths the predicate takes, or no file. */
    static juce::File firstPath (const juce::StringArray& paths, const std::function<bool (const juce::String&)>& takes);

    /** The WAV button: the click saves, a drag exports the file dragFile gives. */
    static void setUpWavButton (FileDragButton& button, const juce::String& title, std::function<void()> save,
                                std::function<juce::File()> dragFile);
    /** The name a whole-file save suggests: the node's name (else "audio") with ".wav". */
    static juce::File suggestedWavFile (const juce::String& nodeName);
    /** Writes the source as WAV to the target (given ".wav" unless it ends so) and says how that
        went through status ("Saved …" or "Couldn't save …"). */
    static bool saveWholeWav (const juce::File& source, juce::File target, const std::function<void (const juce::String&)>& status);

    /** The record button: its text, tooltip, title and colour; the listener hears its presses. */
    static void setUpRecordButton (juce::TextButton& button, juce::MouseListener& listener);
    /** Shows the record button on (full record colour) or off. */
    static void showRecordState (juce::TextButton& button, bool on);
    /** Passes a press (start) or a release of the record button on to onRecordAudio with the node;
        another component's event, no node or no callback: nothing. */
    template <typename Node>
    static void forwardRecordPress (const juce::MouseEvent& e, const juce::Component& recordButton, Node* node,
                                    const std::function<void (Node*, bool)>& onRecordAudio, bool start)
    {
        if (e.eventComponent == &recordButton && node != nullptr && onRecordAudio)
            onRecordAudio (node, start);
    }

    /** The height of the toolbar and the control row at a panel width (0: 1200) while scribbling
        or not; the panel adds what is below them. */
    static int toolbarAndControlsHeight (int panelWidth, bool scribbling, const EditorToolbar& toolbar);
    /** Lays out the toolbar and the control row in the content (Rec at the row's right end,
        "WAV" left of it, the window size at its left): stacked (the row under the toolbar) or
        the row beside it at the right. Returns the y below them. */
    static int layOutToolbarAndControls (juce::Rectangle<int> content, bool stacked, EditorToolbar& toolbar,
                                         juce::Component& recordButton, juce::Component& wavButton, juce::Component& windowSizeSlider);

    /** Moves the node's scrubber: its cursor, a speed from the height (0.5: normal, up: faster)
        and whether it is held. */
    static void scrub (OrvelProject* project, CompositionNode* node, double position, double height, bool active);
};

} // namespace orvel
