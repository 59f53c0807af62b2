/*
 * Builds and runs the editing surface of a built-in effect node: controls chosen by effectId, plus
 * gain and pan of the node itself. Some controls are bound to an automatable parameter and others
 * to a named setting read and written through helper functions. An edit goes from the control's
 * handler to the plug-in or node and then to report; values come back silently through
 * syncFromPlugin, while refreshLiveValues follows moving parameters and a replaced plug-in.
 * takeNodePlugin has to run before buildControlsForType, because the controls bind to the plug-in
 * it fetched. resized finds the knobs by caption.
 */
#include "ui/editors/effects/InternalEffectEditorPanel.h"

#include "composition/nodes/PluginNode.h"
#include "core/project/InternalEffectPresets.h"
#include "ui/editors/InstrumentEditorPanel.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"

#include <cmath>
#include <limits>

namespace orvel
{

namespace
{
// Ratios are stored as 1/N, so this upper end is the gentlest setting, 1 / 0.95 or about 1.05:1,
// and 0 stands for an infinite ratio.
constexpr double ratioTop = 0.95;

/** Section titles and the description line of each effect kind. */
struct EffectTexts
{
    // The id is compared with effectId, so it has to be spelled like the ids tested in
    // buildControlsForType and resized.
    const char* id;
    const char* section1;
    const char* section2;
    const char* description;
};

// The eq row has empty section titles because resized hides both sections for that effect and
// shows the four band boxes instead.
const EffectTexts effectTexts[] = {
    { "reverb", "Space", "Balance", "Shape a space around the sound" },
    { "delay", "Echo", "Balance", "Set the time and the length of the echo trail" },
    { "eq", "", "", "Four bands / low shelf, two peak filters and high shelf" },
    { "compressor", "Compression", "Timing & makeup", "Control dynamics, then shape the movement" },
    { "chorus", "Movement", "Stereo & blend", "Add movement and stereo depth" },
    { "phaser", "Sweep", "Resonance", "Sweep the tone with a resonant phase effect" },
    { "filter", "Tone", "Filter mode", "Choose the frequency range to retain" },
    { "utility", "Stereo image", "Channel operations", "Trim level, adjust the image and manage polarity" },
};

// An id outside the table gives null, in which case the constructor leaves the titles and the
// description unset.
const EffectTexts* findTexts (const juce::String& id)
{
    for (const auto& t : effectTexts)
        if (id == t.id)
            return &t;
    return nullptr;
}

// These are the texts stored for the filter mode, indexed by combo box id minus 1. syncFromPlugin
// compares against the same spellings, so both places have to change together.
const char* const modeTexts[] = { "lowpass", "highpass", "bandpass" };
// The order is that of bandBoxes and of the knob groups in resized: index 0 is the lowest band and
// index 3 the highest.
const char* const bandTitles[] = { "Low shelf", "Low mid", "High mid", "High shelf" };

/** Each channel c becomes 255 - (255 - c) / (1 + amount); alpha stays. */
juce::Colour brightenedBy (juce::Colour c, float amount)
{
    // The distance to 255 shrinks, so a channel can't overshoot for a positive amount: with 0.15,
    // a channel of 100 becomes 255 - 155 / 1.15, about 120, and 255 stays 255.
    auto lift = [amount] (juce::uint8 v) { return (juce::uint8) juce::roundToInt (255.0f - (255.0f - (float) v) / (1.0f + amount)); };
    return juce::Colour (lift (c.getRed()), lift (c.getGreen()), lift (c.getBlue()), c.getAlpha());
}
} // namespace

//==============================================================================
InternalEffectEditorPanel::InternalEffectEditorPanel (CompositionNode* nodeToShow)
    : NodeEditorPanel (nodeToShow),
      pluginNode (dynamic_cast<PluginNode*> (nodeToShow))
{
    // For a node that is not a PluginNode the id stays empty and matches none of the effect
    // branches.
    if (pluginNode != nullptr)
        effectId = pluginNode->internalType;
    takeNodePlugin();

    buildControlsForType();
    setupOutputRow();
    setupHeaderButtons();
    InstrumentEditorPanel::styleHeaderButtons (presetsButton, randomizeButton);

    // The boxes are added after the controls and would cover them, so they are sent to the back as
    // frames behind the knobs.
    for (auto* box : { &section1, &section2, &outputBox })
    {
        addAndMakeVisible (box);
        box->toBack();
    }
    for (size_t i = 0; i < bandBoxes.size(); ++i)
    {
        bandBoxes[i].setTitle (bandTitles[i]);
        addAndMakeVisible (bandBoxes[i]);
        bandBoxes[i].toBack();
    }

    if (const auto* texts = findTexts (effectId))
    {
        section1.setTitle (texts->section1);
        section2.setTitle (texts->section2);
        descriptionLabel.setText (texts->description, juce::dontSendNotification);
    }
    descriptionLabel.setFont (OrvelLookAndFeel::getFont (1, 14.0f));
    addAndMakeVisible (descriptionLabel);

    // The toggles, the mode list and the output knobs were created without the stored values, so
    // they are filled in here before the panel is shown.
    syncFromPlugin();
    // Subscribing comes last, so a frame callback finds the controls already built. The destructor
    // undoes it so that the clock keeps no pointer to a destroyed panel.
    UiFrameClock::Pump::instance().subscribe (this, frameRate);
}

InternalEffectEditorPanel::~InternalEffectEditorPanel()
{
    UiFrameClock::Pump::instance().unsubscribe (this);
}

void InternalEffectEditorPanel::takeNodePlugin()
{
    // The plug-in is kept as a member, not fetched on each use, so that refreshLiveValues can
    // compare it with the node's current one and notice a replacement.
    plugin = pluginNode != nullptr ? pluginNode->getPlugin() : nullptr;
}

engine::AutomatableParameter::Ptr InternalEffectEditorPanel::parameter (const char* id) const
{
    // The result is null without a plug-in or when the plug-in has no parameter of that id.
    // addParamKnob and addToggle accept null and leave the control out.
    return plugin != nullptr ? plugin->getAutomatableParameterByID (id) : nullptr;
}

// Handlers of single controls pass false, while presets and randomizing pass true because they
// change many values in one finished step.
void InternalEffectEditorPanel::report (bool snapshotNow)
{
    if (onNodeChanged)
        onNodeChanged (snapshotNow);
}

//==============================================================================
juce::String InternalEffectEditorPanel::ratioText (double value)
{
    // The stored value is inverted for display: 0.25 reads 4.00:1 and 0.002 reads 500.00:1. From
    // 0.001 down the text is INF, which also keeps the division away from zero.
    if (value > 0.001)
        return juce::String (1.0 / value, 2) + ":1";
    return "INF:1";
}

double InternalEffectEditorPanel::ratioFromText (const juce::String& text)
{
    // The infinite case is recognised before any number is parsed, so the INF:1 written by
    // ratioText comes back as 0.
    if (text.containsIgnoreCase ("inf") || text.contains (juce::CharPointer_UTF8 ("\xe2\x88\x9e")))
        return 0.0;
    // Parsing takes the leading number and ignores the rest, so both 4 and 4:1 give x = 4 and a
    // stored ratio of 0.25.
    const double x = text.trim().getDoubleValue();
    // "nan" reads as a number here; whatever is not a positive finite number means no limit.
    if (! std::isfinite (x) || x <= 0.0)
        return 0.0;
    // Inputs close to or below 1 end at ratioTop: 1:1 gives an inverse of 1.0, which is limited to
    // 0.95. A tiny positive x can make the inverse overflow to infinity, and that ends at ratioTop
    // too.
    const double inverse = 1.0 / x;
    return std::isfinite (inverse) ? juce::jmin (ratioTop, inverse) : ratioTop;
}

//==============================================================================
void InternalEffectEditorPanel::clearControls()
{
    // The list of modulated knobs is emptied first because it refers to knobs that are destroyed a
    // few lines further down.
    clearModulatedKnobs();
    for (auto& k : knobs)
        removeKnob (k.knob.get());
    knobs.clear();
    toggles.clear();
    modeLabel.reset();
    modeList.reset();
}

void InternalEffectEditorPanel::buildControlsForType()
{
    // Old controls go even if no new ones can be built, so that none remains bound to a plug-in
    // the panel has let go.
    clearControls();
    // Without a plug-in of the effect's type Randomize would change nothing.
    const bool usable = isInternalEffectPlugin (plugin.get(), effectId);
    randomizeButton.setEnabled (usable);
    if (! usable)
        return;

    // The numbers passed to the add functions are minimum, maximum, step and default. The default
    // is the knob's reset value; the position shown at first comes from the plug-in. Captions
    // serve as lookup keys in resized, so renaming one here requires the same change there.
    if (effectId == "reverb")
    {
        addParamKnob (parameter ("room size"), "Room Size", 0, 1, 0.01, 0.5, "Size of the simulated space");
        addParamKnob (parameter ("damping"), "Damp", 0, 1, 0.01, 0.5, "High-frequency damping of the reverb tail");
        addParamKnob (parameter ("wet level"), "Wet", 0, 1, 0.01, 0.33, "Reverb level");
        addParamKnob (parameter ("dry level"), "Dry", 0, 1, 0.01, 1, "Direct signal level");
        addParamKnob (parameter ("width"), "Width", 0, 1, 0.01, 1, "Stereo width of the reverb");
    }
    else if (effectId == "delay")
    {
        addParamKnob (parameter ("feedback"), "Feedback", -30, 0, 0.1, -12, "Regeneration - how long echoes repeat", " dB");
        addParamKnob (parameter ("mix proportion"), "Mix", 0, 1, 0.01, 0.3, "Dry/wet balance");
        // Length is a named setting, not an automatable parameter, so it goes through
        // addCachedKnob. The final 200 puts 200 ms at half travel, which gives short delays more
        // room in the 1 to 2000 range.
        addCachedKnob ("Length", "length", 1, 2000, 1, 250, "Delay time in milliseconds", " ms", 200);
    }
    else if (effectId == "eq")
    {
        // The first three strings are parameter ids that the plug-in is searched for, so they have
        // to keep its spelling even though the boxes on screen use other band names.
        addEqBand ("Low-pass freq", "Low-pass gain", "Low-pass Q", "Lo", "Low", 80);
        addEqBand ("Mid freq 1", "Mid gain 1", "Mid Q 1", "M1", "Mid 1", 500);
        addEqBand ("Mid freq 2", "Mid gain 2", "Mid Q 2", "M2", "Mid 2", 2000);
        addEqBand ("High-pass freq", "High-pass gain", "High-pass Q", "Hi", "High", 8000);
    }
    else if (effectId == "compressor")
    {
        addParamKnob (parameter ("threshold"), "Threshold", 0.01, 1, 0.01, 1, "Level where compression starts");
        // addParamKnob returns null when the parameter is missing, so the reversal is applied only
        // to a knob that was really created.
        if (auto* ratio = addParamKnob (parameter ("ratio"), "Ratio", 0, ratioTop, 0.001, 0.5,
                                        "Compression amount above the threshold"))
            makeRatioKnobReversed (*ratio);
        // Half travel is at 20 ms here and at 100 ms for Release, because a linear knob would
        // squeeze the short times into a small part of the turn.
        addParamKnob (parameter ("attack"), "Attack", 0.3, 200, 0.1, 10, "How fast compression engages", " ms", 20);
        addParamKnob (parameter ("release"), "Release", 10, 1000, 1, 100, "How fast compression lets go", " ms", 100);
        addParamKnob (parameter ("output gain"), "Output", -20, 20, 0.1, 0, "Makeup gain after compression", " dB");
    }
    else if (effectId == "chorus")
    {
        // All four chorus controls are named settings, so they get no modulation display and are
        // skipped by the per-frame update.
        addCachedKnob ("Depth", "depthMs", 0, 20, 0.1, 3, "Modulation depth", " ms");
        addCachedKnob ("Width", "width", 0, 1, 0.01, 0.5, "Stereo width");
        addCachedKnob ("Speed", "speedHz", 0.1, 10, 0.01, 1, "Modulation rate", " Hz");
        addCachedKnob ("Mix", "mixProportion", 0, 1, 0.01, 0.3, "Dry/wet balance");
    }
    else if (effectId == "phaser")
    {
        addCachedKnob ("Depth", "depth", 0, 1, 0.01, 0.5, "Sweep depth");
        addCachedKnob ("Rate", "rate", 0.1, 10, 0.01, 1, "Sweep rate", " Hz");
        addCachedKnob ("Feedback", "feedback", 0, 0.95, 0.01, 0.5, "Resonance of the sweep");
    }
    else if (effectId == "filter")
    {
        // The default equals the top of the range. Half travel is at 2000 Hz; on a linear scale
        // that frequency would sit at about 9 percent of the turn.
        addParamKnob (parameter ("frequency"), "Frequency", 10, 22000, 1, 22000, "Cutoff frequency", " Hz", 2000);
        addModeList();
    }
    else if (effectId == "utility")
    {
        addParamKnob (parameter ("utilGain"), "Gain", -24, 24, 0.1, 0, "Level trim", " dB");
        addParamKnob (parameter ("utilWidth"), "Width", 0, 2, 0.01, 1, "Stereo width (1 = unchanged, 0 = mono)");
        addParamKnob (parameter ("utilBalance"), "Balance", -1, 1, 0.01, 0, "Attenuates the opposite side");
        addToggle ("utilMono", "Mono", "Sum both channels to mono");
        addToggle ("utilSwap", "Swap", "Swap left and right channels");
        addToggle ("utilInvertL", juce::String (juce::CharPointer_UTF8 ("\xc3\x98 L")), "Invert left channel polarity");
        addToggle ("utilInvertR", juce::String (juce::CharPointer_UTF8 ("\xc3\x98 R")), "Invert right channel polarity");
    }

    // This runs after the branches so that every knob gets its value label, whichever effect was
    // built.
    for (auto& k : knobs)
        k.knob->setShowValueLabel (true);
}

// Gain and pan belong to the node and not to the effect, so they are set up once and survive a
// rebuild of the effect's controls.
void InternalEffectEditorPanel::setupOutputRow()
{
    gainKnob.setup ({}, PluginNode::minGainDb, PluginNode::maxGainDb, 0.1, 0.0);
    gainKnob.slider.setTextValueSuffix (" dB");
    gainKnob.slider.setTitle ("Gain");
    gainKnob.slider.onValueChange = [this]
    {
        // The node is looked up through the member when the knob moves, since setNode can replace
        // it or leave it null while these two knobs stay.
        if (pluginNode != nullptr)
            pluginNode->setGainDb ((float) gainKnob.slider.getValue());
        report (false);
    };
    addAndMakeVisible (gainKnob);

    panKnob.setup ({}, -1.0, 1.0, 0.01, 0.0);
    panKnob.slider.setTitle ("Pan");
    panKnob.slider.onValueChange = [this]
    {
        if (pluginNode != nullptr)
            pluginNode->setPan ((float) panKnob.slider.getValue());
        report (false);
    };
    addAndMakeVisible (panKnob);

    setupSliderReadout (gainKnob.slider, "Gain", " dB", 1);
    setupSliderReadout (panKnob.slider, "Pan", {}, 2);
    gainKnob.setShowValueLabel (true);
    panKnob.setShowValueLabel (true);
}

void InternalEffectEditorPanel::setupHeaderButtons()
{
    randomizeButton.setColour (juce::TextButton::buttonColourId, ThemePalette::getAccentColour().withAlpha (0.3f));
    randomizeButton.setTooltip ("Randomize parameters");
    randomizeButton.setTitle ("Randomize");
    randomizeButton.onClick = [this] { randomize(); };
    addAndMakeVisible (randomizeButton);

    presetsButton.setColour (juce::TextButton::buttonColourId, brightenedBy (ThemePalette::getSurfaceColour(), 0.15f));
    presetsButton.setTooltip ("Save or load presets");
    presetsButton.setTitle ("Presets");
    presetsButton.onClick = [this] { showPresetMenu(); };
    addAndMakeVisible (presetsButton);
}

// Does the setup shared by parameter and setting knobs. The caller creates the BoundKnob, passes
// the starting value and installs the change handler afterwards.
ParamKnob& InternalEffectEditorPanel::placeKnob (BoundKnob& bound, double minimum, double maximum, double step, double value,
                                                 double defaultValue, const juce::String& tooltip, const juce::String& suffix,
                                                 double skewMidPoint)
{
    auto& k = *bound.knob;
    k.setCaption (bound.caption);
    k.setup (tooltip, minimum, maximum, step, value);
    k.setDefaultValue (defaultValue);
    k.slider.setTitle (bound.caption);
    if (suffix.isNotEmpty())
        k.slider.setTextValueSuffix (suffix);
    // The skew is applied after setup because JUCE computes it from the slider's current minimum
    // and maximum. A midpoint of 0 or less leaves the knob linear.
    if (skewMidPoint > 0.0)
        k.slider.setSkewFactorFromMidPoint (skewMidPoint);
    return k;
}

ParamKnob* InternalEffectEditorPanel::addParamKnob (engine::AutomatableParameter::Ptr param, const juce::String& caption,
                                                    double minimum, double maximum, double step, double defaultValue,
                                                    const juce::String& tooltip, const juce::String& suffix, double skewMidPoint)
{
    // A missing parameter simply yields no knob; the layout copes, since knobsByCaption skips
    // captions it can't find.
    if (param == nullptr)
        return nullptr;

    // A parameter knob is stored with an empty setting name. syncFromPlugin tells the two kinds
    // apart by whether the parameter is null.
    knobs.push_back ({ std::make_unique<ParamKnob> (juce::String(), juce::String()), caption, param, {} });
    auto& bound = knobs.back();
    auto& k = placeKnob (bound, minimum, maximum, step, param->getCurrentValue(), defaultValue, tooltip, suffix, skewMidPoint);
    // The handler captures the knob's own address and not the reference into the vector: a later
    // push_back may move the vector's entries, while the knob owned by the unique_ptr stays where
    // it is.
    auto* knob = &k;
    k.slider.onValueChange = [this, knob, param]
    {
        // The handler holds its own counted pointer to the parameter, so the parameter object
        // stays alive as long as the knob can be turned.
        param->setParameter ((float) knob->slider.getValue(), juce::sendNotification);
        report (false);
    };
    addAndMakeVisible (k);
    setupSliderReadout (k.slider, caption, suffix, 2);
    // The key combines a fixed prefix with the parameter's id, not its caption, and ties the knob
    // to that parameter's modulation.
    addModulatedKnob (k, ":plugin:" + param->getParameterID());
    return knob;
}

ParamKnob* InternalEffectEditorPanel::addCachedKnob (const juce::String& caption, const juce::String& setting, double minimum,
                                                     double maximum, double step, double defaultValue,
                                                     const juce::String& tooltip, const juce::String& suffix, double skewMidPoint)
{
    // The plug-in must not be null here; buildControlsForType gets this far only after its check
    // of the plug-in has passed.
    const auto stored = readInternalEffectSetting (*plugin, setting);
    // A setting that was never stored shows the default, and the default is not written back: the
    // setting stays absent until the user turns the knob.
    const double value = stored.isVoid() ? defaultValue : (double) stored;

    knobs.push_back ({ std::make_unique<ParamKnob> (juce::String(), juce::String()), caption, nullptr, setting });
    auto& bound = knobs.back();
    auto& k = placeKnob (bound, minimum, maximum, step, value, defaultValue, tooltip, suffix, skewMidPoint);
    auto* knob = &k;
    k.slider.onValueChange = [this, knob, setting]
    {
        // The handler uses the plug-in held when the knob is turned, not one captured at creation,
        // hence the repeated null check.
        if (plugin != nullptr)
            writeInternalEffectSetting (*plugin, setting, (float) knob->slider.getValue());
        report (false);
    };
    addAndMakeVisible (k);
    setupSliderReadout (k.slider, caption, suffix, 2);
    return knob;
}

void InternalEffectEditorPanel::addEqBand (const char* freqId, const char* gainId, const char* qId, const juce::String& shortName,
                                           const juce::String& longName, double defaultFrequency)
{
    // The short name forms the lookup key: Lo gives Lo Freq, Lo Gain and Lo Q, which resized asks
    // for literally. Half travel is at 1000 Hz.
    addParamKnob (parameter (freqId), shortName + " Freq", 20, 20000, 1, defaultFrequency, longName + " band frequency", " Hz", 1000);
    addParamKnob (parameter (gainId), shortName + " Gain", -20, 20, 0.1, 0, longName + " band boost/cut", " dB");
    addParamKnob (parameter (qId), shortName + " Q", 0.1, 4, 0.01, 0.7, longName + " band width (higher = narrower)");
}

// Expects a knob that already has its value, range and default. The mapping is mirrored: the left
// end stores 0.95 (about 1.05:1), the middle 0.475 (2.11:1) and the right end 0 (INF:1).
void InternalEffectEditorPanel::makeRatioKnobReversed (ParamKnob& knob)
{
    // The knob turns towards more compression: full travel is the smallest stored ratio (1/N).
    juce::NormalisableRange<double> reversed (
        0.0, ratioTop,
        [] (double, double, double t) { return ratioTop - ratioTop * t; },
        [] (double, double, double v) { return (ratioTop - v) / ratioTop; },
        [] (double, double, double v) { return juce::jlimit (0.0, ratioTop, std::round (v * 1000.0) / 1000.0); });
    // The value is taken before the range is replaced and set again afterwards without
    // notification, so the knob moves to its mirrored position without writing to the parameter.
    const double value = knob.slider.getValue();
    knob.slider.setNormalisableRange (reversed);
    knob.slider.setValue (value, juce::dontSendNotification);
    knob.slider.textFromValueFunction = [] (double v) { return ratioText (v); };
    knob.slider.valueFromTextFunction = [] (const juce::String& text) { return ratioFromText (text); };
    // Replacing the text functions does not change the value, so the displayed text has to be
    // refreshed explicitly.
    knob.slider.updateText();
    knob.setShowValueLabel (true);
}

void InternalEffectEditorPanel::addToggle (const char* parameterId, const juce::String& caption, const juce::String& tooltip)
{
    // As with the knobs, a parameter the plug-in lacks leaves out the toggle, and the others move
    // up in the layout.
    auto param = parameter (parameterId);
    if (param == nullptr)
        return;
    toggles.push_back ({ std::make_unique<juce::ToggleButton> (caption), param });
    auto* button = toggles.back().button.get();
    button->setTooltip (tooltip);
    button->setTitle (caption);
    button->onClick = [this, button, param]
    {
        // The two states are written as 1 and 0; syncFromPlugin reads anything from 0.5 up as on.
        param->setParameter (button->getToggleState() ? 1.0f : 0.0f, juce::sendNotification);
        report (false);
    };
    addAndMakeVisible (*button);
}

void InternalEffectEditorPanel::addModeList()
{
    modeLabel = std::make_unique<juce::Label> (juce::String(), "Mode");
    modeLabel->setFont (OrvelLookAndFeel::getFont (2, 10.0f));
    modeLabel->setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
    modeLabel->setJustificationType (juce::Justification::centredTop);
    addAndMakeVisible (*modeLabel);

    modeList = std::make_unique<juce::ComboBox>();
    // The ids 1 to 3 follow the order of modeTexts, so inserting an entry means changing that
    // table and both conversions as well.
    modeList->addItem ("Low Pass", 1);
    modeList->addItem ("High Pass", 2);
    modeList->addItem ("Band Pass", 3);
    modeList->setTooltip ("Filter type");
    modeList->setTitle ("Filter Mode");
    modeList->onChange = [this]
    {
        // Id 0 means no selection, which is how an unrecognised stored mode is shown. Returning
        // keeps that text from being replaced by a guess.
        const int id = modeList->getSelectedId();
        if (id == 0)
            return;
        // The id maps to the table index: 1 gives lowpass, 2 highpass and 3 bandpass.
        if (plugin != nullptr)
            writeInternalEffectSetting (*plugin, "mode", modeTexts[id == 3 ? 2 : (id == 2 ? 1 : 0)]);
        report (false);
    };
    addAndMakeVisible (*modeList);
}

//==============================================================================
ParamKnob* InternalEffectEditorPanel::findKnob (const juce::String& caption) const
{
    // Captions act as keys within one effect. Depth and Width occur in several effects, which
    // causes no clash because the knobs are cleared before another effect's set is built.
    for (const auto& k : knobs)
        if (k.caption == caption)
            return k.knob.get();
    return nullptr;
}

void InternalEffectEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    pluginNode = dynamic_cast<PluginNode*> (newNode);
    // The old id and plug-in are noted before they are replaced, so the test below can tell
    // whether the existing controls still fit.
    const auto previousId = effectId;
    effectId = pluginNode != nullptr ? pluginNode->internalType : juce::String();
    // This pointer is compared by address and not dereferenced, because takeNodePlugin may release
    // the last reference to the old plug-in.
    const engine::Plugin* previous = plugin.get();
    takeNodePlugin();
    // Controls bound to a plug-in the node no longer drives would edit nothing the user hears.
    if (plugin.get() != previous || effectId != previousId)
    {
        buildControlsForType();
        // New controls have no bounds until a layout runs, and the panel's size need not change
        // here, so the layout is called directly.
        resized();
    }
    // Values are read again even if the controls were kept, since the new node may have its own
    // gain and pan.
    syncFromPlugin();
}

