// Writes the factory MIDI clips: pattern clips ("pattern_midi", "<name>_<group>_<bpm>.mid") and drum
// grooves ("drum_midi", "Groove_<style>_<kit index>_<bpm>.mid"). Every clip is composed here, note by
// note or step by step: diatonic lines and voice-led chords for the pattern clips, General MIDI drum
// notes on channel 10 with accents, ghost notes and swing for the grooves. Clips are whole bars of
// 4/4, 480 ticks per quarter note, one track with the clip's tempo. Velocity variation comes from a
// generator seeded by the clip's name, so every build writes the same bytes.
// Usage: orvel_factory_midi_clips pattern|drum <output folder>

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace
{

constexpr int ticksPerBeat = 480;
constexpr int beatsPerBar = 4;
constexpr int patternChannel = 1;
constexpr int drumChannel = 10;

struct ClipNote
{
    double beat = 0.0;
    double length = 0.25;
    int pitch = 60;
    int velocity = 100;
};

/** One clip: its notes, its tempo and its length in bars. */
class Clip
{
public:
    Clip (juce::String fileNameToUse, int tempo, int bars, int midiChannel)
        : fileName (std::move (fileNameToUse)), bpm (tempo), numBars (bars), channel (midiChannel),
          random (fileName.hashCode64())
    {
    }

    /** Adds a note; the velocity is a level 0..1 that gets a little deterministic variation. */
    void note (double beat, double length, int pitch, float level)
    {
        const int variation = random.nextInt (9) - 4;
        notes.push_back ({ beat, length, pitch, juce::jlimit (1, 127, (int) std::lround (level * 112.0f) + variation) });
    }

    /** Every note must lie inside the clip's bars: the import sizes a clip by its last note end. */
    bool isWithinBars() const
    {
        for (const auto& n : notes)
            if (n.beat < 0.0 || n.length <= 0.0 || n.beat + n.length > numBars * beatsPerBar + 1.0e-9 || n.pitch < 0
                || n.pitch > 127)
                return false;
        return ! notes.empty();
    }

    juce::MemoryBlock toMidiFile() const
    {
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::textMetaEvent (3, fileName.upToLastOccurrenceOf ("_", false, false)), 0.0);
        track.addEvent (juce::MidiMessage::tempoMetaEvent ((int) std::lround (60000000.0 / bpm)), 0.0);
        track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (beatsPerBar, 4), 0.0);
        // Note-offs go in before note-ons, so that at a shared tick a repeated pitch ends before it
        // starts again.
        for (const auto& n : notes)
            track.addEvent (juce::MidiMessage::noteOff (channel, n.pitch), toTicks (n.beat + n.length));
        for (const auto& n : notes)
            track.addEvent (juce::MidiMessage::noteOn (channel, n.pitch, (juce::uint8) n.velocity), toTicks (n.beat));
        track.addEvent (juce::MidiMessage::endOfTrack(), toTicks (numBars * beatsPerBar));

        juce::MidiFile file;
        file.setTicksPerQuarterNote (ticksPerBeat);
        file.addTrack (track);
        juce::MemoryOutputStream out;
        file.writeTo (out, 1);
        return out.getMemoryBlock();
    }

    const juce::String fileName;
    const int bpm;
    const int numBars;

private:
    static double toTicks (double beat) { return (double) std::lround (beat * ticksPerBeat); }

    const int channel;
    juce::Random random;
    std::vector<ClipNote> notes;
};

//==============================================================================
// Pitch helpers for the pattern clips

using Mode = std::array<int, 7>;
constexpr Mode major { 0, 2, 4, 5, 7, 9, 11 };
constexpr Mode minor { 0, 2, 3, 5, 7, 8, 10 };
constexpr Mode dorian { 0, 2, 3, 5, 7, 9, 10 };
constexpr Mode mixolydian { 0, 2, 4, 5, 7, 9, 10 };

/** A key: a tonic note and a mode. Degrees count from 0 (the tonic) and run on through the octaves,
    so degree 7 is the tonic an octave up and degree -3 the fifth below. */
struct Key
{
    int tonic;
    Mode mode;

    int operator() (int degree) const
    {
        const int octave = (int) std::floor (degree / 7.0);
        return tonic + 12 * octave + mode[(size_t) (degree - 7 * octave)];
    }

