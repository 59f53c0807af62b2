/*
 * Composes the main window's title from the current project file and undo history and hands it to
 * the enclosing document window; nothing is cached, so update() has to be called after either
 * changes.
 */
#include "ui/main/session/WindowTitle.h"

#include "base/AppIdentity.h"
#include "base/CrashHandler.h"
#include "core/project/file/ProjectUndoHistory.h"

namespace orvel
{

WindowTitle::WindowTitle (Context contextToUse) : context (contextToUse)
{
}

juce::String WindowTitle::make() const
{
    juce::String title = juce::String (applicationName) + " v" + applicationVersion;
    if (context.projectFile.getFullPathName().isNotEmpty())
        title += " - " + context.projectFile.getFileNameWithoutExtension();
    if (context.history.isModified())
        title += " *";
    return title;
}

void WindowTitle::update()
{
    setCrashReportProjectPath (context.projectFile);
    // Without an enclosing document window only the crash handler's path is updated.
    if (auto* window = dynamic_cast<juce::DocumentWindow*> (context.window.getTopLevelComponent()))
        window->setName (make());
}

} // namespace orvel
