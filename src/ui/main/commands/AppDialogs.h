#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel
{

class DialogOwner;
class OrvelEngine;
class OrvelProject;

/** The application's own windows opened from the menus: About, Project Details, the
    documentation, the logs folder, the audio settings and the plug-in list; and, after a start,
    the delayed offer to send a crash report and the update check. Message thread only. */
class AppDialogs
{
public:
    static constexpr int crashReportOfferDelayMs = 1500;
    static constexpr int updateCheckDelayMs = 6000;

    struct Context
    {
        juce::Component& window;          // the dialogs are shown over it
        DialogOwner& dialogs;             // keeps the windows opened without a modal loop
        OrvelProject* const& project;
        const std::unique_ptr<OrvelEngine>& engineHost;
        std::function<void()> markProjectModified;
        std::function<void()> offerToSendCrashReport;
        std::function<void (bool userInitiated)> startUpdateCheck;
    };

    explicit AppDialogs (Context context);

    void showAboutDialog();
    /** The project's details text, edited in a prompt; "Save" stores it as one undo step. */
    void showProjectDetailsDialog();
    /** The online documentation in the browser, else the built-in manual. */
    void showDocumentation();
    /** Opens the folder of this run's logs and the crash reports' logs. */
    void showLogsFolder();
    void showAudioSettings();
    /** Opens the "Plugins" window; with a format's name it starts scanning that format's folders. */
    void scanForPlugins (const juce::String& formatToScan);
    /** The crash-report offer after `crashReportOfferDelayMs` (not over a question the start-up
        is still asking), and the update check after `updateCheckDelayMs` when wanted. */
    void scheduleStartupOffers (bool checkForUpdates);

private:
    Context context;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AppDialogs)
    JUCE_DECLARE_NON_COPYABLE (AppDialogs)
};

} // namespace orvel
