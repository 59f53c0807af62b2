#include "ui/main/session/RecoveryCopies.h"

#include "base/DurableFile.h"
#include "base/Logger.h"
#include "base/SampleStore.h"
#include "base/StoredPaths.h"
#include "core/project/OrvelProject.h"
#include "ui/main/session/ChangeRecorder.h"

#include <utility>

namespace orvel
{

namespace
{
constexpr const char* recoveryOfProperty = "orvelRecoveryOf";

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

RecoveryCopies::RecoveryCopies (Context contextToUse) : context (std::move (contextToUse))
{
}

juce::File RecoveryCopies::getFile() const
{
    return getRecoveryFileFor (context.projectFile, getRecoveryFolder());
}

void RecoveryCopies::deleteFile()
{
    const auto file = getFile();
    if (file.existsAsFile())
        file.deleteFile();
}

void RecoveryCopies::discardUnsavedWork()
{
    context.changes.noteCurrentStateDiscarded();
    deleteFile();
    ORVEL_LOG_INFO ("Unsaved changes discarded; the recovery copy is deleted");
}

bool RecoveryCopies::write()
{
    if (! context.changes.holdsChangesToRecover())
        return false;

    // Exactly what a save writes (the edit with its tracks and plug-in states), plus the file it
    // belongs to.
    const auto& currentProjectFile = context.projectFile;
    auto tree = context.project->saveToFileTree();
    tree.setProperty (recoveryOfProperty, toStoredPath (currentProjectFile.existsAsFile() ? currentProjectFile : juce::File()), nullptr);
    getRecoveryFolder().createDirectory();
    const auto file = getFile();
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

bool RecoveryCopies::isReadable (const juce::File& file)
{
    return readRecoveryTree (file, maximumFileBytes).isValid();
}

void RecoveryCopies::offer (std::function<void()> afterAnswer)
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
        const auto tree = readRecoveryTree (candidate, maximumFileBytes);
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
        juce::Component::SafePointer<juce::Component> safeWindow (&context.window);
        auto answer = [this, safeWindow, candidate, then = std::exchange (afterAnswer, nullptr)] (bool restore)
        {
            if (safeWindow == nullptr)
                return;
            if (restore)
                context.restore (candidate);
            else
            {
                candidate.deleteFile();
                ORVEL_LOG_INFO ("Recovery copy declined and deleted: %s", candidate.getFullPathName().toRawUTF8());
            }
            if (then != nullptr)
                then();
        };

        if (context.askToRestore != nullptr)
        {
            context.askToRestore (message, answer);
            return;
        }
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::QuestionIcon)
                                          .withTitle ("Restore Unsaved Work?")
                                          .withMessage (message)
                                          .withButton ("Restore")
                                          .withButton ("Discard")
                                          .withAssociatedComponent (&context.window),
                                      [answer] (int result) { answer (result == 1); });
        return;
    }
}

} // namespace orvel
