/*
 * Carries the user's settings between the running window and preferences.xml in the application
 * data folder. Loading reads a UserPreferences record and hands its values to the docks, toolbar,
 * theme and shortcuts; saving asks those objects for their present state and writes it back as
 * XML. Scale, window bounds and the look-and-feel broadcast are posted to the message loop instead
 * of being applied during the load. The toolbar, live input and OSC service must exist before
 * loading, as they are used there without a null check.
 */
#include "ui/main/MainComponent.h"

#include "core/control/OscService.h"
#include "core/project/OrvelProject.h"
#include "base/AppFolders.h"
#include "base/DurableFile.h"
#include "base/Logger.h"
#include "base/SampleStore.h"
#include "base/StoredPaths.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/main/session/UserPreferences.h"

#include <utility>

namespace orvel
{

namespace
{

// Load and save both take the path from here, so they cannot drift apart.
juce::File preferencesFile()
{
    return getApplicationDataFolder().getChildFile ("preferences.xml");
}
} // namespace

//==============================================================================
void MainComponent::loadUserPreferences()
{
    UserPreferences current;
    current.modPanelWidth = modulationDock.getWidth();
    const auto read = UserPreferences::readFile (preferencesFile(), current);
    // Without a result the live settings stay as they are and no layout pass is made.
    if (! read.has_value())
        return;
    const auto& p = *read;

    checkForUpdatesOnLaunch = p.checkForUpdatesOnLaunch;
    setAskToSendCrashReports (p.askToSendCrashReports);
    openGLMode = p.openGLMode;
    modulationDock.setShown (p.modPanelVisible);
    // The button copies the dock's actual state, so setShown has to come first. No notification is
    // sent, as this is a display update and not a click.
    toolbar->getModMatrixButton().setToggleState (isModulationPanelVisible(), juce::dontSendNotification);
    modulationDock.restoreWidth (p.modPanelWidth);
    uiScaleUserSet = p.uiScaleUserSet;

    // The posted calls may run after this component is deleted; the SafePointer is then null and
    // they do nothing.
    juce::Component::SafePointer<MainComponent> safeThis (this);
    if (UserPreferences::isScaleApplied (p.uiScaleFactor))
    {
        // Set at once, so that a save made before the posted call runs already writes the loaded
        // factor.
        uiScale = p.uiScaleFactor;
        juce::MessageManager::callAsync ([safeThis, scale = p.uiScaleFactor]
                                         {
                                             if (auto* self = safeThis.getComponent())
                                                 self->setUiScale (false, scale);
                                         });
    }
    // Posted after the scale, so the bounds are applied once the scale change has had its turn.
    if (p.windowBounds.has_value())
        juce::MessageManager::callAsync ([safeThis, bounds = *p.windowBounds]
                                         {
                                             if (auto* self = safeThis.getComponent())
                                                 self->applyWindowBounds (bounds);
                                         });

    if (hoverTooltips != nullptr)
        hoverTooltips->setEnabled (p.tooltipsEnabled);

    liveInput->setCountInEnabled (p.countInEnabled);
    oscService->setListenOnAllInterfaces (p.oscListenOnAllInterfaces);
    welcomeShown = p.welcomeShown;
    // A null tree leaves the present key bindings alone.
    if (p.keyboardShortcuts != nullptr)
        shortcutManager.fromValueTree (p.keyboardShortcuts.get());

    if (p.themeId != ThemePalette::getThemeIndex())
    {
        ThemePalette::setThemeIndex (p.themeId);
        if (auto* look = dynamic_cast<OrvelLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
            look->applyThemeColours();
        // The change is sent from the top-level component down, so that the window around this
        // component is told as well as its children.
        juce::MessageManager::callAsync ([safeThis]
                                         {
                                             if (auto* self = safeThis.getComponent())
                                                 if (auto* top = self->getTopLevelComponent())
                                                     top->sendLookAndFeelChange();
                                         });
    }
    resized();
}

// Puts the window back where it was if any part of that place is still on a display. With one
// display spanning x 0 to 1920, a window saved at x 1900 overlaps by 20 pixels and keeps its
// place; one saved at x 1920, on a monitor since unplugged, does not overlap and is centred at its
// saved size.
void MainComponent::applyWindowBounds (juce::Rectangle<int> bounds)
{
    auto* window = findParentComponentOfClass<juce::DocumentWindow>();
    if (window == nullptr)
        return;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        if (! display.totalArea.isEmpty() && display.totalArea.intersects (bounds))
        {
            window->setBounds (bounds);
            return;
        }
    window->centreWithSize (bounds.getWidth(), bounds.getHeight());
}

void MainComponent::saveUserPreferences()
{
    const auto folder = getApplicationDataFolder();
    folder.createDirectory();

    UserPreferences p;
    p.modPanelVisible = isModulationPanelVisible();
    p.modPanelWidth = modulationDock.getWidth();
    p.uiScaleFactor = uiScale;
    p.uiScaleUserSet = uiScaleUserSet;
    p.tooltipsEnabled = areTooltipsEnabled();
    p.welcomeShown = welcomeShown;
    p.countInEnabled = liveInput != nullptr && liveInput->isCountInEnabled();
    p.checkForUpdatesOnLaunch = checkForUpdatesOnLaunch;
    p.askToSendCrashReports = getAskToSendCrashReports();
    p.openGLMode = openGLMode;
    p.themeId = ThemePalette::getThemeIndex();
    p.oscListenOnAllInterfaces = oscService != nullptr && oscService->isListeningOnAllInterfaces();
    // Outside a window no bounds are recorded, and the loader moves the window only when it finds
    // some.
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        p.windowBounds = window->getBounds();
    // Default bindings are left out of the record.
    if (shortcutManager.hasCustomBindings())
        p.keyboardShortcuts = shortcutManager.toValueTree();

    // The text stays in a local because toRawUTF8 points into it during the write. The length is
    // in bytes, not characters: an accented letter in a path or shortcut can take two.
    const auto text = p.toXml()->toString();
    const auto file = preferencesFile();
    if (! writeFileDurably (file, text.toRawUTF8(), text.getNumBytesAsUTF8()))
        ORVEL_LOG_WARN ("Failed to save preferences to %s", file.getFullPathName().toRawUTF8());
}

} // namespace orvel
