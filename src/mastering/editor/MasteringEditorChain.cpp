/*
 * Turns a chain selection into tiles, a caption and a column of parameter rows, and sends user
 * edits to the controller. initialiseChainView() wires the buttons, refreshChainView() copies the
 * current state back onto them, and chain() builds the rows for selectedModule. Rows hold small
 * functions instead of values: the getter reads shown(), while the setter passes an edit of the
 * live state to controller.editLiveState() with a commit flag. Changes that alter which rows
 * exist, or what they point at, set needsRebuild, because existing rows keep the band or
 * compressor they were built with.
 */
#include "mastering/editor/EditorLook.h"
#include "mastering/editor/MasteringEditorImpl.h"

// The Chain tab: the module tiles, the module buttons and caption, reordering, and the builders
// of its control column (EQ band rows, dynamics and crossover rows, and single-value rows).

namespace orvel::mastering
{
namespace
{
// Indexed by module number, not by position in the chain, so a hint stays with its module after
// reordering. The entries must therefore follow the order of the module constants.
const char* const moduleHints[numModules] = {
    "Drag a band to shape tone. Scroll over it to adjust Q.",
    "Control resonances within the selected frequency range.",
    "Shape low-end weight, punch, sustain and harmonics.",
    "Shape the compression curve and dynamics of each band.",
    "Shape saturation and peak clipping with the transfer curve.",
    "Shape width by frequency. Watch stereo position and correlation.",
    "Final output protection. Drive, ceiling and limiting remain last.",
};

const juce::Colour previewCaptionColour { 239, 191, 122 };
} // namespace

// Wires the controls once. The handlers capture this, and each tile handler also captures its tile
// by reference, so the entries of moduleTiles must stay where they are in memory for as long as
// the buttons can be clicked.
void MasteringEditor::Impl::initialiseChainView()
{
    for (auto* b : { &powerButton, &moduleOnButton, &lockButton })
        b->getProperties().set ("orvelButtonRole", 4);
    moveEarlierButton.getProperties().set ("orvelButtonRole", 2);
    moveLaterButton.getProperties().set ("orvelButtonRole", 2);
    applyProposalButton.getProperties().set ("orvelButtonRole", 1);
    moduleCaption.setFont (editorLook::font (false, 11.0f));

    lockButton.setTooltip ("Protect this module from assistant proposals. Manual editing remains available.");
    moveEarlierButton.setTooltip ("Move this module earlier in the chain");
    moveLaterButton.setTooltip ("Move this module later in the chain");

    for (auto& tile : moduleTiles)
        tile.onClick = [this, &tile]
        {
            // tile.module is read at the click, not when the handler is made, because
            // refreshChainView() gives tiles a different module whenever the order changes.
            // Selecting by module number also keeps the same module selected after it has moved.
            selectedModule = tile.module;
            needsRebuild = true;
        };
    moduleOnButton.onClick = [this]
    {
        // The number is copied so that the edit carries its own value and does not depend on
        // selectedModule. The flip is computed inside the edit from the state passed in, not from
        // what the button displays.
        const int m = selectedModule;
        controller.editLiveState ([m] (MasteringState& s) { s.enabled[(size_t) m] = ! s.enabled[(size_t) m]; }, true);
    };
    lockButton.onClick = [this]
    {
        const int m = selectedModule;
        controller.editLiveState ([m] (MasteringState& s) { s.locked[(size_t) m] = ! s.locked[(size_t) m]; }, true);
    };
    moveEarlierButton.onClick = [this] { reorder (-1); };
    moveLaterButton.onClick = [this] { reorder (1); };
    applyProposalButton.onClick = [this]
    {
        // The candidate is applied while the preview is still on. Only then is the preview flag
        // dropped and a rebuild requested, so that the rows are made again for the state now
        // displayed.
        controller.applyCandidate (false);
        proposalPreview = false;
        needsRebuild = true;
    };
    returnToCurrentButton.onClick = [this]
    {
        // Leaving the preview changes only editor state: no edit goes to the controller, so the
        // live settings stay as they were.
        proposalPreview = false;
        needsRebuild = true;
    };
}

// Draws on two states. Order and protection come from the live state, while each tile's enabled
// mark comes from shown(). The enable and protect buttons follow the live state because their
// handlers edit it. Everything here is written without notification, so a refresh cannot trigger
// an edit.
void MasteringEditor::Impl::refreshChainView()
{
    const auto& live = view().liveState;
    const auto& s = shown();
    const int selected = juce::jlimit (0, numModules - 1, selectedModule);

    for (int i = 0; i < numModules; ++i)
    {
        auto& tile = moduleTiles[(size_t) i];
        // The maximizer's tile is fixed and does not consult the order. Other tiles look up their
        // module in live.order, and the clamp keeps an out-of-range entry from indexing past the
        // arrays read below.
        const int m = i == moduleMaximizer ? (int) moduleMaximizer : juce::jlimit (0, numModules - 1, (int) live.order[(size_t) i]);
        const bool on = s.enabled[(size_t) m];
        const bool locked = live.locked[(size_t) m];
        const juce::String label (moduleLabel ((unsigned) m));
        // Must be worked out before the tile's fields are overwritten, or the comparison would
        // find no difference and the tile would not be repainted for a new lock, position or
        // enabled mark.
        const bool changed = tile.module != m || tile.on != on || tile.locked != locked || tile.position != i;
        tile.module = m;
        tile.position = i;
        tile.on = on;
        tile.locked = locked;
        tile.setButtonText (label);
        tile.setTooltip (label + (on ? ": enabled" : ": bypassed") + (locked ? "; protected from proposals" : ""));
        // With dontSendNotification the tile's onClick does not run. A notification here would
        // select a module and request a rebuild from inside the refresh.
        tile.setToggleState (m == selectedModule, juce::dontSendNotification);
        if (changed)
            tile.repaint();
    }

    const bool moduleEnabled = live.enabled[(size_t) selected];
    const bool moduleLocked = live.locked[(size_t) selected];
    const bool buttonsUsable = view().engineConnected && ! proposalPreview;
    moduleOnButton.setButtonText (moduleEnabled ? "Enabled" : "Bypassed");
    // Notifying here would run the click handler, which flips the setting, so merely displaying
    // the state would change it.
    moduleOnButton.setToggleState (moduleEnabled, juce::dontSendNotification);
    moduleOnButton.setEnabled (buttonsUsable);
    lockButton.setButtonText (moduleLocked ? "Protected" : "Protect");
    lockButton.setToggleState (moduleLocked, juce::dontSendNotification);
    lockButton.setEnabled (buttonsUsable);

    // A module cannot move past either end of the ordered slots, and the maximizer cannot move at
    // all. Both buttons are also off during a proposal preview, since reorder() edits the live
    // order and not the proposal.
    moveEarlierButton.setEnabled (! proposalPreview && selected != moduleMaximizer && live.order[0] != selected);
    moveLaterButton.setEnabled (! proposalPreview && selected != moduleMaximizer && live.order[numOrderedModules - 1] != selected);
    applyProposalButton.setEnabled (idle());
    returnToCurrentButton.setEnabled (true);

    // In a preview the candidate's name leads the caption. If the selected index is negative or
    // beyond the list, the name is left out and the caption starts with the preview notice.
    juce::String caption;
    if (proposalPreview)
    {
        const auto& v = view();
        if (v.selectedCandidate >= 0 && (size_t) v.selectedCandidate < v.candidates.size())
            caption = v.candidates[(size_t) v.selectedCandidate].name;
        caption << " | PROPOSAL PREVIEW - not applied | Use Compare to audition.";
    }
    else
    {
        caption = moduleHints[selected];
    }
    // The comparison leaves the label and its tooltip untouched when the wording has not changed.
    // The colour is set outside it, so a new colour is picked up even under the same text.
    if (moduleCaption.getText() != caption)
    {
        moduleCaption.setText (caption, juce::dontSendNotification);
        moduleCaption.setTooltip (caption);
    }
    moduleCaption.setColour (juce::Label::textColourId,
                             proposalPreview ? previewCaptionColour : editorLook::secondaryText (moduleCaption));
}

// Swaps the selected module with its neighbour, step being -1 for earlier and 1 for later. With
// the order 0, 1, 2 and module 2 selected, a step of -1 finds p = 2 and q = 1 and gives 0, 2, 1.
// The position is looked up inside the edit, so it belongs to the state being changed.
void MasteringEditor::Impl::reorder (int step)
{
    const int m = selectedModule;
    controller.editLiveState (
        [m, step] (MasteringState& s)
        {
            for (int p = 0; p < numOrderedModules; ++p)
            {
                if (s.order[(size_t) p] != m)
                    continue;
                const int q = p + step;
                // At either end q falls outside the ordered slots and nothing is swapped: the
                // first module with step -1 gives q = -1.
                if (q >= 0 && q < numOrderedModules)
                    std::swap (s.order[(size_t) p], s.order[(size_t) q]);
                // Stopping after the first match matters when moving later. The swapped module now
                // sits at p + 1, so a continuing loop would find it again and carry it on to the
                // last slot.
                return;
            }
        },
        true);
}

//==============================================================================
void MasteringEditor::Impl::chain()
{
    // Adds the rows of one module to the deck, in display order. Single values go through
    // scalar(), which also finds their parameter id. Values held in arrays need an index, so their
    // rows call deck.slider() directly and build the id themselves. An unknown module number adds
    // no rows.
    switch (selectedModule)
    {
        case moduleEQ:
            eqControls();
            break;
        case moduleClean:
            deck.heading ("Resonance control");
            scalar ("Amount", [] (MasteringState& s) -> float& { return s.clean.amount; }, 0.0f, 1.0f, {}, false);
            scalar ("Maximum cut", [] (MasteringState& s) -> float& { return s.clean.maxCut; }, 0.0f, 12.0f, " dB", false);
            scalar ("Low boundary", [] (MasteringState& s) -> float& { return s.clean.lowHz; }, 20.0f, 16000.0f, " Hz", true);
            scalar ("High boundary", [] (MasteringState& s) -> float& { return s.clean.highHz; }, 20.0f, 20000.0f, " Hz", true);
            break;
        case moduleBass:
            deck.heading ("Low-end shaping");
            scalar ("Weight", [] (MasteringState& s) -> float& { return s.bass.weight; }, -6.0f, 6.0f, " dB", false);
            scalar ("Punch", [] (MasteringState& s) -> float& { return s.bass.punch; }, -1.0f, 1.0f, {}, false);
            scalar ("Sustain", [] (MasteringState& s) -> float& { return s.bass.sustain; }, -1.0f, 1.0f, {}, false);
            scalar ("Harmonics", [] (MasteringState& s) -> float& { return s.bass.harmonics; }, 0.0f, 1.0f, {}, false);
            break;
        case moduleDynamics:
            dynamicsControls();
            break;
        case moduleColor:
            deck.heading ("Saturation");
            scalar ("Saturation drive", [] (MasteringState& s) -> float& { return s.color.drive; }, 0.0f, 24.0f, " dB", false);
            scalar ("Saturation mix", [] (MasteringState& s) -> float& { return s.color.mix; }, 0.0f, 1.0f, {}, false);
            deck.heading ("Peak clipping");
            deck.toggle (
                "Clip peaks", [this] { return shown().color.clip; },
                [this] (bool on) { controller.editLiveState ([on] (MasteringState& s) { s.color.clip = on; }, true); }, {}, {});
            // The extra rule ties this row to the clipping toggle. It is a function that reads the
            // current state, so switching the toggle needs no rebuild.
            scalar ("Clip drive", [] (MasteringState& s) -> float& { return s.color.clipDrive; }, 0.0f, 18.0f, " dB", false,
                    [this] { return shown().color.clip; });
            break;
        case moduleImager:
            deck.heading ("Stereo width");
            // Labels count from one and ids from zero: the row "Band 1 width" has the id
            // "imager.width.0". The index is captured by value because the functions are used
            // after the loop has ended.
            for (int i = 0; i < 4; ++i)
                deck.slider (
                    "Band " + juce::String (i + 1) + " width", 0.0, 2.0, 0.01, "x", [this, i] { return shown().width[(size_t) i]; },
                    [this, i] (float value, bool commit)
                    { controller.editLiveState ([i, value] (MasteringState& s) { s.width[(size_t) i] = value; }, commit); },
                    false, [this] { return idle(); }, "imager.width." + juce::String (i));
            deck.heading ("Frequency boundaries");
            crossovers (false);
            break;
        case moduleMaximizer:
            deck.heading ("Loudness and output protection");
            scalar ("Drive", [] (MasteringState& s) -> float& { return s.maximizer.drive; }, -12.0f, 24.0f, " dB", false);
            scalar ("Output ceiling", [] (MasteringState& s) -> float& { return s.maximizer.ceiling; }, -12.0f, 0.0f, " dBTP", false);
            scalar ("Release", [] (MasteringState& s) -> float& { return s.maximizer.release; }, 10.0f, 2000.0f, " ms", true);
            scalar ("Stereo link", [] (MasteringState& s) -> float& { return s.maximizer.stereoLink; }, 0.0f, 1.0f, {}, false);
            break;
        default:
            break;
    }
}

// Builds the rows for one EQ band. The clamped index b is fixed at this point, so the rows go on
// reading and editing that band until the column is built again, even if selectedEqBand changes.
void MasteringEditor::Impl::eqControls()
{
    const int b = juce::jlimit (0, numEQBands - 1, selectedEqBand);
    // Looks the band up anew on each call, so no reference to a state that may since have been
    // replaced is kept. The explicit return type matters: without it the lambda would return a
    // copy of the band.
    const auto band = [this, b]() -> const EQBand& { return shown().eqBands[(size_t) b]; };
    const auto ready = [this] { return idle(); };

    // Makes one row from a pointer to an EQBand member, so that reading and writing use the same
    // field. The helper itself may capture by reference because it is used only within this
    // method, but the functions it hands to the deck capture by value since they outlive the call.
    // For b = 2 and the key "gainDb" the id is "eq.2.gainDb", which the chooser lists as Band 3.
    auto bandSlider = [&] (const juce::String& label, float EQBand::*field, float minimum, float maximum,
                           const juce::String& unit, bool skew, const juce::String& key, std::function<bool()> rule)
    {
        deck.slider (
            label, minimum, maximum, 0.01, unit, [band, field] { return band().*field; },
            [this, b, field] (float value, bool commit)
            { controller.editLiveState ([b, field, value] (MasteringState& s) { s.eqBands[(size_t) b].*field = value; }, commit); },
            skew, std::move (rule), "eq." + juce::String (b) + "." + key);
    };

    deck.heading ("Band tone");
    deck.choice (
        "EQ band",
        []
        {
            juce::StringArray items;
            for (int i = 1; i <= numEQBands; ++i)
                items.add ("Band " + juce::String (i));
            return items;
        },
        [this] { return (int) selectedEqBand; },
        [this] (int index) { selectEqBand (index); },
        {});
    bandSlider ("Frequency", &EQBand::frequency, 20.0f, 20000.0f, " Hz", true, "frequency", ready);
    // Gain is disabled for the high-pass and low-pass types. The type is read on each call of the
    // rule, so choosing another filter needs no rebuild.
    bandSlider ("Gain", &EQBand::gain, -18.0f, 18.0f, " dB", false, "gainDb",
                [ready, band] { return ready() && band().type != eqHighPass && band().type != eqLowPass; });
    bandSlider ("Q", &EQBand::q, 0.1f, 12.0f, {}, true, "q",
                [ready, band]
                {
                    // A shelf leaves Q disabled until it has a dynamic range. With a range of 0
                    // the row is off, with 3 or -3 dB it is on; the small tolerance treats a tiny
                    // remainder as zero. Other filter types need only the idle state.
                    const bool shelf = band().type == eqLowShelf || band().type == eqHighShelf;
                    return ready() && (! shelf || std::abs (band().dynamicRange) > 0.000001f);
                });
    deck.toggle (
        "Band enabled", [band] { return band().enabled; },
        [this, b] (bool on) { controller.editLiveState ([b, on] (MasteringState& s) { s.eqBands[(size_t) b].enabled = on; }, true); },
        {}, {});
    // The index of the chosen item is stored directly as the filter type, and the type is used as
    // the index when reading back. The order of these names must therefore match the values of the
    // filter constants.
    deck.choice (
        "Filter", [] { return juce::StringArray { "High pass", "Low shelf", "Bell", "High shelf", "Low pass" }; },
        [band] { return (int) band().type; },
        [this, b] (int type) { controller.editLiveState ([b, type] (MasteringState& s) { s.eqBands[(size_t) b].type = type; }, true); },
        {});
    // As with the filter list, the item index is the stored channel value, so reordering the names
    // would change the meaning of saved settings.
    deck.choice (
        "Channel", [] { return juce::StringArray { "Stereo", "Mid", "Side" }; }, [band] { return (int) band().channel; },
        [this, b] (int mode) { controller.editLiveState ([b, mode] (MasteringState& s) { s.eqBands[(size_t) b].channel = mode; }, true); },
        {});
    deck.heading ("Dynamic response");
    bandSlider ("Dynamic range", &EQBand::dynamicRange, -18.0f, 18.0f, " dB", false, "dynamicRangeDb", ready);
    bandSlider ("Dynamic threshold", &EQBand::threshold, -60.0f, 0.0f, " dB", false, "thresholdDb", ready);
    bandSlider ("Attack", &EQBand::attack, 0.1f, 200.0f, " ms", true, "attackMs", ready);
    bandSlider ("Release", &EQBand::release, 10.0f, 2000.0f, " ms", true, "releaseMs", ready);
}

void MasteringEditor::Impl::dynamicsControls()
{
    // The compressor is bound when the rows are built: a band while multiband is on, else the glue.
    const bool multiband = shown().multiband;
    // -1 stands for the glue compressor, and the getter, the setter and the id prefix all test for
    // it. With multiband on and band 2 selected the threshold row gets "dynamics.2.thresholdDb";
    // with multiband off it gets "glue.thresholdDb".
    const int bound = multiband ? juce::jlimit (0, numDynamicsBands - 1, selectedDynamicsBand) : -1;
    const juce::String idPrefix = bound < 0 ? juce::String ("glue.") : "dynamics." + juce::String (bound) + ".";
    const auto compressorOf = [bound] (const MasteringState& s) -> const DynamicsBand&
    { return bound < 0 ? s.glue : s.dynamicsBands[(size_t) bound]; };
    const auto ready = [this] { return idle(); };

    // The same rows serve the glue and the bands because both are DynamicsBand records. The record
    // is chosen by bound inside each function, so no pointer into a particular state is stored.
    auto compressorSlider = [&] (const juce::String& label, float DynamicsBand::*field, float minimum, float maximum,
                                 const juce::String& unit, bool skew, const juce::String& key)
    {
        deck.slider (
            label, minimum, maximum, 0.01, unit, [this, compressorOf, field] { return compressorOf (shown()).*field; },
            [this, bound, field] (float value, bool commit)
            {
                controller.editLiveState (
                    [bound, field, value] (MasteringState& s)
                    { (bound < 0 ? s.glue : s.dynamicsBands[(size_t) bound]).*field = value; },
                    commit);
            },
            skew, ready, idPrefix + key);
    };

    deck.heading ("Compression");
    compressorSlider ("Threshold", &DynamicsBand::threshold, -60.0f, 0.0f, " dB", false, "thresholdDb");
    compressorSlider ("Ratio", &DynamicsBand::ratio, 1.0f, 20.0f, ":1", false, "ratio");
    compressorSlider ("Maximum reduction", &DynamicsBand::range, 0.0f, 36.0f, " dB", false, "rangeDb");
    deck.toggle (
        "Multiband dynamics", [this] { return shown().multiband; },
        [this] (bool on)
        {
            controller.editLiveState ([on] (MasteringState& s) { s.multiband = on; }, true);
            // The rows depend on this switch: which compressor they edit, whether the band chooser
            // appears, and whether crossovers or the detector filter close the column. Without a
            // rebuild the sliders would keep editing the previous compressor.
            needsRebuild = true;
        },
        {}, {});
    if (multiband)
        deck.choice (
            "Band", [] { return juce::StringArray { "Low", "Low mid", "High mid", "High" }; },
            [this] { return (int) selectedDynamicsBand; },
            [this] (int index) { selectDynamicsBand (index); },
            {});
    deck.heading ("Timing and character");
    compressorSlider ("Attack", &DynamicsBand::attack, 0.1f, 200.0f, " ms", true, "attackMs");
    compressorSlider ("Release", &DynamicsBand::release, 10.0f, 2000.0f, " ms", true, "releaseMs");
    compressorSlider ("Knee", &DynamicsBand::knee, 0.0f, 24.0f, " dB", false, "kneeDb");
    compressorSlider ("Makeup", &DynamicsBand::makeup, -24.0f, 24.0f, " dB", false, "makeupDb");
    if (multiband)
    {
        deck.heading ("Frequency boundaries");
        crossovers (true);
    }
    else
    {
        scalar ("Detector high pass", [] (MasteringState& s) -> float& { return s.detectorHP; }, 20.0f, 500.0f, " Hz", true);
    }
}

// Three boundaries separate the four bands. The flag selects between the dynamics and imager
// arrays in the getter, the setter and the id, so the two sets stay independent. "Crossover 1" of
// the imager has the id "imager.crossover.0".
void MasteringEditor::Impl::crossovers (bool dynamics)
{
    for (int i = 0; i < 3; ++i)
        deck.slider (
            "Crossover " + juce::String (i + 1), 30.0, 18000.0, 1.0, " Hz",
            [this, dynamics, i] { return (dynamics ? shown().dynamicsCrossover : shown().imagerCrossover)[(size_t) i]; },
            [this, dynamics, i] (float value, bool commit)
            {
                controller.editLiveState (
                    [dynamics, i, value] (MasteringState& s)
                    { (dynamics ? s.dynamicsCrossover : s.imagerCrossover)[(size_t) i] = value; },
                    commit);
            },
            true, [this] { return idle(); }, (dynamics ? "dynamics.crossover." : "imager.crossover.") + juce::String (i));
}

// Builds a row for a single value from one function that returns a reference to the field. The
// getter reads through it, the setter assigns through it, and scalarId() uses it to find the id.
// An empty enabledWhen means the row depends on idle() alone; otherwise both must hold.
void MasteringEditor::Impl::scalar (const juce::String& label, FloatField field, float minimum, float maximum,
                                    const juce::String& unit, bool skew, std::function<bool()> enabledWhen)
{
    // The field function only reads here; it takes a non-constant record so one function serves both ways.
    deck.slider (
        label, minimum, maximum, 0.01, unit, [this, field] { return field (const_cast<MasteringState&> (shown())); },
        [this, field] (float value, bool commit)
        { controller.editLiveState ([field, value] (MasteringState& s) { field (s) = value; }, commit); },
        skew,
        [this, rule = std::move (enabledWhen)] { return idle() && (! rule || rule()); }, scalarId (field));
}

juce::String MasteringEditor::Impl::scalarId (FloatField field)
{
    MasteringState probe;
    const float* p = &field (probe);
    // A new scalar() row needs an entry here, otherwise it gets an empty id. The addresses must be
    // taken from the same probe that was passed to the field function, since those of another
    // state would not match.
    const std::pair<const float*, const char*> table[] = {
        { &probe.inputGainDb, "inputGainDb" },
        { &probe.clean.amount, "clean.amount" },
        { &probe.clean.maxCut, "clean.maxCutDb" },
        { &probe.clean.lowHz, "clean.lowHz" },
        { &probe.clean.highHz, "clean.highHz" },
        { &probe.bass.weight, "bass.weightDb" },
        { &probe.bass.punch, "bass.punch" },
        { &probe.bass.sustain, "bass.sustain" },
        { &probe.bass.harmonics, "bass.harmonics" },
        { &probe.detectorHP, "dynamics.detectorHighPassHz" },
        { &probe.color.drive, "color.driveDb" },
        { &probe.color.mix, "color.mix" },
        { &probe.color.clipDrive, "color.clipDriveDb" },
        { &probe.maximizer.drive, "maximizer.driveDb" },
        { &probe.maximizer.ceiling, "maximizer.ceilingDb" },
        { &probe.maximizer.release, "maximizer.releaseMs" },
        { &probe.maximizer.stereoLink, "maximizer.stereoLink" },
    };
    for (const auto& [address, id] : table)
        if (address == p)
            return id;
    return {};
}

} // namespace orvel::mastering
