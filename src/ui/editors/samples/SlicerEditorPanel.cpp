/*
 * Connects the controls around a slice display to one Slicer node and turns user actions into
 * changes of that node. Loads, re-slices and committed scrub recordings hand a lambda to
 * SampleNodeRewire::reloadSlicer, then repaint the display and report through onNodeChanged. The
 * display sends marker edits, auditions and scrubs back through callbacks bound in the
 * constructor. The slicer pointer is null when the shown node is of another type, so actions test
 * it before touching the node. The sensitivity slider writes its value to the node at once, but a
 * drag re-slices only at its end.
 */
#include "ui/editors/samples/SlicerEditorPanel.h"

#include "audio/WavExport.h"
#include "audio/instruments/ScribblePlugin.h"
#include "audio/instruments/SlicerPlugin.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/WaveLibrary.h"
#include "core/project/OrvelProject.h"
#include "base/DurableFile.h"
#include "base/UserTempRoot.h"
#include "engine/model/AudioTrack.h"
#include "ui/dialogs/FileDialogs.h"
#include "ui/editors/samples/SampleEditorRows.h"
#include "ui/editors/samples/SampleNodeRewire.h"
#include "ui/editors/samples/ScribbleCapture.h"
#include "ui/lookandfeel/UiHelpers.h"

#include <cmath>

namespace orvel
{

namespace
{
// Dropped files are tested against this list, while the load dialog has its own pattern string in
// showLoadFileDialog; a format added to one must be added to the other. The last two entries must
// also agree with isRexPath, which picks the loader.
const char* const slicerLoadableExtensions[] = { ".wav", ".aif", ".aiff", ".flac", ".mp3", ".ogg", ".rex", ".rx2" };
constexpr int slicerControlRowHeight = SampleEditorRows::controlRowHeight;
constexpr int slicerSensitivityLabelWidth = 88;
constexpr int slicerSensitivitySliderWidth = 380;
constexpr int slicerFixedHeight = 306;
constexpr float slicerDefaultSensitivity = 0.5f;

// Gives the slider a value inside its range: 1.7 becomes 1.0, -0.2 becomes 0.0, and NaN or
// infinity becomes 0.5. The finite test is needed besides the clamp, because NaN compares false
// with both limits and would pass through jlimit.
double slicerSensitivityOf (const Slicer* node)
{
    // A damaged document can hold a value that is not a number.
    const float value = node != nullptr ? node->transientSensitivity : slicerDefaultSensitivity;
    return std::isfinite (value) ? (double) juce::jlimit (0.0f, 1.0f, value) : (double) slicerDefaultSensitivity;
}
} // namespace

SlicerEditorPanel::SlicerEditorPanel (CompositionNode* nodeToShow)
    : NodeEditorPanel (nodeToShow)
{
    display.onSlicesEdited = [this]
    {
        // Passes false like the sensitivity edits do; loads, Detect and the straight divisions
        // pass true.
        if (slicer != nullptr && onNodeChanged)
            onNodeChanged (false);
    };
    display.onSliceAudition = [this] (int slice, bool pressed) { audition (slice, pressed); };
    display.onScrub = [this] (double position, double height, bool active) { scrub (position, height, active); };
    addAndMakeVisible (display);

    const auto loadButtons = SampleEditorRows::addLoadButtons (toolbar, [this] { showLoadFileDialog(); }, [this] { showWaveLibraryMenu(); });
    loadButton = loadButtons.load;
    libraryButton = loadButtons.library;
    // The URL download button is left out: a download helper is not part of this program.
    randomizeButton = toolbar.addRandomizeButton ([this] { randomizeWave(); }, "Random wave from the library, re-sliced");
    toolbar.addSeparator();
    detectButton = toolbar.addButton ("Detect", "Detect transients; Sensitivity sets the threshold", [this] { detectTransients(); }, 0);
    detectButton->setTitle ("Detect Transients");
    eighthsButton = toolbar.addButton ("1/8", "Slice at straight eighths", [this] { sliceStraight (Slicer::straightEighths); }, 0);
    eighthsButton->setTitle ("Straight 8th Slices");
    sixteenthsButton = toolbar.addButton ("1/16", "Slice at straight sixteenths", [this] { sliceStraight (Slicer::straightSixteenths); }, 0);
    sixteenthsButton->setTitle ("Straight 16th Slices");
    toolbar.addSeparator();
    waveformButton = toolbar.addButton ("To Waveform", "Send slices to a Waveform node", [this] { sendToWaveform(); }, 0);
    waveformButton->setTitle ("Send to Waveform");
    scribbleButton = toolbar.addButton ("Scribble", "Scrub the waveform with the mouse",
                                        [this] { scribble.isActive() ? endScribble() : startScribble(); }, 0);
    scribbleButton->setTitle ("Scribble Audio Scrubber");
    addAndMakeVisible (toolbar);

    SampleEditorRows::setUpWavButton (wavButton, "Export WAV", [this] { showSaveWavDialog(); }, [this]
    {
        return slicer != nullptr ? exportAudioToTempWav (slicer->sample.storedFile, slicer->name) : juce::File();
    });
    addAndMakeVisible (wavButton);

    SampleEditorRows::setUpRecordButton (recButton, *this);
    addAndMakeVisible (recButton);

    // Joins the panel hidden, since addChildComponent leaves visibility off. ScribbleSession holds
    // a reference to this slider, and resized hands it to the toolbar layout.
    addChildComponent (windowSizeSlider);

    sensitivityLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (sensitivityLabel);
    sensitivitySlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 40, 20);
    sensitivitySlider.setRange (0.0, 1.0, 0.01);
    sensitivitySlider.setValue (slicerDefaultSensitivity, juce::dontSendNotification);
    sensitivitySlider.setDoubleClickReturnValue (true, slicerDefaultSensitivity);
    sensitivitySlider.setTooltip ("Transient detection threshold used by Detect");
    sensitivitySlider.setTitle ("Detection Sensitivity");
    sensitivitySlider.onValueChange = [this] { sensitivityMoved(); };
    sensitivitySlider.onDragStart = [this] { sensitivityDragging = true; };
    sensitivitySlider.onDragEnd = [this]
    {
        // A drag re-slices once, where it ends: every re-slice stops playback and rebuilds the track.
        sensitivityDragging = false;
        if (slicer != nullptr)
            reslice ([this] { slicer->applyTransientDetection(); }, false);
    };
    addAndMakeVisible (sensitivitySlider);
    setupSliderReadout (sensitivitySlider, "Sensitivity", {}, 2);

