/*
 * Carries preferences between the preferences file and the parts of the window that use them.
 * load() hands the values to their owners, some at once and some through the message loop; save()
 * asks the owners again and writes the whole file. Context holds references to the window's own
 * pointers, so what matters is whether an owner exists at the time of the call: load() needs the
 * toolbar, the live input and the OSC service, while save() copes without them.
 */
#include "ui/main/session/PreferencesStore.h"

#include "base/AppFolders.h"
#include "base/DurableFile.h"
#include "base/Logger.h"
#include "core/control/OscService.h"
#include "ui/commands/KeyboardShortcutManager.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/main/commands/CrashReportOffer.h"
#include "ui/main/input/LiveMidiInput.h"
#include "ui/main/session/UserPreferences.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/main/workspace/ModulationDock.h"
#include "ui/widgets/HoverTooltips.h"

#include <utility>

namespace orvel
{

PreferencesStore::PreferencesStore (Context c) : context (std::move (c)) {}

juce::File PreferencesStore::getFile()
{
    return getApplicationDataFolder().getChildFile ("preferences.xml");
}

//==============================================================================
void PreferencesStore::load()
{
    UserPreferences current;
    current.modPanelWidth = context.modulationDock.getWidth();
    const auto read = UserPreferences::readFile (getFile(), current);
    if (! read.has_value())
        return;
    const auto& p = *read;

    checkForUpdatesOnLaunch = p.checkForUpdatesOnLaunch;
    context.crashReports.setAskingToSend (p.askToSendCrashReports);
    openGLMode = p.openGLMode;
    context.modulationDock.setShown (p.modPanelVisible);
    // The button follows what the dock reports, and no notification is sent, so setting it does
    // not act like a click.
    context.toolbar->getModMatrixButton().setToggleState (context.modulationDock.isShown(), juce::dontSendNotification);
    context.modulationDock.restoreWidth (p.modPanelWidth);
    context.uiScaleUserSet = p.uiScaleUserSet;

    // The window's own steps run later, only while it exists (and with it this store).
    juce::Component::SafePointer<juce::Component> safeWindow (&context.window);
    // uiScale is set at once, so a save before the posted step already writes the stored scale.
    // The scale is captured by copy, since p is gone when the step runs.
    if (UserPreferences::isScaleApplied (p.uiScaleFactor))
    {
        context.uiScale = p.uiScaleFactor;
        juce::MessageManager::callAsync ([this, safeWindow, scale = p.uiScaleFactor]
                                         {
                                             if (safeWindow != nullptr)
                                                 context.setUiScale (false, scale);
                                         });
    }
    if (p.windowBounds.has_value())
        juce::MessageManager::callAsync ([this, safeWindow, bounds = *p.windowBounds]
                                         {
                                             if (safeWindow != nullptr)
                                                 applyWindowBounds (bounds);
                                         });

    if (context.hoverTooltips != nullptr)
        context.hoverTooltips->setEnabled (p.tooltipsEnabled);

    context.liveInput->setCountInEnabled (p.countInEnabled);
    context.oscService->setListenOnAllInterfaces (p.oscListenOnAllInterfaces);
    welcomeShown = p.welcomeShown;
    // With no stored shortcuts the present ones stay; save() writes them only when there are
    // custom bindings.
    if (p.keyboardShortcuts != nullptr)
        context.shortcuts.fromValueTree (p.keyboardShortcuts.get());

    // Index first, then colours, then the posted repaint; an unchanged theme skips all three.
    if (p.themeId != OrvelLookAndFeel::getThemeIndex())
    {
        OrvelLookAndFeel::setThemeIndex (p.themeId);
        if (auto* look = dynamic_cast<OrvelLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
            look->applyThemeColours();
        juce::MessageManager::callAsync ([safeWindow]
                                         {
                                             if (auto* self = safeWindow.getComponent())
                                                 if (auto* top = self->getTopLevelComponent())
                                                     top->sendLookAndFeelChange();
                                         });
    }
    context.layout();
}

void PreferencesStore::applyWindowBounds (juce::Rectangle<int> bounds)
{
    auto* window = context.window.findParentComponentOfClass<juce::DocumentWindow>();
    if (window == nullptr)
        return;
    // Any overlap is enough. On a single 1920 x 1080 display at 0, 0, a window 800 px wide at x =
    // 1900, y = 0 overlaps by 20 px and keeps its place; at x = 2000 it meets no display and is
    // centred at its size.
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        if (! display.totalArea.isEmpty() && display.totalArea.intersects (bounds))
        {
            window->setBounds (bounds);
            return;
        }
    window->centreWithSize (bounds.getWidth(), bounds.getHeight());
}

void PreferencesStore::save()
{
    const auto folder = getApplicationDataFolder();
    folder.createDirectory();

    // Starts from the struct's defaults, not from the file, so a preference not collected below
    // goes back to its default on the next save.
    UserPreferences p;
    p.modPanelVisible = context.modulationDock.isShown();
    p.modPanelWidth = context.modulationDock.getWidth();
    p.uiScaleFactor = context.uiScale;
    p.uiScaleUserSet = context.uiScaleUserSet;
    // A missing owner is saved as off, here and for the count-in and OSC settings.
    p.tooltipsEnabled = context.hoverTooltips != nullptr && context.hoverTooltips->isEnabled();
    p.welcomeShown = welcomeShown;
    p.countInEnabled = context.liveInput != nullptr && context.liveInput->isCountInEnabled();
    p.checkForUpdatesOnLaunch = checkForUpdatesOnLaunch;
    p.askToSendCrashReports = context.crashReports.isAskingToSend();
    p.openGLMode = openGLMode;
    p.themeId = OrvelLookAndFeel::getThemeIndex();
    p.oscListenOnAllInterfaces = context.oscService != nullptr && context.oscService->isListeningOnAllInterfaces();
    if (auto* window = context.window.findParentComponentOfClass<juce::DocumentWindow>())
        p.windowBounds = window->getBounds();
    if (context.shortcuts.hasCustomBindings())
        p.keyboardShortcuts = context.shortcuts.toValueTree();

    // The string must outlive the write, as toRawUTF8() points into it; the byte count leaves out
    // the ending null.
    const auto text = p.toXml()->toString();
    const auto file = getFile();
    if (! writeFileDurably (file, text.toRawUTF8(), text.getNumBytesAsUTF8()))
        ORVEL_LOG_WARN ("Failed to save preferences to %s", file.getFullPathName().toRawUTF8());
}

} // namespace orvel