// All updates here are silent. With notification, loading a value would run the edit handlers,
// write the value back and report an edit the user did not make.
void InternalEffectEditorPanel::syncFromPlugin()
{
    for (auto& k : knobs)
    {
        if (k.parameter != nullptr)
            k.knob->slider.setValue (k.parameter->getCurrentValue(), juce::dontSendNotification);
        else if (plugin != nullptr)
        {
            const auto stored = readInternalEffectSetting (*plugin, k.setting);
            // An absent setting leaves the knob where it is instead of moving it to an invented
            // value.
            if (! stored.isVoid())
                k.knob->slider.setValue ((double) stored, juce::dontSendNotification);
        }
    }

    if (modeList != nullptr && plugin != nullptr)
    {
        const auto mode = readInternalEffectSetting (*plugin, "mode").toString();
        // Nothing stored plays as low pass; a text the filter does not know stays unselected and kept.
        const int id = mode == "bandpass" ? 3 : mode == "highpass" ? 2 : (mode == "lowpass" || mode.isEmpty()) ? 1 : 0;
        modeList->setSelectedId (id, juce::dontSendNotification);
    }

    for (auto& t : toggles)
        t.button->setToggleState (t.parameter->getCurrentValue() >= 0.5f, juce::dontSendNotification);

    if (pluginNode != nullptr)
    {
        gainKnob.slider.setValue (pluginNode->getGainDb(), juce::dontSendNotification);
        panKnob.slider.setValue (pluginNode->getPan(), juce::dontSendNotification);
    }
}

