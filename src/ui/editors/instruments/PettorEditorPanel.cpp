/*
 * Builds the editor panel for a node whose plug-in is a sampler: a grid of sound pads, the
 * controls and waveform of the selected sound, and the node's own output knobs. Values flow from
 * the sampler through syncFromPlugin() into the pads and sliders, then through selectSound(),
 * which shows one slot's controls and lays the panel out again. User edits go the other way,
 * through setSlotGains() and loadSample(), and are reported with onNodeChanged. Auditioning sends
 * notes to the node itself, and the sounding note is remembered so that a change of selection or
 * node, or the panel's end, can stop it. The sampler pointer has to be bound before a sync, and a
 * sync has to fill the pad texts before a slot is selected, because the selection copies them into
 * the labels.
 */
#include "ui/editors/instruments/PettorEditorPanel.h"

#include "composition/nodes/PluginNode.h"
#include "core/project/OrvelProject.h"
#include "base/Logger.h"
#include "engine/media/AudioFileOpener.h"
#include "engine/plugins/SamplerPlugin.h"
#include "ui/dialogs/FileDialogs.h"
#include "ui/editors/instruments/InstrumentControlValues.h"
#include "ui/lookandfeel/CachedFont.h"
#include "ui/editors/instruments/PortraitArt.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/UiHelpers.h"

#include <sys/stat.h>

namespace orvel
{

namespace
{
constexpr int pettorBoxGap = 12;

/** The portrait: a paw print on a warm brown ground, as PNG bytes. */
juce::MemoryBlock drawPettorPortrait()
{
    return portraitArt::paintPng (juce::Colour (0xff3b2414), juce::Colour (0xff8a5a2b), [] (juce::Graphics& g)
    {
        g.setColour (juce::Colour (0xfff3e3c3));
        g.fillEllipse (78.0f, 118.0f, 100.0f, 84.0f);
        const float toes[][2] = { { 52.0f, 84.0f }, { 92.0f, 52.0f }, { 140.0f, 52.0f }, { 180.0f, 84.0f } };
        for (const auto& toe : toes)
            g.fillEllipse (toe[0], toe[1], 34.0f, 44.0f);
    });
}

// The bytes are painted on the first call and then kept in a static, because the returned info
// only points at them: a local block would be gone by the time the portrait is decoded.
InstrumentPortraitInfo pettorPortraitInfo()
{
    static const juce::MemoryBlock png = drawPettorPortrait();
    return { "pettor", png.getData(), (int) png.getSize(), "Pettor, the dog this instrument is named after" };
}

/** The colour of an own look-and-feel id where it is defined, else the fallback. */
juce::Colour pettorColourOf (const juce::Component& c, int id, juce::Colour fallback)
{
    // Both the component and its look-and-feel are asked first, since findColour() has no useful
    // answer for an id that neither of them defines.
    return c.isColourSpecified (id) || c.getLookAndFeel().isColourSpecified (id) ? c.findColour (id) : fallback;
}

// Without a secondary text colour in the theme, the label colour at 65% opacity takes its place.
juce::Colour secondaryTextOf (const juce::Component& c)
{
    return pettorColourOf (c, OrvelLookAndFeel::secondaryTextColourId, c.findColour (juce::Label::textColourId).withAlpha (0.65f));
}

/** Whether the path names a regular file: a pipe or device would block whoever reads it. */
bool isRegularFile (const juce::File& file)
{
    // stat() looks at the path without opening it, so the check itself cannot block on a pipe. It
    // follows symbolic links, so a link to a regular file passes, while a missing or empty path
    // makes it fail and gives false.
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}
} // namespace

//==============================================================================
PettorEditorPanel::SoundRow::Pad::Pad() : juce::Button ("Sound")
{
    // A click must not flip the toggle state: selectSound() sets it for every pad, which keeps
    // exactly one pad lit even when the selected one is clicked again.
    setClickingTogglesState (false);
}

void PettorEditorPanel::SoundRow::Pad::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto bounds = getLocalBounds().toFloat().reduced (0.5f);
    const auto window = findColour (juce::ResizableWindow::backgroundColourId);
    const auto ink = findColour (juce::Label::textColourId);
    const bool selected = getToggleState();
    // Without a theme colour, a selected pad is filled a tenth of the way from the window
    // background towards the text colour, so it still differs from its neighbours.
    const auto fill = selected ? pettorColourOf (*this, OrvelLookAndFeel::toggleFillColourId, window.interpolatedWith (ink, 0.1f))
                               : pettorColourOf (*this, OrvelLookAndFeel::fieldBackgroundColourId, window);
    g.setColour (fill);
    g.fillRoundedRectangle (bounds, 5.0f);
    if (down || highlighted)
    {
        g.setColour (ink.withAlpha (down ? 0.10f : 0.04f));
        g.fillRoundedRectangle (bounds, 5.0f);
    }
    // Keyboard focus draws the same outline as selection; only the fill tells a focused pad from
    // the selected one.
    if (selected || hasKeyboardFocus (false))
    {
        g.setColour (findColour (juce::Slider::thumbColourId));
        g.drawRoundedRectangle (bounds.reduced (0.5f), 5.0f, 1.5f);
    }

