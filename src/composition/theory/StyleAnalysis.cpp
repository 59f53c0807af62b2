/*
 * Measures a list of notes and writes the results into one StyleAnalysis, which the steps fill in
 * turn. analyseNotes sorts a copy of the notes by start, because the gaps, spans, intervals and
 * contexts are read from neighbouring entries. It then runs the pitch, interval, duration,
 * velocity, transition, contour and phrase steps; analyseRhythm runs a smaller set. The motive
 * length comes last since it multiplies the density and the phrase length found before it.
 * updateStyleProfile feeds single notes into an existing portrait and shares mergeOutcome with the
 * batch path, so both build the same kind of transition table.
 */
#include "composition/theory/StyleAnalysis.h"

#include "composition/theory/KeyDetection.h"
#include "composition/sources/Rhythm.h"
#include "composition/theory/ScaleLibrary.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvel
{

namespace
{
// Each bound is the midpoint between two neighbouring bucket durations, e.g. (0.25 + 0.5) / 2 =
// 0.375, so there is one bound fewer than there are durations.
constexpr double bucketBounds[] = { 0.375, 0.75, 1.5, 3.0 };
constexpr double bucketDurations[] = { 0.25, 0.5, 1.0, 2.0, 4.0 };
constexpr double phraseCandidates[] = { 1.0, 2.0, 4.0, 8.0, 16.0 };
constexpr int contextForAnalysis = 2;
constexpr int shortestMotive = 2, longestMotive = 8;

// The second modulo brings negative remainders into 0..11, since the result is used as an array
// index: -1 gives -1, then 11, then 11.
int pitchClassOf (int pitch) noexcept
{
    return ((pitch % 12) + 12) % 12;
}

// Limits a leap to one octave either way, so that adding 12 gives a valid index 0..24 into the
// interval histogram.
int clampInterval (int interval) noexcept
{
    return std::clamp (interval, -12, 12);
}

void sortByStart (std::vector<PatternNote>& notes)
{
    // Notes that start together keep their list order.
    std::stable_sort (notes.begin(), notes.end(), [] (const PatternNote& a, const PatternNote& b) { return a.start < b.start; });
}

void analyseVelocities (const std::vector<PatternNote>& notes, StyleAnalysis& portrait)
{
    // Returning here keeps the portrait's default velocities and avoids dividing by a count of
    // zero.
    if (notes.empty())
        return;

    // The extremes start at the opposite ends of 0..1, so a velocity within that range replaces
    // them.
    float lowest = 1.0f, highest = 0.0f, sum = 0.0f;
    for (const auto& n : notes)
    {
        lowest = std::min (lowest, n.velocity);
        highest = std::max (highest, n.velocity);
        sum += n.velocity;
    }

    const float count = (float) notes.size();
    const float mean = sum / count;
    float squares = 0.0f;
    for (const auto& n : notes)
        squares += (n.velocity - mean) * (n.velocity - mean);
    const float deviation = std::sqrt (squares / count);

    // An accent lies more than 1.5 deviations above the mean. Nine notes at 0.5 and one at 1.0
    // give mean 0.55, deviation 0.15 and threshold 0.775: one accent, probability 0.1, amount 0.45
    // above the mean.
    const float threshold = mean + 1.5f * deviation;
    int accents = 0;
    float excess = 0.0f;
    for (const auto& n : notes)
    {
        if (n.velocity > threshold)
        {
            ++accents;
            excess += n.velocity - mean;
        }
    }

    portrait.velocityMin = lowest;
    portrait.velocityMax = highest;
    portrait.velocityMean = mean;
    portrait.velocityStdDev = deviation;
    portrait.accentProbability = (float) accents / count;
    portrait.accentAmount = accents > 0 ? excess / (float) accents : 0.0f;
}

/** Adds one continuation to a context's list: a known (pitch class, bucket) counts again and
    averages its velocity; anything else is appended. */
void mergeOutcome (StyleAnalysis& portrait, const StyleContext& context, const StyleOutcome& observed)
{
    // Indexing creates an empty list for a context not met before, so its first outcome is simply
    // appended.
    auto& outcomes = portrait.transitions[context];
    for (auto& o : outcomes)
    {
        // The interval is not compared, so the same pitch class in another octave counts as the
        // same outcome and the interval stored first stays.
        if (o.pc == observed.pc && o.db == observed.db)
        {
            ++o.cnt;
            // A running half-and-half blend, in which the newest velocity weighs as much as the
            // whole past: 0.4, 0.8, 0.8 gives 0.6, then 0.7.
            o.vel = (o.vel + observed.vel) * 0.5f;
            return;
        }
    }
    outcomes.push_back (observed);
}

int motiveLengthFor (double value, bool rounded) noexcept
{
    if (! std::isfinite (value))
        return shortestMotive;
    // Clamped before the conversion, because casting a double beyond the range of int is
    // undefined.
    const double clamped = std::clamp (value, 0.0, 1000.0);
    const int notes = rounded ? (int) std::lround (clamped) : (int) clamped;
    return std::clamp (notes, shortestMotive, longestMotive);
}

// Correlation of two equally long, non-empty lists: 1 for the same shape, -1 for its mirror image,
// whatever their scale or offset.
double pearson (const std::vector<double>& a, const std::vector<double>& b)
{
    const size_t n = a.size();
    double meanA = 0.0, meanB = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        meanA += a[i];
        meanB += b[i];
    }
    meanA /= (double) n;
    meanB /= (double) n;

    double products = 0.0, squaresA = 0.0, squaresB = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        products += (a[i] - meanA) * (b[i] - meanB);
        squaresA += (a[i] - meanA) * (a[i] - meanA);
        squaresB += (b[i] - meanB) * (b[i] - meanB);
    }

    const double denominator = std::sqrt (squaresA * squaresB);
    // A flat list has no spread and would divide by zero; it counts as uncorrelated.
    return denominator > 0.0001 ? products / denominator : 0.0;
}
} // namespace

