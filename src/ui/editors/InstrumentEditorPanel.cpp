/*
 * Wires the controls that the instrument editors share to a composition node and to the engine
 * plug-in behind it. Knob edits go straight to the node and are reported through onNodeChanged,
 * while syncFromPlugin carries values the other way. finishSetup, setNode and a plug-in swap
 * noticed in uiFrame all run syncFromPlugin and then bindModulationTargets. The preset menu is
 * asynchronous, so its result reaches a static handler that first checks whether the panel still
 * exists. The header is laid out from right to left, and the titles get what remains.
 */
#include "ui/editors/InstrumentEditorPanel.h"

#include "composition/nodes/PluginNode.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/lookandfeel/UiHelpers.h"

#include <cmath>

namespace orvel
{

// A node that is not a PluginNode leaves both pluginNode and plugin null. The image pointer is
// only stored here and is read in finishSetup, so the data must still exist then.
InstrumentEditorPanel::InstrumentEditorPanel (CompositionNode* nodeToShow, const InstrumentPortraitInfo& info,
                                              InstrumentPortraitPreferences* portraitPreferences)
    : NodeEditorPanel (nodeToShow),
      pluginNode (dynamic_cast<PluginNode*> (nodeToShow)),
      plugin (pluginNode != nullptr ? pluginNode->getPlugin() : nullptr),
      portrait (info.instrumentId, portraitPreferences),
      portraitImageData (info.imageData),
      portraitImageSize (info.imageSize),
      portraitTitle (info.title)
{
}

InstrumentEditorPanel::~InstrumentEditorPanel()
{
    // Pairs with the subscribe at the end of finishSetup, so that the pump does not call a
    // destroyed panel.
    UiFrameClock::Pump::instance().unsubscribe (this);
}

void InstrumentEditorPanel::setupOutputKnobs (const juce::String& gainTooltip, const juce::String& panTooltip)
{
    gainKnob.setup (gainTooltip, PluginNode::minGainDb, PluginNode::maxGainDb, 0.1, 0.0);
    gainKnob.slider.setTextValueSuffix (" dB");
    gainKnob.slider.setTitle ("Node Gain");
    // The callback reads pluginNode when it runs, so it follows setNode without being wired again.
    // It reports false because a drag sends many small edits, none of which should take a snapshot
    // of its own.
    gainKnob.slider.onValueChange = [this]
    {
        if (pluginNode != nullptr)
            pluginNode->setGainDb ((float) gainKnob.slider.getValue());
        if (onNodeChanged)
            onNodeChanged (false);
    };
    addAndMakeVisible (gainKnob);

    panKnob.setup (panTooltip, -1.0, 1.0, 0.01, 0.0);
    panKnob.slider.setTitle ("Node Pan");
    panKnob.slider.onValueChange = [this]
    {
        if (pluginNode != nullptr)
            pluginNode->setPan ((float) panKnob.slider.getValue());
        if (onNodeChanged)
            onNodeChanged (false);
    };
    addAndMakeVisible (panKnob);

    // The decimals match the knob steps: one for 0.1 dB, two for 0.01 of pan.
    setupSliderReadout (gainKnob.slider, "Node Gain", " dB", 1);
    setupSliderReadout (panKnob.slider, "Node Pan", {}, 2);
}

void InstrumentEditorPanel::setupHeaderButtons (bool showRandomizeButton)
{
    // Kept for layoutHeaderButtons, which reserves room for Randomize only when the button was
    // added.
    showRandomize = showRandomizeButton;
    if (showRandomize)
    {
        randomizeButton.setColour (juce::TextButton::buttonColourId, ThemePalette::getAccentColour().withAlpha (0.3f));
        randomizeButton.onClick = [this] { randomize(); };
        randomizeButton.setTitle ("Randomize");
        addAndMakeVisible (randomizeButton);
    }
    presetsButton.setColour (juce::TextButton::buttonColourId, ThemePalette::getSurfaceColour().brighter (0.15f));
    presetsButton.onClick = [this] { showPresets(); };
    presetsButton.setTitle ("Presets");
    addAndMakeVisible (presetsButton);
}

// Runs last in the editor's own constructor: the virtual calls below would not reach the editor's
// overrides from this base constructor.
void InstrumentEditorPanel::finishSetup()
{
    // Reaches only direct children that exist by now; a knob added later gets no value label from
    // here.
    for (auto* child : getChildren())
        if (auto* knob = dynamic_cast<ParamKnob*> (child))
            knob->setShowValueLabel (true);

    if (portraitImageData != nullptr && portraitImageSize > 0)
        portrait.setImage (juce::ImageCache::getFromMemory (portraitImageData, portraitImageSize),
                           juce::RectanglePlacement::centred);
    portrait.setTitle (portraitTitle);
    portrait.setTooltip (portraitTitle);
    addChildComponent (portrait);
    portrait.changeListenerCallback (nullptr);

    styleHeaderButtons (presetsButton, randomizeButton);
    syncFromPlugin();
    bindModulationTargets();
    // Subscribed last, so that the first frame finds the controls filled and the modulation
    // targets bound.
    UiFrameClock::Pump::instance().subscribe (this, frameRate);
}

void InstrumentEditorPanel::styleHeaderButtons (juce::Button& presets, juce::Button& randomiser)
{
    presets.setButtonText ("Presets");
    randomiser.setButtonText ("Randomize");
    setButtonRole (presets, ButtonRole::standard);
    setButtonRole (randomiser, ButtonRole::subtle);
}

void InstrumentEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    pluginNode = dynamic_cast<PluginNode*> (newNode);
    rebindPlugin();
    // Runs even when rebindPlugin found the same plug-in, because the node itself may be another
    // one with its own gain and pan.
    syncFromPlugin();
    bindModulationTargets();
}