void InternalEffectEditorPanel::refreshLiveValues()
{
    if (pluginNode == nullptr)
        return;

    // The node can receive another plug-in without a call to setNode, so the pointers are compared
    // on every refresh. On a difference the controls are rebuilt, laid out and filled, in that
    // order.
    const engine::Plugin* current = pluginNode->getPlugin();
    if (current != plugin.get())
    {
        takeNodePlugin();
        buildControlsForType();
        resized();
        syncFromPlugin();
    }

    const std::pair<const char*, ParamKnob*> outputs[] = { { "gain", &gainKnob }, { "pan", &panKnob } };
    for (const auto& [parameterId, knob] : outputs)
        if (const auto* p = pluginNode->findParameter (parameterId))
        {
            const float offset = p->getModulation();
            // The knob shows the stored value plus the modulation, held within the parameter's
            // limits: with a maximum of 1, 0.8 plus 0.5 shows 1. Setting it silently keeps the
            // modulated position from being stored as the base value.
            if (std::abs (offset) > 1.0e-7f)
                knob->slider.setValue (juce::jlimit (p->minimum, p->maximum, p->getValue() + offset), juce::dontSendNotification);
        }

    if (plugin == nullptr)
        return;
    for (auto& k : knobs)
    {
        // Knobs of named settings have no parameter to follow; they are brought up to date by
        // syncFromPlugin.
        if (k.parameter == nullptr)
            continue;
        const double v = k.parameter->getCurrentValue();
        const double shown = k.knob->slider.getValue();
        // Equal within one double epsilon, relative to the larger magnitude.
        if (std::abs (shown - v) > std::numeric_limits<double>::epsilon() * juce::jmax (std::abs (shown), std::abs (v)))
            k.knob->slider.setValue (v, juce::dontSendNotification);
    }
}