//==============================================================================
int getDurationBucket (double lengthBeats)
{
    for (int b = 0; b < 4; ++b)
        if (! (lengthBeats > bucketBounds[b]))
            return b;
    return 4;
}

double getBucketDuration (int bucket)
{
    return bucketDurations[std::clamp (bucket, 0, 4)];
}

//==============================================================================
void analysePitches (const std::vector<PatternNote>& notes, StyleAnalysis& portrait)
{
    portrait.pitchHistogram.fill (0.0f);
    portrait.pitchMin = 127;
    portrait.pitchMax = 0;

    for (const auto& n : notes)
    {
        portrait.pitchHistogram[(size_t) pitchClassOf (n.pitch)] += 1.0f;
        portrait.pitchMin = std::min (portrait.pitchMin, (int) n.pitch);
        portrait.pitchMax = std::max (portrait.pitchMax, (int) n.pitch);
    }
    // Halving the sum gives the middle of the range and dividing by 12 its octave, done in one
    // integer division: 48 and 67 give 115 / 24 = 4.
    portrait.baseOctave = (portrait.pitchMin + portrait.pitchMax) / 24;

    const auto key = detectKey (portrait.pitchHistogram);
    portrait.detectedScale = key.scaleName;
    portrait.detectedRoot = key.root;

    float total = 0.0f;
    for (float v : portrait.pitchHistogram)
        total += v;
    // Each note added 1 to the histogram, so the total is the note count. The confidence is a
    // fixed 0.7 from two notes on, not a measure of how well the key fits.
    portrait.keyConfidence = total > 1.0f ? 0.7f : 0.0f;

    portrait.degreeWeights.clear();
    // Weights follow the order of the scale's intervals, so index 0 is the root. Notes outside the
    // scale get no weight.
    for (int interval : getScaleIntervals (portrait.detectedScale))
        portrait.degreeWeights.push_back (portrait.pitchHistogram[(size_t) pitchClassOf (portrait.detectedRoot + interval)]);

    const float largest = portrait.degreeWeights.empty() ? 0.0f
                                                         : *std::max_element (portrait.degreeWeights.begin(), portrait.degreeWeights.end());
    // Scales the strongest degree to 1, e.g. counts 4, 2, 1 become 1, 0.5, 0.25. Skipped when no
    // note hits the scale, which would divide by zero.
    if (largest > 0.0f)
        for (auto& w : portrait.degreeWeights)
            w /= largest;
}

