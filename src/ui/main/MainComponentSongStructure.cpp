#include "ui/main/MainComponent.h"
#include "ui/song/structure/SongStructureDialog.h"

namespace orvel
{

void MainComponent::showSongStructureDialog()
{
    juce::Component::SafePointer<MainComponent> safeThis (this);
    SongStructureDialog::show (*project, this, [safeThis] (bool converted)
                               {
                                   auto* self = safeThis.getComponent();
                                   if (self == nullptr)
                                       return;
                                   // One snapshot for scenes, states, new chains and the Song;
                                   // it also puts the new boxes and cables on the canvas.
                                   self->markProjectModified();
                                   self->setStatusText (converted ? "Song structure generated"
                                                                  : "Song structure generated; the Song was not converted");
                               });
}

} // namespace orvel
