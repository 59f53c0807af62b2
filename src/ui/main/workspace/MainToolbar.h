#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace orvel
{

class OrvelProject;

/** The main window's toolbar row: the node and panel buttons, the master key boxes, the CPU
    label and the panic button. Controls that do not fit the width go, in a fixed order, into
    a menu behind a "more" button. The key boxes edit the project's master key. Message thread
    only. */
class MainToolbar : public juce::Component
{
public:
    static constexpr int numItems = 9;
    static constexpr int groupStartWidth = 25;       // 12 px, the separator line, 13 px
    static constexpr int groupStartLeading = 12;
    static constexpr int moreButtonRoom = 40;        // the button and its gap
    static constexpr int moreButtonWidth = 36;
    static constexpr int rowPadding = 8;             // left and right of the inner area
    static constexpr int rowInset = 4;               // above and below the inner area
    static constexpr int panicWidth = 70;
    static constexpr int cpuWidth = 55;

    /** One fitted control: its fixed width, the gap before it, whether a separator starts a
        group before it, the priority with which it is hidden (greatest first) and whether it
        belongs with its neighbours (the key boxes go together). */
    struct ItemSpec
    {
        const char* label;
        int width;
        int gapBefore;
        bool startsGroup;
        int hidePriority;
        int group;   // 0 = none
    };

    static const std::array<ItemSpec, numItems>& getItemSpecs();

    /** The width the items at the present positions need, with the more button's room when
        anything is hidden. */
    static int requiredWidth (const std::array<bool, numItems>& present, bool anyHidden);

    /** The positions that do not fit an inner width of `width`, in toolbar order. */
    static std::vector<int> hiddenPositionsForWidth (int width);

    struct OverflowItem
    {
        juce::Component* component = nullptr;
        juce::String label;
        int position = 0;
    };

    explicit MainToolbar (OrvelProject& project);
    ~MainToolbar() override;

    std::function<void()> onModules, onInstruments, onEffects, onMixer, onPresets, onModMatrix, onQwerty, onPanic;
    /** After the user changed the project's master key in the key boxes. */
    std::function<void()> onMasterKeyEdited;

    /** Sets the toggle states, without notification. */
    void setToggleStates (bool mixerShown, bool presetsShown, bool modMatrixShown, bool qwertyOn);

    /** Shows the project's master key in the boxes, without notification. */
    void updateMasterKeyControls();

    /** Re-applies the theme's colours to the controls. */
    void applyToolbarColours();

    void setCpuText (const juce::String& text);
    juce::String getCpuText() const { return cpuLabel.getText(); }

    const std::vector<OverflowItem>& getOverflowItems() const noexcept { return overflowItems; }
    const std::vector<int>& getSeparators() const noexcept { return toolbarSeparators; }

    /** The overflow menu for the hidden controls: buttons as items i + 1, combo boxes as
        submenus with items 1000 + 1000 i + j. */
    juce::PopupMenu buildOverflowMenu() const;
    /** Carries out an overflow menu result (0 does nothing). */
    void handleOverflowResult (int result);
    void showToolbarOverflowMenu();

    juce::TextButton& getMoreButton() noexcept { return moreButton; }
    juce::TextButton& getModulesButton() noexcept { return modulesButton; }
    juce::TextButton& getInstrumentsButton() noexcept { return instrumentsButton; }
    juce::TextButton& getEffectsButton() noexcept { return effectsButton; }
    juce::TextButton& getMixerButton() noexcept { return mixerButton; }
    juce::TextButton& getPresetsButton() noexcept { return presetsButton; }
    juce::TextButton& getModMatrixButton() noexcept { return modMatrixButton; }
    juce::TextButton& getQwertyButton() noexcept { return qwertyButton; }
    juce::TextButton& getPanicButton() noexcept { return panicButton; }
    juce::ComboBox& getKeyRootBox() noexcept { return keyRootBox; }
    juce::ComboBox& getKeyScaleBox() noexcept { return keyScaleBox; }
    juce::Component* getItemComponent (int position) noexcept;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

private:
    void setupButton (juce::TextButton& button, const juce::String& text, int role, const juce::String& tooltip,
                      const juce::String& title, const juce::String& description, std::function<void()>* action);
    void layoutToolbarItems (juce::Rectangle<int> area);
    void rootChanged();
    void scaleChanged();

    OrvelProject& project;
    juce::TextButton moreButton, modulesButton, instrumentsButton, effectsButton, mixerButton, presetsButton,
        modMatrixButton, qwertyButton, panicButton;
    juce::ComboBox keyRootBox, keyScaleBox;
    juce::Label cpuLabel;
    std::vector<OverflowItem> overflowItems;
    std::vector<int> toolbarSeparators;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainToolbar)
};

} // namespace orvel
