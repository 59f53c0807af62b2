/*
 * Plays MPE notes on a set of voices, splitting each block at its MIDI events so that a message
 * takes effect at its sample position. handleMidiEvent decodes raw bytes into note, pedal and
 * expression calls; these update the notes list and then tell the voices through noteAdded,
 * noteChanged, noteKeyStateChanged and noteReleased. The list and the voices are separate: a note
 * whose voice was stolen stays listed until its release, and a released note leaves the list while
 * its voice may still sound a tail. Memory is reserved in the constructor and in setVoices, so
 * rendering does not grow either vector.
 */
#include "audio/instruments/RealtimeMpeSynthesiser.h"

#include <algorithm>

namespace orvel
{

namespace
{
// Controller values have 7 bits, at most 127, so 0xff cannot be mistaken for a received LSB, not
// even for an LSB of 0.
constexpr std::uint8_t mpeNoLsbReceived = 0xff;

// True only while a finger is on the key; a note kept alive by a pedal alone (sustained) does not
// count.
bool isMpeNoteHeld (const juce::MPENote& note) noexcept
{
    return note.keyState == juce::MPENote::keyDown || note.keyState == juce::MPENote::keyDownAndSustained;
}
} // namespace

RealtimeMpeSynthesiser::RealtimeMpeSynthesiser()
{
    // Reserved once so that push_back in noteOn stays within this capacity and does not allocate
    // during rendering.
    notes.reserve ((size_t) maxNotes);
    // A note that starts before its channel has sent any expression begins with no bend, no
    // pressure and centred timbre.
    lastValues[pitchbendDimension].fill (juce::MPEValue::centreValue());
    lastValues[pressureDimension].fill (juce::MPEValue::minValue());
    lastValues[timbreDimension].fill (juce::MPEValue::centreValue());
    for (auto& l : lastLsb)
        l.fill (mpeNoLsbReceived);
}

void RealtimeMpeSynthesiser::setVoices (std::vector<std::unique_ptr<Voice>> newVoices)
{
    // The rate must be read before the move replaces the old voices. New voices inherit it from
    // the first old one, or get 0 until setSampleRate is called.
    const double rate = voices.empty() ? 0.0 : voices.front()->getSampleRate();
    voices = std::move (newVoices);
    stealOrder.clear();
    // findVoiceToSteal pushes one pointer per voice, so this capacity keeps it from allocating.
    stealOrder.reserve (voices.size());
    // The listed notes were played by the voices just destroyed, so none of them may survive the
    // swap.
    notes.clear();
    for (auto& v : voices)
        v->setCurrentSampleRate (rate);
}

void RealtimeMpeSynthesiser::setSampleRate (double newRate)
{
    // Voices are stopped without a tail first, so no note carries on across the change of rate.
    turnOffAllVoices (false);
    for (auto& v : voices)
        v->setCurrentSampleRate (newRate);
}

void RealtimeMpeSynthesiser::setPitchbendRange (int semitones) noexcept
{
    // A new range reaches a note when it starts or when its pitchbend value next changes; totals
    // already computed for sounding notes stay as they are.
    pitchbendRange = juce::jlimit (0, 96, semitones);
}

const RealtimeMpeSynthesiser::Voice* RealtimeMpeSynthesiser::getVoice (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) voices.size()) ? voices[(size_t) index].get() : nullptr;
}

//==============================================================================
void RealtimeMpeSynthesiser::renderNextBlock (juce::AudioBuffer<float>& buffer, const juce::MidiBuffer& midi, int startSample,
                                              int numSamples) noexcept
{
    const auto renderVoices = [this, &buffer] (int start, int num)
    {
        for (auto& v : voices)
            if (v->isActive())
                v->renderNextBlock (buffer, start, num);
    };

    int previous = startSample;
    const int end = startSample + numSamples;
    // Events before startSample are skipped. With start 0, 512 samples and events at 100, 100 and
    // 300, the voices render 0 to 100, both events at 100 are handled, then 100 to 300 is
    // rendered, the last event handled, and 300 to 512 rendered.
    for (auto it = midi.findNextSamplePosition (startSample); it != midi.cend(); ++it)
    {
        const auto event = *it;
        if (event.samplePosition >= end)
            break;
        // Events that share a position are handled back to back, without a render call of zero
        // samples between them.
        if (event.samplePosition > previous)
        {
            renderVoices (previous, event.samplePosition - previous);
            previous = event.samplePosition;
        }
        handleMidiEvent (event.data, event.numBytes);
    }
    if (previous < end)
        renderVoices (previous, end - previous);
}

