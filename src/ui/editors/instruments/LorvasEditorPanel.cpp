/*
 * Edits a singing synthesizer: its voice, lyrics, envelope and effects, plus the gain, pan and
 * loop length of the node that holds it. Control changes go to the plug-in through
 * applyControlsToPlugin, applyLyrics and applyLoopLength, and syncFromPlugin brings stored values
 * back without notifying. Both directions depend on voice, which is null when the node's plug-in
 * is of another kind, and then they do nothing. A bounce renders the phrase in the background and
 * hands the file to a new or existing node once it is back on the message thread.
 */
#include "ui/editors/instruments/LorvasEditorPanel.h"

#include "audio/lorvas/LorvasPlugin.h"
#include "audio/lorvas/PhonemeTable.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/samples/Granular.h"
#include "composition/nodes/samples/Slicer.h"
#include "composition/nodes/samples/Waveform.h"
#include "core/project/InternalPluginHelpers.h"
#include "core/project/OrvelProject.h"
#include "ui/editors/instruments/InstrumentControlRows.h"
#include "ui/editors/instruments/InstrumentControlValues.h"
#include "ui/editors/instruments/InstrumentEffectRows.h"
#include "ui/lookandfeel/CachedFont.h"
#include "ui/editors/instruments/PortraitArt.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"

#include <cmath>
#include <limits>

