#include "ui/song/SongViewImpl.h"

namespace orvel
{

void SongView::Impl::paint (juce::Graphics& g)
{
    g.fillAll (owner.findColour (juce::ResizableWindow::backgroundColourId));
}

} // namespace orvel