void InstrumentEditorPanel::rebindPlugin()
{
    engine::Plugin::Ptr current (pluginNode != nullptr ? pluginNode->getPlugin() : nullptr);
    if (current == plugin)
        return;
    // The panel's reference to the old plug-in is gone before pluginRebound runs, so an override
    // must drop pointers into the old one without reading through them.
    plugin = std::move (current);
    pluginRebound();
}

//==============================================================================
juce::PopupMenu InstrumentEditorPanel::buildPresetMenu (const juce::StringArray& names)
{
    juce::PopupMenu menu;
    if (! names.isEmpty())
    {
        juce::PopupMenu builtIn;
        // Ids start at 1 because a dismissed popup menu returns 0. They must stay below
        // saveItemId, so the list has to be shorter than 10000 names.
        for (int i = 0; i < names.size(); ++i)
            builtIn.addItem (i + 1, names[i]);
        menu.addSubMenu ("Built-in Presets", builtIn, true);
        menu.addSeparator();
    }
    menu.addItem (saveItemId, "Save as Preset...");
    menu.addItem (browseItemId, "Browse All...");
    return menu;
}

void InstrumentEditorPanel::showPresetMenu (const juce::StringArray& names, std::function<void (int)> chosen)
{
    // The menu can outlive the panel and the caller's name list, so the callback holds a weak
    // pointer, the count and a copy of chosen.
    juce::Component::SafePointer<InstrumentEditorPanel> weak (this);
    const int n = names.size();
    buildPresetMenu (names).showMenuAsync (menuOptionsFor (presetsButton), [weak, n, chosen] (int result)
                                           { handlePresetMenuResult (weak, result, n, chosen); });
}

void InstrumentEditorPanel::loadBuiltInPreset (bool hasPlugin, int index, int numPresets, const std::function<void()>& load)
{
    if (! hasPlugin || index < 0 || index >= numPresets)
        return;
    // load must hold a callable. The controls are read back before the report, so listeners find
    // the panel already showing the preset.
    load();
    syncFromPlugin();
    if (onNodeChanged)
        onNodeChanged (true);
}