//==============================================================================
void InternalEffectEditorPanel::applyFactoryPreset (int index)
{
    if (pluginNode == nullptr || plugin == nullptr)
        return;
    // The preset changes the plug-in behind the controls' backs, so the controls are read back
    // before the edit is reported as complete.
    applyInternalEffectPreset (plugin.get(), effectId, index);
    syncFromPlugin();
    report (true);
}

void InternalEffectEditorPanel::randomize()
{
    // Both the node and a plug-in are needed; without them nothing is changed and no edit is
    // reported.
    if (pluginNode == nullptr || plugin == nullptr)
        return;
    auto random = makeRandom();
    randomizeInternalEffect (plugin.get(), effectId, random);
    syncFromPlugin();
    report (true);
}

void InternalEffectEditorPanel::showPresetMenu()
{
    // The menu answers later, when the panel may already be gone. The SafePointer turns null in
    // that case, and the handler tests it.
    juce::Component::SafePointer<InternalEffectEditorPanel> weak (this);
    InstrumentEditorPanel::buildPresetMenu (getInternalEffectPresetNames (effectId))
        .showMenuAsync (menuOptionsFor (presetsButton), [weak] (int result) { handlePresetMenuResult (weak, result); });
}

void InternalEffectEditorPanel::handlePresetMenuResult (juce::Component::SafePointer<InternalEffectEditorPanel> panel, int result)
{
    if (panel == nullptr)
        return;
    // Results 1 to 100 select presets, so result 1 applies index 0. saveItemId and browseItemId
    // must lie outside that range, because it is tested first. A dismissed menu returns 0 and does
    // nothing.
    if (result >= 1 && result <= 100)
        panel->applyFactoryPreset (result - 1);
    else if (result == saveItemId)
    {
        if (panel->onSavePreset)
            panel->onSavePreset();
    }
    else if (result == browseItemId)
    {
        if (panel->onBrowsePresets)
            panel->onBrowsePresets();
    }
}

