// The song structure dialog on a real project under Xvfb: its layout at its own size, the
// template preview measured from its pixels, the seed field's filter and range, the options the
// controls give, and Generate pressed as a user presses it, with and without sources.

#include "core/project/ConnectionTestSupport.h"

#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "core/scenes/SceneManager.h"
#include "song/SongArrangement.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"
#include "support/SyntheticInput.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/song/structure/SongStructureDialog.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orvel::test::songStructureDialogTest
{
namespace
{

// Goes through JUCE's list of open top-level windows and returns the first that is both a dialog
// window and has this name, or null if there is none. The caller does not own the result.
juce::DialogWindow* findDialog (const juce::String& title)
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* d = dynamic_cast<juce::DialogWindow*> (juce::TopLevelWindow::getTopLevelWindow (i));
            d != nullptr && d->getName() == title)
            return d;
    return nullptr;
}

// Handles UI messages in short rounds until the condition holds, at most 1000 of them. A condition
// that is already true pumps nothing. It is asked once more at the end, so one met in the last
// round still counts, and one that is never met returns false instead of hanging the test.
template <typename Condition>
bool pumpUntil (Condition&& condition)
{
    for (int i = 0; i < 1000 && ! condition(); ++i)
        pumpUiMessages (10);
    return condition();
}

// The tests reach the dialog in two ways. Those that click open it in a real window through open()
// and need a display; the others build the content directly and call its methods or set its
// controls. In both, the owner's callback writes to told.
struct SongStructureDialogs : ConnectionTest
{
    SongStructureDialogs()
    {
        // JUCE keeps only the pointer, so the look and feel must outlive its time as the default.
        // It is set before any test builds a component.
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        project->ensureMasterTrack();
    }

    ~SongStructureDialogs() override
    {
        // A failed ASSERT leaves its test at once and can leave the dialog open. It is deleted
        // here because the host, and the project the dialog works on, still exist while this body
        // runs.
        if (auto* left = findDialog ("Generate Song Arrangement"))
            delete left;
        pumpUiMessages (20);
        // The member lookAndFeel is destroyed after this body, so the default must let go of it
        // first or JUCE would be left with a dangling pointer.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** A beat and a tune on instruments of their own, both on the Mixer. */
    void addSources()
    {
        auto* mixer = addMixer();
        auto* beat = add<Rhythm> ("Beat");
        for (int b = 0; b < 16; ++b)
            beat->setHit (0, b, 0.8f);
        auto* tune = add<Pattern> ("Tune");
        std::vector<PatternNote> notes;
        for (int i = 0; i < 8; ++i)
        {
            PatternNote note;
            note.start = i * 2.0;
            // The pitches step by three and wrap after an octave: 62, 65, 68, 71, then 62 again at
            // i = 4, where 12 % 12 is 0.
            note.pitch = 62 + (i * 3) % 12;
            notes.push_back (note);
        }
        tune->replaceNotes (std::move (notes));
        // The list names its element type because beat and tune are pointers to different classes.
        // Each source gets its own chain, from source to instrument to mixer.
        for (auto* source : std::initializer_list<CompositionNode*> { beat, tune })
        {
            auto* instrument = addInstrument (*project, uniqueName ("Synth"));
            cable (*source, 0, *instrument, 0);
            cable (*instrument, 0, *mixer, 0);
        }
    }

    /** Opens the dialog the way the main window does and returns its content. */
    SongStructureDialog* open()
    {
        host.setSize (800, 700);
        host.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        host.setVisible (true);
        // Each call of the callback adds one entry, so the tests can check how often the owner was
        // told as well as what. True stands for a finished conversion, false for a generation
        // whose conversion was refused.
        window = SongStructureDialog::show (*project, &host, [this] (bool converted) { told.push_back (converted); });
        if (window == nullptr)
            return nullptr;
        // The clicks that follow need a window that is really on the screen, so this waits for it
        // to show.
        pumpUntil ([this] { return window->isShowing(); });
        // The cast gives null if the window holds some other content, so callers check the result
        // before they use it.
        return dynamic_cast<SongStructureDialog*> (window->getContentComponent());
    }

    OrvelLookAndFeel lookAndFeel;
    juce::Component host;
    // Turns null by itself when the window is deleted. That is how the tests see that the dialog
    // has closed; a plain pointer would dangle.
    juce::Component::SafePointer<juce::DialogWindow> window;
    std::vector<bool> told;
};
} // namespace

