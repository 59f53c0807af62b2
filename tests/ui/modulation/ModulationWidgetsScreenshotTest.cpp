/*
 * Builds one sheet holding a sample of the modulation widgets, runs their animation for a fixed
 * number of frames, and saves the result as a PNG after checking a few pixels. The test fills a
 * matrix with two sources and two routes, and the sheet makes one demo card for each source by its
 * index, so the sources must exist before the sheet does. The test then steps the matrix, the
 * sheet's frame counter and the shared frame clock together, so the scope traces depend on the
 * loop count and not on real time. The picture is taken only after the window is mapped and the
 * loop has ended.
 */
#include "composition/modulation/LFOSource.h"
#include "composition/modulation/ModTarget.h"
#include "composition/modulation/ModulationMatrix.h"
#include "composition/modulation/RandomSource.h"
#include "support/OwnDisplay.h"
#include "support/SyntheticInput.h"
#include "ui/framework/UiFrameClock.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/modulation/AdsrShapeEditor.h"
#include "ui/modulation/BipolarArc.h"
#include "ui/modulation/CaptionedKnob.h"
#include "ui/modulation/CurveGlyph.h"
#include "ui/modulation/GlyphToggle.h"
#include "ui/modulation/LiveScopeStrip.h"
#include "ui/modulation/SourceCardBase.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

namespace orvel::test::modulationWidgetsScreenshotTest
{

/** A card kind for the picture: a row of waveform toggles over three knobs. */
class DemoCard : public SourceCardBase
{
public:
    DemoCard (ModSource* s, ModulationMatrix* m) : SourceCardBase (s, m, true)
    {
        const char* names[] = { "Sin", "Tri", "Sqr", "Saw" };
        for (int i = 0; i < 4; ++i)
        {
            // Only the first toggle starts lit. The toggles show text here and have no callback,
            // so a click on one changes nothing in the source.
            auto& t = toggles[(size_t) i];
            t.textMode = true;
            t.text = names[i];
            t.accent = s->getColour();
            t.on = i == 0;
            addAndMakeVisible (t);
        }
        // The array points at this card's own members, which lets setup and layout treat the three
        // knobs as a row.
        knobs = { &rate, &phase, &level };
        knobs[0]->setupStandard (0.01, 20.0, 0.01, 1.0, 1.0, "Cycles per second", {});
        knobs[1]->setupStandard (0.0, 1.0, 0.01, 0.35, 0.0, "Start of the cycle", {});
        knobs[2]->setupStandard (0.0, 1.0, 0.01, 0.8, 1.0, "Output level", {});
        for (auto* k : knobs)
            addAndMakeVisible (*k);
    }

    // Matches layoutBody: 22 for the toggles, a gap of 4, and 52 left over for the knobs.
    int getBodyHeight() const override { return 78; }

    void layoutBody (juce::Rectangle<int> area) override
    {
        // Each removeFrom call shrinks the rectangle it is called on, so the order of calls is the
        // layout. The toggles take 4 x (40 + 4) = 176 px of the width and the knobs 3 x 56 = 168
        // px.
        auto row = area.removeFromTop (22);
        for (auto& t : toggles)
        {
            t.setBounds (row.removeFromLeft (40));
            row.removeFromLeft (4);
        }
        area.removeFromTop (4);
        for (auto* k : knobs)
            k->setBounds (area.removeFromLeft (56));
    }

    std::array<GlyphToggle, 4> toggles;
    CaptionedKnob rate { "Rate", "" }, phase { "Phase", "" }, level { "Level", "" };
    std::array<CaptionedKnob*, 3> knobs {};
};

/** The sheet: arcs, curve glyphs, the envelope editor and a scope on the left, two cards on the right. */
class Sheet : public juce::Component
{
public:
    // The scope's provider reads the frame member each time it is called, so the trace moves only
    // when the test changes that number. The product of the two waves stays within plus and minus
    // 0.8.
    explicit Sheet (ModulationMatrix& matrix)
        : scope ([this] { return 0.8f * std::sin ((float) frame * 0.09f) * std::cos ((float) frame * 0.013f); }, ThemePalette::getSourceColour (4))
    {
        // The two middle arcs share the value -0.5 and differ only in the bipolar flag, so the
        // picture shows both ways of drawing one value side by side.
        const float values[] = { 0.5f, -0.5f, -0.5f, 0.8f };
        const bool bipolar[] = { true, false, true, false };
        for (int i = 0; i < 4; ++i)
        {
            arcs[(size_t) i].setValue (values[i], false);
            arcs[(size_t) i].setBipolar (bipolar[i]);
            arcs[(size_t) i].colour = ThemePalette::getSourceColour (i);
            addAndMakeVisible (arcs[(size_t) i]);
            glyphs[(size_t) i].setCurve (i, false);
            glyphs[(size_t) i].colour = ThemePalette::getSourceColour (i);
            addAndMakeVisible (glyphs[(size_t) i]);
        }
        envelope.setValues (0.6f, 1.2f, 0.55f, 2.0f);
        envelope.colour = ThemePalette::getSourceColour (2);
        addAndMakeVisible (envelope);
        addAndMakeVisible (scope);

        // DemoCard reads the source's colour in its constructor, so sources 0 and 1 must already
        // be in the matrix.
        lfoCard = std::make_unique<DemoCard> (matrix.getSource (0), &matrix);
        randomCard = std::make_unique<DemoCard> (matrix.getSource (1), &matrix);
        randomCard->setDimmed (true);
        addAndMakeVisible (*lfoCard);
        addAndMakeVisible (*randomCard);
        // Comes last because setSize calls resized at once, and resized dereferences both cards.
        setSize (600, 400);
    }

