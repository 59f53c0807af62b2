/*
 * Checks the helpers behind the top rows of the sample editors: choosing a dropped path, the load
 * dialog, the load, record and WAV buttons, the placing of the row, saving a WAV and drawing a
 * library index. They are called directly on bare JUCE components, with callbacks that count or
 * collect what arrives, so no editor or project is needed. The tests share no fixture; the one
 * global they touch is the dialog picker, which its test replaces and then clears. Two tests cover
 * the layout together: one the positions, the other the height and the width at which the
 * arrangement changes.
 */
#include "support/PostedMessages.h"
#include "ui/dialogs/FileDialogs.h"
#include "ui/editors/samples/SampleEditorRows.h"
#include "ui/lookandfeel/ThemePalette.h"
#include "ui/widgets/EditorToolbar.h"
#include "ui/widgets/FileDragButton.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace orvel::test::sampleEditorRowsTest
{

TEST (SampleEditorRows, DropsTakeTheFirstPathWithALoadableExtension)
{
    // A list of its own, shorter than audioExtensions, shows that the caller's test decides: .mp3
    // is audio but is refused here.
    const char* const slicerLike[] = { ".wav", ".rex" };
    const auto loadable = [&slicerLike] (const juce::String& p) { return SampleEditorRows::hasExtension (p, slicerLike); };
    struct Case
    {
        juce::StringArray paths;
        juce::String first;
    };
    // The order of the paths decides, not that of the extensions, and the path keeps its own case.
    // The whole extension has to match, so a file named just "wav" and one ending in .wavx both
    // fail. An empty list gives no path.
    const Case cases[] = {
        { { "/s/notes.txt", "/s/Kick.WAV", "/s/loop.rex" }, "/s/Kick.WAV" },
        { { "/s/loop.REX" }, "/s/loop.REX" },
        { { "/s/song.mp3", "/s/wav", "/s/x.wavx" }, {} },
        { {}, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.paths.joinIntoString (","));
        EXPECT_EQ (SampleEditorRows::anyPath (c.paths, loadable), c.first.isNotEmpty());
        // With nothing loadable, firstPath returns a default File, which anyPath matches with
        // false.
        EXPECT_EQ (SampleEditorRows::firstPath (c.paths, loadable), c.first.isEmpty() ? juce::File() : juce::File (c.first));
    }
    for (const auto* audio : { "a.wav", "a.AIF", "a.aiff", "a.Flac", "a.mp3", "a.ogg" })
        EXPECT_TRUE (SampleEditorRows::hasExtension (audio, SampleEditorRows::audioExtensions)) << audio;
    for (const auto* other : { "a.rex", "a.rx2", "a.mid", "a" })
        EXPECT_FALSE (SampleEditorRows::hasExtension (other, SampleEditorRows::audioExtensions)) << other;
}

TEST (SampleEditorRows, ALoadDialogHandsItsPickToALivingOwnerOnly)
{
    std::vector<dialogs::PickRequest> requests;
    std::vector<std::function<void (const juce::Array<juce::URL>&)>> replies;
    // Stands in for the file dialog: it keeps each request and its reply, so the test can answer
    // later, after an owner has gone.
    dialogs::setPicker ([&] (const dialogs::PickRequest& request, std::function<void (const juce::Array<juce::URL>&)> reply)
    {
        requests.push_back (request);
        replies.push_back (std::move (reply));
    });
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("pick", {}, false);
    ASSERT_TRUE (folder.createDirectory());
    const auto picked = folder.getChildFile ("Kick.wav");
    // The file only has to exist; its content is never decoded, since the load callback just notes
    // the path.
    ASSERT_TRUE (picked.replaceWithText ("RIFF"));

    std::vector<juce::File> loaded;
    auto owner = std::make_unique<juce::Component>();
    auto gone = std::make_unique<juce::Component>();
    SampleEditorRows::showLoadFileDialog (*owner, SampleEditorRows::audioFilePatterns, [&loaded] (const juce::File& f) { loaded.push_back (f); });
    SampleEditorRows::showLoadFileDialog (*gone, "*.rex", [&loaded] (const juce::File& f) { loaded.push_back (f); });
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].title, "Load Audio File");
    EXPECT_EQ (requests[0].patterns, "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg");
    EXPECT_FALSE (requests[0].saving);
    EXPECT_EQ (requests[1].patterns, "*.rex");

    // The second owner is deleted while its dialog is still open. Its reply is sent first, so a
    // pick wrongly passed on would be in the list as well.
    gone.reset();
    replies[1] ({ juce::URL (picked) });
    replies[0] ({ juce::URL (picked) });
    // The pick arrives through the message queue, so messages must run before it can be seen.
    EXPECT_TRUE (pumpPostedMessagesUntil ([&loaded] { return ! loaded.empty(); }));
    // Runs what is still queued, so that a late second delivery would show in the comparison
    // below.
    pumpPostedMessages();
    EXPECT_EQ (loaded, std::vector<juce::File> { picked });

    // The picker refers to the local lists above, so it has to be removed before they go out of
    // scope.
    dialogs::setPicker ({});
    folder.deleteRecursively();
}

