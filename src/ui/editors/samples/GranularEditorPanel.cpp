/*
 * Binds knobs, a mode button, an envelope list and a waveform view to one Granular node. Small
 * edits write straight into the node, whereas new audio from a file, a drop, the library or
 * Randomize goes through reload, which passes the change as a callback to SampleNodeRewire and
 * reports a single undoable edit afterwards. setupKnob, refreshFromNode and resized depend on the
 * getKnobSpecs table having the same order as the knobs array. setNode swaps the node under the
 * existing callbacks, which read the granular pointer when they run.
 */
#include "ui/editors/samples/GranularEditorPanel.h"

#include "audio/WavExport.h"
#include "audio/instruments/GranularPlugin.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/WaveLibrary.h"
#include "core/project/OrvelProject.h"
#include "engine/model/AudioTrack.h"
#include "ui/dialogs/FileDialogs.h"
#include "ui/editors/samples/SampleEditorRows.h"
#include "ui/editors/samples/SampleNodeRewire.h"
#include "ui/lookandfeel/UiHelpers.h"

namespace orvel
{

namespace
{
constexpr int granularControlRowHeight = 30;
// The row uses 136 + 16 + 64 + 116 from the left and 52 at the right, 384 in all, which leaves 40
// free before the WAV button.
constexpr int granularControlBlockWidth = 424;
constexpr int granularDisplayMaxHeight = 180;
constexpr int granularSectionHeight = 120;
constexpr int granularSectionGap = 12;

/** The generator of Randomize: one per process, seeded once from the platform. */
std::mt19937& granularRandomGenerator()
{
    static std::mt19937 generator { std::random_device {}() };
    return generator;
}

/** Knobs of a section side by side: `count` of equal width within 1..maxWidth, 8 px in, 4 apart. */
void layOutGranularKnobs (juce::Rectangle<int> section, ParamKnob* const* knobs, int count, int maxWidth)
{
    const int band = juce::jmin (section.getHeight(), SectionBlock::headerHeight);
    const int top = section.getY() + band + 4;
    const int height = juce::jmax (0, section.getHeight() - band - 8);
    // The width left after the 8 px lead-in and 4 px per knob is shared out. Three knobs in 400 px
    // get (400 - 8 - 12) / 3 = 126, capped at a maxWidth of 112; five get (400 - 8 - 20) / 5 = 74.
    const int width = juce::jlimit (1, maxWidth, (section.getWidth() - 8 - 4 * count) / count);
    int x = section.getX() + 8;
    for (int i = 0; i < count; ++i)
    {
        // In a very narrow section the minimum width of 1 could run past the edge, so each knob is
        // cut at the right border, down to zero.
        const int w = juce::jmax (0, juce::jmin (width, section.getRight() - x));
        knobs[i]->setBounds (x, top, w, height);
        x += w + 4;
    }
}
} // namespace

const std::array<GranularEditorPanel::KnobSpec, GranularEditorPanel::numKnobs>& GranularEditorPanel::getKnobSpecs()
{
    // Rows follow KnobSpec: minimum, maximum, default, then step. Their order must match the knobs
    // array, and resized puts rows 0 to 2 in the engine section and 3 to 7 in the pitch section.
    static const std::array<KnobSpec, numKnobs> specs { {
        { "Position", "position", 0.0, 1.0, 0.5, 0.01, "", "Playback position in the sample", "Grain Position" },
        { "Grain Size", "grainSize", 10.0, 500.0, 80.0, 1.0, " ms", "Length of each grain", "Grain Size" },
        { "Density", "density", 0.5, 100.0, 10.0, 0.5, " Hz", "Grains per second", "Grain Density" },
        { "Scatter", "scatter", 0.0, 1.0, 0.1, 0.01, "", "Random position spread", "Grain Scatter" },
        { "Pitch", "pitch", -24.0, 24.0, 0.0, 0.5, " st", "Grain pitch shift", "Grain Pitch" },
        { "Pan Spread", "panSpread", 0.0, 1.0, 0.5, 0.01, "", "Random stereo placement", "Pan Spread" },
        { "Reverse", "reverseProb", 0.0, 1.0, 0.0, 0.01, "", "Chance a grain plays backwards", "Reverse Probability" },
        { "Gain", "gain", 0.0, 2.0, 1.0, 0.01, "", "Output level", "Gain" },
    } };
    return specs;
}

GranularEditorPanel::GranularEditorPanel (CompositionNode* nodeToShow)
    : NodeEditorPanel (nodeToShow)
{
    granular = dynamic_cast<Granular*> (nodeToShow);
    addAndMakeVisible (engineSection);
    addAndMakeVisible (pitchSection);
    display.activeGrainMask = [this] { return readActiveGrainMask(); };
    display.setNode (granular);
    addAndMakeVisible (display);

    for (size_t i = 0; i < knobs.size(); ++i)
        setupKnob (i);

    modeButton.setTooltip ("Toggle between free-running and MIDI-triggered grain playback");
    modeButton.onClick = [this] { toggleMode(); };
    addAndMakeVisible (modeButton);

    // Item ids are the stored envelope type plus 1, because a juce::ComboBox reserves id 0 for no
    // selection.
    envelopeBox.addItem ("Hann", 1);
    envelopeBox.addItem ("Triangle", 2);
    envelopeBox.addItem ("Trapezoid", 3);
    envelopeBox.setSelectedId (granular != nullptr ? granular->envelopeType.load() + 1 : 1, juce::dontSendNotification);
    envelopeBox.setTooltip ("Grain amplitude envelope shape");
    envelopeBox.onChange = [this]
    {
        if (granular == nullptr || envelopeBox.getSelectedId() < 1)
            return;
        granular->envelopeType = envelopeBox.getSelectedId() - 1;
        if (onNodeChanged)
            onNodeChanged (true);
    };
    addAndMakeVisible (envelopeBox);
    addAndMakeVisible (envelopeLabel);

    const auto loadButtons = SampleEditorRows::addLoadButtons (toolbar, [this] { showLoadFileDialog(); }, [this] { showWaveLibraryMenu(); });
    loadButton = loadButtons.load;
    libraryButton = loadButtons.library;
    toolbar.addSeparator();
    randomizeButton = toolbar.addRandomizeButton ([this] { randomize(); }, "Random wave from the library with randomized grain settings");
    addAndMakeVisible (toolbar);

    SampleEditorRows::setUpWavButton (wavButton, "Export WAV", [this] { showSaveWavDialog(); }, [this]
    {
        return granular != nullptr ? exportAudioToTempWav (granular->sample.storedFile, granular->name) : juce::File();
    });
    addAndMakeVisible (wavButton);

    // Runs after setupKnob has added the knobs, since only existing direct children are found
    // here.
    for (auto* child : getChildren())
        if (auto* knob = dynamic_cast<ParamKnob*> (child))
            knob->setShowValueLabel (true);

    refreshFromNode();
    modeButton.setTitle ("Playback Mode");
    envelopeBox.setTitle ("Grain Envelope");
}

GranularEditorPanel::~GranularEditorPanel() = default;

void GranularEditorPanel::setupKnob (size_t index)
{
    auto& knob = knobs[index];
    const auto& spec = getKnobSpecs()[index];
    // setup takes the step before the default value, the reverse of the order in KnobSpec.
    knob.setup (spec.tooltip, spec.minimum, spec.maximum, spec.step, spec.defaultValue);
    addModulatedKnob (knob, ":" + juce::String (spec.parameterId));
    // The value is set without notification and before onValueChange is assigned, so reading the
    // node does not write back to it.
    if (granular != nullptr)
        if (const auto* parameter = granular->findParameter (spec.parameterId))
            knob.slider.setValue (parameter->getValue(), juce::dontSendNotification);
    knob.slider.setTitle (spec.accessibleTitle);
    const juce::String parameterId (spec.parameterId);
    knob.slider.onValueChange = [this, &knob, parameterId]
    {
        if (granular == nullptr)
            return;
        {
            // The clock thread reads the parameters while it ticks the node's player.
            std::unique_ptr<juce::ScopedLock> lock;
            // The lock sits in a pointer because it is optional: without a project there is no
            // graph lock to take. The scope ends before onNodeChanged, so the owner is called with
            // the lock released.
            if (project != nullptr)
                lock = std::make_unique<juce::ScopedLock> (project->getGraphLock());
            granular->setParameterValue (parameterId, (float) knob.slider.getValue());
        }
        if (onNodeChanged)
            onNodeChanged (false);
    };
    addAndMakeVisible (knob);
    setupSliderReadout (knob.slider, spec.caption, spec.suffix, 2);
}

void GranularEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    granular = dynamic_cast<Granular*> (newNode);
    display.setNode (granular);
    refreshFromNode();
}

