// The Compare tab on the real chain plug-in: the proposal rows without proposals, the rows a job
// disables and those it leaves usable, the reference choice, WAV and MP3 comparisons at the chosen
// bitrate with their audition labels, and the tab without a codec.

#include "mastering/editor/MasteringSessionViewsSupport.h"

namespace orvel::mastering::test
{
namespace
{

struct MasteringEditorCompare : MasteringSessionViews
{
    /** A take and two references in the project's session, the take and the first reference selected. */
    void sessionWithReferences (bool codec)
    {
        const auto take = host.writeTake ("Song", 3.0, 48000.0, -20.0);
        const auto r1 = host.writeTake ("Ref One", 3.0, 48000.0, -10.0, referencesFolder (host.workFolder));
        const auto r2 = host.writeTake ("Ref Two", 3.0, 48000.0, -8.0, referencesFolder (host.workFolder));
        host.storeSession ({ take }, { r1, r2 }, 0, 0);
        chain->setSessionState (host.session);
        auto callbacks = panelCallbacks (*chain, host.workFolder, {});
        if (! codec)
            callbacks.codec = nullptr;
        controller->connect (callbacks);
        tick();
        openTab (2);
    }
};

TEST_F (MasteringEditorCompare, ProposalRowsWaitForProposalsAndAJobDisablesAllButAudition)
{
    makeEditor (1000, 700);
    sessionWithReferences (true);

    for (const char* action : { "Review proposal visually", "Apply proposal", "Apply and lock changed modules" })
        EXPECT_FALSE (enabled (action)) << action << " without proposals";
    EXPECT_EQ (dynamic_cast<juce::Label*> (impl().deck.getRows()[4]->control.get())->getText(),
               "Render the current settings or a proposal. Live mastering stays unchanged until you apply it.");
    EXPECT_EQ (impl().deck.getRows()[4]->height, 75);
    EXPECT_EQ (strip ("Master settings")->getItems(), juce::StringArray { "Current chain" });

    // Reference choice: "None" and both names; "None" clears the selection, and with it the
    // reference start.
    EXPECT_EQ (itemsOf ("Reference"), (juce::StringArray { "None", "Ref One", "Ref Two" }));
    EXPECT_EQ (combo ("Reference")->getSelectedItemIndex(), 1);
    EXPECT_TRUE (enabled ("Reference start"));
    EXPECT_TRUE (enabled ("Preview start | 12-second loop"));
    choose ("Reference", 0);
    EXPECT_EQ (controller->view().selectedReference, -1);
    tick();
    EXPECT_FALSE (enabled ("Reference start")) << "no reference selected";
    EXPECT_TRUE (enabled ("Preview start | 12-second loop"));
    choose ("Reference", 2);
    EXPECT_EQ (controller->view().selectedReference, 1);
    tick();

    // The slider values are the view's own and only stored.
    auto* previewStart = dynamic_cast<juce::Slider*> (control ("Preview start | 12-second loop"));
    ASSERT_NE (previewStart, nullptr);
    EXPECT_EQ (previewStart->getTextValueSuffix(), " s");
    previewStart->setValue (0.5, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (impl().previewStartSeconds, 0.5);

    // A WAV comparison: the PCM audition labels, usable once ready.
    ASSERT_TRUE (click ("Render comparison"));
    ASSERT_TRUE (finishJob (*controller));
    tick();
    ASSERT_TRUE (controller->view().previewReady) << controller->view().statusText;
    EXPECT_EQ (strip ("Audition")->getItems(), (juce::StringArray { "Live mix", "Original take", "Master", "Reference", "Difference" }));
    EXPECT_TRUE (enabled ("Audition"));

    // A job: rows 4, 7 to 13, 20 and 21 are off; Stop, the loudness toggle and the ready strip work.
    controller->analyzeTake();
    refreshEditorOnly();
    ASSERT_TRUE (controller->view().jobRunning);
    for (const char* row : { "Review proposal visually", "Import reference", "Reference", "Preview start | 12-second loop",
                             "Reference start", "Render comparison", "MP3 bitrate", "Render MP3 comparison",
                             "Apply proposal", "Apply and lock changed modules" })
        EXPECT_FALSE (enabled (row)) << row << " during a job";
    for (const char* row : { "Stop audition", "Match playback loudness", "Audition" })
        EXPECT_TRUE (enabled (row)) << row << " during a job";

    ASSERT_TRUE (clickInDeck (*strip ("Audition")->getButton (2)));
    EXPECT_EQ (controller->view().previewMode, PreviewMode::second);
    ASSERT_TRUE (click ("Match playback loudness"));
    EXPECT_FALSE (controller->view().loudnessMatched);
    ASSERT_TRUE (click ("Stop audition"));
    EXPECT_EQ (controller->view().previewMode, PreviewMode::off);
    ASSERT_TRUE (finishJob (*controller));
    tick();

    // An MP3 comparison at bitrate index 1 renders at 192 kbps and relabels the audition.
    choose ("MP3 bitrate", 1);
    EXPECT_EQ (impl().mp3BitrateIndex, 1);
    ASSERT_TRUE (click ("Render MP3 comparison"));
    ASSERT_TRUE (finishJob (*controller));
    tick();
    ASSERT_TRUE (controller->view().previewReady) << controller->view().statusText;
    EXPECT_TRUE (controller->view().previewInfo.contains ("192 kbps")) << controller->view().previewInfo;
    EXPECT_EQ (strip ("Audition")->getItems(),
               (juce::StringArray { "Live mix", "PCM master", "Decoded MP3", "Reference", "Codec artifacts" }));
    EXPECT_EQ (noteAfter ("Audition"), controller->view().previewInfo);
    impl().deckViewport.setViewPosition (0, rowOf ("Reference and preview")->control->getY());
    EXPECT_TRUE (orvel::test::saveScreenshot (*editor, "mastering-compare").existsAsFile());

    // Proposals: the rows come alive and the note shows the proposal's description.
    controller->generateCandidates();
    ASSERT_TRUE (finishJob (*controller));
    tick();
    ASSERT_EQ (controller->view().selectedCandidate, 0);
    for (const char* action : { "Review proposal visually", "Apply proposal", "Apply and lock changed modules" })
        EXPECT_TRUE (enabled (action)) << action;
    EXPECT_EQ (dynamic_cast<juce::Label*> (impl().deck.getRows()[4]->control.get())->getText(),
               controller->view().candidates[0].description);
    ASSERT_TRUE (click ("Apply proposal"));
    EXPECT_EQ (controller->view().selectedCandidate, -1);
    EXPECT_EQ (controller->view().statusText, "Applied proposal to the live chain.");
}

TEST_F (MasteringEditorCompare, WithoutACodecThereAreNoMp3Rows)
{
    makeEditor (1000, 700);
    sessionWithReferences (false);
    EXPECT_FALSE (has ("MP3 bitrate"));
    EXPECT_FALSE (has ("Render MP3 comparison"));
    EXPECT_TRUE (has ("Render comparison"));
    EXPECT_FALSE (enabled ("Audition")) << "nothing rendered yet";
    ASSERT_TRUE (clickInDeck (*strip ("Audition")->getButton (3)));
    EXPECT_EQ (controller->view().previewMode, PreviewMode::off);
}

} // namespace
} // namespace orvel::mastering::test
