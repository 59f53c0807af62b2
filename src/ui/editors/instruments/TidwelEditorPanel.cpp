/*
 * Runs the editor panel of a two-oscillator wavetable synthesizer: it builds the controls, lays
 * them out for three width classes and carries values both ways. A change to a list, knob, switch
 * or envelope of the synth calls applyControlsToPlugin, which writes the whole set back, refreshes
 * the wave displays and reports an edit. syncFromPlugin is the way back, from the stored settings
 * into the controls. setNode looks up the node and plug-in again before it binds modulation and
 * syncs, because both of those read the pointers it renews. Without a matching plug-in synth is
 * null, and the synth's settings are neither read nor written.
 */
#include "ui/editors/instruments/TidwelEditorPanel.h"

#include "audio/instruments/TidwelPlugin.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/InternalPluginHelpers.h"
#include "ui/editors/instruments/InstrumentControlRows.h"
#include "ui/editors/instruments/InstrumentControlValues.h"
#include "ui/editors/instruments/InstrumentEffectRows.h"
#include "ui/editors/instruments/PortraitArt.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"

#include <cmath>
#include <limits>

namespace orvel
{

namespace
{
// A name's position is the number kept in the setting, since syncFromPlugin selects by index.
// Reordering a list therefore changes what stored values show, and randomize counts on 0 being
// "Off" here.
const juce::StringArray tidwelFilterNames { "Off", "Low Pass", "High Pass", "Band Pass" };
// JUCE 7 draws a list item's text as it stands, so the ampersand is written once.
const juce::StringArray tidwelLfoWaveNames { "Sine", "Triangle", "Saw", "Square", "S&H" };
// randomize draws the LFO destination from 0..3 and the waveform from 0..4, so a name added to
// either list needs its limit raised there as well.
const juce::StringArray tidwelLfoDestNames { "Osc1 Morph", "Osc2 Morph", "Pitch", "Filter" };
const juce::StringArray tidwelVoiceModeNames { "Mono", "Legato", "Poly" };

constexpr int tidwelBoxGap = 12, tidwelTitleHeight = SectionBlock::headerHeight;
// These limits serve both envelopes: release may run to 10 while attack and decay stop at 5. The
// minimum is above zero, so no stage can be dragged to nothing.
constexpr float tidwelEnvelopeMinimum = 0.001f, tidwelEnvelopeMaximum = 5.0f, tidwelReleaseMaximum = 10.0f;

/** The portrait: a wave morphing through five cycles over a deep teal gradient, as PNG bytes. */
juce::MemoryBlock drawTidwelPortrait()
{
    return portraitArt::paintPng (juce::Colour (0xff0b2e33), juce::Colour (0xff1f6f6b), [] (juce::Graphics& g)
    {
        constexpr int size = portraitArt::size;
        for (int frame = 0; frame < 5; ++frame)
        {
            // Blend takes the values 0, 0.25, 0.5, 0.75 and 1, so the top wave is a pure sine and
            // the bottom one a pure saw. The same figure mixes the line colour further down.
            const float blend = (float) frame / 4.0f;
            juce::Path wave;
            // The centres lie at 48, 88, 128, 168 and 208. A wave swings 16 either way, so
            // neighbours 40 apart do not touch.
            const float centre = 48.0f + 40.0f * (float) frame;
            for (int x = 0; x <= size; x += 2)
            {
                // The phase goes from 0 to 4 pi over the image's width, which gives each wave two
                // full cycles.
                const float phase = (float) x / (float) size * juce::MathConstants<float>::twoPi * 2.0f;
                const float sine = std::sin (phase);
                // The remainder is the position within the cycle, 0 up to 1, stretched to -1..1.
                // At a quarter of a cycle the saw stands at -0.5.
                const float saw = 2.0f * (std::fmod (phase / juce::MathConstants<float>::twoPi, 1.0f)) - 1.0f;
                const float y = centre - 16.0f * (sine * (1.0f - blend) + saw * blend);
                if (x == 0)
                    wave.startNewSubPath (0.0f, y);
                else
                    wave.lineTo ((float) x, y);
            }
            g.setColour (juce::Colour (0xff7de2d1).interpolatedWith (juce::Colour (0xfff9c74f), blend));
            g.strokePath (wave, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    });
}

InstrumentPortraitInfo tidwelPortraitInfo()
{
    // Drawn on the first call and then kept for the life of the program, because the result
    // carries a raw pointer to these bytes instead of owning them.
    static const juce::MemoryBlock png = drawTidwelPortrait();
    return { "tidwel", png.getData(), (int) png.getSize(), "Tidwel instrument portrait" };
}

// Turns the zero-based oscillator index into the one-based setting name: index 0 with "Morph"
// gives "osc1Morph".
juce::String tidwelOscKey (int index, const char* name)
{
    return "osc" + juce::String (index + 1) + name;
}

// Keeps a stored index outside the table from reading past the banks; the nearest valid bank is
// used instead.
int tidwelClampedIndex (int index)
{
    return juce::jlimit (0, numWavetableBanks - 1, index);
}

// The test for not-a-number comes first because such a value passes through jlimit unchanged, and
// curvePoints would then convert it to an int, which is undefined.
float tidwelClampedMorph (float morph)
{
    return std::isnan (morph) ? 0.0f : juce::jlimit (0.0f, 1.0f, morph);
}
} // namespace

//==============================================================================
bool TidwelEditorPanel::WavetableDisplay::refresh (const WavetableBanks* newBanks, int index, float newMorph)
{
    // The comparison is with the morph last drawn, not the last one offered, so a slow drift in
    // tiny steps still causes a repaint once it adds up to 0.00001. The negated test makes a morph
    // that is not a number count as unchanged.
    if (newBanks == banks && index == wavetableIndex && ! (std::abs (newMorph - morph) >= 1.0e-5f))
        return false;
    banks = newBanks;
    wavetableIndex = index;
    morph = newMorph;
    ++repaintCount;
    repaint();
    return true;
}

// Leaves 12 pixels at each side and 10 above and below, so a 200 by 90 display gets a 176 by 70
// plot. The size stops at zero when the component is smaller than its margins.
juce::Rectangle<float> TidwelEditorPanel::WavetableDisplay::getPlotArea() const
{
    const auto b = getLocalBounds();
    return { (float) b.getX() + 12.0f, (float) b.getY() + 10.0f, (float) juce::jmax (0, b.getWidth() - 24),
             (float) juce::jmax (0, b.getHeight() - 20) };
}

// Samples one cycle of the morphed wave from left to right. Every point interpolates twice:
// between neighbouring samples inside two adjacent frames, then between those two frames. Index
// and morph are limited here, so callers may pass stored values as they are.
std::vector<juce::Point<float>> TidwelEditorPanel::WavetableDisplay::curvePoints (const WavetableBanks& banks, int index,
                                                                                 float morph, juce::Rectangle<float> plot)
{
    constexpr int frameSize = WavetableBank::frameSize;
    const auto& bank = banks[(size_t) tidwelClampedIndex (index)];
    // The morph becomes a position along the frames, whose whole part picks the frame and whose
    // fraction is the blend. With five frames, for example, a morph of 0.6 gives 2.4: frame 2
    // mixed with 40 percent of frame 3.
    const float q = tidwelClampedMorph (morph) * (float) (WavetableBank::numFrames - 1);
    // Stopping at the last frame but one keeps f + 1 valid. At morph 1 the blend is then exactly
    // 1, which shows the last frame alone.
    const int f = juce::jlimit (0, WavetableBank::numFrames - 2, (int) q);
    const float blend = q - (float) f;
    const auto& first = bank.frame (f);
    const auto& second = bank.frame (f + 1);

    // About one point per pixel, but at least 32 even for an empty plot. That keeps the division
    // by n - 1 valid and lets paint take the first point without a test.
    const int n = juce::jmax (32, (int) plot.getWidth());
    // A sample of 1 reaches 42 percent of the height from the centre, so a full-scale wave fills
    // 84 percent: 29.4 pixels each way in a plot 70 high.
    const float centreY = plot.getCentreY(), scale = 0.42f * plot.getHeight();
    std::vector<juce::Point<float>> points;
    points.reserve ((size_t) n);
    for (int k = 0; k < n; ++k)
    {
        const float phase = (float) k / (float) (n - 1);
        // Taking off the whole part sends the last point, at phase 1, back to sample 0, so the
        // curve ends at the level where it began.
        const float x = (phase - std::floor (phase)) * (float) frameSize;
        const int j = ((int) x) % frameSize;
        // The neighbour of the last sample is the first one, as the frame is a single repeating
        // cycle.
        const int next = (j + 1) % frameSize;
        const float a = x - std::floor (x);
        // Weighted sums, so a fraction or blend of 0 or 1 gives a sample exactly.
        const float s0 = first[(size_t) j] * (1.0f - a) + first[(size_t) next] * a;
        const float s1 = second[(size_t) j] * (1.0f - a) + second[(size_t) next] * a;
        const float v = s0 * (1.0f - blend) + s1 * blend;
        points.emplace_back (plot.getX() + phase * plot.getWidth(), centreY - v * scale);
    }
    return points;
}

void TidwelEditorPanel::WavetableDisplay::paint (juce::Graphics& g)
{
    // The background comes before the test for banks, so a display that was never given any still
    // shows an empty frame.
    drawPreviewBackground (g, *this, getLocalBounds());
    if (banks == nullptr)
        return;

    const auto points = curvePoints (*banks, wavetableIndex, morph, getPlotArea());
    juce::Path path;
    // A line in a juce::Path takes three stored values, a marker and two coordinates, so this
    // reserves the whole curve at once.
    path.preallocateSpace ((int) points.size() * 3);
    path.startNewSubPath (points.front());
    for (size_t k = 1; k < points.size(); ++k)
        path.lineTo (points[k]);
    g.setColour (ThemePalette::getAccentColour());
    g.strokePath (path, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

//==============================================================================
TidwelEditorPanel::TidwelEditorPanel (CompositionNode* nodeToShow, InstrumentPortraitPreferences* portraitPreferences)
    : InstrumentEditorPanel (nodeToShow, tidwelPortraitInfo(), portraitPreferences)
{
    // A virtual call made in the base constructor cannot reach this class's override, so the
    // plug-in is looked up here, before the controls whose callbacks test synth are set up.
    pluginRebound();
    setupControls();
    finishSetup();
    applyThemeColours();
}

TidwelEditorPanel::~TidwelEditorPanel() = default;

// A name's position is the preset number that showPresets passes on to applyTidwelPreset, so the
// order has to match the presets there.
juce::StringArray TidwelEditorPanel::presetNames()
{
    return { "Morphscape",       "Digital Pluck", "Warm Bass",    "Crystal Bell", "Vocal Drift", "Glitch Lead",
             "Ethereal Strings", "PWM Lead",      "Texture Wash", "Formant Stab", "Metal Pad",   "Sub Wobble" };
}

// The position is the value stored as the oscillator's "Wavetable" setting. randomize draws from
// 0..7, which fits these eight names.
juce::StringArray TidwelEditorPanel::wavetableNames()
{
    return { "Basic", "PWM", "Formant", "Digital", "Metallic", "Warm", "Ethereal", "Vocal" };
}

void TidwelEditorPanel::pluginRebound()
{
    // The cast gives null both when there is no plug-in and when it is of another type, so one
    // null test covers the two cases.
    synth = dynamic_cast<TidwelPlugin*> (getPlugin());
}

// Null means either that no synth is bound or that it has no parameter with this id; callers have
// to test the result.
engine::AutomatableParameter* TidwelEditorPanel::findParameter (const juce::String& id) const
{
    return synth != nullptr ? synth->getParameterByID (id) : nullptr;
}

//==============================================================================
void TidwelEditorPanel::setupOscillator (int index)
{
    // Both oscillators go through this one setup and differ only in the prefix, which gives "Osc 1
    // Morph" and "Osc 2 Morph" as names.
    auto& o = osc[(size_t) index];
    const auto prefix = "Osc " + juce::String (index + 1) + " ";

    addAndMakeVisible (o.display);
    instrumentControls::fillList (o.wavetable, wavetableNames());
    o.wavetable.setTooltip (prefix + "Wavetable");
    o.wavetable.setTitle (prefix + "Wavetable");
    o.wavetable.onChange = [this] { applyControlsToPlugin(); };
    addAndMakeVisible (o.wavetable);

    // Tune, fine and unison move in whole steps, the other knobs in hundredths. The kind of write
    // used in applyControlsToPlugin differs between them too, so a knob added here also needs its
    // line there and in syncFromPlugin.
    const instrumentControls::KnobSpec specs[] = {
        { &o.morph, 0.0, 1.0, 0.01, 0.0, 0.0, {}, prefix + "Morph", prefix + "Morph", {}, 2 },
        { &o.tune, -24.0, 24.0, 1.0, 0.0, 0.0, " st", prefix + "Tune", prefix + "Tune", " st", 0 },
        { &o.fine, -100.0, 100.0, 1.0, 0.0, 0.0, " ct", prefix + "Fine", prefix + "Fine", " ct", 0 },
        { &o.level, 0.0, 1.0, 0.01, 0.7, 0.0, {}, prefix + "Level", prefix + "Level", {}, 2 },
        { &o.unison, 1.0, 4.0, 1.0, 1.0, 0.0, {}, prefix + "Unison", prefix + "Unison", {}, 0 },
        { &o.detune, 0.0, 1.0, 0.01, 0.0, 0.0, {}, prefix + "Detune", prefix + "Detune", {}, 2 },
        { &o.pan, -1.0, 1.0, 0.01, 0.0, 0.0, {}, prefix + "Pan", prefix + "Pan", {}, 2 },
    };
    instrumentControls::setUpKnobs (*this, specs, instrumentControls::TitleTooltip::same, [this] { applyControlsToPlugin(); });
}

instrumentControls::EffectRows TidwelEditorPanel::effectRows()
{
    // Gathers the panel's own controls for the shared chorus, reverb, voice and master code, which
    // sets up, writes, shows and places them. The entries go in by position and many have the same
    // type, so two swapped knobs would still compile.
    return { chorusSwitch, chorusSpeedKnob, chorusDepthKnob, chorusMixKnob, reverbSwitch, reverbSizeKnob, reverbDampKnob, reverbMixKnob,
             voiceMode, voicesKnob, masterLevelKnob };
}

void TidwelEditorPanel::setupControls()
{
    // The boxes are added before any control because later children are drawn in front. The
    // controls are siblings of the boxes, not their children, and would otherwise be covered.
    for (auto* box : { &osc1Box, &osc2Box, &filterBox, &ampEnvelopeBox, &lfoBox, &filterEnvelopeBox, &chorusBox, &reverbBox,
                       &masterBox, &outputBox })
        addAndMakeVisible (box);

    for (int i = 0; i < numOscillators; ++i)
        setupOscillator (i);

    // The voice mode list gets its items here, although it is written, shown and placed through
    // effectRows.
    const instrumentControls::ListSpec lists[] = {
        { &filterType, tidwelFilterNames, "Filter Type" },
        { &lfoWave, tidwelLfoWaveNames, "LFO Waveform" },
        { &lfoDest, tidwelLfoDestNames, "LFO Destination" },
        { &voiceMode, tidwelVoiceModeNames, "Voice Mode" },
    };
    instrumentControls::setUpLists (*this, lists, instrumentControls::TitleTooltip::same, [this] { applyControlsToPlugin(); });

    const instrumentControls::KnobSpec knobs[] = {
        { &cutoffKnob, 20.0, 20000.0, 1.0, 8000.0, 1000.0, " Hz", "Filter Frequency", "Filter Freq", " Hz", 0 },
        { &resonanceKnob, 0.0, 1.0, 0.01, 0.0, 0.0, {}, "Filter Resonance", "Filter Reso", {}, 2 },
        { &envAmountKnob, 0.0, 1.0, 0.01, 0.0, 0.0, {}, "Filter Envelope Amount", "Filter Env Amt", {}, 2 },
        { &lfoRateKnob, 0.01, 50.0, 0.01, 1.0, 3.0, " Hz", "LFO Rate", "LFO Rate", " Hz", 2 },
        { &lfoDepthKnob, 0.0, 1.0, 0.01, 0.0, 0.0, {}, "LFO Depth", "LFO Depth", {}, 2 },
    };
    instrumentControls::setUpKnobs (*this, knobs, instrumentControls::TitleTooltip::same, [this] { applyControlsToPlugin(); });
    instrumentControls::setUpKnobs (*this, effectRows().knobSpecs(), instrumentControls::TitleTooltip::same, [this] { applyControlsToPlugin(); });

    instrumentControls::setUpSwitches (*this, { { &chorusSwitch, "Chorus Enable" }, { &reverbSwitch, "Reverb Enable" } },
                                       instrumentControls::TitleTooltip::same, [this] { applyControlsToPlugin(); });

    const std::pair<AdsrShapeEditor*, const char*> envelopes[] = {
        { &ampEnvelope, "Amp envelope  -  drag the four points" },
        { &filterEnvelope, "Filter envelope  -  drag the four points" },
    };
    for (const auto& [envelope, tooltip] : envelopes)
    {
        envelope->useFullWidth = true;
        // writeEnvelope reads these ranges back when it compares shown and stored values, so they
        // affect what is written as well as how far a point can be dragged.
        envelope->attackRange = { tidwelEnvelopeMinimum, tidwelEnvelopeMaximum };
        envelope->decayRange = { tidwelEnvelopeMinimum, tidwelEnvelopeMaximum };
        envelope->releaseRange = { tidwelEnvelopeMinimum, tidwelReleaseMaximum };
        envelope->setTooltip (tooltip);
        envelope->setTitle (tooltip);
        // The name and value of the changed point are ignored, since the callback compares all
        // parts of both envelopes anyway.
        envelope->onValueChange = [this] (const juce::String&, float) { applyControlsToPlugin(); };
        addAndMakeVisible (*envelope);
    }

    setupOutputKnobs ({}, {});
    setupHeaderButtons (true);
}

//==============================================================================
void TidwelEditorPanel::writeEnvelope (const char* prefix, const AdsrShapeEditor& envelope)
{
    const juce::String p (prefix);
    const std::tuple<const char*, float, AdsrShapeEditor::Range> parts[] = {
        { "Attack", envelope.attack, envelope.attackRange },
        { "Decay", envelope.decay, envelope.decayRange },
        { "Sustain", envelope.sustain, { 0.0f, 1.0f } },
        { "Release", envelope.release, envelope.releaseRange },
    };
    for (const auto& [name, value, range] : parts)
    {
        const auto key = p + name;
        // A part is written only when the shape does not already show the stored value within its
        // range. Turning some other knob therefore leaves untouched envelope settings as they
        // were.
        if (! instrumentControls::envelopeShows (value, synth->getSettingValue (key), range.minimum, range.maximum))
            synth->setSettingValue (key, value);
    }
}

// Every synth control ends up here, whichever one moved, so no callback needs to know its own
// setting. The output gain and pan are not written, as they belong to the node and not to the
// synth.
void TidwelEditorPanel::applyControlsToPlugin()
{
    if (synth == nullptr)
        return;

    for (int i = 0; i < numOscillators; ++i)
    {
        auto& o = osc[(size_t) i];
        // The kind of write follows the kind of setting: a list index, a plain number, a whole
        // number, or a value that goes through a parameter. syncFromPlugin reads each one back in
        // the matching way, so the two must change together.
        settings.writeListSetting (tidwelOscKey (i, "Wavetable"), o.wavetable);
        settings.writeParameterSetting (tidwelOscKey (i, "Morph"), o.morph.slider);
        settings.writeFloatSetting (tidwelOscKey (i, "Tune"), o.tune.slider);
        settings.writeFloatSetting (tidwelOscKey (i, "Fine"), o.fine.slider);
        settings.writeParameterSetting (tidwelOscKey (i, "Level"), o.level.slider);
        settings.writeWholeSetting (tidwelOscKey (i, "Unison"), o.unison.slider);
        settings.writeParameterSetting (tidwelOscKey (i, "Detune"), o.detune.slider);
        settings.writeParameterSetting (tidwelOscKey (i, "Pan"), o.pan.slider);
    }

    settings.writeListSetting ("filterType", filterType);
    settings.writeParameterSetting ("filterFreq", cutoffKnob.slider);
    settings.writeParameterSetting ("filterReso", resonanceKnob.slider);
    settings.writeParameterSetting ("filterEnvAmount", envAmountKnob.slider);

    writeEnvelope ("amp", ampEnvelope);
    writeEnvelope ("filt", filterEnvelope);

    settings.writeListSetting ("lfoWave", lfoWave);
    settings.writeListSetting ("lfoDest", lfoDest);
    settings.writeParameterSetting ("lfoRate", lfoRateKnob.slider);
    settings.writeParameterSetting ("lfoDepth", lfoDepthKnob.slider);

    effectRows().write (*synth, settings);

    // Has to follow the writes, because the displays take wavetable and morph from the plug-in and
    // not from the controls.
    for (int i = 0; i < numOscillators; ++i)
        refreshDisplay (i);

    // The flag is false for an ordinary control change; randomize passes true for its bulk change.
    if (onNodeChanged)
        onNodeChanged (false);
}

// Hands the stored wavetable and morph to the display, which repaints only if they differ from
// what it last drew. Calling this often is therefore cheap.
void TidwelEditorPanel::refreshDisplay (int index)
{
    if (synth == nullptr)
        return;
    osc[(size_t) index].display.refresh (&synth->getBanks(), (int) synth->getSettingValue (tidwelOscKey (index, "Wavetable")),
                                         (float) synth->getSettingValue (tidwelOscKey (index, "Morph")));
}

// Loads the controls in two independent parts, the synth's settings and the node's output values,
// so either can be shown when the other is absent.
void TidwelEditorPanel::syncFromPlugin()
{
    if (synth != nullptr)
    {
        for (int i = 0; i < numOscillators; ++i)
        {
            auto& o = osc[(size_t) i];
            instrumentControls::selectIndex (o.wavetable, (int) synth->getSettingValue (tidwelOscKey (i, "Wavetable")));
            instrumentControls::showValue (o.morph.slider, settings.readParameterSetting (tidwelOscKey (i, "Morph")));
            instrumentControls::showValue (o.tune.slider, synth->getSettingValue (tidwelOscKey (i, "Tune")));
            instrumentControls::showValue (o.fine.slider, synth->getSettingValue (tidwelOscKey (i, "Fine")));
            instrumentControls::showValue (o.level.slider, settings.readParameterSetting (tidwelOscKey (i, "Level")));
            instrumentControls::showValue (o.unison.slider, synth->getSettingValue (tidwelOscKey (i, "Unison")));
            instrumentControls::showValue (o.detune.slider, settings.readParameterSetting (tidwelOscKey (i, "Detune")));
            instrumentControls::showValue (o.pan.slider, settings.readParameterSetting (tidwelOscKey (i, "Pan")));
        }

        instrumentControls::selectIndex (filterType, (int) synth->getSettingValue ("filterType"));
        instrumentControls::showValue (cutoffKnob.slider, settings.readParameterSetting ("filterFreq"));
        instrumentControls::showValue (resonanceKnob.slider, settings.readParameterSetting ("filterReso"));
        instrumentControls::showValue (envAmountKnob.slider, settings.readParameterSetting ("filterEnvAmount"));

        // Settings are read as doubles and the envelope takes floats. The four values must be
        // given in the order attack, decay, sustain, release.
        const auto value = [this] (const char* key) { return (float) synth->getSettingValue (key); };
        ampEnvelope.setValues (value ("ampAttack"), value ("ampDecay"), value ("ampSustain"), value ("ampRelease"));
        filterEnvelope.setValues (value ("filtAttack"), value ("filtDecay"), value ("filtSustain"), value ("filtRelease"));

        instrumentControls::selectIndex (lfoWave, (int) synth->getSettingValue ("lfoWave"));
        instrumentControls::selectIndex (lfoDest, (int) synth->getSettingValue ("lfoDest"));
        instrumentControls::showValue (lfoRateKnob.slider, settings.readParameterSetting ("lfoRate"));
        instrumentControls::showValue (lfoDepthKnob.slider, settings.readParameterSetting ("lfoDepth"));

        effectRows().show (*synth, settings);
    }

    // Gain and pan come from the node itself, so they are shown even when the node's plug-in is
    // not this synth.
    if (pluginNode != nullptr)
    {
        instrumentControls::showValue (gainKnob.slider, pluginNode->getGainDb());
        instrumentControls::showValue (panKnob.slider, pluginNode->getPan());
    }

    if (synth == nullptr)
        return;
    for (int i = 0; i < numOscillators; ++i)
    {
        const int index = (int) synth->getSettingValue (tidwelOscKey (i, "Wavetable"));
        const float morph = (float) synth->getSettingValue (tidwelOscKey (i, "Morph"));
        if (index != lastIndex[(size_t) i] || ! juce::approximatelyEqual (morph, lastMorph[(size_t) i]))
        {
            lastIndex[(size_t) i] = index;
            lastMorph[(size_t) i] = morph;
            refreshDisplay (i);
        }
    }
}

// Picks up a wavetable or morph that changed without the controls being touched; displays with
// nothing new return early.
void TidwelEditorPanel::refreshLiveDisplays()
{
    for (int i = 0; i < numOscillators; ++i)
        refreshDisplay (i);
}

void TidwelEditorPanel::bindModulationTargets()
{
    // The old bindings go before the null test, so knobs do not stay tied to an earlier node when
    // the new one has no matching synth.
    clearModulatedKnobs();
    if (synth == nullptr)
        return;
    // These are settings that exist as parameters. Tune, fine, unison, the envelopes and the lists
    // are plain settings and have no entry; randomize makes the same split between set and store.
    const std::pair<ParamKnob*, const char*> targets[] = {
        { &osc[0].morph, "osc1Morph" },     { &osc[1].morph, "osc2Morph" },   { &osc[0].level, "osc1Level" },
        { &osc[1].level, "osc2Level" },     { &osc[0].detune, "osc1Detune" }, { &osc[1].detune, "osc2Detune" },
        { &osc[0].pan, "osc1Pan" },         { &osc[1].pan, "osc2Pan" },       { &cutoffKnob, "filterFreq" },
        { &resonanceKnob, "filterReso" },   { &envAmountKnob, "filterEnvAmount" }, { &lfoRateKnob, "lfoRate" },
        { &lfoDepthKnob, "lfoDepth" },      { &chorusMixKnob, "chorusMix" },  { &reverbMixKnob, "reverbMix" },
        { &masterLevelKnob, "masterLevel" },
    };
    // The address is the parameter's id behind a fixed prefix, for example ":plugin:osc1Morph".
    for (const auto& [knob, id] : targets)
        addModulatedKnob (*knob, ":plugin:" + juce::String (id));
}

void TidwelEditorPanel::setNode (CompositionNode* newNode)
{
    // The steps depend on each other: the base takes the node first, then pluginNode and the
    // plug-in are looked up, and only then can the bindings and controls be filled from them.
    NodeEditorPanel::setNode (newNode);
    pluginNode = dynamic_cast<PluginNode*> (newNode);
    rebindPlugin();
    bindModulationTargets();
    syncFromPlugin();
}

//==============================================================================
void TidwelEditorPanel::showPresets()
{
    showPresetMenu (presetNames(), [this] (int index) { applyBuiltInPreset (index); });
}

void TidwelEditorPanel::applyBuiltInPreset (int index)
{
    // The step that fills the settings uses synth directly, so the loader is also told whether one
    // is bound, and how many presets the index may choose from.
    loadBuiltInPreset (synth != nullptr, index, numTidwelPresets, [this, index] { applyTidwelPreset (synth, index); });
}

// Writes a new sound straight into the plug-in, within musical limits that are narrower than many
// of the controls' ranges, and then reloads the controls from it.
void TidwelEditorPanel::randomize()
{
    if (synth == nullptr)
        return;

    auto random = makeRandom();
    auto r = [&random] { return random.nextFloat(); };
    // Each entry is equally likely, so repeating a number raises its odds: the first oscillator's
    // tune list holds 0 three times in seven. The list must not be empty.
    auto pick = [&random] (std::initializer_list<int> items) { return items.begin()[random.nextInt ((int) items.size())]; };
    auto store = [this] (const juce::String& key, double value) { synth->setSettingValue (key, value); };
    // A parameter setting is set through its parameter, and not at all when the plug-in lacks it.
    auto set = [this] (const juce::String& id, float value)
    {
        if (auto* parameter = findParameter (id))
            parameter->setParameter (value, juce::sendNotification);
    };

    store ("osc1Wavetable", random.nextInt (8));
    set ("osc1Morph", r());
    store ("osc1Tune", pick ({ 0, 0, 0, -12, 12, 7, -7 }));
    store ("osc1Fine", 0.0);
    // The first oscillator always gets a level from 0.5 up to 1, so the sound has a clear main
    // voice even when the second is silent.
    set ("osc1Level", 0.5f + 0.5f * r());
    store ("osc1Unison", pick ({ 1, 1, 2, 2, 3 }));
    set ("osc1Detune", 0.5f * r());
    set ("osc1Pan", 0.8f * r() - 0.4f);

    // Decides whether the second oscillator is heard. In about 30 percent of cases its level is 0,
    // and otherwise it lies between 0.3 and 0.8; its other settings are drawn either way.
    const float gate = r();
    store ("osc2Wavetable", random.nextInt (8));
    set ("osc2Morph", r());
    store ("osc2Tune", pick ({ 0, 0, 12, -12, 7 }));
    store ("osc2Fine", 20.0f * r() - 10.0f);
    set ("osc2Level", gate > 0.3f ? 0.3f + 0.5f * r() : 0.0f);
    store ("osc2Unison", pick ({ 1, 1, 2 }));
    set ("osc2Detune", 0.4f * r());
    set ("osc2Pan", 0.8f * r() - 0.4f);

    // Low pass fills three of the six entries, "Off" just one. The type is kept because the
    // envelope amount below is set to 0 when the filter is off.
    const int type = pick ({ 0, 1, 1, 1, 2, 3 });
    store ("filterType", type);
    set ("filterFreq", 500.0f + 11500.0f * r());
    set ("filterReso", 0.6f * r());
    set ("filterEnvAmount", type != 0 ? 0.6f * r() : 0.0f);

    // One draw chooses the character of the amp envelope, and four separate draws place its parts
    // inside that character's ranges.
    const float s = r();
    const float u1 = r(), u2 = r(), u3 = r(), u4 = r();
    struct EnvelopeRow
    {
        // Each part has a lowest value and a span, so the result is the lowest value plus span
        // times a draw from 0 up to 1.
        float attack0, attackSpan, decay0, decaySpan, sustain0, sustainSpan, release0, releaseSpan;
    };
    // About 30 percent are short with little sustain, 30 percent slow and sustained, and 40
    // percent quick with a held level. With s at 0.45 the second row applies, and a u1 of 0.5
    // gives an attack of 0.3 + 1.2 * 0.5 = 0.9.
    const EnvelopeRow row = s < 0.3f   ? EnvelopeRow { 0.001f, 0.009f, 0.15f, 0.35f, 0.0f, 0.15f, 0.05f, 0.25f }
                            : s < 0.6f ? EnvelopeRow { 0.3f, 1.2f, 0.3f, 0.5f, 0.6f, 0.4f, 0.3f, 1.2f }
                                       : EnvelopeRow { 0.001f, 0.049f, 0.1f, 0.3f, 0.5f, 0.4f, 0.1f, 0.4f };
    store ("ampAttack", row.attack0 + row.attackSpan * u1);
    store ("ampDecay", row.decay0 + row.decaySpan * u2);
    store ("ampSustain", row.sustain0 + row.sustainSpan * u3);
    store ("ampRelease", row.release0 + row.releaseSpan * u4);

    store ("filtAttack", 0.001f + 0.499f * r());
    store ("filtDecay", 0.05f + 0.75f * r());
    store ("filtSustain", 0.7f * r());
    store ("filtRelease", 0.05f + 0.75f * r());

    store ("lfoWave", random.nextInt (5));
    store ("lfoDest", random.nextInt (4));
    set ("lfoRate", 0.1f + 7.9f * r());
    // The LFO has no switch in this panel, so a depth of 0 stands for off; that happens in about
    // 40 percent of cases. Otherwise the depth is between 0.1 and 0.6.
    const bool lfoOn = r() > 0.4f;
    set ("lfoDepth", lfoOn ? 0.1f + 0.5f * r() : 0.0f);

    // Switch settings are stored as the numbers 1 and 0. The chorus is on about half of the time,
    // the reverb about 60 percent.
    store ("chorusEnabled", r() > 0.5f ? 1.0 : 0.0);
    store ("chorusSpeed", 0.2f + 1.8f * r());
    store ("chorusDepth", 0.1f + 0.4f * r());
    set ("chorusMix", 0.15f + 0.25f * r());

    store ("reverbEnabled", r() > 0.4f ? 1.0 : 0.0);
    store ("reverbSize", 0.2f + 0.6f * r());
    store ("reverbDamping", 0.3f + 0.4f * r());
    set ("reverbMix", 0.1f + 0.3f * r());

    // "Poly", index 2, fills three of the five entries, so chords work more often than not.
    store ("voiceMode", pick ({ 0, 1, 2, 2, 2 }));
    store ("numVoices", pick ({ 4, 6, 8, 8 }));

    // The master level, the output trim, the node's gain and its pan stay as they are.
    syncFromPlugin();
    // Reported once, after all the writes and the reload, so the whole new sound counts as a
    // single edit.
    if (onNodeChanged)
        onNodeChanged (true);
}

//==============================================================================
void TidwelEditorPanel::applyThemeColours()
{
    // The envelopes keep their own copy of the accent colour and need it again after a theme
    // change; the wave displays ask the palette each time they paint.
    for (auto* envelope : { &ampEnvelope, &filterEnvelope })
    {
        envelope->colour = ThemePalette::getAccentColour();
        envelope->repaint();
    }
}

int TidwelEditorPanel::getPreferredHeight()
{
    // With the portrait shown, resized makes the middle row 128 high instead of 124, and these 4
    // pixels make up the difference.
    const int p = portrait.shouldBeVisible() ? 4 : 0;
    const int w = getWidth();
    // The limits 800 and 1100 must match those in resized. Here the rows and gaps there add up to
    // 1148, and the other 72 pixels are for the margins and whatever lies above the content.
    if (w >= 1 && w <= 799)
        return 1220 + p;
    // Five small boxes in three columns need two rows, so the rows and gaps come to 772, plus the
    // same 72.
    if (w >= 800 && w <= 1099)
        return 844 + p;
    // Wide panels need 500 for three rows and two gaps, plus 72. A width of 0, before the first
    // layout, also ends up here.
    return 572 + p;
}

namespace
{
using instrumentControls::innerFrom;
using instrumentControls::placeKnobs;

// Shares the width among the knobs with 4 pixels between them: 304 for three knobs gives (304 - 8)
// / 3 = 98. The result is at least 1 and at most the given maximum.
int tidwelKnobWidth (int available, int count, int maximum)
{
    return juce::jlimit (1, maximum, (available - 4 * (count - 1)) / count);
}
} // namespace

// Places one oscillator's controls inside its box, from top to bottom. The box is given in the
// panel's coordinates, so its bounds must already be set.
void TidwelEditorPanel::layoutOscControls (OscControls& o, juce::Rectangle<int> box)
{
    auto inner = box.withTrimmedTop (tidwelTitleHeight + 4).reduced (8, 0);
    // Taking no more than is left means that a box that is too short yields flat or empty rows,
    // not controls reaching below it.
    auto take = [&inner] (int height) { return inner.removeFromTop (juce::jmin (height, inner.getHeight())); };
    auto skip = [&inner] (int height) { inner.removeFromTop (juce::jmin (height, inner.getHeight())); };
    const int w = inner.getWidth();

    o.wavetable.setBounds (take (26));
    skip (8);
    auto displayRow = take (90);
    // The morph knob gets up to 92 pixels at the right and the display the rest after a gap: an
    // inner width of 380 leaves the display 276.
    o.morph.setBounds (displayRow.removeFromRight (juce::jmin (92, displayRow.getWidth())));
    displayRow.removeFromRight (juce::jmin (tidwelBoxGap, displayRow.getWidth()));
    o.display.setBounds (displayRow);
    skip (8);
    // Six knobs have five gaps of 4 pixels, hence the 20. An inner width of 380 gives knobs 60
    // wide.
    placeKnobs (inner, { &o.level, &o.tune, &o.fine, &o.unison, &o.detune, &o.pan }, juce::jlimit (1, 80, (w - 20) / 6), 4);
}

// Works in two passes: first the boxes and the portrait are cut from the content from top to
// bottom, then the controls are placed from the finished bounds of their boxes.
void TidwelEditorPanel::resized()
{
    NodeEditorPanel::resized();
    layoutHeaderButtons();

    const int panelWidth = getWidth();
    auto content = getContentBounds().reduced (8);
    auto take = [&content] (int height) { return content.removeFromTop (juce::jmin (height, content.getHeight())); };
    auto gap = [&content] { content.removeFromTop (juce::jmin (tidwelBoxGap, content.getHeight())); };
    auto splitRow = [] (juce::Rectangle<int> row, std::initializer_list<SectionBlock*> boxes)
    {
        const int n = (int) boxes.size();
        // Whole-number division can leave a few pixels free at the right: three boxes in 1000 get
        // (1000 - 24) / 3 = 325 each, with 1 pixel over.
        const int each = juce::jmax (0, (row.getWidth() - tidwelBoxGap * (n - 1)) / n);
        for (auto* box : boxes)
        {
            box->setBounds (row.removeFromLeft (juce::jmin (each, row.getWidth())));
            row.removeFromLeft (juce::jmin (tidwelBoxGap, row.getWidth()));
        }
    };

    auto oscRow = take (228);
    if (panelWidth >= 800)
    {
        splitRow (oscRow, { &osc1Box, &osc2Box });
    }
    else
    {
        osc1Box.setBounds (oscRow);
        gap();
        osc2Box.setBounds (take (228));
    }

    gap();
    const bool showPortrait = portrait.shouldBeVisible();
    // The visibility is settled before the row is cut because it decides both the row's height and
    // how much width the boxes beside it get.
    portrait.setVisible (showPortrait);
    auto middle = take (showPortrait ? 128 : 124);
    if (showPortrait)
    {
        auto slot = middle.removeFromLeft (juce::jmin (128, middle.getWidth()));
        portrait.setBounds (slot.withSizeKeepingCentre (slot.getWidth(), juce::jmin (128, slot.getHeight())));
        middle.removeFromLeft (juce::jmin (tidwelBoxGap, middle.getWidth()));
    }
    else
    {
        portrait.setBounds ({});
    }
    // Only a wide panel has room for the filter and both envelopes in one row. Otherwise the
    // filter shares its row with the portrait, and the envelopes move to a row of their own.
    if (panelWidth >= 1100)
    {
        splitRow (middle, { &filterBox, &ampEnvelopeBox, &filterEnvelopeBox });
    }
    else
    {
        filterBox.setBounds (middle);
        gap();
        splitRow (take (124), { &ampEnvelopeBox, &filterEnvelopeBox });
    }

    gap();
    juce::Component* const small[] = { &lfoBox, &chorusBox, &reverbBox, &masterBox, &outputBox };
    // Five, three or two columns put the five boxes into one, two or three rows, which are the row
    // counts that getPreferredHeight allows for.
    instrumentControls::layOutBoxRows (content, small, panelWidth >= 1100 ? 5 : panelWidth >= 800 ? 3 : 2, 124, tidwelBoxGap);

    layoutOscControls (osc[0], osc1Box.getBounds());
    layoutOscControls (osc[1], osc2Box.getBounds());

    auto filterInner = filterBox.getBounds().withTrimmedTop (tidwelTitleHeight + 4).reduced (8, 0);
    // The list takes at most a third of the width, so the three knobs beside it keep the larger
    // part in a narrow box.
    filterType.setBounds (filterInner.getX(), filterInner.getY(), juce::jmin (100, filterInner.getWidth() / 3),
                          juce::jmin (26, filterInner.getHeight()));
    filterInner.removeFromLeft (juce::jmin (filterType.getWidth() + 8, filterInner.getWidth()));
    filterInner.removeFromBottom (juce::jmin (4, filterInner.getHeight()));
    placeKnobs (filterInner, { &cutoffKnob, &resonanceKnob, &envAmountKnob }, tidwelKnobWidth (filterInner.getWidth(), 3, 100), 4);

    for (const auto& [envelope, box] : { std::pair { &ampEnvelope, &ampEnvelopeBox }, std::pair { &filterEnvelope, &filterEnvelopeBox } })
        envelope->setBounds (box->getBounds().withTrimmedTop (tidwelTitleHeight + 4).withTrimmedBottom (4).reduced (8, 0));

    // The 16 is the margin of 8 at both sides. The same width serves the master and output boxes,
    // which keeps the knobs in these boxes equal in size.
    const int pairWidth = tidwelKnobWidth (lfoBox.getWidth() - 16, 2, 88);
    {
        // The lists start 26 below the box's top and are 24 high; the knobs start at 54 and are 66
        // high. They end at 120, which leaves 4 pixels free in a box of 124.
        auto lists = innerFrom (lfoBox, 26, 24);
        const int first = juce::jmax (0, (lists.getWidth() - 4) / 2);
        lfoWave.setBounds (lists.removeFromLeft (first));
        lists.removeFromLeft (juce::jmin (4, lists.getWidth()));
        lfoDest.setBounds (lists);
        placeKnobs (innerFrom (lfoBox, 54, 66), { &lfoRateKnob, &lfoDepthKnob }, pairWidth, 4);
    }

    effectRows().layOut (chorusBox, reverbBox, masterBox, tidwelKnobWidth (chorusBox.getWidth() - 16, 3, 88),
                         tidwelKnobWidth (reverbBox.getWidth() - 16, 3, 88), pairWidth);
    placeKnobs (innerFrom (outputBox, 26, 94), { &gainKnob, &panKnob }, pairWidth, 4);
}

} // namespace orvel
