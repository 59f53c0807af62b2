#!/usr/bin/env python3
"""Independent key finding for the key detection tests.

Reads lines "scale<TAB>name<TAB>intervals" (the whole scale library, in any order) and
"hist<TAB>12 numbers" from the input file, and writes one line "name<TAB>root" per histogram.

Krumhansl-Schmuckler key finding with the Krumhansl-Kessler profiles: correlate the normalised
histogram with the major and minor profile at every root, then let a scale of at most nine notes
(other than Major, Minor and Chromatic; weights 2 on the tonic, 1.5 on the fifth, 1 on its other
notes) win when it beats the best by more than 0.05. Scores are compared as exact numbers: two
scores closer than 1e-5 count as equal, so ties go to the earlier candidate.
"""

import sys

import numpy as np

MAJOR = np.array([6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88])
MINOR = np.array([6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17])
EPS = 1e-5


def correlate(hist, profile, root):
    rotated = np.roll(hist, -root)          # rotated[k] = hist[(root + k) % 12]
    dh = rotated - rotated.mean()
    dp = profile - profile.mean()
    denominator = np.sqrt((dh * dh).sum() * (dp * dp).sum())
    return float((dh * dp).sum() / denominator) if denominator > 1e-4 else 0.0


def template(intervals):
    t = np.zeros(12)
    for i in intervals:
        t[i] = 2.0 if i == 0 else (1.5 if i == 7 else 1.0)
    return t


def detect(hist, scales):
    total = hist.sum()
    if not total >= 1.0:
        return "Major", 0
    hist = hist / total

    best, result = -2.0, ("Major", 0)
    for root in range(12):
        for name, profile in (("Major", MAJOR), ("Minor", MINOR)):
            score = correlate(hist, profile, root)
            if score > best + EPS:
                best, result = score, (name, root)

    threshold = best + 0.05
    for name in sorted(scales, key=lambda n: n.encode("utf-8")):
        intervals = scales[name]
        if name in ("Major", "Minor", "Chromatic") or len(intervals) > 9:
            continue
        t = template(intervals)
        for root in range(12):
            score = correlate(hist, t, root)
            if score > threshold + EPS and score > best + EPS:
                best, result = score, (name, root)
    return result


def main():
    scales, histograms = {}, []
    with open(sys.argv[1], encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if fields[0] == "scale":
                scales[fields[1]] = [int(x) for x in fields[2].split()]
            elif fields[0] == "hist":
                histograms.append(np.array([float(x) for x in fields[1].split()]))

    with open(sys.argv[2], "w", encoding="utf-8") as out:
        for hist in histograms:
            name, root = detect(hist, scales)
            out.write(f"{name}\t{root}\n")


if __name__ == "__main__":
    main()
