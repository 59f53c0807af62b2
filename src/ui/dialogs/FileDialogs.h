#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel::dialogs
{

/** A picked document, ready to read. */
struct PickedFile
{
    juce::File file;            // the picked file itself, or its copy in the inbox folder
    juce::URL url;              // the location the dialog returned
    juce::String displayName;   // the document's name as the location gives it, else the file's
    bool isInboxCopy = false;
};

/** What a file dialog is asked for; a test's picker answers it instead of a real dialog. */
struct PickRequest
{
    bool saving = false;
    juce::String title;
    juce::File initialLocation;
    juce::String patterns;
    bool folders = false;   // a folder is to be chosen, not a file
};

/** Flags of launchOpenDialog. */
enum OpenDialogFlags
{
    chooseFolder = 1   // pick an existing local folder instead of a file
};

/** A picker gets the request and calls back once with the chosen locations (none: cancelled). */
using Picker = std::function<void (const PickRequest&, std::function<void (const juce::Array<juce::URL>&)>)>;

/** Replaces the system's file dialogs (tests); an empty picker restores them. */
void setPicker (Picker picker);

/** Shows an alert without waiting (title, message, warning icon, one "OK" button); tests put
    their own in to see the alerts. */
using AlertShower = std::function<void (const juce::String& title, const juce::String& message)>;
void setAlertShower (AlertShower shower);

/** "orvel_inbox" in the per-user temporary root. */
juce::File getInboxFolder();

/** Opens the system's open dialog and returns at once. The callback is called at most once, on the
    message thread, with a readable local file: the pick itself, or a copy of a document that is not
    a local file in the inbox folder, fetched on a worker so that the window never waits for the
    network. A pick that cannot be read ends in the "Couldn't open file" alert; cancelling calls
    nothing. An empty initial location starts on the desktop. With chooseFolder among the flags
    the pick is a folder: only an existing local folder reaches the callback. */
void launchOpenDialog (const juce::String& title, const juce::File& initialLocation, const juce::String& patterns,
                       std::function<void (const PickedFile&)> callback, int flags = 0);

/** Opens the system's save dialog and returns at once; a confirmed target reaches the callback as a
    picked file whose file is the target to write. Cancelling calls nothing. */
void launchSaveDialog (const juce::String& title, const juce::File& initialFile, const juce::String& patterns,
                       std::function<void (const PickedFile&)> callback, juce::Component* parent = nullptr);

/** "Couldn't import " + the file name, the message and "OK"; returns at once. */
void showImportFailure (const juce::String& fileName, const juce::String& message);

/** A readable local file for a picked location: a local file that exists is returned unchanged;
    an https document is copied into the inbox folder under its legal name (or "imported"), never
    over an existing file ("track (2).wav" beside "track.wav"). An empty file when the copy cannot
    be made or would be empty. */
juce::File copyPickToInbox (const juce::URL& location, const juce::File& inboxFolder);

/** The picked file for a returned location (the copy made when needed); its file is empty when
    nothing readable resulted. */
PickedFile makePickedFile (const juce::URL& location, const juce::File& inboxFolder);

} // namespace orvel::dialogs
