/*
 * Renders short cosine files through a sampler on an audio track and measures the output for
 * pitch, onset, level and silence. Each test case builds its own SamplerEdit, adds sounds and
 * calls updateSoundsNow before rendering. Notes arrive in two ways: renderNote injects a live
 * note-on that sounds from sample 0, while the trigger plugin emits a message at a chosen
 * 64-sample block and offset. Expected levels follow from the 0.5 peak of the written tone.
 */
#include "engine/plugins/EffectTestSupport.h"
#include "TestSupport.h"
#include "engine/plugins/SamplerPlugin.h"

#include <gtest/gtest.h>

namespace samplerSoundTest
{

using namespace orvel::engine;
using namespace orvel::engine::test;

namespace
{
/** Writes a mono 16-bit WAV holding a cosine (loud from its first sample). */
juce::File writeTone (const juce::File& file, double hz, double seconds, double rate = 44100.0)
{
    juce::AudioBuffer<float> b (1, (int) (seconds * rate));
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.setSample (0, i, 0.5f * (float) std::cos (juce::MathConstants<double>::twoPi * hz * i / rate));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, 16, {}, 0));
    // The writer owns the stream, and its destruction on return completes the WAV header before a
    // caller loads the file.
    writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
    return file;
}

struct SamplerEdit
{
    SamplerEdit()
    {
        track = edit->insertNewAudioTrack();
        sampler = insertAtStart<SamplerPlugin> (*edit, *track, "sampler");
        // Inserted at the start after the sampler, so it sits ahead of it and its messages reach
        // the sampler.
        trigger = insertAtStart<TestSignalPlugin> (*edit, *track, TestSignalPlugin::xmlTypeName);
    }

    // A failed ASSERT returns from this helper only, so the calling test carries on. The sound
    // count gives each tone its own file name.
    void addTone (double hz, double seconds, int keyNote, double fileRate = 44100.0)
    {
        const auto file = writeTone (folder / ("tone" + juce::String (sampler->getNumSounds()) + ".wav"), hz, seconds, fileRate);
        ASSERT_EQ (sampler->addSound (file.getFullPathName(), "tone", 0.0, 0.0, 0.0f), "");
        const int index = sampler->getNumSounds() - 1;
        sampler->setSoundParams (index, keyNote, 0, 127);
        sampler->updateSoundsNow();
        ASSERT_EQ (sampler->getSoundError (index), "");
    }

    juce::AudioBuffer<float> renderNote (int note, double seconds)
    {
        track->injectLiveMidiMessage (juce::MidiMessage::noteOn (1, note, (juce::uint8) 127));
        return OfflineRenderer::renderToBuffer (*edit, renderOptions (seconds));
    }

    // Members are destroyed in reverse order: the plugin references and the edit go before the
    // engine, and the folder goes last.
    orvel::test::TempFolder folder;
    SoundTestEngine t;
    std::unique_ptr<Edit> edit = t.newEdit();
    AudioTrack* track = nullptr;
    juce::ReferenceCountedObjectPtr<SamplerPlugin> sampler;
    juce::ReferenceCountedObjectPtr<TestSignalPlugin> trigger;
};
} // namespace

TEST (SamplerSound, PlaysAtTheSemitoneRatioFromItsKeyNote)
{
    struct Case
    {
        int keyNote, note;
        double fileRate;
    };
    const Case cases[] = { { 60, 60, 44100.0 }, { 60, 67, 44100.0 }, { 60, 48, 44100.0 },
                           { 72, 73, 44100.0 }, { 60, 64, 48000.0 } };

    for (const auto& c : cases)
    {
        SamplerEdit e;
        e.addTone (440.0, 2.0, c.keyNote, c.fileRate);
        const auto out = e.renderNote (c.note, 1.0);
        // Twelve semitones double the frequency: key 60 with note 67 gives 440 * 2^(7/12), about
        // 659.3 Hz. The 0.3 % tolerance is far below a semitone's 5.9 % and below the 8 % error of
        // playing the 48 kHz file without rate conversion.
        const double expected = 440.0 * std::pow (2.0, (c.note - c.keyNote) / 12.0);
        EXPECT_NEAR (fftPeakHz (out.getReadPointer (0, 2000), 44100.0), expected, expected * 0.003)
            << "key " << c.keyNote << ", note " << c.note << ", file at " << c.fileRate;
    }
}

