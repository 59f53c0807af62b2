/*
 * Puts the toolbar, waveform display and lane strips around one node and carries their edits to
 * the project and the panel's callbacks. Edits take one of three paths: new audio goes through
 * reload, which wraps the change in a rewire; a changed length or region goes through
 * lengthEdited, which also rebinds the display; marker drags go through markersEdited, as the
 * display has already redrawn itself. Scribble mode sends pointer positions on as scrubs and can
 * turn the recorded result into the node's new audio. A node of another type leaves the waveform
 * pointer null, and the actions then do nothing.
 */
#include "ui/editors/samples/WaveformEditorPanel.h"

#include "audio/WavExport.h"
#include "audio/instruments/ScribblePlugin.h"
#include "composition/nodes/samples/WaveLibrary.h"
#include "composition/nodes/samples/Waveform.h"
#include "core/project/OrvelProject.h"
#include "base/DurableFile.h"
#include "base/UserTempRoot.h"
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
constexpr int laneStripHeight = 32;
} // namespace

WaveformEditorPanel::WaveformEditorPanel (CompositionNode* nodeToShow)
    : NodeEditorPanel (nodeToShow)
{
    // The display fires both callbacks for one trim release, so markersEdited can run twice in a
    // row and has to bear repeating.
    display.onMarkersChanged = [this] { markersEdited(); };
    display.onTrimChanged = [this] { markersEdited(); };
    display.onScrub = [this] (double position, double height, bool active) { scrub (position, height, active); };
    addAndMakeVisible (display);

    const auto loadButtons = SampleEditorRows::addLoadButtons (toolbar, [this] { showLoadFileDialog(); }, [this] { showWaveLibraryMenu(); });
    loadButton = loadButtons.load;
    libraryButton = loadButtons.library;
    // The URL download button is left out: a download helper is not part of this program.
    randomizeButton = toolbar.addRandomizeButton ([this] { randomizeWave(); }, "Random wave from the library");
    toolbar.addSeparator();
    resetButton = toolbar.addButton ("Reset", "Reset the loop region", [this] { resetRegion(); }, 0);
    halveButton = toolbar.addButton ("/2", "Halve the loop length", [this] { halveLength(); }, 0);
    halveButton->setTitle ("Halve Duration");
    doubleButton = toolbar.addButton ("x2", "Double the loop length", [this] { doubleLength(); }, 0);
    doubleButton->setTitle ("Double Duration");
    stretchButton = toolbar.addButton ("Repitch", "Repitch playback to the project tempo", [this] { toggleStretchMode(); }, 60);
    stretchButton->setTitle ("Stretch Mode");
    toolbar.addSeparator();
    routingButton = toolbar.addButton ("Merged", "Toggle merged or per-lane output routing", [this] { toggleRouting(); }, 60);
    routingButton->setTitle ("Toggle Routing View");
    slicerButton = toolbar.addButton ("To Slicer", "Send this audio to a Slicer node", [this] { sendToSlicer(); }, 0);
    slicerButton->setTitle ("Convert to Slicer");
    scribbleButton = toolbar.addButton ("Scribble", "Scrub the waveform with the mouse",
                                        [this] { scribble.isActive() ? endScribble() : startScribble(); }, 0);
    scribbleButton->setTitle ("Scribble Audio Scrubber");
    addAndMakeVisible (toolbar);

    SampleEditorRows::setUpWavButton (wavButton, "Save WAV", [this] { showSaveWavDialog(); }, [this]
    {
        return waveform != nullptr ? exportAudioToTempWav (waveform->sample.storedFile, waveform->name) : juce::File();
    });
    addAndMakeVisible (wavButton);

    // Added as a hidden child; it takes no part in the picture until something makes it visible.
    addChildComponent (windowSizeSlider);

    SampleEditorRows::setUpRecordButton (recButton, *this);
    addAndMakeVisible (recButton);

    for (auto& strip : laneStrips)
    {
        strip.onChanged = [this]
        {
            // The project is brought up to date before onNodeChanged, so a listener finds the
            // clips already matching the strip's new values.
            if (project != nullptr && waveform != nullptr)
                project->updateWaveformClips (waveform);
            if (onNodeChanged)
                onNodeChanged (false);
            display.repaint();
        };
        addAndMakeVisible (strip);
    }

    // Has to come last: it sets button texts through refreshModeButtons, so the toolbar buttons
    // must exist. The base constructor received the node too, but it cannot reach this class's
    // setNode, so the display and strips get their node here.
    setNode (nodeToShow);
}

