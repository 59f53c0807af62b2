/*
 * Turns lyric text into the syllables a formant voice sings, with phoneme ids and length shares.
 * compileLyricText scans the text once and hands the pieces to helpers: bracketed lists are looked
 * up by phoneme name, words in a small dictionary or, failing that, a letter table. Both routes
 * end in a sharing step that cuts the list to the voice's fixed storage before it sets the shares.
 * The public functions for single words and lists convert a juce::String and call the same
 * helpers. The only shared state is the dictionary, built on first use and constant afterwards.
 */
#include "audio/lorvas/LyricCompiler.h"

#include "audio/lorvas/PhonemeTable.h"

#include <string>

namespace orvel
{

namespace
{
using LyricText = std::u32string;

// One char32_t per character, so the scanner can index, cut and compare without regard to how many
// bytes a letter takes in the string's own encoding.
LyricText toLyricText (const juce::String& s)
{
    LyricText out;
    for (auto p = s.getCharPointer(); ! p.isEmpty();)
        out.push_back ((char32_t) p.getAndAdvance());
    return out;
}

// Reserves one byte per character as a first guess; text outside ASCII needs more, and the string
// grows as it is appended to.
juce::String fromLyricText (const LyricText& s)
{
    juce::String out;
    out.preallocateBytes (s.size());
    for (auto c : s)
        out += juce::String::charToString ((juce::juce_wchar) c);
    return out;
}

char32_t lyricLower (char32_t c) { return (char32_t) juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) c); }
char32_t lyricUpper (char32_t c) { return (char32_t) juce::CharacterFunctions::toUpperCase ((juce::juce_wchar) c); }

LyricText lyricLowerCase (const LyricText& s)
{
    LyricText out (s);
    for (auto& c : out)
        c = lyricLower (c);
    return out;
}

// Decides where a quoted word may split. "y" counts as a vowel, while accented letters are not
// listed and so count as consonants.
bool isLyricVowel (char32_t c)
{
    const auto l = lyricLower (c);
    return l == 'a' || l == 'e' || l == 'i' || l == 'o' || l == 'u' || l == 'y';
}

/** Splits at single spaces, leaving out empty pieces. */
std::vector<LyricText> splitLyricAtSpaces (const LyricText& s)
{
    std::vector<LyricText> parts;
    LyricText current;
    for (auto c : s)
    {
        if (c == ' ')
        {
            if (! current.empty())
                parts.push_back (std::move (current));
            // A moved-from string has an unspecified value, so it is cleared before the next piece
            // is collected.
            current.clear();
        }
        else
            current.push_back (c);
    }
    if (! current.empty())
        parts.push_back (std::move (current));
    return parts;
}

// Drops whitespace of any kind at both ends, whereas splitLyricAtSpaces cuts at the space
// character alone. Text that is all whitespace gives an empty result, because a stops at b.
LyricText trimLyric (const LyricText& s)
{
    const auto isSpace = [] (char32_t c) { return juce::CharacterFunctions::isWhitespace ((juce::juce_wchar) c); };
    size_t a = 0, b = s.size();
    while (a < b && isSpace (s[a]))
        ++a;
    while (b > a && isSpace (s[b - 1]))
        --b;
    return s.substr (a, b - a);
}

int lyricPhonemeId (const LyricText& name)
{
    const auto& table = getPhonemeTable();
    for (int i = 0; i < numPhonemes; ++i)
    {
        const char* n = table[(size_t) i].name;
        size_t k = 0;
        while (n[k] != 0 && k < name.size() && (char32_t) (unsigned char) n[k] == name[k])
            ++k;
        // Both names must end together, so "s" does not match the row "sh" although it is a prefix
        // of it.
        if (n[k] == 0 && k == name.size())
            return i;
    }
    // Row 0 is "aa", so an unknown name and "aa" itself give the same id and a caller cannot tell
    // them apart.
    return 0;
}

