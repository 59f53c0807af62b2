#pragma once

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
    setupHeaderButtons and, last, finishSetup; its resized calls layoutHeaderButtons. */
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

    int getMinimumHeight() override { return getPreferredHeight(); }
    void setNode (CompositionNode* newNode) override;
    void uiFrame() override;
    bool wantsFrame() override { return isShowing(); }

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

    std::function<void()> onSavePreset;
    std::function<void()> onBrowsePresets;

protected:
    PluginNode* pluginNode = nullptr;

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