void analyseDurations (const std::vector<PatternNote>& notes, StyleAnalysis& portrait)
{
    portrait.durationHistogram.fill (0.0f);
    if (notes.empty())
        return;

    // Needs sorted notes: the span runs from the first start to the end of the note that starts
    // last. A span of zero or less counts as one beat.
    const double span = (notes.back().start + notes.back().duration) - notes.front().start;
    portrait.noteDensity = (float) ((double) notes.size() / (span > 0.0 ? span : 1.0));

    std::array<int, 5> counts {};
    for (const auto& n : notes)
    {
        const int b = getDurationBucket (n.duration);
        portrait.durationHistogram[(size_t) b] += 1.0f;
        ++counts[(size_t) b];
    }

    // Buckets by count, largest first; equal counts keep the shorter bucket first.
    std::vector<int> order;
    for (int b = 0; b < 5; ++b)
        if (counts[(size_t) b] > 0)
            order.push_back (b);
    // Counts 2, 5, 0, 5, 1 give the order 1, 3, 0, 4, and so the common durations 0.5, 2, 0.25, 4.
    std::stable_sort (order.begin(), order.end(), [&] (int a, int b) { return counts[(size_t) a] > counts[(size_t) b]; });

    portrait.commonDurations.clear();
    portrait.durationWeights.clear();
    for (int b : order)
    {
        portrait.commonDurations.push_back (bucketDurations[b]);
        portrait.durationWeights.push_back ((float) counts[(size_t) b] / (float) notes.size());
    }

    // Four notes per beat or more give 1, two give 0.5, and 0.8 or fewer stay at the floor of 0.2.
    portrait.noteProbability = std::clamp (portrait.noteDensity * 0.25f, 0.2f, 1.0f);
    portrait.restProbability = 1.0f - portrait.noteProbability;
}

// Slides a window of k notes over the list and records the note after it. Existing transitions are
// not cleared, so results add up; a list of k notes or fewer adds nothing.
void buildStyleTransitions (const std::vector<PatternNote>& notes, int contextLength, StyleAnalysis& portrait)
{
    const int k = std::max (contextLength, 1);
    const int n = (int) notes.size();

    for (int i = k; i < n; ++i)
    {
        StyleContext context;
        for (int j = i - k; j < i; ++j)
            context.pitchClasses.push_back (pitchClassOf (notes[(size_t) j].pitch));
        // With a context of one note, the first pass has just one earlier note and so no interval
        // yet.
        context.lastInterval = i >= 2 ? clampInterval (notes[(size_t) i - 1].pitch - notes[(size_t) i - 2].pitch) : 0;
        context.durationBucket = getDurationBucket (notes[(size_t) i - 1].duration);

        const auto& next = notes[(size_t) i];
        StyleOutcome observed;
        observed.pc = pitchClassOf (next.pitch);
        observed.iv = next.pitch - notes[(size_t) i - 1].pitch;
        observed.db = getDurationBucket (next.duration);
        observed.vel = next.velocity;
        observed.cnt = 1;
        mergeOutcome (portrait, context, observed);
    }
}

