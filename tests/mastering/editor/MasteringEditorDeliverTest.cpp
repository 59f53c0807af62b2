// The Deliver tab on the real chain plug-in: its format, rate and bitrate rows with and without a
// codec, the note on the take, verified WAV and MP3 deliveries through the save dialog, answers
// that must deliver nothing, and the delivered file's folder opened without a shell.

#include "mastering/editor/MasteringSessionViewsSupport.h"

#include "base/DesktopOpen.h"
#include "support/ScopedEnv.h"

#include <chrono>
#include <thread>

namespace orvel::mastering::test
{
namespace
{

struct MasteringEditorDeliver : MasteringSessionViews
{
    void sessionWithTake (int selected, bool codec = true)
    {
        take = host.writeTake ("Evening Take", 4.0, 48000.0, -20.0);
        host.storeSession ({ take }, {}, selected);
        chain->setSessionState (host.session);
        reconnect (codec);
        openTab (3);
    }

    void reconnect (bool codec)
    {
        auto callbacks = panelCallbacks (*chain, host.workFolder, {});
        if (! codec)
            callbacks.codec = nullptr;
        controller->connect (callbacks);
        tick();
    }

    /** Chooses an output format; the column follows at the next refresh. */
    void format (int index)
    {
        choose ("Output format", index);
        tick();
        ASSERT_EQ (impl().deliveryFormatIndex, index);
    }

    /** Renders through the save dialog into the target and waits for the verified result. */
    void deliverTo (const juce::File& target)
    {
        ASSERT_TRUE (click ("Render and verify..."));
        ASSERT_FALSE (requests.empty());
        EXPECT_TRUE (requests.back().saving);
        answer (target);
        ASSERT_TRUE (controller->view().jobRunning) << controller->view().statusText;
        ASSERT_TRUE (finishJob (*controller));
        tick();
    }

    MasteringTake take;
};

const juce::StringArray wavFormats { "WAV 16-bit PCM + dither", "WAV 24-bit PCM + dither", "WAV 32-bit float" };

TEST_F (MasteringEditorDeliver, FormatRateAndBitrateRowsFollowTheCodecAndTheFormat)
{
    makeEditor (1000, 700);
    sessionWithTake (-1);

    EXPECT_EQ (itemsOf ("Output format"), (juce::StringArray { wavFormats[0], wavFormats[1], wavFormats[2], "MP3" }));
    EXPECT_EQ (combo ("Output format")->getSelectedItemIndex(), 1);
    EXPECT_EQ (itemsOf ("Sample rate"), (juce::StringArray { "Native", "44.1 kHz", "48 kHz", "88.2 kHz", "96 kHz" }));
    EXPECT_FALSE (has ("MP3 bitrate"));

    // No take selected: the note asks for one and nothing can be rendered.
    auto noteText = [this]
    {
        for (const auto& row : impl().deck.getRows())
            if (row->height == 65)
                return dynamic_cast<juce::Label*> (row->control.get())->getText();
        return juce::String();
    };
    EXPECT_EQ (noteText(), "Choose a captured or imported performance.");
    EXPECT_FALSE (enabled ("Render and verify..."));
    EXPECT_FALSE (enabled ("Show delivered file")) << "nothing delivered yet";

    choose ("Captured performance", 0);
    tick();
    EXPECT_EQ (noteText(), "Finalize quality. Source: 48.0 kHz. The written file is decoded and measured after rendering.");
    EXPECT_TRUE (enabled ("Render and verify..."));

    // MP3: its two rates and the bitrate row; a WAV format brings the five rates back.
    format (3);
    EXPECT_TRUE (has ("MP3 bitrate"));
    EXPECT_EQ (itemsOf ("MP3 bitrate"), (juce::StringArray { "128 kbps", "192 kbps", "256 kbps", "320 kbps" }));
    EXPECT_EQ (combo ("MP3 bitrate")->getSelectedItemIndex(), 3);
    EXPECT_EQ (itemsOf ("Sample rate"), (juce::StringArray { "44.1 kHz", "48 kHz" }));
    choose ("Sample rate", 1);
    EXPECT_EQ (impl().deliveryMp3RateIndex, 1);
    EXPECT_EQ (impl().deliveryRateIndex, 0);
    format (2);
    EXPECT_FALSE (has ("MP3 bitrate"));
    EXPECT_EQ (itemsOf ("Sample rate").size(), 5);
    EXPECT_EQ (combo ("Sample rate")->getSelectedItemIndex(), 0);

    // Without a codec: three formats, and a chosen "MP3" falls back to 24-bit at the next refresh.
    format (3);
    reconnect (false);
    EXPECT_EQ (impl().deliveryFormatIndex, 1);
    EXPECT_EQ (itemsOf ("Output format"), wavFormats);
    EXPECT_EQ (combo ("Output format")->getSelectedItemIndex(), 1);
    EXPECT_FALSE (has ("MP3 bitrate"));
}

TEST_F (MasteringEditorDeliver, WavAndMp3DeliveriesFinishThroughTheSaveDialogAndTheFolderOpensSafely)
{
    makeEditor (1000, 700);
    sessionWithTake (0);

    // A stand-in xdg-open on PATH writes its arguments, one a line, after their count.
    orvel::test::TempFolder tools;
    const auto bin = tools.get().getChildFile ("bin");
    ASSERT_TRUE (bin.createDirectory());
    const auto seen = tools.get().getChildFile ("seen.txt");
    const auto opener = bin.getChildFile ("xdg-open");
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '"
                                         + seen.getFullPathName() + ".part'\nmv '" + seen.getFullPathName() + ".part' '"
                                         + seen.getFullPathName() + "'\n",
                                         false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));
    orvel::test::ScopedEnv path ("PATH", bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}));

    // 24-bit WAV into a folder whose name a shell would run.
    const auto hostile = host.home.get().getChildFile ("a\"$(touch pwned)");
    ASSERT_TRUE (hostile.createDirectory());
    const auto wav = hostile.getChildFile ("master.wav");
    deliverTo (wav);
    if (HasFatalFailure())
        return;
    const auto& request = requests.back();
    EXPECT_EQ (request.title, "Deliver a master");
    EXPECT_EQ (request.patterns, "*.wav");
    EXPECT_EQ (request.initialLocation, host.home.get().getChildFile ("Evening Take.wav"))
        << "named after the take, in $HOME when there is no documents folder";
    EXPECT_EQ (controller->view().deliveredFile, wav.getFullPathName()) << controller->view().statusText;
    EXPECT_EQ (controller->view().statusText, "Rendered file measured. Delivery report is ready.");
    EXPECT_TRUE (controller->view().deliveryReport.isNotEmpty());
    EXPECT_EQ (dynamic_cast<juce::TextEditor*> (control ("Delivery report"))->getText(), controller->view().deliveryReport);
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (wav));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_EQ (reader->sampleRate, 48000.0);
    }

    ASSERT_TRUE (enabled ("Show delivered file"));
    ASSERT_TRUE (click ("Show delivered file"));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while (! seen.existsAsFile() && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    ASSERT_TRUE (seen.existsAsFile()) << "the stand-in was never started";
    EXPECT_EQ (juce::StringArray::fromLines (seen.loadFileAsString().trimEnd()),
               (juce::StringArray { "1", hostile.getFullPathName() }));
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("pwned").exists());
    EXPECT_FALSE (host.home.get().getChildFile ("pwned").exists());
    EXPECT_FALSE (hostile.getChildFile ("pwned").exists());

    // A name typed without its extension gets it; the master already there under that name is
    // kept, and the new one goes beside it.
    const auto firstWritten = wav.getLastModificationTime();
    deliverTo (hostile.getChildFile ("master"));
    if (HasFatalFailure())
        return;
    EXPECT_EQ (controller->view().deliveredFile, hostile.getChildFile ("master(2).wav").getFullPathName())
        << controller->view().statusText;
    EXPECT_EQ (wav.getLastModificationTime(), firstWritten);

    // 192 kbps MP3: about 24 kB a second of the 4-second take.
    format (3);
    choose ("MP3 bitrate", 1);
    const auto mp3 = host.home.get().getChildFile ("master.mp3");
    deliverTo (mp3);
    if (HasFatalFailure())
        return;
    EXPECT_EQ (requests.back().patterns, "*.mp3");
    EXPECT_EQ (requests.back().initialLocation.getFileName(), "Evening Take.mp3");
    EXPECT_EQ (controller->view().deliveredFile, mp3.getFullPathName()) << controller->view().statusText;
    EXPECT_TRUE (controller->view().deliveryReport.isNotEmpty());
    EXPECT_GT (mp3.getSize(), 192 * 1000 / 8 * 4 * 85 / 100);
    EXPECT_LT (mp3.getSize(), 192 * 1000 / 8 * 4 * 120 / 100);
    EXPECT_TRUE (orvel::test::saveScreenshot (*editor, "mastering-deliver").existsAsFile());

    // The deleted file can no longer be shown.
    ASSERT_TRUE (mp3.deleteFile());
    tick();
    EXPECT_FALSE (enabled ("Show delivered file"));
}

