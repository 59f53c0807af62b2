// The Song view over a small song, drawn with the program's look-and-feel and saved for a look:
// two parts, three clips with previews (one looping, one with audio from the sample store),
// sections, the tempo lane, a lane under a part and a mixer lane, and the playhead.

#include "ui/song/SongViewTestSupport.h"

#include "base/SampleStore.h"
#include "engine/playback/RenderTestSupport.h"
#include "ui/lookandfeel/DrawingTestSupport.h"

namespace orvel::test::songViewScreenshotTest
{

namespace
{
// Builds a small song on top of the view's test rig and writes snapshots of it as PNG files.
// makeSong fills the document and keeps the ids of two clips, which the test needs to select one
// and to find the other's thumbnail and pixels.
struct ScreenshotRig : SongViewRig
{
    OrvelLookAndFeel lookAndFeel;
    TempFolder files;
    juce::Uuid loopingClip, audioClip;

    ScreenshotRig() { view.setLookAndFeel (&lookAndFeel); }
    // The look-and-feel belongs to this struct and is destroyed before the base's view, so the
    // view has to let go of it first.
    ~ScreenshotRig() override { view.setLookAndFeel (nullptr); }

    /** Two seconds of a decaying tone as a 2-channel WAV in the sample store. */
    juce::ValueTree storedTone()
    {
        const auto file = files.get().getChildFile ("tone.wav");
        {
            juce::WavAudioFormat wav;
            // The writer takes over the stream. Its block ends before the import so that the
            // header is completed and the file closed by the time it is read.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 16, {}, 0));
            juce::AudioBuffer<float> buffer (2, 88200);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // The position within a half-second beat, from 0 up to 1: sample 33075 is 1.5
                // beats in and gives 0.5. The decay starts afresh at each beat, so the waveform
                // shows four separate hits.
                const float beat = std::fmod ((float) i / 22050.0f, 1.0f);
                const float v = 0.8f * std::exp (-5.0f * beat) * std::sin (juce::MathConstants<float>::twoPi * 110.0f * (float) i / 44100.0f);
                buffer.setSample (0, i, v);
                buffer.setSample (1, i, v * 0.7f);
            }
            writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
        }
        StoredSampleRef ref;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in
        // a function that returns one.
        EXPECT_TRUE (importIntoSampleStore (file, ref));
        juce::ValueTree reference ("Audio");
        reference.setProperty ("sampleHash", ref.hash, nullptr);
        reference.setProperty ("sampleExt", ref.extension, nullptr);
        return reference;
    }

    void makeSong()
    {
        doc().tempo = 124.0;
        // Three different random ids. No part has the mixer's, so its lane falls to the rows that
        // lie under no part.
        const juce::Uuid bassEndpoint, keysEndpoint, mixer;
        const auto bass = addPart ("Bass", 0xff68b7d1, bassEndpoint);
        const auto keys = addPart ("Keys", 0xffd19a68, keysEndpoint);

        std::vector<TestNoteEvent> riff;
        for (int i = 0; i < 16; ++i)
        {
            // Every fourth note is 7 semitones up; the others are at the root in the first half of
            // each eight and 5 up in the second: 36, 36, 36, 43, 41, 41, 41, 43.
            const int pitch = 36 + (i % 4 == 3 ? 7 : (i % 8 < 4 ? 0 : 5));
            riff.push_back ({ i * 0.5, pitch, true, 0.5f + 0.03f * (float) (i % 5) });
            riff.push_back ({ i * 0.5 + 0.4, pitch, false });
        }
        // The performance is 8 beats long and the clip 32, so it repeats four times once loop is
        // set.
        loopingClip = addClip (bass, 0.0, 32.0, makePerformance (riff, 8.0), "Bass riff");
        clip (loopingClip)->loop = true;

        std::vector<TestNoteEvent> chords;
        for (int bar = 0; bar < 4; ++bar)
            for (const int pitch : { 60, 64, 67, 71 })
            {
                // Every second bar is the same chord two semitones lower: 60 becomes 58.
                chords.push_back ({ bar * 4.0, pitch - (bar % 2) * 2, true, 0.7f });
                chords.push_back ({ bar * 4.0 + 3.5, pitch - (bar % 2) * 2, false });
            }
        addClip (keys, 8.0, 16.0, makePerformance (chords, 16.0), "Chords");
        // Reaches the clip just added, so it has to come before the next addClip.
        clip (doc().clips.back().id)->lockedNotes = true;

        auto audio = std::make_shared<song::PerformanceRevision>();
        audio->lengthBeats = 4.0;
        audio->audioReference = storedTone();
        audioClip = addClip (keys, 28.0, 12.0, audio, "Bounced keys");
        clip (audioClip)->loop = true;

        addSection ("Intro", 0.0, 16.0, 0xff68b7d1);
        addSection ("Verse", 16.0, 16.0, 0xffd19a68);
        addSection ("Chorus", 32.0, 16.0, 0xff9a68d1);

        addTempoLane();
        addLane ("Bass cutoff", { bassEndpoint, "cutoff", juce::Uuid::null() });
        addLane ("Mixer channel 1 volume", { mixer, "channel:" + juce::String::repeatedString ("0", 31) + "1:volumeDb", juce::Uuid::null() });

        doc().loopEnabled = true;
        doc().loopStartBeat = 16.0;
        doc().loopEndBeat = 32.0;
        impl.cursorBeat = 12.0;
    }

