#include "ui/editors/samples/SlicerEditorPanel.h"

#include "audio/WavExport.h"
#include "audio/instruments/ScribblePlugin.h"
#include "audio/instruments/SlicerPlugin.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/WaveLibrary.h"
#include "core/project/OrvelProject.h"
#include "core/services/DurableFile.h"
#include "core/services/UserTempRoot.h"
#include "engine/model/AudioTrack.h"
#include "ui/dialogs/FileDialogs.h"
#include "ui/editors/samples/SampleNodeRewire.h"
#include "ui/editors/samples/ScribbleCapture.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/UiHelpers.h"

#include <cmath>
#include <random>

namespace orvel
{

namespace
{
const char* const slicerLoadableExtensions[] = { ".wav", ".aif", ".aiff", ".flac", ".mp3", ".ogg", ".rex", ".rx2" };
constexpr int slicerControlRowHeight = 30;
constexpr int slicerButtonWidth = 76;
constexpr int slicerSensitivityLabelWidth = 88;
constexpr int slicerSensitivitySliderWidth = 380;
constexpr int slicerFixedHeight = 306;
constexpr float slicerDefaultSensitivity = 0.5f;

/** The generator of random library picks: one per process, seeded once from the platform. */
std::mt19937& slicerPickGenerator()
{
    static std::mt19937 generator { std::random_device {}() };
    return generator;
}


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
        if (slicer != nullptr && onNodeChanged)
            onNodeChanged (false);
    };
    display.onSliceAudition = [this] (int slice, bool pressed) { audition (slice, pressed); };
    display.onScrub = [this] (double position, double height, bool active) { scrub (position, height, active); };
    addAndMakeVisible (display);

    loadButton = toolbar.addButton ("Load File", "Load an audio file from disk", [this] { showLoadFileDialog(); }, 0);
    loadButton->setTitle ("Load Audio File");
    libraryButton = toolbar.addButton ("Wave Library", "Load a sample from the built-in wave library", [this] { showWaveLibraryMenu(); }, 0);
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

    wavButton.setTooltip ("Click to save WAV; drag to another application or the file manager to export the audio");
    wavButton.setTitle ("Export WAV");
    wavButton.onClick = [this] { showSaveWavDialog(); };
    wavButton.getDragFile = [this]
    {
        return slicer != nullptr ? exportAudioToTempWav (slicer->sample.storedFile, slicer->name) : juce::File();
    };
    addAndMakeVisible (wavButton);

    recButton.setButtonText (juce::String::charToString ((juce::juce_wchar) 0xE061) + " Rec");
    recButton.setTooltip ("Hold to record input");
    recButton.setTitle ("Record Audio");
    recButton.setColour (juce::TextButton::buttonOnColourId, OrvelLookAndFeel::getRecordColour().withAlpha (0.8f));
    recButton.addMouseListener (this, false);
    addAndMakeVisible (recButton);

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

    setNode (nodeToShow);
}

SlicerEditorPanel::~SlicerEditorPanel()
{
    recButton.removeMouseListener (this);
    // Leaving without "Done" keeps no scrubbed recording.
    scribble.leave();
}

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
    for (const auto* extension : slicerLoadableExtensions)
        if (path.endsWithIgnoreCase (extension))
            return true;
    return false;
}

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

    const auto audioBefore = slicer->getAudioBuffer();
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

