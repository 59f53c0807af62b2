// The main window's status line reads whole on one line at the default window size and at the
// smallest one: a project opened with three sample nodes whose audio is gone names all three,
// the line never wraps, a text too long for it is cut with an ellipsis and whole in its tooltip,
// and the line covers none of the controls beside it.

#include "TestSupport.h"
#include "ui/main/FreshSessionFixture.h"
#include "composition/nodes/samples/Waveform.h"
#include "core/project/OrvelProject.h"
#include "base/SampleStore.h"
#include "engine/EngineTestSupport.h"
#include "engine/media/MediaTestSupport.h"
#include "support/ScopedEnv.h"
#include "support/SyntheticInput.h"
#include "ui/canvas/NodeCanvas.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/main/MainComponent.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/scenes/ScenePanel.h"

#include <gtest/gtest.h>

namespace orvel::test::statusLineTest
{

struct StatusLine : public FreshSessionFixture
{
    std::unique_ptr<MainComponent> makeMain()
    {
        auto main = std::make_unique<MainComponent> (std::make_unique<engine::test::TestEngineBehaviour>());
        main->askToRestoreRecovery = [] (const juce::String&, std::function<void (bool)>) {};
        main->askToScanForPlugins = [] (const juce::String&, std::function<void (bool)>) {};
        return main;
    }

    /** A project of three sample nodes saved, then the sample store emptied under it. */
    juce::File saveProjectWhoseAudioGoes (const juce::StringArray& names)
    {
        const auto song = files / "Loops.ovi";
        {
            auto author = makeMain();
            auto& project = author->getProject();
            float y = 150.0f;
            for (const auto& name : names)
            {
                const auto audio = files / (name + ".wav");
                EXPECT_TRUE (engine::test::writeSineFile (audio, 44100.0, 220.0, 0.5));
                auto waveform = std::make_unique<Waveform>();
                waveform->loadAudioFile (audio);
                waveform->posX = 200.0f;
                waveform->posY = (y += 150.0f);
                project.wireUpWaveform (project.addNode (std::move (waveform)));
            }
            EXPECT_TRUE (project.saveToFile (song));
        }
        for (const auto& entry : getSampleStoreFolder().findChildFiles (juce::File::findFiles, false))
            EXPECT_TRUE (entry.deleteFile());
        for (const auto& name : names)
            EXPECT_TRUE ((files / (name + ".wav")).deleteFile());
        return song;
    }

    /** The rows of a rendered label that hold ink (anything but the background). */
    static juce::Range<int> inkRows (const juce::Image& image, juce::Colour background)
    {
        int top = -1, bottom = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (! colourNear (image.getPixelAt (x, y), background, 24))
                {
                    if (top < 0)
                        top = y;
                    bottom = y + 1;
                    break;
                }
        return top < 0 ? juce::Range<int>() : juce::Range<int> (top, bottom);
    }
};

TEST_F (StatusLine, ALongReportOfMissingAudioReadsOnOneLineAtTheDefaultAndTheSmallestSize)
{
    ASSERT_TRUE (displayAvailable());
    tolerateXErrors();
    const juce::StringArray names { "Drum Loop 120 BPM", "Bass Line Take 3", "Vocal Chop Dry" };
    const auto song = saveProjectWhoseAudioGoes (names);

    OrvelLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    const juce::ScopeGuard restoreLook { [] { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); } };
    auto main = makeMain();
    main->setSize (1280, 800);
    ASSERT_TRUE (main->loadProject (song));
    const auto text = main->getStatusText();
    for (const auto& name : names)
        ASSERT_TRUE (text.contains (name)) << text;

    struct Size
    {
        int width, height;
        bool whole;   // the default size shows the whole report; the smallest has to cut it
    };
    for (const auto& size : { Size { 1280, 800, true }, Size { 1024, 700, false } })
    {
        SCOPED_TRACE (juce::String (size.width) + " x " + juce::String (size.height));
        main->setSize (size.width, size.height);
        pumpUiMessages (50);
        auto& label = main->getStatusLabel();
        ASSERT_TRUE (label.isVisible());
        ASSERT_EQ (label.getText(), text);
        const auto font = label.getFont();
        const auto textArea = label.getBorderSize().subtractedFrom (label.getLocalBounds());

        // One line of its font high: the text cannot be wrapped over two.
        EXPECT_GE ((float) textArea.getHeight(), font.getHeight());
        EXPECT_LT ((float) textArea.getHeight(), 2.0f * font.getHeight());
        const auto rendered = renderComponent (label);
        const auto rows = inkRows (rendered, drawingBackground());
        EXPECT_FALSE (rows.isEmpty());
        EXPECT_LE ((float) rows.getLength(), font.getHeight() + 1.0f) << "the drawn text spans more than one line";

        // The whole text in the label's width, or cut on its line with the whole in the tooltip.
        const bool fits = font.getStringWidthFloat (text) <= (float) textArea.getWidth();
        EXPECT_EQ (fits, size.whole) << font.getStringWidthFloat (text) << " px of text in " << textArea.getWidth() << " px";
        if (! fits)
        {
            EXPECT_EQ (label.getTooltip(), text);
            juce::GlyphArrangement drawn;
            drawn.addFittedText (font, text, (float) textArea.getX(), (float) textArea.getY(), (float) textArea.getWidth(),
                                 (float) textArea.getHeight(), label.getJustificationType(), 1, label.getMinimumHorizontalScale());
            juce::String shown;
            for (int i = 0; i < drawn.getNumGlyphs(); ++i)
                shown << juce::String::charToString (drawn.getGlyph (i).getCharacter());
            EXPECT_TRUE (shown.endsWith ("...")) << shown;
        }

        // Inside the scene row, right of the scene strip's controls and clear of every other control.
        const auto bounds = label.getBounds();
        auto* scenes = main->getScenePanel();
        ASSERT_NE (scenes, nullptr);
        EXPECT_GE (bounds.getX(), scenes->getX() + scenes->fadeBox.getRight());
        EXPECT_GE (bounds.getY(), main->getToolbar().getBottom());
        EXPECT_LE (bounds.getBottom(), main->getCanvas()->getParentComponent()->getY());
        EXPECT_LE (bounds.getRight(), main->getWidth());
        for (auto* child : main->getChildren())
        {
            if (child == &label || ! child->isVisible())
                continue;
            EXPECT_FALSE (child->getBounds().intersects (bounds))
                << "the status line covers " << child->getName() << " " << child->getBounds().toString();
        }
    }

    main->setSize (1280, 800);
    main->getCanvas()->fitAll();
    pumpUiMessages (50);
    EXPECT_TRUE (saveScreenshot (*main, "status-line-long").existsAsFile());
}

} // namespace orvel::test::statusLineTest