void InstrumentEditorPanel::handlePresetMenuResult (juce::Component::SafePointer<InstrumentEditorPanel> panel, int result,
                                                    int numNames, const std::function<void (int)>& chosen)
{
    if (panel == nullptr)
        return;
    // With 5 names, result 3 calls chosen with index 2, while 10000 is past the names and falls
    // through to saving.
    if (result >= 1 && result <= numNames)
    {
        if (chosen)
            chosen (result - 1);
    }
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
void InstrumentEditorPanel::layoutHeaderButtons()
{
    const auto b = getLocalBounds();
    const int rowHeight = juce::jmax (juce::jmin (b.getHeight(), headerHeight) - 8, 0);
    int available = juce::jmax (b.getWidth() - 24, 0);
    // The freeze button takes 32 pixels at the right end, but only while it is shown in this
    // panel.
    if (freezeButton.isVisible() && freezeButton.getParentComponent() == this)
        available -= juce::jmin (available, 32);
    const int top = b.getY() + 4;

    // Each width and gap is capped by what is left, so available never drops below zero. At width
    // 400 without a freeze button, available is 376: Randomize starts at 300, Presets at 216, and
    // the title row runs from 12 to 204.
    if (showRandomize)
    {
        const int w = juce::jmin (available, 88);
        randomizeButton.setBounds (b.getX() + 12 + available - w, top, w, rowHeight);
        available -= w;
        available -= juce::jmin (available, 8);
    }
    const int w = juce::jmin (available, 76);
    presetsButton.setBounds (b.getX() + 12 + available - w, top, w, rowHeight);
    layoutTitleRow ({ b.getX() + 12, top, available - w - juce::jmin (available - w, 12), rowHeight }, titleLabel, subtitleLabel);
}

void InstrumentEditorPanel::layoutTitleRow (juce::Rectangle<int> row, juce::Label& title, juce::Label& subtitle)
{
    int w = row.getWidth();
    const auto text = subtitle.getText();
    if (text.isNotEmpty())
    {
        // The subtitle gets its text width plus 12 pixels, but at most a third of the row: in a
        // row of 192 it stops at 64 and leaves the title 128.
        int s = (int) std::ceil (measureText (subtitle.getFont(), text).getWidth()) + 12;
        s = juce::jmin (s, w / 3, w);
        subtitle.setBounds (row.getX() + w - s, row.getY(), s, row.getHeight());
        w -= s;
    }
    else
    {
        subtitle.setBounds ({});
    }
    title.setBounds (row.getX(), row.getY(), w, row.getHeight());
}

//==============================================================================
void InstrumentEditorPanel::uiFrame()
{
    // Catches a plug-in that was replaced without a setNode call. The held reference keeps the old
    // object allocated, so a new plug-in cannot appear at its address and comparing pointers is
    // enough.
    const auto* nodePlugin = pluginNode != nullptr ? pluginNode->getPlugin() : nullptr;
    if (nodePlugin != plugin.get())
    {
        rebindPlugin();
        syncFromPlugin();
        bindModulationTargets();
    }

    if (pluginNode != nullptr)
    {
        const std::pair<const char*, ParamKnob*> outputs[] = { { "gain", &gainKnob }, { "pan", &panKnob } };
        for (const auto& [parameterId, knob] : outputs)
            if (const auto* parameter = pluginNode->findParameter (parameterId))
            {
                // The knob shows value plus modulation, clamped to the parameter's range: 0.75
                // with an offset of 0.5 shows 1 when the maximum is 1. It is set without
                // notification, or onValueChange would write the modulated value back as the
                // node's own setting.
                const float offset = parameter->getModulation();
                if (std::abs (offset) > 1.0e-7f)
                    knob->slider.setValue (juce::jlimit (parameter->minimum, parameter->maximum, parameter->getValue() + offset),
                                           juce::dontSendNotification);
            }
    }
    refreshLiveDisplays();
}

} // namespace orvel