    void resized() override
    {
        for (int i = 0; i < 4; ++i)
        {
            arcs[(size_t) i].setBounds (10 + i * 70, 10, 60, 60);
            glyphs[(size_t) i].setBounds (10 + i * 70, 82, 48, 32);
        }
        envelope.setBounds (10, 126, 280, 120);
        scope.setBounds (10, 258, 280, 56);
        // The second card hangs from the bottom of the first, so the first must get its bounds
        // before it.
        lfoCard->setBounds (300, 10, 290, lfoCard->getCardHeight());
        randomCard->setBounds (300, lfoCard->getBottom() + 10, 290, randomCard->getCardHeight());
    }

    void paint (juce::Graphics& g) override { g.fillAll (ThemePalette::getModulationPanelBackgroundColour()); }

    int frame = 0;
    std::array<BipolarArc, 4> arcs;
    std::array<CurveGlyph, 4> glyphs;
    AdsrShapeEditor envelope;
    LiveScopeStrip scope;
    std::unique_ptr<DemoCard> lfoCard, randomCard;
};

TEST (ModulationWidgetsScreenshot, ArcsGlyphsEnvelopeScopeAndTwoCards)
{
    ASSERT_TRUE (useOwnDisplayUnlessOneIsOpen()) << "Xvfb could not be started";
    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();

    ModulationMatrix matrix;
    // The order of these two calls gives the LFO index 0 and the random source index 1, which is
    // how the sheet picks them up.
    auto* lfo = matrix.addLFOSource ("Wobble");
    lfo->setFrequency (0.5f);
    matrix.addRandomSource ("Drift");
    matrix.registerTarget (std::make_shared<ModTarget> ("n1:gain", "Gain", 0.0f, 1.0f, 0.5f));
    matrix.registerTarget (std::make_shared<ModTarget> ("n2:pan", "Pan", 0.0f, 1.0f, 0.5f));
    matrix.addRoute (lfo->id, "n1:gain", 0.5f);
    matrix.addRoute (lfo->id, "n2:pan", -0.3f);

    // Declared before the sheet so that it is destroyed after it; the sheet is also told to let go
    // of it at the end.
    OrvelLookAndFeel lookAndFeel;
    Sheet sheet (matrix);
    sheet.setLookAndFeel (&lookAndFeel);
    sheet.lfoCard->refreshFromSource();
    sheet.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    sheet.setVisible (true);
    // A scope that is not showing records no frames, so the loop below must not start before the
    // window is up.
    ASSERT_TRUE (waitUntilMapped (sheet));

    // Fill every scope's history: one matrix step and one frame at a time.
    double beat = 0.0;
    for (int i = 0; i < LiveScopeStrip::historySize; ++i)
    {
        // One step is 1/30 s. At 120 beats per minute that is 2 beats per second, so the beat
        // advances by 2/30 = 1/15.
        matrix.process (1.0 / 30.0, beat, 120.0);
        beat += 1.0 / 15.0;
        sheet.frame = i;
        // The clock ticks at 60 Hz and the scopes record at 30 fps, so two ticks make one recorded
        // frame.
        UiFrameClock::Pump::instance().timerCallback();
        UiFrameClock::Pump::instance().timerCallback();
    }
    // The code point is a right arrow, and the 2 counts the routes added from the LFO above.
    EXPECT_EQ (sheet.lfoCard->getRouteBadge().getButtonText(), juce::String::charToString (0x2192) + " 2");

    // At scale 1 an image pixel has the same coordinates as a point of the sheet, which the probes
    // below rely on.
    const auto image = sheet.createComponentSnapshot (sheet.getLocalBounds(), true, 1.0f);
    ASSERT_EQ (image.getWidth(), 600);
    ASSERT_EQ (image.getHeight(), 400);
    // The dimmed card lets the sheet through where the bright one covers it.
    const auto background = ThemePalette::getModulationPanelBackgroundColour();
    const auto bright = image.getPixelAt (sheet.lfoCard->getX() + 200, sheet.lfoCard->getY() + 40);
    const auto dim = image.getPixelAt (sheet.randomCard->getX() + 200, sheet.randomCard->getY() + 40);
    EXPECT_TRUE (colourNear (bright, ThemePalette::getSurfaceColour()));
    // The expected colour lies 45 % of the way from the background to the card surface.
    EXPECT_TRUE (colourNear (dim, background.interpolatedWith (ThemePalette::getSurfaceColour(), 0.45f)));

    const auto file = screenshotFolder().getChildFile ("mod-widgets.png");
    // A JUCE file stream appends to an existing file, so an old picture has to go first.
    file.deleteFile();
    {
        // The block closes the stream, so the size read after it is that of the finished file.
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
    }
    EXPECT_GT (file.getSize(), 10000);
    sheet.removeFromDesktop();
    sheet.setLookAndFeel (nullptr);
}

} // namespace orvel::test::modulationWidgetsScreenshotTest
