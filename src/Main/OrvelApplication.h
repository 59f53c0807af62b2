#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orvel
{
class HeadlessExport;
class MainComponent;
class OrvelLookAndFeel;
class ScanFileDiagnostic;
class ScanHelperWindow;
class SingleInstance;
class X11EventPump;
} // namespace orvel

/** The application object: chooses the process's role from the command line (scan worker,
    single-file scan diagnostic, headless export, scanner window or the normal program), keeps a normal start to
    one instance per user, builds the main window in a fixed order, opens a project
    file named on the command line (its own or one handed over by a later launch) and tears
    everything down in the reverse order. Message thread. */
class OrvelApplication : public juce::JUCEApplication
{
public:
    /** The main window: a document window that shows the main component (owned here, not by
        the framework's content slot) and keeps it filling the window at its UI scale. */
    class MainWindow : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& title);
        ~MainWindow() override;

        void resized() override;
        void closeButtonPressed() override;

        orvel::MainComponent* getMainComponent() const noexcept { return mainComponent.get(); }

    private:
        std::unique_ptr<orvel::MainComponent> mainComponent;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

    OrvelApplication();
    ~OrvelApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    /** Always true: the framework's own single-instance check cannot hand a launch over on
        this platform, so SingleInstance does the job for a normal start; the scanning roles
        never take part in it. */
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    /** Opens the project file a command line names (see the duplicate rule in the source). */
    void openFromCommandLine (const juce::String& commandLine);

    MainWindow* getMainWindow() const noexcept { return mainWindow.get(); }
    juce::PropertiesFile* getSettings() const;

private:
    orvel::MainComponent* getMainComponent() const;

    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<orvel::ScanHelperWindow> scannerWindow;
    std::unique_ptr<orvel::OrvelLookAndFeel> lookAndFeel;
    std::unique_ptr<juce::PropertiesFile> applicationSettings;
    juce::File launchFile;
    juce::uint32 launchTime = 0;
    std::unique_ptr<orvel::SingleInstance> singleInstance;
    std::unique_ptr<orvel::ScanFileDiagnostic> scanDiagnostic;
    std::unique_ptr<orvel::HeadlessExport> headlessExport;
    std::unique_ptr<orvel::X11EventPump> eventPump;
    bool normalStart = false;
};
