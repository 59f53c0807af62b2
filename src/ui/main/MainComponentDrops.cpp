#include "ui/main/MainComponent.h"

#include "composition/midi/MidiImporter.h"
#include "composition/sources/Pattern.h"
#include "core/project/OrvelProject.h"
#include "ui/dialogs/FileDialogs.h"
#include "ui/framework/Announce.h"

namespace orvel
{

void MainComponent::setupDropAndPanelCallbacks()
{
    canvas->onMidiFileDropped = [this] (const juce::File& file, juce::Point<float> canvasPoint)
    { importDroppedMidiFile (file, canvasPoint); };

    // The project may report from inside a transport call, and may outlive the window's
    // interest in it: the text arrives later, and only while this component exists.
    juce::Component::SafePointer<MainComponent> safeThis (this);
    project->onPlaybackMessage = [safeThis] (const juce::String& reason)
    {
        juce::MessageManager::callAsync ([safeThis, reason]
                                         {
                                             if (auto* self = safeThis.getComponent())
                                             {
                                                 const auto text = "Nothing to play. " + reason + " Or turn Arr off to play the canvas.";
                                                 self->setStatusText (text);
                                                 announce (text, juce::AccessibilityHandler::AnnouncementPriority::high);
                                             }
                                         });
    };
    // After the caller's own status line (a refused node also fails to load), so the reason shows.
    project->onRefusal = [safeThis] (const juce::String& reason)
    {
        juce::MessageManager::callAsync ([safeThis, reason]
                                         {
                                             if (auto* self = safeThis.getComponent())
                                                 self->setStatusText (reason);
                                         });
    };
}

void MainComponent::importDroppedMidiFile (const juce::File& file, juce::Point<float> canvasPoint)
{
    auto node = MidiImporter::createPatternFromFile (file);
    if (node == nullptr)
    {
        setStatusText ("Failed to import MIDI: " + file.getFileName());
        dialogs::showImportFailure (file.getFileName(), MidiImporter::failureReason);
        return;
    }

    node->posX = canvasPoint.x;
    node->posY = canvasPoint.y;
    auto* raw = node.get();
    canvas->addNode (raw);
    project->addNode (std::move (node));
    noteCanvasInStep();
    markProjectModified();
    setStatusText ("Imported: " + file.getFileNameWithoutExtension());
}

} // namespace orvel