    auto area = getLocalBounds().reduced (12, 0).withTrimmedTop (8);
    // The top line shrinks before the name does on a low pad: at height 68 it gets its full 16
    // pixels, at height 20 only 4, and at 16 or less none.
    auto line = area.removeFromTop (juce::jmin (16, juce::jmax (0, getHeight() - 16)));
    g.setFont (getCachedFont (0, 11.0f));
    g.setColour (secondaryTextOf (*this));
    // The slot number is shown counted from one and padded to two digits, so slot 0 reads "01".
    g.drawText (juce::String (slotIndex + 1).paddedLeft ('0', 2), line, juce::Justification::centredLeft, false);
    g.drawText (noteText, line, juce::Justification::centredRight, false);
    g.setFont (getCachedFont (1, 14.0f));
    g.setColour (ink);
    // A minimum scale of 1.0 keeps the letters from being squeezed; a name too long for the pad is
    // cut short instead.
    g.drawFittedText (soundName, area.removeFromTop (juce::jmin (22, area.getHeight())), juce::Justification::centredLeft, 1, 1.0f);
}

//==============================================================================
std::atomic<int> PettorEditorPanel::SamplePreview::fileReads { 0 };

/** A file source that counts the streams the thumbnail opens on its file. Its hash ignores the
    file's modification time, so the cache finds a thumbnail again by the path alone. */
class PettorEditorPanel::SamplePreview::CountingSource : public juce::FileInputSource
{
public:
    explicit CountingSource (const juce::File& source) : juce::FileInputSource (source, false) {}

    juce::InputStream* createInputStream() override
    {
        // The counter is atomic and shared by all previews, because a thumbnail may open its
        // source on the cache's background thread as well as on the message thread.
        ++fileReads;
        return juce::FileInputSource::createInputStream();
    }
};

PettorEditorPanel::SamplePreview::SharedCache::SharedCache() : cache (16) {}

// Returns the one cache that all living previews share. Only a weak pointer is kept here, so the
// cache ends with the last preview that holds it and the next preview makes a new one. The lock
// covers both the look and the creation, so two callers can't each make their own.
std::shared_ptr<PettorEditorPanel::SamplePreview::SharedCache> PettorEditorPanel::SamplePreview::acquireSharedCache()
{
    static juce::SpinLock lock;
    static std::weak_ptr<SharedCache> current;
    const juce::SpinLock::ScopedLockType hold (lock);
    auto cache = current.lock();
    if (cache == nullptr)
    {
        cache = std::make_shared<SharedCache>();
        current = cache;
    }
    return cache;
}

// The thumbnail keeps references to the formats and to the cache, so both members have to be
// constructed before it and outlive it.
PettorEditorPanel::SamplePreview::SamplePreview()
    : sharedCache (acquireSharedCache()),
      thumbnail (samplesPerThumbnailSample, formats, sharedCache->get())
{
    // The formats have to be registered before the first setFile(), since the thumbnail looks
    // there for a reader for its file.
    engine::registerAudioFileFormats (formats);
    // The thumbnail announces its progress while it scans a file; each announcement repaints the
    // preview, so the waveform grows as it loads.
    thumbnail.addChangeListener (this);
    setTitle ("Selected sound waveform");
}

PettorEditorPanel::SamplePreview::~SamplePreview()
{
    thumbnail.removeChangeListener (this);
}