TEST (SampleEditorRows, TheLoadButtonsHeadTheToolbarWithTheirActions)
{
    EditorToolbar toolbar;
    int loads = 0, menus = 0;
    const auto buttons = SampleEditorRows::addLoadButtons (toolbar, [&loads] { ++loads; }, [&menus] { ++menus; });
    ASSERT_NE (buttons.load, nullptr);
    ASSERT_NE (buttons.library, nullptr);
    EXPECT_EQ (buttons.load->getButtonText(), "Load File");
    EXPECT_EQ (buttons.load->getTitle(), "Load Audio File");
    EXPECT_EQ (buttons.load->getTooltip(), "Load an audio file from disk");
    EXPECT_EQ (buttons.library->getButtonText(), "Wave Library");
    EXPECT_EQ (buttons.library->getTooltip(), "Load a sample from the built-in wave library");
    // The callbacks are called directly, one once and the other twice, so swapped actions would
    // show in the counts.
    buttons.load->onClick();
    buttons.library->onClick();
    buttons.library->onClick();
    EXPECT_EQ (loads, 1);
    EXPECT_EQ (menus, 2);
}

TEST (SampleEditorRows, TheRecordButtonShowsItsState)
{
    juce::TextButton rec;
    juce::Component listener;
    SampleEditorRows::setUpRecordButton (rec, listener);
    EXPECT_TRUE (rec.getButtonText().endsWith (" Rec"));
    EXPECT_EQ (rec.getTooltip(), "Hold to record input");
    EXPECT_EQ (rec.getTitle(), "Record Audio");
    const auto record = ThemePalette::getRecordColour();
    // At rest the "on" colour is the record colour at 80 %; while recording it is the full colour,
    // and stopping brings the 80 % back.
    EXPECT_EQ (rec.findColour (juce::TextButton::buttonOnColourId), record.withAlpha (0.8f));

    SampleEditorRows::showRecordState (rec, true);
    EXPECT_TRUE (rec.getToggleState());
    EXPECT_EQ (rec.findColour (juce::TextButton::buttonOnColourId), record);
    SampleEditorRows::showRecordState (rec, false);
    EXPECT_FALSE (rec.getToggleState());
    EXPECT_EQ (rec.findColour (juce::TextButton::buttonOnColourId), record.withAlpha (0.8f));
    // The listener is destroyed before the button, as it is declared after it, so the button must
    // let go of it first.
    rec.removeMouseListener (&listener);
}

TEST (SampleEditorRows, OnlyTheRecordButtonsPressesReachTheRecording)
{
    juce::TextButton rec, other;
    rec.setBounds (0, 0, 76, 30);
    other.setBounds (0, 0, 76, 30);
    // An empty type will do, because the node is only handed on by pointer and never looked into.
    struct Node
    {
    } node;
    std::vector<std::pair<Node*, bool>> heard;
    const std::function<void (Node*, bool)> record = [&heard] (Node* n, bool start) { heard.emplace_back (n, start); };
    // Builds a single click whose event component and original component are both the given one;
    // this is what tells the two buttons apart.
    const auto eventOn = [] (juce::Component& c)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 5.0f, 5.0f }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c,
                                 now, { 5.0f, 5.0f }, now, 1, false);
    };

    SampleEditorRows::forwardRecordPress (eventOn (rec), rec, &node, record, true);
    SampleEditorRows::forwardRecordPress (eventOn (rec), rec, &node, record, false);
    SampleEditorRows::forwardRecordPress (eventOn (other), rec, &node, record, true);
    // The cast gives the template a node type to deduce, which a bare nullptr would not.
    SampleEditorRows::forwardRecordPress (eventOn (rec), rec, (Node*) nullptr, record, true);
    // An empty std::function throws when called, so it has to be checked before the press is
    // passed on. Only the first two of these five calls are heard.
    SampleEditorRows::forwardRecordPress (eventOn (rec), rec, &node, std::function<void (Node*, bool)> {}, true);
    EXPECT_EQ (heard, (std::vector<std::pair<Node*, bool>> { { &node, true }, { &node, false } }));
}