//==============================================================================
TEST_F (SongStructureDialogs, ItOpensAsAModalWindowOfItsOwn)
{
    ASSERT_TRUE (displayAvailable());
    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);
    EXPECT_TRUE (window->isCurrentlyModal());
    EXPECT_EQ (window->getName(), "Generate Song Arrangement");
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getBackgroundColour(), ThemePalette::getBackgroundColour());

    ASSERT_TRUE (clickComponent (dialog->getCancelButton()));
    // The window goes away while messages are handled, not during the click itself, so the test
    // has to wait before it can check that the owner heard nothing.
    EXPECT_TRUE (pumpUntil ([this] { return window == nullptr; }));
    EXPECT_TRUE (told.empty());
}

TEST_F (SongStructureDialogs, ItsControlsSitWhereTheLayoutPutsThemAtItsOwnSize)
{
    ASSERT_TRUE (displayAvailable());
    // Built without a window and with an empty callback. No one sets a size here, so the width and
    // height checked next are those the dialog gives itself.
    SongStructureDialog content (*project, {});
    auto* dialog = &content;
    EXPECT_EQ (dialog->getWidth(), 460);
    EXPECT_EQ (dialog->getHeight(), 512);

    struct Case
    {
        const char* what;
        juce::Component& component;
        juce::Rectangle<int> bounds;
    };
    // The bounds are x, y, width and height, with a margin of 12 on both sides: full-width
    // controls are 460 - 24 = 436 wide. Generate ends at 360, Cancel starts 8 pixels later and
    // ends at 448, the same right edge as the template choice.
    const Case cases[] = {
        { "preview", dialog->getPreview(), { 12, 82, 436, 60 } },
        { "messages", dialog->getMessagesField(), { 12, 314, 436, 148 } },
        { "Generate", dialog->getGenerateButton(), { 260, 470, 100, 30 } },
        { "Cancel", dialog->getCancelButton(), { 368, 470, 80, 30 } },
        { "template", dialog->getTemplateChoice(), { 92, 50, 356, 24 } },
        { "seed", dialog->getSeedField(), { 52, 246, 120, 24 } },
        { "Random", dialog->getRandomButton(), { 176, 246, 70, 24 } },
        { "auto-create", dialog->getAutoCreateToggle(), { 12, 278, 436, 24 } },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.component.getBounds(), c.bounds) << c.what;
        EXPECT_TRUE (c.component.isVisible()) << c.what;
    }

    EXPECT_EQ (dialog->getTemplateChoice().getNumItems(), 10);
    EXPECT_EQ (dialog->getTemplateChoice().getText(), "Pop Verse-Chorus");
    // Thirteen items are one automatic choice and the twelve notes, so "B", the last note, is at
    // index 12.
    EXPECT_EQ (dialog->getRootChoice().getNumItems(), 13);
    EXPECT_EQ (dialog->getRootChoice().getItemText (12), "B");
    EXPECT_EQ (dialog->getScaleChoice().getItemText (0), "Auto-detect");
    EXPECT_GT (dialog->getScaleChoice().getNumItems(), 1);
    EXPECT_EQ (dialog->getSeedField().getText(), "0");
    EXPECT_TRUE (dialog->getAutoCreateToggle().getToggleState());
    EXPECT_TRUE (dialog->getMessagesField().isReadOnly());

    // A musician's look at it on the screen, with the build-and-drop template chosen.
    dialog->getTemplateChoice().setSelectedId (2, juce::sendNotificationSync);
    content.setTopLeftPosition (40, 40);
    // With no style flags the window has no title bar or frame, so the picture is the size of the
    // content alone. It is read back from the saved file, which checks that the file was written
    // too.
    content.addToDesktop (0);
    content.setVisible (true);
    pumpUiMessages (20);
    const auto image = juce::ImageFileFormat::loadFrom (saveScreenshot (content, "song-structure-dialog"));
    content.removeFromDesktop();
    EXPECT_EQ (image.getWidth(), 460);
    EXPECT_EQ (image.getHeight(), 512);
}

