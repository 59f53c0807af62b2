#include "ui/main/MainComponent.h"

#include "core/control/OscService.h"
#include "core/project/OrvelProject.h"
#include "core/services/AppFolders.h"
#include "core/services/DurableFile.h"
#include "core/services/Logger.h"
#include "core/services/SampleStore.h"
#include "core/services/StoredPaths.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/main/LiveMidiInput.h"
#include "ui/main/MainToolbar.h"
#include "ui/main/UserPreferences.h"

#include <utility>

namespace orvel
{

namespace
{
constexpr const char* recoveryOfProperty = "orvelRecoveryOf";
constexpr juce::int64 maximumRecentListBytes = 64 * 1024;

juce::File preferencesFile()
{
    return getApplicationDataFolder().getChildFile ("preferences.xml");
}

juce::File recentListFile()
{
    return getApplicationDataFolder().getChildFile ("recent.txt");
}
} // namespace

//==============================================================================
void MainComponent::loadUserPreferences()
{
    UserPreferences current;
    current.modPanelWidth = modPanelWidth;
    const auto read = UserPreferences::readFile (preferencesFile(), current);
    if (! read.has_value())
        return;
    const auto& p = *read;

    checkForUpdatesOnLaunch = p.checkForUpdatesOnLaunch;
    askToSendCrashReports = p.askToSendCrashReports;
    openGLMode = p.openGLMode;
    modPanelVisible = p.modPanelVisible;
    toolbar->getModMatrixButton().setToggleState (modPanelVisible, juce::dontSendNotification);
    modPanelWidth = p.modPanelWidth;
    uiScaleUserSet = p.uiScaleUserSet;

    juce::Component::SafePointer<MainComponent> safeThis (this);
    if (UserPreferences::isScaleApplied (p.uiScaleFactor))
    {
        uiScale = p.uiScaleFactor;
        juce::MessageManager::callAsync ([safeThis, scale = p.uiScaleFactor]
                                         {
                                             if (auto* self = safeThis.getComponent())
                                                 self->setUiScale (false, scale);
                                         });
    }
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
    if (p.keyboardShortcuts != nullptr)
        shortcutManager.fromValueTree (p.keyboardShortcuts.get());

    if (p.themeId != OrvelLookAndFeel::getThemeIndex())
    {
        OrvelLookAndFeel::setThemeIndex (p.themeId);
        if (auto* look = dynamic_cast<OrvelLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
            look->applyThemeColours();
        juce::MessageManager::callAsync ([safeThis]
                                         {
                                             if (auto* self = safeThis.getComponent())
                                                 if (auto* top = self->getTopLevelComponent())
                                                     top->sendLookAndFeelChange();
                                         });
    }
    resized();
}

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
    p.modPanelVisible = modPanelVisible;
    p.modPanelWidth = modPanelWidth;
    p.uiScaleFactor = uiScale;
    p.uiScaleUserSet = uiScaleUserSet;
    p.tooltipsEnabled = areTooltipsEnabled();
    p.welcomeShown = welcomeShown;
    p.countInEnabled = liveInput != nullptr && liveInput->isCountInEnabled();
    p.checkForUpdatesOnLaunch = checkForUpdatesOnLaunch;
    p.askToSendCrashReports = askToSendCrashReports;
    p.openGLMode = openGLMode;
    p.themeId = OrvelLookAndFeel::getThemeIndex();
    p.oscListenOnAllInterfaces = oscService != nullptr && oscService->isListeningOnAllInterfaces();
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        p.windowBounds = window->getBounds();
    if (shortcutManager.hasCustomBindings())
        p.keyboardShortcuts = shortcutManager.toValueTree();

    const auto text = p.toXml()->toString();
    const auto file = preferencesFile();
    if (! writeFileDurably (file, text.toRawUTF8(), text.getNumBytesAsUTF8()))
        ORVEL_LOG_WARN ("Failed to save preferences to %s", file.getFullPathName().toRawUTF8());
}

//==============================================================================
void MainComponent::loadRecentFiles()
{
    getApplicationDataFolder().createDirectory();
    recentFiles.clear();
    const auto file = recentListFile();
    if (! file.existsAsFile() || file.getSize() > maximumRecentListBytes)
        return;

    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    juce::StringArray paths;
    for (const auto& line : lines)
        if (line.isNotEmpty())
            if (const auto entry = fromStoredPath (line); entry != juce::File())
                paths.add (entry.getFullPathName());
    recentFiles.restoreFromString (paths.joinIntoString ("\n"));
}

void MainComponent::saveRecentFiles()
{
    getApplicationDataFolder().createDirectory();
    juce::StringArray lines;
    for (int i = 0; i < recentFiles.getNumFiles(); ++i)
        if (const auto entry = recentFiles.getFile (i); entry != juce::File())
            lines.add (toStoredPath (entry));

    const auto text = lines.joinIntoString ("\n");
    const auto file = recentListFile();
    if (! writeFileDurably (file, text.toRawUTF8(), text.getNumBytesAsUTF8()))
        ORVEL_LOG_WARN ("Failed to save recent files list to %s", file.getFullPathName().toRawUTF8());
}

void MainComponent::addToRecentFiles (const juce::File& file)
{
    recentFiles.addFile (file);
    saveRecentFiles();
}

void MainComponent::clearRecentFiles()
{
    recentFiles.clear();
    saveRecentFiles();
}

//==============================================================================
juce::File MainComponent::getRecoveryFile() const
{
    return getRecoveryFileFor (currentProjectFile, getRecoveryFolder());
}

void MainComponent::deleteRecoveryFile()
{
    const auto file = getRecoveryFile();
    if (file.existsAsFile())
        file.deleteFile();
}

void MainComponent::discardUnsavedWork()
{
    if (hasPendingEdit)
        markProjectModified();
    discardedSnapshot = undoHistory.getSnapshot (undoHistory.getCurrentIndex());
    deleteRecoveryFile();
    ORVEL_LOG_INFO ("Unsaved changes discarded; the recovery copy is deleted");
}

bool MainComponent::writeRecoveryCopy()
{
    if (hasPendingEdit)
        markProjectModified();
    if (! undoHistory.isModified())
        return false;
    if (discardedSnapshot.isValid() && undoHistory.getSnapshot (undoHistory.getCurrentIndex()) == discardedSnapshot)
        return false;

    // Exactly what a save writes (the edit with its tracks and plug-in states), plus the file it
    // belongs to.
    auto tree = project->saveToFileTree();
    tree.setProperty (recoveryOfProperty, toStoredPath (currentProjectFile.existsAsFile() ? currentProjectFile : juce::File()), nullptr);
    getRecoveryFolder().createDirectory();
    const auto file = getRecoveryFile();
    removeStaleTemporaryFiles (file);
    // As a save: a copy the reader would refuse is not written.
    juce::String error;
    if (! OrvelProject::writeProjectFile (file, tree, &error))
    {
        ORVEL_LOG_WARN ("Failed to write the recovery copy %s: %s", file.getFullPathName().toRawUTF8(), error.toRawUTF8());
        return false;
    }
    return true;
}

namespace
{
/** The recovery copy's tree, read and checked as a project file is, or an invalid tree (with a
    WARN) for a file that is not one. */
juce::ValueTree readRecoveryTree (const juce::File& file, juce::int64 maximumBytes)
{
    juce::ValueTree tree;
    if (file.getSize() <= 0 || file.getSize() > maximumBytes || ! OrvelProject::readProjectFile (file, tree))
    {
        ORVEL_LOG_WARN ("Ignored a broken recovery file: %s", file.getFullPathName().toRawUTF8());
        return {};
    }
    return tree;
}

/** Whether the copy belongs to a project on this system: an untitled copy names no file; a titled
    one names an existing project file whose recovery name is this file's. */
bool recoveryBelongsHere (const juce::File& recovery, const juce::ValueTree& tree)
{
    const auto recorded = tree.getProperty (recoveryOfProperty).toString();
    if (recovery.getFileName() == "untitled.ovi.recovery")
        return recorded.isEmpty();
    const auto projectFile = fromStoredPath (recorded);
    if (projectFile == juce::File() || ! projectFile.existsAsFile())
        return false;
    const auto primary = hashPathTextAsHex (toStoredPath (projectFile)) + ".ovi.recovery";
    const auto older = hashPathTextAsHex (projectFile.getFullPathName()) + ".ovi.recovery";
    return recovery.getFileName() == primary || recovery.getFileName() == older;
}
} // namespace

void MainComponent::offerRecovery (std::function<void()> afterAnswer)
{
    // Whatever is asked, what comes next waits for the answer.
    const juce::ScopeGuard nothingAsked { [&afterAnswer] { if (afterAnswer != nullptr) afterAnswer(); } };

    // What interrupted writes of copies left, the copy itself written or not.
    const auto folder = getRecoveryFolder();
    for (const auto& temporary : folder.findChildFiles (juce::File::findFiles, false, "*.ovi_temp*.recovery"))
        removeStaleTemporaryFiles (folder.getChildFile (temporary.getFileName().upToLastOccurrenceOf ("_temp", false, false) + ".recovery"));

    juce::Array<juce::File> candidates = folder.findChildFiles (juce::File::findFiles, false, "*.ovi.recovery");
    std::sort (candidates.begin(), candidates.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getLastModificationTime() > b.getLastModificationTime(); });

