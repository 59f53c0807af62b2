/*
 * Converts the mastering settings between a MasteringState record and a juce::ValueTree, and
 * upgrades version-1 trees. Writing sanitises the record, puts chain-wide values on the root and
 * adds one child per module. Reading checks type and version, lays the stored values over
 * defaultState() and sanitises the result, so missing properties fall back to defaults and bad
 * ones are repaired at the end. A version-1 tree has to pass through migrateMasteringChain before
 * stateFromValueTree accepts it.
 */
#include "mastering/MasteringChainTree.h"

#include <cmath>
#include <limits>

namespace orvel::mastering
{

namespace
{
const juce::Identifier chainType ("MasteringChain");
const juce::Identifier engineVersionKey ("engineVersion");
const juce::Identifier qualityKey ("quality");
const juce::Identifier globalBypassedKey ("globalBypassed");
const juce::Identifier inputGainDbKey ("inputGainDb");
const juce::Identifier orderKey ("order");
const juce::Identifier enabledKey ("enabled");
const juce::Identifier lockedKey ("locked");
const juce::Identifier bandType ("Band");
const juce::Identifier glueType ("Glue");
const juce::Identifier legacySnapshotType ("LegacySnapshot");

// Numbers are stored widened to double and read back narrowed to float.
float readFloat (const juce::ValueTree& node, const juce::Identifier& key, float fallback)
{
    const auto* value = node.getPropertyPointer (key);
    if (value == nullptr)
        return fallback;

    // Beyond the float range the narrowing is spelled out (an infinity, which the sanitiser
    // replaces by the field's default) rather than left to an undefined conversion.
    const double d = static_cast<double> (*value);
    // NaN fails this comparison and stays NaN through the cast below; repair() later replaces it
    // just as it does an infinity. A stored 1e39 becomes +infinity and so ends as the field's
    // default, not as its maximum.
    if (std::abs (d) > static_cast<double> (std::numeric_limits<float>::max()))
        return d > 0.0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float> (d);
}

bool readBool (const juce::ValueTree& node, const juce::Identifier& key, bool fallback)
{
    const auto* value = node.getPropertyPointer (key);
    return value != nullptr ? static_cast<bool> (*value) : fallback;
}

// Integer reads go through double for numeric values so that a NaN or out-of-range number in an
// in-memory tree never reaches an undefined float-to-int conversion; texts parse as integers.
std::int32_t readInt (const juce::ValueTree& node, const juce::Identifier& key, std::int32_t fallback)
{
    const auto* value = node.getPropertyPointer (key);
    if (value == nullptr)
        return fallback;

    if (value->isDouble())
    {
        const double d = static_cast<double> (*value);
        // The bounds lie one past each end because the cast drops the fraction: 2147483647.9 still
        // fits as 2147483647, while 2147483648.0 does not. The finite test is needed since both
        // range comparisons are false for NaN.
        if (! std::isfinite (d) || d <= static_cast<double> (std::numeric_limits<std::int32_t>::min()) - 1.0
            || d >= static_cast<double> (std::numeric_limits<std::int32_t>::max()) + 1.0)
            return -1; // invalid everywhere it is used: the sanitiser repairs it, the version check refuses it
        return static_cast<std::int32_t> (d);
    }

    return static_cast<std::int32_t> (static_cast<int> (*value));
}

// The keys have to match those in readEQBand: a key that differs raises no error, the reader just
// keeps its fallback.
void writeEQBand (juce::ValueTree& node, const EQBand& band)
{
    node.setProperty ("frequency", static_cast<double> (band.frequency), nullptr);
    node.setProperty ("gain", static_cast<double> (band.gain), nullptr);
    node.setProperty ("q", static_cast<double> (band.q), nullptr);
    node.setProperty ("type", static_cast<int> (band.type), nullptr);
    node.setProperty ("channel", static_cast<int> (band.channel), nullptr);
    node.setProperty ("enabled", band.enabled, nullptr);
    node.setProperty ("dynamicRange", static_cast<double> (band.dynamicRange), nullptr);
    node.setProperty ("threshold", static_cast<double> (band.threshold), nullptr);
    node.setProperty ("attack", static_cast<double> (band.attack), nullptr);
    node.setProperty ("release", static_cast<double> (band.release), nullptr);
}

// Apart from the channel, each field is its own fallback, so the caller's band decides what a
// missing property becomes: stateFromValueTree passes factory bands, and a stored first band
// without a frequency keeps 30 Hz. Ranges are left to sanitize().
void readEQBand (const juce::ValueTree& node, EQBand& band)
{
    band.frequency = readFloat (node, "frequency", band.frequency);
    band.gain = readFloat (node, "gain", band.gain);
    band.q = readFloat (node, "q", band.q);
    band.type = readInt (node, "type", band.type);
    band.channel = readInt (node, "channel", eqStereo);
    band.enabled = readBool (node, "enabled", band.enabled);
    band.dynamicRange = readFloat (node, "dynamicRange", band.dynamicRange);
    band.threshold = readFloat (node, "threshold", band.threshold);
    band.attack = readFloat (node, "attack", band.attack);
    band.release = readFloat (node, "release", band.release);
}

// Widening float to double is exact, so readFloat gets the same float back from an in-memory tree.
void setNumber (juce::ValueTree& node, const juce::Identifier& key, float value)
{
    node.setProperty (key, static_cast<double> (value), nullptr);
}

juce::Identifier indexedKey (const char* prefix, int index)
{
    return juce::Identifier (juce::String (prefix) + juce::String (index));
}

// Searches only the six movable modules, so "maximizer" gives 7 just like an unknown text.
int orderIndexForId (const juce::String& id)
{
    for (int m = 0; m < numOrderedModules; ++m)
        if (id == moduleId (static_cast<unsigned int> (m)))
            return m;
    // 7 lies outside 0..5, which makes sanitize() discard the whole order and put back 0 to 5; one
    // unknown id therefore resets the order instead of leaving a gap in it.
    return 7;
}
} // namespace

void writeDynamicsBand (juce::ValueTree& node, const DynamicsBand& band)
{
    setNumber (node, "threshold", band.threshold);
    setNumber (node, "ratio", band.ratio);
    setNumber (node, "attack", band.attack);
    setNumber (node, "release", band.release);
    setNumber (node, "knee", band.knee);
    setNumber (node, "makeup", band.makeup);
    setNumber (node, "range", band.range);
}

// Values are taken as stored: a ratio of 50 stays 50 here and becomes 20 only once sanitize()
// runs, so a caller that uses the band directly has to repair it itself.
void readDynamicsBand (const juce::ValueTree& node, DynamicsBand& band)
{
    band.threshold = readFloat (node, "threshold", band.threshold);
    band.ratio = readFloat (node, "ratio", band.ratio);
    band.attack = readFloat (node, "attack", band.attack);
    band.release = readFloat (node, "release", band.release);
    band.knee = readFloat (node, "knee", band.knee);
    band.makeup = readFloat (node, "makeup", band.makeup);
    band.range = readFloat (node, "range", band.range);
}

juce::ValueTree stateToValueTree (const MasteringState& given)
{
    // The lines below depend on this: quality is now one of two values and order is a permutation
    // of 0..5, so no entry can be written as "unknown".
    const auto state = sanitize (given);

    juce::ValueTree root (chainType);
    root.setProperty (engineVersionKey, masteringChainEngineVersion, nullptr);
    root.setProperty (qualityKey, state.quality == qualityFinalize ? "finalize" : "performance", nullptr);
    root.setProperty (globalBypassedKey, state.globalBypassed, nullptr);
    setNumber (root, inputGainDbKey, state.inputGainDb);

    // The default order gives "eq,clean,bass,dynamics,color,imager". The maximizer is left out
    // because its place is fixed.
    juce::StringArray orderIds;
    for (auto entry : state.order)
        orderIds.add (moduleId (static_cast<unsigned int> (entry)));
    root.setProperty (orderKey, orderIds.joinIntoString (","), nullptr);

    // A ValueTree is a handle to shared data, so the children can be appended first and filled
    // below through this array. They stand in module index order; the processing order is held
    // only by the "order" property.
    juce::ValueTree modules[numModules];
    for (int m = 0; m < numModules; ++m)
    {
        modules[m] = juce::ValueTree (juce::Identifier (moduleId (static_cast<unsigned int> (m))));
        modules[m].setProperty (enabledKey, state.enabled[(size_t) m], nullptr);
        modules[m].setProperty (lockedKey, state.locked[(size_t) m], nullptr);
        root.appendChild (modules[m], nullptr);
    }

    auto& eq = modules[moduleEQ];
    // Bands are stored without a number: the position among the children is the band index, so
    // this loop has to keep array order.
    for (const auto& band : state.eqBands)
    {
        juce::ValueTree node (bandType);
        writeEQBand (node, band);
        eq.appendChild (node, nullptr);
    }

    auto& clean = modules[moduleClean];
    setNumber (clean, "amount", state.clean.amount);
    setNumber (clean, "maxCut", state.clean.maxCut);
    setNumber (clean, "lowHz", state.clean.lowHz);
    setNumber (clean, "highHz", state.clean.highHz);

    auto& bass = modules[moduleBass];
    setNumber (bass, "weight", state.bass.weight);
    setNumber (bass, "punch", state.bass.punch);
    setNumber (bass, "sustain", state.bass.sustain);
    setNumber (bass, "harmonics", state.bass.harmonics);

    auto& dynamics = modules[moduleDynamics];
    dynamics.setProperty ("multiband", state.multiband, nullptr);
    setNumber (dynamics, "detectorHP", state.detectorHP);
    {
        // A type of its own lets the reader find the glue compressor by name and leave it out when
        // counting bands.
        juce::ValueTree glue (glueType);
        writeDynamicsBand (glue, state.glue);
        dynamics.appendChild (glue, nullptr);
    }
    for (const auto& band : state.dynamicsBands)
    {
        juce::ValueTree node (bandType);
        writeDynamicsBand (node, band);
        dynamics.appendChild (node, nullptr);
    }

    auto& imager = modules[moduleImager];
    for (int n = 0; n < 3; ++n)
    {
        setNumber (dynamics, indexedKey ("crossover", n), state.dynamicsCrossover[(size_t) n]);
        setNumber (imager, indexedKey ("crossover", n), state.imagerCrossover[(size_t) n]);
    }
    for (int n = 0; n < 4; ++n)
        setNumber (imager, indexedKey ("width", n), state.width[(size_t) n]);

    auto& color = modules[moduleColor];
    setNumber (color, "drive", state.color.drive);
    setNumber (color, "mix", state.color.mix);
    color.setProperty ("clip", state.color.clip, nullptr);
    setNumber (color, "clipDrive", state.color.clipDrive);

    auto& maximizer = modules[moduleMaximizer];
    setNumber (maximizer, "drive", state.maximizer.drive);
    setNumber (maximizer, "ceiling", state.maximizer.ceiling);
    setNumber (maximizer, "release", state.maximizer.release);
    setNumber (maximizer, "stereoLink", state.maximizer.stereoLink);

    return root;
}

bool stateFromValueTree (const juce::ValueTree& tree, MasteringState& result)
{
    if (! tree.hasType (chainType))
        return false;
    // A missing version counts as 1 and is refused, as is a newer number such as 3.
    if (readInt (tree, engineVersionKey, 1) != masteringChainEngineVersion)
        return false;

    // A plain MasteringState would not do as the base: its eight EQ bands are all disabled 1000 Hz
    // bells, and a tree without EQ data would end up with those.
    auto state = defaultState();

    state.quality = tree.getProperty (qualityKey).toString() == "finalize" ? qualityFinalize : qualityPerformance;
    state.globalBypassed = readBool (tree, globalBypassedKey, false);
    state.inputGainDb = readFloat (tree, inputGainDbKey, 0.0f);

    if (const auto* orderValue = tree.getPropertyPointer (orderKey))
    {
        juce::StringArray pieces;
        const auto text = orderValue->toString();
        if (text.isNotEmpty())
            pieces.addTokens (text, ",", {});
        // It takes exactly six ids; with five or seven pieces the default order stays. Pieces are
        // not trimmed, so in "eq, clean,..." the second one is " clean", matches no id and leads
        // to the reset described at orderIndexForId.
        if (pieces.size() == numOrderedModules)
            for (int i = 0; i < numOrderedModules; ++i)
                state.order[(size_t) i] = orderIndexForId (pieces[i]);
    }

    for (int m = 0; m < numModules; ++m)
    {
        const auto child = tree.getChildWithName (moduleId (static_cast<unsigned int> (m)));
        if (! child.isValid())
            continue;
        state.enabled[(size_t) m] = readBool (child, enabledKey, state.enabled[(size_t) m]);
        state.locked[(size_t) m] = readBool (child, lockedKey, false);
    }

    if (const auto eq = tree.getChildWithName (moduleId (moduleEQ)); eq.isValid())
        for (int b = 0; b < std::min (eq.getNumChildren(), numEQBands); ++b)
            readEQBand (eq.getChild (b), state.eqBands[(size_t) b]);

    if (const auto clean = tree.getChildWithName (moduleId (moduleClean)); clean.isValid())
    {
        state.clean.amount = readFloat (clean, "amount", state.clean.amount);
        state.clean.maxCut = readFloat (clean, "maxCut", state.clean.maxCut);
        state.clean.lowHz = readFloat (clean, "lowHz", state.clean.lowHz);
        state.clean.highHz = readFloat (clean, "highHz", state.clean.highHz);
    }

    if (const auto bass = tree.getChildWithName (moduleId (moduleBass)); bass.isValid())
    {
        state.bass.weight = readFloat (bass, "weight", state.bass.weight);
        state.bass.punch = readFloat (bass, "punch", state.bass.punch);
        state.bass.sustain = readFloat (bass, "sustain", state.bass.sustain);
        state.bass.harmonics = readFloat (bass, "harmonics", state.bass.harmonics);
    }

    const auto dynamics = tree.getChildWithName (moduleId (moduleDynamics));
    const auto imager = tree.getChildWithName (moduleId (moduleImager));
    if (dynamics.isValid())
    {
        state.multiband = readBool (dynamics, "multiband", false);
        state.detectorHP = readFloat (dynamics, "detectorHP", state.detectorHP);

        if (const auto glue = dynamics.getChildWithName (glueType); glue.isValid())
            readDynamicsBand (glue, state.glue);

        // Counts only Band children, so the Glue child uses up no slot wherever it stands. The
        // size test has to come before the read, as a fifth Band would otherwise index past the
        // array.
        size_t next = 0;
        for (const auto& child : dynamics)
        {
            if (next >= state.dynamicsBands.size())
                break;
            if (child.hasType (bandType))
                readDynamicsBand (child, state.dynamicsBands[next++]);
        }
    }

    // Each node is tested separately, so a tree with only one of the two modules still fills that
    // module's triple while the other keeps its defaults.
    for (int n = 0; n < 3; ++n)
    {
        const auto key = indexedKey ("crossover", n);
        if (dynamics.isValid())
            state.dynamicsCrossover[(size_t) n] = readFloat (dynamics, key, state.dynamicsCrossover[(size_t) n]);
        if (imager.isValid())
            state.imagerCrossover[(size_t) n] = readFloat (imager, key, state.imagerCrossover[(size_t) n]);
    }
    if (imager.isValid())
        for (int n = 0; n < 4; ++n)
            state.width[(size_t) n] = readFloat (imager, indexedKey ("width", n), 1.0f);

    if (const auto color = tree.getChildWithName (moduleId (moduleColor)); color.isValid())
    {
        state.color.drive = readFloat (color, "drive", state.color.drive);
        state.color.mix = readFloat (color, "mix", state.color.mix);
        state.color.clip = readBool (color, "clip", false);
        state.color.clipDrive = readFloat (color, "clipDrive", state.color.clipDrive);
    }

    if (const auto maximizer = tree.getChildWithName (moduleId (moduleMaximizer)); maximizer.isValid())
    {
        state.maximizer.drive = readFloat (maximizer, "drive", state.maximizer.drive);
        state.maximizer.ceiling = readFloat (maximizer, "ceiling", state.maximizer.ceiling);
        state.maximizer.release = readFloat (maximizer, "release", state.maximizer.release);
        state.maximizer.stereoLink = readFloat (maximizer, "stereoLink", state.maximizer.stereoLink);
    }

    // Ranges are enforced only here, with all values read, because some rules span several fields,
    // such as highHz not lying below lowHz. The result is assigned last, so the early returns
    // cannot leave it half filled.
    result = sanitize (state);
    return true;
}

juce::ValueTree migrateMasteringChain (const juce::ValueTree& tree)
{
    if (! tree.hasType (chainType))
        return {};

    const int version = readInt (tree, engineVersionKey, 1);
    if (version > 1)
    {
        // The copy is deep, so removing the snapshot does not touch the caller's tree. The version
        // number is not rewritten: a version-3 tree comes back as version 3, which
        // stateFromValueTree refuses.
        auto copy = tree.createCopy();
        const auto snapshot = copy.getChildWithName (legacySnapshotType);
        if (snapshot.isValid())
            copy.removeChild (snapshot, nullptr);
        return copy;
    }

    // A missing flag counts as not bypassed, so this stays true only if stageBypassed_0 to
    // stageBypassed_3 are all stored as true.
    bool allStagesBypassed = true;
    for (int i = 0; i < 4; ++i)
    {
        if (! readBool (tree, indexedKey ("stageBypassed_", i), false))
        {
            allStagesBypassed = false;
            break;
        }
    }

    // Only the bypass state is carried over from a version-1 tree; the other settings take their
    // factory values. Four bypassed stages become the global bypass even where "globalBypassed"
    // itself is false.
    auto state = defaultState();
    state.globalBypassed = allStagesBypassed || readBool (tree, globalBypassedKey, false);
    return stateToValueTree (state);
}

} // namespace orvel::mastering
