/*
 * Feeds identical random MIDI to JUCE's MPESynthesiser and to RealtimeMpeSynthesiser and demands
 * the same result from both. Recording voices turn each callback into a line of text holding the
 * note record, so comparing two logs compares note handling, voice choice and block splitting at
 * once. The random test carries both synthesisers' state through all its blocks and checks only
 * the lines added since the previous one. A second, scripted test pins down which voice is stolen,
 * what the sustain pedal holds and what a hard stop leaves behind.
 */
#include "audio/instruments/RealtimeMpeSynthesiser.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace realtimeMpeSynthesiserTest
{

using orvel::RealtimeMpeSynthesiser;

namespace
{
using Log = std::vector<std::string>;

/** Writes every call it gets, with the note it holds, into a shared log; after a note-off with
    tail it keeps sounding for 100 samples of rendering. */
class RecordingVoice : public RealtimeMpeSynthesiser::Voice
{
public:
    // The log is kept by reference and must outlive the voice; the tests declare it before the
    // synthesiser that owns the voices.
    RecordingVoice (Log& l, int voiceIndex) : log (l), index (voiceIndex) {}

    // A voice may be restarted while its tail is still running. Dropping the old count keeps
    // renderNextBlock from clearing the new note.
    void noteStarted() override { record ("start"); tail = -1; }
    void noteStopped (bool allowTailOff) override
    {
        // Recorded before clearCurrentNote(), so the line still shows the note that is ending. A
        // second stop during a tail is logged but does not lengthen it.
        record (allowTailOff ? "stop" : "cut");
        if (! allowTailOff)
            clearCurrentNote();
        else if (tail < 0)
            tail = 100;
    }
    void notePressureChanged() override { record ("pressure"); }
    void notePitchbendChanged() override { record ("bend"); }
    void noteTimbreChanged() override { record ("timbre"); }
    void noteKeyStateChanged() override { record ("key"); }
    void renderNextBlock (juce::AudioBuffer<float>&, int start, int num) override
    {
        record ("render " + std::to_string (start) + "+" + std::to_string (num));
        // The count is reduced only while a tail runs. Sub-blocks of 60 and 40 samples take it
        // from 100 to 40 to 0, and the voice frees itself at the end of the second, so differently
        // split blocks would also free voices at different times.
        if (tail >= 0 && (tail -= num) <= 0)
        {
            tail = -1;
            clearCurrentNote();
        }
    }

private:
    void record (const std::string& what)
    {
        // The line includes noteOnTime, so the two synthesisers must also agree on the start-order
        // value given to each note, not just on its pitch and expression.
        const auto n = getCurrentlyPlayingNote();
        log.push_back ("v" + std::to_string (index) + " " + what + " ch" + std::to_string (n.midiChannel) + " k"
                       + std::to_string (n.initialNote) + " s" + std::to_string ((int) n.keyState) + " pb"
                       + std::to_string (n.totalPitchbendInSemitones) + " pr" + std::to_string (n.pressure.as14BitInt())
                       + " tb" + std::to_string (n.timbre.as14BitInt()) + " v" + std::to_string (n.noteOnVelocity.as7BitInt())
                       + " t" + std::to_string (noteOnTime));
    }

    Log& log;
    int index;
    // Samples of tail left to render, or -1 when no tail is running.
    int tail = -1;
};

/** A random stream of the messages a synthesiser interprets, on few keys and channels so that
    retriggers, stealing and pedals happen often. */
juce::MidiBuffer randomBlock (juce::Random& random, int blockSize)
{
    juce::MidiBuffer midi;
    const int count = random.nextInt (7);
    for (int e = 0; e < count; ++e)
    {
        // The draws happen in a fixed order, so one seed gives one stream. Ten keys on three
        // channels make 30 possible notes for eight voices.
        const int pos = random.nextInt (blockSize), channel = 1 + random.nextInt (3), key = 60 + random.nextInt (10);
        const int value = random.nextInt (128);
        const int controllers[] = { 64, 66, 70, 74, 102, 106, 121, 123, 7 };
        // Out of nine equally likely values three give note-ons and two give note-offs, so held
        // notes pile up. A velocity of 0 can be drawn, which MIDI treats as a note-off.
        switch (random.nextInt (9))
        {
            case 0:
            case 1:
            case 2: midi.addEvent (juce::MidiMessage::noteOn (channel, key, (juce::uint8) value), pos); break;
            case 3:
            case 4: midi.addEvent (juce::MidiMessage::noteOff (channel, key, (juce::uint8) value), pos); break;
            case 5: midi.addEvent (juce::MidiMessage::pitchWheel (channel, random.nextInt (16384)), pos); break;
            case 6: midi.addEvent (juce::MidiMessage::channelPressureChange (channel, value), pos); break;
            case 7: midi.addEvent (juce::MidiMessage::controllerEvent (channel, controllers[random.nextInt (9)], value), pos); break;
            default: midi.addEvent (juce::MidiMessage::aftertouchChange (channel, key, value), pos); break;
        }
    }
    return midi;
}
} // namespace

TEST (RealtimeMpeSynthesiser, DecidesEveryNoteAndVoiceAsTheLibrarySynthesiserDoes)
{
    // The same voices under JUCE's MPE synthesiser (legacy mode, 24 semitones, stealing, events
    // on their own samples) and under the lock-free one: the calls each voice gets, with the note
    // records they carry and the sub-blocks they render, must be the same.
    constexpr int numVoices = 8, blockSize = 128;
    Log libraryLog, ownLog;

    juce::MPESynthesiser library;
    // The library synthesiser takes ownership of the raw pointers.
    for (int v = 0; v < numVoices; ++v)
        library.addVoice (new RecordingVoice (libraryLog, v));
    // The end of a juce::Range is exclusive, so this covers channels 1 to 16.
    library.enableLegacyMode (24, juce::Range<int> (1, 17));
    library.setVoiceStealingEnabled (true);
    // A minimum of one sample, applied strictly, splits rendering at each event position; larger
    // sub-blocks would change the logged render calls.
    library.setMinimumRenderingSubdivisionSize (1, true);
    library.setCurrentPlaybackSampleRate (48000.0);

    RealtimeMpeSynthesiser own;
    std::vector<std::unique_ptr<RealtimeMpeSynthesiser::Voice>> voices;
    for (int v = 0; v < numVoices; ++v)
        voices.push_back (std::make_unique<RecordingVoice> (ownLog, v));
    own.setVoices (std::move (voices));
    own.setPitchbendRange (24);
    own.setSampleRate (48000.0);

    juce::AudioBuffer<float> buffer (2, blockSize);
    // The fixed seed makes a failing block number reproducible.
    juce::Random random (20240611);
    int steals = 0;
    for (int block = 0; block < 3000; ++block)
    {
        const auto midi = randomBlock (random, blockSize);
        const auto before = ownLog.size();
        library.renderNextBlock (buffer, midi, 0, blockSize);
        own.renderNextBlock (buffer, midi, 0, blockSize);
        // Equal sizes are required first, so the loop can index both logs. ASSERT ends the test at
        // the first difference, since later blocks start from state that has already diverged.
        ASSERT_EQ (ownLog.size(), libraryLog.size()) << "block " << block;
        for (auto i = before; i < ownLog.size(); ++i)
            ASSERT_EQ (ownLog[i], libraryLog[i]) << "block " << block;

        int active = 0;
        for (int v = 0; v < numVoices; ++v)
            active += own.getVoice (v)->isActive() ? 1 : 0;
        // Counts blocks that end with all eight voices active, the condition under which another
        // note has to take a voice.
        steals += active == numVoices ? 1 : 0;
    }
    EXPECT_GT (steals, 100) << "the stream keeps every voice busy often enough to steal";
}

TEST (RealtimeMpeSynthesiser, StealsTheOldestUnprotectedVoiceAndKeepsPedalledNotes)
{
    Log log;
    RealtimeMpeSynthesiser synth;
    std::vector<std::unique_ptr<RealtimeMpeSynthesiser::Voice>> voices;
    for (int v = 0; v < 3; ++v)
        voices.push_back (std::make_unique<RecordingVoice> (log, v));
    synth.setVoices (std::move (voices));
    synth.setSampleRate (44100.0);

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);  // lowest: protected
    midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 1);  // oldest unprotected
    midi.addEvent (juce::MidiMessage::noteOn (1, 72, (juce::uint8) 100), 2);  // highest: protected
    midi.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8) 100), 3);
    // Three voices get four notes. When 67 arrives, 60 is the lowest and 72 the highest, leaving
    // 64 on voice 1 as the one to give up.
    synth.renderNextBlock (buffer, midi, 0, 64);
    EXPECT_EQ (synth.getVoice (0)->getCurrentlyPlayingNote().initialNote, 60);
    EXPECT_EQ (synth.getVoice (1)->getCurrentlyPlayingNote().initialNote, 67);
    EXPECT_EQ (synth.getVoice (2)->getCurrentlyPlayingNote().initialNote, 72);

    // With the sustain pedal down a released key keeps sounding until the pedal comes up.
    midi.clear();
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
    midi.addEvent (juce::MidiMessage::noteOff (1, 72), 1);
    synth.renderNextBlock (buffer, midi, 0, 64);
    EXPECT_EQ (synth.getVoice (2)->getCurrentlyPlayingNote().keyState, juce::MPENote::sustained);
    midi.clear();
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 0), 10);
    synth.renderNextBlock (buffer, midi, 0, 64);
    // The pedal comes up at sample 10, so 54 of the 100 tail samples are rendered in this block
    // and voice 2 is still sounding with 46 left.
    EXPECT_TRUE (synth.getVoice (2)->isPlayingButReleased());
    EXPECT_EQ (synth.getNumPlayingNotes(), 3) << "60 and 67, and 64 whose voice was stolen while its key is down";

    // Without tail-off the recording voices clear their notes at once, so they are inactive before
    // another block is rendered.
    synth.turnOffAllVoices (false);
    EXPECT_EQ (synth.getNumPlayingNotes(), 0);
    for (int v = 0; v < 3; ++v)
        EXPECT_FALSE (synth.getVoice (v)->isActive());
}

} // namespace realtimeMpeSynthesiserTest