void GranularEditorPanel::refreshFromNode()
{
    if (granular == nullptr)
        return;
    for (size_t i = 0; i < knobs.size(); ++i)
        if (const auto* parameter = granular->findParameter (getKnobSpecs()[i].parameterId))
            knobs[i].slider.setValue (parameter->getValue(), juce::dontSendNotification);
    modeButton.setButtonText (granular->granularMode.load() == Granular::midiTriggered ? "MIDI Triggered" : "Free-Running");
    // The clamp affects the display alone: a stored type of 7 would show item 3, Trapezoid, and
    // stay 7 in the node.
    envelopeBox.setSelectedId (juce::jlimit (0, 2, granular->envelopeType.load()) + 1, juce::dontSendNotification);
}

const WaveLibrary& GranularEditorPanel::library() const
{
    return waveLibrary != nullptr ? *waveLibrary : WaveLibrary::getProcessLibrary();
}

// Walks from the node to its track and reports the grains of the first GranularPlugin there. A
// missing project, node, track or player gives zero.
std::uint64_t GranularEditorPanel::readActiveGrainMask() const
{
    if (project == nullptr || granular == nullptr)
        return 0;
    if (auto* track = project->findTrackForNode (granular))
        for (auto* plugin : track->getPluginList())
            if (auto* player = dynamic_cast<GranularPlugin*> (plugin))
                return player->getActiveGrainMask();
    return 0;
}