    for (const auto& candidate : candidates)
    {
        const auto tree = readRecoveryTree (candidate, maximumRecoveryFileBytes);
        if (! tree.isValid())
            continue;
        if (! recoveryBelongsHere (candidate, tree))
        {
            ORVEL_LOG_WARN ("Ignored a recovery file whose project is not on this system: %s", candidate.getFullPathName().toRawUTF8());
            continue;
        }
        const auto projectFile = fromStoredPath (tree.getProperty (recoveryOfProperty).toString());
        if (projectFile != juce::File() && candidate.getLastModificationTime() <= projectFile.getLastModificationTime())
            continue;   // the project was saved after the copy was written

        const auto name = projectFile != juce::File() ? "\"" + projectFile.getFileName() + "\"" : juce::String ("an untitled project");
        const auto message = "Orvel found unsaved changes to " + name + " from a session that ended unexpectedly. Restore them?";
        juce::Component::SafePointer<MainComponent> safeThis (this);
        auto answer = [safeThis, candidate, then = std::exchange (afterAnswer, nullptr)] (bool restore)
        {
            auto* self = safeThis.getComponent();
            if (self == nullptr)
                return;
            if (restore)
                self->restoreRecoveryCopy (candidate);
            else
            {
                candidate.deleteFile();
                ORVEL_LOG_INFO ("Recovery copy declined and deleted: %s", candidate.getFullPathName().toRawUTF8());
            }
            if (then != nullptr)
                then();
        };

        if (askToRestoreRecovery != nullptr)
        {
            askToRestoreRecovery (message, answer);
            return;
        }
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                          .withTitle ("Restore Unsaved Work?")
                                          .withMessage (message)
                                          .withButton ("Restore")
                                          .withButton ("Discard")
                                          .withAssociatedComponent (this),
                                      [answer] (int result) { answer (result == 1); });
        return;
    }
}

