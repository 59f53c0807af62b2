/*
 * Carries out the slow file work behind the controller: listing the takes stored in a work folder,
 * copying an outside audio file into it, and rendering a delivery. The functions keep no state
 * between calls and hand their results back by value; while one runs, its caller can reach it only
 * through the atomic cancel flag, which is polled between steps. Listing and importing both accept
 * a file only if probeTakeFile does. The WAV and the MP3 route end in the same DeliveryReport, so
 * its readers need not tell them apart.
 */
#include "mastering/controller/MasteringJobBodies.h"

#include "engine/media/AudioFileOpener.h"
#include "mastering/MasteringSession.h"
#include "mastering/codec/CodecDelivery.h"
#include "mastering/offline/DeliveryStages.h"

#include <algorithm>

namespace orvel::mastering
{

namespace
{
// Import checks the cancel flag once per chunk, so this size also bounds how much is still copied
// after a cancel.
constexpr int importChunkBytes = 262144;
constexpr int importWriteBufferBytes = 16384;

/** Sentences on what an imported take holds in place of what its file declares. */
juce::String importNote (const engine::CheckedAudioReader& reader, const engine::AudioScan& scan)
{
    // A complete, undamaged file adds no sentence, and joining the empty list gives an empty note.
    // With 441000 of 882000 declared samples at 44100 Hz, the first sentence says that 10.0 of its
    // 20.0 seconds are there.
    juce::StringArray sentences;
    if (reader.isCutShort())
        sentences.add ("It is cut short: " + juce::String ((double) reader.lengthInSamples / reader.sampleRate, 1) + " of its "
                       + juce::String ((double) reader.getDeclaredLength() / reader.sampleRate, 1) + " seconds are there.");
    if (scan.repairedSamples > 0)
        sentences.add (juce::String ((juce::int64) scan.repairedSamples) + " damaged samples play as silence or at +12 dBFS.");
    return sentences.joinIntoString (" ");
}

std::vector<MasteringTake> savedTakesIn (const juce::File& folder, const juce::File& workFolder,
                                         const std::atomic<bool>& cancel)
{
    std::vector<MasteringTake> list;
    auto files = folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*",
                                        juce::File::FollowSymlinks::yes);
    // The directory scan promises no order, so sorting by path keeps the list the same from one
    // load to the next.
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFullPathName() < b.getFullPathName(); });
    for (const auto& file : files)
    {
        if (cancel.load())
            break;
        // Pipes, devices and links that lead out of the work folder are never opened.
        if (! isRegularFileInside (file, workFolder))
            continue;
        // A file that fails the probe is skipped without a message, so one unreadable file does
        // not hide the others.
        MasteringTake take;
        if (probeTakeFile (file, take).isEmpty())
            list.push_back (std::move (take));
    }
    return list;
}
} // namespace

SavedTakes loadSavedTakes (const juce::File& workFolder, const std::atomic<bool>& cancel)
{
    SavedTakes saved;
    // A default-constructed File means that there is no work folder, which gives two empty lists.
    if (workFolder == juce::File())
        return saved;
    saved.takes = savedTakesIn (takesFolder (workFolder), workFolder, cancel);
    // A cancel leaves the lists partly filled and nothing in the result says so; the caller has to
    // look at its own flag.
    if (! cancel.load())
        saved.references = savedTakesIn (referencesFolder (workFolder), workFolder, cancel);
    return saved;
}