void cutToFixedStorage (std::vector<SyllablePhoneme>& phonemes)
{
    if ((int) phonemes.size() > maxPhonemesPerSyllable)
        phonemes.resize ((size_t) maxPhonemesPerSyllable);
}

/** Shares by phoneme weight; left at 1.0 each when the weights do not add up to anything. */
void weightPhonemes (std::vector<SyllablePhoneme>& phonemes)
{
    // The cut comes before the sum, so the shares of the phonemes that stay add up to 1. For "b
    // ah" the weights 0.12 and 1.0 sum to 1.12, which gives shares of about 0.107 and 0.893.
    cutToFixedStorage (phonemes);
    float sum = 0.0f;
    for (const auto& p : phonemes)
        sum += phonemeRow (p.id).weight;
    for (auto& p : phonemes)
        p.duration = sum > 0.0f ? phonemeRow (p.id).weight / sum : 1.0f;
}

/** Equal shares; a single phoneme keeps 1.0. */
void shareEqually (std::vector<SyllablePhoneme>& phonemes)
{
    cutToFixedStorage (phonemes);
    const auto n = phonemes.size();
    for (auto& p : phonemes)
        p.duration = n >= 2 ? 1.0f / (float) n : 1.0f;
}

std::vector<SyllablePhoneme> lyricPhonemeString (const LyricText& s)
{
    std::vector<SyllablePhoneme> phonemes;
    for (const auto& token : splitLyricAtSpaces (s))
    {
        if ((int) phonemes.size() >= maxPhonemesPerSyllable)
            break;
        // The 1.0 is a placeholder: a share can only be worked out by weightPhonemes once the
        // whole list is known.
        phonemes.push_back ({ lyricPhonemeId (token), 1.0f });
    }
    weightPhonemes (phonemes);
    return phonemes;
}

// The word is kept in lower case, because findInDictionary lower-cases its argument and then
// compares exactly; an entry with a capital would not be found.
struct DictionaryEntry
{
    LyricText word;
    std::vector<SyllablePhoneme> phonemes;
};

// The first caller builds the table, which allocates, and other threads calling at that moment
// wait for it. The vector does not change afterwards, so pointers to its entries stay valid while
// the program runs.
const std::vector<DictionaryEntry>& syllableDictionary()
{
    static const std::vector<DictionaryEntry> entries = []
    {
        std::vector<std::pair<std::string, std::string>> rows;
        // Pairs by position with the letters of "aeiou" below. The 17 consonants and 5 vowels give
        // 85 rows, such as "la" as "l aa" and "no" as "n ow".
        const char* vowelPhonemes[] = { "aa", "eh", "iy", "ow", "uw" };
        for (const char* consonant : { "l", "d", "n", "m", "r", "s", "t", "k", "f", "b", "g", "h", "p", "w", "y", "v", "z" })
            for (int v = 0; v < 5; ++v)
            {
                const std::string word = std::string (consonant) + "aeiou"[v];
                std::string sound = std::string (consonant) + " " + vowelPhonemes[v];
                // The pattern would give "d ow" and "m eh" for these two, so they are set to the
                // sounds of the English words.
                if (word == "do")
                    sound = "d uw";
                else if (word == "me")
                    sound = "m iy";
                rows.emplace_back (word, sound);
            }

        // These follow the generated rows, and the search returns the first match. For a word in
        // both sets, such as "ha", the generated row is used and a different sound entered here
        // would have no effect.
        const std::pair<const char*, const char*> words[] = {
            { "ah", "aa" },        { "oh", "ow" },         { "oo", "uw" },        { "ee", "iy" },
            { "ay", "ay" },        { "hey", "h ey" },      { "ha", "h aa" },      { "hey", "h ey" },
            { "hum", "h ah m" },   { "mm", "m" },          { "sha", "sh aa" },    { "she", "sh iy" },
            { "sho", "sh ow" },    { "chi", "ch iy" },     { "cha", "ch aa" },    { "sol", "s ow l" },
            { "fa", "f aa" },      { "hel", "h eh l" },    { "wor", "w er" },     { "wor", "w er" },
            { "good", "g uh d" },  { "bye", "b ay" },      { "world", "w er l d" }, { "love", "l ah v" },
            { "sing", "s ih ng" }, { "song", "s ao ng" },  { "day", "d ey" },     { "night", "n ay t" },
            { "sun", "s ah n" },   { "moon", "m uw n" },   { "star", "s t aa r" }, { "sky", "s k ay" },
            { "fly", "f l ay" },   { "free", "f r iy" },   { "dream", "d r iy m" }, { "heart", "h aa r t" },
            { "soul", "s ow l" },  { "fire", "f ay er" },  { "rain", "r ey n" },  { "wind", "w ih n d" },
            { "sea", "s iy" },     { "blue", "b l uw" },   { "red", "r eh d" },   { "green", "g r iy n" },
            { "light", "l ay t" }, { "dark", "d aa r k" }, { "high", "h ay" },    { "low", "l ow" },
            { "rise", "r ay z" },  { "fall", "f ao l" },   { "come", "k ah m" },  { "run", "r ah n" },
            { "walk", "w ao k" },  { "stay", "s t ey" },   { "way", "w ey" },     { "home", "h ow m" },
            { "time", "t ay m" },  { "life", "l ay f" },   { "you", "y uw" },
        };
        for (const auto& w : words)
            rows.emplace_back (w.first, w.second);

        std::vector<DictionaryEntry> built;
        for (const auto& [word, sound] : rows)
            built.push_back ({ LyricText (word.begin(), word.end()), lyricPhonemeString (LyricText (sound.begin(), sound.end())) });
        return built;
    }();
    return entries;
}

