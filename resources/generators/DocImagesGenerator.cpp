// Draws the pictures of the built-in manual ("doc_images" factory content) in the program's own
// colours and fonts: a canvas with a few connected nodes, and the signal flow of a first sound.
// Usage: orvel_doc_images <output folder>

#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <juce_graphics/juce_graphics.h>

namespace
{
using LnF = orvel::OrvelLookAndFeel;

// Renders two fixed diagrams in memory and saves each as a PNG. Each picture function lays its
// nodes out by hand in pixels, draws the grid, then the cables, then the nodes on top, and returns
// the finished image. Cables and port dots take their positions from the same two edge points of a
// node's box, so moving a box moves its ports and cable ends with it. The main function loads the
// fonts first, since the text drawing asks for them, and turns the result of the two writes into
// the exit code.
struct DocNode
{
    juce::String title, kind;
    juce::Rectangle<float> box;
    // Shared by the header strip, the outline and both port dots; the cables get their colour
    // separately.
    juce::Colour colour;
};

juce::Point<float> outputOf (const DocNode& n) { return { n.box.getRight(), n.box.getCentreY() }; }
juce::Point<float> inputOf (const DocNode& n) { return { n.box.getX(), n.box.getCentreY() }; }

void drawNode (juce::Graphics& g, const DocNode& n)
{
    g.setColour (orvel::ThemePalette::getSurfaceColour());
    g.fillRoundedRectangle (n.box, 8.0f);
    g.setColour (n.colour);
    // The strip is drawn before the outline, so the border stays unbroken along the top edge.
    g.fillRoundedRectangle (n.box.withHeight (6.0f), 3.0f);
    g.drawRoundedRectangle (n.box, 8.0f, 1.5f);
    g.setColour (orvel::ThemePalette::getTextColour());
    g.setFont (LnF::getFont (3, 18.0f));
    g.drawText (n.title, n.box.reduced (14.0f, 10.0f).removeFromTop (34.0f), juce::Justification::centredLeft);
    g.setColour (orvel::ThemePalette::getSecondaryTextColour());
    g.setFont (LnF::getFont (1, 14.0f));
    // Title and kind share one inset area: in a box 96 high it is 76 high, of which the title
    // takes the top 34 and the kind the remaining 42.
    g.drawText (n.kind, n.box.reduced (14.0f, 10.0f).withTrimmedTop (34.0f), juce::Justification::topLeft);
    // Both ports are drawn on every node, connected or not. They come last, so each dot covers the
    // border, half inside the box and half outside.
    for (const auto port : { inputOf (n), outputOf (n) })
    {
        g.setColour (n.colour);
        g.fillEllipse (juce::Rectangle<float> (12.0f, 12.0f).withCentre (port));
    }
}

void drawCable (juce::Graphics& g, const DocNode& from, const DocNode& to, juce::Colour colour)
{
    const auto a = outputOf (from), b = inputOf (to);
    juce::Path cable;
    cable.startNewSubPath (a);
    // Half the horizontal gap bends the cable into an S that leaves and enters level. The minimum
    // of 40 keeps the bend visible between close nodes: a gap of 460 gives 230, while a gap of 50
    // would give only 25 and gets 40.
    const float pull = juce::jmax (40.0f, (b.x - a.x) * 0.5f);
    cable.cubicTo (a.translated (pull, 0.0f), b.translated (-pull, 0.0f), b);
    g.setColour (colour);
    g.strokePath (cable, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawBackgroundGrid (juce::Graphics& g, juce::Rectangle<int> area)
{
    g.fillAll (orvel::ThemePalette::getBackgroundColour());
    g.setColour (orvel::ThemePalette::getSecondaryTextColour().withAlpha (0.12f));
    // Subtracting 1.5 centres each 3-pixel dot on a multiple of 40, so the dots of the first row
    // and column are partly cut off by the image edge.
    for (int x = 0; x < area.getWidth(); x += 40)
        for (int y = 0; y < area.getHeight(); y += 40)
            g.fillEllipse ((float) x - 1.5f, (float) y - 1.5f, 3.0f, 3.0f);
}

juce::Image drawCanvasPicture()
{
    juce::Image image (juce::Image::RGB, 1200, 600, true);
    juce::Graphics g (image);
    drawBackgroundGrid (g, image.getBounds());

    const DocNode pattern { "Pattern 1", "5-beat loop", { 80, 90, 220, 96 }, orvel::ThemePalette::getMidiPortColour() };
    const DocNode generator { "Generator 1", "D Dorian, sparse", { 80, 330, 220, 96 }, orvel::ThemePalette::getMidiPortColour() };
    const DocNode transpose { "Transpose", "+12 semitones", { 420, 330, 220, 96 }, orvel::ThemePalette::getControlPortColour() };
    const DocNode synth { "4OSC 1", "instrument", { 760, 90, 200, 96 }, orvel::ThemePalette::getAudioPortColour() };
    const DocNode pad { "4OSC 2", "instrument", { 760, 330, 200, 96 }, orvel::ThemePalette::getAudioPortColour() };
    const DocNode mixer { "Mixer", "2 channels", { 1010, 210, 160, 110 }, orvel::ThemePalette::getAccentColour() };

    drawCable (g, pattern, synth, orvel::ThemePalette::getMidiPortColour());
    drawCable (g, generator, transpose, orvel::ThemePalette::getMidiPortColour());
    drawCable (g, transpose, pad, orvel::ThemePalette::getMidiPortColour());
    drawCable (g, synth, mixer, orvel::ThemePalette::getAudioPortColour());
    drawCable (g, pad, mixer, orvel::ThemePalette::getAudioPortColour());
    // Nodes follow the cables so that their port dots cover the cable ends.
    for (const auto* n : { &pattern, &generator, &transpose, &synth, &pad, &mixer })
        drawNode (g, *n);

    g.setColour (orvel::ThemePalette::getSecondaryTextColour());
    g.setFont (LnF::getFont (1, 16.0f));
    g.drawText ("Notes flow along MIDI cables, sound along audio cables, into the Mixer.", 80, 520, 1040, 40,
                juce::Justification::centredLeft);
    return image;
}

juce::Image drawSignalFlowPicture()
{
    juce::Image image (juce::Image::RGB, 1000, 300, true);
    juce::Graphics g (image);
    drawBackgroundGrid (g, image.getBounds());

    const DocNode pattern { "Pattern", "notes", { 40, 100, 200, 96 }, orvel::ThemePalette::getMidiPortColour() };
    const DocNode synth { "Instrument", "notes to sound", { 400, 100, 200, 96 }, orvel::ThemePalette::getAudioPortColour() };
    const DocNode mixer { "Mixer", "to your speakers", { 760, 100, 200, 96 }, orvel::ThemePalette::getAccentColour() };
    drawCable (g, pattern, synth, orvel::ThemePalette::getMidiPortColour());
    drawCable (g, synth, mixer, orvel::ThemePalette::getAudioPortColour());
    for (const auto* n : { &pattern, &synth, &mixer })
        drawNode (g, *n);

    g.setFont (LnF::getFont (2, 15.0f));
    g.setColour (orvel::ThemePalette::getMidiPortColour());
    // The label spans the gap between the first two boxes, x 240 to 400, and sits above the cable,
    // which runs level at y 148. Moving a box means moving its label too.
    g.drawText ("MIDI", 240, 60, 160, 30, juce::Justification::centred);
    g.setColour (orvel::ThemePalette::getAudioPortColour());
    g.drawText ("audio", 600, 60, 160, 30, juce::Justification::centred);
    return image;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    // A JUCE file output stream continues at the end of an existing file, so without this a second
    // run would append the new picture to the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
        return 2;
    LnF::loadEmbeddedFonts();
    const juce::File folder (juce::String::fromUTF8 (argv[1]));
    (void) folder.createDirectory();
    // If the first write fails, the second picture is neither drawn nor written.
    const bool ok = writePng (drawCanvasPicture(), folder.getChildFile ("doc_canvas.png"))
                 && writePng (drawSignalFlowPicture(), folder.getChildFile ("doc_signal_flow.png"));
    return ok ? 0 : 1;
}