bool MainComponent::restoreRecoveryCopy (const juce::File& recoveryFile)
{
    if (! readRecoveryTree (recoveryFile, maximumRecoveryFileBytes).isValid())
        return false;

    resetForNewProject();
    juce::String error;
    if (! project->loadFromRecoveryCopy (recoveryFile, &error))
    {
        ORVEL_LOG_ERROR ("Could not restore the recovery copy %s: %s", recoveryFile.getFullPathName().toRawUTF8(), error.toRawUTF8());
        setStatusText ("Could not restore the unsaved work: " + error);
        rebuildCanvasFromProject();
        ensureMixerNode();
        refreshCanvas (true);
        return false;
    }
    project->reconnectNodesAfterLoad();
    rebuildCanvasFromProject();
    restoreCanvasViewport();

    // Untitled and modified until saved: the history holds the restored state unsaved.
    currentProjectFile = juce::File();
    undoHistory.clear();
    markProjectModified();
    updateMasterKeyControls();
    updateWindowTitle();

    // The copy lives on under the untitled name until the project is saved.
    if (writeRecoveryCopy() && recoveryFile != getRecoveryFile())
        recoveryFile.deleteFile();
    reportUnrestoredNodes ("Restored unsaved work");
    ORVEL_LOG_INFO ("Restored the recovery copy %s", recoveryFile.getFullPathName().toRawUTF8());
    return true;
}

} // namespace orvel