    // The base constructor cannot reach this class's override, so the node is bound here, once the
    // callbacks and the slider's range are in place. The slider limits a value to the range it has
    // at that moment, so the range has to come first.
    setNode (nodeToShow);
}

SlicerEditorPanel::~SlicerEditorPanel()
{
    recButton.removeMouseListener (this);
    // Leaving without "Done" keeps no scrubbed recording.
    scribble.leave();
}

// Accepts any node: the cast yields null for one that is not a Slicer, and the panel then stays
// open with its actions doing nothing. The slider is set without a notification, because a
// notified change would run sensitivityMoved and re-slice a node that was merely opened. With no
// Slicer the slider keeps its last value.
void SlicerEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    slicer = dynamic_cast<Slicer*> (newNode);
    display.setNode (slicer);
    if (slicer != nullptr)
        sensitivitySlider.setValue (slicerSensitivityOf (slicer), juce::dontSendNotification);
}

const WaveLibrary& SlicerEditorPanel::library() const
{
    return waveLibrary != nullptr ? *waveLibrary : WaveLibrary::getProcessLibrary();
}

// Asks the disk each time, so a stored path whose file has since been removed counts as no source.
bool SlicerEditorPanel::hasSourceFile() const
{
    return slicer != nullptr && slicer->sample.storedFile.existsAsFile();
}

bool SlicerEditorPanel::isRexPath (const juce::String& path)
{
    return path.endsWithIgnoreCase (".rex") || path.endsWithIgnoreCase (".rx2");
}

bool SlicerEditorPanel::isLoadablePath (const juce::String& path)
{
    return SampleEditorRows::hasExtension (path, slicerLoadableExtensions);
}

