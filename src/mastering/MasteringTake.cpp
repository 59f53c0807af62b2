/*
 * Turns audio files and saved tree nodes into take records, refusing whatever falls outside the
 * limits. A path is resolved and its file type checked before a decoder opens it. probeTakeFile
 * runs the whole chain: openTakeReader, then checkTakeReader with the same TakeSource, then a
 * fresh record filled from the reader. The two tree functions share the property keys above them,
 * so a key changed there changes both writing and reading.
 */
#include "mastering/MasteringTake.h"

#include "engine/media/AudioFileOpener.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace orvel::mastering
{

namespace
{
const juce::Identifier takeType ("MASTERING_TAKE");
const juce::Identifier idKey ("id"), nameKey ("name"), fileKey ("file"), sampleRateKey ("sampleRate"),
    channelsKey ("channels"), framesKey ("frames");

/** The path with every symbolic link resolved, or empty when it does not exist. */
juce::String resolvedPath (const juce::File& file)
{
    // A default File has an empty path, so it is answered here without asking the system.
    if (file == juce::File())
        return {};
    // With a null second argument realpath allocates the result itself, so it must go back through
    // std::free once the String has copied it.
    char* resolved = ::realpath (file.getFullPathName().toRawUTF8(), nullptr);
    if (resolved == nullptr)
        return {};
    const juce::String path = juce::String::fromUTF8 (resolved);
    std::free (resolved);
    return path;
}

bool isRegularPath (const juce::String& path)
{
    struct stat info {};
    // The empty test comes first, so a path that failed to resolve does not reach stat.
    return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

/** A number property: 0 when absent or not a number. */
double numberOf (const juce::ValueTree& node, const juce::Identifier& key)
{
    // Trees restored from XML carry their properties as strings, so text is parsed here as well as
    // real numbers.
    const auto& value = node.getProperty (key);
    if (value.isString())
        return value.toString().getDoubleValue();
    return value.isVoid() || value.isUndefined() ? 0.0 : static_cast<double> (value);
}

std::int64_t integerOf (const juce::ValueTree& node, const juce::Identifier& key)
{
    const auto& value = node.getProperty (key);
    if (value.isString())
        return value.toString().getLargeIntValue();
    if (value.isInt() || value.isInt64() || value.isBool())
        return static_cast<juce::int64> (value);
    if (value.isDouble())
    {
        const double d = static_cast<double> (value);
        // 9.0e18 lies just below 2^63, which keeps the cast defined. Fractions are cut toward zero
        // (2.7 gives 2), while NaN, infinity and larger values give -1, which takeFromValueTree
        // refuses both as a channel count and as a frame count.
        return std::isfinite (d) && std::abs (d) < 9.0e18 ? static_cast<std::int64_t> (d) : -1;
    }
    return 0;
}
} // namespace

juce::String newTakeId()
{
    return juce::Uuid().toString().toLowerCase();
}

juce::ValueTree takeToValueTree (const MasteringTake& take)
{
    juce::ValueTree node (takeType);
    node.setProperty (idKey, take.id, nullptr);
    node.setProperty (nameKey, take.name, nullptr);
    node.setProperty (fileKey, take.file.getFullPathName(), nullptr);
    node.setProperty (sampleRateKey, take.sampleRate, nullptr);
    node.setProperty (channelsKey, take.channels, nullptr);
    node.setProperty (framesKey, static_cast<juce::int64> (take.frames), nullptr);
    return node;
}

MasteringTake takeFromValueTree (const juce::ValueTree& node)
{
    if (! node.hasType (takeType))
        return {};

    const double rate = numberOf (node, sampleRateKey);
    const auto channels = integerOf (node, channelsKey);
    const auto frames = integerOf (node, framesKey);
    // 0 frames passes, so a take read from a node can still fail isUsable().
    if (! std::isfinite (rate) || rate < minimumTakeSampleRate || rate > maximumTakeSampleRate
        || (channels != 1 && channels != 2) || frames < 0)
        return {};

    MasteringTake take;
    take.id = node.getProperty (idKey).toString();
    take.name = node.getProperty (nameKey).toString();
    const auto path = node.getProperty (fileKey).toString();
    // juce::File expects an absolute path. Text starting with "~" is let through too, since JUCE
    // expands it to the home folder; other text leaves the file empty but keeps the take.
    if (path.startsWithChar ('/') || path.startsWithChar ('~'))
        take.file = juce::File (path);
    take.sampleRate = rate;
    take.channels = static_cast<int> (channels);
    take.frames = frames;
    return take;
}

bool isRegularFile (const juce::File& file)
{
    return isRegularPath (resolvedPath (file));
}

bool isRegularFileInside (const juce::File& file, const juce::File& folder)
{
    const auto path = resolvedPath (file);
    const auto folderPath = resolvedPath (folder);
    if (! isRegularPath (path) || folderPath.isEmpty())
        return false;
    // Both sides are resolved, so real locations are compared: a link inside the folder that
    // points outside it is refused.
    return juce::File (path).isAChildOf (juce::File (folderPath));
}

std::unique_ptr<engine::CheckedAudioReader> openTakeReader (const juce::File& file, TakeSource source)
{
    if (! isRegularFile (file))
        return {};

    // Read by the file's own signature whatever its name (the session's stage files carry their
    // own extensions), at the length it really holds, its samples repaired. Up to 64 channels and
    // any rate open, so that checkTakeReader judges the channel count and the rate in its order.
    engine::AudioFileRules rules;
    // min() is the smallest positive normal double, not a negative number, so a rate of 0 still
    // lies below the range.
    rules.minSampleRate = std::numeric_limits<double>::min();
    rules.maxSampleRate = std::numeric_limits<double>::max();
    rules.extensionMustMatch = false;
    rules.repairSamples = source == TakeSource::outside;
    return std::move (engine::openAudioFile (file, rules).reader);
}

juce::String checkTakeReader (const juce::AudioFormatReader* reader, TakeSource source)
{
    // The null test must come first because the later ones dereference the reader. The first
    // failing test gives the message: 6 channels at 4000 Hz is reported for its channels.
    if (reader == nullptr)
        return "The audio file could not be decoded.";
    if (reader->numChannels != 1 && reader->numChannels != 2)
        return "Mastering currently supports mono and stereo audio.";
    const double rate = reader->sampleRate;
    if (! std::isfinite (rate) || rate < minimumTakeSampleRate || rate > maximumTakeSampleRate)
        return "Unsupported sample rate.";
    if (reader->lengthInSamples <= 0)
        return "The audio file is empty.";
    // For a reader of another class the cast gives null and the truncation test is skipped.
    if (const auto* checked = dynamic_cast<const engine::CheckedAudioReader*> (reader);
        source == TakeSource::written && checked != nullptr && checked->isCutShort())
        return "The audio file is truncated: it holds less audio than its header declares.";
    return {};
}

juce::String probeTakeFile (const juce::File& file, MasteringTake& take, TakeSource source)
{
    const auto reader = openTakeReader (file, source);
    // The reader may be null here; checkTakeReader turns that into a message, so past the error
    // branch it can be dereferenced.
    auto error = checkTakeReader (reader.get(), source);
    if (error.isNotEmpty())
    {
        take = {};
        return error;
    }

    take = {};
    take.id = newTakeId();
    take.name = file.getFileNameWithoutExtension();
    take.file = file;
    take.sampleRate = reader->sampleRate;
    take.channels = static_cast<int> (reader->numChannels);
    // checkTakeReader has refused lengths of 0 or less, so a probed take is usable.
    take.frames = reader->lengthInSamples;
    return {};
}

} // namespace orvel::mastering
