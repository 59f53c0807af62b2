/*
 * Holds fixed tables of chord moves and progressions, and places chords within a pitch range. The
 * tables are function-local statics that are filled on first use and then only read. Degrees count
 * from 1 in both tables, and a degree or index outside them gets a fixed fallback. Voice leading
 * does not use the tables: it takes a root pitch and semitone offsets, and a caller that passes in
 * the last result gets small movements from chord to chord.
 */
#include "composition/theory/ChordProgressions.h"

#include <algorithm>
#include <cstdlib>

namespace orvel
{

std::vector<ChordTransition> getChordTransitions (int currentDegree, bool minor)
{
    using Row = std::vector<ChordTransition>;

    // Row n - 1 holds the moves away from degree n, so the order of the rows matters. No row here
    // or in the minor table lists its own degree, so the current chord is not offered again.
    static const Row majorRows[7] = {
        { { 4, 0.25f }, { 5, 0.25f }, { 6, 0.2f }, { 2, 0.15f }, { 3, 0.15f } },
        { { 5, 0.4f }, { 7, 0.25f }, { 4, 0.2f }, { 1, 0.15f } },
        { { 6, 0.35f }, { 4, 0.25f }, { 2, 0.2f }, { 1, 0.2f } },
        { { 5, 0.35f }, { 1, 0.25f }, { 2, 0.2f }, { 7, 0.2f } },
        { { 1, 0.5f }, { 6, 0.2f }, { 4, 0.15f }, { 3, 0.15f } },
        { { 2, 0.3f }, { 4, 0.25f }, { 5, 0.25f }, { 1, 0.2f } },
        { { 1, 0.5f }, { 3, 0.25f }, { 6, 0.15f }, { 5, 0.1f } },
    };

    static const Row minorRows[7] = {
        { { 4, 0.3f }, { 5, 0.25f }, { 6, 0.2f }, { 3, 0.15f }, { 7, 0.1f } },
        { { 5, 0.4f }, { 7, 0.3f }, { 1, 0.2f }, { 4, 0.1f } },
        { { 4, 0.3f }, { 6, 0.3f }, { 1, 0.2f }, { 7, 0.2f } },
        { { 5, 0.35f }, { 1, 0.25f }, { 7, 0.2f }, { 2, 0.2f } },
        { { 1, 0.5f }, { 6, 0.2f }, { 4, 0.2f }, { 7, 0.1f } },
        { { 4, 0.3f }, { 5, 0.25f }, { 2, 0.25f }, { 7, 0.2f } },
        { { 1, 0.4f }, { 3, 0.3f }, { 6, 0.2f }, { 4, 0.1f } },
    };

    static const Row fallbackRow = { { 1, 0.5f }, { 4, 0.25f }, { 5, 0.25f } };

    if (currentDegree < 1 || currentDegree > 7)
        return fallbackRow;
    return (minor ? minorRows : majorRows)[currentDegree - 1];
}

const std::vector<ProgressionTemplate>& getProgressionTemplates()
{
    // Built once; concurrent first callers wait for the one initialisation.
    static const std::vector<ProgressionTemplate> templates = {
        { "I-IV-V-I", { 1, 4, 5, 1 } },
        { "I-V-vi-IV", { 1, 5, 6, 4 } },
        { "ii-V-I", { 2, 5, 1, 1 } },
        { "12-bar Blues", { 1, 1, 1, 1, 4, 4, 1, 1, 5, 4, 1, 5 } },
        { "Andalusian", { 6, 5, 4, 3 } },
        { "I-vi-IV-V", { 1, 6, 4, 5 } },
        { "vi-IV-I-V", { 6, 4, 1, 5 } },
        { "I-IV-vi-V", { 1, 4, 6, 5 } },
    };
    return templates;
}

const ProgressionTemplate& getProgressionTemplate (int index)
{
    const auto& templates = getProgressionTemplates();
    if (index < 0 || index >= (int) templates.size())
        return templates.front();
    return templates[(size_t) index];
}

std::vector<int> voiceLeadChord (const std::vector<int>& previousVoicing, int root, const ChordSpec& chord,
                                 int lowest, int highest)
{
    std::vector<int> voicing;
    if (chord.intervals.empty())
        return voicing;

    voicing.reserve (chord.intervals.size());

    if (previousVoicing.empty())
    {
        for (auto interval : chord.intervals)
        {
            int p = root + interval;
            // Rounds the gap up to whole octaves: with lowest 48, a tone at 40 is 8 short, (8 +
            // 11) / 12 gives 1, and it lands on 52.
            if (p < lowest)
                p += 12 * ((lowest - p + 11) / 12);
            // Folds into the octave that ends at highest and keeps the pitch class: with highest
            // 60, a tone at 64 becomes 49 + 3 = 52.
            if (p > highest)
                p = highest - 11 + (p - highest - 1) % 12;
            voicing.push_back (p);
        }
        return voicing;
    }

    const auto distanceToPrevious = [&previousVoicing] (int candidate)
    {
        // front() needs a non-empty voicing, which the early return above ensures.
        int nearest = std::abs (candidate - previousVoicing.front());
        for (auto note : previousVoicing)
            nearest = std::min (nearest, std::abs (candidate - note));
        return nearest;
    };

    for (auto interval : chord.intervals)
    {
        const int p = root + interval;
        int chosen = p;
        int bestScore = 999;

        // Candidates rise and only a smaller score replaces the choice, so the lower octave wins a
        // tie.
        for (const int candidate : { p - 12, p, p + 12, p + 24 })
        {
            if (candidate < lowest || candidate > highest)
                continue;

            const int score = distanceToPrevious (candidate);
            if (score < bestScore)
            {
                bestScore = score;
                chosen = candidate;
            }
        }
        voicing.push_back (chosen);
    }

    // Tones are chosen independently and can cross: after 60, 64, 67, a chord on 65 with intervals
    // 0, 4, 7 gives 65, 69, 60 in a wide enough range, which sorts to 60, 65, 69.
    std::sort (voicing.begin(), voicing.end());
    return voicing;
}

} // namespace orvel