// Callers must have checked granular, which is dereferenced at once. refreshControls is true where
// the change also writes parameters, mode or envelope, as in randomizeWith; the other loads pass
// false and leave the knobs alone.
void GranularEditorPanel::reload (std::function<void()> change, bool refreshControls)
{
    SampleNodeRewire::reloadGranular (project, *granular, onBeforeRewire, [this, refreshControls, change = std::move (change)]
    {
        change();
        updateHeader();
        if (refreshControls)
            refreshFromNode();
        display.setNode (granular);
    });
    display.repaint();
    if (onNodeChanged)
        onNodeChanged (true);
}

void GranularEditorPanel::loadFile (const juce::File& file)
{
    if (granular == nullptr)
        return;
    // The file is tested before reload starts, since the rewire path pauses playback and unwires
    // the node before it loads.
    if (const auto why = granular->sample.whyUnplayable (file); why.isNotEmpty())
    {
        if (onStatusMessage)
            onStatusMessage ("Couldn't load " + file.getFileName() + ": " + why);
        return;
    }
    reload ([this, file] { granular->loadAudioFile (file); }, false);
    // A file cut short or holding damaged samples plays what is safe of it, and says so.
    if (const auto note = granular->sample.describeLoad (file.getFileName()); note.isNotEmpty() && onStatusMessage)
        onStatusMessage (note);
}

void GranularEditorPanel::loadLibraryEntry (int index)
{
    const auto& entries = library().getEntries();
    if (granular == nullptr || index < 0 || index >= (int) entries.size())
        return;
    const auto entry = entries[(size_t) index];
    reload ([this, entry]
    {
        WaveLibrary::loadIntoGranular (*granular, entry);
        // Written after the load, so the entry's id stands whatever the load itself stored there.
        granular->sample.presetWaveId = entry.id;
    }, false);
}

void GranularEditorPanel::randomize()
{
    randomizeWith (granularRandomGenerator());
}

