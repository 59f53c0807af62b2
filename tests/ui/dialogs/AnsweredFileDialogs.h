#pragma once

// File dialogs answered by a test instead of a user, and alerts recorded instead of shown, with
// a temporary folder for the files the test writes and picks.

#include "ui/dialogs/FileDialogs.h"

#include <juce_core/juce_core.h>

namespace orvel::test
{

/** While it lives, every file picker is answered with `answer` (with nothing while that is unset)
    and recorded in `requests` as "save|open | title | initial file name | patterns"; every alert
    is recorded in `alerts` as "title | message". `folder` is a fresh temporary folder, deleted
    with everything in it when this goes. */
struct AnsweredFileDialogs
{
    explicit AnsweredFileDialogs (const juce::String& folderPrefix)
    {
        dialogs::setPicker ([this] (const dialogs::PickRequest& request, std::function<void (const juce::Array<juce::URL>&)> reply)
        {
            requests.add (juce::String (request.saving ? "save" : "open") + " | " + request.title + " | "
                          + request.initialLocation.getFileName() + " | " + request.patterns);
            juce::Array<juce::URL> results;
            if (answer != juce::File())
                results.add (juce::URL (answer));
            reply (results);
        });
        dialogs::setAlertShower ([this] (const juce::String& title, const juce::String& message) { alerts.add (title + " | " + message); });
        folder = juce::File::createTempFile (folderPrefix);
        folder.createDirectory();
    }

    ~AnsweredFileDialogs()
    {
        dialogs::setPicker ({});
        dialogs::setAlertShower ({});
        folder.deleteRecursively();
    }

    AnsweredFileDialogs (const AnsweredFileDialogs&) = delete;
    AnsweredFileDialogs& operator= (const AnsweredFileDialogs&) = delete;

    juce::StringArray requests, alerts;
    juce::File answer, folder;
};

} // namespace orvel::test
