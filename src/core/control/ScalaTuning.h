#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <optional>
#include <vector>

namespace orvel
{

/** A Scala scale (".scl"): a description and the pitches of degrees 1..n in cents above the
    root; the last one is the period (usually the octave). */
struct ScalaScale
{
    juce::String description;
    std::vector<double> cents;
};

/** A Scala keyboard mapping (".kbm"). A size of 0 maps keys linearly onto the scale degrees. */
struct KeyboardMapping
{
    int size = 0;
    int firstNote = 0, lastNote = 127;
    int middleNote = 60;                        // plays scale degree 0
    int referenceNote = 60;
    double referenceFrequency = 261.6255653005986;
    int octaveDegree = 0;                       // the degree one mapping repeat moves; 0 = the scale size
    std::vector<int> keys;                      // scale degree per key of the pattern, -1 unmapped
};

/** The 128-note tuning made of a scale and a keyboard mapping, as retuning relative to 12-tone
    equal temperament. */
struct NoteTuning
{
    std::array<double, 128> retuningSemitones {};
    std::array<bool, 128> unmapped {};
};

/** Reads Scala scale and keyboard-mapping texts. Each reader returns nothing and a reason when
    the text is not a valid file of its kind. */
class ScalaTuning
{
public:
    static std::optional<ScalaScale> parseScale (const juce::String& text, juce::String& error);
    static std::optional<KeyboardMapping> parseMapping (const juce::String& text, juce::String& error);

    /** The text of a tuning file's bytes: UTF-8 when they are valid UTF-8, else one character
        per byte (Latin-1), so that bytes that are not UTF-8 never reach the string functions. */
    static juce::String textFromBytes (const void* data, size_t size);

    /** 12-tone equal temperament (twelve 100-cent steps). */
    static ScalaScale equalTemperament();

    static NoteTuning computeTuning (const ScalaScale& scale, const KeyboardMapping& mapping);
};

} // namespace orvel
