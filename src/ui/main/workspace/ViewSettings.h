#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel
{

class HoverTooltips;
class MainToolbar;
class NodeCanvas;

/** The main window's view settings: the hover tooltips, the canvas zoom commands, the colour
    theme and the UI scale (remembered, with whether the user chose it, in the preferences).
    Message thread only. */
class ViewSettings
{
public:
    /** The UI scale's limits; a scale within this of 1 draws without a transform. */
    static constexpr float minimumScale = 0.5f, maximumScale = 2.0f, identityTolerance = 0.01f;

    /** What the settings reach of the window. */
    struct Context
    {
        /** The main component, which the scale transforms and the tooltips belong to. */
        juce::Component& window;
        std::function<NodeCanvas*()> canvas;
        std::function<MainToolbar*()> toolbar;
        std::function<void()> savePreferences;
    };

    explicit ViewSettings (Context context);
    ~ViewSettings();

    /** The tooltips over the window, shown 500 ms after the pointer stops. */
    void makeTooltips();
    /** At shut-down. */
    void destroyTooltips();
    void toggleTooltips();
    bool areTooltipsEnabled() const noexcept;
    /** The tooltips the preferences switch on or off (none before they are made). */
    const std::unique_ptr<HoverTooltips>& getTooltips() const noexcept { return hoverTooltips; }

    /** The canvas zoomed by 1.25 about its centre, or fitted to its nodes. */
    void zoomIn();
    void zoomOut();
    void zoomToFit();

    /** Selects palette 0..3, re-colours every window and the toolbar, and saves the preferences
        ("themeId"). */
    void applyTheme (int themeIndex);

    /** Clamps to 0.5..2, stores it application-wide and on the window component, applies it as a
        transform (none within 0.01 of 1) and sizes the component to fill its window at that
        scale. A scale the user chose is remembered as such and the preferences are saved. */
    void setUiScale (bool userSet, float scale);
    float getUiScale() const noexcept { return uiScale; }
    bool isUiScaleUserSet() const noexcept { return uiScaleUserSet; }
    /** The values the preferences read into (before the scale is applied) and write from. */
    float& storedUiScale() noexcept { return uiScale; }
    bool& storedUiScaleUserSet() noexcept { return uiScaleUserSet; }

private:
    Context context;
    float uiScale = 1.0f;
    bool uiScaleUserSet = false;
    std::unique_ptr<HoverTooltips> hoverTooltips;

    JUCE_DECLARE_NON_COPYABLE (ViewSettings)
};

} // namespace orvel