WaveformEditorPanel::~WaveformEditorPanel()
{
    recButton.removeMouseListener (this);
    // Leaving without "Done" keeps no scrubbed recording.
    scribble.leave();
}

// The cast gives null for no node or another type, and that null is passed to the display and
// strips so that none of them keeps the old node. The mode buttons then keep their last texts.
void WaveformEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    waveform = dynamic_cast<Waveform*> (newNode);
    display.setWaveform (waveform);
    for (auto& strip : laneStrips)
        strip.setNode (waveform);
    refreshModeButtons();
}

// An assigned waveLibrary takes precedence over the library shared by the process.
const WaveLibrary& WaveformEditorPanel::library() const
{
    return waveLibrary != nullptr ? *waveLibrary : WaveLibrary::getProcessLibrary();
}

// Looks at the disk on each call, so a file deleted after loading counts as missing for Slicer,
// Scribble and Save WAV.
bool WaveformEditorPanel::hasSourceFile() const
{
    return waveform != nullptr && waveform->sample.storedFile.existsAsFile();
}

void WaveformEditorPanel::refreshModeButtons()
{
    if (waveform == nullptr)
        return;
    // The two labels treat unknown values differently: any routing other than 0 reads "Per-Lane",
    // while any stretch mode other than 1 reads "Repitch".
    routingButton->setButtonText (waveform->outputRouting == 0 ? "Merged" : "Per-Lane");
    stretchButton->setButtonText (waveform->timeStretchMode == 1 ? "Stretch" : "Repitch");
    for (auto& strip : laneStrips)
        strip.refresh();
}

// Runs a change of the node's audio inside the rewire helper, which is also handed onBeforeRewire.
// The caller must have checked that waveform is not null, as it is dereferenced at once. The
// display is bound again after the change because the length and thumbnail may be new, and
// onNodeChanged follows once the helper has returned.
void WaveformEditorPanel::reload (std::function<void()> change)
{
    SampleNodeRewire::reloadWaveform (project, *waveform, onBeforeRewire, [this, change = std::move (change)]
    {
        change();
        updateHeader();
        display.setWaveform (waveform);
        refreshModeButtons();
    });
    if (onNodeChanged)
        onNodeChanged (true);
}

// Refusals and partial loads are both reported through onStatusMessage, but a refusal returns
// before reload, so the node, the display and onNodeChanged are left alone.
void WaveformEditorPanel::loadFile (const juce::File& file)
{
    if (waveform == nullptr)
        return;
    // Checked before the node lets go of its tracks: a file that cannot be played changes nothing.
    if (const auto why = waveform->sample.whyUnplayable (file); why.isNotEmpty())
    {
        if (onStatusMessage)
            onStatusMessage ("Couldn't load " + file.getFileName() + ": " + why);
        return;
    }
    reload ([this, file] { waveform->loadAudioFile (file); });
    // A file cut short or holding damaged samples plays what is safe of it, and says so.
    if (const auto note = waveform->sample.describeLoad (file.getFileName()); note.isNotEmpty() && onStatusMessage)
        onStatusMessage (note);
}

void WaveformEditorPanel::loadLibraryEntry (int index)
{
    const auto& entries = library().getEntries();
    if (waveform == nullptr || index < 0 || index >= (int) entries.size())
        return;
    // Copied by value, so the closure has its own entry and does not depend on the library's list
    // staying unchanged during the reload.
    const auto entry = entries[(size_t) index];
    reload ([this, entry]
    {
        WaveLibrary::loadIntoWaveform (*waveform, entry);
        // Set after the load, so the entry's id and name are what the node ends up with, whatever
        // the load wrote there.
        waveform->sample.presetWaveId = entry.id;
        waveform->name = entry.name;
        if (project != nullptr)
            project->markGraphChanged();
    });
}