// Shows the file at this path, or nothing if the path is empty, relative or not a regular file.
// The path already shown returns at once, so selectSound() can call this on every sync without
// starting another scan.
void PettorEditorPanel::SamplePreview::setFile (const juce::String& path)
{
    if (path == currentPath)
        return;
    currentPath = path;
    // juce::File expects an absolute path, so anything else becomes an empty File, which the
    // regular-file check then turns down.
    const juce::File file (juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File());
    // The thumbnail takes ownership of the source passed to it.
    if (path.isNotEmpty() && isRegularFile (file))
        thumbnail.setSource (new CountingSource (file));
    else
        thumbnail.clear();
    repaint();
}

// Gives the text to show in place of a waveform, and an empty string as soon as the thumbnail
// knows a length.
juce::String PettorEditorPanel::SamplePreview::getPlaceholderText() const
{
    if (thumbnail.getTotalLength() > 0.0)
        return {};
    const bool exists = currentPath.isNotEmpty() && juce::File::isAbsolutePath (currentPath) && juce::File (currentPath).existsAsFile();
    return exists ? "Loading waveform..." : "Load a sample for this sound";
}

void PettorEditorPanel::SamplePreview::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}

void PettorEditorPanel::SamplePreview::paint (juce::Graphics& g)
{
    drawPreviewBackground (g, *this, getLocalBounds());
    auto inner = getLocalBounds().reduced (12);
    const double length = thumbnail.getTotalLength();
    if (length > 0.0)
    {
        // The length readout takes its strip off the bottom first, so the waveform is drawn only
        // in what remains and never runs under the text.
        const auto band = inner.removeFromBottom (juce::jmin (18, inner.getHeight()));
        g.setFont (getCachedFont (0, 11.0f));
        g.setColour (secondaryTextOf (*this));
        g.drawText (juce::String (length, 2) + " s", band, juce::Justification::centredRight, false);
        g.setColour (findColour (juce::Slider::thumbColourId));
        thumbnail.drawChannels (g, inner, 0.0, length, 1.0f);
        return;
    }
    g.setFont (getCachedFont (0, 12.0f));
    g.setColour (secondaryTextOf (*this));
    g.drawText (getPlaceholderText(), inner, juce::Justification::centred, true);
}

//==============================================================================
PettorEditorPanel::PettorEditorPanel (CompositionNode* nodeToShow, InstrumentPortraitPreferences* portraitPreferences)
    : InstrumentEditorPanel (nodeToShow, pettorPortraitInfo(), portraitPreferences)
{
    // The id is stored apart from the node pointer so that liveNode() can look the node up later
    // without touching an object that may be gone.
    boundNodeId = pluginNode != nullptr ? pluginNode->getId() : juce::Uuid::null();
    // A base class constructor can't reach this class's override, so the sampler is bound here,
    // before the controls are set up and finishSetup() runs.
    pluginRebound();
    setupControls();
    finishSetup();
}

PettorEditorPanel::~PettorEditorPanel()
{
    // A note still held when the panel closes would otherwise go on sounding, with no button left
    // to end it.
    releaseAuditionNote();
}