void RealtimeMpeSynthesiser::handleMidiEvent (const std::uint8_t* data, int numBytes) noexcept
{
    // Only channel messages of 2 or 3 bytes pass; data bytes without a status byte and system
    // messages (0xf0 and up) are ignored.
    if (data == nullptr || numBytes < 2 || numBytes > 3 || data[0] < 0x80 || data[0] >= 0xf0)
        return;

    // Status 0x93 gives type 0x90 and channel 4. Channels count from 1 here, so the per-channel
    // arrays are indexed with channel - 1.
    const int type = data[0] & 0xf0, channel = (data[0] & 0x0f) + 1;
    const int d1 = data[1] & 0x7f, d2 = numBytes > 2 ? data[2] & 0x7f : 0;
    switch (type)
    {
        case 0x90:
            if (numBytes < 3)
                return;
            // By MIDI convention a note-on with velocity 0 is a note-off; it carries no release
            // velocity, so the middle value 64 stands in.
            if (d2 == 0)
                noteOff (channel, d1, juce::MPEValue::from7BitInt (64));
            else
                noteOn (channel, d1, juce::MPEValue::from7BitInt (d2));
            break;
        case 0x80:
            if (numBytes == 3)
                noteOff (channel, d1, juce::MPEValue::from7BitInt (d2));
            break;
        case 0xb0:
            if (numBytes < 3)
                return;
            switch (d1)
            {
                // Both controllers end every note of the channel, including those a pedal is
                // holding.
                case 121:
                case 123: releaseChannel (channel); break;
                case 64: pedal (channel, d2 >= 64, false); break;
                case 66: pedal (channel, d2 >= 64, true); break;
                case 70: handleMsbOrLsb (channel, pressureDimension, d2, false); break;
                case 102: handleMsbOrLsb (channel, pressureDimension, d2, true); break;
                case 74: handleMsbOrLsb (channel, timbreDimension, d2, false); break;
                case 106: handleMsbOrLsb (channel, timbreDimension, d2, true); break;
                default: break;
            }
            break;
        case 0xe0:
            // The first data byte holds the low 7 bits: bytes 0 and 64 give 0 | (64 << 7) = 8192,
            // the centre.
            if (numBytes == 3)
                updateDimension (channel, pitchbendDimension, juce::MPEValue::from14BitInt (d1 | (d2 << 7)));
            break;
        case 0xd0: updateDimension (channel, pressureDimension, juce::MPEValue::from7BitInt (d1)); break;
        default: break; // polyphonic aftertouch and program changes do nothing here
    }
}

void RealtimeMpeSynthesiser::turnOffAllVoices (bool allowTailOff) noexcept
{
    // Walks the voices rather than the list, because a voice in its tail plays a note that has
    // already left the list.
    for (auto& v : voices)
    {
        auto note = v->getCurrentlyPlayingNote();
        note.noteOffVelocity = juce::MPEValue::from7BitInt (64);
        note.keyState = juce::MPENote::off;
        v->setNote (note);
        v->noteStopped (allowTailOff);
    }

    while (! notes.empty())
    {
        auto note = notes.back();
        notes.pop_back();
        note.keyState = juce::MPENote::off;
        note.noteOffVelocity = juce::MPEValue::from7BitInt (64);
        noteReleased (note);
    }
}

//==============================================================================
void RealtimeMpeSynthesiser::noteOn (int channel, int noteNumber, juce::MPEValue velocity) noexcept
{
    const auto c = (size_t) channel - 1;
    // The note takes over the channel's latest expression, so a bend sent just before the note-on
    // applies from its first sample. With the sustain pedal down it starts as keyDownAndSustained,
    // so its note-off will not end it.
    juce::MPENote note (channel, noteNumber, velocity, lastValues[pitchbendDimension][c], lastValues[pressureDimension][c],
                        lastValues[timbreDimension][c],
                        channelSustained[c] ? juce::MPENote::keyDownAndSustained : juce::MPENote::keyDown);
    // A bend halfway up with a range of 48 gives 0.5 * 48 = 24 semitones.
    note.totalPitchbendInSemitones = note.pitchbend.asSignedFloat() * (float) pitchbendRange;

    if (auto* playing = findNote (channel, noteNumber))
    {
        // A second note-on for a sounding key retriggers it.
        auto old = *playing;
        // The note was copied first because erasing moves later entries down, after which the
        // pointer no longer refers to it.
        removeNote (playing);
        old.keyState = juce::MPENote::off;
        old.noteOffVelocity = juce::MPEValue::from7BitInt (64);
        noteReleased (old);
    }

    if (notes.size() < notes.capacity()) // one entry per channel and key: never full
        notes.push_back (note);
    noteAdded (note);
}