void WaveformEditorPanel::randomizeWave()
{
    // An empty library stops here, so the index is never picked from a count of zero.
    const auto count = library().getEntries().size();
    if (waveform == nullptr || count == 0)
        return;
    loadLibraryEntry (SampleEditorRows::pickLibraryIndex (count));
}

void WaveformEditorPanel::setRecordButtonState (bool on)
{
    SampleEditorRows::showRecordState (recButton, on);
}

void WaveformEditorPanel::showLoadFileDialog()
{
    SampleEditorRows::showLoadFileDialog (*this, SampleEditorRows::audioFilePatterns, [this] (const juce::File& file) { loadFile (file); });
}

void WaveformEditorPanel::showWaveLibraryMenu()
{
    SampleEditorRows::showWaveLibraryMenu (library(), libraryButton, *this, [this] (int index) { loadLibraryEntry (index); });
}

void WaveformEditorPanel::markersEdited()
{
    if (project != nullptr && waveform != nullptr)
        project->updateWaveformClips (waveform);
    if (onNodeChanged)
        onNodeChanged (false);
}

// Shared by the edits that change the node's length or reset its region; the callers check
// waveform for null. Binding the display again clamps the view: at 16 beats, zoom 4 and scroll 12,
// halving to 8 leaves 2 visible beats and moves scroll back to 6.
void WaveformEditorPanel::lengthEdited()
{
    if (project != nullptr)
        project->updateWaveformClips (waveform);
    display.setWaveform (waveform);
    if (onNodeChanged)
        onNodeChanged (true);
}

// Clears the trim markers as well as the loop. An end of -1 means "to the node's end", so the
// region stays complete if the length changes later.
void WaveformEditorPanel::resetRegion()
{
    if (waveform == nullptr)
        return;
    waveform->sampleStart = 0.0;
    waveform->sampleEnd = -1.0;
    waveform->loopStart = 0.0;
    waveform->loopEnd = -1.0;
    lengthEdited();
}

void WaveformEditorPanel::halveLength()
{
    if (waveform == nullptr)
        return;
    // Changes the node's length in beats and leaves the marker values as they are. Half is never
    // less than one beat: 8 becomes 4, 1.5 becomes 1.
    waveform->sample.length = juce::jmax (waveform->sample.length.load() * 0.5, 1.0);
    lengthEdited();
}

void WaveformEditorPanel::doubleLength()
{
    if (waveform == nullptr)
        return;
    // The cap is the larger of maxLengthBeats and the current length, so a node already longer
    // than the maximum keeps its length instead of being shortened by a button that doubles.
    waveform->sample.length = juce::jmin (waveform->sample.length.load() * 2.0, juce::jmax (maxLengthBeats, waveform->sample.length.load()));
    lengthEdited();
}

void WaveformEditorPanel::toggleStretchMode()
{
    if (waveform == nullptr)
        return;
    waveform->timeStretchMode = waveform->timeStretchMode == 0 ? 1 : 0;
    refreshModeButtons();
    if (project != nullptr)
        project->updateWaveformClips (waveform);
    if (onNodeChanged)
        onNodeChanged (true);
}

void WaveformEditorPanel::toggleRouting()
{
    if (waveform == nullptr)
        return;
    waveform->outputRouting = waveform->outputRouting == 0 ? 1 : 0;
    refreshModeButtons();
    // The new routing is stored before this call, so the receiver reads it from the node;
    // onNodeChanged comes after it.
    if (onRoutingChanged)
        onRoutingChanged (waveform);
    if (onNodeChanged)
        onNodeChanged (true);
}

