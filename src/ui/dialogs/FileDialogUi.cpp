/*
 * Forwards both calls to the dialogs functions with their default arguments, so an open offers
 * files, not folders. The answer comes back later as a PickedFile, of which just the file is
 * passed on: its location, display name and inbox mark are dropped here.
 */
#include "core/seams/FileDialogUi.h"

#include "ui/dialogs/FileDialogs.h"

// The file dialogs that code below the user interface reaches through its seam.

namespace orvel
{

void FileDialogUi::launchOpen (const juce::String& title, const juce::File& initialLocation, const juce::String& patterns,
                               std::function<void (const juce::File&)> callback)
{
    dialogs::launchOpenDialog (title, initialLocation, patterns,
                               [callback = std::move (callback)] (const dialogs::PickedFile& picked)
                               {
                                   // An empty std::function throws when called, so a caller
                                   // without a callback is tolerated.
                                   if (callback)
                                       callback (picked.file);
                               });
}

void FileDialogUi::launchSave (const juce::String& title, const juce::File& initialFile, const juce::String& patterns,
                               std::function<void (const juce::File&)> callback)
{
    dialogs::launchSaveDialog (title, initialFile, patterns,
                               [callback = std::move (callback)] (const dialogs::PickedFile& picked)
                               {
                                   if (callback)
                                       callback (picked.file);
                               });
}

} // namespace orvel