void RealtimeMpeSynthesiser::noteOff (int channel, int noteNumber, juce::MPEValue velocity) noexcept
{
    auto* note = findNote (channel, noteNumber);
    if (note == nullptr)
        return;

    // A key under a pedal becomes sustained and stays listed until pedal() lets it go; a plain
    // keyDown turns off and is released below.
    note->keyState = note->keyState == juce::MPENote::keyDownAndSustained ? juce::MPENote::sustained : juce::MPENote::off;
    note->noteOffVelocity = velocity;
    if (note->keyState == juce::MPENote::off)
    {
        const auto released = *note;
        removeNote (note);
        noteReleased (released);
    }
    else
    {
        noteKeyStateChanged (*note);
    }
}

void RealtimeMpeSynthesiser::releaseChannel (int channel) noexcept
{
    // Counting down keeps the remaining indices valid when entry i is erased.
    for (auto i = (int) notes.size(); --i >= 0;)
    {
        if (notes[(size_t) i].midiChannel != channel)
            continue;
        auto note = notes[(size_t) i];
        notes.erase (notes.begin() + i);
        note.keyState = juce::MPENote::off;
        note.noteOffVelocity = juce::MPEValue::from7BitInt (64);
        noteReleased (note);
    }
}

void RealtimeMpeSynthesiser::pedal (int channel, bool isDown, bool isSostenuto) noexcept
{
    for (auto i = (int) notes.size(); --i >= 0;)
    {
        auto& note = notes[(size_t) i];
        if (note.midiChannel != channel)
            continue;

        // Pressing catches only notes whose key is down at that moment. Lifting ends notes whose
        // key is already up and returns those still fingered to keyDown, so that their own
        // note-off ends them.
        if (note.keyState == juce::MPENote::keyDown && isDown)
            note.keyState = juce::MPENote::keyDownAndSustained;
        else if (note.keyState == juce::MPENote::sustained && ! isDown)
            note.keyState = juce::MPENote::off;
        else if (note.keyState == juce::MPENote::keyDownAndSustained && ! isDown)
            note.keyState = juce::MPENote::keyDown;

        if (note.keyState == juce::MPENote::off)
        {
            // note is a reference into the vector, so it must be copied before the erase shifts
            // another entry into its place.
            const auto released = note;
            notes.erase (notes.begin() + i);
            noteReleased (released);
        }
        else
        {
            noteKeyStateChanged (note);
        }
    }

    // Sustain also holds notes that start later, through the state chosen in noteOn; sostenuto
    // holds only those caught above.
    if (! isSostenuto)
        channelSustained[(size_t) channel - 1] = isDown;
}

void RealtimeMpeSynthesiser::updateDimension (int channel, Dimension dimension, juce::MPEValue value) noexcept
{
    // Stored even when no key is held, because the next note-on on this channel starts from it.
    lastValues[dimension][(size_t) channel - 1] = value;

    // Each channel's expression follows the last note played on it.
    auto* note = lastNotePlayed (channel);
    if (note == nullptr)
        return;

    auto& field = dimension == pitchbendDimension ? note->pitchbend : dimension == pressureDimension ? note->pressure : note->timbre;
    // A repeated value stops here and causes no voice callbacks.
    if (field == value)
        return;
    field = value;
    // The total must be up to date before noteChanged hands the note to its voice.
    if (dimension == pitchbendDimension)
        note->totalPitchbendInSemitones = note->pitchbend.asSignedFloat() * (float) pitchbendRange;
    noteChanged (*note, dimension);
}

void RealtimeMpeSynthesiser::handleMsbOrLsb (int channel, Dimension dimension, int controllerValue, bool isLsb) noexcept
{
    // Row 0 is pressure and row 1 timbre; pitchbend needs no row, since its message carries all 14
    // bits.
    auto& lsb = lastLsb[dimension == pressureDimension ? 0 : 1][(size_t) channel - 1];
    if (isLsb)
    {
        // An LSB changes nothing by itself. It is kept and combined with every MSB that follows,
        // until another LSB replaces it.
        lsb = (std::uint8_t) controllerValue;
        return;
    }
    // With LSB 5, an MSB of 64 gives 5 + (64 << 7) = 8197; without any LSB, 64 is used as a plain
    // 7-bit value.
    updateDimension (channel, dimension,
                     lsb == mpeNoLsbReceived ? juce::MPEValue::from7BitInt (controllerValue)
                                          : juce::MPEValue::from14BitInt (lsb + (controllerValue << 7)));
}

juce::MPENote* RealtimeMpeSynthesiser::findNote (int channel, int noteNumber) noexcept
{
    for (auto& note : notes)
        if (note.midiChannel == channel && note.initialNote == noteNumber)
            return &note;
    return nullptr;
}