TEST_F (SongStructureDialogs, ThePreviewDrawsEachSectionAsWideAsItsBars)
{
    SongStructureDialog dialog (*project, {});
    // Item ids start at 1 and template indexes at 0, so id 10 picks template 9. The notification
    // is sent at once because the next lines already read the preview.
    dialog.getTemplateChoice().setSelectedId (10, juce::sendNotificationSync);
    ASSERT_EQ (dialog.getTemplateIndex(), 9);
    ASSERT_NE (dialog.getPreview().getTemplate(), nullptr);
    EXPECT_EQ (dialog.getPreview().getTemplate()->name, "Drum & Bass");

    // Across the middle of the strip, between the name and the bar count, each block shows its
    // type's colour: the columns where the nearest colour changes are the block edges.
    auto& preview = dialog.getPreview();
    const auto image = renderComponent (preview);
    const int y = preview.getHeight() / 2;
    const auto field = ThemePalette::getFieldBackgroundColour();
    // The Outro shares the Intro's colour.
    const int types[] = { ArrangementGenerator::intro, ArrangementGenerator::buildup, ArrangementGenerator::drop,
                          ArrangementGenerator::breakdown };
    // Finds which section type a pixel belongs to. Each type's colour is laid at half strength
    // over the field's background, and the distance is the sum of the differences in red, green
    // and blue. A pixel off by 5 in each channel scores 15 and is accepted; one off by 10 scores
    // 30 and gives -1.
    auto nearestType = [&] (juce::Colour pixel)
    {
        int best = -1;
        // The largest possible distance is 3 * 255 = 765, so the first type tried always replaces
        // this start value.
        int bestDistance = 1 << 30;
        for (const int type : types)
        {
            const auto fill = over (field, TemplatePreview::sectionTypeColour (type).withAlpha (0.5f));
            const int distance = std::abs (pixel.getRed() - fill.getRed()) + std::abs (pixel.getGreen() - fill.getGreen())
                               + std::abs (pixel.getBlue() - fill.getBlue());
            if (distance < bestDistance)
            {
                bestDistance = distance;
                best = type;
            }
        }
        return bestDistance < 24 ? best : -1;   // -1: an outline, a gap or text
    };

    std::vector<std::pair<int, int>> runs;   // (type, first column)
    for (int x = 0; x < image.getWidth(); ++x)
    {
        const int type = nearestType (image.getPixelAt (x, y));
        // Columns that match no type are skipped and don't end a run, so an outline or a letter
        // inside a block can't split it in two. Two neighbouring blocks of one type would merge
        // into one run, but in this template neighbours always differ.
        if (type >= 0 && (runs.empty() || runs.back().first != type))
            runs.emplace_back (type, x);
    }
    const std::vector<int> expectedTypes { ArrangementGenerator::intro, ArrangementGenerator::buildup,
                                           ArrangementGenerator::drop, ArrangementGenerator::breakdown,
                                           ArrangementGenerator::buildup, ArrangementGenerator::drop,
                                           ArrangementGenerator::intro };
    // The loop below indexes expectedTypes and bars by run, so a different count must stop the
    // test here.
    ASSERT_EQ (runs.size(), expectedTypes.size());

    // 60 bars over the 432 pixels inside the 2-pixel border: 7.2 pixels a bar, 8:4:16:8:4:16:4.
    const int bars[] = { 8, 4, 16, 8, 4, 16, 4 };
    // Starts at the inner edge of the border and moves on by each block's width. The expected left
    // edges are 2, 59.6, 88.4, 203.6, 261.2, 290 and 405.2, and the last block ends at 434.
    double start = 2.0;
    for (size_t i = 0; i < runs.size(); ++i)
    {
        EXPECT_EQ (runs[i].first, expectedTypes[i]) << i;
        // The tolerance leaves room for outlines and rounding but is well below the 7.2 pixels of
        // one bar, so a block that is one bar out of place fails.
        EXPECT_NEAR (runs[i].second, start, 2.5) << "block " << i << " starts where its bars put it";
        start += bars[i] * 432.0 / 60.0;
    }

    // Id 0 clears a JUCE combo box. The preview then has no template to draw, and Generate must
    // answer with a message.
    dialog.getTemplateChoice().setSelectedId (0, juce::sendNotificationSync);
    EXPECT_EQ (dialog.getPreview().getTemplate(), nullptr);
    EXPECT_TRUE (imageIsUniform (renderComponent (preview), field)) << "no template: only the field";
    dialog.generateClicked();
    EXPECT_EQ (dialog.getMessagesField().getText(), "No valid template selected.");
}

