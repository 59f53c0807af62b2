/*
 * Plays a text pattern as a modulation value. Setting the text parses it into a tree with a
 * matching query workspace, and each advance places the inherited beat in a pattern cycle, queries
 * the tree there and smooths the result. The tree and workspace are shared between setting and
 * playing, so both are touched only under treeLock.
 */
#include "composition/modulation/MiniNotationSource.h"

#include "composition/livecode/MiniNotationParser.h"
#include "composition/livecode/PatternQuery.h"
#include "composition/modulation/ModSourceMaths.h"
#include "base/TreeValues.h"

namespace orvel
{

MiniNotationSource::MiniNotationSource() : ModSource (miniNotationKind)
{
    // Reserved up front so that a query of up to that many events need not grow the vector while
    // advance holds the lock.
    scratchEvents.reserve ((size_t) mininotation::maxEventsPerQuery);
}

MiniNotationSource::~MiniNotationSource() = default;

void MiniNotationSource::setRate (float cyclesPerBeat) noexcept
{
    if (std::isfinite (cyclesPerBeat))
        rate.store (cyclesPerBeat, std::memory_order_relaxed);
}

void MiniNotationSource::setSmoothing (float amount) noexcept
{
    if (std::isfinite (amount))
        smoothing.store (amount, std::memory_order_relaxed);
}

float MiniNotationSource::getEffectiveRate() const noexcept
{
    return modmaths::clampSetting ((double) getRate() + rateOffset, minRate, maxRate);
}

// The length is in beats: 2 cycles per beat gives 0.5. The fallback of 1 keeps positionAt from
// dividing by zero or a negative length.
double MiniNotationSource::getCycleLength() const noexcept
{
    const double length = 1.0 / (double) getEffectiveRate();
    return length > 0.0 ? length : 1.0;
}

void MiniNotationSource::setPatternText (const juce::String& text)
{
    patternText = text;
    reparse();
}

// Parsing and building happen before the lock is taken, so advance can only be held up by two
// pointer swaps. Empty text swaps in null and silences the source.
void MiniNotationSource::reparse()
{
    mininotation::PatternNode::Ptr newTree;
    std::unique_ptr<mininotation::QueryWorkspace> newWorkspace;
    if (patternText.isNotEmpty())
    {
        auto result = mininotation::parsePattern (patternText);
        // Text that does not parse leaves the previous pattern playing, although patternText
        // already holds the new text.
        if (! result.succeeded())
            return;
        newTree = std::move (result.root);
        newWorkspace = std::make_unique<mininotation::QueryWorkspace> (newTree.get());
    }

    {
        const juce::SpinLock::ScopedLockType lock (treeLock);
        // The workspace is built from this very tree, so the two must change together under one
        // lock.
        std::swap (tree, newTree);
        std::swap (treeWorkspace, newWorkspace);
    }
    // newTree and newWorkspace now hold the old pattern, released here outside the lock.
}

bool MiniNotationSource::hasPattern() const noexcept
{
    const juce::SpinLock::ScopedLockType lock (treeLock);
    return tree != nullptr;
}

void MiniNotationSource::positionAt (double transportBeat) noexcept
{
    // Negative beats and NaN both fail the comparison and become 0. With a cycle of 4 beats, beat
    // 9 lies at 2.25, in cycle 2.
    position = transportBeat > 0.0 ? transportBeat : 0.0;
    // The query takes an int cycle: far positions hold the last one instead of overflowing.
    const auto c = modmaths::floorToInt64Saturated (position / getCycleLength());
    cycle = (int) juce::jlimit ((std::int64_t) 0, (std::int64_t) std::numeric_limits<int>::max(), c);
}

void MiniNotationSource::advance (double deltaSeconds)
{
    // The place in the pattern comes from the absolute beat; deltaSeconds drives only the glide. A
    // rate change therefore moves the place at once: beat 8 is in cycle 8 at rate 1 and cycle 16
    // at rate 2.
    positionAt (beat);
    const double length = getCycleLength();
    {
        // Held for the whole query, so reparse cannot swap out and release the tree while it is
        // being read.
        const juce::SpinLock::ScopedLockType lock (treeLock);
        rawValue = tree != nullptr ? mininotation::valueAt (*tree, cycle, length, position, scratchEvents, treeWorkspace.get()) : 0.0f;
    }
    // A value that is not finite would otherwise enter the glide, which builds on its own previous
    // output.
    if (! std::isfinite (rawValue))
        rawValue = 0.0f;

    const float s = getSmoothing();
    value = s < 0.001f ? rawValue : modmaths::glideTowards (value, rawValue, deltaSeconds, 0.1 * (double) s);
}

void MiniNotationSource::syncToTransport (double newBeat, double newTempo) noexcept
{
    tempo = newTempo;
    positionAt (newBeat);
}

void MiniNotationSource::reset()
{
    position = 0.0;
    cycle = 0;
    value = rawValue = 0.0f;
}

std::vector<ModSource::SourceParam> MiniNotationSource::getModulatableSourceParams() const
{
    return { { "rate", "Rate", minRate, maxRate, 1.0f, [this] { return getRate(); } } };
}

void MiniNotationSource::addSourceParamModulation (const juce::String& paramId, float amount)
{
    if (paramId == "rate" && std::isfinite (amount))
        rateOffset += amount;
}

juce::ValueTree MiniNotationSource::toValueTree() const
{
    auto t = ModSource::toValueTree();
    t.setProperty ("sourceType", getSourceTypeName (miniNotationKind), nullptr);
    t.setProperty ("patternText", patternText, nullptr);
    t.setProperty ("rate", (double) getRate(), nullptr);
    t.setProperty ("smoothing", (double) getSmoothing(), nullptr);
    return t;
}

void MiniNotationSource::fromValueTree (const juce::ValueTree& t)
{
    ModSource::fromValueTree (t);
    setRate (readTreeFloat (t, "rate", 1.0f));
    setSmoothing (readTreeFloat (t, "smoothing", 0.0f));
    // This goes through the parser, so loading rebuilds the tree from the saved text; the tree
    // itself is not saved.
    setPatternText (readTreeString (t, "patternText", {}));
}

} // namespace orvel