juce::MPENote* RealtimeMpeSynthesiser::lastNotePlayed (int channel) noexcept
{
    // New notes are appended, so searching from the back finds the latest held one. When that key
    // is lifted, the expression moves to the one held before it.
    for (auto i = notes.size(); i-- > 0;)
        if (notes[i].midiChannel == channel && isMpeNoteHeld (notes[i]))
            return &notes[i];
    return nullptr;
}

void RealtimeMpeSynthesiser::removeNote (juce::MPENote* note) noexcept
{
    // The pointer must point into notes, and it must not be used for this note afterwards.
    notes.erase (notes.begin() + (note - notes.data()));
}

//==============================================================================
void RealtimeMpeSynthesiser::noteAdded (const juce::MPENote& note) noexcept
{
    Voice* voice = nullptr;
    for (auto& v : voices)
        if (! v->isActive())
        {
            voice = v.get();
            break;
        }
    if (voice == nullptr)
        voice = findVoiceToSteal (note);
    // Happens only when there are no voices; the note stays listed but silent.
    if (voice == nullptr)
        return;

    // The voice needs its note before noteStarted runs. A stolen voice gets no noteStopped call
    // first, it simply starts over with the new note.
    voice->setNote (note);
    // The rising counter gives each start its own rank, which findVoiceToSteal sorts by to find
    // the oldest.
    voice->noteOnTime = noteOnCounter++;
    voice->noteStarted();
}

void RealtimeMpeSynthesiser::noteChanged (const juce::MPENote& note, Dimension dimension) noexcept
{
    // A note whose voice was stolen matches no voice, so its changes have no audible effect.
    for (auto& v : voices)
        if (v->isCurrentlyPlayingNote (note))
        {
            v->setNote (note);
            if (dimension == pitchbendDimension)
                v->notePitchbendChanged();
            else if (dimension == pressureDimension)
                v->notePressureChanged();
            else
                v->noteTimbreChanged();
        }
}

void RealtimeMpeSynthesiser::noteKeyStateChanged (const juce::MPENote& note) noexcept
{
    for (auto& v : voices)
        if (v->isCurrentlyPlayingNote (note))
        {
            v->setNote (note);
            v->noteKeyStateChanged();
        }
}

void RealtimeMpeSynthesiser::noteReleased (const juce::MPENote& note) noexcept
{
    for (auto i = voices.size(); i-- > 0;)
        if (voices[i]->isCurrentlyPlayingNote (note))
        {
            // The note is stored first so that the voice sees its release velocity and final key
            // state when it stops.
            voices[i]->setNote (note);
            voices[i]->noteStopped (true);
        }
}

RealtimeMpeSynthesiser::Voice* RealtimeMpeSynthesiser::findVoiceToSteal (const juce::MPENote& forNote) noexcept
{
    if (voices.empty())
        return nullptr;

    // The lowest and the highest held notes are protected (released ones are not).
    Voice* low = nullptr;
    Voice* top = nullptr;
    stealOrder.clear();
    for (auto& v : voices)
    {
        stealOrder.push_back (v.get());
        if (! v->isPlayingButReleased())
        {
            const auto number = v->getCurrentlyPlayingNote().initialNote;
            if (low == nullptr || number < low->getCurrentlyPlayingNote().initialNote)
                low = v.get();
            if (top == nullptr || number > top->getCurrentlyPlayingNote().initialNote)
                top = v.get();
        }
    }
    // Sorts pointers in place, which needs no allocation; the voices themselves keep their order.
    std::sort (stealOrder.begin(), stealOrder.end(), [] (const Voice* a, const Voice* b) { return a->noteOnTime < b->noteOnTime; });

    // With a single held note, low and top are the same voice, which then counts as low alone.
    if (top == low)
        top = nullptr;

    // The oldest voice on the same key, then the oldest released, then the oldest without a
    // finger on it, then the oldest unprotected one.
    if (forNote.isValid())
        for (auto* v : stealOrder)
            if (v->getCurrentlyPlayingNote().initialNote == forNote.initialNote)
                return v;
    for (auto* v : stealOrder)
        if (v != low && v != top && v->isPlayingButReleased())
            return v;
    // Reaches notes that only a pedal keeps sounding.
    for (auto* v : stealOrder)
        if (v != low && v != top && ! isMpeNoteHeld (v->getCurrentlyPlayingNote()))
            return v;
    // With 36, 60 and 72 all held and a new 65 arriving, 36 and 72 are protected and the voice on
    // 60 is taken.
    for (auto* v : stealOrder)
        if (v != low && v != top)
            return v;

    // Only protected voices are left. The highest goes first so that the bass note survives; with
    // a single voice, low is that voice.
    return top != nullptr ? top : low;
}

} // namespace orvel
