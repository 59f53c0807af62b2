// The mixer's frames while playing: what they repaint (only what moved) and how the controls
// kept as images draw (as they would without).

#include "ui/mixer/MixerTestSupport.h"

#include "support/RepaintRecorder.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace orvel::test::mixerPanelFrameTest
{
namespace
{

// Judges the mixer panel by its pixels and its repaint areas. One test installs a recorder on the
// panel, plays frames and holds every repainted rectangle against the parts that may move. The
// other draws the panel with and without the images its controls keep, after one change at a time,
// and compares the two pictures. The fixture makes its own look and feel the default one, so both
// tests draw with the program's styling.
struct MixerFrameFixture : MixerProjectFixture
{
    MixerFrameFixture() { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    // JUCE does not own the default look and feel. This body runs before the member is destroyed,
    // so the default pointer is reset while its object still exists.
    ~MixerFrameFixture() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    OrvelLookAndFeel lookAndFeel;
};

/** An area of a descendant in the panel's pixels. */
juce::Rectangle<int> inPanel (const MixerPanel& panel, const juce::Component& c)
{
    return panel.getLocalArea (&c, c.getLocalBounds());
}

/** Pixels of two pictures of one size that differ by more than a little in any colour. */
int countDiffering (const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (! colourNear (a.getPixelAt (x, y), b.getPixelAt (x, y), 3))
                ++n;
    return n;
}

/** Compares a picture with the expected one up to antialiasing: a pixel may differ by more than
    a little only on an edge of the expected picture (a neighbour there differs from it by more
    than 24 in some colour), and by at most 16 even there. */
::testing::AssertionResult sameUpToAntialiasing (const juce::Image& drawn, const juce::Image& expected)
{
    const auto far = [] (juce::Colour p, juce::Colour q, int limit) { return ! colourNear (p, q, limit); };
    for (int y = 0; y < expected.getHeight(); ++y)
        for (int x = 0; x < expected.getWidth(); ++x)
        {
            const auto got = drawn.getPixelAt (x, y), want = expected.getPixelAt (x, y);
            // A difference of up to 3 passes anywhere. A larger one needs an edge nearby: a pixel
            // that is off by 10 passes beside an edge and fails in a flat area, while one that is
            // off by 20 fails in both.
            if (! far (got, want, 3))
                continue;
            bool edge = false;
            // The search covers the pixel and its eight neighbours and stops at the first strong
            // contrast. Positions outside the picture are skipped, so a corner pixel has three
            // neighbours to go by. The centre equals itself and can never count as an edge.
            for (int dy = -1; dy <= 1 && ! edge; ++dy)
                for (int dx = -1; dx <= 1 && ! edge; ++dx)
                    edge = juce::isPositiveAndBelow (x + dx, expected.getWidth()) && juce::isPositiveAndBelow (y + dy, expected.getHeight())
                        && far (expected.getPixelAt (x + dx, y + dy), want, 24);
            if (! edge || far (got, want, 16))
                return ::testing::AssertionFailure() << "at " << x << ", " << y << ": " << colourNear (got, want, 3).message();
        }
    return ::testing::AssertionSuccess();
}

/** Every component below c that keeps its drawing as an image. */
void collectBuffered (juce::Component& c, std::vector<juce::Component*>& into)
{
    // The search goes on below a buffered component too, so nested ones are also found. The
    // component passed in is not itself tested.
    for (auto* child : c.getChildren())
    {
        if (child->getCachedComponentImage() != nullptr)
            into.push_back (child);
        collectBuffered (*child, into);
    }
}

TEST_F (MixerFrameFixture, WhilePlayingAFrameRepaintsOnlyTheSpectrumAndTheMetersThatMoved)
{
    feedTone ("Bass", 0, 80.0, 0.9f);
    feedTone ("Lead", 3, 1760.0, 0.3f);
    auto panel = makePanel (1280, 360);
    panel->setVisible (true);
    panel->setSpectrumVisible (true);
    // These frames get the first drawing and layout over with before anything is recorded.
    playFrames (*panel, 10);

    auto* recorder = new RepaintRecorder (*panel);
    // The panel takes ownership of the recorder, so the raw pointer stays valid as long as the
    // panel does and must not be deleted here.
    panel->setCachedComponentImage (recorder);
    recorder->areas.clear();
    playFrames (*panel, 20);

    juce::RectangleList<int> moving (panel->getSpectrumArea());
    for (int i = 0; i < panel->getNumStrips(); ++i)
        moving.add (inPanel (*panel, panel->getStrip (i)->getMeter()));
    for (int k = 0; k < 2; ++k)
    {
        // The area beside a return fader starts 7 pixels left of it and is 5 wide, leaving a gap
        // of 2. For a fader at x = 100 it covers 93 to 97.
        const auto& fader = panel->getReturnFader (k);
        moving.add (inPanel (*panel, fader).withTrimmedLeft (-7).withWidth (5));
    }
    ASSERT_FALSE (recorder->areas.isEmpty());
    // Each rectangle is held against the union of the areas, so it may span several of them but
    // not reach outside.
    for (const auto& area : recorder->areas)
        EXPECT_TRUE (moving.containsRectangle (area)) << "repainted " << area.toString() << " of " << panel->getLocalBounds().toString();
    EXPECT_TRUE (recorder->areas.intersects (panel->getSpectrumArea())) << "the spectrum follows the audio";
    EXPECT_TRUE (recorder->areas.intersects (inPanel (*panel, panel->getStripForChannel (0)->getMeter())))
        << "a sounding strip's meter moves";

    // No new audio: once the meters have settled, a frame repaints nothing, the spectrum too.
    for (int frame = 0; frame < 400; ++frame)
        for (int i = 0; i < panel->getNumStrips(); ++i)
            panel->getStrip (i)->uiFrame();
    panel->uiFrame();
    // Drops what was repainted while the meters fell, leaving only the single frame that follows
    // to be judged.
    recorder->areas.clear();
    for (int i = 0; i < panel->getNumStrips(); ++i)
        panel->getStrip (i)->uiFrame();
    panel->uiFrame();
    EXPECT_TRUE (recorder->areas.isEmpty()) << recorder->areas.getBounds().toString();
}

TEST_F (MixerFrameFixture, TheControlsKeptAsImagesDrawWhatTheyWouldDrawWithout)
{
    feed ("Keys", 0);
    feed ("Pad", 1);
    auto panel = makePanel (1280, 360);
    panel->setVisible (true);
    auto* keys = panel->getStripForChannel (0);
    auto* pad = panel->getStripForChannel (1);
    ASSERT_NE (keys, nullptr);
    ASSERT_NE (pad, nullptr);

    std::vector<juce::Component*> buffered;
    collectBuffered (*panel, buffered);
    // With no buffered controls both pictures would be drawn the same way and the comparison would
    // prove nothing.
    ASSERT_GE (buffered.size(), (size_t) 10) << "the strips' and the panel's controls keep images";
    const auto renderWithout = [&]
    {
        // Switching the buffering off discards the images, so every control paints directly.
        // Switching it on again restores the state the next case needs.
        for (auto* c : buffered)
            c->setBufferedToImage (false);
        auto image = renderComponent (*panel);
        for (auto* c : buffered)
            c->setBufferedToImage (true);
        return image;
    };

    struct Case
    {
        const char* what;
        std::function<void()> change;
    };
    // The changes add up from case to case. The fader disabled at the end, for example, still
    // stands at -14.
    const Case cases[] = {
        { "the fader moved", [&] { keys->getVolumeFader().setValue (-14.0, juce::sendNotificationSync); } },
        { "the pan moved", [&] { keys->getPanSlider().setValue (0.6, juce::sendNotificationSync); } },
        { "a send turned", [&] { pad->getSendKnob (1).setValue (0.8, juce::sendNotificationSync); } },
        { "muted", [&] { keys->getMuteButton().setToggleState (true, juce::sendNotificationSync); } },
        { "soloed", [&] { pad->getSoloButton().setToggleState (true, juce::sendNotificationSync); } },
        { "renamed", [&] { pad->getNameLabel().setText ("2. Strings", juce::dontSendNotification); } },
        { "a return moved", [&] { panel->getReturnFader (1).setValue (-30.0, juce::sendNotificationSync); } },
        { "the spectrum button on", [&] { panel->getSpectrumButton().setToggleState (true, juce::dontSendNotification); } },
        { "disabled", [&] { keys->getVolumeFader().setEnabled (false); } },
    };
    auto before = renderComponent (*panel);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.change();
        // Drawn before renderWithout discards the images, so this picture comes from the controls
        // as they are kept.
        const auto kept = renderComponent (*panel);
        // A change that left no trace in the picture would make the comparison below pass without
        // testing it.
        EXPECT_GT (countDiffering (kept, before), 0) << "the change shows";
        EXPECT_TRUE (sameUpToAntialiasing (kept, renderWithout()));
        before = kept;
    }
}

} // namespace
} // namespace orvel::test::mixerPanelFrameTest
