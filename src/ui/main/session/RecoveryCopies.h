#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

class ChangeRecorder;
class OrvelProject;

/** The copies of unsaved work that let the next start offer what a crash would lose: one per
    project file (and one for the untitled project) in the recovery folder, written as a save
    writes the project, durably, at most once a minute while the project is modified. At start
    the newest copy that belongs to a project on this system is offered. Message thread only. */
class RecoveryCopies
{
public:
    using Ask = std::function<void (const juce::String& message, std::function<void (bool)>)>;

    /** What the copies reach of the window (references to its own members, which change as
        projects load and which tests set). */
    struct Context
    {
        juce::Component& window;                 // the question's box is shown over it
        OrvelProject* const& project;
        const juce::File& projectFile;           // none while the project is untitled
        ChangeRecorder& changes;
        /** Asks whether to restore a copy and answers once; without one a box asks. */
        const Ask& askToRestore;
        /** Restores a copy the user asked for. */
        std::function<void (const juce::File&)> restore;
    };

    static constexpr juce::int64 maximumFileBytes = 256 * 1024 * 1024;

    explicit RecoveryCopies (Context context);

    /** The copy's file for the project's file (or the untitled one). */
    juce::File getFile() const;
    void deleteFile();
    /** The user threw the unsaved changes away: their copy is deleted, and none is written
        again until the project changes. */
    void discardUnsavedWork();
    /** Writes the modified project as a save writes it, with the stored path of its file;
        nothing while the project is unmodified or since its changes were discarded. */
    bool write();
    /** Looks for a copy newer than its project (or an untitled one) and offers it; broken ones
        and ones whose project is not on this system are ignored with a WARN. afterAnswer runs
        once the question is answered, or at once when there is none. */
    void offer (std::function<void()> afterAnswer);
    /** Whether the file reads and checks as a project file would. */
    static bool isReadable (const juce::File& file);

private:
    Context context;

    JUCE_DECLARE_NON_COPYABLE (RecoveryCopies)
};

} // namespace orvel
