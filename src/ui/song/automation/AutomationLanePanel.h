#pragma once

#include "composition/modulation/AutomationSource.h"
#include "ui/widgets/ZoomScrollStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace orvel
{

class ModulationMatrix;
class OrvelProject;

/** The breakpoint editor of one automation source: Rec, Clear, a button that opens the same
    editor in a window of its own and the curve mode, above a plot of the source's curve over
    beats and a zoom-and-scroll strip. Presses add, move and delete points, Shift-drag draws
    freehand, a double-click on a point types its value, Ctrl+wheel zooms about the pointer and
    the wheel scrolls.

    A point's value is the share of the routed parameter's range it plays (0 its minimum, 1 its
    maximum), and the plot's height is that whole range: the bottom row of pixels is the
    minimum, the top row the maximum, labelled in the parameter's units. Points saved below 0
    play the minimum and show at the bottom.

    The source is watched through a weak reference: once it is gone every action does nothing
    and the plot shows its background only. Points are read as copies and changed only through
    the source's own operations, which take the modulation matrix's lock. With a project the
    panel also shows section markers and the playhead and follows the song's length.
    Message thread only; a 15 Hz timer repaints while the project plays or the source records. */
class AutomationLanePanel : public juce::Component,
                            private juce::Timer
{
public:
    static constexpr int timerHz = 15;
    static constexpr float minZoom = 1.0f;
    static constexpr float maxZoom = 16.0f;
    static constexpr double drawSpacingBeats = 0.1;
    static constexpr float drawTolerance = 0.02f;
    static constexpr float hitRadius = 6.0f;

    /** The parameter the lane plays: its name, range and unit (0..1 without a route). */
    struct Target
    {
        juce::String name;
        float minimum = 0.0f, maximum = 1.0f;
        juce::String unit;
        bool routed = false;
    };

    /** The matrix (may be null) gives the route, and so the parameter, the source plays. */
    explicit AutomationLanePanel (AutomationSource* sourceToEdit, ModulationMatrix* matrixOfSource = nullptr);
    ~AutomationLanePanel() override;

    /** A finished edit of the source's points or curve mode (a point added, moved, drawn,
        typed or deleted, the curve cleared, a recording stopped, another mode chosen): its owner
        records it. A window opened from the panel reports through the same function. */
    std::function<void (bool committed)> onEdited;

    /** The project that gives playhead, section markers and content length; may be null. */
    void setProject (OrvelProject* newProject);
    OrvelProject* getProject() const noexcept { return project; }
    AutomationSource* getSource() const noexcept { return source.get(); }

    /** Recomputes the content length from the project or the points and clamps the view. */
    void updateViewRange();

    double getContentBeats() const noexcept { return contentBeats; }
    double getViewStartBeat() const noexcept { return viewStartBeat; }
    double getViewEndBeat() const noexcept { return viewEndBeat; }
    float getZoom() const noexcept { return zoom; }
    /** Zooms by a factor about a pixel x of the panel, keeping the beat under it in place. */
    void zoomAbout (float factor, float pixelX);

    /** The parameter the source's first route plays (the one playback follows). */
    Target getTarget() const;
    /** A share of the target's range as the parameter's value with its unit ("-20.0 dB"). */
    static juce::String formatValue (const Target& target, float share);
    /** Reads a typed value of the target (a number, its unit optional) as a share of its range;
        none for anything else, a non-finite number or one outside the range. */
    static std::optional<float> parseValue (const Target& target, const juce::String& text);
    /** What a refused typed value says. */
    static juce::String typingHint (const Target& target);

    /** The plot's area in local coordinates. */
    juce::Rectangle<float> getPlotArea() const;
    double beatAt (float px) const;
    float xForBeat (double beat) const;
    /** The share of the range at a pixel row: 0 on the bottom row, 1 on the top row, clamped. */
    float valueAt (float py) const;
    /** The pixel row of a share, clamped to the plot (a saved value below 0 sits on the bottom). */
    float yForValue (float value) const;

    /** Opens the value editor over a point (as a double-click on it does). */
    void editPointValue (int index);
    juce::TextEditor& getValueEditor() noexcept { return valueEditor; }
    /** The message of the last refused typed value; empty after an accepted one. */
    const juce::String& getMessage() const noexcept { return message; }

    /** The curve value at a beat by the same rule as the source's own evaluation; false with
        no points. */
    static bool curveValueAt (const std::vector<AutomationSource::Breakpoint>& points, int mode, double beat, float& value);

    juce::TextButton& getRecButton() noexcept { return recButton; }
    juce::TextButton& getClearButton() noexcept { return clearButton; }
    juce::TextButton& getWindowButton() noexcept { return windowButton; }
    juce::ComboBox& getModeBox() noexcept { return modeBox; }
    ZoomScrollStrip& getZoomStrip() noexcept { return zoomStrip; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

private:
    void timerCallback() override;
    bool insidePlot (juce::Point<float> p) const;
    int hitTest (juce::Point<float> p) const;
    void clampView();
    void openWindow();
    void reportEdit();
    void commitTypedValue();
    void closeValueEditor();
    ModulationMatrix* matrixInUse() const;
    void paintValueLabels (juce::Graphics&, juce::Rectangle<float> plot, const Target&) const;

    juce::WeakReference<AutomationSource> source;
    ModulationMatrix* matrix = nullptr;
    OrvelProject* project = nullptr;
    juce::TextButton recButton { "Rec" };
    juce::TextButton clearButton { "Clear" };
    juce::TextButton windowButton;
    juce::ComboBox modeBox;
    int dragIndex = -1;
    bool drawing = false;
    bool gestureEdited = false;   // the press under way has changed points
    double lastDrawnBeat = -1.0;
    double viewStartBeat = 0.0;
    double viewEndBeat = 32.0;
    double contentBeats = 32.0;
    float zoom = 1.0f;
    float valueMin = 0.0f;
    float valueMax = 1.0f;
    ZoomScrollStrip zoomStrip;
    juce::Label targetLabel;
    juce::TextEditor valueEditor;
    int editingIndex = -1;
    juce::String message;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutomationLanePanel)
};

} // namespace orvel
