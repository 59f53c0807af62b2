/*
 * Turns stored preferences into a UserPreferences value and back, so that values out of range
 * still give settings the window can use. readFile() checks the file, parses it and hands the root
 * to fromXml(), which repairs values one at a time instead of refusing the whole set. toXml()
 * writes the attribute names that fromXml() looks up, so a name changed on one side has to change
 * on the other.
 */
#include "ui/main/session/UserPreferences.h"

#include "core/project/file/ProjectXmlReader.h"

namespace orvel
{

UserPreferences UserPreferences::fromXml (const juce::XmlElement& root, const UserPreferences& current)
{
    UserPreferences p = current;
    auto flag = [&root] (const char* name, bool fallback) { return root.getBoolAttribute (name, fallback); };

    p.checkForUpdatesOnLaunch = flag ("checkForUpdatesOnLaunch", true);
    p.askToSendCrashReports = flag ("askToSendCrashReports", true);
    p.openGLMode = juce::jlimit (0, 2, root.getIntAttribute ("openGLMode", 0));
    p.modPanelVisible = flag ("modPanelVisible", false);
    // A missing width falls back to the current one, which is clamped as well: 200 becomes 320 and
    // 900 becomes 700.
    p.modPanelWidth = juce::jlimit (minimumModPanelWidth, maximumModPanelWidth,
                                    root.getIntAttribute ("modPanelWidth", current.modPanelWidth));

    auto scale = static_cast<float> (root.getDoubleAttribute ("uiScaleFactor", 1.0));
    // Infinity would pass isScaleApplied() and be clamped to 2, so a value that is not finite
    // counts as unscaled.
    if (! std::isfinite (scale))
        scale = 1.0f;
    p.uiScaleUserSet = flag ("uiScaleUserSet", false);
    p.uiScaleFactor = 1.0f;
    // A stored 1.005 stays at 1 and leaves the flag as read; 3.0 becomes 2.0 and sets the flag
    // even if the file has it off.
    if (isScaleApplied (scale))
    {
        p.uiScaleFactor = juce::jlimit (0.5f, 2.0f, scale);
        p.uiScaleUserSet = true;
    }

    p.windowBounds.reset();
    if (root.hasAttribute ("windowW"))
    {
        const juce::Rectangle<int> bounds (root.getIntAttribute ("windowX", -1), root.getIntAttribute ("windowY", -1),
                                           root.getIntAttribute ("windowW", 0), root.getIntAttribute ("windowH", 0));
        // Bounds of exactly 400 by 300 are refused, as is a side above 16384; the position is not
        // checked here.
        if (bounds.getWidth() > 400 && bounds.getHeight() > 300 && bounds.getWidth() <= 16384 && bounds.getHeight() <= 16384)
            p.windowBounds = bounds;
    }

    p.tooltipsEnabled = flag ("tooltipsEnabled", true);
    p.countInEnabled = flag ("countInEnabled", false);
    p.oscListenOnAllInterfaces = flag ("oscListenOnAllInterfaces", false);
    p.welcomeShown = flag ("welcomeShown", false);

    p.keyboardShortcuts.reset();
    // Copied because the parsed document goes away when readFile() returns.
    if (auto* shortcuts = root.getChildByName ("KeyboardShortcuts"))
        p.keyboardShortcuts = std::make_shared<juce::XmlElement> (*shortcuts);

    const int theme = root.getIntAttribute ("themeId", 0);
    // An unknown theme goes to 0, not to the nearest one: 5 gives 0 here, while an openGLMode of 5
    // gives 2.
    p.themeId = theme >= 0 && theme <= 2 ? theme : 0;
    return p;
}

std::optional<UserPreferences> UserPreferences::readFile (const juce::File& file, const UserPreferences& current)
{
    if (! file.existsAsFile() || file.getSize() > maximumFileBytes)
        return std::nullopt;
    // The hardened reader: a truncated or malformed document is refused, not patched up.
    const auto read = ProjectXmlReader::read (file.loadFileAsString(), {});
    if (read.root == nullptr)
        return std::nullopt;
    return fromXml (*read.root, current);
}

std::unique_ptr<juce::XmlElement> UserPreferences::toXml() const
{
    auto root = std::make_unique<juce::XmlElement> ("OrvelPreferences");
    root->setAttribute ("modPanelVisible", modPanelVisible ? 1 : 0);
    root->setAttribute ("modPanelWidth", modPanelWidth);
    root->setAttribute ("uiScaleFactor", static_cast<double> (uiScaleFactor));
    root->setAttribute ("uiScaleUserSet", uiScaleUserSet ? 1 : 0);
    root->setAttribute ("tooltipsEnabled", tooltipsEnabled ? 1 : 0);
    root->setAttribute ("welcomeShown", welcomeShown ? 1 : 0);
    root->setAttribute ("countInEnabled", countInEnabled ? 1 : 0);
    root->setAttribute ("checkForUpdatesOnLaunch", checkForUpdatesOnLaunch ? 1 : 0);
    root->setAttribute ("askToSendCrashReports", askToSendCrashReports ? 1 : 0);
    root->setAttribute ("openGLMode", openGLMode);
    root->setAttribute ("themeId", themeId);
    root->setAttribute ("oscListenOnAllInterfaces", oscListenOnAllInterfaces ? 1 : 0);
    if (windowBounds.has_value())
    {
        root->setAttribute ("windowX", windowBounds->getX());
        root->setAttribute ("windowY", windowBounds->getY());
        root->setAttribute ("windowW", windowBounds->getWidth());
        root->setAttribute ("windowH", windowBounds->getHeight());
    }
    // An XmlElement owns and deletes its children, so the root gets a copy and the shared element
    // stays with this object.
    if (keyboardShortcuts != nullptr)
        root->addChildElement (new juce::XmlElement (*keyboardShortcuts));
    return root;
}

} // namespace orvel
