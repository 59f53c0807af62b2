#pragma once

#include "ui/widgets/TempoDriftHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

namespace orvel
{

/** A small editor of the tempo-drift range (Low..High BPM) shown in a call-out: a toggle that
    limits drift to the range, a two-value slider (20..300) that updates the range live while it
    is dragged, "Centre on tempo", and the tempo-drift menu that leads to it. */
class TempoDriftRangeEditor : public juce::Component
{
public:
    /** What the editor edits; any member may be empty (no range, tempo 120, skipped). */
    struct Binding
    {
        std::function<std::pair<float, float>()> getRange;
        std::function<void (double low, double high)> setRange;
        std::function<double()> getTempo;
        std::function<void()> onChanged;
    };

    static constexpr int editorWidth = 300, editorHeight = 176;
    static constexpr double sliderMinimum = 20.0, sliderMaximum = 300.0;

    explicit TempoDriftRangeEditor (Binding bindingToUse);

    /** The tempo-drift menu: a Link notice when Link is on, the range item (opening the editor
        at the anchor) and "Add drift source"; the callback hears true after a source was added
        and false after a committed range edit. */
    static juce::PopupMenu buildMenu (TempoDriftHost& host, juce::Component& anchor, std::function<void (bool)> callback);
    /** Opens an editor with the binding in a call-out at the target; the box owns the editor. */
    static juce::CallOutBox& showCallOut (Binding editorBinding, juce::Component& target);

    /** The range proposed around a tempo: a sixth either side, kept inside 20..300. */
    static std::pair<double, double> proposeRange (double tempo);

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Label titleLabel;
    juce::ToggleButton limitToggle { "Limit drift to a range" };
    juce::Slider rangeSlider { juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox };
    juce::Label lowLabel, highLabel, helpLabel;
    juce::TextButton centreButton { "Centre on tempo" };

private:
    double currentTempo() const;
    void setSliderRange (std::pair<double, double> range);
    void updateLabels();
    void commit (bool notify);

    Binding binding;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TempoDriftRangeEditor)
};

} // namespace orvel