void SlicerEditorPanel::loadLibraryEntry (int index)
{
    const auto& entries = library().getEntries();
    if (slicer == nullptr || index < 0 || index >= (int) entries.size())
        return;
    const auto entry = entries[(size_t) index];
    SampleNodeRewire::reloadSlicer (project, *slicer, onBeforeRewire, [this, entry]
    {
        WaveLibrary::loadIntoSlicer (*slicer, entry);
        slicer->sample.presetWaveId = entry.id;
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
    const auto count = library().getEntries().size();
    if (slicer == nullptr || count == 0)
        return;
    loadLibraryEntry ((int) std::uniform_int_distribution<size_t> (0, count - 1) (slicerPickGenerator()));
}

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

void SlicerEditorPanel::sensitivityMoved()
{
    if (slicer == nullptr)
        return;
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

void SlicerEditorPanel::audition (int slice, bool pressed)
{
    if (slicer == nullptr || project == nullptr || slice < 0 || slice >= auditionableSlices)
        return;
    auto* track = project->findTrackForNode (slicer);
    if (track == nullptr)
        return;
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
    if (project == nullptr || slicer == nullptr)
        return;
    if (auto* scrubber = project->getScribblePlugin (slicer))
    {
        scrubber->setCursor (position);
        scrubber->setSpeed (std::pow (2.0, (0.5 - height) * 4.0));
        scrubber->setHeld (active);
    }
}

void SlicerEditorPanel::setRecordButtonState (bool on)
{
    recButton.setToggleState (on, juce::dontSendNotification);
    const auto record = OrvelLookAndFeel::getRecordColour();
    recButton.setColour (juce::TextButton::buttonOnColourId, on ? record : record.withAlpha (0.8f));
}

void SlicerEditorPanel::sendToWaveform()
{
    if (hasSourceFile() && onSendToWaveform)
        onSendToWaveform (slicer->sample.storedFile);
}

void SlicerEditorPanel::showLoadFileDialog()
{
    juce::Component::SafePointer<SlicerEditorPanel> self (this);
    dialogs::launchOpenDialog ("Load Audio File", {}, "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg;*.rex;*.rx2",
                               [self] (const dialogs::PickedFile& picked)
                               {
                                   if (self != nullptr)
                                       self->loadFile (picked.file);
                               });
}

void SlicerEditorPanel::showWaveLibraryMenu()
{
    juce::PopupMenu menu;
    const auto& entries = library().getEntries();
    for (size_t i = 0; i < entries.size(); ++i)
        menu.addItem ((int) i + 1, entries[i].name);
    juce::Component::SafePointer<SlicerEditorPanel> self (this);
    const auto options = libraryButton != nullptr ? menuOptionsFor (*libraryButton) : juce::PopupMenu::Options();
    menu.showMenuAsync (options, [self] (int id)
    {
        if (self != nullptr && id > 0)
            self->loadLibraryEntry (id - 1);
    });
}

void SlicerEditorPanel::showSaveWavDialog()
{
    if (! hasSourceFile())
        return;
    juce::Component::SafePointer<SlicerEditorPanel> self (this);
    const auto suggested = (slicer->name.isNotEmpty() ? slicer->name : juce::String ("audio")) + ".wav";
    dialogs::launchSaveDialog ("Save WAV File", juce::File (suggested), "*.wav", [self] (const dialogs::PickedFile& picked)
    {
        if (self == nullptr || self->slicer == nullptr)
            return;
        auto file = picked.file;
        if (! file.getFileName().endsWithIgnoreCase (".wav"))
            file = file.withFileExtension (".wav");
        const bool ok = writeAudioFileAsWav (self->slicer->sample.storedFile, file);
        if (self->onStatusMessage)
            self->onStatusMessage (ok ? "Saved " + file.getFileName() : "Couldn't save " + file.getFileName());
    }, &wavButton);
}

ScribbleSession::Target SlicerEditorPanel::scribbleTarget() const
{
    return { project, slicer };
}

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
    const int p = getWidth() > 0 ? getWidth() : 1200;
    if (p >= 1000 && ! scribble.isActive())
        return juce::jmax (30, toolbar.getPreferredHeight (juce::jmax (200, p - 208))) + slicerFixedHeight;
    return toolbar.getPreferredHeight (juce::jmax (200, p - 32)) + 38 + slicerFixedHeight;
}

void SlicerEditorPanel::resized()
{
    NodeEditorPanel::resized();
    auto content = getContentBounds().reduced (8);
    const int x = content.getX(), w = juce::jmax (0, content.getWidth());
    int y = content.getY();
    const int h = juce::jmax (0, content.getHeight());
    const int bottom = y + h;
    juce::Rectangle<int> row;

    if (getWidth() < 1000 || scribble.isActive())
    {
        const int t = juce::jmin (h, toolbar.getPreferredHeight (w));
        toolbar.setBounds (x, y, w, t);
        y += t;
        y += juce::jmin (8, bottom - y);
        row = { x, y, w, juce::jmin (slicerControlRowHeight, bottom - y) };
        y += row.getHeight();
    }
    else
    {
        const int t = juce::jmin (h, juce::jmax (30, toolbar.getPreferredHeight (w - 176)));
        const int blockWidth = juce::jmin (w, 160);
        row = { x + w - blockWidth, y, blockWidth, juce::jmin (slicerControlRowHeight, t) };
        const int gap = juce::jmin (16, w - blockWidth);
        toolbar.setBounds (x, y, juce::jmax (0, w - blockWidth - gap), t);
        y += t;
    }

    // The control row: Rec at its right end, "WAV" left of it, the window size at its left.
    const int recWidth = juce::jmin (slicerButtonWidth, row.getWidth());
    recButton.setBounds (row.getRight() - recWidth, row.getY(), recWidth, row.getHeight());
    const int gapBeforeRec = juce::jmin (8, row.getWidth() - recWidth);
    const int wavWidth = juce::jmin (slicerButtonWidth, row.getWidth() - recWidth - gapBeforeRec);
    wavButton.setBounds (recButton.getX() - gapBeforeRec - wavWidth, row.getY(), wavWidth, row.getHeight());
    windowSizeSlider.setBounds (row.getX(), row.getY(), juce::jlimit (0, 160, wavButton.getX() - row.getX()), row.getHeight());

    // The sensitivity row at the very bottom, the display between.
    y += juce::jmin (12, juce::jmax (0, bottom - y));
    const int sensitivityHeight = juce::jmin (slicerControlRowHeight, juce::jmax (0, bottom - y));
    const int sensitivityTop = bottom - sensitivityHeight;
    const int labelWidth = juce::jmin (slicerSensitivityLabelWidth, w);
    sensitivityLabel.setBounds (x, sensitivityTop, labelWidth, sensitivityHeight);
    sensitivitySlider.setBounds (x + labelWidth, sensitivityTop, juce::jmin (slicerSensitivitySliderWidth, w - labelWidth), sensitivityHeight);
    const int displayBottom = sensitivityTop - juce::jmin (12, juce::jmax (0, sensitivityTop - y));
    display.setBounds (x, y, w, juce::jmax (0, displayBottom - y));
}

bool SlicerEditorPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& f : files)
        if (isLoadablePath (f))
            return true;
    return false;
}

void SlicerEditorPanel::filesDropped (const juce::StringArray& files, int, int)
{
    for (const auto& f : files)
        if (isLoadablePath (f))
            return loadFile (juce::File (f));
}

void SlicerEditorPanel::mouseDown (const juce::MouseEvent& e)
{
    // Only the Rec button's presses: the panel has no top-edge resize drag.
    if (e.eventComponent == &recButton && slicer != nullptr && onRecordAudio)
        onRecordAudio (slicer, true);
}

void SlicerEditorPanel::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent == &recButton && slicer != nullptr && onRecordAudio)
        onRecordAudio (slicer, false);
}

} // namespace orvel