ContourFit detectContour (const std::vector<PatternNote>& notes)
{
    const size_t n = notes.size();
    if (n < 3)
        return {};

    int lowest = notes.front().pitch, highest = lowest;
    for (const auto& note : notes)
    {
        lowest = std::min (lowest, (int) note.pitch);
        highest = std::max (highest, (int) note.pitch);
    }
    if (lowest == highest)
        return {};

    // Pitches are scaled to 0..1 and placed by note index, not by time. The equal-pitch exit above
    // keeps this division from being by zero.
    std::vector<double> c (n), x (n), t (n);
    for (size_t i = 0; i < n; ++i)
    {
        c[i] = (double) (notes[i].pitch - lowest) / (double) (highest - lowest);
        x[i] = (double) i / (double) (n - 1);
    }

    // Being constexpr lets the lambdas below read it without a capture, which they need to convert
    // to plain function pointers.
    constexpr double pi = juce::MathConstants<double>::pi;
    struct Shape
    {
        int number;
        double (*curve) (double);
    };
    // Rise, fall, arch, valley and one full sine wave. Number 5 has no curve here; it is given
    // further down to lines that move without fitting a curve.
    const Shape shapes[] = {
        { 1, [] (double v) { return v; } },
        { 2, [] (double v) { return 1.0 - v; } },
        { 3, [] (double v) { return std::sin (pi * v); } },
        { 4, [] (double v) { return 1.0 - std::sin (pi * v); } },
        { 6, [] (double v) { return 0.5 + 0.5 * std::sin (2.0 * pi * v); } },
    };

    // A curve must correlate above 0.3 to count, and a later one must beat the best so far.
    // Pitches 60, 67, 60 become 0, 1, 0 and match the arch with about 1.
    double best = 0.3;
    int shape = 0;
    for (const auto& s : shapes)
    {
        for (size_t i = 0; i < n; ++i)
            t[i] = s.curve (x[i]);
        const double r = pearson (c, t);
        if (r > best)
        {
            best = r;
            shape = s.number;
        }
    }

    // Average step between neighbours as a share of the full pitch range.
    double movement = 0.0;
    for (size_t i = 1; i < n; ++i)
        movement += std::abs (c[i] - c[i - 1]);
    movement /= (double) (n - 1);

    if (shape == 0 && movement > 0.15)
        return { 5, (float) std::min (1.0, 2.0 * movement) };

    // When no curve fits and the movement is small, this returns shape 0 with the starting value
    // 0.3 as strength.
    return { shape, (float) best };
}

double detectPhraseLength (const std::vector<PatternNote>& notes)
{
    const size_t n = notes.size();
    if (n < 3)
        return 4.0;

    double gapSum = 0.0;
    for (size_t i = 1; i < n; ++i)
        gapSum += notes[i].start - notes[i - 1].start;
    // A new phrase begins where the distance between starts exceeds 1.8 times the average. Starts
    // 0, 1, 2, 3, 8, 9, 10, 11 average 11 / 7, so the threshold is about 2.83 and the step of 5
    // splits them; with one-beat notes both phrases last 4 beats.
    const double threshold = 1.8 * gapSum / (double) (n - 1);

    std::vector<double> phrases;
    double phraseStart = notes.front().start;
    for (size_t i = 1; i < n; ++i)
    {
        if (notes[i].start - notes[i - 1].start > threshold)
        {
            phrases.push_back (notes[i - 1].start + notes[i - 1].duration - phraseStart);
            phraseStart = notes[i].start;
        }
    }
    // Closes the last phrase, which no gap follows; the list is therefore never empty when the
    // median is taken.
    phrases.push_back (notes.back().start + notes.back().duration - phraseStart);

    std::sort (phrases.begin(), phrases.end());
    // The median, or the upper of the two middle values for an even count, so one odd phrase
    // hardly matters.
    const double typical = phrases[phrases.size() / 2];

    double snapped = 4.0, nearest = std::numeric_limits<double>::infinity();
    for (double candidate : phraseCandidates)
    {
        const double distance = std::abs (typical - candidate);
        // Strictly nearer, so a tie goes to the shorter candidate: 3 beats snaps to 2, not 4.
        if (distance < nearest)
        {
            nearest = distance;
            snapped = candidate;
        }
    }
    // With a NaN length no comparison succeeds and the distance stays infinite, so the default of
    // 4 is used.
    return nearest < 999.0 ? snapped : 4.0;
}

