// The step strip of a Euclidean rhythm's editor: geometry, colours, polling, and a screenshot.

#include "composition/transformers/learning/MarkovChain.h"
#include "composition/transformers/pitch/ScaleQuantizer.h"
#include "composition/transformers/rhythm/EuclideanRhythm.h"
#include "composition/transformers/time/NoteDelay.h"
#include "ui/editors/TransformerEditorTestSupport.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <gtest/gtest.h>

namespace orvel::test::euclideanStripTest
{

using Strip = TransformerEditorPanel::EuclideanStrip;

/** Holds a note at the rhythm's input and plays it for a number of steps. */
void playSteps (EuclideanRhythm& rhythm, int numSteps)
{
    // No note-off follows, so the note stays held after the call, and a later call sends the same
    // note-on again. Nothing is reset either: steps add up over calls, and numSteps 0 sends the
    // note without moving the position.
    NoteEvent on;
    on.pitch = 38;
    on.isNoteOn = true;
    rhythm.receiveNoteEvent (on);
    for (int i = 0; i < numSteps; ++i)
        rhythm.tick (rhythm.stepLength);
}

TEST (EuclideanStrip, DotsAreCentredInEqualCells)
{
    // The expected numbers fit a cell of width / steps and a diameter of the smaller of cell - 3
    // and height - 4. Eight steps in 300 x 20: cell 37.5, diameter 16, left (37.5 - 16) / 2 =
    // 10.75. With 32 steps in 200 the cell is 6.25 and limits the dot to 3.25; one step in 40 x 30
    // is limited by the height to 26.
    struct Case
    {
        int steps;
        float width, height;
        float diameter, firstLeft;
    };
    for (const auto& c : { Case { 8, 300, 20, 16.0f, 10.75f }, Case { 32, 200, 20, 3.25f, 1.5f }, Case { 1, 40, 30, 26.0f, 7.0f } })
    {
        SCOPED_TRACE (c.steps);
        const juce::Rectangle<float> bounds (0, 0, c.width, c.height);
        const auto first = Strip::getDotBounds (0, c.steps, bounds);
        EXPECT_FLOAT_EQ (first.getWidth(), c.diameter);
        EXPECT_FLOAT_EQ (first.getHeight(), c.diameter);
        EXPECT_FLOAT_EQ (first.getX(), c.firstLeft);
        EXPECT_FLOAT_EQ (first.getCentreY(), c.height / 2);
        const auto last = Strip::getDotBounds (c.steps - 1, c.steps, bounds);
        EXPECT_FLOAT_EQ (c.width - last.getRight(), first.getX()) << "the row is centred";
    }
    // Zero steps leave no cell width to divide the row by, so the answer must be an empty
    // rectangle.
    EXPECT_TRUE (Strip::getDotBounds (0, 0, { 0, 0, 100, 20 }).isEmpty());
}

TEST (EuclideanStrip, TheStepPlayedNextIsEmphasised)
{
    OrvelLookAndFeel lookAndFeel;
    EuclideanRhythm rhythm;   // 3 hits in 8 steps: x..x..x.
    // The colour table below relies on hits at 0, 3 and 6, so a changed default pattern stops the
    // test here.
    ASSERT_EQ (rhythm.getPattern(), (std::vector<bool> { true, false, false, true, false, false, true, false }));
    Strip strip (&rhythm);
    strip.setBounds (0, 0, 300, 20);

    const auto background = drawingBackground();
    const auto accent = ThemePalette::getAccentColour();
    const auto rest = ThemePalette::getSecondaryTextColour();
    // Repeats the strip's bounds and step count, so it must change together with setBounds above.
    // Step 0 is centred at 18.75, which becomes pixel 18, well inside its 16 px dot.
    const auto centreOf = [] (int step) { return Strip::getDotBounds (step, 8, { 0, 0, 300, 20 }).getCentre().toInt(); };

    struct Case
    {
        int stepsPlayed;
        std::vector<std::pair<int, juce::Colour>> dots;
    };
    // Steps accumulate from case to case, so the order matters: the positions are 0, then 3, then
    // 3 + 1 = 4. The next step is full accent on a hit and 0.7 of the rest colour on a rest; the
    // others drop to 0.55 and 0.25.
    const Case cases[] = {
        { 0, { { 0, accent }, { 3, accent.withAlpha (0.55f) }, { 1, rest.withAlpha (0.25f) } } },   // stopped after a reset
        { 3, { { 3, accent }, { 0, accent.withAlpha (0.55f) }, { 6, accent.withAlpha (0.55f) } } },
        { 1, { { 4, rest.withAlpha (0.7f) }, { 5, rest.withAlpha (0.25f) }, { 3, accent.withAlpha (0.55f) } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stepsPlayed);
        playSteps (rhythm, c.stepsPlayed);
        const auto image = renderComponent (strip, background);
        for (const auto& [step, colour] : c.dots)
        {
            const auto at = centreOf (step);
            // Translucent table colours must be blended over the background before they can match
            // a pixel.
            EXPECT_TRUE (pixelNear (image, at.x, at.y, over (background, colour))) << "step " << step;
        }
        EXPECT_TRUE (pixelNear (image, 1, 1, background)) << "no background of its own";
    }

    rhythm.reset();
    EXPECT_EQ (rhythm.getPlayPosition(), 0);
    Strip none (nullptr);
    none.setBounds (0, 0, 100, 20);
    EXPECT_TRUE (imageIsUniform (renderComponent (none, background), background));
    // Both start true, so a false can come only from the call.
    bool clicksHere = true, clicksOnChildren = true;
    strip.getInterceptsMouseClicks (clicksHere, clicksOnChildren);
    EXPECT_FALSE (clicksHere) << "clicks reach the panel behind";
    EXPECT_FALSE (clicksOnChildren);
}

TEST (EuclideanStrip, StillPositionsRepaintNothing)
{
    ASSERT_TRUE (displayAvailable());
    EuclideanRhythm rhythm;
    ShownTransformerEditor shown (&rhythm);
    auto* strip = shown.panel.euclideanStrip.get();
    ASSERT_NE (strip, nullptr);
    EXPECT_EQ (strip->getBounds().getHeight(), 20);
    EXPECT_EQ (strip->getWidth(), shown.panel.getContentBounds().getWidth() - 12);
    EXPECT_EQ (strip->getTitle(), "Euclidean Pattern");

    strip->pollStepPosition();   // the first poll takes the position
    // Let the window's first paints land (slow on a loaded machine) before counting.
    for (int settled = 0, last = -1, rounds = 0; settled < 3 && rounds < 40; ++rounds)
    {
        pumpUiMessages (60);
        // Counts rounds in a row without a new paint. last starts at -1, so the first round cannot
        // match and at least four rounds run; the limit of 40 ends the wait on a window that keeps
        // painting.
        settled = strip->getPaintCount() == last ? settled + 1 : 0;
        last = strip->getPaintCount();
    }
    const int painted = strip->getPaintCount();
    for (int i = 0; i < 10; ++i)
    {
        strip->pollStepPosition();
        pumpUiMessages (5);
    }
    EXPECT_EQ (strip->getPaintCount(), painted) << "a still position costs no painting";

    playSteps (rhythm, 2);
    // The poll notices the move, and the repaint it asks for arrives through the message loop, so
    // play, poll and pump must stay in this order.
    strip->pollStepPosition();
    pumpUiMessages (40);
    EXPECT_EQ (strip->getLastDrawnStep(), 2);
    EXPECT_GT (strip->getPaintCount(), painted);
}

TEST (EuclideanStrip, ScreenshotsOfThePanelForSeveralKinds)
{
    ASSERT_TRUE (displayAvailable());
    EuclideanRhythm rhythm;
    rhythm.steps = 16;
    rhythm.hits = 5;
    rhythm.rotation = 2;
    // The fields are assigned directly, so the pattern has to be rebuilt from them before it is
    // played or shown.
    rhythm.rebuildPattern();
    playSteps (rhythm, 4);   // the hit at step 4 plays next
    {
        ShownTransformerEditor shown (&rhythm, 600, 320);
        shown.panel.euclideanStrip->pollStepPosition();
        pumpUiMessages (60);
        EXPECT_EQ (shown.knob ("Steps")->valueLabel.getText(), "16") << "value labels show the opened values at once";
        EXPECT_EQ (shown.knob ("Rotation")->valueLabel.getText(), "2");
        const auto file = saveScreenshot (shown.panel, "transformer-editor");
        ASSERT_TRUE (file.existsAsFile());
        const auto image = juce::ImageFileFormat::loadFrom (file);
        EXPECT_EQ (image.getWidth(), 600);
        EXPECT_EQ (image.getHeight(), 320);
    }

    MarkovChain chain;
    NoteDelay delay;
    ScaleQuantizer quantizer;
    const std::pair<Transformer*, const char*> others[] = { { &chain, "transformer-editor-markov-chain" },
                                                             { &delay, "transformer-editor-note-delay" },
                                                             { &quantizer, "transformer-editor-scale-quantizer" } };
    for (const auto& [transformer, name] : others)
    {
        ShownTransformerEditor shown (transformer, 600, 320);
        // Taking the preferred height of each kind keeps the picture from cutting a taller panel
        // off at 320.
        shown.panel.setBounds (100, 100, 600, shown.panel.getPreferredHeight());
        pumpUiMessages (60);
        EXPECT_TRUE (saveScreenshot (shown.panel, name).existsAsFile());
    }
}

} // namespace orvel::test::euclideanStripTest