// Hands over the whole stored file; the trim and loop markers are not applied.
void WaveformEditorPanel::sendToSlicer()
{
    if (hasSourceFile() && onSendToSlicer)
        onSendToSlicer (waveform->sample.storedFile);
}

ScribbleSession::Target WaveformEditorPanel::scribbleTarget() const
{
    return { project, waveform };
}

// Needs a file on disk and a project. The resize request follows the start because
// getPreferredHeight and resized both read scribble.isActive(); asked for earlier, it would give
// the old layout.
void WaveformEditorPanel::startScribble()
{
    if (! hasSourceFile() || project == nullptr)
        return;
    scribble.start (*scribbleButton);
    if (onResizeRequested)
        onResizeRequested();
}

void WaveformEditorPanel::endScribble()
{
    // The session is given the commit as a callback and calls it with the scrubber. The resize
    // request waits until the session has ended, for the same reason as in startScribble.
    scribble.end (*scribbleButton, [this] (ScribblePlugin& scrubber) { commitScribbleRecording (scrubber); });
    if (onResizeRequested)
        onResizeRequested();
}

void WaveformEditorPanel::commitScribbleRecording (ScribblePlugin& scrubber)
{
    if (project == nullptr || waveform == nullptr)
        return;
    // An empty file means there is nothing to load, and the node keeps its present audio.
    const auto file = ScribbleCapture::write (scrubber, onStatusMessage);
    if (file == juce::File())
        return;
    reload ([this, file] { waveform->loadAudioFile (file); });
}

void WaveformEditorPanel::showSaveWavDialog()
{
    if (! hasSourceFile())
        return;
    // The panel can be closed while the dialog is open. The safe pointer then reads null and the
    // chosen file is ignored.
    juce::Component::SafePointer<WaveformEditorPanel> self (this);
    const auto suggested = waveform->name.isNotEmpty() ? waveform->name + ".wav" : juce::String ("export.wav");
    dialogs::launchSaveDialog ("Save WAV File", juce::File (suggested), "*.wav", [self] (const dialogs::PickedFile& picked)
    {
        if (self != nullptr)
            self->writeRegionWav (picked.file);
    }, &wavButton);
}

// Writes the part of the audio that lies in both the trim region and the loop, and returns true
// once the file is in place. A name without .wav has its extension replaced, so "take.txt" is
// saved as "take.wav".
bool WaveformEditorPanel::writeRegionWav (juce::File file)
{
    if (waveform == nullptr)
        return false;
    if (! file.hasFileExtension (".wav"))
        file = file.withFileExtension (".wav");

    const auto fail = [this, &file] (const juce::String& why)
    {
        if (onStatusMessage)
            onStatusMessage ("Couldn't save " + file.getFileName() + ": " + why);
        return false;
    };

    const auto reader = waveform->sample.createReader (waveform->sample.storedFile);
    const double length = waveform->sample.length.load();
    if (reader == nullptr || reader->lengthInSamples <= 0 || ! (length > 0.0))
        return fail ("the node's audio cannot be read");

    const auto n = (double) reader->lengthInSamples;
    const double a = juce::jmax (waveform->sampleStart.load(), waveform->loopStart.load());
    const double b = juce::jmin (waveform->getEffectiveSampleEnd(), waveform->getEffectiveLoopEnd());
    // Beats become sample positions in proportion to the node's length. With 8 beats over 400000
    // samples, a trim of 1..6 and a loop of 2..8 leave beats 2..6, which are samples 100000 up to
    // 300000, so count is 200000. The limits keep both positions inside the file.
    const auto first = (juce::int64) juce::jlimit (0.0, n, std::trunc (a / length * n));
    const auto end = (juce::int64) juce::jlimit (0.0, n, std::trunc (b / length * n));
    const auto count = end - first;
    if (! std::isfinite (a) || ! std::isfinite (b) || count <= 0)
        return false;   // an empty region writes nothing
    // Tested before the buffer is allocated, because its memory grows with the sample count times
    // the channels. Too many channels give the same message as too many seconds.
    if ((double) count > SampleNodeAudio::maxDecodedSeconds * reader->sampleRate || reader->numChannels > (unsigned int) SampleNodeAudio::maxDecodedChannels)
        return fail ("the region is too long");

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) count);
    if (! reader->read (&audio, 0, (int) count, first, true, true))
        return fail ("the node's audio cannot be read");
    const auto bytes = ScribbleCapture::encodeWav16 (audio, waveform->sample.audioSampleRate);
    // Written beside the target and then moved over it: a failed write keeps the old file.
    if (bytes.isEmpty() || ! writeFileDurably (file, bytes.getData(), bytes.getSize()))
        return fail ("the file could not be written");
    if (onStatusMessage)
        onStatusMessage ("Saved " + file.getFileName());
    return true;
}