TEST_F (SongStructureDialogs, TheSeedFieldTakesTwentyDigitsAndRefusesSeedsBeyondSixtyFourBits)
{
    addSources();
    SongStructureDialog dialog (*project, [this] (bool converted) { told.push_back (converted); });
    auto& seed = dialog.getSeedField();

    struct Typed
    {
        const char* typed;
        const char* kept;
    };
    for (const auto& c : { Typed { "12ab3", "123" }, Typed { "seed", "" }, Typed { "-7", "7" },
                           Typed { "1234567890123456789012345", "12345678901234567890" } })
    {
        seed.clear();
        // Text inserted at the caret goes through the field's input filter, as typed text does.
        // Only digits pass, so "-7" becomes "7", and the 25 digits are cut after the twentieth.
        seed.insertTextAtCaret (c.typed);
        EXPECT_EQ (seed.getText(), c.kept) << c.typed;
    }

    struct Read
    {
        const char* text;
        bool accepted;
        std::uint64_t value;
    };
    // The largest 64-bit value has twenty digits itself, so the length limit alone lets larger
    // numbers through and readOptions must check the range. An empty field counts as seed 0.
    for (const auto& c : { Read { "", true, 0 }, Read { "0", true, 0 }, Read { "42", true, 42 },
                           Read { "18446744073709551615", true, 18446744073709551615ull },
                           Read { "18446744073709551616", false, 0 }, Read { "99999999999999999999", false, 0 } })
    {
        seed.setText (c.text, false);
        // Fresh options for each text, so a seed read in an earlier round can't make a later one
        // pass.
        ArrangementGenerator::Options options;
        juce::String message;
        EXPECT_EQ (dialog.readOptions (options, message), c.accepted) << c.text;
        if (c.accepted)
            EXPECT_EQ (options.seed, c.value) << c.text;
        else
            EXPECT_EQ (message, SongStructureDialog::seedRangeText) << c.text;
    }

    // Generate with the seed one past the largest: the message, and nothing generated.
    const auto before = project->saveToValueTree().toXmlString();
    seed.setText ("18446744073709551616", false);
    dialog.generateClicked();
    EXPECT_EQ (dialog.getMessagesField().getText(),
               "The seed must be a whole number from 0 to 18446744073709551615.");
    EXPECT_EQ (project->getSongArrangement()->getNumSections(), 0);
    EXPECT_FALSE (project->getSceneManager().hasScene (0));
    // Comparing the whole saved project catches a change anywhere in it, beyond the sections and
    // the scene checked above.
    EXPECT_EQ (project->saveToValueTree().toXmlString(), before);
    EXPECT_TRUE (told.empty());

    dialog.getRandomButton().triggerClick();
    // triggerClick only posts the click, so the text changes later, while messages are handled.
    // The refused seed is still in the field, which makes any other text a sign that the button
    // has worked.
    EXPECT_TRUE (pumpUntil ([&] { return seed.getText() != "18446744073709551616"; }));
    EXPECT_TRUE (seed.getText().containsOnly ("0123456789"));
    // A random seed fits in 32 bits, at most 4294967295, far below the signed 64-bit limit of
    // getLargeIntValue.
    EXPECT_LE (seed.getText().getLargeIntValue(), (juce::int64) 0xffffffff);
}