    /** The diatonic chord on a degree, stacked in thirds: 3 notes a triad, 4 a seventh, 5 a ninth. */
    std::vector<int> chord (int degree, int size = 3) const
    {
        std::vector<int> pitches;
        for (int i = 0; i < size; ++i)
            pitches.push_back ((*this) (degree + 2 * i));
        return pitches;
    }
};

/** The voicing of a chord closest to the previous one: each inversion and octave whose lowest note
    lies in [low, low + 12) is tried, and the one whose voices move least wins. */
std::vector<int> voiceLead (std::vector<int> chord, const std::vector<int>& previous, int low)
{
    std::vector<int> best;
    int bestMove = 1 << 30;
    for (size_t inversion = 0; inversion < chord.size(); ++inversion)
    {
        std::vector<int> voicing;
        for (size_t i = 0; i < chord.size(); ++i)
        {
            int p = chord[(inversion + i) % chord.size()];
            while (! voicing.empty() && p <= voicing.back())
                p += 12;
            voicing.push_back (p);
        }
        const int shift = 12 * (int) std::ceil ((low - voicing.front()) / 12.0);
        for (auto& p : voicing)
            p += shift;
        int move = 0;
        for (size_t i = 0; i < voicing.size(); ++i)
            move += previous.empty() ? 0 : std::abs (voicing[i] - previous[std::min (i, previous.size() - 1)]);
        if (move < bestMove)
        {
            bestMove = move;
            best = voicing;
        }
    }
    return best;
}

/** Loudness by position in the bar: the downbeat strongest, then beat 3, other beats, off-beats. */
float accent (double beat)
{
    const double inBar = std::fmod (beat, (double) beatsPerBar);
    if (inBar < 0.01)
        return 1.0f;
    if (std::abs (inBar - 2.0) < 0.01)
        return 0.92f;
    if (std::abs (inBar - std::round (inBar)) < 0.01)
        return 0.85f;
    return 0.74f;
}

/** Plays chords (given by degree and size) one per `beatsEach`, voice-led from the first. */
void chordsEvery (Clip& clip, const Key& key, const std::vector<std::pair<int, int>>& chords, double beatsEach, int low,
                  double length, float level, const std::vector<double>& hitsInChord = { 0.0 })
{
    std::vector<int> previous;
    double at = 0.0;
    for (const auto& [degree, size] : chords)
    {
        previous = voiceLead (key.chord (degree, size), previous, low);
        for (double hit : hitsInChord)
            for (int pitch : previous)
                clip.note (at + hit, length, pitch, level * accent (at + hit));
        at += beatsEach;
    }
}

/** A line of (degree, length) steps played one after another from beat `start`; degree 99 is a rest. */
constexpr int rest = 99;
double line (Clip& clip, const Key& key, const std::vector<std::pair<int, double>>& steps, double start, float level,
             double gate = 0.9)
{
    double at = start;
    for (const auto& [degree, length] : steps)
    {
        if (degree != rest)
            clip.note (at, length * gate, key (degree), level * accent (at));
        at += length;
    }
    return at;
}

