/*
 * Edits one channel of a drum kit at a time, with the plugin as the owner of the values and the
 * controls as a view of them. A control change writes the whole selected channel through
 * applyChannelToPlugin; showChannel and syncChannelFromPlugin read it back. Both directions
 * address selectedChannel, so edits are committed before it changes, and controls are only re-read
 * after a kit, a random patch or a new node has replaced the stored values. Tune, level and pan go
 * through plugin parameters where these exist, the other values through named channel settings.
 * The two preview curves follow the stored settings, not the knobs.
 */
#include "ui/editors/instruments/QuarroEditorPanel.h"

#include "audio/quarro/QuarroPlugin.h"
#include "composition/nodes/PluginNode.h"
#include "core/project/InternalPluginHelpers.h"
#include "ui/editors/instruments/InstrumentControlRows.h"
#include "ui/editors/instruments/InstrumentControlValues.h"
#include "ui/lookandfeel/CachedFont.h"
#include "ui/editors/instruments/PortraitArt.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"

#include <cmath>

namespace orvel
{

namespace
{
// The position in this list is the stored waveShape value, 0 for Sine up to 3 for Square, so
// reordering the names would relabel existing channels.
const juce::StringArray quarroWaveNames { "Sine", "Tri", "Saw", "Square" };
constexpr int quarroBoxGap = 12;

/** The portrait: a kick's falling sweep and decaying hits on a dark red ground, as PNG bytes. */
juce::MemoryBlock drawQuarroPortrait()
{
    return portraitArt::paintPng (juce::Colour (0xff2b0f14), juce::Colour (0xff6b1e2a), [] (juce::Graphics& g)
    {
        const juce::Colour colours[] = { juce::Colour (0xfff25f5c), juce::Colour (0xffffe066), juce::Colour (0xff70c1b3),
                                         juce::Colour (0xfff7f7f7) };
        // The four hits start at x = 20, 76, 132 and 188, each 12 px lower at the top than the one
        // before; the last one ends at 188 + 52 = 240, inside the 256 px portrait.
        for (int hit = 0; hit < 4; ++hit)
        {
            juce::Path shape;
            const float left = 20.0f + 56.0f * (float) hit, top = 40.0f + 12.0f * (float) hit, bottom = 216.0f;
            shape.startNewSubPath (left, bottom);
            shape.lineTo (left + 4.0f, top);
            shape.quadraticTo (left + 14.0f, bottom - 10.0f, left + 52.0f, bottom);
            g.setColour (colours[hit].withAlpha (0.25f));
            g.fillPath (shape);
            g.setColour (colours[hit]);
            g.strokePath (shape, juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    });
}

InstrumentPortraitInfo quarroPortraitInfo()
{
    // Painted on the first call and kept until the program ends, so the data pointer handed out
    // below stays valid for every panel.
    static const juce::MemoryBlock png = drawQuarroPortrait();
    return { "quarro", png.getData(), (int) png.getSize(), "Quarro instrument portrait" };
}

/** The colour of an own look-and-feel id where it is defined, else the fallback. */
juce::Colour quarroColourOf (const juce::Component& c, int id, juce::Colour fallback)
{
    // The id is tested first because findColour on a look-and-feel that does not define it asserts
    // in debug builds and returns black.
    return c.isColourSpecified (id) || c.getLookAndFeel().isColourSpecified (id) ? c.findColour (id) : fallback;
}

/** Places knobs left to right, each the given width, 4 px apart. */
void placeQuarroKnobs (juce::Rectangle<int> area, std::initializer_list<ParamKnob*> knobs, int width)
{
    instrumentControls::placeKnobs (area, knobs, width, 4);
}
} // namespace

//==============================================================================
float QuarroEditorPanel::DrumShape::getTotalSeconds() const
{
    const float total = a + b + c;
    // The floor of 1 ms lets createCurve divide by the total. A sum that is infinite or not a
    // number also becomes 1 ms.
    return std::isfinite (total) ? juce::jmax (total, 0.001f) : 0.001f;
}

juce::String QuarroEditorPanel::DrumShape::getTimeText() const
{
    const float t = getTotalSeconds();
    // Short times keep one decimal: 0.05 s reads "50.0 ms", while 0.301 s reads "301 ms".
    if (t < 0.1f)
        return juce::String (1000.0 * t, 1) + " ms";
    return juce::String (juce::roundToInt (1000.0 * t)) + " ms";
}

juce::String QuarroEditorPanel::DrumShape::getCaption() const
{
    return pitchMode ? "Pitch sweep / parameter preview" : "Attack / hold / decay / parameter preview";
}

juce::Rectangle<float> QuarroEditorPanel::DrumShape::getCaptionArea() const
{
    // The caption takes the lowest 16 px inside a 12 px margin above and below and 14 px at the
    // sides. At a height of 92 the inner height is 68, so the caption runs from y = 64 to 80.
    const auto bounds = getLocalBounds();
    const int inner = juce::jmax (bounds.getHeight() - 24, 0);
    const int caption = juce::jmin (inner, 16);
    return juce::Rectangle<int> (bounds.getX() + 14, bounds.getY() + 12 + inner - caption, juce::jmax (bounds.getWidth() - 28, 0), caption)
        .toFloat();
}

juce::Rectangle<float> QuarroEditorPanel::DrumShape::getPlotArea() const
{
    // Must use the same margins as getCaptionArea. At a height of 92 the plot is 68 - 16 - 8 = 44
    // px high, from y = 12 to 56. When space is short the caption is served first, then the gap,
    // so the plot shrinks to zero height but never below.
    const auto bounds = getLocalBounds();
    const int inner = juce::jmax (bounds.getHeight() - 24, 0);
    const int caption = juce::jmin (inner, 16);
    const int gap = juce::jmin (8, inner - caption);
    return juce::Rectangle<int> (bounds.getX() + 14, bounds.getY() + 12, juce::jmax (bounds.getWidth() - 28, 0), inner - caption - gap)
        .toFloat();
}

juce::Path QuarroEditorPanel::DrumShape::createCurve (juce::Rectangle<float> plot) const
{
    juce::Path curve;
    // A pitch sweep is drawn as the same diagonal whatever its length; only the time text tells
    // two sweeps apart.
    if (pitchMode)
    {
        curve.startNewSubPath (plot.getTopLeft());
        curve.lineTo (plot.getBottomRight());
        return curve;
    }
    const float total = getTotalSeconds();
    // Each stage is cleaned separately: a negative or non-finite time counts as zero. Together
    // with the cap at 1 below, this keeps the corner points inside the plot.
    const auto clampedTime = [] (float t) { return std::isfinite (t) ? juce::jmax (t, 0.0f) : 0.0f; };
    // Times become fractions of the plot width. With attack 0.1, hold 0.1 and decay 0.2 the total
    // is 0.4, so the peak is reached at 25 % and held until 50 %, and the decay falls over the
    // remaining half.
    const float attackX = plot.getX() + juce::jmin (clampedTime (a) / total, 1.0f) * plot.getWidth();
    const float holdX = plot.getX() + juce::jmin ((clampedTime (a) + clampedTime (b)) / total, 1.0f) * plot.getWidth();
    curve.startNewSubPath (plot.getBottomLeft());
    curve.lineTo (attackX, plot.getY());
    curve.lineTo (holdX, plot.getY());
    curve.lineTo (plot.getBottomRight());
    return curve;
}

void QuarroEditorPanel::DrumShape::paint (juce::Graphics& g)
{
    drawPreviewBackground (g, *this, getLocalBounds());

    const auto plot = getPlotArea();
    const auto curve = createCurve (plot);
    // The filled shape is a closed copy. The curve itself stays open, so the stroke below does not
    // draw a line along the bottom of the plot.
    auto area = curve;
    area.lineTo (plot.getBottomLeft());
    area.closeSubPath();

    const auto thumb = findColour (juce::Slider::thumbColourId);
    g.setColour (thumb.withAlpha (0.09f));
    g.fillPath (area);
    g.setColour (thumb);
    g.strokePath (curve, juce::PathStrokeType (1.8f));

    g.setFont (getCachedFont (0, 11.0f));
    g.setColour (quarroColourOf (*this, OrvelLookAndFeel::secondaryTextColourId, findColour (juce::Label::textColourId).withAlpha (0.65f)));
    g.drawText (getCaption(), getCaptionArea(), juce::Justification::centredLeft, true);
    // The time text sits over the lowest 18 px of the plot, at the right, or over the whole plot
    // when that is lower.
    const float band = juce::jmin (18.0f, plot.getHeight());
    g.drawText (getTimeText(), plot.withTop (plot.getBottom() - band), juce::Justification::centredRight, false);
}

//==============================================================================
QuarroEditorPanel::QuarroEditorPanel (CompositionNode* nodeToShow, InstrumentPortraitPreferences* portraitPreferences)
    : InstrumentEditorPanel (nodeToShow, quarroPortraitInfo(), portraitPreferences)
{
    // Finds the plugin before setupControls labels the channel buttons from it. The call is needed
    // here because virtual calls made in the base constructor do not reach this class.
    pluginRebound();
    setupControls();
    finishSetup();
}

QuarroEditorPanel::~QuarroEditorPanel() = default;

juce::StringArray QuarroEditorPanel::kitNames()
{
    // The index picked in the menu goes to applyQuarroKitPreset as it is, so the order of the
    // names has to follow the numbering of the presets.
    return { "Default Kit", "808 Classic", "909 Analog", "Minimal Techno", "Industrial", "Lo-Fi", "Trap", "Electro" };
}

void QuarroEditorPanel::pluginRebound()
{
    // Null when the node has no plugin or one of another type. Methods that read or write the
    // plugin test this pointer first or rely on their caller having done so.
    drums = dynamic_cast<QuarroPlugin*> (getPlugin());
    updateButtonTexts();
}

void QuarroEditorPanel::updateButtonTexts()
{
    for (int i = 0; i < numChannels; ++i)
        channelButtons[(size_t) i].setButtonText (drums != nullptr ? drums->getChannelName (i) : "Ch " + juce::String (i + 1));
}

void QuarroEditorPanel::setupControls()
{
    // The boxes are added first so that the previews, which are their siblings and not their
    // children, paint in front of them.
    for (auto* box : { &pitchBox, &noiseBox, &amplitudeBox, &toneBox, &channelBox, &masterBox })
        addAndMakeVisible (box);
    addAndMakeVisible (envelopePreview);
    addAndMakeVisible (pitchPreview);

    const auto buttonColour = ThemePalette::getSurfaceColour().brighter (0.05f);
    for (int i = 0; i < numChannels; ++i)
    {
        auto& button = channelButtons[(size_t) i];
        setButtonRole (button, 3);
        button.setColour (juce::TextButton::buttonColourId, buttonColour);
        button.setTooltip ("Channel " + juce::String (i + 1));
        button.setTitle ("Channel " + juce::String (i + 1));
        // The index is captured by value, since the loop variable is gone by the time of a click.
        // selectChannel stores the old channel before it shows the new one.
        button.onClick = [this, i] { selectChannel (i); };
        addAndMakeVisible (button);
    }
    updateButtonTexts();

    const instrumentControls::ListSpec lists[] = { { &waveform, quarroWaveNames, "Oscillator Waveform" } };
    // The list and the channel knobs share one callback that writes the complete channel, so no
    // control needs to know its own key.
    instrumentControls::setUpLists (*this, lists, instrumentControls::TitleTooltip::same, [this] { applyChannelToPlugin(); });

    const instrumentControls::KnobSpec specs[] = {
        { &tuneKnob, -24.0, 24.0, 0.1, 0.0, 0.0, " st", "Oscillator Tune", "Tune", " st", 1 },
        { &sweepKnob, 0.001, 1.0, 0.001, 0.05, 0.08, " s", "Pitch Decay", "Pitch Decay", " s", 2 },
        { &noiseLevelKnob, 0.0, 1.0, 0.01, 0.0, 0.0, "", "Noise Level", "Noise Level", "", 2 },
        { &colorKnob, 200.0, 16000.0, 1.0, 4000.0, 3000.0, " Hz", "Noise Color", "Noise Color", " Hz", 0 },
        { &attackKnob, 0.0, 0.1, 0.001, 0.001, 0.0, " s", "Attack", "Attack", " s", 2 },
        { &holdKnob, 0.0, 0.5, 0.001, 0.0, 0.0, " s", "Hold", "Hold", " s", 2 },
        { &decayKnob, 0.01, 5.0, 0.01, 0.3, 0.3, " s", "Decay", "Decay", " s", 2 },
        { &cutoffKnob, 20.0, 20000.0, 1.0, 8000.0, 2000.0, " Hz", "Filter Cutoff", "Cutoff", " Hz", 0 },
        { &resoKnob, 0.0, 1.0, 0.01, 0.0, 0.0, "", "Filter Resonance", "Resonance", "", 2 },
        { &driveKnob, 0.0, 1.0, 0.01, 0.0, 0.0, "", "Drive", "Drive", "", 2 },
        { &levelKnob, 0.0, 1.0, 0.01, 0.7, 0.0, "", "Channel Level", "Ch Level", "", 2 },
        { &panKnobChannel, -1.0, 1.0, 0.01, 0.0, 0.0, "", "Channel Pan", "Ch Pan", "", 2 },
    };
    instrumentControls::setUpKnobs (*this, specs, instrumentControls::TitleTooltip::same, [this] { applyChannelToPlugin(); });
    // The master level is the kit's, not the selected channel's.
    const instrumentControls::KnobSpec master[] = {
        { &masterKnob, 0.0, 1.0, 0.01, 0.7, 0.0, "", "Master Level", "Master Level", "", 2 },
    };
    instrumentControls::setUpKnobs (*this, master, instrumentControls::TitleTooltip::same, [this] { applyMasterToPlugin(); });

    setupOutputKnobs ({}, {});
    setupHeaderButtons (true);
}

//==============================================================================
engine::AutomatableParameter* QuarroEditorPanel::channelParameter (const char* suffix) const
{
    // Parameter ids count channels from 1 while selectedChannel counts from 0: channel 0 with the
    // suffix "Tune" asks for "ch1Tune". The result can be null, which callers must expect.
    return drums != nullptr ? drums->getParameterByID ("ch" + juce::String (selectedChannel + 1) + suffix) : nullptr;
}

double QuarroEditorPanel::readChannel (const char* key) const
{
    // Needs a non-null drums; syncChannelFromPlugin checks it before calling. The three keys with
    // a parameter are read from it, and fall back to the channel setting of the same key when the
    // parameter is missing.
    const juce::String k (key);
    const char* suffix = k == "tune" ? "Tune" : k == "level" ? "Level" : k == "pan" ? "Pan" : nullptr;
    if (suffix != nullptr)
        if (auto* parameter = channelParameter (suffix))
            return parameter->getCurrentExplicitValue();
    return drums->getChannelSetting (selectedChannel, key);
}

void QuarroEditorPanel::writeChannel (const char* key, const juce::Slider& slider)
{
    // The choice between parameter and setting has to match readChannel, or a knob would write one
    // place and be refreshed from another. Needs a non-null drums as well.
    const juce::String k (key);
    const char* suffix = k == "tune" ? "Tune" : k == "level" ? "Level" : k == "pan" ? "Pan" : nullptr;
    if (suffix != nullptr)
        if (auto* parameter = channelParameter (suffix))
        {
            instrumentControls::writeParameter (*parameter, slider);
            return;
        }
    const double value = slider.getValue();
    // Every knob passes through here on each change, so a setting is written only when its slider
    // no longer shows the stored value. This leaves the untouched ones alone; a non-finite value
    // is dropped.
    if (std::isfinite (value) && ! instrumentControls::sliderShows (slider, drums->getChannelSetting (selectedChannel, key)))
        drums->setChannelSetting (selectedChannel, key, value);
}

void QuarroEditorPanel::applyChannelToPlugin()
{
    if (drums == nullptr)
        return;

    // A list without a selection (a stored shape outside 0..3) keeps the stored value.
    if (const int shape = instrumentControls::selectedIndex (waveform); shape >= 0)
        if ((int) drums->getChannelSetting (selectedChannel, "waveShape") != shape)
            drums->setChannelSetting (selectedChannel, "waveShape", shape);

    // syncChannelFromPlugin holds the same pairs of key and knob. A knob added to only one of the
    // two tables would be stored but not shown, or shown but not stored.
    const std::pair<const char*, ParamKnob*> controls[] = {
        { "tune", &tuneKnob },          { "pitchDecay", &sweepKnob }, { "noiseLevel", &noiseLevelKnob },
        { "noiseColor", &colorKnob },   { "attack", &attackKnob },    { "hold", &holdKnob },
        { "decay", &decayKnob },        { "filterCutoff", &cutoffKnob }, { "filterReso", &resoKnob },
        { "drive", &driveKnob },        { "level", &levelKnob },      { "pan", &panKnobChannel },
    };
    for (const auto& [key, knob] : controls)
        writeChannel (key, knob->slider);

    // Comes after the writes because refreshShapes reads the stored settings and not the knobs.
    refreshShapes();
    // Control changes report false; applyKit and randomize, which replace many values in one step,
    // report true.
    if (onNodeChanged)
        onNodeChanged (false);
}

void QuarroEditorPanel::applyMasterToPlugin()
{
    if (drums == nullptr)
        return;
    // Prefers the parameter and falls back to the plugin's own master level, in the same order as
    // syncChannelFromPlugin reads them.
    if (auto* parameter = drums->getParameterByID ("masterLevel"))
        instrumentControls::writeParameter (*parameter, masterKnob.slider);
    else if (! instrumentControls::sliderShows (masterKnob.slider, drums->masterLevel.load()))
        drums->setMasterLevel (masterKnob.slider.getValue());
    if (onNodeChanged)
        onNodeChanged (false);
}

void QuarroEditorPanel::selectChannel (int index)
{
    if (! juce::isPositiveAndBelow (index, numChannels))
        return;
    // The commit must come before showChannel changes selectedChannel, or the old channel's knob
    // values would be written into the new one. A click on the channel already selected commits
    // nothing and just reads it again.
    if (index != selectedChannel)
        applyChannelToPlugin();
    showChannel (index);
}

void QuarroEditorPanel::showChannel (int index)
{
    // The index is not checked here: selectChannel has tested it, setNode passes 0 and
    // syncFromPlugin passes the current one. Nothing is committed on this path, so edits worth
    // keeping must already be stored.
    selectedChannel = index;
    for (int i = 0; i < numChannels; ++i)
        channelButtons[(size_t) i].setToggleState (i == selectedChannel, juce::dontSendNotification);
    // The target ids contain the channel number, so tune, level and pan need new targets after
    // every switch.
    bindModulationTargets();
    syncChannelFromPlugin();
    refreshShapes();
}

void QuarroEditorPanel::syncChannelFromPlugin()
{
    // Without the drum plugin no control is touched, the node's gain and pan included.
    if (drums == nullptr)
        return;

    instrumentControls::selectIndex (waveform, (int) drums->getChannelSetting (selectedChannel, "waveShape"));
    const std::pair<const char*, ParamKnob*> controls[] = {
        { "tune", &tuneKnob },          { "pitchDecay", &sweepKnob }, { "noiseLevel", &noiseLevelKnob },
        { "noiseColor", &colorKnob },   { "attack", &attackKnob },    { "hold", &holdKnob },
        { "decay", &decayKnob },        { "filterCutoff", &cutoffKnob }, { "filterReso", &resoKnob },
        { "drive", &driveKnob },        { "level", &levelKnob },      { "pan", &panKnobChannel },
    };
    for (const auto& [key, knob] : controls)
        instrumentControls::showValue (knob->slider, readChannel (key));

    const auto* master = drums->getParameterByID ("masterLevel");
    instrumentControls::showValue (masterKnob.slider, master != nullptr ? master->getCurrentExplicitValue() : drums->masterLevel.load());

    // Gain and pan belong to the node and not to the kit, so they are the same whichever channel
    // is selected.
    if (pluginNode != nullptr)
    {
        instrumentControls::showValue (gainKnob.slider, pluginNode->getGainDb());
        instrumentControls::showValue (panKnob.slider, pluginNode->getPan());
    }
}

void QuarroEditorPanel::refreshShapes()
{
    if (drums == nullptr)
        return;
    const auto setting = [this] (const char* key) { return (float) drums->getChannelSetting (selectedChannel, key); };
    const float attack = setting ("attack"), hold = setting ("hold"), decay = setting ("decay"), sweep = setting ("pitchDecay");
    // Written as "not closer than" so that a value that is not a number counts as different; a
    // plain "greater than" test would treat it as unchanged. The tolerance of a millionth is far
    // below the knobs' finest step of 0.001 s.
    const auto differs = [] (float x, float y) { return ! (std::abs (x - y) < 1.0e-6f); };

    auto& e = envelopePreview;
    // Repaints only when a value or the mode has changed, which keeps repeated calls from
    // refreshLiveDisplays cheap.
    if (differs (e.a, attack) || differs (e.b, hold) || differs (e.c, decay) || e.pitchMode)
    {
        e.a = attack;
        e.b = hold;
        e.c = decay;
        e.pitchMode = false;
        e.repaint();
    }

    auto& p = pitchPreview;
    if (differs (p.a, 0.0f) || differs (p.b, 0.0f) || differs (p.c, sweep) || ! p.pitchMode)
    {
        p.a = 0.0f;
        // The sweep is the only time set here, so with the other two at zero the preview's text is
        // the pitch decay itself: 0.05 s shows as "50.0 ms".
        p.c = sweep;
        p.pitchMode = true;
        p.repaint();
    }
}

void QuarroEditorPanel::syncFromPlugin()
{
    // Re-reads the selected channel: the channel stays, so nothing is committed.
    showChannel (selectedChannel);
}

void QuarroEditorPanel::refreshLiveDisplays()
{
    // Lets the curves follow settings changed outside this panel. The knobs are not re-read here;
    // that is left to syncFromPlugin.
    if (drums != nullptr)
        refreshShapes();
}

void QuarroEditorPanel::bindModulationTargets()
{
    // Cleared first, or the previous channel's targets would stay registered beside the new ones.
    // For channel index 2 the tune knob is then bound to ":plugin:ch3Tune". Knobs that write plain
    // channel settings are not registered.
    clearModulatedKnobs();
    const auto prefix = ":plugin:ch" + juce::String (selectedChannel + 1);
    addModulatedKnob (tuneKnob, prefix + "Tune");
    addModulatedKnob (levelKnob, prefix + "Level");
    addModulatedKnob (panKnobChannel, prefix + "Pan");
    addModulatedKnob (masterKnob, ":plugin:masterLevel");
}

void QuarroEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    // Null for a node of another type, in which case the gain and pan knobs are left as they are.
    // It is set before showChannel at the end, which reads the node's values through it.
    pluginNode = dynamic_cast<PluginNode*> (newNode);
    rebindPlugin();
    if (drums != nullptr)
        updateButtonTexts();
    // After a preset load or scene recall the controls still show what was there before: they
    // are read again, never committed over what was just restored.
    showChannel (0);
}

//==============================================================================
void QuarroEditorPanel::showPresets()
{
    showPresetMenu (kitNames(), [this] (int index) { applyKit (index); });
}

void QuarroEditorPanel::applyKit (int index)
{
    // An index outside the kits or a missing plugin changes nothing and reports no edit.
    if (drums == nullptr || ! juce::isPositiveAndBelow (index, numQuarroKits))
        return;
    applyQuarroKitPreset (drums, index);
    // The channel names are read again after the preset, and the controls are re-read rather than
    // applied, so their old values cannot overwrite the new kit.
    updateButtonTexts();
    syncChannelFromPlugin();
    if (onNodeChanged)
        onNodeChanged (true);
}

void QuarroEditorPanel::randomize()
{
    if (drums == nullptr)
        return;

    // Changes the selected channel only. nextFloat returns values from 0 up to but not including
    // 1, so each line below reads as a lowest value plus a span. Each draw is its own statement,
    // and reordering them would give another result from the same generator state.
    auto random = makeRandom();
    auto r = [&random] { return random.nextFloat(); };
    const int ch = selectedChannel;
    auto store = [this, ch] (const char* key, double value) { drums->setChannelSetting (ch, key, value); };
    // Tune, level and pan change only through their parameters.
    auto set = [this] (const char* suffix, float value)
    {
        // A channel without this parameter keeps its old value; there is no fallback to the
        // channel setting here.
        if (auto* parameter = channelParameter (suffix))
            parameter->setParameter (value, juce::sendNotification);
    };

    store ("waveShape", random.nextInt (4));
    // From -12 to +24 semitones, narrower than the knob's -24 to +24; a draw of 0.5 gives -12 + 18
    // = +6.
    set ("Tune", -12.0f + 36.0f * r());
    store ("pitchDecay", 0.001f + 0.299f * r());
    store ("noiseLevel", r());
    store ("noiseColor", 1000.0f + 11000.0f * r());
    store ("attack", 0.02f * r());
    store ("hold", 0.1f * r());
    // Between 0.03 s and 1.5 s, well inside the knob's 0.01 to 5 s.
    store ("decay", 0.03f + 1.47f * r());
    store ("filterCutoff", 1000.0f + 19000.0f * r());
    store ("filterReso", 0.6f * r());
    store ("drive", 0.7f * r());
    // The level stays between 0.4 and 0.9, and the pan below within half of the way to either
    // side.
    set ("Level", 0.4f + 0.5f * r());
    set ("Pan", r() - 0.5f);

    // The master level, the other channels, the node's gain and its pan stay as they are.
    syncChannelFromPlugin();
    if (onNodeChanged)
        onNodeChanged (true);
}

//==============================================================================
int QuarroEditorPanel::getPreferredHeight()
{
    // Before the first layout the width is zero, and the widest arrangement is assumed.
    int w = getWidth();
    if (w <= 0)
        w = 1200;
    // The limits at 800 and 1100 px must match resized. Below 1100 the bottom boxes need a second
    // row, 104 + 12 = 116 px more than 464, which gives 580. Below 800 the second row of channel
    // buttons adds 36 px and the stacked amplitude box 228 + 12, which gives 856.
    if (w <= 799)
        return 856;
    if (w <= 1099)
        return 580;
    return 464;
}

void QuarroEditorPanel::resized()
{
    NodeEditorPanel::resized();
    layoutHeaderButtons();

    const int panelWidth = getWidth();
    auto content = getContentBounds().reduced (8);
    const int width = content.getWidth();
    // Both helpers take no more than is left, so in a panel that is too low the later rows end up
    // with zero height instead of overlapping the earlier ones.
    auto take = [&content] (int height) { return content.removeFromTop (juce::jmin (height, content.getHeight())); };
    auto gap = [&content] { content.removeFromTop (juce::jmin (quarroBoxGap, content.getHeight())); };

    // Channel buttons: one row of eight, or two rows of four below 800 px.
    const bool wide = panelWidth >= 800;
    auto buttons = take (wide ? 36 : 72);
    const int perRow = wide ? 8 : 4;
    // The subtracted amounts are the 12 px gaps: seven make 84, three make 36. A width of 884
    // gives buttons of 100 px, and the eighth runs from 784 to 884.
    const int buttonWidth = juce::jmax (0, wide ? (width - 84) / 8 : (width - 36) / 4);
    for (int i = 0; i < numChannels; ++i)
    {
        const int row = i / perRow, column = i % perRow;
        // Rows are 36 px apart and a button is at most 32 px high, which leaves 4 px between two
        // rows.
        channelButtons[(size_t) i].setBounds (buttons.getX() + column * (buttonWidth + 12), buttons.getY() + row * 36, buttonWidth,
                                              juce::jmin (32, juce::jmax (0, buttons.getHeight() - row * 36)));
    }

    gap();
    auto main = take (228);
    // A hidden portrait gives up its column of up to 128 px and the gap after it, so the boxes
    // beside it grow.
    const bool showPortrait = portrait.shouldBeVisible();
    portrait.setVisible (showPortrait);
    if (showPortrait)
    {
        auto slot = main.removeFromLeft (juce::jmin (128, main.getWidth()));
        portrait.setBounds (slot.withSizeKeepingCentre (slot.getWidth(), juce::jmin (128, slot.getHeight())));
        main.removeFromLeft (juce::jmin (quarroBoxGap, main.getWidth()));
    }
    else
    {
        portrait.setBounds ({});
    }
    if (wide)
    {
        const int each = juce::jmax (0, (main.getWidth() - quarroBoxGap) / 2);
        pitchBox.setBounds (main.removeFromLeft (each));
        main.removeFromLeft (juce::jmin (quarroBoxGap, main.getWidth()));
        // Uses the width of the first box again instead of all that is left, so both stay equal at
        // odd sizes: 1001 px gives two boxes of 494 with one pixel unused.
        amplitudeBox.setBounds (main.withWidth (juce::jmin (each, main.getWidth())));
    }
    else
    {
        pitchBox.setBounds (main);
        gap();
        // Taken from the full content and not from the row above, so this box also runs underneath
        // the portrait.
        amplitudeBox.setBounds (take (228));
    }

    gap();
    juce::Component* const bottom[] = { &noiseBox, &toneBox, &channelBox, &masterBox };
    instrumentControls::layOutBoxRows (content, bottom, panelWidth >= 1100 ? 4 : 2, 104, quarroBoxGap);

    // Inside "Pitch" and "Amplitude": the preview under the title band, then the controls.
    const auto previewArea = [] (const SectionBlock& box, DrumShape& preview)
    {
        // Works in the panel's coordinates, since the controls are not children of the box. It
        // places the preview as a side effect and returns the area 8 px below it, which is empty
        // when the box is too low.
        const auto b = box.getBounds();
        const int v = juce::jmax (0, b.getWidth() - 16);
        const int top = b.getY() + SectionBlock::headerHeight + 4;
        preview.setBounds (b.getX() + 8, top, v, juce::jmin (92, juce::jmax (0, b.getBottom() - top)));
        const int controlsTop = preview.getBottom() + 8;
        return juce::Rectangle<int> (b.getX() + 8, controlsTop, v, juce::jmax (0, b.getBottom() - controlsTop));
    };

    auto pitchControls = previewArea (pitchBox, pitchPreview);
    // The list gets a third of the row, at most 120 px, and the knobs share the rest. A row of 300
    // px gives a list of 100 and, after the 8 px gap, two knobs of (192 - 4) / 2 = 94 px.
    const int listWidth = juce::jmin (pitchControls.getWidth() / 3, 120);
    waveform.setBounds (pitchControls.getX(), pitchControls.getY(), listWidth, juce::jmin (26, pitchControls.getHeight()));
    pitchControls.removeFromLeft (juce::jmin (listWidth + 8, pitchControls.getWidth()));
    placeQuarroKnobs (pitchControls, { &tuneKnob, &sweepKnob }, juce::jlimit (1, 112, (pitchControls.getWidth() - 4) / 2));

    auto amplitudeControls = previewArea (amplitudeBox, envelopePreview);
    placeQuarroKnobs (amplitudeControls, { &attackKnob, &holdKnob, &decayKnob }, juce::jlimit (1, 104, (amplitudeControls.getWidth() - 8) / 3));

    const auto knobRow = [] (const SectionBlock& box)
    {
        const auto b = box.getBounds();
        // Starts 26 px down, below the title, and is up to 74 px high, which leaves 4 px free in a
        // box of 104 px.
        return juce::Rectangle<int> (b.getX() + 8, b.getY() + 26, juce::jmax (0, b.getWidth() - 16), juce::jmin (74, juce::jmax (0, b.getHeight() - 26)));
    };
    // Measured once for each number of knobs, so the noise and tone boxes get equal knobs, as do
    // the channel and master boxes. The 4 and 8 are the gaps between two and three knobs, and the
    // lower limit of 1 keeps the width positive in a very narrow panel.
    const int pairWidth = juce::jlimit (1, 88, (knobRow (noiseBox).getWidth() - 4) / 2);
    const int tripleWidth = juce::jlimit (1, 88, (knobRow (channelBox).getWidth() - 8) / 3);
    placeQuarroKnobs (knobRow (noiseBox), { &noiseLevelKnob, &colorKnob }, pairWidth);
    placeQuarroKnobs (knobRow (toneBox), { &cutoffKnob, &resoKnob }, pairWidth);
    placeQuarroKnobs (knobRow (channelBox), { &driveKnob, &levelKnob, &panKnobChannel }, tripleWidth);
    placeQuarroKnobs (knobRow (masterBox), { &masterKnob, &gainKnob, &panKnob }, tripleWidth);
}

} // namespace orvel