// Names a MIDI note with octaves counted from -2: note 60 is 60 % 12 = 0 and 60 / 12 - 2 = 3, so
// "C3"; 0 gives "C-2" and 127 gives "G8". Numbers outside 0..127 give "--".
juce::String PettorEditorPanel::noteNameFor (int note)
{
    static const char* const names[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    if (! juce::isPositiveAndBelow (note, 128))
        return "--";
    return juce::String (names[note % 12]) + juce::String (note / 12 - 2);
}

void PettorEditorPanel::pluginRebound()
{
    // The cast gives null when there is no plug-in or it is of another kind; slotExists() and
    // syncFromPlugin() both allow for that.
    sampler = dynamic_cast<engine::SamplerPlugin*> (getPlugin());
}

// The guard before any access to a slot: the panel has a fixed number of rows, while the sampler
// may have fewer sounds or be missing altogether.
bool PettorEditorPanel::slotExists (int slot) const
{
    return sampler != nullptr && juce::isPositiveAndBelow (slot, sampler->getNumSounds());
}

// Returns the node only if the project still holds that very object under the stored id. The
// pointer is merely compared, never followed, so this also works after the node has been deleted.
// Without a project to ask, any non-null node is returned.
PluginNode* PettorEditorPanel::liveNode() const
{
    if (pluginNode == nullptr)
        return nullptr;
    if (project != nullptr && project->findNode (boundNodeId) != pluginNode)
        return nullptr;
    return pluginNode;
}

void PettorEditorPanel::setupControls()
{
    for (auto* box : { &soundsBox, &selectedBox, &outputBox })
        addAndMakeVisible (box);
    addAndMakeVisible (preview);

    nameLabel.setFont (OrvelLookAndFeel::getFont (2, 16.0f));
    infoLabel.setFont (OrvelLookAndFeel::getFont (1, 12.0f));
    for (auto* label : { &gainLabel, &panLabel })
    {
        label->setFont (OrvelLookAndFeel::getFont (1, 12.0f));
        label->setJustificationType (juce::Justification::centred);
    }
    for (auto* label : { &nameLabel, &infoLabel, &gainLabel, &panLabel })
        addAndMakeVisible (label);

    auditionButton.setTitle ("Audition selected sound");
    auditionButton.setTooltip ("Hold to audition the selected sound");
    setButtonRole (auditionButton, ButtonRole::primary);
    // This fires on every change of button state, hovering included, and not only on press and
    // release; audition() sorts out which changes matter.
    auditionButton.onStateChange = [this] { audition(); };
    addAndMakeVisible (auditionButton);

    for (int i = 0; i < numSlots; ++i)
    {
        auto& row = rows[(size_t) i];
        const auto n = juce::String (i + 1);
        const auto prefix = "Slot " + n + " ";

        row.pad.slotIndex = i;
        row.pad.setTitle ("Select sound " + n);
        row.pad.onClick = [this, i] { selectSound (i); };
        addAndMakeVisible (row.pad);

        for (auto* slider : { &row.gain, &row.pan })
        {
            slider->setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
            slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 68, 18);
            slider->onValueChange = [this, i] { setSlotGains (i); };
            // The row's sliders and load button start hidden, as all rows share one place in the
            // panel; selectSound() shows those of the selected slot.
            addChildComponent (slider);
        }
        row.gain.setRange (-24.0, 12.0, 0.1);
        row.gain.setTooltip (prefix + "gain");
        row.gain.setTitle (prefix + "Gain");
        row.pan.setRange (-1.0, 1.0, 0.01);
        row.pan.setDoubleClickReturnValue (true, 0.0);
        row.pan.setTooltip (prefix + "pan");
        row.pan.setTitle (prefix + "Pan");

        row.load.setTitle (prefix + "Load Sample");
        row.load.onClick = [this, i] { showLoadDialog (i); };
        addChildComponent (row.load);
    }

    setupOutputKnobs ({}, {});
    setupHeaderButtons (false);
    for (int i = 0; i < numSlots; ++i)
    {
        const auto prefix = "Slot " + juce::String (i + 1) + " ";
        setupSliderReadout (rows[(size_t) i].gain, prefix + "Gain", " dB", 1);
        setupSliderReadout (rows[(size_t) i].pan, prefix + "Pan", {}, 2);
    }
}

//==============================================================================
void PettorEditorPanel::setSlotGains (int slot)
{
    if (slotExists (slot))
    {
        const auto& row = rows[(size_t) slot];
        // Gain and pan are written together, so moving either slider also writes the other one's
        // current value.
        sampler->setSoundGains (slot, (float) row.gain.getValue(), (float) row.pan.getValue());
    }
    if (onNodeChanged)
        onNodeChanged (false);
}

