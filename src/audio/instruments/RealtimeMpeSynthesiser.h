#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace orvel
{

/** Plays MIDI through a fixed set of voices without taking any lock, for instruments that render
    on the audio thread.

    It interprets MIDI as JUCE's MPE instrument does in its legacy mode over channels 1 to 16:
    every channel is independent; a channel's pitch bend (over a fixed range) follows the last
    note played on it, pressure (channel pressure, controllers 70/102) and timbre (74/106) likewise;
    sustain (64) and sostenuto (66) act per channel; "reset all controllers" and "all notes off"
    release the channel's notes; a second note-on for a sounding key retriggers it. Voices are
    chosen and stolen by the rule of JUCE's MPE synthesiser (a free voice, else the oldest voice
    on the same key, else the oldest released voice, then the oldest without a finger on it, then
    the oldest one, protecting the lowest and highest held notes), and a block is split at every
    event so each one lands on its own sample.

    The note list and the voices belong to the rendering thread. setVoices and setSampleRate may
    allocate and must not overlap a render (the owner excludes it); nothing else allocates. */
class RealtimeMpeSynthesiser
{
public:
    /** A voice: JUCE's voice class, which keeps the note record, with the note set from here. */
    class Voice : public juce::MPESynthesiserVoice
    {
    public:
        void setNote (const juce::MPENote& note) noexcept { currentlyPlayingNote = note; }
    };

    RealtimeMpeSynthesiser();

    /** Replaces the voices and forgets every note. Not while rendering. */
    void setVoices (std::vector<std::unique_ptr<Voice>> newVoices);
    /** Forgets every note and tells the voices the rate. Not while rendering. */
    void setSampleRate (double newRate);
    /** The pitch-bend range of every channel in semitones (0..96). */
    void setPitchbendRange (int semitones) noexcept;

    int getNumVoices() const noexcept { return (int) voices.size(); }
    /** The voice at that index, or null. Read only while nothing renders. */
    const Voice* getVoice (int index) const noexcept;
    /** Notes held (by key or pedal) as the MIDI so far left them. */
    int getNumPlayingNotes() const noexcept { return (int) notes.size(); }

    /** Adds the voices into the buffer over [startSample, startSample + numSamples), playing the
        events of the MIDI buffer at their sample positions. */
    void renderNextBlock (juce::AudioBuffer<float>&, const juce::MidiBuffer&, int startSample, int numSamples) noexcept;

    /** Interprets one short MIDI message (longer ones are ignored). */
    void handleMidiEvent (const std::uint8_t* data, int numBytes) noexcept;

    /** Stops every voice (with or without its release) and forgets every note. */
    void turnOffAllVoices (bool allowTailOff) noexcept;

    static constexpr int maxNotes = 16 * 128;

private:
    void noteOn (int channel, int noteNumber, juce::MPEValue velocity) noexcept;
    void noteOff (int channel, int noteNumber, juce::MPEValue velocity) noexcept;
    void releaseChannel (int channel) noexcept;
    void pedal (int channel, bool isDown, bool isSostenuto) noexcept;

    enum Dimension
    {
        pitchbendDimension,
        pressureDimension,
        timbreDimension
    };
    void updateDimension (int channel, Dimension, juce::MPEValue) noexcept;
    void handleMsbOrLsb (int channel, Dimension, int controllerValue, bool isLsb) noexcept;

    juce::MPENote* findNote (int channel, int noteNumber) noexcept;
    juce::MPENote* lastNotePlayed (int channel) noexcept;
    void removeNote (juce::MPENote* note) noexcept;

    void noteAdded (const juce::MPENote&) noexcept;
    void noteChanged (const juce::MPENote&, Dimension) noexcept;
    void noteKeyStateChanged (const juce::MPENote&) noexcept;
    void noteReleased (const juce::MPENote&) noexcept;
    Voice* findVoiceToSteal (const juce::MPENote&) noexcept;

    std::vector<std::unique_ptr<Voice>> voices;
    std::vector<Voice*> stealOrder;
    std::vector<juce::MPENote> notes;
    std::uint32_t noteOnCounter = 0;
    int pitchbendRange = 2;

    std::array<std::array<juce::MPEValue, 16>, 3> lastValues;
    std::array<std::array<std::uint8_t, 16>, 2> lastLsb; // pressure, timbre; 0xff: none received
    std::array<bool, 16> channelSustained {};

    JUCE_DECLARE_NON_COPYABLE (RealtimeMpeSynthesiser)
};

} // namespace orvel
