#pragma once

#include "core/control/MidiCCBindingManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace orvel
{

class MidiInputManager;

/** The content of the "MIDI Settings" dialog: one switch per MIDI input device present (opened
    or closed at once through the input manager, which saves "midi_settings.xml"), the computer
    keyboard's base octave and velocity, and the project's MIDI learn bindings with a delete icon
    per row and "Clear All". The panel keeps no settings of its own.

    The binding manager calls its listeners with its lock held, possibly from another thread; the
    panel's listener operations only schedule a refresh on the message thread. Removing bindings
    is reported through onBindingsEdited, so the owner marks the project modified. Both managers
    must outlive the panel. Message thread only, apart from the listener operations. */
class MidiSettingsPanel : public juce::Component,
                          public MidiCCBindingManager::Listener,
                          private juce::AsyncUpdater
{
public:
    static constexpr int defaultWidth = 420, defaultHeight = 520;

    struct DeviceRow
    {
        juce::String identifier;
        std::unique_ptr<juce::ToggleButton> toggle;
    };

    /** The binding list's rows, read from the binding manager as they are painted. */
    class BindingListModel : public juce::ListBoxModel
    {
    public:
        BindingListModel (MidiSettingsPanel& owner, MidiCCBindingManager& manager);

        int getNumRows() override;
        void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected) override;
        void listBoxItemClicked (int row, const juce::MouseEvent& e) override;

        /** The row's text, "CC74 -> Cutoff"; empty outside the list. */
        juce::String rowText (int row) const;

    private:
        MidiSettingsPanel& panel;
        MidiCCBindingManager* bindings;
    };

    /** Opens the dialog over the parent (wrapped for its UI scale, tracked by the nearest dialog
        owner); onBindingsEdited runs after each removal of bindings. Returns the window. */
    static juce::DialogWindow* showDialog (MidiInputManager& inputManager, MidiCCBindingManager& bindingManager,
                                           juce::Component& parent, std::function<void()> onBindingsEdited = {});

    MidiSettingsPanel (MidiInputManager& inputManager, MidiCCBindingManager& bindingManager);
    ~MidiSettingsPanel() override;

    void refreshDeviceList();
    void applyColours();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

    void learnStateChanged (bool isLearning) override;
    void bindingsChanged() override;

    /** Runs after a binding was removed or all were cleared from the panel. */
    std::function<void()> onBindingsEdited;

    const std::vector<DeviceRow>& getDeviceRows() const noexcept { return deviceRows; }
    const std::vector<juce::Rectangle<int>>& getRuleRectangles() const noexcept { return rules; }
    /** How many times the binding list has re-read its rows after a change notice. */
    int getBindingRefreshCount() const noexcept { return bindingRefreshes; }

    juce::Label devicesHeading { {}, "Input Devices" };
    juce::Label noDevicesLabel { {}, "No MIDI input devices found" };
    juce::TextButton refreshButton { "Refresh" };
    juce::Label qwertyHeading { {}, "QWERTY Keyboard" };
    juce::Label octaveLabel { {}, "Base Octave" };
    juce::Slider octaveSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::Label velocityLabel { {}, "Velocity" };
    juce::Slider velocitySlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::Label bindingsHeading { {}, "CC Bindings" };
    juce::TextButton clearAllButton { "Clear All" };
    BindingListModel bindingModel;
    juce::ListBox bindingList;

private:
    void handleAsyncUpdate() override;
    void layoutSectionHeader (juce::Label& heading, juce::Rectangle<int>& area, bool first);
    void removeBinding (int row);

    MidiInputManager& inputs;
    MidiCCBindingManager& bindingManager;
    std::vector<DeviceRow> deviceRows;
    std::vector<juce::Rectangle<int>> rules;
    int bindingRefreshes = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiSettingsPanel)
};

} // namespace orvel