//==============================================================================
int InternalEffectEditorPanel::getPreferredHeight()
{
    // Before the first layout the width is 0; assuming 1200 selects the wide arrangement.
    const int width = getWidth() > 0 ? getWidth() : 1200;
    // The narrow eq needs 496 - 352 = 144 px more, one extra row of band boxes (132) with its gap
    // (12). The limits of 1000 here and 760 below have to match those in resized.
    if (effectId == "eq")
        return width < 1000 ? 496 : 352;
    // The narrow form adds 116 px: the output box moves below the sections and needs 104 plus a
    // gap of 12.
    return width < 760 ? 364 : 248;
}

void InternalEffectEditorPanel::applyThemeColours()
{
    // The label exists only while the filter's controls are built, so it can be null here.
    if (modeLabel != nullptr)
        modeLabel->setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
}

std::vector<ParamKnob*> InternalEffectEditorPanel::knobsByCaption (std::initializer_list<const char*> captions) const
{
    std::vector<ParamKnob*> row;
    // The row follows the order of the captions, not of creation. Missing knobs are skipped, so
    // the rest close up without a hole.
    for (const auto* caption : captions)
        if (auto* k = findKnob (caption))
            row.push_back (k);
    return row;
}

void InternalEffectEditorPanel::layoutKnobRow (const std::vector<ParamKnob*>& row, juce::Rectangle<int> area, int widthLimit)
{
    const int n = (int) row.size();
    if (n == 0)
        return;
    // The gaps of 4 px are taken off before dividing: three knobs in 300 px get (300 - 8) / 3 = 97
    // px each, unless widthLimit is smaller.
    const int each = juce::jmin (widthLimit, juce::jmax (1, (area.getWidth() - 4 * (n - 1)) / n));
    const int height = juce::jmin (area.getHeight(), 120);
    int x = area.getX();
    for (auto* k : row)
    {
        // The width is cut at the right edge, so in a very narrow area the last knobs shrink to
        // nothing instead of running out of the box.
        const int w = juce::jmin (each, juce::jmax (0, area.getRight() - x));
        k->setBounds (x, area.getY(), w, height);
        x += w + 4;
    }
}