TEST_F (MasteringEditorDeliver, AnswersThatMustNotDeliverLeaveTheTakeAndSayWhy)
{
    makeEditor (1000, 700);
    sessionWithTake (0);
    const auto takeBytes = take.file.loadFileAsString();
    // A folder that cannot be written to, even by root: its parent is a plain file.
    const auto plain = host.home.get().getChildFile ("plain.txt");
    ASSERT_TRUE (plain.replaceWithText ("not a folder"));
    const auto locked = plain.getChildFile ("Masters");

    // An answer after the session changed starts nothing; so does one after the editor is gone.
    ASSERT_TRUE (click ("Render and verify..."));
    reconnect (true);
    answer (host.home.get().getChildFile ("late.wav"));
    EXPECT_FALSE (controller->view().jobRunning);

    // The take itself and an unwritable folder are refused by the delivery with a status text.
    struct Case
    {
        const char* what;
        juce::File target;
    };
    for (const Case& c : { Case { "the take itself", take.file }, Case { "an unwritable folder", locked.getChildFile ("m.wav") } })
    {
        ASSERT_TRUE (click ("Render and verify...")) << c.what;
        answer (c.target);
        ASSERT_TRUE (finishJob (*controller)) << c.what;
        tick();
        EXPECT_TRUE (controller->view().deliveredFile.isEmpty()) << c.what;
        EXPECT_NE (controller->view().statusText, "Rendered file measured. Delivery report is ready.") << c.what;
        EXPECT_TRUE (controller->view().statusText.isNotEmpty()) << c.what;
        EXPECT_EQ (take.file.loadFileAsString(), takeBytes) << c.what;
        EXPECT_TRUE (enabled ("Render and verify...")) << c.what;
    }
    EXPECT_FALSE (locked.getChildFile ("m.wav").exists());

    ASSERT_TRUE (click ("Render and verify..."));
    editor.reset();
    answer (host.home.get().getChildFile ("gone.wav"));
    EXPECT_FALSE (controller->view().jobRunning);
    EXPECT_FALSE (host.home.get().getChildFile ("gone.wav").exists());
}

} // namespace
} // namespace orvel::mastering::test
