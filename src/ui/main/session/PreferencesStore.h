#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel
{

class CrashReportOffer;
class HoverTooltips;
class KeyboardShortcutManager;
class LiveMidiInput;
class MainToolbar;
class ModulationDock;
class OscService;

/** The user's preferences as the window applies and keeps them: read from "preferences.xml" in
    the application data folder (UserPreferences) into the panels, services and window they
    belong to, collected from them again and written durably, and the window's stored bounds
    placed on a display. It also holds the preferences no other owner keeps: whether the welcome
    dialog was turned off, the OpenGL mode and the update check at start-up. Message thread only. */
class PreferencesStore
{
public:
    /** What the preferences reach of the window: references to its own members (made after
        this store, or set by tests) and the window's steps. */
    struct Context
    {
        juce::Component& window;                 // its DocumentWindow is measured and placed
        ModulationDock& modulationDock;
        const std::unique_ptr<MainToolbar>& toolbar;
        float& uiScale;
        bool& uiScaleUserSet;
        const std::unique_ptr<HoverTooltips>& hoverTooltips;
        const std::unique_ptr<LiveMidiInput>& liveInput;
        const std::unique_ptr<OscService>& oscService;
        KeyboardShortcutManager& shortcuts;
        CrashReportOffer& crashReports;
        /** Applies a stored scale (not one the user just chose). */
        std::function<void (bool userSet, float scale)> setUiScale;
        std::function<void()> layout;
    };

    explicit PreferencesStore (Context context);

    /** Reads the preferences file and applies what it holds; a missing or unreadable file
        leaves everything as it is. The scale, the window's bounds and the new theme's repaint
        follow once the window is on screen. */
    void load();
    /** Writes what the window and its owners hold now; a failure is logged. */
    void save();
    /** Puts the window at the bounds when they meet a display, else centres it at their size. */
    void applyWindowBounds (juce::Rectangle<int> bounds);

    /** "welcomeShown": true once the welcome dialog was turned off. */
    bool isWelcomeShown() const noexcept { return welcomeShown; }
    void setWelcomeShown (bool shown) noexcept { welcomeShown = shown; }
    bool getCheckForUpdatesOnLaunch() const noexcept { return checkForUpdatesOnLaunch; }
    void setCheckForUpdatesOnLaunch (bool check) noexcept { checkForUpdatesOnLaunch = check; }
    int getOpenGLMode() const noexcept { return openGLMode; }

    /** The file the preferences are kept in. */
    static juce::File getFile();

private:
    Context context;
    bool welcomeShown = false;
    int openGLMode = 0;
    bool checkForUpdatesOnLaunch = true;

    JUCE_DECLARE_NON_COPYABLE (PreferencesStore)
};

} // namespace orvel
