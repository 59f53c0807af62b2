#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvel::mastering
{

/** The mastering editor's control column. Views fill it with rows (a labelled slider, toggle,
    push button, choice, strip of choices, note, report or heading); the deck lays them out in a
    grid of cells, keeps them coloured like the rest of the editor, and refreshes every row from
    one place: the editor calls refreshRows() after a rebuild and at every refresh, and each row
    then reads its value from its getter and its enabled state from its rule. Empty functions are
    never called. Message thread. */
class ControlDeck : public juce::Component
{
public:
    /** One row: a caption above a control, a requested height and its two functions. */
    struct Row
    {
        std::unique_ptr<juce::Label> label;
        std::unique_ptr<juce::Component> control;
        int height = 0;
        bool fullWidth = false;
        bool isHeading = false;
        std::function<void()> refresh;       ///< brings the control up to date; may be empty
        std::function<bool()> enabledWhen;   ///< the control is enabled exactly when it holds; may be empty
    };

    using SliderBinder = std::function<void (juce::Slider&, const juce::String& automationId)>;
    /** The value something else plays on a control now (the song's automation), none when the
        control plays its own setting. */
    using PlayedValueSource = std::function<std::optional<float> (const juce::String& automationId)>;

    ControlDeck();
    ~ControlDeck() override;

    /** Set by the editor's layout while the Chain tab is shown: narrower cells. */
    bool chainMode = false;
    /** Called with every slider made with an automation id. */
    SliderBinder sliderBinder;
    /** Asked at every refresh of a slider with an automation id: a value it gives is shown in
        place of the getter's, so the slider follows what plays while the user does not hold it. */
    PlayedValueSource playedValue;

    /** The basic row: a caption (none when the text is empty) and a control (may be none). */
    Row& slot (const juce::String& labelText, std::unique_ptr<juce::Component> control, int height);
    /** A full-width section heading, 30 high. */
    void heading (const juce::String& text);
    /** A labelled horizontal slider with an editable value box, 44 high. The setter gets commit
        false for every step of a drag and true once when the drag ends; a value typed into the box
        or set with the keys arrives once with commit true. A logarithmic slider has its middle at
        the geometric mean of a positive range. An automation id tags the slider with the
        property "masteringParameterId" and hands it to the slider binder, and the slider shows
        the played value while there is one. */
    void slider (const juce::String& label, double minimum, double maximum, double step, const juce::String& suffix,
                 std::function<float()> getter, std::function<void (float, bool)> setter, bool logarithmic,
                 std::function<bool()> enabledWhen, const juce::String& automationId);
    /** A switch button (role 4) that toggles itself; the setter gets the new state. 26 high. */
    void toggle (const juce::String& label, std::function<bool()> getter, std::function<void (bool)> setter,
                 const juce::String& tooltip, std::function<bool()> enabledWhen);
    /** A push button in a drawing role. 27 high. */
    void action (const juce::String& text, std::function<void()> onClick, std::function<bool()> enabledWhen, int role);
    /** A labelled combo box showing "Choose..." while nothing is chosen; the items are made again
        only when the list changes. 44 high. */
    void choice (const juce::String& label, std::function<juce::StringArray()> items, std::function<int()> getter,
                 std::function<void (int)> setter, std::function<bool()> enabledWhen);
    /** A labelled strip of choice buttons, full width, 48 high. */
    void choices (const juce::String& label, std::function<juce::StringArray()> items, std::function<int()> getter,
                  std::function<void (int)> setter, std::function<bool()> enabledWhen);
    /** A full-width text without caption. */
    void note (std::function<juce::String()> text, int height);
    /** A full-width read-only scrolling text; its text is replaced only when it changes. */
    void report (const juce::String& label, std::function<juce::String()> text, int height);

    /** Removes every row, last first, destroying their labels and controls. */
    void clearRows();
    /** Calls every row's refresh and enabling rule. */
    void refreshRows();

    const std::vector<std::unique_ptr<Row>>& getRows() const noexcept { return rows; }

    /** Places the rows in the grid for the current width and sets the deck's height to the
        content height (16 for an empty deck). */
    void layoutRows();
    /** The number of grid columns for a width: width / 190 (chain mode, at most 5) or width / 280
        (otherwise, at most 3), at least 1. */
    static int columnsFor (int width, bool chainMode) noexcept;

    void resized() override;
    void paint (juce::Graphics& g) override;
    void lookAndFeelChanged() override;

private:
    void style (juce::Component& control);

    std::vector<std::unique_ptr<Row>> rows;
    bool layingOut = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlDeck)
};

} // namespace orvel::mastering
