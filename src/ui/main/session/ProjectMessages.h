#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

class OrvelProject;

/** What the project reports to the window, in the status line: that there is nothing to play
    (also announced), the plug-ins a scan found for its nodes, and a refused request; and a song
    edit, which is an undo step. A report made from inside a call into the project arrives after
    that call has returned, and only while this object exists. Message thread only. */
class ProjectMessages
{
public:
    struct Context
    {
        std::function<void (const juce::String&)> setStatusText;
        std::function<void()> markProjectModified;
    };

    explicit ProjectMessages (Context context);

    /** Sets the project's report callbacks to this. */
    void listenTo (OrvelProject& project);

private:
    Context context;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ProjectMessages)
    JUCE_DECLARE_NON_COPYABLE (ProjectMessages)
};

} // namespace orvel