// Checks, loads inside the rewire, then judges the result by whether the node's audio buffer
// changed. An audio file can be refused before anything is unwired; a REX loop reaches the rewire
// unchecked.
void SlicerEditorPanel::loadFile (const juce::File& file)
{
    if (slicer == nullptr)
        return;
    const bool rex = isRexPath (file.getFullPathName());
    // Audio is checked before the node lets go of its track; a loop can only be checked by
    // loading it, and a failed loop load leaves the node as it was.
    if (const auto why = rex ? juce::String() : slicer->sample.whyUnplayable (file); why.isNotEmpty())
    {
        if (onStatusMessage)
            onStatusMessage ("Couldn't load " + file.getFileName() + ": " + why);
        return;
    }

    // Kept for the comparison after the rewire: the loaders' results are not looked at here, so an
    // unchanged buffer is the sign that the load failed.
    const auto audioBefore = slicer->getAudioBuffer();
    // The code below relies on this change having run by the time reloadSlicer returns. A REX loop
    // keeps the slices it brings, while plain audio has none of its own and is sliced at its
    // transients, which needs the new audio in place first.
    SampleNodeRewire::reloadSlicer (project, *slicer, onBeforeRewire, [this, file, rex]
    {
        if (rex)
        {
            slicer->loadRexFile (file);
        }
        else
        {
            slicer->loadAudioFile (file);
            slicer->applyTransientDetection();
        }
        updateHeader();
        display.setNode (slicer);
    });
    display.repaint();

    // On this path onNodeChanged is not called, so a failed load is reported in the status line
    // but not as a change of the node.
    if (slicer->getAudioBuffer() == audioBefore)
    {
        if (onStatusMessage)
            onStatusMessage ("Couldn't load " + file.getFileName()
                             + (rex ? ": the REX loop could not be read (is the REX library installed?)" : ": it could not be read"));
        return;
    }
    // A file cut short or holding damaged samples plays what is safe of it, and says so.
    if (const auto note = rex ? juce::String() : slicer->sample.describeLoad (file.getFileName());
        note.isNotEmpty() && onStatusMessage)
        onStatusMessage (note);
    if (onNodeChanged)
        onNodeChanged (true);
}

// Loads one wave and slices it at its transients. With 12 entries the indices 0 to 11 are
// accepted; others return before the rewire starts.
void SlicerEditorPanel::loadLibraryEntry (int index)
{
    const auto& entries = library().getEntries();
    if (slicer == nullptr || index < 0 || index >= (int) entries.size())
        return;
    // A copy, not a reference, so the entry used during the rewire does not depend on the
    // library's list.
    const auto entry = entries[(size_t) index];
    SampleNodeRewire::reloadSlicer (project, *slicer, onBeforeRewire, [this, entry]
    {
        WaveLibrary::loadIntoSlicer (*slicer, entry);
        slicer->sample.presetWaveId = entry.id;
        // The name has to change inside the rewire: the old track is unwired under the old name
        // before this runs, and the wiring afterwards uses the new one.
        slicer->name = entry.name;
        if (project != nullptr)
            project->markGraphChanged();
        slicer->applyTransientDetection();
        updateHeader();
        display.setNode (slicer);
    });
    display.repaint();
    if (onNodeChanged)
        onNodeChanged (true);
}

void SlicerEditorPanel::randomizeWave()
{
    // An empty library is turned away before pickLibraryIndex is asked to choose from zero
    // entries.
    const auto count = library().getEntries().size();
    if (slicer == nullptr || count == 0)
        return;
    loadLibraryEntry (SampleEditorRows::pickLibraryIndex (count));
}

// Shared route of the slicing buttons and the slider. The slice function runs inside the rewire
// and may use slicer freely, as the null case has already returned. The counter rises per call,
// not per change of slices, and loads that detect transients do not pass through here. snapshotNow
// goes on to onNodeChanged unchanged.
void SlicerEditorPanel::reslice (std::function<void()> slice, bool snapshotNow)
{
    if (slicer == nullptr)
        return;
    ++resliceCount;
    // The wiring deletes the node's old track: the mixer panel lets go of it first.
    SampleNodeRewire::reloadSlicer (project, *slicer, onBeforeRewire, std::move (slice));
    display.repaint();
    if (onNodeChanged)
        onNodeChanged (snapshotNow);
}

void SlicerEditorPanel::detectTransients()
{
    reslice ([this] { slicer->applyTransientDetection(); }, true);
}