// Returns a pointer into the static table, which the caller must not free, or null for a word that
// is not there.
const DictionaryEntry* findInDictionary (const LyricText& word)
{
    const auto lower = lyricLowerCase (word);
    for (const auto& e : syllableDictionary())
        if (e.word == lower)
            return &e;
    return nullptr;
}

// Expects a lower-case letter: a capital lies outside a..z and would sing "aa", as a digit does.
// lyricLetters lower-cases the word first.
SyllablePhoneme letterPhoneme (char32_t c)
{
    // a..z in order; every other character sings "aa".
    static const char* const letterNames[26] = { "aa", "b", "k", "d", "eh", "f", "g", "h", "iy", "aa", "k", "l", "m",
                                                 "n",  "ao", "p", "k", "r", "s", "t", "uw", "v", "w", "aa", "y", "z" };
    if (c >= 'a' && c <= 'z')
    {
        const char* n = letterNames[c - 'a'];
        return { lyricPhonemeId (LyricText (n, n + std::char_traits<char>::length (n))), 1.0f };
    }
    return { 0, 1.0f };
}

// Spells out a word the dictionary lacks: "cat" becomes k, aa, t with a third of the syllable
// each. A word of only spaces and hyphens gives an empty list, which lyricSyllable then fills.
std::vector<SyllablePhoneme> lyricLetters (const LyricText& word)
{
    std::vector<SyllablePhoneme> phonemes;
    for (auto c : lyricLowerCase (word))
    {
        if (c == ' ' || c == '-')
            continue;
        if ((int) phonemes.size() >= maxPhonemesPerSyllable)
            break;
        phonemes.push_back (letterPhoneme (c));
    }
    shareEqually (phonemes);
    return phonemes;
}

std::vector<LyricText> lyricSyllableSplit (const LyricText& word)
{
    if (findInDictionary (word) != nullptr)
        return { word };

    std::vector<LyricText> pieces;
    LyricText piece;
    for (size_t i = 0; i < word.size(); ++i)
    {
        piece.push_back (word[i]);
        // Cuts after a consonant that stands between two vowels: "melody" gives "mel", "od" and
        // "y". Two consonants in a row do not match, so "winter" stays whole.
        if (i >= 1 && isLyricVowel (word[i - 1]) && ! isLyricVowel (word[i]) && i + 1 < word.size()
            && isLyricVowel (word[i + 1]) && piece.size() >= 2)
        {
            pieces.push_back (std::move (piece));
            piece.clear();
        }
    }
    if (! piece.empty())
        pieces.push_back (std::move (piece));
    if (pieces.size() < 2)
        return { word };
    return pieces;
}