// Makes a slot the selected one, with out-of-range numbers clamped, and brings pads, labels,
// preview and audition button into line. Pad texts must be up to date beforehand, since the labels
// are copied from them. syncFromPlugin() ends here too, so any sync also stops a sounding
// audition.
void PettorEditorPanel::selectSound (int slot)
{
    releaseAuditionNote();
    selectedSlot = juce::jlimit (0, numSlots - 1, slot);

    for (int i = 0; i < numSlots; ++i)
    {
        auto& row = rows[(size_t) i];
        const bool shown = i == selectedSlot, usable = slotExists (i);
        row.pad.setToggleState (shown, juce::dontSendNotification);
        row.pad.setDescription (row.pad.soundName + ", " + row.pad.noteText);
        row.pad.repaint();
        // The casts give the list a single element type; sliders and a button would not deduce to
        // one.
        for (juce::Component* c : { (juce::Component*) &row.gain, (juce::Component*) &row.pan, (juce::Component*) &row.load })
        {
            c->setVisible (shown);
            c->setEnabled (usable);
        }
    }

    const auto& pad = rows[(size_t) selectedSlot].pad;
    nameLabel.setText (pad.soundName, juce::dontSendNotification);
    infoLabel.setText ("Sound " + juce::String (selectedSlot + 1) + "  /  " + pad.noteText, juce::dontSendNotification);
    const bool usable = slotExists (selectedSlot);
    // A slot the sampler doesn't have passes an empty path, which clears the waveform of the
    // previous selection.
    preview.setFile (usable ? sampler->getSoundSource (selectedSlot) : juce::String());
    auditionButton.setEnabled (usable);
    // The detail area places only the selected row's controls, so a new selection needs a new
    // layout.
    resized();
}

void PettorEditorPanel::syncFromPlugin()
{
    if (sampler == nullptr)
    {
        // Without a sampler the pads read as empty and every row control stays disabled.
        for (auto& row : rows)
        {
            row.pad.soundName = "Empty sound";
            row.pad.noteText = "-";
        }
        selectSound (selectedSlot);
        return;
    }
    for (int i = 0; i < numSlots; ++i)
    {
        auto& row = rows[(size_t) i];
        const bool exists = slotExists (i);
        // A slot beyond the sampler's sounds gets placeholder texts and zero values, so nothing of
        // an earlier sampler stays on its pad.
        row.pad.soundName = exists ? sampler->getSoundName (i) : juce::String ("Empty sound");
        row.pad.noteText = exists ? noteNameFor (sampler->getKeyNote (i)) : juce::String ("-");
        instrumentControls::showValue (row.gain, exists ? sampler->getSoundGainDb (i) : 0.0);
        instrumentControls::showValue (row.pan, exists ? sampler->getSoundPan (i) : 0.0);
    }
    selectSound (selectedSlot);
    if (pluginNode != nullptr)
    {
        instrumentControls::showValue (gainKnob.slider, pluginNode->getGainDb());
        instrumentControls::showValue (panKnob.slider, pluginNode->getPan());
    }
}

void PettorEditorPanel::setNode (CompositionNode* newNode)
{
    // The note has to end before the base class switches nodes: until then the pointer and the
    // stored id still name the old node, which is the one that must receive the note-off.
    releaseAuditionNote();
    InstrumentEditorPanel::setNode (newNode);
    boundNodeId = pluginNode != nullptr ? pluginNode->getId() : juce::Uuid::null();
}

void PettorEditorPanel::showPresets()
{
    showPresetMenu ({}, {});
}

//==============================================================================
void PettorEditorPanel::audition()
{
    // Any state other than pressed ends the note, which covers both letting go and dragging the
    // pointer off the button.
    if (! auditionButton.isDown())
    {
        releaseAuditionNote();
        return;
    }
    // While a note sounds, further state changes during the press are ignored, so one press sends
    // one note-on.
    if (auditionNote >= 0 || ! slotExists (selectedSlot))
        return;
    // The note is remembered rather than asked for again on release, so the note-off matches the
    // note-on even if the slot's key or the selection has changed meanwhile. The clamp keeps it a
    // valid MIDI note number.
    auditionNote = juce::jlimit (0, 127, sampler->getKeyNote (selectedSlot));
    if (auto* target = liveNode())
        target->injectMidiMessage (juce::MidiMessage::noteOn (1, auditionNote, auditionVelocity));
}

// Ends the sounding audition, if there is one; -1 means none, so calling this again does nothing.
// The note is forgotten even when the node is gone and no message can be sent.
void PettorEditorPanel::releaseAuditionNote()
{
    if (auditionNote < 0)
        return;
    // A node the project no longer holds is gone: nothing may reach it.
    if (auto* target = liveNode())
        target->injectMidiMessage (juce::MidiMessage::noteOff (1, auditionNote));
    auditionNote = -1;
}