//==============================================================================
std::vector<Clip> makePatternClips()
{
    std::vector<Clip> clips;
    const auto add = [&clips] (const char* name, const char* group, int bpm, int bars) -> Clip&
    {
        clips.emplace_back (juce::String (name) + "_" + group + "_" + juce::String (bpm), bpm, bars, patternChannel);
        return clips.back();
    };

    // Bass: between E1 and E3.
    {
        auto& c = add ("Root Pulse", "Bass", 120, 4);   // A minor: i - VI - III - VII in eighths
        const Key k { 33, minor };
        const int roots[] = { 0, -2, 2, -1 };
        for (int bar = 0; bar < 4; ++bar)
            for (int e = 0; e < 8; ++e)
                c.note (bar * 4 + e * 0.5, 0.4, k (roots[bar]) + (e == 7 ? 12 : 0), 0.85f * accent (e * 0.5));
    }
    {
        auto& c = add ("Octave Bounce", "Bass", 124, 2);   // D minor, octave eighths
        const Key k { 38, minor };
        for (int bar = 0; bar < 2; ++bar)
            for (int e = 0; e < 8; ++e)
                c.note (bar * 4 + e * 0.5, 0.3, k (bar == 0 ? 0 : 5) + (e % 2 == 1 ? 12 : 0), (e % 2 == 0 ? 0.9f : 0.7f));
    }
    {
        auto& c = add ("Walking Line", "Bass", 100, 4);   // F major: ii - V - I - vi, walking quarters
        const Key k { 41, major };
        line (c, k, { { 1, 1 }, { 3, 1 }, { 5, 1 }, { 6, 1 },      // Gm7
                      { 4, 1 }, { 6, 1 }, { 8, 1 }, { 7, 1 },      // C7
                      { 0, 1 }, { 2, 1 }, { 4, 1 }, { 4, 1 },      // Fmaj7
                      { 5, 1 }, { 4, 1 }, { 3, 1 }, { 2, 1 } },    // Dm7, leading back
              0.0, 0.85f, 0.95);
    }
    {
        auto& c = add ("Sub Drone", "Bass", 70, 4);   // C minor: i - VI - III - VII, whole notes
        const Key k { 36, minor };
        line (c, k, { { 0, 4 }, { -2, 4 }, { 2, 4 }, { -1, 2 }, { 4 - 7, 2 } }, 0.0, 0.8f, 0.98);
    }
    {
        auto& c = add ("Syncopated Funk", "Bass", 108, 2);   // E dorian, sixteenth syncopation
        const Key k { 40, dorian };
        line (c, k, { { 0, 0.75 }, { 0, 0.25 }, { rest, 0.5 }, { 7, 0.25 }, { 6, 0.25 }, { 4, 0.5 }, { 3, 0.5 }, { 2, 0.5 }, { 0, 0.5 },
                      { 0, 0.75 }, { 0, 0.25 }, { rest, 0.5 }, { 3, 0.25 }, { 4, 0.25 }, { 5, 0.5 }, { 4, 0.5 }, { -1, 0.5 }, { -2, 0.5 } },
              0.0, 0.9f, 0.6);
    }
    {
        auto& c = add ("Offbeat Drive", "Bass", 128, 2);   // G minor, off-beat eighths as in house
        const Key k { 43, minor };
        const int roots[] = { 0, -2 };
        for (int bar = 0; bar < 2; ++bar)
            for (int beat = 0; beat < 4; ++beat)
                c.note (bar * 4 + beat + 0.5, 0.35, k (roots[bar]), beat == 3 ? 0.95f : 0.85f);
    }
    {
        auto& c = add ("Slow Climb", "Bass", 84, 2);   // C major, half notes rising to the dominant
        const Key k { 36, major };
        line (c, k, { { 0, 2 }, { 2, 2 }, { 3, 2 }, { 4, 2 } }, 0.0, 0.8f, 0.95);
    }

    // Lead: between C4 and C6.
    {
        auto& c = add ("Morning Call", "Lead", 110, 2);   // C major pentatonic motif and its answer
        const Key k { 60, major };
        line (c, k, { { 4, 0.5 }, { 5, 0.5 }, { 7, 1 }, { 5, 0.5 }, { 4, 0.5 }, { 2, 1 },
                      { 4, 0.5 }, { 5, 0.5 }, { 4, 0.5 }, { 2, 0.5 }, { 0, 2 } },
              0.0, 0.85f);
    }
    {
        auto& c = add ("Night Whistle", "Lead", 90, 4);   // A minor, long held notes
        const Key k { 69, minor };
        line (c, k, { { 4, 1.5 }, { 3, 0.5 }, { 2, 2 }, { 0, 1 }, { 2, 1 }, { 3, 2 },
                      { 4, 1.5 }, { 6, 0.5 }, { 7, 2 }, { 6, 1 }, { 4, 1 }, { 4, 2 } },
              0.0, 0.8f, 0.95);
    }
    {
        auto& c = add ("Spiral Hook", "Lead", 128, 1);   // E minor sixteenths circling the fifth
        const Key k { 64, minor };
        line (c, k, { { 4, 0.25 }, { 2, 0.25 }, { 4, 0.25 }, { 7, 0.25 }, { 6, 0.25 }, { 4, 0.25 }, { 2, 0.25 }, { 4, 0.25 },
                      { 4, 0.25 }, { 2, 0.25 }, { 0, 0.25 }, { 2, 0.25 }, { 4, 0.5 }, { rest, 0.5 } },
              0.0, 0.85f, 0.8);
    }
    {
        auto& c = add ("Question Answer", "Lead", 100, 4);   // D dorian: a phrase rising, an answer falling
        const Key k { 62, dorian };
        line (c, k, { { 0, 0.5 }, { 2, 0.5 }, { 4, 0.5 }, { 5, 0.5 }, { 6, 1 }, { 4, 1 }, { 5, 0.5 }, { 6, 0.5 }, { 7, 3 },
                      { 9, 0.5 }, { 7, 0.5 }, { 6, 0.5 }, { 4, 0.5 }, { 5, 1 }, { 3, 1 }, { 2, 0.5 }, { 1, 0.5 }, { 0, 3 } },
              0.0, 0.82f);
    }
    {
        auto& c = add ("Glide Theme", "Lead", 76, 4);   // G major, a slow singing theme
        const Key k { 67, major };
        line (c, k, { { 2, 2 }, { 1, 1 }, { 0, 1 }, { 1, 3 }, { -1, 1 }, { 0, 2 }, { 2, 1 }, { 4, 1 }, { 3, 4 } }, 0.0, 0.78f, 0.97);
    }
    {
        auto& c = add ("Stutter Riff", "Lead", 140, 2);   // B flat minor, repeated sixteenths
        const Key k { 70, minor };
        for (int bar = 0; bar < 2; ++bar)
        {
            const int top = bar == 0 ? 4 : 3;
            line (c, k, { { 0, 0.25 }, { 0, 0.25 }, { top, 0.5 }, { 0, 0.25 }, { 0, 0.25 }, { top + 1, 0.5 },
                          { 0, 0.25 }, { 0, 0.25 }, { top, 0.25 }, { 2, 0.25 }, { 0, 1 } },
                  bar * 4.0, 0.88f, 0.7);
        }
    }
    {
        auto& c = add ("Folk Tune", "Lead", 96, 4);   // D major, a four-bar tune ending on the tonic
        const Key k { 62, major };
        line (c, k, { { 0, 1 }, { 2, 0.5 }, { 4, 0.5 }, { 7, 1 }, { 4, 1 }, { 5, 0.5 }, { 4, 0.5 }, { 2, 0.5 }, { 1, 0.5 }, { 2, 2 },
                      { 0, 1 }, { 2, 0.5 }, { 4, 0.5 }, { 5, 1 }, { 4, 0.5 }, { 2, 0.5 }, { 1, 1 }, { -1, 1 }, { 0, 2 } },
              0.0, 0.82f);
    }

    // Chords: voice-led, the lowest note between C3 and C4.
    {
        auto& c = add ("Lofi Keys", "Chords", 84, 4);   // C major: IVmaj7 - iii7 - ii7 - Imaj7
        chordsEvery (c, { 48, major }, { { 3, 4 }, { 2, 4 }, { 1, 4 }, { 0, 4 } }, 4.0, 50, 1.4, 0.7f, { 0.0, 2.5 });
    }
    {
        auto& c = add ("Pop Four", "Chords", 120, 4);   // C major: I - V - vi - IV
        chordsEvery (c, { 60, major }, { { 0, 3 }, { 4, 3 }, { 5, 3 }, { 3, 3 } }, 4.0, 52, 3.8, 0.8f);
    }
    {
        auto& c = add ("Minor Stabs", "Chords", 124, 2);   // A minor stabs on the off-beats
        chordsEvery (c, { 57, minor }, { { 0, 3 }, { 0, 3 }, { -2, 3 }, { -1, 3 } }, 2.0, 55, 0.25, 0.85f, { 0.5, 1.5 });
    }
    {
        auto& c = add ("Jazz Turn", "Chords", 96, 4);   // B flat major: ii7 - V7 - Imaj7 - vi7
        chordsEvery (c, { 58, major }, { { 1, 4 }, { 4, 4 }, { 0, 4 }, { 5, 4 } }, 4.0, 51, 1.2, 0.72f, { 0.0, 1.5, 2.75 });
    }
    {
        auto& c = add ("Gospel Rise", "Chords", 72, 4);   // C major: I - iii - IV - V with the root below
        const Key k { 48, major };
        chordsEvery (c, k, { { 0, 3 }, { 2, 3 }, { 3, 3 }, { 4, 4 } }, 4.0, 55, 3.9, 0.75f);
        for (int bar = 0; bar < 4; ++bar)
            c.note (bar * 4.0, 3.9, k (bar == 0 ? 0 : bar + 1) - 12, 0.8f);
    }
    {
        auto& c = add ("Dorian Vamp", "Chords", 100, 2);   // D dorian: i7 - IV7, pushed
        chordsEvery (c, { 50, dorian }, { { 0, 4 }, { 3, 4 } }, 4.0, 53, 0.4, 0.8f, { 0.0, 0.75, 2.5, 3.5 });
    }
    {
        auto& c = add ("Andalusian", "Chords", 90, 4);   // A minor: i - VII - VI - V (raised third)
        const Key k { 57, minor };
        std::vector<int> previous;
        const std::vector<std::vector<int>> chords { k.chord (0), k.chord (-1), k.chord (-2), { k (-3), k (-3) + 4, k (-3) + 7 } };
        for (int bar = 0; bar < 4; ++bar)
        {
            previous = voiceLead (chords[(size_t) bar], previous, 52);
            for (double hit : { 0.0, 1.5, 3.0 })
                for (int pitch : previous)
                    c.note (bar * 4 + hit, hit < 3.0 ? 1.25 : 0.9, pitch, 0.8f * accent (hit));
        }
    }

    // Arp: one voice moving through the chord, between C4 and A5.
    {
        auto& c = add ("Rising Eighths", "Arp", 120, 4);   // C major: I - vi - IV - V
        const Key k { 60, major };
        const int degrees[] = { 0, 5, 3, 4 };
        for (int bar = 0; bar < 4; ++bar)
            for (int e = 0; e < 8; ++e)
                c.note (bar * 4 + e * 0.5, 0.45, k (degrees[bar] - 7 * (degrees[bar] > 3) + 2 * (e % 4) + 7 * (e / 4)), 0.75f * accent (e * 0.5));
    }
    {
        auto& c = add ("Cascade", "Arp", 132, 2);   // A minor sixteenths falling and rising
        const Key k { 69, minor };
        const int shape[] = { 7, 4, 2, 0, 2, 4, 7, 9 };
        for (int bar = 0; bar < 2; ++bar)
            for (int s = 0; s < 16; ++s)
                c.note (bar * 4 + s * 0.25, 0.2, k (shape[s % 8] - (bar == 1 ? 2 : 0)), (s % 4 == 0 ? 0.9f : 0.7f));
    }
    {
        auto& c = add ("Broken Triads", "Arp", 100, 2);   // F major: root, fifth, third, fifth
        const Key k { 65, major };
        const int roots[] = { 0, 4 - 7 };
        for (int bar = 0; bar < 2; ++bar)
            for (int e = 0; e < 8; ++e)
            {
                const int offsets[] = { 0, 4, 2, 4 };
                c.note (bar * 4 + e * 0.5, 0.45, k (roots[bar] + offsets[e % 4]), 0.75f * accent (e * 0.5));
            }
    }
    {
        auto& c = add ("Pulse Sequence", "Arp", 128, 1);   // E minor: root, octave, fifth in sixteenths
        const Key k { 64, minor };
        const int shape[] = { 0, 7, 4, 7, 0, 7, 5, 4 };
        for (int s = 0; s < 16; ++s)
            c.note (s * 0.25, 0.18, k (shape[s % 8]), (s % 4 == 0 ? 0.95f : 0.72f));
    }
    {
        auto& c = add ("Crystal", "Arp", 90, 2);   // D major in eighth-note triplets
        const Key k { 62, major };
        const int roots[] = { 0, 3 };
        for (int bar = 0; bar < 2; ++bar)
            for (int t = 0; t < 12; ++t)
            {
                const int offsets[] = { 0, 2, 4, 7, 4, 2 };
                c.note (bar * 4 + t / 3.0, 0.3, k (roots[bar] + offsets[t % 6]), t % 3 == 0 ? 0.85f : 0.68f);
            }
    }
    {
        auto& c = add ("Minor Steps", "Arp", 110, 2);   // G minor: i - iv, up and down in eighths
        const Key k { 67, minor };
        for (int bar = 0; bar < 2; ++bar)
        {
            const int root = bar == 0 ? 0 : 3 - 7;
            const int shape[] = { 0, 2, 4, 7, 9, 7, 4, 2 };
            for (int e = 0; e < 8; ++e)
                c.note (bar * 4 + e * 0.5, 0.4, k (root + shape[e]), 0.74f * accent (e * 0.5));
        }
    }

    // Pad: long voice-led chords, the lowest note between C3 and C4.
    {
        auto& c = add ("Slow Bloom", "Pad", 70, 4);   // C major: Imaj9 - vi9
        chordsEvery (c, { 48, major }, { { 0, 5 }, { 5, 5 } }, 8.0, 48, 7.9, 0.6f);
    }
    {
        auto& c = add ("Dusk Fields", "Pad", 60, 4);   // D minor: i - VI - III - VII
        chordsEvery (c, { 50, minor }, { { 0, 3 }, { -2, 3 }, { 2, 3 }, { -1, 3 } }, 4.0, 50, 3.95, 0.62f);
    }
    {
        auto& c = add ("Glass Air", "Pad", 80, 2);   // E minor with added seconds, open voicing
        const Key k { 52, minor };
        for (int bar = 0; bar < 2; ++bar)
        {
            const int root = bar == 0 ? 0 : -2;
            for (int degree : { root, root + 4, root + 8, root + 9 })
                c.note (bar * 4.0, 3.95, k (degree), 0.6f);
        }
    }
    {
        auto& c = add ("Deep Drift", "Pad", 66, 4);   // C minor: i9 - iv9
        chordsEvery (c, { 48, minor }, { { 0, 5 }, { 3, 5 } }, 8.0, 48, 7.95, 0.58f);
    }
    {
        auto& c = add ("Warm Halo", "Pad", 90, 4);   // G major: I - vi7 - IVmaj7 - V
        chordsEvery (c, { 55, major }, { { 0, 3 }, { 5, 4 }, { 3, 4 }, { 4, 3 } }, 4.0, 50, 3.95, 0.62f);
    }
    return clips;
}