TEST_F (SongStructureDialogs, TheControlsGiveTheOptions)
{
    SongStructureDialog dialog (*project, {});
    struct Case
    {
        int templateId, scaleId, rootId;
        double minutes, variation;
        bool autoCreate;
        int expectedRoot;
        bool scaleSet;
    };
    // Ids start at 1, and id 1 is the automatic choice for both scale and root: it gives an empty
    // scale name and root -1. The notes follow from id 2, so the root is the id less 2: 2 gives 0
    // for C, and 13 gives 11 for B.
    const Case cases[] = {
        { 1, 1, 1, 5.0, 1.0, true, -1, false },   // everything automatic
        { 4, 2, 2, 2.5, 0.3, false, 0, true },    // root "C"
        { 10, 3, 13, 8.0, 2.0, true, 11, true },  // root "B"
    };
    for (const auto& c : cases)
    {
        dialog.getTemplateChoice().setSelectedId (c.templateId, juce::sendNotificationSync);
        // From here on the controls are set without telling any listener, so the options can be
        // right only if readOptions reads the controls themselves when it is called.
        dialog.getScaleChoice().setSelectedId (c.scaleId, juce::dontSendNotification);
        dialog.getRootChoice().setSelectedId (c.rootId, juce::dontSendNotification);
        dialog.getDurationSlider().setValue (c.minutes, juce::dontSendNotification);
        dialog.getVariationSlider().setValue (c.variation, juce::dontSendNotification);
        dialog.getAutoCreateToggle().setToggleState (c.autoCreate, juce::dontSendNotification);

        ArrangementGenerator::Options options;
        juce::String message;
        ASSERT_TRUE (dialog.readOptions (options, message));
        EXPECT_EQ (options.templateIndex, c.templateId - 1);
        EXPECT_EQ (options.rootNote, c.expectedRoot);
        EXPECT_EQ (options.scaleName, c.scaleSet ? dialog.getScaleChoice().getText() : juce::String());
        EXPECT_FLOAT_EQ (options.targetMinutes, (float) c.minutes);
        EXPECT_FLOAT_EQ (options.variationIntensity, (float) c.variation);
        EXPECT_EQ (options.autoCreateMissing, c.autoCreate);
        EXPECT_EQ (options.seed, 0u);
    }
    EXPECT_FALSE (dialog.getVariationSlider().isEnabled()) << "nothing reads the intensity yet";
    EXPECT_FALSE (dialog.getScaleChoice().getItemText (1).isEmpty());
}

TEST_F (SongStructureDialogs, GenerateAtOnceMakesAFiveMinutePopSongAndCloses)
{
    ASSERT_TRUE (displayAvailable());
    addSources();
    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);
    // Counted after the sources are in place, so the difference checked later is only what
    // Generate added.
    const auto nodesBefore = project->getNodes().size();

    ASSERT_TRUE (clickComponent (dialog->getGenerateButton()));
    ASSERT_TRUE (pumpUntil ([this] { return window == nullptr; })) << "the dialog closes after converting";

    EXPECT_EQ (told, (std::vector<bool> { true }));
    auto& arrangement = *project->getSongArrangement();
    ASSERT_EQ (arrangement.getNumSections(), 10);
    EXPECT_EQ (arrangement.getSection (0)->name, "Intro");
    // 112 bars is the sum over all ten sections. At the pace the refused-conversion test shows, 60
    // bars in two minutes, that lasts 3:44, so the target of five minutes is an upper aim and not
    // a promise.
    EXPECT_EQ (arrangement.getTotalBars(), 112) << "five minutes reach every section's longest";
    EXPECT_EQ (project->getSceneManager().getScene (0).name, "Intro");
    EXPECT_EQ (project->getNodes().size(), nodesBefore + 6) << "a bass and a pad chain, three nodes each";

    const auto& document = project->getSongController().getDocument();
    // The arrangement and the song document are separate: generating fills the first, and
    // converting fills the second. Checking both shows that the second step ran.
    ASSERT_EQ (document.sections.size(), 10u);
    EXPECT_EQ (document.sections.front().name, "Intro");
    EXPECT_EQ (document.sections.back().name, "Outro");
    EXPECT_FALSE (document.clips.empty());
}

