#include "ui/main/session/ProjectMessages.h"

#include "composition/nodes/PluginNode.h"
#include "core/project/OrvelProject.h"
#include "song/controller/SongController.h"
#include "ui/framework/Announce.h"

namespace orvel
{

ProjectMessages::ProjectMessages (Context contextToUse) : context (std::move (contextToUse))
{
}

void ProjectMessages::listenTo (OrvelProject& project)
{
    // The project may report from inside a transport call, and may outlive the window's
    // interest in it: the text arrives later, and only while this object exists.
    juce::WeakReference<ProjectMessages> safeThis (this);
    project.onPlaybackMessage = [safeThis] (const juce::String& reason)
    {
        juce::MessageManager::callAsync ([safeThis, reason]
                                         {
                                             if (auto* self = safeThis.get())
                                             {
                                                 const auto text = "Nothing to play. " + reason + " Or turn Arr off to play the canvas.";
                                                 self->context.setStatusText (text);
                                                 announce (text, juce::AccessibilityHandler::AnnouncementPriority::high);
                                             }
                                         });
    };
    // A song edit the user can undo: snapshot and mark the project modified.
    project.getSongController().onSongModified = [safeThis]
    {
        if (auto* self = safeThis.get())
            self->context.markProjectModified();
    };
    // A scan found plug-ins that nodes of the project were missing: they load now.
    project.onHostedPluginsFound = [safeThis] (const std::vector<PluginNode*>& found)
    {
        auto* self = safeThis.get();
        if (self == nullptr)
            return;
        juce::StringArray names;
        for (auto* node : found)
            names.addIfNotAlreadyThere (node->getPluginName());
        self->context.setStatusText ("Loading the plug-ins the scan found: " + names.joinIntoString (", "));
    };
    // After the caller's own status line (a refused node also fails to load), so the reason shows.
    project.onRefusal = [safeThis] (const juce::String& reason)
    {
        juce::MessageManager::callAsync ([safeThis, reason]
                                         {
                                             if (auto* self = safeThis.get())
                                                 self->context.setStatusText (reason);
                                         });
    };
}

} // namespace orvel