//==============================================================================
// Drum grooves

enum DrumNote
{
    kick = 36,
    snare = 38,
    clap = 39,
    closedHat = 42,
    lowTom = 45,
    openHat = 46,
    crash = 49,
    ride = 51
};

/** One instrument's steps: a character per step, "." silent, "g" ghost, "o" soft, "x" normal,
    "X" accented; the steps of all bars run on in one text. */
struct DrumLane
{
    int note;
    const char* steps;
};

struct Groove
{
    const char* style;
    int kit;
    int bpm;
    int bars;
    int stepsPerBeat;   // 4 for sixteenths, 3 for eighth-note triplets, 8 for thirty-seconds
    double swing;       // 0.5 straight; above, every second step comes later (0.66 a triplet feel)
    std::vector<DrumLane> lanes;
};

float stepLevel (char c)
{
    switch (c)
    {
        case 'X': return 1.05f;
        case 'x': return 0.85f;
        case 'o': return 0.62f;
        case 'g': return 0.35f;
        default: return 0.0f;
    }
}

const std::vector<Groove>& grooves()
{
    static const std::vector<Groove> list {
        { "Rock", 1, 110, 2, 4, 0.5,
          { { crash, "X..............................." },
            { closedHat, "X.x.X.x.X.x.X.x...x.X.x.X.x.X.x." },
            { snare, "....X.......X.......X.....g.X..." },
            { kick, "X.......X.x.....X.......X.x..x.." } } },
        { "Funk", 2, 98, 2, 4, 0.54,
          { { closedHat, "XgoxXgoxXgoxXgo.XgoxXgoxXgoxXgox" },
            { openHat, "...............x................" },
            { snare, "....X..g.g..X..g....X..g.g..X.g." },
            { kick, "X.x.......X..x..X.x....x..X....." } } },
        { "BoomBap", 3, 90, 2, 4, 0.6,
          { { closedHat, "X.o.X.o.X.o.X.o.X.o.X.o.X.o.X.oo" },
            { snare, "....X.......X.......X.......X..." },
            { kick, "X......X..X.....X.X......XX....." } } },
        { "House", 4, 124, 2, 4, 0.5,
          { { kick, "X...X...X...X...X...X...X...X..." },
            { clap, "....X.......X.......X.......X..." },
            { openHat, "..x...x...x...x...x...x...x...x." },
            { closedHat, "xg.gxg.gxg.gxg.gxg.gxg.gxg.gxggg" } } },
        { "Breakbeat", 5, 136, 2, 4, 0.5,
          { { closedHat, "x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x." },
            { snare, "....X..g.g.X..g.....X..g....X..." },
            { kick, "X.X.......X.....X.X...x...X....." } } },
        { "Halftime", 6, 140, 2, 4, 0.5,
          { { closedHat, "xgxgxgxgxgxgxgxgxgxgxgxgxgxgxgxx" },
            { snare, "........X...............X......." },
            { kick, "X.....x.......x.X.........x....." } } },
        { "Shuffle", 7, 116, 2, 3, 0.5,
          { { ride, "X.xX.xX.xX.xX.xX.xX.xX.x" },
            { snare, "...X..g..X.....X..g..X.g" },
            { kick, "X.....X.....X.....X..x.." } } },
        { "OneDrop", 8, 76, 2, 3, 0.5,
          { { closedHat, "x.ox.ox.ox.ox.ox.ox.ox.o" },
            { snare, "......x...........x....." },
            { kick, "......X...........X....." } } },
        { "Disco", 9, 118, 2, 4, 0.5,
          { { kick, "X...X...X...X...X...X...X...X..." },
            { snare, "....X.......X.......X.......X..." },
            { openHat, "..X...X...X...X...X...X...X...X." },
            { closedHat, "x...x...x...x...x...x...x...x..." } } },
        { "Trap", 10, 140, 1, 8, 0.5,
          { { closedHat, "x...x...x...x.x.x...x...xxxxx.x." },
            { snare, "................X..............." },
            { kick, "X...........X.......X.....X....." } } },
        { "Bossa", 11, 128, 2, 4, 0.5,
          { { closedHat, "xoooxoooxoooxoooxoooxoooxoooxooo" },
            { snare, "x..x..x...x..x....x..x..x..x...." },
            { kick, "X..xX..xX..xX..xX..xX..xX..xX..x" } } },
        { "Afrobeat", 12, 112, 2, 4, 0.52,
          { { closedHat, "x.xxx.xxx.xxx.xxx.xxx.xxx.xxx.xx" },
            { openHat, "..........x.................x..." },
            { snare, "....x..g.g..x..g....x..g.g..x.gg" },
            { kick, "X.....x...X.....X.....x...X..x.." } } },
        { "Techno", 13, 130, 2, 4, 0.5,
          { { kick, "X...X...X...X...X...X...X...X..." },
            { openHat, "..X...X...X...X...X...X...X...X." },
            { closedHat, "gxgggxgggxgggxgggxgggxgggxgggxgg" },
            { clap, "....X.......X.......X.......X..." },
            { lowTom, "...........x..............x....." } } },
        { "Jungle", 14, 172, 2, 4, 0.5,
          { { ride, "x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x." },
            { snare, "....X.......X.......X..g....X.g." },
            { kick, "X.........X.....X.X.......X....." } } },
        { "Lofi", 15, 82, 2, 4, 0.62,
          { { closedHat, "x.o.x.o.x.o.x.o.x.o.x.o.x.o.x.o." },
            { snare, "....X.......X..g....X.......X..." },
            { kick, "X......X.xX.....X......X..X....." } } },
        { "Electro", 16, 126, 2, 4, 0.5,
          { { closedHat, "x.xxx.xxx.xxx.xxx.xxx.xxx.xxx.xx" },
            { clap, "....X.......X.......X.......X..X" },
            { kick, "X......X..X.....X......X..X..X.." } } },
        { "TwoStep", 17, 132, 2, 4, 0.6,
          { { closedHat, "..x...x...x...x...x...x...x.x.x." },
            { snare, "....X..g....X.......X..g....X..g" },
            { kick, "X.........X.x...X.........X....." } } },
        { "Motown", 18, 104, 2, 4, 0.5,
          { { clap, "....X.......X.......X.......X..." },
            { snare, "o...X...o...X...o...X...o...X..." },
            { closedHat, "x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x." },
            { kick, "X.x...x.X.x.....X.x...x.X.x...x." } } },
        { "Ballad", 20, 68, 2, 4, 0.5,
          { { crash, "X..............................." },
            { ride, "x.o.x.o.x.o.x.o.x.o.x.o.x.o.x.o." },
            { snare, "....X.......X.......X.......X..g" },
            { kick, "X.......x.X.....X.......x.X....." } } },
        { "Tribal", 21, 108, 2, 4, 0.5,
          { { lowTom, "x..x..x.x..x..x.x..x..x.x.xxxxxX" },
            { kick, "X.....X...X.....X.....X...X....." },
            { closedHat, "o.o.o.o.o.o.o.o.o.o.o.o.o.o.o.o." } } },
        { "Drumline", 22, 120, 1, 4, 0.5,
          { { snare, "XggxXggxXggxXgXg" },
            { kick, "X.......X......." },
            { crash, "..............X." } } },
    };
    return list;
}

