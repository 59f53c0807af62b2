#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <optional>

namespace orvel
{

/** The settings kept in "preferences.xml" (root "OrvelPreferences"), with the rules that make any
    stored value a usable one. The main component applies them; this class only reads and writes. */
struct UserPreferences
{
    static constexpr int minimumModPanelWidth = 320;
    static constexpr int maximumModPanelWidth = 700;
    /** Larger files are not read: a preferences file is a few hundred bytes. */
    static constexpr juce::int64 maximumFileBytes = 1 << 20;

    bool modPanelVisible = false;
    int modPanelWidth = 520;
    float uiScaleFactor = 1.0f;
    bool uiScaleUserSet = false;
    bool tooltipsEnabled = true;
    bool welcomeShown = false;
    bool countInEnabled = false;
    bool checkForUpdatesOnLaunch = true;
    bool askToSendCrashReports = true;
    int openGLMode = 0;
    /** The OSC receiver listens on every network interface, not only on 127.0.0.1. */
    bool oscListenOnAllInterfaces = false;
    int themeId = 0;
    /** The main window's bounds, when there is a window to measure (written) or the stored ones
        are large enough to apply (read: wider than 400 and taller than 300). */
    std::optional<juce::Rectangle<int>> windowBounds;
    /** The keyboard shortcut manager's element, when bindings differ from the defaults. */
    std::shared_ptr<juce::XmlElement> keyboardShortcuts;

    /** Whether the scale differs from 1 by enough to be applied. */
    static bool isScaleApplied (float scale) noexcept { return std::abs (scale - 1.0f) > 0.01f; }

    /** The settings of a preferences element; attributes that are missing keep the value of
        `current`, and every value is brought into its range. The root's tag is not checked. */
    static UserPreferences fromXml (const juce::XmlElement& root, const UserPreferences& current);

    /** Reads a preferences file; nullopt when it is missing, too large or not XML. */
    static std::optional<UserPreferences> readFile (const juce::File& file, const UserPreferences& current);

    /** The "OrvelPreferences" element with its attributes in their fixed order. */
    std::unique_ptr<juce::XmlElement> toXml() const;
};

} // namespace orvel