TEST (SampleEditorRows, TheControlRowStandsUnderOrBesideTheToolbar)
{
    EditorToolbar toolbar;
    SampleEditorRows::addLoadButtons (toolbar, [] {}, [] {});
    toolbar.addRandomizeButton ([] {}, "Random");
    juce::TextButton rec, wav;
    juce::Slider window;

    // Under it: the toolbar as high as it wants, 8 below it the row of 30 across the content.
    const juce::Rectangle<int> content (8, 40, 600, 300);
    const int t = toolbar.getPreferredHeight (600);
    int below = SampleEditorRows::layOutToolbarAndControls (content, true, toolbar, rec, wav, window);
    EXPECT_EQ (toolbar.getBounds(), juce::Rectangle<int> (8, 40, 600, t));
    const int rowY = 40 + t + 8;
    // Placed from the right edge at 608: the record button starts at 532, the WAV button 8 before
    // it at 448, and the slider stands at the left edge, 8.
    EXPECT_EQ (rec.getBounds(), juce::Rectangle<int> (8 + 600 - 76, rowY, 76, 30));
    EXPECT_EQ (wav.getBounds(), juce::Rectangle<int> (8 + 600 - 76 - 8 - 76, rowY, 76, 30));
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (8, rowY, 160, 30));
    EXPECT_EQ (below, rowY + 30);

    // Beside it: a block of 160 at the right, 16 from the toolbar, the row no higher than it.
    const juce::Rectangle<int> wide (8, 40, 1200, 300);
    // The block of 160 and its gap of 16 leave the toolbar 1024 of the 1200. Its height is asked
    // for at that width and is at least 30.
    const int tw = juce::jmax (30, toolbar.getPreferredHeight (1200 - 176));
    below = SampleEditorRows::layOutToolbarAndControls (wide, false, toolbar, rec, wav, window);
    EXPECT_EQ (toolbar.getBounds(), juce::Rectangle<int> (8, 40, 1200 - 160 - 16, tw));
    const int blockX = 8 + 1200 - 160;
    // The block starts at 1048 and holds both buttons with a gap of 8: WAV from 1048 to 1124,
    // record from 1132 to 1208, the content's right edge.
    EXPECT_EQ (rec.getBounds(), juce::Rectangle<int> (blockX + 160 - 76, 40, 76, juce::jmin (30, tw)));
    EXPECT_EQ (wav.getBounds(), juce::Rectangle<int> (blockX, 40, 76, juce::jmin (30, tw)));
    // The two buttons fill the block, so the slider gets no width in this layout.
    EXPECT_EQ (window.getBounds().getWidth(), 0);
    EXPECT_EQ (below, 40 + tw);

    // No room: everything is cut, nothing is placed outside the content or given a negative size.
    below = SampleEditorRows::layOutToolbarAndControls ({ 8, 40, 50, 0 }, true, toolbar, rec, wav, window);
    for (juce::Component* c : { (juce::Component*) &toolbar, (juce::Component*) &rec, (juce::Component*) &wav, (juce::Component*) &window })
    {
        EXPECT_GE (c->getWidth(), 0);
        EXPECT_EQ (c->getHeight(), 0);
    }
    // The content ends at 8 + 50 = 58. The record button, normally 76 wide, is cut to fit and
    // still ends there.
    EXPECT_EQ (rec.getRight(), 58);
    EXPECT_EQ (below, 40);
}

TEST (SampleEditorRows, TheTopHeightFollowsTheLayoutOfTheWidth)
{
    EditorToolbar toolbar;
    SampleEditorRows::addLoadButtons (toolbar, [] {}, [] {});
    // These helpers take the panel's width, not the content's: 32 goes to margins, and beside the
    // toolbar another 176 to the block and its gap. A panel of 600 measures the toolbar at 568,
    // one of 1000 at 792, and never below 200. The 38 is the row of 30 with its gap of 8.
    const auto stackedHeight = [&toolbar] (int p) { return toolbar.getPreferredHeight (juce::jmax (200, p - 32)) + 38; };
    const auto besideHeight = [&toolbar] (int p) { return juce::jmax (30, toolbar.getPreferredHeight (juce::jmax (200, p - 208))); };
    EXPECT_EQ (SampleEditorRows::toolbarAndControlsHeight (600, false, toolbar), stackedHeight (600));
    EXPECT_EQ (SampleEditorRows::toolbarAndControlsHeight (999, false, toolbar), stackedHeight (999));
    EXPECT_EQ (SampleEditorRows::toolbarAndControlsHeight (1000, false, toolbar), besideHeight (1000));
    // The flag asks for the stacked layout even at a width that would otherwise put the row beside
    // the toolbar.
    EXPECT_EQ (SampleEditorRows::toolbarAndControlsHeight (1000, true, toolbar), stackedHeight (1000));
    // A panel without a width yet is measured as if it were 1200 wide.
    EXPECT_EQ (SampleEditorRows::toolbarAndControlsHeight (0, false, toolbar), besideHeight (1200));
    // Makes sure the two layouts do differ in height for this toolbar.
    EXPECT_GT (stackedHeight (600), besideHeight (1200));
}