/** A groove written out as notes on the drum channel, every hit a tenth of a beat long. A lane
    whose steps do not fill the groove's bars exactly is left out (and the groove is reported). */
Clip grooveClip (const Groove& groove, bool& wellFormed)
{
    Clip clip (juce::String ("Groove_") + groove.style + "_" + juce::String (groove.kit) + "_" + juce::String (groove.bpm),
               groove.bpm, groove.bars, drumChannel);
    const double stepBeats = 1.0 / groove.stepsPerBeat;
    for (const auto& lane : groove.lanes)
    {
        const juce::String steps (lane.steps);
        if (steps.length() != groove.bars * beatsPerBar * groove.stepsPerBeat)
        {
            std::fprintf (stderr, "%s: the lane of note %d has %d steps\n", clip.fileName.toRawUTF8(), lane.note, steps.length());
            wellFormed = false;
            continue;
        }
        for (int i = 0; i < steps.length(); ++i)
        {
            const float level = stepLevel ((char) steps[i]);
            if (level <= 0.0f)
                continue;
            const double late = (i % 2 == 1) ? (groove.swing - 0.5) * 2.0 * stepBeats : 0.0;
            // Hats and rides lean on the beat: a little louder there than between.
            const bool cymbal = lane.note == closedHat || lane.note == openHat || lane.note == ride;
            const float shape = cymbal ? (i % groove.stepsPerBeat == 0 ? 1.0f : 0.88f) : 1.0f;
            clip.note (i * stepBeats + late, 0.1, lane.note, level * shape);
        }
    }
    return clip;
}

