#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orvel
{

class ProjectUndoHistory;

/** The main window's title: the program and its version, the project file's name and a mark
    while there are unsaved changes. Keeping it up to date also tells the crash handler which
    project is open. Message thread only. */
class WindowTitle
{
public:
    struct Context
    {
        juce::Component& window;          // its document window carries the title
        const juce::File& projectFile;    // none while the project is untitled
        const ProjectUndoHistory& history;
    };

    explicit WindowTitle (Context context);

    /** "Orvel v1.3.2", " - " and the project file's name, " *" while unsaved. */
    juce::String make() const;
    /** Gives the window's document window the title and the crash handler the project path. */
    void update();

private:
    Context context;

    JUCE_DECLARE_NON_COPYABLE (WindowTitle)
};

} // namespace orvel
