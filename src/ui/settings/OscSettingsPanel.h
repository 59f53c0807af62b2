#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace orvel
{

class OscService;

/** The content of the "OSC Settings" dialog: the switch that enables OSC, the port it listens
    on, the host and port it sends to, whether it listens on every network interface (this
    computer's preference, never part of a project), its status and its message counters. Every
    change goes to the service at once; the panel keeps no copy. A host that is not a host name
    or an address is refused with a notice. Project settings changes are reported through
    onSettingsEdited (false while a port slider is dragged, true for its release and for every
    other change), the interface preference through onListenPreferenceChanged. The service must
    outlive the panel. Message thread only. */
class OscSettingsPanel : public juce::Component,
                         private juce::Timer
{
public:
    static constexpr int defaultWidth = 420, defaultHeight = 330;

    /** Opens the dialog over the parent (wrapped for its UI scale, tracked by the nearest dialog
        owner) and returns the window. */
    static juce::DialogWindow* showDialog (OscService& service, juce::Component& parent,
                                           std::function<void (bool snapshotNow)> onSettingsEdited = {},
                                           std::function<void()> onListenPreferenceChanged = {});

    explicit OscSettingsPanel (OscService& service);
    ~OscSettingsPanel() override;

    /** The status line: listening (with its port), the port it could not bind, or "Disconnected". */
    void updateStatus();
    /** Shows the service's counters; the 2 Hz timer calls it. */
    void timerCallback() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;

    std::function<void (bool snapshotNow)> onSettingsEdited;
    std::function<void()> onListenPreferenceChanged;

    const std::vector<juce::Rectangle<int>>& getRuleRectangles() const noexcept { return rules; }

    juce::ToggleButton enableButton { "Enable OSC" };
    juce::Label connectionHeading { {}, "Connection" };
    juce::Label statusHeading { {}, "Status" };
    juce::Label receivePortLabel { {}, "Receive Port" };
    juce::Slider receivePortSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::Label sendHostLabel { {}, "Send Host" };
    juce::TextEditor hostField;
    juce::Label sendPortLabel { {}, "Send Port" };
    juce::Slider sendPortSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight };
    juce::Label statusLabel;
    juce::Label countersLabel;
    juce::Label noticeLabel;
    juce::ToggleButton listenAllButton { "Listen on all interfaces" };
    juce::TextButton resetButton { "Reset" };

private:
    void applyColours();
    void layoutSectionHeader (juce::Label& heading, juce::Rectangle<int>& area);
    void setUpPortSlider (juce::Slider& slider, const juce::String& tooltip, std::function<void (int)> apply);
    void commitHost();
    void listenAllClicked();
    void resetToDefaults();
    void report (bool snapshotNow);

    OscService& service;
    std::vector<juce::Rectangle<int>> rules;
    bool portDragging = false, portMovedInDrag = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscSettingsPanel)
};

} // namespace orvel