void SlicerEditorPanel::sliceStraight (int division)
{
    reslice ([this, division] { slicer->applyStraightSlices (division); }, true);
}

// Runs for each change of the slider's value. During a drag it stores and reports only, and
// onDragEnd does the single re-slice; moving through 20 values thus adds 1 to resliceCount, not
// 20.
void SlicerEditorPanel::sensitivityMoved()
{
    if (slicer == nullptr)
        return;
    // The detection is called without an argument, so the value has to be on the node before any
    // re-slice.
    slicer->transientSensitivity = (float) sensitivitySlider.getValue();
    if (sensitivityDragging)
    {
        // The value is kept while the drag runs; the drag's end re-slices.
        if (onNodeChanged)
            onNodeChanged (false);
        return;
    }
    // A step that is no drag (a double-click, a typed value, a key) re-slices at once.
    reslice ([this] { slicer->applyTransientDetection(); }, false);
}

// Plays a slice by sending its note to the first SlicerPlugin on the node's track. Slice 0 is note
// 48 and slice 79 is note 127, the highest MIDI note; slice 80 is refused. Press and release take
// the same path, so the release finds the same note.
void SlicerEditorPanel::audition (int slice, bool pressed)
{
    if (slicer == nullptr || project == nullptr || slice < 0 || slice >= auditionableSlices)
        return;
    auto* track = project->findTrackForNode (slicer);
    if (track == nullptr)
        return;
    // A muted track would make the audition silent. It stays unmuted after the release, as nothing
    // here mutes it again.
    if (track->isMuted (false))
    {
        track->setMute (false);
        project->routeTrackToOutput (track);
    }
    for (auto* plugin : track->getPluginList())
        if (auto* player = dynamic_cast<SlicerPlugin*> (plugin))
        {
            const int note = firstSliceNote + slice;
            player->pushMidi (pressed ? juce::MidiMessage::noteOn (1, note, auditionVelocity) : juce::MidiMessage::noteOff (1, note));
            return;
        }
}

void SlicerEditorPanel::scrub (double position, double height, bool active)
{
    SampleEditorRows::scrub (project, slicer, position, height, active);
}

void SlicerEditorPanel::setRecordButtonState (bool on)
{
    SampleEditorRows::showRecordState (recButton, on);
}

// Only the audio file is handed over; the slice positions do not go with it.
void SlicerEditorPanel::sendToWaveform()
{
    if (hasSourceFile() && onSendToWaveform)
        onSendToWaveform (slicer->sample.storedFile);
}

void SlicerEditorPanel::showLoadFileDialog()
{
    SampleEditorRows::showLoadFileDialog (*this, "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg;*.rex;*.rx2", [this] (const juce::File& file) { loadFile (file); });
}

void SlicerEditorPanel::showWaveLibraryMenu()
{
    SampleEditorRows::showWaveLibraryMenu (library(), libraryButton, *this, [this] (int index) { loadLibraryEntry (index); });
}

void SlicerEditorPanel::showSaveWavDialog()
{
    if (! hasSourceFile())
        return;
    // The panel may be gone, or show no Slicer, by the time the dialog is answered. The callback
    // therefore tests both and reads the stored file then, not when the dialog opens.
    juce::Component::SafePointer<SlicerEditorPanel> self (this);
    dialogs::launchSaveDialog ("Save WAV File", SampleEditorRows::suggestedWavFile (slicer->name), "*.wav", [self] (const dialogs::PickedFile& picked)
    {
        if (self != nullptr && self->slicer != nullptr)
            SampleEditorRows::saveWholeWav (self->slicer->sample.storedFile, picked.file, self->onStatusMessage);
    }, &wavButton);
}

// The session calls this through a lambda instead of keeping a copy, so it gets the project and
// node current at the time of the call.
ScribbleSession::Target SlicerEditorPanel::scribbleTarget() const
{
    return { project, slicer };
}

// Needs a node with audio, as an empty buffer leaves nothing to scrub. The resize request follows
// the start because getPreferredHeight depends on isActive.
void SlicerEditorPanel::startScribble()
{
    if (slicer == nullptr || project == nullptr || slicer->getAudioBuffer()->getNumSamples() == 0)
        return;
    scribble.start (*scribbleButton);
    if (onResizeRequested)
        onResizeRequested();
}