//==============================================================================
void PettorEditorPanel::showLoadDialog (int slot)
{
    if (sampler == nullptr)
        return;
    slotAwaitingFile = slot;
    // The dialog answers later, and the panel may have been deleted by then; the safe pointer
    // turns null in that case and the choice is dropped.
    juce::Component::SafePointer<PettorEditorPanel> weak (this);
    dialogs::launchOpenDialog ("Load Sample", {}, sampleFilePatterns, [weak] (const dialogs::PickedFile& picked)
                               {
                                   if (weak != nullptr)
                                       weak->loadSample (weak->slotAwaitingFile, picked.file);
                               });
}

// Puts an audio file into a slot and returns whether it did. All checks come before the first
// change, and the node has to accept the sample before the sampler is touched, so a refused file
// leaves the slot as it was.
bool PettorEditorPanel::loadSample (int slot, const juce::File& file)
{
    // A slot gone while the dialog was open (the sampler has fewer sounds now) takes nothing.
    if (! slotExists (slot) || pluginNode == nullptr)
        return false;

    // Logs the reason, passes it to the status line if one is connected, and returns false so that
    // each check can refuse and leave in one statement.
    const auto refuse = [this, &file] (const juce::String& why)
    {
        ORVEL_LOG_WARN ("PettorEditorPanel::loadSample: '%s' refused: %s", file.getFullPathName().toRawUTF8(), why.toRawUTF8());
        if (onStatusMessage)
            onStatusMessage ("\"" + file.getFileName() + "\" was not loaded: " + why);
        return false;
    };
    // This has to precede every attempt to open the file, as opening a pipe could block the
    // message thread.
    if (! isRegularFile (file))
        return refuse ("it is not a file that can be read.");
    const auto megabytes = PluginNode::maxCustomSampleBytes / (1024 * 1024);
    // A file of exactly the maximum size is still accepted.
    if (file.getSize() > (juce::int64) PluginNode::maxCustomSampleBytes)
        return refuse ("it is larger than " + juce::String (megabytes) + " MB, the most a project keeps of a sample.");
    {
        // The file is opened only to prove that it decodes and holds at least one sample; the
        // reader's scope ends with this block, before the node is given the file.
        const auto reader = engine::openAudioFile (file).reader;
        if (reader == nullptr || reader->lengthInSamples <= 0)
            return refuse ("it is not an audio file Orvel can read.");
    }
    if (! pluginNode->setCustomSample (slot, file))
        return refuse ("it could not be read.");

    sampler->setSoundSource (slot, file.getFullPathName());
    // The pad shows the file name without its extension, so "kick.wav" becomes "kick".
    sampler->setSoundName (slot, file.getFileNameWithoutExtension());
    // The sync reads the new path and name back from the sampler, so pad, label and waveform all
    // follow from what it now holds.
    syncFromPlugin();
    if (onNodeChanged)
        onNodeChanged (true);
    ORVEL_LOG_INFO ("Pettor: Loaded sample '%s' into slot %d", file.getFullPathName().toRawUTF8(), slot);
    return true;
}

//==============================================================================
int PettorEditorPanel::getPreferredHeight()
{
    const int w = getWidth();
    // Up to a width of 759 the output box moves below the selected sound, which costs its 104
    // pixels and a gap of 12: 440 + 116 = 556. A width of 0, before any layout, counts as wide.
    // The limit has to match the one in resized().
    return w >= 1 && w <= 759 ? 556 : 440;
}

