/*
 * Paints a square gradient with a caller-supplied motif into a software image in memory and
 * returns it as PNG bytes.
 */
#include "ui/editors/instruments/PortraitArt.h"

namespace orvel::portraitArt
{

juce::MemoryBlock paintPng (juce::Colour topLeft, juce::Colour bottomRight, const std::function<void (juce::Graphics&)>& motif)
{
    juce::Image image (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    {
        // This inner scope destroys the Graphics before the image is encoded.
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (topLeft, 0, 0, bottomRight, size, size, false));
        g.fillAll();
        motif (g);
    }
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

} // namespace orvel::portraitArt