TEST (SamplerSound, StartsOnTheSampleOfItsNoteOn)
{
    SamplerEdit e;
    e.addTone (440.0, 1.0, 60);
    e.trigger->emitAtBlock = 10;
    e.trigger->emitAtSample = 37;
    e.trigger->emitMessage = juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127);
    const auto out = OfflineRenderer::renderToBuffer (*e.edit, renderOptions (0.5));

    // Block 10 of 64 samples plus 37 is sample 677. The cosine starts at its peak, so that very
    // sample must already read 0.5.
    EXPECT_EQ (firstNonSilentSample (out), 10 * 64 + 37);
    EXPECT_NEAR (out.getSample (0, 10 * 64 + 37), 0.5f, 1.0e-3f) << "full velocity, 0 dB, centre pan";
}

TEST (SamplerSound, NoteOffFadesUnlessTheSoundIsOpenEnded)
{
    for (const bool openEnded : { false, true })
    {
        SamplerEdit e;
        e.addTone (440.0, 1.0, 60);
        e.sampler->setSoundOpenEnded (0, openEnded);
        e.sampler->updateSoundsNow();
        const int offBlock = 100; // 6400 samples
        e.trigger->emitAtBlock = offBlock;
        e.trigger->emitMessage = juce::MidiMessage::noteOff (1, 60);
        const auto out = e.renderNote (60, 1.5);

        const int offAt = offBlock * 64;
        // 10 ms is 441 samples, so the fade runs from sample 6400 to about 6841. A steady tone of
        // peak 0.5 has an RMS of 0.354, hence the 0.3 limits.
        const int fade = (int) (0.01 * 44100.0);
        EXPECT_GT (out.getRMSLevel (0, offAt - 2000, 2000), 0.3f);
        if (openEnded)
        {
            EXPECT_GT (out.getRMSLevel (0, offAt + fade, 4000), 0.3f) << "plays on to its end";
            EXPECT_EQ (firstNonSilentSample (out, 0), 0);
            EXPECT_LT (out.getRMSLevel (0, 44100 + 10, 1000), 1.0e-6f) << "silent after the sound's end";
        }
        else
        {
            // 100 samples are almost one period of 440 Hz, so the RMS barely depends on the phase.
            EXPECT_LT (out.getRMSLevel (0, offAt + fade / 2 - 50, 100), 0.6f * out.getRMSLevel (0, offAt - 100, 100))
                << "half way down the fade";
            EXPECT_GT (out.getRMSLevel (0, offAt, fade / 4), 0.1f) << "no click: the fade starts at the note-off";
            EXPECT_EQ (out.getRMSLevel (0, offAt + fade + 1, 4000), 0.0f) << "silent after the 10 ms fade";
        }
        EXPECT_EQ (e.sampler->getNumActiveVoices(), 0);
    }
}

TEST (SamplerSound, NotesOutsideTheRangeAndMissingFilesStaySilent)
{
    SamplerEdit e;
    e.addTone (440.0, 1.0, 60);
    e.sampler->setSoundParams (0, 60, 55, 65);
    // A path with no file is accepted here; the failure is reported per sound through
    // getSoundError.
    ASSERT_EQ (e.sampler->addSound ((e.folder / "missing.wav").getFullPathName(), "gone", 0.0, 0.0, 0.0f), "");
    e.sampler->updateSoundsNow();
    EXPECT_NE (e.sampler->getSoundError (1), "");
    EXPECT_EQ (e.sampler->getSoundSource (1), (e.folder / "missing.wav").getFullPathName()) << "the reference is kept";

    EXPECT_EQ (firstNonSilentSample (e.renderNote (70, 0.2)), -1);
    // Note 65 is the upper limit itself and must still play.
    EXPECT_EQ (firstNonSilentSample (e.renderNote (65, 0.2)), 0);
}

TEST (SamplerSound, ExcerptAndGainApply)
{
    SamplerEdit e;
    const auto file = writeTone (e.folder / "long.wav", 440.0, 2.0);
    ASSERT_EQ (e.sampler->addSound (file.getFullPathName(), "cut", 0.5, 0.25, -6.0f), "");
    e.sampler->setSoundParams (0, 60, 0, 127);
    e.sampler->updateSoundsNow();
    const auto out = e.renderNote (60, 0.5);

    // -6 dB is a gain of 0.501, so the RMS is 0.5 * 0.501 / 1.414 = 0.177. The 10000 samples
    // measured fit inside the excerpt's 11025.
    EXPECT_NEAR (out.getRMSLevel (0, 0, 10000), 0.5f * 0.501f / std::sqrt (2.0f), 0.01f);
    EXPECT_EQ (out.getRMSLevel (0, (int) (0.25 * 44100) + 2, 2000), 0.0f) << "the excerpt is 250 ms long";
}

} // namespace samplerSoundTest