// Takes its text by value because it strips the marks from it step by step; the dictionary must
// see the bare word, or "love_" would be spelled out letter by letter.
Syllable lyricSyllable (LyricText s)
{
    Syllable syllable;
    if (s.empty())
        return syllable;
    if (s == U"~")
    {
        syllable.tie = true;
        return syllable;
    }
    if (s == U"_")
    {
        syllable.held = true;
        syllable.phonemes.push_back ({ 0, 1.0f });
        return syllable;
    }

    // At least one ASCII capital is required because digits and punctuation equal their own upper
    // case, and "12" would otherwise be stressed. "LOVE_" is stressed, "Love" is not.
    bool hasCapitalLetter = false, allUpper = true;
    for (auto c : s)
    {
        hasCapitalLetter = hasCapitalLetter || (c >= 'A' && c <= 'Z');
        allUpper = allUpper && lyricUpper (c) == c;
    }
    if (hasCapitalLetter && allUpper)
    {
        syllable.stressed = true;
        s = lyricLowerCase (s);
    }
    if (! s.empty() && s.back() == '_')
    {
        syllable.held = true;
        s.pop_back();
    }
    if (const auto star = s.find ('*'); star != LyricText::npos)
        s.resize (star);

    if (const auto* entry = findInDictionary (s))
        syllable.phonemes = entry->phonemes;
    else
        syllable.phonemes = lyricLetters (s);

    // A word such as "-" yields no phonemes and gets one "aa", so only an empty text or a tie
    // leaves this function without any.
    if (syllable.phonemes.empty())
        syllable.phonemes.push_back ({ 0, 1.0f });
    return syllable;
}

Syllable lyricBrackets (const LyricText& content)
{
    Syllable syllable;
    const auto t = trimLyric (content);
    if (t.find ('>') != LyricText::npos)
    {
        syllable.glide = true;
        size_t from = 0;
        // After a trailing ">" from equals the length, which substr accepts and answers with an
        // empty part. For "aa>ow" the parts start at 0 and 3, then from becomes 6 and the loop
        // ends.
        while (from <= t.size() && (int) syllable.phonemes.size() < maxPhonemesPerSyllable)
        {
            auto to = t.find ('>', from);
            if (to == LyricText::npos)
                to = t.size();
            for (const auto& token : splitLyricAtSpaces (trimLyric (t.substr (from, to - from))))
            {
                if ((int) syllable.phonemes.size() >= maxPhonemesPerSyllable)
                    break;
                syllable.phonemes.push_back ({ lyricPhonemeId (token), 1.0f });
            }
            from = to + 1;
        }
        // The table weights are not used for a glide: "aa>ow" gets 0.5 and 0.5, where the plain
        // list "aa ow" gets about 0.45 and 0.55.
        shareEqually (syllable.phonemes);
        return syllable;
    }
    // Empty brackets give a syllable without phonemes; no "aa" is put in, as it would be for a
    // word.
    syllable.phonemes = lyricPhonemeString (t);
    return syllable;
}

/** The count after "*": leading digits, 1 when there are none or they say less than 2, at most
    maxSyllableRepeats however many digits follow. */
int lyricRepeatCount (const LyricText& afterStar)
{
    long long value = 0;
    bool any = false;
    for (auto c : afterStar)
    {
        if (c < '0' || c > '9')
            break;
        any = true;
        // Capping at each digit keeps the next step at 10000009 or less, so a long run of digits
        // cannot overflow. "*3x" gives 3 and "*99" ends up as 32.
        value = juce::jmin (1000000LL, value * 10 + (c - '0'));
    }
    if (! any || value < 2)
        return 1;
    return (int) juce::jmin ((long long) maxSyllableRepeats, value);
}
} // namespace

