#pragma once

#include "composition/sources/PatternNote.h"

#include <juce_core/juce_core.h>

#include <array>
#include <map>
#include <vector>

namespace orvel
{

class Rhythm;

/** The key of the transition table: the notes before a continuation. */
struct StyleContext
{
    std::vector<int> pitchClasses;   // 0..11, oldest first
    int lastInterval = 0;            // second-last to last context note, -12..12
    int durationBucket = 0;          // bucket of the last context note

    bool operator< (const StyleContext& other) const
    {
        if (pitchClasses != other.pitchClasses)
            return pitchClasses < other.pitchClasses;
        if (lastInterval != other.lastInterval)
            return lastInterval < other.lastInterval;
        return durationBucket < other.durationBucket;
    }
    bool operator== (const StyleContext&) const = default;
};

/** One observed continuation of a context. */
struct StyleOutcome
{
    int pc = 0;           // pitch class of the following note
    int iv = 0;           // interval from the last context note (not clamped)
    int db = 0;           // duration bucket of the following note
    float vel = 0.0f;     // running velocity
    int cnt = 0;          // times seen
};

/** The statistical portrait of a set of notes; a fresh record holds the defaults every analysis
    starts from. */
struct StyleAnalysis
{
    std::array<float, 12> pitchHistogram {};
    int detectedRoot = 0;
    juce::String detectedScale { "Major" };
    float keyConfidence = 0.0f;
    std::vector<float> degreeWeights;
    int pitchMin = 60;
    int pitchMax = 72;
    int baseOctave = 4;
    std::array<float, 25> intervalHistogram {};   // index = interval + 12
    float stepwiseRatio = 0.5f;
    float meanInterval = 2.0f;
    float noteDensity = 2.0f;                      // notes per beat
    std::array<float, 5> durationHistogram {};
    std::vector<double> commonDurations;           // most frequent bucket first
    std::vector<float> durationWeights;
    float noteProbability = 0.8f;
    float restProbability = 0.2f;
    float velocityMean = 0.8f;
    float velocityStdDev = 0.1f;
    float velocityMin = 0.5f;
    float velocityMax = 1.0f;
    float accentProbability = 0.1f;
    float accentAmount = 0.2f;
    int contourShape = 0;                          // the Generator's contour numbering
    float contourStrength = 0.0f;
    double phraseLength = 4.0;
    int motiveLength = 4;
    std::map<StyleContext, std::vector<StyleOutcome>> transitions;
};

/** A melodic shape and how well it fits. */
struct ContourFit
{
    int shape = 0;
    float strength = 0.0f;
};

/** Notes analysed by analyseNotes at most (the first ones of the list). */
inline constexpr size_t maxAnalysedNotes = 256;

/** Duration buckets: up to 0.375 beats, 0.75, 1.5, 3, and longer; each bound is the lower bucket's. */
int getDurationBucket (double lengthBeats);
/** The representative length of a bucket: 0.25, 0.5, 1, 2 or 4 beats. */
double getBucketDuration (int bucket);

/** The portrait of at most the first 256 notes of the list (in any order). */
StyleAnalysis analyseNotes (const std::vector<PatternNote>& notes);
/** The portrait of the hits of a Rhythm's active state. */
StyleAnalysis analyseRhythm (const Rhythm& rhythm);

/** Adds one observed note to a running portrait; `recent` are the notes before it, oldest first. */
void updateStyleProfile (StyleAnalysis& portrait, const PatternNote& note,
                         const std::vector<PatternNote>& recent, int contextLength);

// The steps of the analyses; each takes the notes sorted by start.
void analysePitches (const std::vector<PatternNote>& sortedNotes, StyleAnalysis& portrait);
void analyseDurations (const std::vector<PatternNote>& sortedNotes, StyleAnalysis& portrait);
void buildStyleTransitions (const std::vector<PatternNote>& sortedNotes, int contextLength, StyleAnalysis& portrait);
ContourFit detectContour (const std::vector<PatternNote>& sortedNotes);
double detectPhraseLength (const std::vector<PatternNote>& sortedNotes);

} // namespace orvel