//==============================================================================
StyleAnalysis analyseNotes (const std::vector<PatternNote>& notes)
{
    StyleAnalysis portrait;
    if (notes.empty())
        return portrait;

    // The cut comes before the sort, so it keeps the first entries in list order, which need not
    // be the earliest in time.
    std::vector<PatternNote> sorted (notes.begin(), notes.begin() + (std::ptrdiff_t) std::min (notes.size(), maxAnalysedNotes));
    sortByStart (sorted);

    analysePitches (sorted, portrait);

    portrait.intervalHistogram.fill (0.0f);
    const size_t n = sorted.size();
    if (n >= 2)
    {
        float sizes = 0.0f;
        int stepwise = 0;
        for (size_t i = 1; i < n; ++i)
        {
            const int interval = sorted[i].pitch - sorted[i - 1].pitch;
            // The histogram gathers leaps beyond an octave in its end slots, while the mean below
            // uses their full size.
            portrait.intervalHistogram[(size_t) (clampInterval (interval) + 12)] += 1.0f;
            sizes += (float) std::abs (interval);
            // Repeated notes count as stepwise too, along with moves of one or two semitones.
            stepwise += std::abs (interval) < 3 ? 1 : 0;
        }
        portrait.stepwiseRatio = (float) stepwise / (float) (n - 1);
        portrait.meanInterval = sizes / (float) (n - 1);
    }

    analyseDurations (sorted, portrait);
    analyseVelocities (sorted, portrait);
    buildStyleTransitions (sorted, contextForAnalysis, portrait);

    const auto contour = detectContour (sorted);
    portrait.contourShape = contour.shape;
    portrait.contourStrength = contour.strength;

    portrait.phraseLength = detectPhraseLength (sorted);
    // The number of notes in half a phrase: a density of 2 over 4 beats gives 4. Must follow the
    // duration and phrase steps.
    portrait.motiveLength = motiveLengthFor ((double) portrait.noteDensity * portrait.phraseLength * 0.5, true);
    return portrait;
}

// Interval, transition and contour fields keep their defaults here, there is no limit on the
// number of notes, and the motive length is truncated instead of rounded: 3.5 gives 3.
StyleAnalysis analyseRhythm (const Rhythm& rhythm)
{
    auto notes = rhythm.getActiveStateNotes();
    StyleAnalysis portrait;
    if (notes.empty())
        return portrait;

    sortByStart (notes);
    analyseDurations (notes, portrait);
    analyseVelocities (notes, portrait);
    analysePitches (notes, portrait);
    portrait.phraseLength = detectPhraseLength (notes);
    portrait.motiveLength = motiveLengthFor ((double) portrait.noteDensity * portrait.phraseLength * 0.5, false);
    return portrait;
}

// Touches the histograms, pitch range, mean velocity and transitions; key, density, contour and
// phrase fields stay as they were.
void updateStyleProfile (StyleAnalysis& portrait, const PatternNote& note, const std::vector<PatternNote>& recent, int contextLength)
{
    portrait.pitchHistogram[(size_t) pitchClassOf (note.pitch)] += 1.0f;
    // Each note moves the mean by 5 percent of its distance: 0.8 followed by a note at 1.0 gives
    // 0.81.
    portrait.velocityMean = 0.95f * portrait.velocityMean + 0.05f * note.velocity;
    portrait.pitchMin = std::min (portrait.pitchMin, (int) note.pitch);
    portrait.pitchMax = std::max (portrait.pitchMax, (int) note.pitch);
    portrait.durationHistogram[(size_t) getDurationBucket (note.duration)] += 1.0f;

    // Zero is allowed here and gives a context without pitch classes. To reach the entries made by
    // analyseNotes the length must be 2, since the pitch class lists are part of the key.
    const size_t k = (size_t) std::max (contextLength, 0);
    // With too few earlier notes the transition is skipped, but the statistics above have already
    // counted the note.
    if (recent.size() < k)
        return;

    StyleContext context;
    for (size_t j = recent.size() - k; j < recent.size(); ++j)
        context.pitchClasses.push_back (pitchClassOf (recent[j].pitch));
    context.lastInterval = recent.size() >= 2 ? clampInterval (recent.back().pitch - recent[recent.size() - 2].pitch) : 0;
    context.durationBucket = recent.empty() ? 0 : getDurationBucket (recent.back().duration);

    StyleOutcome observed;
    observed.pc = pitchClassOf (note.pitch);
    // The list can be empty at this point only with a context length of zero; the guards then
    // avoid reading a last note.
    observed.iv = recent.empty() ? 0 : note.pitch - recent.back().pitch;
    observed.db = getDurationBucket (note.duration);
    observed.vel = note.velocity;
    observed.cnt = 1;
    mergeOutcome (portrait, context, observed);
}

} // namespace orvel