TEST (SampleEditorRows, AWholeWavSaveEndsInWavAndSaysHowItWent)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("rows", {}, false);
    ASSERT_TRUE (folder.createDirectory());
    const auto source = folder.getChildFile ("source.wav");
    {
        juce::AudioBuffer<float> tone (1, 4410);
        for (int i = 0; i < tone.getNumSamples(); ++i)
            tone.setSample (0, i, 0.5f * std::sin (0.06f * (float) i));
        std::unique_ptr<juce::OutputStream> out (source.createOutputStream().release());
        ASSERT_NE (out, nullptr);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (out.get(), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        // The writer owns the stream once it has been created, so the pointer is let go only after
        // the check above; otherwise the stream would be deleted twice.
        out.release();
        // The block ends after this, which destroys the writer and closes the file before it is
        // copied.
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (tone, 0, tone.getNumSamples()));
    }

    std::vector<juce::String> said;
    const auto status = [&said] (const juce::String& text) { said.push_back (text); };
    // A target without the extension gets .wav added; Upper.WAV below already has it, in other
    // case, and keeps its name.
    EXPECT_TRUE (SampleEditorRows::saveWholeWav (source, folder.getChildFile ("copy"), status));
    EXPECT_TRUE (folder.getChildFile ("copy.wav").existsAsFile());
    EXPECT_TRUE (SampleEditorRows::saveWholeWav (source, folder.getChildFile ("Upper.WAV"), status));
    EXPECT_TRUE (folder.getChildFile ("Upper.WAV").existsAsFile());
    // A missing source returns false, leaves no target behind and is reported under the target's
    // name.
    EXPECT_FALSE (SampleEditorRows::saveWholeWav (folder.getChildFile ("missing.wav"), folder.getChildFile ("never"), status));
    EXPECT_FALSE (folder.getChildFile ("never.wav").existsAsFile());
    // The status callback may be empty, so four saves leave only three messages.
    EXPECT_TRUE (SampleEditorRows::saveWholeWav (source, folder.getChildFile ("quiet.wav"), {}));
    EXPECT_EQ (said, (std::vector<juce::String> { "Saved copy.wav", "Saved Upper.WAV", "Couldn't save never.wav" }));

    EXPECT_EQ (SampleEditorRows::suggestedWavFile ("Drums").getFileName(), "Drums.wav");
    EXPECT_EQ (SampleEditorRows::suggestedWavFile ({}).getFileName(), "audio.wav");
    folder.deleteRecursively();
}

TEST (SampleEditorRows, LibraryPicksStayBelowTheCount)
{
    EXPECT_EQ (SampleEditorRows::pickLibraryIndex (1), 0);
    std::set<int> seen;
    // The pick takes no seed, so this rests on chance: if the four are equally likely, 400 draws
    // miss one of them with a probability of about 4 in 10 to the 50th.
    for (int i = 0; i < 400; ++i)
    {
        const int pick = SampleEditorRows::pickLibraryIndex (4);
        ASSERT_GE (pick, 0);
        ASSERT_LT (pick, 4);
        seen.insert (pick);
    }
    EXPECT_EQ (seen.size(), 4u);
}

TEST (SampleEditorRows, TheWavButtonSavesOnClickAndExportsOnDrag)
{
    FileDragButton button { "WAV" };
    int saves = 0;
    const juce::File exported ("/tmp/exported.wav");
    // The drag callback supplies the file to export. Only its path is compared, so nothing has to
    // exist there.
    SampleEditorRows::setUpWavButton (button, "Export WAV", [&saves] { ++saves; }, [exported] { return exported; });
    EXPECT_EQ (button.getTitle(), "Export WAV");
    EXPECT_EQ (button.getTooltip(), "Click to save WAV; drag to another application or the file manager to export the audio");
    button.onClick();
    EXPECT_EQ (saves, 1);
    EXPECT_EQ (button.getDragFile(), exported);
}

} // namespace orvel::test::sampleEditorRowsTest