ImportedTake importTakeCopy (const juce::File& source, const juce::File& destinationFolder,
                             const std::atomic<bool>& cancel)
{
    ImportedTake imported;
    // Clears the take as well, so a failed import never carries a half-filled one.
    auto fail = [&imported] (const juce::String& text)
    {
        imported.status = juce::Result::fail (text);
        imported.take = {};
        return imported;
    };

    if (const auto created = destinationFolder.createDirectory(); created.failed())
    {
        imported.status = created;
        return imported;
    }
    // A cancelled import returns an ok status with a default take, here and at the later checks,
    // so status alone does not prove that something was imported.
    if (cancel.load())
        return imported;

    // A pipe or a device would block the copy (and whoever waits for this job) indefinitely.
    if (source.exists() && ! isRegularFile (source))
        return fail ("Only regular audio files can be imported.");
    // Turns unsuitable files away before any bytes are copied. The result is dropped, because the
    // copy is probed again below.
    MasteringTake probe;
    if (const auto error = probeTakeFile (source, probe); error.isNotEmpty())
        return fail (error);

    // The fresh id keeps a second import of the same source apart from the first: "Mix.wav" is
    // stored as "Mix-", the id and ".wav".
    const auto target = destinationFolder.getChildFile (source.getFileNameWithoutExtension() + "-" + newTakeId()
                                                        + source.getFileExtension());
    // Hidden, so that a copy cut short by a crash is never listed as a take.
    juce::TemporaryFile copy (target, juce::TemporaryFile::useHiddenFile);

    {
        // The inner scope closes both streams before the copy is opened again for probing.
        juce::FileInputStream in (source);
        juce::FileOutputStream out (copy.getFile(), importWriteBufferBytes);
        if (in.failedToOpen() || out.failedToOpen())
            return fail ("Could not store a fixed copy of the imported audio.");

        juce::HeapBlock<char> chunk (importChunkBytes);
        while (! in.isExhausted() && ! cancel.load())
        {
            // Zero bytes before the end of the source counts as a failure too; otherwise the loop
            // could spin without progress.
            const auto read = in.read (chunk.get(), importChunkBytes);
            if (read <= 0 || ! out.write (chunk.get(), (size_t) read))
                return fail ("Copying the imported audio failed.");
        }
        // Up to a buffer of data may still be waiting here, so the status is read only after the
        // flush, when a full disk would show.
        out.flush();
        if (out.getStatus().failed())
            return fail (out.getStatus().getErrorMessage());
    }
    // On this and every other early return the destructor of the temporary file deletes the
    // unfinished copy.
    if (cancel.load())
        return imported;

    MasteringTake take;
    if (const auto error = probeTakeFile (copy.getFile(), take); error.isNotEmpty())
        return fail (error);
    // Read through once: the take must hold audio that decodes, and not only damage.
    const auto reader = openTakeReader (copy.getFile());
    if (reader == nullptr)
        return fail ("The audio file could not be decoded.");
    const auto scan = engine::scanAudio (*reader, &cancel);
    if (scan.cancelled || cancel.load())
        return imported;
    if (scan.readFailed)
        return fail ("The audio file could not be decoded.");
    // One intact frame is enough: of 1000 frames, 1000 damaged ones fail the import and 999 pass.
    if (scan.damagedFrames >= (juce::uint64) take.frames)
        return fail ("The audio file holds no usable audio: every frame of it is damaged.");
    imported.note = importNote (*reader, scan);
    if (! replaceFileDurably (copy.getFile(), target))
        return fail ("Could not store a fixed copy of the imported audio.");

    // The take was probed from the temporary file, whose path no longer exists after the rename,
    // so it must be pointed at the target.
    take.file = target;
    take.name = source.getFileNameWithoutExtension();
    imported.take = take;
    return imported;
}

DeliveryReport deliverTake (const MasteringTake& take, const MasteringState& settings, const DeliveryChoice& choice,
                            const std::shared_ptr<MasteringCodec>& codec, const std::atomic<bool>& cancel)
{
    if (choice.format != deliveryFormatMp3)
    {
        DeliveryRequest request;
        request.output = choice.output;
        request.format = choice.format;
        // Both PCM formats are dithered, 32-bit float is not. The codec and the bitrate play no
        // part on this route.
        request.dither = choice.format == 0 || choice.format == 1;
        request.sampleRate = choice.sampleRate;
        return deliverMaster (take, settings, request, &cancel);
    }

    CodecDeliveryRequest request;
    request.output = choice.output;
    request.bitrateKbps = choice.bitrateKbps;
    request.sampleRate = choice.sampleRate;
    request.adjustHeadroom = true;
    const auto encoded = deliverWithCodec (take, settings, request, codec, &cancel);

    // On an error only the error text is set and the rest of the report keeps its defaults.
    DeliveryReport report;
    report.error = encoded.error;
    if (report.error.isNotEmpty())
        return report;
    const auto& decoded = encoded.decodedAnalysis;
    report.take.id = newTakeId();
    report.take.name = encoded.encodedFile.getFileNameWithoutExtension();
    report.take.file = encoded.encodedFile;
    // Rate, channels and frames come from decoding the encoded file, so they describe what the MP3
    // really holds and not the source take.
    report.take.sampleRate = decoded.take.sampleRate;
    report.take.channels = decoded.take.channels;
    report.take.frames = decoded.take.frames;
    report.verification = decoded;
    // The report text is headed by the name in the verification, so it has to match the delivered
    // file.
    report.verification.take.name = report.take.name;
    report.ceilingPassed = encoded.ceilingPassed;
    report.measuredTruePeakDb = decoded.meter.truePeakDb;
    report.summary = encoded.summary;
    return report;
}

} // namespace orvel::mastering
