/*
 * Builds the panel's controls, moves values between them and the synth plug-in, and lays them out.
 * Lists, sliders, knobs and envelopes share one callback, applyControlsToPlugin(), which pushes
 * the complete control state into the plug-in, while syncFromPlugin() carries the stored state the
 * other way. Both go through the raw pointer synth, which pluginRebound() refreshes and which is
 * null when the node plays something else. Presets and randomize() skip the controls: they change
 * the plug-in directly, after which the controls have to be read back from it.
 */
#include "ui/editors/instruments/AmbrelEditorPanel.h"

#include "composition/nodes/PluginNode.h"
#include "core/project/InternalPluginHelpers.h"
#include "engine/plugins/FourOscPlugin.h"
#include "ui/editors/instruments/InstrumentControlRows.h"
#include "ui/editors/instruments/InstrumentControlValues.h"
#include "ui/editors/instruments/PortraitArt.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <cmath>

namespace orvel
{

namespace
{
using engine::FourOscPlugin;

// The position in each of these lists is the value stored in the plug-in, and the combo box item
// ID is that position plus one, because JUCE reserves ID 0 for "nothing selected". Saw is
// therefore stored as 3 and has ID 4. Reordering the names would relabel existing sounds.
const juce::StringArray waveNames { "Off", "Sine", "Square", "Saw", "Triangle", "Noise" };
const juce::StringArray filterNames { "Off", "Low Pass", "High Pass", "Band Pass", "Notch" };
const juce::StringArray voiceModeNames { "Mono", "Legato", "Poly" };

// The cutoff is held as a note number, and this upper end corresponds to 20 kHz: 440 *
// 2^((135.076232 - 69) / 12) is about 20000.
constexpr double maxCutoff = 135.076232;
constexpr int boxGap = 12, titleHeight = SectionBlock::headerHeight;

/** The portrait: four stacked waves of rising brightness over a dusk gradient, as PNG bytes. */
juce::MemoryBlock drawPortrait()
{
    // The two colours are the background; the lambda then paints the waves over it.
    return portraitArt::paintPng (juce::Colour (0xff16213e), juce::Colour (0xff533483), [] (juce::Graphics& g)
    {
        constexpr int size = portraitArt::size;
        const juce::Colour colours[] = { juce::Colour (0xff0f9b8e), juce::Colour (0xff48c9b0), juce::Colour (0xfff4d35e),
                                         juce::Colour (0xffee964b) };
        // Wave number osc runs through osc + 1 full periods across the picture, and the centres
        // lie 48 apart at 56, 104, 152 and 200. With a depth of 18 neighbouring waves keep 12
        // units between their extremes, before the stroke width is counted.
        for (int osc = 0; osc < 4; ++osc)
        {
            juce::Path wave;
            const float centre = 56.0f + 48.0f * (float) osc, depth = 18.0f;
            for (int x = 0; x <= size; x += 2)
            {
                const float phase = (float) x / (float) size * juce::MathConstants<float>::twoPi * (float) (osc + 1);
                // The sine is subtracted because y grows downwards, so a positive half-wave rises
                // on screen.
                const float y = centre - depth * std::sin (phase);
                // The first point has to open the sub-path; a JUCE path that begins with lineTo()
                // would start at the origin and draw a stray line from the corner.
                if (x == 0)
                    wave.startNewSubPath (0.0f, y);
                else
                    wave.lineTo ((float) x, y);
            }
            g.setColour (colours[osc]);
            g.strokePath (wave, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    });
}

const juce::MemoryBlock& portraitPng()
{
    // Painted on the first call and kept until the program ends, so that later panels reuse the
    // bytes and pointers into them stay valid.
    static const juce::MemoryBlock png = drawPortrait();
    return png;
}

// A free function, since its result is an argument to the base class constructor and is needed
// before the panel's own members exist. It hands out a raw pointer and size, which relies on
// portraitPng() returning a static block.
InstrumentPortraitInfo portraitInfo()
{
    const auto& png = portraitPng();
    return { "ambrel", png.getData(), (int) png.getSize(), "Ambrel instrument portrait" };
}

/** Writes a control's value into a parameter unless it is the parameter's own value as the
    control shows it (within half the control's step), so that a control which rounds a value
    never rewrites it when another control moves. */
void writeParameter (engine::AutomatableParameter& parameter, double controlValue, double step)
{
    const double current = parameter.getCurrentExplicitValue();
    // With a step of 0.1, a stored -6.03 is shown as -6.0; the difference of 0.03 is within 0.05,
    // so the stored value survives. A step of 0 marks a continuous control, where the tolerance
    // only absorbs float rounding: 1e-6 for values up to 1 in size, and 7.5e-5 at 75.
    const double tolerance = step > 0.0 ? 0.5 * step : 1.0e-6 * juce::jmax (1.0, std::abs (current));
    if (std::abs (controlValue - current) <= tolerance)
        return;
    parameter.setParameter ((float) controlValue, juce::sendNotification);
}

// Takes the step from the slider itself, so the tolerance follows whatever range the setup gave
// it.
void writeParameter (engine::AutomatableParameter& parameter, const juce::Slider& slider)
{
    writeParameter (parameter, slider.getValue(), slider.getInterval());
}

using instrumentControls::fillList;
using instrumentControls::placeKnobs;
using instrumentControls::selectIndex;
using instrumentControls::showValue;
} // namespace

//==============================================================================
AmbrelEditorPanel::AmbrelEditorPanel (CompositionNode* nodeToShow, InstrumentPortraitPreferences* portraitPreferences)
    : InstrumentEditorPanel (nodeToShow, portraitInfo(), portraitPreferences)
{
    // The boxes are added before the controls. Both are direct children of the panel, and JUCE
    // paints later siblings on top, so adding the boxes last would cover the controls.
    for (auto* box : { &oscillatorsBox, &filterBox, &ampEnvelopeBox, &filterEnvelopeBox, &masterBox, &outputBox })
        addAndMakeVisible (box);

    // Finds the synth first, so that synth is already set if the later setup steps reach code that
    // reads it. Inside a constructor this virtual call resolves to this class's own version.
    pluginRebound();
    setupControls();
    finishSetup();
    cutoffKnob.setShowValueLabel (true, [] (double value) { return formatCutoff (value); });
    applyThemeColours();
}

AmbrelEditorPanel::~AmbrelEditorPanel() = default;

// The position of a name is the preset index that travels from the menu through
// applyBuiltInPreset() to applyAmbrelPreset(), so the order here has to match the order of the
// presets there.
juce::StringArray AmbrelEditorPanel::presetNames()
{
    return { "Pluck", "Velvet", "Blade", "Glass", "Drift", "Ember", "Frost", "Volt", "Haze", "Spark" };
}

juce::String AmbrelEditorPanel::formatCutoff (double noteNumber)
{
    // Equal temperament with note 69 at 440 Hz, twelve notes to the octave. Note 81 gives "880
    // Hz", and note 84 gives 1046.5 Hz, which is shown as "1.05 kHz".
    const double hz = 440.0 * std::pow (2.0, (noteNumber - 69.0) / 12.0);
    if (hz >= 1000.0)
        return juce::String (hz / 1000.0, 2) + " kHz";
    return juce::String (juce::roundToInt (hz)) + " Hz";
}

// The cast yields null for a missing plug-in as well as for one of another type, so the other
// methods need just one null test. It must run again whenever the node's plug-in is replaced,
// because synth would otherwise keep pointing at the old one.
void AmbrelEditorPanel::pluginRebound()
{
    synth = dynamic_cast<FourOscPlugin*> (getPlugin());
}

//==============================================================================
void AmbrelEditorPanel::setupOscRow (int index)
{
    // The index is zero-based and must be below numOscillators; the visible names count from one,
    // so index 0 becomes "Osc 1".
    auto& row = oscRows[(size_t) index];
    const auto prefix = "Osc " + juce::String (index + 1);

    row.caption.setText (prefix, juce::dontSendNotification);
    row.caption.setFont (OrvelLookAndFeel::getFont (2, 11.0f));
    addAndMakeVisible (row.caption);

    fillList (row.waveform, waveNames);
    row.waveform.setTitle (prefix + " Waveform");
    row.waveform.onChange = [this] { applyControlsToPlugin(); };
    addAndMakeVisible (row.waveform);

    struct SliderSpec
    {
        // The tooltip and title texts start with a space because they are appended straight to the
        // prefix, giving "Osc 1 level (dB)", whereas the readout text is joined with a space of
        // its own. suffix belongs to the slider's text box and readoutSuffix to the readout, which
        // is why Fine can show "ct" in one and no unit in the other.
        juce::Slider* slider;
        double minimum, maximum, step;
        const char *suffix, *tooltip, *title, *readout, *readoutSuffix;
        int decimals;
    };
    const SliderSpec specs[] = {
        { &row.level, -100.0, 0.0, 0.1, " dB", " level (dB)", " Level", "Level", " dB", 1 },
        { &row.tune, -36.0, 36.0, 1.0, " st", " tune (semitones)", " Tune", "Tune", " st", 0 },
        { &row.fine, -100.0, 100.0, 1.0, "", " fine (cents)", " Fine", "Fine", " ct", 0 },
        { &row.pulseWidth, 0.01, 0.99, 0.01, "", " pulse width", " Pulse Width", "PW", "", 2 },
    };
    for (const auto& spec : specs)
    {
        auto& s = *spec.slider;
        s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        s.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 54, 14);
        s.setRange (spec.minimum, spec.maximum, spec.step);
        s.setTextValueSuffix (spec.suffix);
        s.setTooltip (prefix + spec.tooltip);
        s.setTitle (prefix + spec.title);
        s.onValueChange = [this] { applyControlsToPlugin(); };
        addAndMakeVisible (s);
        setupSliderReadout (s, prefix + " " + spec.readout, spec.readoutSuffix, spec.decimals);
    }
    // Puts -20 dB at the middle of the travel, so half of it covers the top 20 dB instead of the
    // top 50. It has to follow setRange(), because JUCE computes the skew from the current range.
    row.level.setSkewFactorFromMidPoint (-20.0);
}

void AmbrelEditorPanel::setupControls()
{
    // The order must match rowSliders(), since layoutOscillators() places headers and sliders by
    // column position alone.
    const juce::StringArray headers { "Level", "Tune", "Fine", "PW" };
    for (size_t i = 0; i < columnHeaders.size(); ++i)
    {
        columnHeaders[i].setText (headers[(int) i], juce::dontSendNotification);
        columnHeaders[i].setFont (OrvelLookAndFeel::getFont (2, 10.0f));
        columnHeaders[i].setJustificationType (juce::Justification::centred);
        addAndMakeVisible (columnHeaders[i]);
    }
    for (int i = 0; i < numOscillators; ++i)
        setupOscRow (i);

    const instrumentControls::ListSpec lists[] = {
        { &filterType, filterNames, "Filter Type" },
        { &voiceMode, voiceModeNames, "Voice Mode" },
    };
    instrumentControls::setUpLists (*this, lists, instrumentControls::TitleTooltip::keep, [this] { applyControlsToPlugin(); });

    // The numbers in each row are minimum, maximum, step, default and the value at mid-travel,
    // where 0 leaves the travel linear. Cutoff is skewed to note 60 instead of the linear middle
    // of about 67.5, and master level to -20 dB.
    const instrumentControls::KnobSpec knobs[] = {
        { &cutoffKnob, 0.0, maxCutoff, 0.1, 69.0, 60.0, "", "Filter Frequency", "Filter Freq", "", 1 },
        { &resonanceKnob, 0.0, 100.0, 0.1, 0.0, 0.0, "%", "Filter Resonance", "Filter Reso", "%", 1 },
        { &envAmountKnob, -1.0, 1.0, 0.01, 0.0, 0.0, "", "Filter Envelope Amount", "Filter Amt", "", 2 },
        { &voicesKnob, 1.0, 16.0, 1.0, 4.0, 0.0, "", "Voices", "Voices", "", 0 },
        { &masterLevelKnob, -100.0, 0.0, 0.1, -6.0, -20.0, " dB", "Master Level", "Master Level", " dB", 1 },
    };
    instrumentControls::setUpKnobs (*this, knobs, instrumentControls::TitleTooltip::keep, [this] { applyControlsToPlugin(); });
    // The text already contains its unit, "Hz" or "kHz" depending on the value, so the spec above
    // leaves both suffixes empty.
    cutoffKnob.slider.textFromValueFunction = [] (double value) { return formatCutoff (value); };

    const std::pair<AdsrShapeEditor*, const char*> envelopes[] = {
        { &ampEnvelope, "Amp envelope  -  drag the four points (Attack, Decay, Sustain level, Release)" },
        { &filterEnvelope, "Filter envelope  -  drag the four points (Attack, Decay, Sustain level, Release)" },
    };
    for (const auto& [envelope, tooltip] : envelopes)
    {
        envelope->useFullWidth = true;
        envelope->setTooltip (tooltip);
        // The callback's own arguments are ignored, because applyControlsToPlugin() reads all four
        // envelope values from the editor anyway.
        envelope->onValueChange = [this] (const juce::String&, float) { applyControlsToPlugin(); };
        addAndMakeVisible (*envelope);
    }

    setupOutputKnobs ("Node gain (dB)", "Node pan");
    setupHeaderButtons (true);
}

//==============================================================================
void AmbrelEditorPanel::applyControlsToPlugin()
{
    if (synth == nullptr)
        return;

    for (int i = 0; i < numOscillators; ++i)
    {
        auto& row = oscRows[(size_t) i];
        // A list without a selection (a stored shape below 0) keeps the stored value.
        if (const int id = row.waveform.getSelectedId(); id > 0)
            synth->setWaveShape (i, id - 1);
        writeParameter (*synth->oscLevel[i], row.level);
        writeParameter (*synth->oscTune[i], row.tune);
        writeParameter (*synth->oscFineTune[i], row.fine);
        writeParameter (*synth->oscPulseWidth[i], row.pulseWidth);
    }

    // A stored filter type or voice mode that the list has no item for is kept, never written as -1.
    if (const int id = filterType.getSelectedId(); id > 0)
        synth->setFilterType (id - 1);
    writeParameter (*synth->filterFreq, cutoffKnob.slider);
    writeParameter (*synth->filterResonance, resonanceKnob.slider);
    writeParameter (*synth->filterAmount, envAmountKnob.slider);

    // Each array lists attack, decay, sustain, release in the order the loop below indexes them;
    // swapping two entries would compile but write to the wrong parameter.
    const std::pair<AdsrShapeEditor*, std::array<engine::AutomatableParameter*, 4>> envelopes[] = {
        { &ampEnvelope, { synth->ampAttack.get(), synth->ampDecay.get(), synth->ampSustain.get(), synth->ampRelease.get() } },
        { &filterEnvelope, { synth->filterAttack.get(), synth->filterDecay.get(), synth->filterSustain.get(), synth->filterRelease.get() } },
    };
    for (const auto& [envelope, parameters] : envelopes)
    {
        writeParameter (*parameters[0], envelope->attack, 0.0);
        writeParameter (*parameters[1], envelope->decay, 0.0);
        // The editor keeps sustain as 0 to 1 and the plug-in as a percentage, so 0.75 is written
        // as 75. syncFromPlugin() divides by 100 for the way back, and the small tolerance for
        // step 0 absorbs the rounding of that round trip.
        writeParameter (*parameters[2], (double) envelope->sustain * 100.0, 0.0);
        writeParameter (*parameters[3], envelope->release, 0.0);
    }

    writeParameter (*synth->masterLevel, masterLevelKnob.slider);

    if (const int id = voiceMode.getSelectedId(); id > 0)
        synth->setVoiceMode (id - 1);
    synth->setNumVoices ((int) voicesKnob.slider.getValue());

    // False reports an ordinary edit, unlike randomize(), which passes true to get an undo
    // snapshot at once.
    if (onNodeChanged)
        onNodeChanged (false);
}

// Selects the item for a stored shape and copes with values the list has no name for. Shape 7
// needs ID 8, which is missing, so "Unknown (7)" is added and selected; applyControlsToPlugin()
// then turns ID 8 back into 7 and the stored value is preserved.
void AmbrelEditorPanel::showWaveShape (juce::ComboBox& box, int shape)
{
    const auto unknown = "Unknown (" + juce::String (shape) + ")";
    // An "Unknown" item of an earlier value goes once the value changes.
    if (box.getNumItems() != waveNames.size() && box.indexOfItemId (shape + 1) < waveNames.size())
        fillList (box, waveNames);
    // A shape of -1 would need ID 0, which JUCE does not allow for an item, so negative shapes
    // appear as text with no selection. The text is set after the selection is cleared, since
    // clearing also empties the text.
    if (shape < 0)
    {
        box.setSelectedId (0, juce::dontSendNotification);
        box.setText (unknown, juce::dontSendNotification);
        return;
    }
    if (box.indexOfItemId (shape + 1) < 0)
        box.addItem (unknown, shape + 1);
    box.setSelectedId (shape + 1, juce::dontSendNotification);
}

// Loads the complete stored state into the controls, from the same explicit values that
// writeParameter() compares against. Lists go through their stored index and sustain is scaled
// from percent to 0 to 1.
void AmbrelEditorPanel::syncFromPlugin()
{
    if (synth != nullptr)
    {
        for (int i = 0; i < numOscillators; ++i)
        {
            auto& row = oscRows[(size_t) i];
            showWaveShape (row.waveform, synth->getWaveShape (i));
            showValue (row.level, synth->oscLevel[i]->getCurrentExplicitValue());
            showValue (row.tune, synth->oscTune[i]->getCurrentExplicitValue());
            showValue (row.fine, synth->oscFineTune[i]->getCurrentExplicitValue());
            showValue (row.pulseWidth, synth->oscPulseWidth[i]->getCurrentExplicitValue());
        }

        selectIndex (filterType, synth->getFilterType());
        showValue (cutoffKnob.slider, synth->filterFreq->getCurrentExplicitValue());
        showValue (resonanceKnob.slider, synth->filterResonance->getCurrentExplicitValue());
        showValue (envAmountKnob.slider, synth->filterAmount->getCurrentExplicitValue());

        ampEnvelope.setValues (synth->ampAttack->getCurrentExplicitValue(), synth->ampDecay->getCurrentExplicitValue(),
                               synth->ampSustain->getCurrentExplicitValue() / 100.0f, synth->ampRelease->getCurrentExplicitValue());
        filterEnvelope.setValues (synth->filterAttack->getCurrentExplicitValue(), synth->filterDecay->getCurrentExplicitValue(),
                                  synth->filterSustain->getCurrentExplicitValue() / 100.0f,
                                  synth->filterRelease->getCurrentExplicitValue());

        showValue (masterLevelKnob.slider, synth->masterLevel->getCurrentExplicitValue());
        selectIndex (voiceMode, synth->getVoiceMode());
        showValue (voicesKnob.slider, synth->getNumVoices());
    }

    // Gain and pan come from the node and not from the synth, so they are shown even when synth is
    // null.
    if (pluginNode != nullptr)
    {
        showValue (gainKnob.slider, pluginNode->getGainDb());
        showValue (panKnob.slider, pluginNode->getPan());
    }
}

// A subset of syncFromPlugin(): it rereads the parameters behind sliders and knobs, and leaves the
// lists, both envelopes, the voice count and the node's gain and pan as they are. A new slider
// backed by a parameter belongs in both methods.
void AmbrelEditorPanel::refreshLiveDisplays()
{
    if (synth == nullptr)
        return;
    for (int i = 0; i < numOscillators; ++i)
    {
        auto& row = oscRows[(size_t) i];
        showValue (row.level, synth->oscLevel[i]->getCurrentExplicitValue());
        showValue (row.tune, synth->oscTune[i]->getCurrentExplicitValue());
        showValue (row.fine, synth->oscFineTune[i]->getCurrentExplicitValue());
        showValue (row.pulseWidth, synth->oscPulseWidth[i]->getCurrentExplicitValue());
    }
    showValue (cutoffKnob.slider, synth->filterFreq->getCurrentExplicitValue());
    showValue (resonanceKnob.slider, synth->filterResonance->getCurrentExplicitValue());
    showValue (envAmountKnob.slider, synth->filterAmount->getCurrentExplicitValue());
    showValue (masterLevelKnob.slider, synth->masterLevel->getCurrentExplicitValue());
}

void AmbrelEditorPanel::bindModulationTargets()
{
    // Clearing comes before the null test, so bindings to a previous plug-in disappear even when
    // there is no new one, and calling this again does not pile up duplicates.
    clearModulatedKnobs();
    if (synth == nullptr)
        return;
    const std::pair<ParamKnob*, engine::AutomatableParameter*> targets[] = {
        { &cutoffKnob, synth->filterFreq.get() },
        { &resonanceKnob, synth->filterResonance.get() },
        { &envAmountKnob, synth->filterAmount.get() },
        { &masterLevelKnob, synth->masterLevel.get() },
    };
    // The target is identified by the parameter's ID behind a fixed prefix, so the ID has to stay
    // stable for a binding to find its parameter again. The oscillator sliders are not ParamKnobs
    // and take no part.
    for (const auto& [knob, parameter] : targets)
        addModulatedKnob (*knob, ":plugin:" + parameter->getParameterID());
}

//==============================================================================
void AmbrelEditorPanel::showPresets()
{
    showPresetMenu (presetNames(), [this] (int index) { applyBuiltInPreset (index); });
}

void AmbrelEditorPanel::applyBuiltInPreset (int index)
{
    // The index is captured by value, while synth is read through this at the moment the lambda
    // runs.
    loadBuiltInPreset (synth != nullptr, index, numAmbrelPresets, [this, index] { applyAmbrelPreset (synth, index); });
}

// Draws a new sound within musically limited ranges and writes it straight to the plug-in. All
// draws come from one generator in sequence, so adding or removing one changes every value drawn
// after it, even for the same seed.
void AmbrelEditorPanel::randomize()
{
    if (synth == nullptr)
        return;

    auto random = makeRandom();
    auto r = [&random] { return random.nextFloat(); };
    // Repeated entries act as weights: in { 1, 1, 2, 2, 2, 3, 3 } the value 2 comes up three times
    // in seven. The list must not be empty, because nextInt() needs a positive limit.
    auto pick = [&random] (std::initializer_list<int> items) { return items.begin()[random.nextInt ((int) items.size())]; };
    auto set = [] (engine::AutomatableParameter& parameter, float value) { parameter.setParameter (value, juce::sendNotification); };

    // At most three oscillators are switched on here, which leaves at least one free for the noise
    // layer below.
    const int active = pick ({ 1, 1, 2, 2, 2, 3, 3 });
    for (int i = 0; i < numOscillators; ++i)
    {
        if (i == 0 || i < active)
        {
            // Off and Noise are left out, so an active oscillator is always pitched. Saw has three
            // chances in seven, Square two, Sine and Triangle one each.
            synth->setWaveShape (i, pick ({ 1, 2, 3, 3, 4, 2, 3 }));
            set (*synth->oscLevel[i], -18.0f + 15.0f * r());
            set (*synth->oscTune[i], (float) pick ({ 0, 0, 0, 0, 0, -12, 12, -7, 7, -24, 24 }));
            // The first oscillator stays at 0 cents as the reference; the others are detuned by up
            // to 15 cents either way.
            set (*synth->oscFineTune[i], i == 0 ? 0.0f : -15.0f + 30.0f * r());
            set (*synth->oscPulseWidth[i], 0.2f + 0.6f * r());
        }
        else
        {
            synth->setWaveShape (i, FourOscPlugin::waveOff);
            set (*synth->oscLevel[i], -100.0f);
        }
    }
    // With a chance of 15 percent, the first oscillator that was just switched off becomes a quiet
    // noise layer between -30 and -14 dB. It has to come after the loop, which would otherwise
    // turn it off again.
    if (r() < 0.15f && active < numOscillators)
    {
        synth->setWaveShape (active, FourOscPlugin::waveNoise);
        set (*synth->oscLevel[active], -30.0f + 16.0f * r());
    }

    // Low pass has four chances in eight, the other types and Off one each.
    const int type = pick ({ 0, 1, 1, 1, 1, 2, 3, 4 });
    synth->setFilterType (type);
    float cutoff = 69.0f;
    // The cutoffs are note numbers, with a range for each type. Low pass spans 55 to 110, about
    // 196 Hz to 4.7 kHz. With the filter off the cutoff goes to the neutral 69, so nothing of the
    // previous sound is left in it.
    switch (type)
    {
        case FourOscPlugin::filterLowPass:  cutoff = 55.0f + 55.0f * r(); break;
        case FourOscPlugin::filterHighPass: cutoff = 30.0f + 50.0f * r(); break;
        case FourOscPlugin::filterBandPass: cutoff = 40.0f + 60.0f * r(); break;
        case FourOscPlugin::filterNotch:    cutoff = 50.0f + 50.0f * r(); break;
        default: break;
    }
    set (*synth->filterFreq, cutoff);
    set (*synth->filterResonance, 55.0f * r());
    set (*synth->filterAmount, -0.2f + 0.8f * r());

    // s chooses one of four envelope characters with chances of 35, 30, 20 and 15 percent, and u1
    // to u4 then place attack, decay, sustain and release inside the chosen row.
    const float s = r();
    const float u1 = r(), u2 = r(), u3 = r(), u4 = r();
    struct EnvelopeRow
    {
        float attack0, attackSpan, decay0, decaySpan, sustain0, sustainSpan, release0, releaseSpan;
    };
    // Each pair is a start and a span, so a value is start + span * u. In the second row, u3 = 0.5
    // gives a sustain of 50 + 50 * 0.5 = 75 percent. The first row is the plucked one, with a
    // sustain of at most 15; the third has the slow attacks, from 0.2 to 1.5.
    const EnvelopeRow row = s < 0.35f   ? EnvelopeRow { 0.001f, 0.009f, 0.15f, 0.45f, 0.0f, 15.0f, 0.05f, 0.35f }
                            : s < 0.65f ? EnvelopeRow { 0.001f, 0.029f, 0.1f, 0.4f, 50.0f, 50.0f, 0.1f, 0.5f }
                            : s < 0.85f ? EnvelopeRow { 0.2f, 1.3f, 0.3f, 0.7f, 60.0f, 40.0f, 0.3f, 1.2f }
                                        : EnvelopeRow { 0.05f, 0.35f, 0.1f, 0.4f, 30.0f, 50.0f, 0.1f, 0.7f };
    set (*synth->ampAttack, row.attack0 + row.attackSpan * u1);
    set (*synth->ampDecay, row.decay0 + row.decaySpan * u2);
    set (*synth->ampSustain, row.sustain0 + row.sustainSpan * u3);
    set (*synth->ampRelease, row.release0 + row.releaseSpan * u4);

    // The filter envelope is randomized just for an active filter; otherwise it gets fixed values,
    // and the next draws come four steps earlier in the sequence.
    if (type != FourOscPlugin::filterOff)
    {
        set (*synth->filterAttack, 0.001f + 0.399f * r());
        set (*synth->filterDecay, 0.05f + 0.75f * r());
        set (*synth->filterSustain, 70.0f * r());
        set (*synth->filterRelease, 0.05f + 0.75f * r());
    }
    else
    {
        set (*synth->filterAttack, 0.01f);
        set (*synth->filterDecay, 0.3f);
        set (*synth->filterSustain, 50.0f);
        set (*synth->filterRelease, 0.3f);
    }

    // Poly has four chances in six, Mono and Legato one each.
    synth->setVoiceMode (pick ({ 0, 1, 2, 2, 2, 2 }));
    synth->setNumVoices (pick ({ 4, 4, 6, 8, 8 }));

    // The master level, the node's gain and its pan stay as they are.
    syncFromPlugin();
    // Reported after syncFromPlugin(), so the controls already show the new sound when the
    // listener runs.
    if (onNodeChanged)
        onNodeChanged (true);
}

//==============================================================================
void AmbrelEditorPanel::applyThemeColours()
{
    for (auto* envelope : { &ampEnvelope, &filterEnvelope })
    {
        envelope->colour = ThemePalette::getAccentColour();
        envelope->repaint();
    }
    const auto secondary = ThemePalette::getSecondaryTextColour();
    for (auto& header : columnHeaders)
        header.setColour (juce::Label::textColourId, secondary);
    for (auto& row : oscRows)
        row.caption.setColour (juce::Label::textColourId, secondary);
}

// The width limits must agree with the tests in resized(), and each height with the rows stacked
// there. For the widest layout the rows and gaps add up to 244 + 12 + 116 + 12 + 102 = 486, plus
// 16 for the margin; the amplitude envelope's own row adds 188 + 12 = 200 below 900, and the
// filter envelope's adds 116 + 12 = 128 below 800. A width of 0 gets the widest layout's height.
int AmbrelEditorPanel::getPreferredHeight()
{
    const int w = getWidth();
    if (w >= 1 && w <= 799)
        return 886;
    if (w >= 800 && w <= 899)
        return 758;
    return 558;
}

void AmbrelEditorPanel::layoutOscillators (juce::Rectangle<int> box)
{
    auto inner = box.withTrimmedTop (titleHeight).reduced (6, 2);
    // Caption and waveform share 36 percent of the width, but at least 130 if there is that much.
    // An inner width of 600 gives 216 for them and (600 - 216) / 4 = 96 for each slider column.
    const int firstWidth = juce::jmin (inner.getWidth(), juce::jmax (130, inner.getWidth() * 36 / 100));
    const int columnsX = inner.getX() + firstWidth;
    const int columnWidth = juce::jmax (0, (inner.getRight() - columnsX) / 4);

    auto headerRow = inner.removeFromTop (18);
    for (int c = 0; c < 4; ++c)
        columnHeaders[(size_t) c].setBounds (columnsX + c * columnWidth, headerRow.getY(), columnWidth, headerRow.getHeight());

    // Rows shrink below 48 when the box is short, so that all of them still fit.
    const int rowHeight = juce::jmin (48, inner.getHeight() / numOscillators);
    for (auto& row : oscRows)
    {
        auto line = inner.removeFromTop (rowHeight);
        auto first = line.withWidth (firstWidth);
        row.caption.setBounds (first.removeFromLeft (juce::jmin (48, first.getWidth())));
        row.waveform.setBounds (first.withSizeKeepingCentre (juce::jmax (0, first.getWidth() - 6), juce::jmin (24, first.getHeight())));
        int x = columnsX;
        for (auto* slider : rowSliders (row))
        {
            // Each slider is inset by 3 on both sides of its column, while the header above uses
            // the full width, so both share the same centre.
            slider->setBounds (x + 3, line.getY(), juce::jmax (0, columnWidth - 6), line.getHeight());
            x += columnWidth;
        }
    }
}

void AmbrelEditorPanel::resized()
{
    NodeEditorPanel::resized();
    layoutHeaderButtons();

    const int panelWidth = getWidth();
    auto content = getContentBounds().reduced (8);
    const int width = content.getWidth();
    // take() and gap() cut rows from the top of what is left and stop at its end, so in a panel
    // that is too short the lower rows shrink to nothing. The order of the calls below is the
    // order on screen.
    auto take = [&content] (int height) { return content.removeFromTop (juce::jmin (height, content.getHeight())); };
    auto gap = [&content] { content.removeFromTop (juce::jmin (boxGap, content.getHeight())); };

    const bool showPortrait = portrait.shouldBeVisible();
    portrait.setVisible (showPortrait);
    // Takes up to 128 plus the gap from the left of the band it is given, which it changes, so the
    // box placed afterwards gets the remainder. A hidden portrait takes nothing and the box fills
    // the whole band.
    auto placePortrait = [this, showPortrait] (juce::Rectangle<int>& band)
    {
        if (! showPortrait)
        {
            portrait.setBounds ({});
            return;
        }
        auto slot = band.removeFromLeft (juce::jmin (128, band.getWidth()));
        portrait.setBounds (slot.withSizeKeepingCentre (slot.getWidth(), juce::jmin (128, slot.getHeight())));
        band.removeFromLeft (juce::jmin (boxGap, band.getWidth()));
    };

    auto top = take (244);
    // From 900 on, the oscillators and the amplitude envelope share the top row. If 800 remain
    // beside the portrait, the oscillators get 480 and the envelope 800 - 480 - 12 = 308.
    if (panelWidth > 899)
    {
        placePortrait (top);
        const int oscWidth = top.getWidth() * 3 / 5;
        oscillatorsBox.setBounds (top.removeFromLeft (oscWidth));
        top.removeFromLeft (juce::jmin (boxGap, top.getWidth()));
        ampEnvelopeBox.setBounds (top);
    }
    else
    {
        oscillatorsBox.setBounds (top);
        gap();
        auto band = take (188);
        placePortrait (band);
        ampEnvelopeBox.setBounds (band);
    }

    gap();
    auto filterRow = take (116);
    // Half of the gap comes off each half, so a width of 700 splits into 344 + 12 + 344.
    const int half = juce::jmax (0, width / 2 - 6);
    if (panelWidth > 799)
    {
        filterBox.setBounds (filterRow.removeFromLeft (half));
        filterRow.removeFromLeft (juce::jmin (boxGap, filterRow.getWidth()));
        filterEnvelopeBox.setBounds (filterRow);
    }
    else
    {
        filterBox.setBounds (filterRow);
        gap();
        filterEnvelopeBox.setBounds (take (116));
    }

    gap();
    auto last = take (102);
    masterBox.setBounds (last.removeFromLeft (juce::jmin (half, last.getWidth())));
    last.removeFromLeft (juce::jmin (boxGap, last.getWidth()));
    outputBox.setBounds (last.withWidth (juce::jmin (half, last.getWidth())));

    // Everything from here on reads the bounds of the boxes, so the boxes must be placed first.
    // The controls are siblings of the boxes, so those bounds can be used without conversion.
    layoutOscillators (oscillatorsBox.getBounds());

    for (const auto& [envelope, box] : { std::pair { &ampEnvelope, &ampEnvelopeBox }, std::pair { &filterEnvelope, &filterEnvelopeBox } })
    {
        auto area = box->getBounds().withTrimmedTop (titleHeight + 4).withTrimmedBottom (4).reduced (8, 0);
        envelope->setBounds (area.withHeight (juce::jmax (0, area.getHeight())));
    }

    auto filterInner = filterBox.getBounds().withTrimmedTop (titleHeight).reduced (6, 4);
    // The list takes a quarter of the width up to 100, and the three knobs need 3 * 94 + 2 * 4 =
    // 290 of what remains to reach their full size.
    auto typeColumn = filterInner.removeFromLeft (juce::jmin (100, filterInner.getWidth() / 4));
    filterType.setBounds (typeColumn.withSizeKeepingCentre (typeColumn.getWidth(), juce::jmin (26, typeColumn.getHeight())));
    filterInner.removeFromLeft (juce::jmin (8, filterInner.getWidth()));
    placeKnobs (filterInner, { &cutoffKnob, &resonanceKnob, &envAmountKnob }, 94, 4);

    auto masterInner = masterBox.getBounds().withTrimmedTop (titleHeight).reduced (6, 4);
    auto modeColumn = masterInner.removeFromLeft (juce::jmin (120, masterInner.getWidth() / 3));
    voiceMode.setBounds (modeColumn.withSizeKeepingCentre (modeColumn.getWidth(), juce::jmin (26, modeColumn.getHeight())));
    masterInner.removeFromLeft (juce::jmin (8, masterInner.getWidth()));
    placeKnobs (masterInner, { &voicesKnob, &masterLevelKnob }, 88, 4);

    placeKnobs (outputBox.getBounds().withTrimmedTop (titleHeight).reduced (6, 4), { &gainKnob, &panKnob }, 88, 4);
}

} // namespace orvel