void WaveformEditorPanel::scrub (double position, double height, bool active)
{
    SampleEditorRows::scrub (project, waveform, position, height, active);
}

// Depends on the current width and on scribble mode, so it has to be asked again after either
// changes.
int WaveformEditorPanel::getPreferredHeight()
{
    return SampleEditorRows::toolbarAndControlsHeight (getWidth(), scribble.isActive(), toolbar) + 388;
}

void WaveformEditorPanel::resized()
{
    NodeEditorPanel::resized();
    const auto content = getContentBounds().reduced (8);
    const int x = content.getX(), w = juce::jmax (0, content.getWidth());
    const int bottom = content.getY() + juce::jmax (0, content.getHeight());
    // Scribble mode uses the stacked layout even when the panel is wide enough for a single row.
    const bool stacked = getWidth() < SampleEditorRows::wideLayoutWidth || scribble.isActive();
    int y = SampleEditorRows::layOutToolbarAndControls (content, stacked, toolbar, recButton, wavButton, windowSizeSlider);

    const int remaining = juce::jmax (0, bottom - y);
    y += juce::jmin (remaining, 12);
    // The lanes are placed from the bottom and take their height before the display does. With y
    // at 112 and bottom at 476 they get 128, so they start at 348 and the display gets 348 - 112 -
    // 16 = 220. With 48 pixels left the strips shrink to 12 each and the display to 0.
    const int lanesHeight = juce::jmin (laneStripHeight * 4, juce::jmax (0, bottom - y));
    const int stripHeight = lanesHeight / 4;
    // Worked out from the rounded strip height, so the last strip ends exactly at the bottom and
    // spare pixels go above the lanes.
    const int lanesTop = bottom - stripHeight * 4;
    for (size_t i = 0; i < laneStrips.size(); ++i)
        laneStrips[i].setBounds (x, lanesTop + (int) i * stripHeight, w, stripHeight);
    const int displayHeight = juce::jmax (0, lanesTop - y - juce::jmin (16, juce::jmax (0, lanesTop - y)));
    display.setBounds (x, y, w, displayHeight);
}

bool WaveformEditorPanel::isLoadableAudioPath (const juce::String& path)
{
    return SampleEditorRows::hasExtension (path, SampleEditorRows::audioExtensions);
}

bool WaveformEditorPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    return SampleEditorRows::anyPath (files, isLoadableAudioPath);
}

void WaveformEditorPanel::filesDropped (const juce::StringArray& files, int, int)
{
    // A drop of several files loads the first one with a known audio extension and ignores the
    // rest; whether it can be played is decided in loadFile.
    if (const auto file = SampleEditorRows::firstPath (files, isLoadableAudioPath); file != juce::File())
        loadFile (file);
}

void WaveformEditorPanel::mouseDown (const juce::MouseEvent& e)
{
    // Only the Rec button's presses: the panel has no top-edge resize drag.
    SampleEditorRows::forwardRecordPress (e, recButton, waveform, onRecordAudio, true);
}

// The release half of the press sent from mouseDown; both are needed, as the final flag is what
// tells them apart.
void WaveformEditorPanel::mouseUp (const juce::MouseEvent& e)
{
    SampleEditorRows::forwardRecordPress (e, recButton, waveform, onRecordAudio, false);
}

} // namespace orvel