namespace orvel
{

namespace
{
constexpr int lorvasBoxGap = 12, lorvasTitleHeight = SectionBlock::headerHeight;
constexpr float lorvasEnvelopeMinimum = 0.001f, lorvasEnvelopeMaximum = 5.0f, lorvasReleaseMaximum = 10.0f;
// Negative ids keep these two apart from the listed nodes, whose ids count up from 1, and from 0,
// which JUCE reports when a menu is dismissed.
constexpr int newWaveformChoice = -100, newSlicerChoice = -101;
constexpr double minimumLoopBeats = 0.25;

/** The portrait: five formant bands rising over a dusk gradient, as PNG bytes. */
juce::MemoryBlock drawLorvasPortrait()
{
    return portraitArt::paintPng (juce::Colour (0xff2a1237), juce::Colour (0xff7a2f4f), [] (juce::Graphics& g)
    {
        for (int band = 0; band < 5; ++band)
        {
            juce::Path hump;
            const float centre = 40.0f + 44.0f * (float) band;
            // Each band is 22 lower than the one to its left: 150, 128, 106, 84, 62, at centres 40
            // to 216.
            const float height = 150.0f - 22.0f * (float) band;
            hump.startNewSubPath (centre - 40.0f, 220.0f);
            // A quadratic curve rises only halfway to its control point, so the point is set at
            // twice the height: the first band's point lies at y = -80 and its peak at y = 70.
            hump.quadraticTo (centre, 220.0f - 2.0f * height, centre + 40.0f, 220.0f);
            g.setColour (juce::Colour (0xfff6bd60).interpolatedWith (juce::Colour (0xff84dcc6), (float) band / 4.0f).withAlpha (0.8f));
            g.strokePath (hump, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    });
}

InstrumentPortraitInfo lorvasPortraitInfo()
{
    // Drawn on the first call and kept for the life of the program, because the returned info is
    // given a pointer into this block.
    static const juce::MemoryBlock png = drawLorvasPortrait();
    return { "lorvas", png.getData(), (int) png.getSize(), "Lorvas instrument portrait" };
}

using instrumentControls::innerFrom;
using instrumentControls::placeKnobs;
} // namespace

//==============================================================================
LorvasEditorPanel::CompiledSyllables::CompiledSyllables()
{
    setTitle ("Compiled syllables");
    // The strip takes the mouse itself, which its tooltip needs in order to appear.
    setInterceptsMouseClicks (true, false);
}

// Builds a chip's text: a stressed, held syllable of phonemes A and B reads "'A B ~". A tie reads
// "-" whatever else it carries.
juce::String LorvasEditorPanel::CompiledSyllables::textFor (const Syllable& syllable)
{
    if (syllable.tie)
        return "-";
    juce::String text;
    for (const auto& phoneme : syllable.phonemes)
        if (phoneme.id >= 0 && phoneme.id < numPhonemes)
            text << phonemeRow (phoneme.id).name << " ";
    // The loop leaves a space after the last name; it goes before the marks are added, or a held
    // syllable would get two spaces before its "~".
    text = text.trim();
    if (syllable.stressed)
        text = "'" + text;
    if (syllable.held)
        text << " ~";
    return text;
}

void LorvasEditorPanel::CompiledSyllables::setSyllables (std::shared_ptr<const SyllableList> list)
{
    // Lists are told apart by pointer, not content, so a changed phrase has to arrive as a new
    // list. Passing the current one again costs no rebuild or repaint, which lets
    // updateSyllableDisplay call this freely.
    if (list == syllables)
        return;
    syllables = std::move (list);
    syllableTexts.clear();
    // A null list leaves no texts, and paint then shows its hint instead of chips.
    if (syllables != nullptr)
        for (const auto& syllable : *syllables)
            syllableTexts.add (textFor (syllable));
    // The tooltip carries the whole phrase, including syllables that layoutChips finds no room
    // for.
    setTooltip ("Compiled syllables: " + syllableTexts.joinIntoString ("  /  "));
    repaint();
}

// Fills a single row from the left and stops at the first chip that does not fit. Both paint and
// countVisibleChips go through here, so the count agrees with what is drawn.
std::vector<LorvasEditorPanel::CompiledSyllables::Chip> LorvasEditorPanel::CompiledSyllables::layoutChips (
    juce::Rectangle<float> area, int& hidden) const
{
    std::vector<Chip> chips;
    hidden = 0;
    const auto font = getCachedFont (juce::Font::plain, 12.0f);
    float x = area.getX();
    const int count = syllableTexts.size();
    for (int i = 0; i < count; ++i)
    {
        const int textWidth = (int) std::ceil (font.getStringWidthFloat (syllableTexts[i]));
        // Text is padded by 20 px and capped at 140: 50 px of text gives a 70 px chip, 200 px
        // gives 160. The 36 px floor meets the padded width at 16 px of text, so there is no jump.
        const float width = textWidth < 16 ? 36.0f : (float) juce::jmin (textWidth, 140) + 20.0f;
        const float room = area.getRight() - x;
        const bool last = i == count - 1;
        // Every chip but the last must leave 40 px free for the "+n" mark. With 100 px of room, a
        // 70 px chip fits as the last syllable but not as an earlier one, which would need 110.
        if (room < width + (last ? 0.0f : 40.0f))
        {
            // The chip that failed counts as hidden too: stopping at i = 7 of 10 hides 3.
            hidden = count - i;
            break;
        }
        chips.push_back ({ { x, area.getY(), juce::jmin (width, room), juce::jmin (28.0f, area.getHeight()) }, i });
        // The gap shrinks to what remains, so x does not pass the right edge and room does not
        // turn negative.
        x += width + juce::jmin (6.0f, area.getRight() - x - width);
    }
    return chips;
}

int LorvasEditorPanel::CompiledSyllables::countVisibleChips() const
{
    const auto bounds = getLocalBounds().toFloat();
    int hidden = 0;
    // The 18 px trimmed here are the heading that paint takes off; the two must change together.
    return (int) layoutChips (bounds.withTrimmedTop (juce::jmin (18.0f, bounds.getHeight())), hidden).size();
}

void LorvasEditorPanel::CompiledSyllables::paint (juce::Graphics& g)
{
    auto bounds = getLocalBounds().toFloat();
    auto& laf = getLookAndFeel();
    // The theme colour is used only if this component or the look and feel defines it. JUCE's
    // findColour asserts and returns black for an undefined id, so the label colour, dimmed to 65
    // %, stands in.
    const auto headerColour = isColourSpecified (OrvelLookAndFeel::secondaryTextColourId)
                                      || laf.isColourSpecified (OrvelLookAndFeel::secondaryTextColourId)
                                  ? findColour (OrvelLookAndFeel::secondaryTextColourId)
                                  : findColour (juce::Label::textColourId).withMultipliedAlpha (0.65f);
    const auto headerFont = getCachedFont (juce::Font::plain, 11.0f);
    g.setColour (headerColour);
    g.setFont (headerFont);
    // Taking the heading off bounds also leaves the area that the hint or the chips are drawn in
    // below.
    g.drawText ("COMPILED SYLLABLES", bounds.removeFromTop (juce::jmin (18.0f, bounds.getHeight())), juce::Justification::centredLeft, false);

    if (syllableTexts.isEmpty())
    {
        g.drawText ("Write lyrics above to build a voice phrase", bounds, juce::Justification::centredLeft, false);
        return;
    }

    int hidden = 0;
    const auto chips = layoutChips (bounds, hidden);
    const auto chipColour = isColourSpecified (OrvelLookAndFeel::fieldBackgroundColourId)
                                    || laf.isColourSpecified (OrvelLookAndFeel::fieldBackgroundColourId)
                                ? findColour (OrvelLookAndFeel::fieldBackgroundColourId)
                                : findColour (juce::ResizableWindow::backgroundColourId);
    g.setFont (getCachedFont (juce::Font::plain, 12.0f));
    for (const auto& chip : chips)
    {
        g.setColour (chipColour);
        g.fillRoundedRectangle (chip.area, 3.0f);
        g.setColour (findColour (juce::Label::textColourId));
        // The side inset is at most half the chip's width, so a very narrow chip gives an empty
        // text area, not an inverted one.
        g.drawText (syllableTexts[chip.index], chip.area.reduced (juce::jmin (8.0f, chip.area.getWidth() / 2.0f), 0.0f),
                    juce::Justification::centred, false);
    }
    if (hidden > 0)
    {
        // With no chip visible the mark starts at the left edge; otherwise it starts 6 px after
        // the last chip, held within the right edge when drawn.
        const float left = chips.empty() ? bounds.getX() : chips.back().area.getRight() + 6.0f;
        g.setColour (headerColour);
        g.setFont (headerFont);
        g.drawText ("+" + juce::String (hidden), bounds.withLeft (juce::jmin (left, bounds.getRight())),
                    juce::Justification::centredLeft, false);
    }
}

//==============================================================================
LorvasEditorPanel::LorvasEditorPanel (CompositionNode* nodeToShow, InstrumentPortraitPreferences* portraitPreferences)
    : InstrumentEditorPanel (nodeToShow, lorvasPortraitInfo(), portraitPreferences)
{
    // Cast before the controls are set up, because their callbacks return early while voice is
    // null.
    pluginRebound();
    stateSelector.setNode (nodeToShow);
    setupControls();
    finishSetup();
    // Has to follow setupControls, which gives the lyrics editor starting colours that this
    // replaces.
    applyThemeColours();
}

LorvasEditorPanel::~LorvasEditorPanel() = default;

juce::StringArray LorvasEditorPanel::presetNames()
{
    // The chosen position goes on to applyLorvasPreset as its index, so the names must stay in the
    // order of that function's presets.
    return { "Soprano", "Alto", "Tenor", "Bass", "Whisper", "Robot", "Choir Pad", "Gregorian", "Ethereal", "Beatbox", "Vowel Drone", "Chant" };
}

// The position in this list is what "voiceType" stores, so reordering the names would change the
// meaning of stored values. The randomizer draws from six types and must follow any change in
// their number.
juce::StringArray LorvasEditorPanel::voiceTypeNames() { return { "Soprano", "Alto", "Tenor", "Bass", "Whisper", "Robot" }; }
// Positions are stored as "voiceMode" in the same way: 0 is Mono, 1 Legato, 2 Poly.
juce::StringArray LorvasEditorPanel::voiceModeNames() { return { "Mono", "Legato", "Poly" }; }

void LorvasEditorPanel::pluginRebound()
{
    // The cast gives null for no plug-in as well as for one of another kind, and the rest of the
    // panel tests only for that.
    voice = dynamic_cast<LorvasPlugin*> (getPlugin());
}

engine::AutomatableParameter* LorvasEditorPanel::findParameter (const juce::String& id) const
{
    // Null means either no voice or a plug-in without this parameter; callers have to check before
    // using it.
    return voice != nullptr ? voice->getParameterByID (id) : nullptr;
}

//==============================================================================
instrumentControls::EffectRows LorvasEditorPanel::effectRows()
{
    // The struct is filled by position and holds references. Two knobs swapped here would still
    // compile but drive each other's settings, and the result must not outlive the panel.
    return { chorusSwitch, chorusSpeedKnob, chorusDepthKnob, chorusMixKnob, reverbSwitch, reverbSizeKnob, reverbDampKnob, reverbMixKnob,
             voiceMode, voicesKnob, masterLevelKnob };
}

void LorvasEditorPanel::setupControls()
{
    // The boxes are added first because JUCE stacks later children on top; added after the
    // controls, they would cover them.
    for (auto* box : { &voiceCharacterBox, &voicePhraseBox, &articulationBox, &ampEnvelopeBox, &chorusBox, &reverbBox,
                       &masterBox, &outputBox })
        addAndMakeVisible (box);

    const instrumentControls::ListSpec lists[] = {
        { &voiceType, voiceTypeNames(), "Voice Type" },
        { &voiceMode, voiceModeNames(), "Voice Mode" },
    };
    instrumentControls::setUpLists (*this, lists, instrumentControls::TitleTooltip::keep, [this] { applyControlsToPlugin(); });

    // Two knobs have a skew midpoint. Loop Length puts 4 beats at the middle of its travel, where
    // a linear 0.25 to 32 would have about 16, and Phoneme Speed puts 1.0 there.
    const instrumentControls::KnobSpec knobs[] = {
        { &shiftKnob, -1.0, 1.0, 0.01, 0.0, 0.0, {}, "Formant Shift", "Formant Shift", {}, 2 },
        { &breathKnob, 0.0, 1.0, 0.01, 0.0, 0.0, {}, "Breathiness", "Breathiness", {}, 2 },
        { &vibratoKnob, 0.0, 1.0, 0.01, 0.0, 0.0, {}, "Vibrato Depth", "Vibrato Depth", {}, 2 },
        { &rateKnob, 0.5, 12.0, 0.1, 5.0, 0.0, " Hz", "Vibrato Rate", "Vibrato Rate", " Hz", 1 },
        { &loopKnob, 0.25, 32.0, 0.25, 4.0, 4.0, " beats", "Loop Length", "Loop Length", " beats", 2 },
        { &speedKnob, 0.1, 4.0, 0.01, 1.0, 1.0, {}, "Phoneme Speed", "Phoneme Speed", {}, 2 },
        { &sharpKnob, 0.0, 1.0, 0.01, 0.5, 0.0, {}, "Consonant Sharpness", "Consonant Sharpness", {}, 2 },
        { &blendKnob, 0.0, 1.0, 0.01, 0.5, 0.0, {}, "Vowel Blend", "Vowel Blend", {}, 2 },
    };
    instrumentControls::setUpKnobs (*this, knobs, instrumentControls::TitleTooltip::keep, [this] { applyControlsToPlugin(); });
    // The table is a temporary that lives until this call ends, so the span made from it is valid
    // only inside setUpKnobs.
    instrumentControls::setUpKnobs (*this, effectRows().knobSpecs(), instrumentControls::TitleTooltip::keep, [this] { applyControlsToPlugin(); });
    // The loop length is the node's, not the plug-in's.
    loopKnob.slider.onValueChange = [this] { applyLoopLength(); };
    // Shown once the node has more than one state (syncFromPlugin).
    loopKnob.setVisible (false);

    instrumentControls::setUpSwitches (*this, { { &chorusSwitch, "Chorus Enable" }, { &reverbSwitch, "Reverb Enable" } },
                                       instrumentControls::TitleTooltip::keep, [this] { applyControlsToPlugin(); });

    // The ranges set here are read again by applyControlsToPlugin, which needs them to recognise a
    // stored value that the editor merely clamps.
    ampEnvelope.useFullWidth = true;
    ampEnvelope.attackRange = { lorvasEnvelopeMinimum, lorvasEnvelopeMaximum };
    ampEnvelope.decayRange = { lorvasEnvelopeMinimum, lorvasEnvelopeMaximum };
    ampEnvelope.releaseRange = { lorvasEnvelopeMinimum, lorvasReleaseMaximum };
    ampEnvelope.setTooltip ("Amp envelope  -  drag the four points (Attack, Decay, Sustain, Release)");
    // The name and value passed in are not needed: the handler compares all four envelope values
    // with the stored ones and writes those that differ.
    ampEnvelope.onValueChange = [this] (const juce::String&, float) { applyControlsToPlugin(); };
    addAndMakeVisible (ampEnvelope);

    setupVoicePhrase();
    setupOutputKnobs ({}, {});
    setupHeaderButtons (true);
}

void LorvasEditorPanel::setupVoicePhrase()
{
    // The state number is ignored; syncFromPlugin asks the plug-in for its active state.
    stateSelector.onStateChanged = [this] (int)
    {
        syncFromPlugin();
        // A switch made elsewhere than here posts the state's voice settings to the parameters;
        // a read queued after it shows them once they have arrived.
        juce::Component::SafePointer<LorvasEditorPanel> self (this);
        // The panel may be deleted before the queued call runs, hence the weak pointer and the
        // check.
        juce::MessageManager::callAsync ([self]
        {
            if (self != nullptr)
                self->syncFromPlugin();
        });
    };
    addAndMakeVisible (stateSelector);

    // Long lyrics wrap over several lines, while the Return key adds no line break of its own.
    lyricsEditor.setMultiLine (true, true);
    lyricsEditor.setReturnKeyStartsNewLine (false);
    lyricsEditor.setFont (OrvelLookAndFeel::getFont (1, 17.0f));
    lyricsEditor.setIndents (12, 12);
    lyricsEditor.setJustification (juce::Justification::topLeft);
    lyricsEditor.setTitle ("Lyrics");
    lyricsEditor.onTextChange = [this] { applyLyrics(); };
    const auto surface = ThemePalette::getSurfaceColour();
    lyricsEditor.setColour (juce::TextEditor::backgroundColourId, surface.darker (0.3f));
    lyricsEditor.setColour (juce::TextEditor::textColourId, ThemePalette::getTextColour());
    lyricsEditor.setColour (juce::TextEditor::outlineColourId, surface.brighter (0.1f));
    lyricsEditor.setColour (juce::TextEditor::focusedOutlineColourId, ThemePalette::getAccentColour());
    lyricsEditor.setColour (juce::CaretComponent::caretColourId, ThemePalette::getAccentColour());
    addAndMakeVisible (lyricsEditor);

    syllableCountLabel.setFont (OrvelLookAndFeel::getFont (1, 10.0f));
    syllableCountLabel.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
    // Stands until updateSyllableDisplay first finds a plug-in to count from.
    syllableCountLabel.setText ("0 syllables", juce::dontSendNotification);
    addAndMakeVisible (syllableCountLabel);

    bounceButton.setTitle ("Bounce to Audio");
    bounceButton.setColour (juce::TextButton::buttonColourId, surface.brighter (0.1f));
    bounceButton.onClick = [this] { showBounceMenu(); };
    addAndMakeVisible (bounceButton);

    addAndMakeVisible (compiledSyllables);
}

//==============================================================================
void LorvasEditorPanel::applyControlsToPlugin()
{
    // Any one control's change runs through all of them. That is harmless to the rest because a
    // slider that only shows a rounded value is skipped: a vibrato rate stored as 5.03 shows as
    // 5.0 and stays 5.03 while another knob is turned.
    if (voice == nullptr)
        return;

    // When the stored type has no item, the list has no selection and the stored value is kept.
    settings.writeListSetting ("voiceType", voiceType);
    const std::pair<const char*, ParamKnob*> character[] = {
        { "formantShift", &shiftKnob }, { "breathiness", &breathKnob },        { "vibrato", &vibratoKnob },
        { "vibratoRate", &rateKnob },   { "phonemeSpeed", &speedKnob },        { "consonantSharpness", &sharpKnob },
        { "vowelBlend", &blendKnob },
    };
    for (const auto& [id, knob] : character)
        settings.writeParameterSetting (id, knob->slider);

    // The envelope's values are parameters; a value the editor only clamps is left alone.
    const std::tuple<const char*, float, AdsrShapeEditor::Range> envelope[] = {
        { "ampAttack", ampEnvelope.attack, ampEnvelope.attackRange },
        { "ampDecay", ampEnvelope.decay, ampEnvelope.decayRange },
        { "ampSustain", ampEnvelope.sustain, { 0.0f, 1.0f } },
        { "ampRelease", ampEnvelope.release, ampEnvelope.releaseRange },
    };
    // With an attack range of 0.001 to 5, a stored 7 is held as 5 and also clamps to 5, so it
    // stays 7 until the point is dragged elsewhere.
    for (const auto& [id, value, range] : envelope)
        if (auto* parameter = findParameter (id))
            if (! instrumentControls::envelopeShows (value, parameter->getCurrentExplicitValue(), range.minimum, range.maximum))
                parameter->setParameter (value, juce::sendNotification);

    // Dereferences voice, which the check at the top of this method allows.
    effectRows().write (*voice, settings);

    if (onNodeChanged)
        onNodeChanged (false);
}

void LorvasEditorPanel::applyLoopLength()
{
    // Needs only the node: the loop length can be set even when voice is null.
    if (pluginNode == nullptr)
        return;
    const double value = loopKnob.slider.getValue();
    // A value that is not finite must be stopped here, since the limit below is no reliable filter
    // for not-a-number.
    if (! std::isfinite (value))
        return;
    pluginNode->setPluginLoopLength (juce::jmax (minimumLoopBeats, value));
    if (onNodeChanged)
        onNodeChanged (false);
}

void LorvasEditorPanel::applyLyrics()
{
    if (voice == nullptr)
        return;
    // The lyrics go in first, because the count and the syllable list shown next are read back
    // from the plug-in, not worked out from the editor's text.
    voice->setStateLyrics (voice->getActiveLyricStateIndex(), lyricsEditor.getText());
    updateSyllableDisplay();
    if (onNodeChanged)
        onNodeChanged (false);
}

void LorvasEditorPanel::updateSyllableDisplay()
{
    if (voice == nullptr)
        return;
    // The count is asked for the active state by index, while the list below is whatever the
    // plug-in currently offers as its syllables.
    const int n = voice->getStateSyllableCount (voice->getActiveLyricStateIndex());
    compiledSyllables.setSyllables (voice->getSyllables());
    // Only 1 takes the singular, so an empty phrase reads "0 syllables".
    syllableCountLabel.setText (juce::String (n) + (n == 1 ? " syllable" : " syllables"), juce::dontSendNotification);
}

//==============================================================================
void LorvasEditorPanel::syncFromPlugin()
{
    // Copies stored values to the controls without notification. With notification, each control
    // shown would call applyControlsToPlugin while later ones still held old values, and those
    // would overwrite the plug-in.
    if (voice == nullptr)
        return;

    // An index without an item clears the selection, and writeListSetting then leaves the stored
    // value as it was.
    instrumentControls::selectIndex (voiceType, (int) voice->getSettingValue ("voiceType"));
    instrumentControls::showValue (shiftKnob.slider, settings.readParameterSetting ("formantShift"));
    instrumentControls::showValue (breathKnob.slider, settings.readParameterSetting ("breathiness"));
    instrumentControls::showValue (vibratoKnob.slider, settings.readParameterSetting ("vibrato"));
    instrumentControls::showValue (rateKnob.slider, settings.readParameterSetting ("vibratoRate"));

    const auto text = voice->getStateLyrics (voice->getActiveLyricStateIndex());
    // Text that already matches is not set again, so a sync leaves the caret and selection in
    // unchanged lyrics alone.
    if (text != lyricsEditor.getText())
        lyricsEditor.setText (text, juce::dontSendNotification);
    updateSyllableDisplay();

    instrumentControls::showValue (speedKnob.slider, settings.readParameterSetting ("phonemeSpeed"));
    instrumentControls::showValue (sharpKnob.slider, settings.readParameterSetting ("consonantSharpness"));
    instrumentControls::showValue (blendKnob.slider, settings.readParameterSetting ("vowelBlend"));

    // The envelope holds floats while the parameters give doubles; envelopeShows allows a
    // difference of about one millionth so that this narrowing does not count as an edit.
    const auto value = [this] (const char* id) { return (float) settings.readParameterSetting (id); };
    ampEnvelope.setValues (value ("ampAttack"), value ("ampDecay"), value ("ampSustain"), value ("ampRelease"));

    effectRows().show (*voice, settings);

    // Gain, pan and loop length belong to the node, so they are read from it and skipped when it
    // is not a plug-in node.
    if (pluginNode != nullptr)
    {
        instrumentControls::showValue (gainKnob.slider, pluginNode->getGainDb());
        instrumentControls::showValue (panKnob.slider, pluginNode->getPan());
        instrumentControls::showValue (loopKnob.slider, pluginNode->getPluginLoopLength());
        // A loop length is offered only for a node with at least two states.
        const bool showLoop = pluginNode->getNumStates() > 1;
        // Showing or hiding the knob moves its neighbours, so the layout is redone, but only when
        // the visibility really changes.
        if (showLoop != loopKnob.isVisible())
        {
            loopKnob.setVisible (showLoop);
            resized();
        }
    }
    stateSelector.refresh();
}

void LorvasEditorPanel::bindModulationTargets()
{
    // Old bindings go first, so that a second call adds no duplicates and a node without this
    // plug-in ends up with none.
    clearModulatedKnobs();
    if (voice == nullptr)
        return;
    // These ten are the knobs whose values are written through parameters. Chorus speed and depth,
    // reverb size and damping, and the voice count are plain settings and are left out.
    const std::pair<ParamKnob*, const char*> targets[] = {
        { &shiftKnob, "formantShift" },   { &breathKnob, "breathiness" },      { &vibratoKnob, "vibrato" },
        { &rateKnob, "vibratoRate" },     { &speedKnob, "phonemeSpeed" },      { &sharpKnob, "consonantSharpness" },
        { &blendKnob, "vowelBlend" },     { &chorusMixKnob, "chorusMix" },     { &reverbMixKnob, "reverbMix" },
        { &masterLevelKnob, "masterLevel" },
    };
    // The target id is the parameter's id behind a fixed prefix, as in ":plugin:vibrato".
    for (const auto& [knob, id] : targets)
        addModulatedKnob (*knob, ":plugin:" + juce::String (id));
}

void LorvasEditorPanel::setNode (CompositionNode* newNode)
{
    // The order matters: the node and plug-in pointers are renewed first, and the modulation
    // binding and the sync, which read them, come last. Syncing earlier would show the previous
    // node's values.
    NodeEditorPanel::setNode (newNode);
    pluginNode = dynamic_cast<PluginNode*> (newNode);
    rebindPlugin();
    stateSelector.setNode (newNode);
    bindModulationTargets();
    syncFromPlugin();
}

//==============================================================================
void LorvasEditorPanel::showPresets()
{
    showPresetMenu (presetNames(), [this] (int index) { applyBuiltInPreset (index); });
}

void LorvasEditorPanel::applyBuiltInPreset (int index)
{
    // The function passed in uses voice unchecked, so it relies on loadBuiltInPreset running it
    // only when the first argument is true. The preset goes to whichever lyric state is active at
    // that moment.
    loadBuiltInPreset (voice != nullptr, index, numLorvasPresets, [this, index] { applyLorvasPreset (voice, index, voice->getActiveLyricStateIndex()); });
}

void LorvasEditorPanel::randomize()
{
    if (voice == nullptr)
        return;

    // Draws values from ranges narrower than the knobs allow, writes them straight to the plug-in
    // and refreshes the controls once at the end. Going through the controls instead would run
    // applyControlsToPlugin for each value.
    auto random = makeRandom();
    // Gives 0 up to but not including 1, so a + u() * b runs from a to just under a + b.
    auto u = [&random] { return random.nextFloat(); };
    auto store = [this] (const char* key, double value) { voice->setSettingValue (key, value); };
    // A parameter setting is set through its parameter, and not at all when the plug-in lacks it.
    auto set = [this] (const char* id, float value)
    {
        if (auto* parameter = findParameter (id))
            parameter->setParameter (value, juce::sendNotification);
    };

    // Gives 0 to 5, one index for each name in voiceTypeNames.
    store ("voiceType", random.nextInt (6));
    set ("breathiness", u() * 0.5f);
    set ("vibrato", u() * 0.6f);
    // 3 to 7 Hz, out of the 0.5 to 12 the knob offers.
    set ("vibratoRate", 3.0f + u() * 4.0f);
    // -0.5 to 0.5, the middle half of the knob's range.
    set ("formantShift", u() - 0.5f);

    // About two times in five the envelope is a quick one, with an attack of at most 0.02 and a
    // release of at most 0.4.
    if (u() < 0.4f)
    {
        set ("ampAttack", 0.001f + u() * 0.019f);
        set ("ampDecay", 0.1f + u() * 0.2f);
        set ("ampSustain", 0.6f + u() * 0.3f);
        set ("ampRelease", 0.1f + u() * 0.3f);
    }
    else
    {
        // The slower envelope: the attack starts at 0.1 and reaches 0.8, the release runs from 0.3
        // to 1. Sustain has the same range in both branches.
        set ("ampAttack", 0.1f + u() * 0.7f);
        set ("ampDecay", 0.2f + u() * 0.3f);
        set ("ampSustain", 0.6f + u() * 0.3f);
        set ("ampRelease", 0.3f + u() * 0.7f);
    }

    // 0.5 to 2, from half to double the knob's default speed.
    set ("phonemeSpeed", 0.5f + u() * 1.5f);
    set ("consonantSharpness", 0.2f + u() * 0.6f);
    set ("vowelBlend", 0.2f + u() * 0.6f);

    // The chorus comes on about 60 % of the time and the reverb further down about 70 %. Their
    // other values are drawn either way, so switching one on later brings in a fresh sound.
    store ("chorusEnabled", u() > 0.4f ? 1.0 : 0.0);
    store ("chorusSpeed", 0.2f + u() * 1.8f);
    store ("chorusDepth", 0.1f + u() * 0.4f);
    set ("chorusMix", 0.15f + u() * 0.25f);

    store ("reverbEnabled", u() > 0.3f ? 1.0 : 0.0);
    store ("reverbSize", 0.3f + u() * 0.5f);
    store ("reverbDamping", 0.3f + u() * 0.4f);
    set ("reverbMix", 0.1f + u() * 0.3f);

    // Repeating an entry weights the draw: index 2, Poly, comes up three times in five, the other
    // two modes once each.
    constexpr int modes[] = { 0, 1, 2, 2, 2 };
    store ("voiceMode", modes[random.nextInt (5)]);
    // Weighted the same way: 8 voices half of the time, 4 and 6 a quarter each.
    constexpr int voices[] = { 4, 6, 8, 8 };
    store ("numVoices", voices[random.nextInt (4)]);

    // The master level, the lyrics, the node's gain, pan and loop length stay as they are.
    syncFromPlugin();
    if (onNodeChanged)
        onNodeChanged (true);
}

//==============================================================================
juce::PopupMenu LorvasEditorPanel::buildBounceMenu (std::vector<juce::Uuid>& listedNodes) const
{
    juce::PopupMenu menu;
    menu.addItem (newWaveformChoice, "New Waveform");
    menu.addItem (newSlicerChoice, "New Slicer");
    menu.addSeparator();
    // Cleared before the project is checked, so that without a project the caller gets an empty
    // list and not an earlier one.
    listedNodes.clear();
    if (project == nullptr)
        return menu;
    for (const auto& candidate : project->getNodes())
    {
        const auto* n = candidate.get();
        // The casts pick the node kinds that can receive the audio and give the prefix of their
        // menu entry; null marks a node to leave out.
        const char* kind = dynamic_cast<const Waveform*> (n) != nullptr  ? "Waveform: "
                           : dynamic_cast<const Slicer*> (n) != nullptr  ? "Slicer: "
                           : dynamic_cast<const Granular*> (n) != nullptr ? "Granular: "
                                                                          : nullptr;
        if (kind == nullptr)
            continue;
        // The id goes into the list before the item is added, so the list's size is the item id:
        // the first node listed gets 1. bounceForChoice and bounceFinished depend on this pairing.
        listedNodes.push_back (n->getId());
        menu.addItem ((int) listedNodes.size(), kind + n->name);
    }
    return menu;
}

void LorvasEditorPanel::showBounceMenu()
{
    if (voice == nullptr || pluginNode == nullptr || project == nullptr || bouncing)
        return;
    // The menu answers after this method has returned, so the list is shared with its callback. It
    // holds ids, not node pointers, because a node may be removed while the menu is open.
    auto listed = std::make_shared<std::vector<juce::Uuid>>();
    auto menu = buildBounceMenu (*listed);
    juce::Component::SafePointer<LorvasEditorPanel> self (this);
    menu.showMenuAsync (menuOptionsFor (bounceButton), [self, listed] (int choice)
    {
        if (self != nullptr)
            self->bounceForChoice (choice, *listed);
    });
}

bool LorvasEditorPanel::bounceForChoice (int choice, const std::vector<juce::Uuid>& listedNodes)
{
    // With three nodes listed, 1 to 3 and the two negative choices pass. A dismissed menu gives 0
    // and starts nothing.
    const bool known = choice == newWaveformChoice || choice == newSlicerChoice
                       || (choice >= 1 && choice <= (int) listedNodes.size());
    // Voice and bouncing are tested again, because either may have changed while the menu was
    // open.
    if (! known || voice == nullptr || bouncing)
        return false;

    // Stays set until bounceFinished, so one panel runs one bounce at a time and the default file
    // is not written by two jobs of the same panel.
    bouncing = true;
    bounceButton.setEnabled (false);
    juce::Component::SafePointer<LorvasEditorPanel> self (this);
    // The choice and the ids are copied into the completion, since the caller's list may be gone
    // by the time the render ends.
    LorvasBounce::start (plugin, bounceFile, [self, choice, listedNodes] (LorvasBounce::Result result)
    {
        // A panel closed meanwhile hands nothing off.
        if (self != nullptr)
            self->bounceFinished (result, choice, listedNodes);
    }, bounceStreamOpener);
    // True means that the job was accepted, not that a file exists; a failed launch or write
    // arrives later through bounceFinished.
    return true;
}

void LorvasEditorPanel::bounceFinished (const LorvasBounce::Result& result, int choice, const std::vector<juce::Uuid>& listedNodes)
{
    // Cleared before the result is looked at, so a failed bounce leaves the button ready for
    // another try.
    bouncing = false;
    bounceButton.setEnabled (true);
    if (! result.written)
    {
        // A missing or stale earlier file must not reach a node.
        if (onStatusMessage)
            onStatusMessage ("Could not write the bounced voice to " + result.file.getFullPathName());
        return;
    }
    // The hand-off comes last: the main window may replace this panel while it handles it.
    if (choice == newWaveformChoice || choice == newSlicerChoice)
    {
        // The file is followed by the kind of node to create, "waveform" or "slicer".
        if (onBounceToNewNode)
            onBounceToNewNode (result.file, choice == newWaveformChoice ? "waveform" : "slicer");
    }
    else if (choice >= 1 && choice <= (int) listedNodes.size() && onBounceToNode)
    {
        // Item ids start at 1 and the list at 0, so choice 2 is listedNodes[1].
        onBounceToNode (result.file, listedNodes[(size_t) choice - 1]);
    }
}

//==============================================================================
void LorvasEditorPanel::applyThemeColours()
{
    ampEnvelope.colour = ThemePalette::getAccentColour();
    ampEnvelope.repaint();

    auto& laf = getLookAndFeel();
    // The window background stands in when the look and feel defines no field colour.
    lyricsEditor.setColour (juce::TextEditor::backgroundColourId,
                            laf.isColourSpecified (OrvelLookAndFeel::fieldBackgroundColourId)
                                ? laf.findColour (OrvelLookAndFeel::fieldBackgroundColourId)
                                : laf.findColour (juce::ResizableWindow::backgroundColourId));
    lyricsEditor.setColour (juce::TextEditor::textColourId, ThemePalette::getTextColour());
    // Setting the colour id affects only text entered afterwards; this recolours the lyrics
    // already there.
    lyricsEditor.applyColourToAllText (ThemePalette::getTextColour());
    lyricsEditor.setColour (juce::TextEditor::outlineColourId, laf.findColour (juce::Label::textColourId).withAlpha (0.12f));
    lyricsEditor.setColour (juce::TextEditor::focusedOutlineColourId, ThemePalette::getAccentColour());
    lyricsEditor.setColour (juce::CaretComponent::caretColourId, ThemePalette::getAccentColour());
    syllableCountLabel.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
}

int LorvasEditorPanel::getPreferredHeight()
{
    const int w = getWidth();
    // The 899 limit is the one resized uses and must stay equal to it. The narrow layout is 296 px
    // taller: 148 + 12 for the voice character box on its own row and 136 for a second row of
    // effect boxes. Before the panel has a width, the wide height is given.
    return w >= 1 && w <= 899 ? 872 : 576;
}

void LorvasEditorPanel::layoutVoicePhrase (juce::Rectangle<int> box)
{
    // The inside of the box: 8 px in at each side, below the title, and empty rather than negative
    // when the box is too small.
    auto inner = juce::Rectangle<int> (box.getX() + 8, box.getY() + lorvasTitleHeight, juce::jmax (0, box.getWidth() - 16),
                                       juce::jmax (0, box.getHeight() - lorvasTitleHeight));
    auto takeTop = [&inner] (int h) { return inner.removeFromTop (juce::jmax (0, juce::jmin (h, inner.getHeight()))); };
    auto takeBottom = [&inner] (int h) { return inner.removeFromBottom (juce::jmax (0, juce::jmin (h, inner.getHeight()))); };

    // The fixed parts are cut from both ends and the lyrics editor gets what is left in the
    // middle, so it alone grows or shrinks with the box. The fixed parts and their gaps add up to
    // 128 px.
    takeTop (4);
    stateSelector.setBounds (takeTop (28));
    takeTop (8);
    takeBottom (4);
    auto bottomRow = takeBottom (24);
    compiledSyllables.setBounds (takeBottom (52));
    takeBottom (8);
    lyricsEditor.setBounds (inner);

    // The button takes up to 112 px from the right first, and the label gets the remainder.
    bounceButton.setBounds (bottomRow.removeFromRight (juce::jmin (bottomRow.getWidth(), 112)));
    syllableCountLabel.setBounds (bottomRow);
}

void LorvasEditorPanel::layoutVoiceCharacter (juce::Rectangle<int> box, bool narrow)
{
    auto inner = juce::Rectangle<int> (box.getX() + 8, box.getY() + lorvasTitleHeight + 4, juce::jmax (0, box.getWidth() - 16),
                                       juce::jmax (0, box.getHeight() - lorvasTitleHeight - 4));
    auto takeTop = [&inner] (int h) { return inner.removeFromTop (juce::jmax (0, juce::jmin (h, inner.getHeight()))); };
    voiceType.setBounds (takeTop (28));
    takeTop (12);
    auto row = takeTop (90);
    const int innerWidth = box.getWidth() - 16;
    const bool loop = loopKnob.isVisible();
    // The narrow box is too low for another knob row, so the loop knob shares the first one, at
    // its right end.
    if (loop && narrow)
    {
        // 84 is the loop knob's 80 px and a gap of 4, and 12 the three gaps between the others. An
        // inner width of 400 gives (400 - 96) / 4 = 76 each, ending 4 px before the loop knob.
        const int each = juce::jmin (juce::jmax ((innerWidth - 84 - 12) / 4, 1), 96);
        loopKnob.setBounds (row.getRight() - juce::jmin (80, row.getWidth()), row.getY(), juce::jmin (80, row.getWidth()), row.getHeight());
        placeKnobs (row, { &shiftKnob, &breathKnob, &vibratoKnob, &rateKnob }, each, 4);
        return;
    }
    // Without the loop knob in the row only the three gaps come off: 400 px inside give 97, capped
    // at 96. The floor of 1 keeps a tiny box from producing a zero or negative width.
    const int each = juce::jmin (juce::jmax ((innerWidth - 12) / 4, 1), 96);
    placeKnobs (row, { &shiftKnob, &breathKnob, &vibratoKnob, &rateKnob }, each, 4);
    if (loop)
    {
        // In the wide layout the loop knob gets a row of its own below, cut to the height that is
        // left.
        auto below = takeTop (72);
        loopKnob.setBounds (below.withWidth (juce::jmin (80, below.getWidth())));
    }
}

void LorvasEditorPanel::resized()
{
    NodeEditorPanel::resized();
    layoutHeaderButtons();

    auto content = getContentBounds().reduced (8);
    const int W = content.getWidth();
    const bool narrow = getWidth() <= 899;
    // Each band is cut to the height that remains, so in a short panel the lower bands shrink to
    // nothing.
    auto take = [&content] (int h) { return content.removeFromTop (juce::jmax (0, juce::jmin (h, content.getHeight()))); };
    auto gap = [&take] { take (lorvasBoxGap); };

    auto top = take (232);
    // Wide, the portrait and phrase share three fifths and the voice character gets the rest: a W
    // of 1000 gives 600, a gap of 12 and 388. Narrow, the left part is the whole band.
    auto left = narrow ? top : top.removeFromLeft (W * 3 / 5);
    const bool showPortrait = portrait.shouldBeVisible();
    portrait.setVisible (showPortrait);
    if (showPortrait)
    {
        // The portrait is centred in a 128 px column; when it is not shown, the phrase box takes
        // over that column and its gap.
        auto column = left.removeFromLeft (juce::jmin (left.getWidth(), 128));
        portrait.setBounds (column.withSizeKeepingCentre (128, 128));
        left.removeFromLeft (juce::jmin (lorvasBoxGap, left.getWidth()));
    }
    else
    {
        portrait.setBounds ({});
    }
    voicePhraseBox.setBounds (left);
    if (narrow)
    {
        gap();
        voiceCharacterBox.setBounds (take (148));
    }
    else
    {
        top.removeFromLeft (juce::jmin (lorvasBoxGap, top.getWidth()));
        voiceCharacterBox.setBounds (top);
    }

    gap();
    auto second = take (124);
    // Two fifths of 800 is 320, so the width stops growing there without a jump.
    articulationBox.setBounds (second.removeFromLeft (juce::jmin (second.getWidth(), W < 800 ? W * 2 / 5 : 320)));
    second.removeFromLeft (juce::jmin (lorvasBoxGap, second.getWidth()));
    ampEnvelopeBox.setBounds (second);

    gap();
    // Only the left edge and top of this strip are used below; the boxes bring their own height of
    // 124.
    auto third = content.removeFromTop (124).withWidth (W);
    if (narrow)
    {
        // Two columns with 12 between them: a W of 600 gives 294 each, the second starting at 306.
        // The second row lies 136 lower, a box height and a gap.
        const int each = juce::jmax (0, (W - 12) / 2);
        chorusBox.setBounds (third.getX(), third.getY(), each, 124);
        reverbBox.setBounds (third.getX() + each + 12, third.getY(), each, 124);
        masterBox.setBounds (third.getX(), third.getY() + 136, each, 124);
        outputBox.setBounds (third.getX() + each + 12, third.getY() + 136, each, 124);
    }
    else
    {
        // Four boxes and three gaps of 12: a W of 1000 gives 241 each, at 0, 253, 506 and 759.
        const int each = juce::jmax (0, (W - 36) / 4);
        SectionBlock* const boxes[] = { &chorusBox, &reverbBox, &masterBox, &outputBox };
        for (int i = 0; i < 4; ++i)
            boxes[i]->setBounds (third.getX() + i * (each + 12), third.getY(), each, 124);
    }

    // The contents are placed only now because they are measured from the bounds the boxes have
    // just been given.
    layoutVoicePhrase (voicePhraseBox.getBounds());
    layoutVoiceCharacter (voiceCharacterBox.getBounds(), narrow);

    {
        const auto b = articulationBox.getBounds();
        // 24 is the 8 px inset at both sides and two gaps of 4: a box 320 wide gives 98 for each
        // knob.
        const int each = juce::jmax ((b.getWidth() - 24) / 3, 1);
        placeKnobs (innerFrom (articulationBox, lorvasTitleHeight + 4, b.getHeight() - 30), { &speedKnob, &sharpKnob, &blendKnob }, each, 4);
        const auto e = ampEnvelopeBox.getBounds();
        ampEnvelope.setBounds (innerFrom (ampEnvelopeBox, lorvasTitleHeight + 4, e.getHeight() - 30));
    }

    // The same sum as above, capped at 88; for two knobs there is one gap, hence 20. A box 241
    // wide gives 72 for three knobs, and 110 cut to 88 for two.
    const auto tripleWidth = [] (const juce::Component& box) { return juce::jmin (juce::jmax ((box.getWidth() - 24) / 3, 1), 88); };
    const auto pairWidth = [] (const juce::Component& box) { return juce::jmin (juce::jmax ((box.getWidth() - 20) / 2, 1), 88); };
    effectRows().layOut (chorusBox, reverbBox, masterBox, tripleWidth (chorusBox), tripleWidth (reverbBox), pairWidth (masterBox));
    // The output box has no switch, so its knobs start at 26 and are 94 high, ending at 120 like
    // those of the other boxes (50 + 70).
    placeKnobs (innerFrom (outputBox, 26, 94), { &gainKnob, &panKnob }, pairWidth (outputBox), 4);
}

} // namespace orvel
