#pragma once

#include "engine/plugins/Plugin.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/framework/UiFrameClock.h"
#include "ui/widgets/ParamKnob.h"
#include "ui/widgets/SectionBlock.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace orvel
{

class PluginNode;

/** The editor of a Plugin node playing one of the eight built-in effects ("reverb", "delay",
    "eq", "compressor", "chorus", "phaser", "filter", "utility"). Its knobs, toggles and filter
    mode list talk straight to the node's engine plug-in: knobs of automatable parameters write
    them with notification and are registered as ":plugin:" modulation targets; the other knobs
    write the plug-in's stored settings. The output row edits the node's own gain and pan. The
    header offers the factory presets and Randomize (both from InternalEffectPresets), which
    report an edit that takes an undo snapshot at once; every other change reports one that
    does not. Fifteen times a second, while showing, the knobs follow their parameters (automation,
    modulation) and the output row shows a modulated gain or pan, all without notifications.

    The controls are made for the plug-in the node drives; when the node is given another one
    (an undo or a scene recall replaces it), they are made again for the new one. Without a
    plug-in of the effect's engine type only the header and the output row exist. Message thread. */
class InternalEffectEditorPanel : public NodeEditorPanel,
                                  public UiFrameClock::Listener
{
public:
    static constexpr int frameRate = 15;
    static constexpr int saveItemId = 10000, browseItemId = 10001;

    /** A knob and what it drives: an engine parameter, or (none) a stored setting. */
    struct BoundKnob
    {
        std::unique_ptr<ParamKnob> knob;
        juce::String caption;
        engine::AutomatableParameter::Ptr parameter;
        juce::String setting;
    };

    /** A Utility switch and its parameter. */
    struct BoundToggle
    {
        std::unique_ptr<juce::ToggleButton> button;
        engine::AutomatableParameter::Ptr parameter;
    };

    explicit InternalEffectEditorPanel (CompositionNode* nodeToShow);
    ~InternalEffectEditorPanel() override;

    /** The Ratio knob's value text: 1 / value with two decimals and ":1", or "INF:1" at or below 0.001. */
    static juce::String ratioText (double value);
    /** The Ratio knob's text reader: "inf" in any case or "∞" gives 0, a positive number x gives
        min(0.95, 1 / x), anything else 0. */
    static double ratioFromText (const juce::String& text);

    void resized() override;
    void setNode (CompositionNode* newNode) override;
    int getPreferredHeight() override;
    int getMinimumHeight() override { return getPreferredHeight(); }
    void applyThemeColours() override;
    virtual void refreshLiveValues();
    virtual bool isPanelShowing() { return isShowing(); }

    void uiFrame() override { refreshLiveValues(); }
    bool wantsFrame() override { return isPanelShowing(); }

    /** Reads the plug-in and the node into the controls, without notifications. */
    void syncFromPlugin();
    /** Writes a factory preset (index from 0), re-reads the controls and reports a snapshot edit. */
    void applyFactoryPreset (int index);
    /** Draws new values from a fresh generator, re-reads the controls and reports a snapshot edit. */
    void randomize();
    /** Shows the preset menu at the Presets button. */
    void showPresetMenu();
    /** Acts on a preset-menu result; a deleted panel or an unknown result does nothing. */
    static void handlePresetMenuResult (juce::Component::SafePointer<InternalEffectEditorPanel> panel, int result);

    /** The effect's id as the node names it. */
    const juce::String& getEffectId() const noexcept { return effectId; }
    /** The engine plug-in the controls drive, held by reference; null without one. */
    engine::Plugin* getPlugin() const noexcept { return plugin.get(); }
    const std::vector<BoundKnob>& getKnobs() const noexcept { return knobs; }
    const std::vector<BoundToggle>& getToggles() const noexcept { return toggles; }
    /** The knob made with this caption, or null. */
    ParamKnob* findKnob (const juce::String& caption) const;
    /** The filter's mode list; null for every other kind. */
    juce::ComboBox* getModeList() const noexcept { return modeList.get(); }
    juce::Label* getModeLabel() const noexcept { return modeLabel.get(); }

    /** Makes the generator Randomize draws from; each call gives a fresh one. By default it is
        seeded from the clock; tests give seeded ones. */
    std::function<juce::Random()> makeRandom = [] { return juce::Random(); };

    std::function<void()> onSavePreset;
    std::function<void()> onBrowsePresets;

    SectionBlock section1 { {} }, section2 { {} }, outputBox { "Output" };
    std::array<SectionBlock, 4> bandBoxes { SectionBlock { {} }, SectionBlock { {} }, SectionBlock { {} }, SectionBlock { {} } };
    juce::Label descriptionLabel;
    ParamKnob gainKnob { "Gain", "Node output gain" };
    ParamKnob panKnob { "Pan", "Node stereo position" };
    juce::TextButton randomizeButton { "!!!" };
    juce::TextButton presetsButton;

private:
    void buildControlsForType();
    void clearControls();
    void setupOutputRow();
    void setupHeaderButtons();
    ParamKnob* addParamKnob (engine::AutomatableParameter::Ptr parameter, const juce::String& caption, double minimum,
                             double maximum, double step, double defaultValue, const juce::String& tooltip,
                             const juce::String& suffix = {}, double skewMidPoint = 0.0);
    ParamKnob* addCachedKnob (const juce::String& caption, const juce::String& setting, double minimum, double maximum,
                              double step, double defaultValue, const juce::String& tooltip, const juce::String& suffix = {},
                              double skewMidPoint = 0.0);
    ParamKnob& placeKnob (BoundKnob& bound, double minimum, double maximum, double step, double value, double defaultValue,
                          const juce::String& tooltip, const juce::String& suffix, double skewMidPoint);
    void addEqBand (const char* freqId, const char* gainId, const char* qId, const juce::String& shortName,
                    const juce::String& longName, double defaultFrequency);
    void makeRatioKnobReversed (ParamKnob& knob);
    void addToggle (const char* parameterId, const juce::String& caption, const juce::String& tooltip);
    void addModeList();
    engine::AutomatableParameter::Ptr parameter (const char* id) const;
    void takeNodePlugin();
    void report (bool snapshotNow);

    static void layoutKnobRow (const std::vector<ParamKnob*>& row, juce::Rectangle<int> area, int widthLimit);
    std::vector<ParamKnob*> knobsByCaption (std::initializer_list<const char*> captions) const;

    PluginNode* pluginNode = nullptr;
    engine::Plugin::Ptr plugin;
    juce::String effectId;
    std::vector<BoundKnob> knobs;
    std::vector<BoundToggle> toggles;
    std::unique_ptr<juce::Label> modeLabel;
    std::unique_ptr<juce::ComboBox> modeList;
    int lastRequestedHeight = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalEffectEditorPanel)
};

} // namespace orvel
