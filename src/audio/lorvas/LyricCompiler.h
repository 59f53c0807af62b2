#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace orvel
{

/** A phoneme of a compiled syllable: its row in the phoneme table (0..33) and its share of the
    syllable's length (the shares of a syllable add up to 1). */
struct SyllablePhoneme
{
    int id = 0;
    float duration = 1.0f;

    bool operator== (const SyllablePhoneme& other) const noexcept { return id == other.id && duration == other.duration; }
};

/** One sung syllable: the formant voice sings one per note-on. */
struct Syllable
{
    /** In singing order; never more than maxPhonemesPerSyllable. */
    std::vector<SyllablePhoneme> phonemes;
    /** Sung 1.2 times louder with the first formant raised by 2 %. */
    bool stressed = false;
    /** Marked by a trailing "_"; carried, but every syllable's last phoneme holds to the note's end. */
    bool held = false;
    /** A continuation: it takes a note but loads no phonemes, so that note sings the neutral vowel. */
    bool tie = false;
    /** Each phoneme's formants move towards the next phoneme's over the phoneme's length. */
    bool glide = false;
};

using SyllableList = std::vector<Syllable>;

/** The voice keeps the phonemes of its syllable in fixed storage of this size; the compiler cuts
    longer phoneme lists before sharing out the durations. */
inline constexpr int maxPhonemesPerSyllable = 32;
/** A text compiles to at most this many syllables; the rest of a longer text is left out. */
inline constexpr int maxSyllablesPerText = 10000;
/** The most times a word repeats with "*n". */
inline constexpr int maxSyllableRepeats = 32;

/** Compiles a lyric text into the syllables the voices sing, one per note-on: plain words (found
    in a small dictionary, else spelled letter by letter), quoted phrases split into syllables,
    bracketed phoneme lists ("[b ah]", gliding with "[aa>ow]"), "," and "~" for a tie, "word*n"
    for repeats, an upper-case word for stress and a trailing "_" for hold. Never fails: unknown
    names and characters sing "aa", unterminated quotes and brackets run to the end. A pure
    function of the text; any thread. */
SyllableList compileLyricText (const juce::String& text);

/** The syllable split of one word of a quoted phrase: a dictionary word stays whole; otherwise a
    vowel-consonant-vowel run splits after the consonant (banana: ban, an, a). */
juce::StringArray splitIntoSyllables (const juce::String& word);

/** One word as a syllable: "~" is a tie, "_" a held "aa"; an all-capital word is stressed, a
    trailing "_" holds, anything from "*" on is ignored. */
Syllable compileSyllable (const juce::String& text);

/** The content of a bracket pair: phoneme names split at spaces (weighted), or, with ">", a
    gliding list (equal shares). */
Syllable parsePhonemeBrackets (const juce::String& content);

/** The dictionary's phonemes for a word (case ignored), weighted; false when it is not there. */
bool lookupSyllableDictionary (const juce::String& word, std::vector<SyllablePhoneme>& phonemes);

/** Phoneme names split at spaces, each looked up by phonemeIdFromName, weighted. */
std::vector<SyllablePhoneme> parsePhonemeString (const juce::String& phonemeString);

/** One phoneme per character (spaces and "-" skipped) from the letter table, equal shares. */
std::vector<SyllablePhoneme> lettersToPhonemes (const juce::String& word);

/** The phoneme id of an exact (case-sensitive) name; 0 ("aa") for any other name. */
int phonemeIdFromName (const juce::String& name);

} // namespace orvel