void GranularEditorPanel::randomizeWith (std::mt19937& generator)
{
    const auto& entries = library().getEntries();
    // The empty check also protects the draw below: size() - 1 on an unsigned 0 would wrap to a
    // huge upper bound.
    if (granular == nullptr || entries.empty())
        return;
    const auto entry = entries[std::uniform_int_distribution<size_t> (0, entries.size() - 1) (generator)];
    // The generator is captured by reference, so reloadGranular must run the callback before this
    // method returns. The wave is drawn first, then seven parameters, then the envelope; changing
    // that order changes what a given seed produces.
    reload ([this, entry, &generator]
    {
        WaveLibrary::loadIntoGranular (*granular, entry);
        granular->sample.presetWaveId = entry.id;
        const auto draw = [&] (const char* id, float low, float high)
        {
            granular->setParameterValue (id, std::uniform_real_distribution<float> (low, high) (generator));
        };
        {
            // One lock spans all seven writes, so a reader holding the graph lock sees the old
            // settings or the new ones, not a mixture.
            std::unique_ptr<juce::ScopedLock> lock;
            if (project != nullptr)
                lock = std::make_unique<juce::ScopedLock> (project->getGraphLock());
            draw ("position", 0.1f, 0.9f);
            draw ("grainSize", 20.0f, 300.0f);
            draw ("density", 2.0f, 40.0f);
            draw ("scatter", 0.0f, 0.5f);
            draw ("pitch", -7.0f, 7.0f);
            draw ("panSpread", 0.0f, 1.0f);
            draw ("reverseProb", 0.0f, 0.4f);
        }
        granular->granularMode = Granular::freeRunning;
        granular->envelopeType = std::uniform_int_distribution<int> (0, 2) (generator);
    }, true);
}

void GranularEditorPanel::toggleMode()
{
    if (granular == nullptr)
        return;
    granular->granularMode = granular->granularMode.load() == Granular::freeRunning ? Granular::midiTriggered : Granular::freeRunning;
    modeButton.setButtonText (granular->granularMode.load() == Granular::midiTriggered ? "MIDI Triggered" : "Free-Running");
    if (onNodeChanged)
        onNodeChanged (true);
}

void GranularEditorPanel::showLoadFileDialog()
{
    SampleEditorRows::showLoadFileDialog (*this, SampleEditorRows::audioFilePatterns, [this] (const juce::File& file) { loadFile (file); });
}

void GranularEditorPanel::showWaveLibraryMenu()
{
    SampleEditorRows::showWaveLibraryMenu (library(), libraryButton, *this, [this] (int index) { loadLibraryEntry (index); });
}

void GranularEditorPanel::showSaveWavDialog()
{
    if (granular == nullptr || ! granular->sample.storedFile.existsAsFile())
        return;
    // The panel may be deleted while the dialog is open, which the SafePointer detects. The node
    // is read again on return, since setNode may have replaced it or left none.
    juce::Component::SafePointer<GranularEditorPanel> self (this);
    dialogs::launchSaveDialog ("Save WAV File", SampleEditorRows::suggestedWavFile (granular->name), "*.wav", [self] (const dialogs::PickedFile& picked)
    {
        if (self != nullptr && self->granular != nullptr)
            SampleEditorRows::saveWholeWav (self->granular->sample.storedFile, picked.file, self->onStatusMessage);
    }, &wavButton);
}

int GranularEditorPanel::getPreferredHeight()
{
    // A panel not laid out yet has width 0 and is measured as if it were 1200 wide.
    const int p = getWidth() > 0 ? getWidth() : 1200;
    // Narrow panels stack: the extra 170 is the control row and its gap, 30 + 8, plus a second
    // section and its gap, 120 + 12. The 400 covers 12 + 180 + 16 + 120 = 328 for the display and
    // one section row, with 72 for what surrounds them.
    if (p < wideLayoutWidth)
        return toolbar.getPreferredHeight (juce::jmax (200, p - 32)) + 170 + 400;
    return juce::jmax (toolbar.getPreferredHeight (juce::jmax (200, p - 472)), 30) + 400;
}

