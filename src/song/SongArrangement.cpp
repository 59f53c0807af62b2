/*
 * Edits, queries, saves and loads an ordered list of song sections. Each edit changes the list or
 * the flags inside a block that holds the edit lock, and calls the change callback only after that
 * block has released it. Edits of the list, apart from emptying it, run normaliseUnlocked before
 * the lock goes, so a reader holding the lock finds bounded values and start bars that follow on
 * from each other. The queries and toValueTree take no lock themselves. Loading builds a separate
 * list first and then passes through the same normalising step.
 */
#include "song/SongArrangement.h"

#include "base/TreeValues.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace orvel
{

namespace SongArrangementKeys
{
const juce::Identifier tree ("SongArrangement");
const juce::Identifier section ("Section");
const juce::Identifier enabled ("enabled");
const juce::Identifier loopEnabled ("loopEnabled");
const juce::Identifier id ("id");
const juce::Identifier name ("name");
const juce::Identifier startBar ("startBar");
const juce::Identifier lengthBars ("lengthBars");
const juce::Identifier sceneIndex ("sceneIndex");
const juce::Identifier crossfadeBeats ("crossfadeBeats");
const juce::Identifier randomSeed ("randomSeed");
const juce::Identifier energy ("energy");
const juce::Identifier roleId ("roleId");
const juce::Identifier repeats ("repeats");
const juce::Identifier muted ("muted");
const juce::Identifier followMode ("followMode");
const juce::Identifier followTarget ("followTarget");
const juce::Identifier followChance ("followChance");
} // namespace SongArrangementKeys

namespace
{
/** Holds the arrangement's edit lock, when it has one, for the length of an edit. */
struct ArrangementEditScope
{
    explicit ArrangementEditScope (juce::CriticalSection* lock) : held (lock)
    {
        if (held != nullptr)
            held->enter();
    }
    ~ArrangementEditScope()
    {
        if (held != nullptr)
            held->exit();
    }
    ArrangementEditScope (const ArrangementEditScope&) = delete;
    ArrangementEditScope& operator= (const ArrangementEditScope&) = delete;

    // Copied once at construction, so the destructor releases the same lock that was entered, even
    // if setEditLock changes the arrangement's pointer meanwhile.
    juce::CriticalSection* held;
};

/** An int read from a tree, clamped to the int range rather than falling back when it is huge. */
int readArrangementInt (const juce::ValueTree& tree, const juce::Identifier& key, int fallback)
{
    return readClampedInt (tree, key, fallback, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

juce::Uuid parseArrangementId (const juce::String& text)
{
    // Empty text gives the null id, which indexOfSection never matches, so a section saved without
    // a follow target loads as having none.
    return text.isEmpty() ? juce::Uuid::null() : juce::Uuid (text);
}
} // namespace

//==============================================================================
void SongArrangement::addSection (Section section)
{
    {
        const ArrangementEditScope scope (editLock);
        // A refused add returns before changed(), so the callback does not run for it; the scope's
        // destructor still releases the lock on this path.
        if ((int) sections.size() >= maxSections)
            return;
        sections.push_back (std::move (section));
        // Replaces whatever startBar the caller passed: appended after lengths 8 and 4, the new
        // section starts at bar 12.
        normaliseUnlocked();
    }
    changed();
}

void SongArrangement::setSection (int index, Section section)
{
    {
        const ArrangementEditScope scope (editLock);
        if (! juce::isPositiveAndBelow (index, (int) sections.size()))
            return;
        sections[(size_t) index] = std::move (section);
        // A different length here moves the start of the sections behind it, so the whole list is
        // normalised and not just this entry.
        normaliseUnlocked();
    }
    changed();
}

void SongArrangement::removeSection (int index)
{
    {
        const ArrangementEditScope scope (editLock);
        if (! juce::isPositiveAndBelow (index, (int) sections.size()))
            return;
        sections.erase (sections.begin() + index);
        // Closes the gap: lengths 8, 4, 8 start at 0, 8, 12, and removing the middle one leaves
        // starts 0 and 8. A followTarget naming the removed id is left as it is, and
        // indexOfSection then gives -1 for it.
        normaliseUnlocked();
    }
    changed();
}

void SongArrangement::clear()
{
    {
        const ArrangementEditScope scope (editLock);
        // Only the list and the two flags are reset; the edit lock and the callback stay
        // installed.
        sections.clear();
        enabled = false;
        loopEnabled = false;
    }
    changed();
}

void SongArrangement::setEnabled (bool shouldBeEnabled)
{
    {
        const ArrangementEditScope scope (editLock);
        enabled = shouldBeEnabled;
    }
    changed();
}

void SongArrangement::setLoopEnabled (bool shouldLoop)
{
    {
        const ArrangementEditScope scope (editLock);
        loopEnabled = shouldLoop;
    }
    changed();
}

void SongArrangement::normaliseSections()
{
    {
        const ArrangementEditScope scope (editLock);
        normaliseUnlocked();
    }
    changed();
}

void SongArrangement::changed()
{
    if (onChanged != nullptr)
        onChanged();
}

// Expects the caller to hold the edit lock, if there is one. It neither locks nor notifies, so an
// edit can run it as its last step and report the change once.
void SongArrangement::normaliseUnlocked()
{
    // Cannot overflow an int: 64 sections of 1048576 bars add up to 67108864.
    int runningBar = 0;
    for (auto& s : sections)
    {
        s.lengthBars = std::clamp (s.lengthBars, 1, maxBars);
        s.repeats = std::clamp (s.repeats, 1, maxBars);
        // Negating the whole test sends NaN, both infinities and negative values to 0 in one
        // branch.
        if (! (std::isfinite (s.crossfadeBeats) && s.crossfadeBeats > 0.0))
            s.crossfadeBeats = 0.0;
        // std::clamp would let NaN through, because its comparisons are false for it, so
        // finiteness is tested first. Either infinity therefore becomes 1, not the nearer bound.
        s.followChance = std::isfinite (s.followChance) ? std::clamp (s.followChance, 0.0f, 1.0f) : 1.0f;
        // The energy becomes the conductor's target: kept within 0..1.
        s.energy = std::isfinite (s.energy) ? std::clamp (s.energy, 0.0f, 1.0f) : 0.5f;
        // Taken before the section's own length is added, so the first one starts at 0. Repeats do
        // not count: 4 bars with 3 repeats move the next start by 4, not 12.
        s.startBar = runningBar;
        runningBar += s.lengthBars;
    }
}

//==============================================================================
const SongArrangement::Section* SongArrangement::getSection (int index) const noexcept
{
    // The pointer leads into the vector's storage, so it must not be kept across an edit that
    // adds, removes or reloads sections.
    return juce::isPositiveAndBelow (index, (int) sections.size()) ? &sections[(size_t) index] : nullptr;
}

int SongArrangement::indexOfSection (const juce::Uuid& id) const noexcept
{
    if (id.isNull())
        return -1;
    for (size_t i = 0; i < sections.size(); ++i)
        if (sections[i].id == id)
            return (int) i;
    return -1;
}

bool SongArrangement::isPlainSequence() const noexcept
{
    if (loopEnabled)
        return false;
    // An empty list counts as plain. The enabled flag and followChance play no part in the answer.
    return std::none_of (sections.begin(), sections.end(), [] (const Section& s)
    {
        return s.muted || s.repeats != 1 || s.followMode != 0;
    });
}

int SongArrangement::firstUnmutedSection() const noexcept
{
    for (size_t i = 0; i < sections.size(); ++i)
        if (! sections[i].muted)
            return (int) i;
    return -1;
}

std::int64_t SongArrangement::getTotalBars() const noexcept
{
    // Each section counts once, muted or not and whatever its repeats, so this is the written
    // length and not the played one.
    std::int64_t total = 0;
    for (const auto& s : sections)
        total += s.lengthBars;
    return total;
}

double SongArrangement::getTotalBeats (int beatsPerBar) const noexcept
{
    return (double) beatsPerBar * (double) getTotalBars();
}

double SongArrangement::getTotalSeconds (int beatsPerBar, double tempo) const noexcept
{
    // The negated form also catches a NaN tempo. For 32 bars of 4 beats at tempo 120 the result is
    // 128 * 60 / 120 = 64 seconds.
    if (! (tempo > 0.0))
        return 0.0;
    return (double) beatsPerBar * (double) getTotalBars() * 60.0 / tempo;
}

int SongArrangement::sectionIndexAtBar (int bar) const noexcept
{
    // With lengths 8 and 4, bar 7 gives 0, bar 8 gives 1, and bar 12 gives -1, as does a negative
    // bar. The end is summed in 64 bits so that the addition cannot overflow.
    for (size_t i = 0; i < sections.size(); ++i)
        if (sections[i].startBar <= bar && (std::int64_t) sections[i].startBar + sections[i].lengthBars > bar)
            return (int) i;
    return -1;
}

//==============================================================================
juce::ValueTree SongArrangement::toValueTree() const
{
    namespace K = SongArrangementKeys;
    juce::ValueTree tree (K::tree);
    // No undo manager is passed here or below: the tree is a fresh snapshot, so filling it is not
    // an undoable step.
    tree.setProperty (K::enabled, enabled, nullptr);
    tree.setProperty (K::loopEnabled, loopEnabled, nullptr);

    for (const auto& s : sections)
    {
        juce::ValueTree child (K::section);
        child.setProperty (K::id, s.id.toDashedString(), nullptr);
        child.setProperty (K::name, s.name, nullptr);
        child.setProperty (K::startBar, s.startBar, nullptr);
        child.setProperty (K::lengthBars, s.lengthBars, nullptr);
        child.setProperty (K::sceneIndex, s.sceneIndex, nullptr);
        child.setProperty (K::crossfadeBeats, s.crossfadeBeats, nullptr);
        // juce::var takes a juce::int64, which on some platforms is a different type from
        // std::int64_t of the same width, hence the cast.
        child.setProperty (K::randomSeed, (juce::int64) s.randomSeed, nullptr);
        child.setProperty (K::energy, (double) s.energy, nullptr);
        child.setProperty (K::roleId, s.roleId, nullptr);
        child.setProperty (K::repeats, s.repeats, nullptr);
        child.setProperty (K::muted, s.muted, nullptr);
        child.setProperty (K::followMode, s.followMode, nullptr);
        child.setProperty (K::followTarget, s.followTarget.toDashedString(), nullptr);
        child.setProperty (K::followChance, (double) s.followChance, nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

void SongArrangement::fromValueTree (const juce::ValueTree& tree)
{
    namespace K = SongArrangementKeys;
    if (! tree.hasType (K::tree))
        return;

    // Read into a fresh list first, then swap it in under the lock in one step.
    std::vector<Section> read;
    for (const auto& child : tree)
    {
        // Counts accepted sections only, so children of another type are skipped without using up
        // one of the 64 places.
        if ((int) read.size() >= maxSections)
            break;
        if (! child.hasType (K::section))
            continue;

        Section s;
        // A section saved without an id keeps the random one it was constructed with, so it can
        // still be found and targeted.
        if (const auto idText = readTreeString (child, K::id); idText.isNotEmpty())
            s.id = parseArrangementId (idText);
        s.name = readTreeString (child, K::name);
        // Has no lasting effect: normaliseUnlocked recomputes it below from the lengths, so a
        // stale saved start cannot leave gaps or overlaps.
        s.startBar = readArrangementInt (child, K::startBar, 0);
        s.lengthBars = readArrangementInt (child, K::lengthBars, 8);
        s.sceneIndex = readArrangementInt (child, K::sceneIndex, -1);
        s.crossfadeBeats = readTreeDouble (child, K::crossfadeBeats, 0.0);
        s.randomSeed = readTreeInt64 (child, K::randomSeed, 0);
        s.energy = readTreeFloat (child, K::energy, 0.5f);
        s.roleId = readArrangementInt (child, K::roleId, -1);
        s.repeats = std::max (1, readArrangementInt (child, K::repeats, 1));
        s.muted = readTreeBool (child, K::muted, false);
        s.followMode = readArrangementInt (child, K::followMode, 0);
        s.followChance = readClampedFloat (child, K::followChance, 1.0f, 0.0f, 1.0f);
        s.followTarget = parseArrangementId (readTreeString (child, K::followTarget));
        read.push_back (std::move (s));
    }

    {
        const ArrangementEditScope scope (editLock);
        enabled = readTreeBool (tree, K::enabled, false);
        loopEnabled = readTreeBool (tree, K::loopEnabled, false);
        sections.swap (read);
        normaliseUnlocked();
    }
    // The old list is freed when `read` goes, after the lock is released.
    changed();
}

} // namespace orvel