    void save (const juce::Image& image, const juce::String& name)
    {
        const auto file = screenshotFolder().getChildFile (name);
        // A juce::FileOutputStream writes on at the end of an existing file, so an earlier picture
        // has to go first.
        file.deleteFile();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
        // The stream is still open when the size is read, so buffered bytes must be written out
        // before.
        out.flush();
        EXPECT_GT (file.getSize(), 10000);
    }
};
} // namespace

TEST_F (ScreenshotRig, TheSongViewAtFullAndNarrowWidths)
{
    makeSong();
    view.setSize (1400, 800);
    view.refresh();
    impl.fitToContent();

    auto* thumbnail = impl.clipPreviews.at (clip (audioClip)->performance.get())->thumbnail.get();
    ASSERT_NE (thumbnail, nullptr) << "the stored audio has a thumbnail";
    // The thumbnail is read in the background; a snapshot taken earlier could lack the waveform.
    ASSERT_TRUE (engine::test::waitFor ([thumbnail] { return thumbnail->isFullyLoaded(); }, 10000));
    EXPECT_NEAR (thumbnail->getTotalLength(), 2.0, 0.01);

    // The looping clip selected, its editor band folded away so the lanes keep their room.
    impl.editorVisible = false;
    impl.selectClip (loopingClip, false, false);
    // A scale of 1 makes image pixels equal view coordinates, so the clip's box can be used to
    // pick pixels below.
    const auto wide = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    ASSERT_EQ (wide.getWidth(), 1400);
    ASSERT_EQ (wide.getHeight(), 800);
    EXPECT_EQ (impl.toolbarArea.getHeight(), 52);
    EXPECT_EQ (impl.inspectorArea.getHeight(), 116);
    // The stored tone is drawn: its clip's content differs from the clip's plain body.
    const auto box = impl.clipBounds (*clip (audioClip), false);
    const int y0 = (int) box.getY() + 31, y1 = (int) box.getBottom() - 5;
    int waveformPixels = 0;
    // The reference colour is taken near the clip's left edge, above the strip that is scanned.
    // The scan runs down one column 20 px in and counts pixels that differ from it by more than
    // the tolerance.
    const auto body = wide.getPixelAt ((int) box.getX() + 3, (int) box.getY() + 26);
    for (int y = y0; y < y1; ++y)
        if (! colourNear (wide.getPixelAt ((int) box.getX() + 20, y), body, 10))
            ++waveformPixels;
    EXPECT_GT (waveformPixels, 4) << "the waveform shows";
    save (wide, "song-view.png");

    impl.selectedClipIds.clear();
    view.setSize (799, 600);
    view.refresh();
    // The scale still suits the wide view, so the song has to be fitted again to the narrower
    // lanes.
    impl.fitToContent();
    const auto narrow = view.createComponentSnapshot (view.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (impl.toolbarArea.getHeight(), 124);
    EXPECT_EQ (impl.inspectorArea.getHeight(), 78);
    save (narrow, "song-view-narrow.png");
}

} // namespace orvel::test::songViewScreenshotTest