void GranularEditorPanel::resized()
{
    NodeEditorPanel::resized();
    const auto content = getContentBounds().reduced (8);
    const int x = content.getX(), w = juce::jmax (0, content.getWidth());
    const int h = juce::jmax (0, content.getHeight());
    int y = content.getY();
    const int bottom = y + h;
    const bool wide = getWidth() >= wideLayoutWidth;
    juce::Rectangle<int> controls;

    if (! wide)
    {
        // The controls get the top row and the toolbar the full width below. Each height is
        // limited to what is left above `bottom`.
        controls = { x, y, w, juce::jmin (granularControlRowHeight, h) };
        y += controls.getHeight();
        y += juce::jmin (8, bottom - y);
        const int t = juce::jmin (toolbar.getPreferredHeight (w), bottom - y);
        toolbar.setBounds (x, y, w, t);
        y += t;
    }
    else
    {
        // The toolbar is measured at the width left for it, w less 424 and 16. With w at 1000 it
        // takes 560 and the controls start 576 in.
        const int rowHeight = juce::jmin (h, juce::jmax (30, toolbar.getPreferredHeight (w - 440)));
        const int blockWidth = juce::jmin (w, granularControlBlockWidth);
        const int gap = juce::jmin (16, w - blockWidth);
        toolbar.setBounds (x, y, juce::jmax (0, w - blockWidth - gap), rowHeight);
        controls = { x + w - blockWidth, y, blockWidth, juce::jmin (granularControlRowHeight, rowHeight) };
        y += rowHeight;
    }

    // Mode, a gap, the envelope label and list from the left; "WAV" at the right end.
    {
        auto row = controls;
        // Taken first, so the WAV button keeps its width longest. In a 300 px row the list gets
        // 300 - 52 - 136 - 16 - 64 = 32.
        wavButton.setBounds (row.removeFromRight (juce::jmin (52, row.getWidth())));
        modeButton.setBounds (row.removeFromLeft (juce::jmin (136, row.getWidth())));
        row.removeFromLeft (juce::jmin (16, row.getWidth()));
        envelopeLabel.setBounds (row.removeFromLeft (juce::jmin (64, row.getWidth())));
        envelopeBox.setBounds (row.removeFromLeft (juce::jmin (116, row.getWidth())));
    }

    y += juce::jmin (12, juce::jmax (0, bottom - y));
    const int displayHeight = juce::jmin (granularDisplayMaxHeight, juce::jmax (0, bottom - y));
    display.setBounds (x, y, w, displayHeight);
    y += displayHeight;
    y += juce::jmin (16, juce::jmax (0, bottom - y));

    const int sh = juce::jmin (granularSectionHeight, juce::jmax (0, bottom - y));
    if (wide)
    {
        const int engineWidth = (int) std::floor (w * 0.4);
        engineSection.setBounds (x, y, engineWidth, sh);
        pitchSection.setBounds (x + engineWidth + granularSectionGap, y, juce::jmax (0, w - engineWidth - granularSectionGap), sh);
    }
    else
    {
        engineSection.setBounds (x, y, w, sh);
        pitchSection.setBounds (x, y + sh + granularSectionGap, w, granularSectionHeight);
    }

    ParamKnob* const engineKnobs[] = { &knobs[0], &knobs[1], &knobs[2] };
    ParamKnob* const pitchKnobs[] = { &knobs[3], &knobs[4], &knobs[5], &knobs[6], &knobs[7] };
    // The section bounds must be set by now, as the knobs are placed inside them.
    layOutGranularKnobs (engineSection.getBounds(), engineKnobs, 3, 112);
    layOutGranularKnobs (pitchSection.getBounds(), pitchKnobs, 5, 88);
}

bool GranularEditorPanel::isLoadablePath (const juce::String& path)
{
    return SampleEditorRows::hasExtension (path, SampleEditorRows::audioExtensions);
}

bool GranularEditorPanel::isInterestedInFileDrag (const juce::StringArray& files)
{
    return SampleEditorRows::anyPath (files, isLoadablePath);
}

void GranularEditorPanel::filesDropped (const juce::StringArray& files, int, int)
{
    // A drop of several files loads the first with a known extension and ignores the rest; an
    // empty File means none matched.
    if (const auto file = SampleEditorRows::firstPath (files, isLoadablePath); file != juce::File())
        loadFile (file);
}

} // namespace orvel