void SlicerEditorPanel::endScribble()
{
    scribble.end (*scribbleButton, [this] (ScribblePlugin& scrubber) { commitScribbleRecording (scrubber); });
    if (onResizeRequested)
        onResizeRequested();
}

// Replaces the node's audio with what was scrubbed and slices it anew. The recording is written to
// a file first, while the scrubber still exists; the rewire then deletes the track it sits on. An
// empty File means nothing was written, and the node keeps its audio.
void SlicerEditorPanel::commitScribbleRecording (ScribblePlugin& scrubber)
{
    if (project == nullptr || slicer == nullptr)
        return;
    const auto file = ScribbleCapture::write (scrubber, onStatusMessage);
    if (file == juce::File())
        return;
    // The cursor points into the scrubber on the track about to be deleted.
    display.scrubCursor = nullptr;
    SampleNodeRewire::reloadSlicer (project, *slicer, onBeforeRewire, [this, file]
    {
        slicer->loadAudioFile (file);
        slicer->applyTransientDetection();
        updateHeader();
        display.setNode (slicer);
    });
    display.repaint();
    if (onNodeChanged)
        onNodeChanged (true);
}

int SlicerEditorPanel::getPreferredHeight()
{
    return SampleEditorRows::toolbarAndControlsHeight (getWidth(), scribble.isActive(), toolbar) + slicerFixedHeight;
}

// Works from both ends: toolbar and controls from the top, the sensitivity row from the bottom,
// and the display gets what remains. Each gap and height is limited to the space left, so sizes
// never go negative. With 10 px left under the controls, the first gap takes all 10 and both the
// row and the display get height 0.
void SlicerEditorPanel::resized()
{
    NodeEditorPanel::resized();
    const auto content = getContentBounds().reduced (8);
    const int x = content.getX(), w = juce::jmax (0, content.getWidth());
    const int bottom = content.getY() + juce::jmax (0, content.getHeight());
    // Width and scribble state also feed getPreferredHeight; both methods must judge them alike or
    // the requested height will not fit the layout.
    const bool stacked = getWidth() < SampleEditorRows::wideLayoutWidth || scribble.isActive();
    int y = SampleEditorRows::layOutToolbarAndControls (content, stacked, toolbar, recButton, wavButton, windowSizeSlider);

    // The sensitivity row at the very bottom, the display between.
    y += juce::jmin (12, juce::jmax (0, bottom - y));
    const int sensitivityHeight = juce::jmin (slicerControlRowHeight, juce::jmax (0, bottom - y));
    const int sensitivityTop = bottom - sensitivityHeight;
    const int labelWidth = juce::jmin (slicerSensitivityLabelWidth, w);
    sensitivityLabel.setBounds (x, sensitivityTop, labelWidth, sensitivityHeight);
    // With 300 px the label takes 88 and the slider 212; with 600 px the slider stops at 380; with
    // 60 px the label takes everything and the slider gets 0.
    sensitivitySlider.setBounds (x + labelWidth, sensitivityTop, juce::jmin (slicerSensitivitySliderWidth, w - labelWidth), sensitivityHeight);
    const int displayBottom = sensitivityTop - juce::jmin (12, juce::jmax (0, sensitivityTop - y));
    display.setBounds (x, y, w, juce::jmax (0, displayBottom - y));
}

bool SlicerEditorPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    return SampleEditorRows::anyPath (files, isLoadablePath);
}

// A mixed drop is accepted if one path is loadable, and just the first loadable file is loaded;
// the rest are ignored.
void SlicerEditorPanel::filesDropped (const juce::StringArray& files, int, int)
{
    if (const auto file = SampleEditorRows::firstPath (files, isLoadablePath); file != juce::File())
        loadFile (file);
}

void SlicerEditorPanel::mouseDown (const juce::MouseEvent& e)
{
    // Only the Rec button's presses: the panel has no top-edge resize drag.
    SampleEditorRows::forwardRecordPress (e, recButton, slicer, onRecordAudio, true);
}

// The release passes false where the press passed true, which ends the recording that is held with
// the button.
void SlicerEditorPanel::mouseUp (const juce::MouseEvent& e)
{
    SampleEditorRows::forwardRecordPress (e, recButton, slicer, onRecordAudio, false);
}

} // namespace orvel