bool writeClip (const juce::File& folder, const Clip& clip)
{
    const auto file = folder.getChildFile (clip.fileName + ".mid");
    if (! clip.isWithinBars())
    {
        std::fprintf (stderr, "%s has notes outside its %d bars\n", clip.fileName.toRawUTF8(), clip.numBars);
        return false;
    }
    const auto bytes = clip.toMidiFile();
    const auto temporary = file.getSiblingFile (file.getFileName() + ".part");
    if (! temporary.replaceWithData (bytes.getData(), bytes.getSize()) || ! temporary.moveFileTo (file))
    {
        std::fprintf (stderr, "could not write %s\n", file.getFullPathName().toRawUTF8());
        temporary.deleteFile();
        return false;
    }
    return true;
}

} // namespace

int main (int argc, char** argv)
{
    const juce::String kind (argc >= 3 ? argv[1] : "");
    if (kind != "pattern" && kind != "drum")
    {
        std::fprintf (stderr, "usage: orvel_factory_midi_clips pattern|drum <output folder>\n");
        return 2;
    }
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[argc - 1]));
    if (! folder.createDirectory())
    {
        std::fprintf (stderr, "cannot make %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    std::vector<Clip> clips;
    bool wellFormed = true;
    if (kind == "pattern")
        clips = makePatternClips();
    else
        for (const auto& groove : grooves())
            clips.push_back (grooveClip (groove, wellFormed));

    int failures = wellFormed ? 0 : 1;
    for (const auto& clip : clips)
        failures += writeClip (folder, clip) ? 0 : 1;
    return failures == 0 ? 0 : 1;
}