SyllableList compileLyricText (const juce::String& text)
{
    SyllableList out;
    const auto s = toLyricText (text);
    const auto full = [&out] { return (int) out.size() >= maxSyllablesPerText; };
    const auto isBreak = [] (char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };

    size_t i = 0;
    // Each branch moves i past at least one character, which is what ends the loop. The test for
    // room here covers the branches that add a single syllable; the two that can add more test it
    // again before each one.
    while (i < s.size() && ! full())
    {
        const auto c = s[i];
        if (isBreak (c))
        {
            ++i;
        }
        else if (c == '"')
        {
            auto close = s.find ('"', i + 1);
            const auto end = close == LyricText::npos ? s.size() : close;
            // Only quoted words are split into syllables; a word outside quotes stays one syllable
            // however long it is.
            for (const auto& word : splitLyricAtSpaces (s.substr (i + 1, end - i - 1)))
                for (const auto& piece : lyricSyllableSplit (word))
                    if (! full())
                        out.push_back (lyricSyllable (piece));
            // An unterminated quote has taken the rest of the text, so the scan ends there;
            // otherwise it goes on behind the closing mark.
            i = close == LyricText::npos ? s.size() : close + 1;
        }
        else if (c == ',')
        {
            Syllable tie;
            tie.tie = true;
            out.push_back (std::move (tie));
            ++i;
        }
        else if (c == '[')
        {
            auto close = s.find (']', i + 1);
            const auto end = close == LyricText::npos ? s.size() : close;
            out.push_back (lyricBrackets (s.substr (i + 1, end - i - 1)));
            i = close == LyricText::npos ? s.size() : close + 1;
        }
        else
        {
            // The word has at least one character, since s[i] matched none of the cases above. It
            // also ends at a comma, quote or opening bracket, so "la,la" gives la, a tie and la
            // without any spaces.
            auto end = i;
            while (end < s.size() && ! isBreak (s[end]) && s[end] != ',' && s[end] != '[' && s[end] != '"')
                ++end;
            auto word = s.substr (i, end - i);
            int count = 1;
            // The count is removed before lyricSyllable runs, so in "la_*3" the "_" is the last
            // character again and marks the hold.
            if (const auto star = word.find ('*'); star != LyricText::npos)
            {
                count = lyricRepeatCount (word.substr (star + 1));
                word.resize (star);
            }
            const auto syllable = lyricSyllable (word);
            for (int k = 0; k < count && ! full(); ++k)
                out.push_back (syllable);
            i = end;
        }
    }
    return out;
}

// Letters keep their case, and the pieces joined together give the word back.
juce::StringArray splitIntoSyllables (const juce::String& word)
{
    juce::StringArray pieces;
    for (const auto& p : lyricSyllableSplit (toLyricText (word)))
        pieces.add (fromLyricText (p));
    return pieces;
}

Syllable compileSyllable (const juce::String& text) { return lyricSyllable (toLyricText (text)); }

Syllable parsePhonemeBrackets (const juce::String& content) { return lyricBrackets (toLyricText (content)); }

bool lookupSyllableDictionary (const juce::String& word, std::vector<SyllablePhoneme>& phonemes)
{
    // The caller's list is replaced only on a hit and stays as it was otherwise.
    if (const auto* entry = findInDictionary (toLyricText (word)))
    {
        phonemes = entry->phonemes;
        return true;
    }
    return false;
}

std::vector<SyllablePhoneme> parsePhonemeString (const juce::String& phonemeString)
{
    return lyricPhonemeString (toLyricText (phonemeString));
}

std::vector<SyllablePhoneme> lettersToPhonemes (const juce::String& word) { return lyricLetters (toLyricText (word)); }

int phonemeIdFromName (const juce::String& name) { return lyricPhonemeId (toLyricText (name)); }

} // namespace orvel
