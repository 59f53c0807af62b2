#pragma once

#include "engine/plugins/Plugin.h"
#include "ui/editors/NodeEditorPanel.h"
#include "ui/framework/UiFrameClock.h"
#include "ui/widgets/InstrumentPortrait.h"
#include "ui/widgets/ParamKnob.h"

#include <functional>

namespace orvel
{

class PluginNode;

/** The built-in instrument a panel shows a portrait of: id, embedded image and accessible title. */
struct InstrumentPortraitInfo
{
    juce::String instrumentId;
    const void* imageData = nullptr;
    int imageSize = 0;
    juce::String title;
};

/** The common base of the built-in instrument editors: portrait, output gain and pan knobs,
    Randomize and Presets in the header, the preset menu, and a 15 frames-per-second frame
    listener that shows modulated gain and pan and lets the editor refresh live displays.

    An editor calls this constructor, builds its controls, calls setupOutputKnobs and
    setupHeaderButtons and, last, finishSetup; its resized calls layoutHeaderButtons.

    The panel holds a reference to the node's engine plug-in, so that a plug-in the node lets go
    of (a preset, a scene recall or an undo replaces it) stays alive while the panel reads it;
    setNode and every frame on which the node drives another plug-in rebind the panel to the
    node's current one (pluginRebound, syncFromPlugin, bindModulationTargets). */
class InstrumentEditorPanel : public NodeEditorPanel,
                              public UiFrameClock::Listener
{
public:
    static constexpr int frameRate = 15;
    static constexpr int saveItemId = 10000, browseItemId = 10001;

    InstrumentEditorPanel (CompositionNode* nodeToShow, const InstrumentPortraitInfo& info,
                           InstrumentPortraitPreferences* portraitPreferences = nullptr);
    ~InstrumentEditorPanel() override;

    virtual void syncFromPlugin() = 0;
    virtual void bindModulationTargets() {}
    virtual void showPresets() = 0;
    virtual void randomize() {}
    virtual void refreshLiveDisplays() {}
    /** Called when the panel has taken another engine plug-in (or none), before syncFromPlugin. */
    virtual void pluginRebound() {}

    int getMinimumHeight() override { return getPreferredHeight(); }
    void setNode (CompositionNode* newNode) override;
    void uiFrame() override;
    bool wantsFrame() override { return UiFrameClock::isShowingOnScreen (*this); }

    void setupOutputKnobs (const juce::String& gainTooltip, const juce::String& panTooltip);
    void setupHeaderButtons (bool showRandomizeButton);
    void finishSetup();
    static void styleHeaderButtons (juce::Button& presets, juce::Button& randomiser);

    /** The preset menu: a "Built-in Presets" submenu (ids 1..n) and a separator when there are
        names, then "Save as Preset..." and "Browse All...". */
    static juce::PopupMenu buildPresetMenu (const juce::StringArray& names);
    void showPresetMenu (const juce::StringArray& names, std::function<void (int)> chosen);
    /** Acts on a preset-menu result; a deleted panel or result 0 does nothing. */
    static void handlePresetMenuResult (juce::Component::SafePointer<InstrumentEditorPanel> panel, int result,
                                        int numNames, const std::function<void (int)>& chosen);

    void layoutHeaderButtons();
    static void layoutTitleRow (juce::Rectangle<int> row, juce::Label& title, juce::Label& subtitle);

    PluginNode* getPluginNode() const noexcept { return pluginNode; }
    /** The engine plug-in the panel shows, held by reference; null without one. */
    engine::Plugin* getPlugin() const noexcept { return plugin.get(); }

    /** Makes the random generators Randomize draws from; each call gives a fresh one. By default
        they are seeded from the clock; tests give seeded ones. */
    std::function<juce::Random()> makeRandom = [] { return juce::Random(); };

    std::function<void()> onSavePreset;
    std::function<void()> onBrowsePresets;

protected:
    /** Takes the node's current engine plug-in and, when it is another one, tells the editor. */
    void rebindPlugin();
    /** Loads built-in preset `index` of `numPresets` through `load`, reads the plug-in back and
        reports an edit that takes an undo snapshot at once; without a plug-in or with an index
        outside the presets nothing happens. */
    void loadBuiltInPreset (bool hasPlugin, int index, int numPresets, const std::function<void()>& load);

    PluginNode* pluginNode = nullptr;
    engine::Plugin::Ptr plugin;

public:
    InstrumentPortrait portrait;
    ParamKnob gainKnob { "Gain", "Node gain (dB)" };
    ParamKnob panKnob { "Pan", "Node pan" };
    juce::TextButton randomizeButton { "Randomize" };
    juce::TextButton presetsButton { "Presets" };

private:
    const void* portraitImageData;
    int portraitImageSize;
    juce::String portraitTitle;
    bool showRandomize = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstrumentEditorPanel)
};

} // namespace orvel