void PettorEditorPanel::resized()
{
    NodeEditorPanel::resized();
    layoutHeaderButtons();
    auto content = getContentBounds().reduced (8);
    const int width = content.getWidth();
    // Cuts a strip off the top, but never more than is left, so a panel that is too low yields
    // empty boxes rather than negative heights.
    auto take = [&content] (int height) { return content.removeFromTop (juce::jmax (0, juce::jmin (height, content.getHeight()))); };

    // Sounds: two rows of four pads.
    const auto sounds = take (180);
    soundsBox.setBounds (sounds);
    // The 52 pixels are the margins of 8 on both sides and three gaps of 12 between four pads; a
    // content width of 452 gives pads 100 wide.
    const int padWidth = juce::jmax (0, (width - 52) / 4);
    for (int i = 0; i < numSlots; ++i)
    {
        const int row = i / 4, column = i % 4;
        // The rows start 26 and 102 pixels below the box's top, so the second row of 68-pixel pads
        // ends at 170 of the 180 available.
        const int top = sounds.getY() + 26 + row * 76;
        rows[(size_t) i].pad.setBounds (sounds.getX() + 8 + column * (padWidth + 12), top, padWidth,
                                        juce::jmax (0, juce::jmin (68, sounds.getBottom() - top)));
    }

    take (pettorBoxGap);
    auto band = take (176);
    const bool wide = getWidth() > 759;
    if (wide)
    {
        // On a wide panel the output box is cut off the right end first; the portrait then takes
        // the left end, and the selected sound gets whatever lies between.
        outputBox.setBounds (band.removeFromRight (juce::jmin (170, band.getWidth())));
        band.removeFromRight (juce::jmin (pettorBoxGap, band.getWidth()));
    }
    const bool showPortrait = portrait.shouldBeVisible();
    portrait.setVisible (showPortrait);
    if (showPortrait)
    {
        auto slot = band.removeFromLeft (juce::jmin (128, band.getWidth()));
        // The portrait stays at most 128 high and sits in the middle of the band, with 24 pixels
        // free above and below when the band has its full 176.
        portrait.setBounds (slot.withSizeKeepingCentre (slot.getWidth(), juce::jmin (128, slot.getHeight())));
        band.removeFromLeft (juce::jmin (pettorBoxGap, band.getWidth()));
    }
    else
    {
        portrait.setBounds ({});
    }
    selectedBox.setBounds (band);
    if (! wide)
    {
        take (pettorBoxGap);
        outputBox.setBounds (take (104));
    }

    // Selected sound: the row's sliders, labels and buttons at the right, name, info and preview at the left.
    auto inside = selectedBox.getBounds().withTrimmedTop (SectionBlock::headerHeight).reduced (8);
    auto column = inside.removeFromRight (juce::jmin (160, inside.getWidth()));
    inside.removeFromRight (juce::jmin (pettorBoxGap, inside.getWidth()));
    auto& row = rows[(size_t) selectedSlot];
    // The column is filled from the bottom: buttons, then captions, and the sliders take the
    // remaining height, so they are what shrinks when space is short.
    auto buttons = column.removeFromBottom (juce::jmin (28, column.getHeight()));
    auditionButton.setBounds (buttons.removeFromLeft (juce::jmin (76, buttons.getWidth())));
    buttons.removeFromLeft (juce::jmin (4, buttons.getWidth()));
    row.load.setBounds (buttons);
    auto labels = column.removeFromBottom (juce::jmin (18, column.getHeight()));
    // In the full 160-pixel column, gain gets 78 pixels and pan the other 82; in a narrower one
    // gain takes half. The captions use the same split and so stay under their sliders.
    const int gainWidth = juce::jmin (78, column.getWidth() / 2);
    gainLabel.setBounds (labels.removeFromLeft (gainWidth));
    panLabel.setBounds (labels);
    row.gain.setBounds (column.removeFromLeft (gainWidth));
    row.pan.setBounds (column);
    for (int i = 0; i < numSlots; ++i)
        if (i != selectedSlot)
        {
            // The other rows' controls are given empty bounds, so none keeps the place it had when
            // its slot was selected.
            rows[(size_t) i].gain.setBounds ({});
            rows[(size_t) i].pan.setBounds ({});
            rows[(size_t) i].load.setBounds ({});
        }
    nameLabel.setBounds (inside.removeFromTop (juce::jmin (24, inside.getHeight())));
    infoLabel.setBounds (inside.removeFromTop (juce::jmin (20, inside.getHeight())));
    inside.removeFromTop (juce::jmin (8, inside.getHeight()));
    preview.setBounds (inside);

    // Output: the node's gain and pan, the same size side by side.
    auto output = outputBox.getBounds().withTrimmedTop (SectionBlock::headerHeight).reduced (8);
    // Each knob takes half the width after a gap of 4, up to 88: the 170-pixel box leaves 154
    // inside its margins, so (154 - 4) / 2 = 75 each.
    const int knobWidth = juce::jmax (0, juce::jmin (88, (output.getWidth() - 4) / 2));
    gainKnob.setBounds (output.removeFromLeft (knobWidth));
    output.removeFromLeft (juce::jmin (4, output.getWidth()));
    panKnob.setBounds (output.removeFromLeft (knobWidth));
}

} // namespace orvel