void InternalEffectEditorPanel::resized()
{
    NodeEditorPanel::resized();

    // The height wanted depends on the width, which the owner gives together with the height it
    // read before: when the two disagree, ask once for a new layout, after this one has ended.
    const int preferred = getPreferredHeight();
    // lastRequestedHeight stops an endless exchange: if the owner keeps its height, the same
    // request is not repeated on the next layout.
    if (getHeight() > 0 && preferred != getHeight() && preferred != lastRequestedHeight && onResizeRequested)
    {
        lastRequestedHeight = preferred;
        juce::Component::SafePointer<InternalEffectEditorPanel> weak (this);
        juce::MessageManager::callAsync ([weak]
        {
            if (weak != nullptr && weak->onResizeRequested)
                weak->onResizeRequested();
        });
    }

    // Header row: Randomize at the right end, Presets before it, the title and subtitle in the rest.
    {
        const auto b = getLocalBounds();
        const int rowHeight = juce::jmax (juce::jmin (b.getHeight(), headerHeight) - 8, 0);
        int available = juce::jmax (b.getWidth() - 24, 0);
        // Room is kept at the right end for the freeze button, but only while it is visible and a
        // child of this panel.
        if (freezeButton.isVisible() && freezeButton.getParentComponent() == this)
            available -= juce::jmin (available, 32);
        const int top = b.getY() + 4;
        // Widths are handed out from the right, limited to what is left. In a panel 300 px wide
        // without the freeze button, 276 are available: Randomize takes 88 at x = 200, Presets 76
        // at x = 116, and the title keeps 92.
        int w = juce::jmin (available, 88);
        randomizeButton.setBounds (b.getX() + 12 + available - w, top, w, rowHeight);
        available -= w;
        available -= juce::jmin (available, 8);
        w = juce::jmin (available, 76);
        presetsButton.setBounds (b.getX() + 12 + available - w, top, w, rowHeight);
        InstrumentEditorPanel::layoutTitleRow ({ b.getX() + 12, top, available - w - juce::jmin (available - w, 12), rowHeight },
                                               titleLabel, subtitleLabel);
    }

    const auto content = getContentBounds();
    const int L = content.getX() + 12, W = juce::jmax (0, content.getWidth() - 24), T = content.getY();
    // The 16 px are the gaps of 8 above and below the line, so in a low panel the description
    // shrinks before the gaps do.
    const int descriptionHeight = juce::jmax (0, juce::jmin (24, content.getHeight() - 16));
    descriptionLabel.setBounds (L, T + 8, W, descriptionHeight);
    // The start of the boxes is held at the content's bottom edge, which keeps the remaining
    // height from going negative.
    const int Y = juce::jmin (T + 8 + descriptionHeight + 8, content.getBottom());
    const int remaining = juce::jmax (0, content.getBottom() - Y);
    const int panelWidth = getWidth();

    // The inner area leaves 26 px at the top for the box title and 8 at each side. Callers pass
    // the box height minus 30, which leaves 4 px free at the bottom.
    auto innerOf = [] (juce::Rectangle<int> box, int height)
    { return juce::Rectangle<int> (box.getX() + 8, box.getY() + 26, juce::jmax (0, box.getWidth() - 16), juce::jmax (0, height)); };

    auto placeOutputKnobs = [this] (juce::Rectangle<int> area)
    {
        const int each = juce::jmin (88, juce::jmax (1, (area.getWidth() - 4) / 2));
        const int height = juce::jmin (area.getHeight(), 100);
        gainKnob.setBounds (area.getX(), area.getY(), juce::jmin (each, area.getWidth()), height);
        const int panX = area.getX() + each + 4;
        panKnob.setBounds (panX, area.getY(), juce::jmax (0, juce::jmin (each, area.getRight() - panX)), height);
    };

    if (effectId == "eq")
    {
        section1.setVisible (false);
        section2.setVisible (false);
        const bool wide = panelWidth >= 1000;
        // Four columns have three gaps of 12, hence 36; two columns have one. With W = 1176 a wide
        // box is (1176 - 36) / 4 = 285 px.
        const int C = wide ? (W - 36) / 4 : (W - 12) / 2;
        // The groups have to follow the order of bandTitles, since both are matched to the boxes
        // by index.
        std::vector<std::vector<ParamKnob*>> bandKnobs = {
            knobsByCaption ({ "Lo Freq", "Lo Gain", "Lo Q" }), knobsByCaption ({ "M1 Freq", "M1 Gain", "M1 Q" }),
            knobsByCaption ({ "M2 Freq", "M2 Gain", "M2 Q" }), knobsByCaption ({ "Hi Freq", "Hi Gain", "Hi Q" }),
        };
        for (int i = 0; i < 4; ++i)
        {
            auto& box = bandBoxes[(size_t) i];
            box.setVisible (true);
            // In the narrow form i % 2 is the column and i / 2 the row, with rows 144 px apart
            // (132 plus 12). Band 3 lands in the right column of the second row.
            const int x = wide ? L + i * (C + 12) : L + (i % 2) * (C + 12);
            const int y = wide ? Y : Y + (i / 2) * 144;
            box.setBounds (x, y, C, 132);
            // The 24 px are the 16 of side padding plus two gaps of 4 between three knobs.
            const int each = juce::jmin (100, juce::jmax (1, (C - 24) / 3));
            const auto inner = innerOf (box.getBounds(), 102);
            int kx = inner.getX();
            for (auto* k : bandKnobs[(size_t) i])
            {
                const int w = juce::jmin (each, juce::jmax (0, inner.getRight() - kx));
                k->setBounds (kx, inner.getY(), w, 102);
                kx += w + 4;
            }
        }
        // Two rows of bands take 132 + 12 + 132 = 276 px, one row 132. The output box starts 12 px
        // below and is cut at the panel's bottom edge.
        const int outputY = Y + (wide ? 132 : 276) + 12;
        outputBox.setBounds (L, outputY, W, juce::jmax (0, juce::jmin (104, getHeight() - outputY)));
        const int each = juce::jmin (88, juce::jmax (1, (W - 20) / 2));
        const auto inner = innerOf (outputBox.getBounds(), outputBox.getHeight() - 30);
        gainKnob.setBounds (inner.getX(), inner.getY(), juce::jmin (each, inner.getWidth()), inner.getHeight());
        const int panX = inner.getX() + each + 4;
        panKnob.setBounds (panX, inner.getY(), juce::jmax (0, juce::jmin (each, inner.getRight() - panX)), inner.getHeight());
        return;
    }

    // Visibility is set in both arrangements because setNode can change the effect of an existing
    // panel.
    for (auto& box : bandBoxes)
        box.setVisible (false);
    section1.setVisible (true);
    section2.setVisible (true);

    const int S = juce::jmin (remaining, 144);
    const bool wide = panelWidth >= 760;
    int C = 0;
    if (wide)
    {
        C = (W - 24) / 3;
        section1.setBounds (L, Y, C, S);
        section2.setBounds (L + C + 12, Y, C, S);
        outputBox.setBounds (L + 2 * C + 24, Y, C, S);
        placeOutputKnobs (innerOf (outputBox.getBounds(), S - 30));
    }
    else
    {
        C = (W - 12) / 2;
        section1.setBounds (L, Y, C, S);
        section2.setBounds (L + C + 12, Y, C, S);
        outputBox.setBounds (L, Y + S + 12, W, 104);
        placeOutputKnobs (innerOf (outputBox.getBounds(), 74));
    }

    const auto area1 = innerOf (section1.getBounds(), S - 30);
    const auto area2 = innerOf (section2.getBounds(), S - 30);
    // The allowances follow the number of knobs: 16 px of padding plus one gap of 4 for two knobs,
    // plus two gaps for three.
    const int half = juce::jmin (116, (C - 20) / 2), third = juce::jmin (88, (C - 24) / 3);

    if (effectId == "reverb")
    {
        layoutKnobRow (knobsByCaption ({ "Room Size", "Damp", "Width" }), area1, juce::jmin (112, (C - 24) / 3));
        layoutKnobRow (knobsByCaption ({ "Wet", "Dry" }), area2, juce::jmin (88, (C - 20) / 2));
    }
    else if (effectId == "delay")
    {
        layoutKnobRow (knobsByCaption ({ "Length", "Feedback" }), area1, half);
        layoutKnobRow (knobsByCaption ({ "Mix" }), area2, 88);
    }
    else if (effectId == "compressor")
    {
        layoutKnobRow (knobsByCaption ({ "Threshold", "Ratio" }), area1, half);
        layoutKnobRow (knobsByCaption ({ "Attack", "Release", "Output" }), area2, third);
    }
    else if (effectId == "chorus")
    {
        layoutKnobRow (knobsByCaption ({ "Depth", "Speed" }), area1, half);
        layoutKnobRow (knobsByCaption ({ "Width", "Mix" }), area2, juce::jmin (88, (C - 20) / 2));
    }
    else if (effectId == "phaser")
    {
        layoutKnobRow (knobsByCaption ({ "Depth", "Rate" }), area1, 116);
        layoutKnobRow (knobsByCaption ({ "Feedback" }), area2, 88);
    }
    else if (effectId == "filter")
    {
        layoutKnobRow (knobsByCaption ({ "Frequency" }), area1, 128);
        // Both are null when the plug-in was not usable and no controls were built, so the
        // filter's list is placed only if it exists.
        if (modeLabel != nullptr && modeList != nullptr)
        {
            const int labelHeight = juce::jmin (22, area2.getHeight());
            modeLabel->setBounds (area2.getX(), area2.getY(), area2.getWidth(), labelHeight);
            modeList->setBounds (area2.getX(), area2.getY() + labelHeight, juce::jmin (area2.getWidth(), 160),
                                 juce::jmax (0, juce::jmin (area2.getHeight() - 22, 30)));
        }
    }
    else if (effectId == "utility")
    {
        layoutKnobRow (knobsByCaption ({ "Gain", "Width", "Balance" }), area1, 108);
        int y = area2.getY();
        for (auto& t : toggles)
        {
            // Toggles are stacked in the order they were added and cut at the bottom: in a
            // full-height section of 114 px the first three get 30 each and the fourth the
            // remaining 24.
            const int h = juce::jmax (0, juce::jmin (30, area2.getBottom() - y));
            t.button->setBounds (area2.getX(), y, area2.getWidth(), h);
            y += h;
        }
    }
}

} // namespace orvel