TEST_F (SongStructureDialogs, WithoutSourcesItStaysOpenAndSaysWhy)
{
    ASSERT_TRUE (displayAvailable());
    // The mixer alone is not a source, so the project isn't empty but still has nothing to
    // arrange.
    addMixer();
    auto* dialog = open();
    ASSERT_NE (dialog, nullptr);

    ASSERT_TRUE (clickComponent (dialog->getGenerateButton()));
    // A dialog that was going to close would do so while these messages are handled. Without this
    // the window check would pass too early and prove nothing.
    pumpUiMessages (50);

    ASSERT_NE (window, nullptr) << "the dialog stays open";
    EXPECT_EQ (dialog->getMessagesField().getText(), "No Pattern or Rhythm nodes found.");
    EXPECT_TRUE (told.empty()) << "nothing to record";
    EXPECT_EQ (project->getSongArrangement()->getNumSections(), 0);

    ASSERT_TRUE (clickComponent (dialog->getCancelButton()));
    EXPECT_TRUE (pumpUntil ([this] { return window == nullptr; }));
}

TEST_F (SongStructureDialogs, GenerateReadsTheProjectAsItIsWhenPressed)
{
    addSources();
    SongStructureDialog dialog (*project, [this] (bool converted) { told.push_back (converted); });
    // With auto-create off, Generate is not asked to add missing parts of its own, so the outcome
    // rests on the sources the project holds at each press.
    dialog.getAutoCreateToggle().setToggleState (false, juce::dontSendNotification);

    // The sources go while the dialog is open: nothing is left to arrange.
    std::vector<CompositionNode*> sources;
    // The pointers are collected first and the nodes removed in a second loop, because removing a
    // node while going through the project's list would invalidate the iteration.
    for (const auto& node : project->getNodes())
        if (dynamic_cast<Pattern*> (node.get()) != nullptr || dynamic_cast<Rhythm*> (node.get()) != nullptr)
            sources.push_back (node.get());
    ASSERT_EQ (sources.size(), 2u);
    // The dialog already exists at this point, so a list of sources kept from its construction
    // would now point to removed nodes. Generate has to look them up again on each press.
    for (auto* source : sources)
        project->removeNode (source);
    dialog.generateClicked();
    EXPECT_EQ (dialog.getMessagesField().getText(), "No Pattern or Rhythm nodes found.");
    EXPECT_TRUE (told.empty());

    // A new tune arrives: the next press arranges it.
    auto* tune = add<Pattern> ("Late Tune");
    // One default note, so the new pattern has something to play. The failed press before it must
    // leave the dialog able to generate.
    tune->replaceNotes ({ PatternNote {} });
    dialog.generateClicked();
    EXPECT_EQ (told, (std::vector<bool> { true }));
    EXPECT_EQ (project->getSceneManager().getScene (0).name, "Intro");
}

TEST_F (SongStructureDialogs, ARefusedConversionKeepsTheDialogOpenWithTheSummaryAndTheReason)
{
    addSources();
    SongStructureDialog dialog (*project, [this] (bool converted) { told.push_back (converted); });
    // Only the conversion step is replaced. The generation before it runs for real, which is why
    // the summary and the ten sections can still be checked. The returned text is the reason shown
    // to the user.
    dialog.setConversion ([] (OrvelProject&, const std::vector<song::ArrangementTransition>&) { return juce::String ("This arrangement is longer than a song can hold."); });
    // Two minutes give 60 bars, two seconds a bar, which is the "60 bars total (2:00)" looked for
    // in the summary.
    dialog.getDurationSlider().setValue (2.0, juce::dontSendNotification);
    dialog.getAutoCreateToggle().setToggleState (false, juce::dontSendNotification);
    dialog.getSeedField().setText ("5", false);

    dialog.generateClicked();

    const auto text = dialog.getMessagesField().getText();
    EXPECT_TRUE (text.startsWith ("Generated \"Pop Verse-Chorus\" arrangement:\n")) << text;
    // The reason follows the summary after a blank line and doesn't replace it, so the user sees
    // both what was generated and why it went no further.
    EXPECT_TRUE (text.endsWith ("\n\nThis arrangement is longer than a song can hold.")) << text;
    EXPECT_TRUE (text.contains ("60 bars total (2:00)")) << text;
    // Exactly one call, with false. The arrangement has changed the project although the song was
    // not converted, so the owner has to hear of it, unlike after Cancel or a press that generated
    // nothing.
    EXPECT_EQ (told, (std::vector<bool> { false })) << "the owner records the generation anyway";
    EXPECT_EQ (project->getSongArrangement()->getNumSections(), 10) << "the generated arrangement stays";
}

} // namespace orvel::test::songStructureDialogTest
