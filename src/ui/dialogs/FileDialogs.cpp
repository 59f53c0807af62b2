/*
 * Turns an open or save request into a PickedFile and answers through a callback. Both launch
 * functions fill a PickRequest and pass it to runPicker, which asks either the installed picker or
 * the system dialog. A picked document is resolved by makePickedFile and handed on by deliverPick;
 * when its location is not local, the first step runs on a worker and the second comes back
 * through the message queue. Folders and save targets bypass both steps. The picker and the alert
 * shower are process-wide slots that stay in force until they are replaced.
 */
#include "ui/dialogs/FileDialogs.h"

#include "core/network/HttpsFetch.h"
#include "base/DetachedTask.h"
#include "base/Logger.h"
#include "base/UserTempRoot.h"

#include <mutex>

namespace orvel::dialogs
{

namespace
{
// Returned by reference, so setPicker writes the same object that runPicker reads. As a static
// inside the function it is built on the first call, whatever the order in which other statics are
// initialised.
Picker& installedPicker()
{
    static Picker picker;
    return picker;
}

AlertShower& installedAlertShower()
{
    static AlertShower shower;
    return shower;
}

void showWarningAlert (const juce::String& title, const juce::String& message)
{
    if (auto& shower = installedAlertShower())
    {
        shower (title, message);
        return;
    }
    juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                      .withIconType (juce::MessageBoxIconType::WarningIcon)
                                      .withTitle (title)
                                      .withMessage (message)
                                      .withButton ("OK"),
                                  nullptr);
}

/** Runs the request through the installed picker or a system dialog kept alive until it answers. */
void runPicker (const PickRequest& request, std::function<void (const juce::Array<juce::URL>&)> answer)
{
    if (auto& picker = installedPicker())
    {
        picker (request, std::move (answer));
        return;
    }

    // launchAsync returns while the dialog is still open, and destroying a FileChooser dismisses
    // its dialog. The lambda therefore shares ownership of the chooser; a plain local would end
    // with this function.
    auto chooser = std::make_shared<juce::FileChooser> (request.title, request.initialLocation, request.patterns, true, false);
    // Saving is tested first, so it wins over folders if both are set.
    const int flags = request.saving    ? juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                              | juce::FileBrowserComponent::warnAboutOverwriting
                      : request.folders ? juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories
                                        : juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    chooser->launchAsync (flags, [chooser, answer] (const juce::FileChooser& fc) { answer (fc.getURLResults()); });
}

/** The name a copied document gets inside the inbox: one legal path component. */
juce::String inboxNameFor (const juce::URL& location)
{
    // Escapes are decoded before illegal characters are dropped: "a%2Fb.wav" becomes "a/b.wav" and
    // then "ab.wav". In the reverse order the decoded slash would survive and split the name into
    // two path components.
    auto name = juce::File::createLegalFileName (juce::URL::removeEscapeChars (location.getFileName()));
    name = name.trim();
    // A name such as ".." would lead to the parent folder, and an empty one to the inbox folder
    // itself.
    if (name.containsOnly ("."))   // also empty
        name = "imported";
    return name;
}
} // namespace

void setPicker (Picker picker)
{
    installedPicker() = std::move (picker);
}

void setAlertShower (AlertShower shower)
{
    installedAlertShower() = std::move (shower);
}

juce::File getInboxFolder()
{
    const auto root = UserTempRoot::get();
    return root == juce::File() ? juce::File() : root.getChildFile ("orvel_inbox");
}

juce::File copyPickToInbox (const juce::URL& location, const juce::File& inboxFolder)
{
    if (location.isLocalFile() && location.getLocalFile().existsAsFile())
        return location.getLocalFile();

    // getInboxFolder gives an empty file when there is no temporary root; that case ends here,
    // before anything is created.
    if (inboxFolder == juce::File() || ! inboxFolder.createDirectory())
        return {};

    // If the name is taken, the loop below cuts the last suffix before adding the next, so "track
    // (2)" goes back to "track" and becomes "track (3)", not "track (2) (3)". Finding a free name
    // and creating the file are separate steps, so calls for the same folder must not overlap.
    auto target = inboxFolder.getChildFile (inboxNameFor (location));
    if (! target.isAChildOf (inboxFolder))
        return {};
    // "track.wav" taken: "track (2).wav", then "track (3).wav" and so on.
    for (int n = 2; target.exists(); ++n)
        target = inboxFolder.getChildFile (target.getFileNameWithoutExtension().upToLastOccurrenceOf (" (", false, false)
                                           + " (" + juce::String (n) + ")" + target.getFileExtension());

    // Only https documents are fetched: the client checks the server and refuses plain http.
    if (! location.toString (false).startsWithIgnoreCase ("https://"))
    {
        // A local location whose file does not exist gets here too, because the test at the top
        // returns only existing files.
        ORVEL_LOG_WARN ("A picked document that is neither a local file nor https was refused: %s",
                        HttpsFetch::addressForLog (location.toString (true)).toRawUTF8());
        return {};
    }
    // An empty document counts as a failure. Deleting the target removes whatever a broken
    // download left, so its name is free for the next attempt.
    if (! HttpsFetch::download (location.toString (true), target, 10000) || target.getSize() < 1)
    {
        target.deleteFile();
        return {};
    }
    return target;
}

PickedFile makePickedFile (const juce::URL& location, const juce::File& inboxFolder)
{
    PickedFile picked;
    picked.url = location;
    picked.displayName = juce::URL::removeEscapeChars (location.getFileName());
    if (location.isLocalFile() && location.getLocalFile().existsAsFile())
    {
        picked.file = location.getLocalFile();
        if (picked.displayName.isEmpty())
            picked.displayName = picked.file.getFileName();
        return picked;
    }
    picked.file = copyPickToInbox (location, inboxFolder);
    // Existing local files have already returned above, so a file obtained here is the inbox copy,
    // and an empty one leaves the mark false.
    picked.isInboxCopy = picked.file != juce::File();
    return picked;
}

namespace
{
/** Hands a readable pick to the callback, or shows why it cannot be opened. */
void deliverPick (const PickedFile& picked, const std::function<void (const PickedFile&)>& callback)
{
    // An empty file fails this test as well, so a refused location, a failed download and a
    // vanished file all end in the same alert.
    if (picked.file.existsAsFile())
    {
        if (callback != nullptr)
            callback (picked);
        return;
    }
    showWarningAlert ("Couldn't open file",
                      "Orvel couldn't read \"" + picked.displayName
                          + "\". If it is on a network or cloud folder, make sure it is fully available, then try again.");
}
} // namespace

void launchOpenDialog (const juce::String& title, const juce::File& initialLocation, const juce::String& patterns,
                       std::function<void (const PickedFile&)> callback, int flags)
{
    PickRequest request;
    request.title = title;
    request.initialLocation = initialLocation != juce::File() ? initialLocation
                                                              : juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    request.patterns = patterns;
    // Kept as a bool and copied into the lambda below, since the request is a local that may be
    // gone when the dialog answers.
    request.folders = (flags & chooseFolder) != 0;
    runPicker (request, [callback, folders = request.folders] (const juce::Array<juce::URL>& results)
               {
                   if (results.isEmpty())
                       return;
                   const auto location = results.getFirst();
                   if (folders)
                   {
                       // A folder is used where it is: nothing is copied, and only a local folder
                       // that exists is handed on.
                       PickedFile picked;
                       picked.url = location;
                       picked.file = location.isLocalFile() ? location.getLocalFile() : juce::File();
                       picked.displayName = picked.file != juce::File() ? picked.file.getFileName()
                                                                        : juce::URL::removeEscapeChars (location.getFileName());
                       // An empty file is not a directory, so a location that is not local takes
                       // the alert branch too.
                       if (picked.file.isDirectory())
                       {
                           if (callback != nullptr)
                               callback (picked);
                       }
                       else
                       {
                           showWarningAlert ("Couldn't open folder", "Orvel couldn't find the folder \"" + picked.displayName + "\".");
                       }
                       return;
                   }
                   if (location.isLocalFile())
                   {
                       // No network is involved for a local location, even if its file is missing,
                       // so this can run directly on the message thread.
                       deliverPick (makePickedFile (location, getInboxFolder()), callback);
                       return;
                   }
                   // A download can take seconds: it runs on a worker, and the result comes back
                   // to the message thread.
                   const bool started = launchDetachedTask ([location, callback, inbox = getInboxFolder()]
                                       {
                                           PickedFile picked;
                                           {
                                               // One fetch at a time, so two never choose the same inbox name.
                                               static std::mutex fetching;
                                               const std::lock_guard<std::mutex> hold (fetching);
                                               picked = makePickedFile (location, inbox);
                                           }
                                           // The result and the callback are captured by value
                                           // because the worker's locals are gone when the message
                                           // runs.
                                           juce::MessageManager::callAsync ([picked, callback] { deliverPick (picked, callback); });
                                       });
                   // Without a worker no result would ever arrive, so the failure is delivered at
                   // once, with the same alert as a failed download.
                   if (! started)
                   {
                       PickedFile failed; // no file: the musician is told it could not be read
                       failed.url = location;
                       failed.displayName = juce::URL::removeEscapeChars (location.getFileName());
                       deliverPick (failed, callback);
                   }
               });
}

void launchSaveDialog (const juce::String& title, const juce::File& initialFile, const juce::String& patterns,
                       std::function<void (const PickedFile&)> callback, juce::Component*)
{
    PickRequest request;
    request.saving = true;
    request.title = title;
    // Passed on unchanged: an empty location is not replaced by the desktop here, unlike in
    // launchOpenDialog.
    request.initialLocation = initialFile;
    request.patterns = patterns;
    runPicker (request, [callback] (const juce::Array<juce::URL>& results)
               {
                   // A save target may not exist yet, so deliverPick with its test for an existing
                   // file is not used.
                   if (results.isEmpty() || ! results.getFirst().isLocalFile() || callback == nullptr)
                       return;
                   PickedFile picked;
                   picked.url = results.getFirst();
                   picked.file = picked.url.getLocalFile();
                   picked.displayName = picked.file.getFileName();
                   callback (picked);
               });
}

void showImportFailure (const juce::String& fileName, const juce::String& message)
{
    showWarningAlert ("Couldn't import " + fileName, message);
}

} // namespace orvel::dialogs
