/*
 * Renders a project offline into a WAV, FLAC or MP3 file, in slices that the caller drives. The
 * constructor checks the options, takes clock, metronome and transport away from live playback and
 * builds the renderer; repeated renderSlice calls then advance the clock and pull blocks. Audio
 * passes through writeBlock into a ring that holds back the newest samples, and from there through
 * emit to the writer and the loudness meter. finishRender reads the file back, an MP3 is encoded
 * on a thread of its own, and commit moves the result onto the destination. The destination stays
 * untouched until commit; finishing, failing, cancelling and destruction all delete the temporary
 * files and give playback back.
 */
#include "core/export/ProjectAudioExport.h"

#include "composition/clock/Metronome.h"
#include "composition/nodes/CompositionNode.h"
#include "composition/sources/Generator.h"
#include "composition/sources/Pattern.h"
#include "composition/sources/Rhythm.h"
#include "core/export/SongExportRange.h"
#include "core/project/OrvelProject.h"
#include "base/Logger.h"
#include "engine/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/TempoSequence.h"
#include "engine/playback/OfflineRenderer.h"
#include "engine/playback/TransportControl.h"
#include "mastering/LoudnessMeter.h"
#include "song/controller/SongController.h"
#include "mastering/codec/LameMasteringCodec.h"
#include "mastering/offline/DeliveryStages.h"

#include <cmath>
#include <utility>

namespace orvel
{

namespace
{
constexpr double defaultRate = 48000.0;

// A negative end stands for "up to the length": start 2, end -1, length 8 gives 6 beats. A loop
// that is empty or runs backwards, such as start 6 and end 4, counts as the full length, 8.
double loopLengthOf (double start, double end, double length)
{
    const double c = end >= 0.0 ? end : length;
    return c - start > 0.0 ? c - start : length;
}

/** A node's loop in its own beats, 0 for nodes that are not looping sources. */
double nodeLoopBeats (const CompositionNode& node)
{
    if (auto* pattern = dynamic_cast<const Pattern*> (&node))
    {
        // The index is clamped, so an active state outside the array still reads a valid element.
        const auto& s = pattern->states[(size_t) juce::jlimit (0, Pattern::maxStates - 1, pattern->getActiveState())];
        return loopLengthOf (s.loopStart, s.loopEnd, s.length);
    }
    if (auto* rhythm = dynamic_cast<const Rhythm*> (&node))
    {
        const auto& s = rhythm->states[(size_t) juce::jlimit (0, Rhythm::maxStates - 1, rhythm->getActiveState())];
        return loopLengthOf (s.loopStart, s.loopEnd, s.length);
    }
    if (auto* generator = dynamic_cast<const Generator*> (&node))
        return generator->loopLength;
    return 0.0;
}

// A rate that is not a whole number of kHz gets one decimal: 44100 reads "44.1 kHz".
juce::String rateText (double rate)
{
    return juce::String (rate / 1000.0, std::fmod (rate, 1000.0) == 0.0 ? 0 : 1) + " kHz";
}

// Only the container is chosen here; bitsFor gives the depth. The callers swap mp3 for wav32f
// first, because an MP3 is rendered to a WAV before it is encoded.
std::unique_ptr<juce::AudioFormat> formatFor (ProjectAudioExport::Format format)
{
    if (format == ProjectAudioExport::Format::flac)
        return std::make_unique<juce::FlacAudioFormat>();
    return std::make_unique<juce::WavAudioFormat>();
}

// mp3 gives 32 because its intermediate file is a 32-bit WAV, which JUCE writes as float, so peaks
// beyond full scale reach the encoder unclipped.
int bitsFor (ProjectAudioExport::Format format)
{
    switch (format)
    {
        case ProjectAudioExport::Format::wav16: return 16;
        case ProjectAudioExport::Format::wav24:
        case ProjectAudioExport::Format::flac: return 24;
        case ProjectAudioExport::Format::wav32f:
        case ProjectAudioExport::Format::mp3: return 32;
    }
    return 32;
}

/** A file beside the target that does not exist yet, hidden, named after it. */
juce::File siblingTemporary (const juce::File& target, const juce::String& what)
{
    // Only a free name is picked; nothing is created yet. Staying in the target's folder lets the
    // finished file take the target's place without a copy from another volume.
    return target.getParentDirectory().getNonexistentChildFile ("." + target.getFileName() + "." + what, ".tmp", false);
}
} // namespace

//==============================================================================
double ProjectAudioExport::longestLoopBeats (const OrvelProject& project)
{
    double longest = 0.0;
    for (const auto& node : project.getNodes())
    {
        const double own = nodeLoopBeats (*node);
        // Written as a negated test so that NaN is skipped too. The ratio must be positive, as it
        // is divided by below: 8 beats at 3:2 last 8 * 2 / 3 = 5.33 master beats.
        if (! (own > 0.0) || ! std::isfinite (own) || node->ratioNum <= 0 || node->ratioDen <= 0)
            continue;
        // A node on a clock of ratio num:den plays num/den of its beats per master beat.
        longest = std::max (longest, own * (double) node->ratioDen / (double) node->ratioNum);
    }
    // A project without a usable loop still gets a body of 4 beats.
    return longest > 0.0 ? longest : 4.0;
}

// The body's length in master beats, without the tail: 8 bars of 4 beats give 32. A bar count out
// of range gives 0; the constructor never gets that far with one, since checkOptions refuses it
// first.
double ProjectAudioExport::bodyBeatsFor (OrvelProject& project, const Options& o)
{
    switch (o.range)
    {
        case Range::loop: return longestLoopBeats (project);
        case Range::bars:
            return o.bars >= minBars && o.bars <= maxBars ? (double) o.bars * (double) juce::jmax (1, project.getClock().getBeatsPerBar())
                                                          : 0.0;
        case Range::song: return SongExportRange::getEndBeat (project);
    }
    return 0.0;
}

// A sample rate of 0 in the options means "as the device". A device rate outside 8000 to 384000,
// for example 0, is replaced by 48000.
double ProjectAudioExport::renderRateFor (const OrvelProject& project, const Options& o)
{
    if (o.sampleRate != 0.0)
        return o.sampleRate;
    const double deviceRate = project.getEngine().getDeviceManager().getSampleRate();
    return deviceRate >= 8000.0 && deviceRate <= 384000.0 ? deviceRate : defaultRate;
}

juce::String ProjectAudioExport::extensionFor (Format format)
{
    switch (format)
    {
        case Format::flac: return ".flac";
        case Format::mp3: return ".mp3";
        default: return ".wav";
    }
}

// Returns the first reason the export cannot be made, or an empty text. It changes no files, so it
// can be asked before an export is started.
juce::String ProjectAudioExport::checkOptions (OrvelProject& project, const Options& o)
{
    if (o.range == Range::song)
        if (auto problem = SongExportRange::getProblem (project); problem.isNotEmpty())
            return problem;
    if (o.range == Range::bars && (o.bars < minBars || o.bars > maxBars))
        return "Choose between " + juce::String (minBars) + " and " + juce::String (maxBars) + " bars (asked for "
               + juce::String (o.bars) + ").";

    // The formats are checked against the rate that will really be used, not the one asked for:
    // with no rate asked for and a device at 96000, an MP3 is refused.
    const double rate = renderRateFor (project, o);
    if (o.sampleRate != 0.0 && o.sampleRate != 44100.0 && o.sampleRate != 48000.0 && o.sampleRate != 96000.0)
        return "Choose a sample rate of 44.1, 48 or 96 kHz (asked for " + juce::String (o.sampleRate) + " Hz).";
    if (o.format == Format::mp3 && rate != 32000.0 && rate != 44100.0 && rate != 48000.0)
        return "MP3 holds 32, 44.1 or 48 kHz only, not " + rateText (rate) + ": choose 44.1 or 48 kHz.";
    if (o.format == Format::flac && ! juce::FlacAudioFormat().getPossibleSampleRates().contains ((int) rate))
        return "FLAC cannot hold " + rateText (rate) + ": choose 44.1, 48 or 96 kHz.";

    // The finite test is needed for NaN, which would pass both comparisons.
    if (! std::isfinite (o.tailSeconds) || o.tailSeconds < 0.0 || o.tailSeconds > maxTailSeconds)
        return "Choose a tail between 0 and " + juce::String ((int) maxTailSeconds) + " seconds.";

    const auto& target = o.destination;
    if (target == juce::File())
        return "Choose a file to export to.";
    if (target.isDirectory())
        return "'" + target.getFullPathName() + "' is a folder; choose a file name.";
    if (! target.getParentDirectory().isDirectory())
        return "The folder '" + target.getParentDirectory().getFullPathName() + "' does not exist.";
    if (! target.getParentDirectory().hasWriteAccess())
        return "The folder '" + target.getParentDirectory().getFullPathName() + "' cannot be written to.";
    if (target.existsAsFile() && ! target.hasWriteAccess())
        return "'" + target.getFullPathName() + "' cannot be replaced.";
    // The constructor uses the edit without testing it again, so this check is its precondition.
    if (project.getEdit() == nullptr)
        return "The project has nothing to render.";
    return {};
}

// The tenths are cut, not rounded, so they never carry into the seconds: 125.37 s reads "2:05.3".
juce::String ProjectAudioExport::describe (const Summary& s)
{
    const int whole = (int) std::floor (s.seconds);
    const auto length = juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2) + "."
                        + juce::String ((int) std::floor ((s.seconds - whole) * 10.0));
    return "Exported " + s.file.getFileName() + "  -  " + length + ", " + juce::String (s.integratedLufs, 1) + " LUFS, true peak "
           + juce::String (s.truePeakDb, 1) + " dBTP";
}

// Two separate signs of clipping: samples beyond full scale, and a true peak above 0 dBTP, which
// can occur between samples that are all in range. Either one alone gives a warning; with neither
// the text is empty.
juce::String ProjectAudioExport::describeClipping (const Summary& s)
{
    if (s.clippedSamples == 0 && ! (s.truePeakDb > 0.0f))
        return {};
    auto text = juce::String ("The export clips: its true peak is ") + (s.truePeakDb > 0.0f ? "+" : "")
                + juce::String (s.truePeakDb, 1) + " dBTP";
    if (s.clippedSamples > 0)
        text << ", " << juce::String (s.clippedSamples) << (s.clippedSamples == 1 ? " sample" : " samples")
             << " beyond full scale";
    return text + ". Turn on the mastering chain's maximizer (Mixer > Mastering) to hold a ceiling below 0 dBTP.";
}

//==============================================================================
ProjectAudioExport::ProjectAudioExport (OrvelProject& p, const Options& o) : project (p), options (o)
{
    // Refused options fail before live playback is touched, so there is nothing to put back.
    if (auto reason = checkOptions (project, options); reason.isNotEmpty())
    {
        fail (reason);
        return;
    }

    rate = renderRateFor (project, options);
    auto& clock = project.getClock();
    beatsPerBar = (double) juce::jmax (1, clock.getBeatsPerBar());
    const double bodyBeats = bodyBeatsFor (project, options);
    const double secondsPerBeat = 60.0 / project.getTempo();
    // At 120 BPM, 4 beats a bar and 48000 Hz this is 4 * 0.5 * 48000 = 96000 samples.
    samplesPerBar = beatsPerBar * secondsPerBeat * rate;
    // A bar that is only begun counts as a whole one: 5.33 beats in 4/4 make 2 bars. The small
    // subtraction keeps a rounding error from turning exactly 4 bars into 5.
    totalBars = (int) std::ceil (bodyBeats / beatsPerBar - 1.0e-9);
    // The song's beats pass at its tempo map, which the edit's tempo holds.
    const double bodySeconds = options.range == Range::song ? SongExportRange::getEndSeconds (project) : bodyBeats * secondsPerBeat;
    bodySamples = (juce::int64) std::llround (bodySeconds * rate);
    maxTailSamples = (juce::int64) std::llround (options.tailSeconds * rate);

    // Live playback hands the clock and the engine over to the render.
    wasPlaying = project.isPlaying();
    beatBefore = clock.getBeat();
    if (wasPlaying)
        project.stopPlayback();
    // From here on restorePlayback has work to do. No failure exit may come before the clock's and
    // the metronome's settings are saved below, or it would put back values that were never read.
    playbackTaken = true;
    // No live context renders the edit until the export ends, so the render starts from empty
    // track queues: notes that live playback queued and no device took (none runs, or it was
    // stopped) are not played into its first block.
    suspendedEdit = project.getEdit();
    suspendedEdit->getTransport().suspendForRender();
    for (auto* track : suspendedEdit->getAudioTracks())
        track->getLiveMidiQueue().discardAll();
    // renderBlock steps the clock by the samples rendered; a timer thread would move it by real
    // time as well. Both this setting and the metronome's are kept for restorePlayback.
    clockUsedTimer = clock.getUsesTimerThread();
    clock.setUsesTimerThread (false);
    metronomeWasOn = project.getMetronome().isEnabled();
    project.getMetronome().setEnabled (false);

    // Everything is written beside the destination, so an export that fails or is cancelled leaves
    // an existing file as it was.
    temporaryFile = siblingTemporary (options.destination, "partial");
    std::unique_ptr<juce::OutputStream> stream;
    // The caller may supply the stream. A null from it and a file that cannot be opened end in the
    // same error below.
    if (options.openStream)
        stream = options.openStream (temporaryFile);
    else if (auto file = std::make_unique<juce::FileOutputStream> (temporaryFile); file->openedOk())
        stream = std::move (file);
    if (stream == nullptr)
    {
        fail ("Cannot write into '" + options.destination.getParentDirectory().getFullPathName() + "'.");
        return;
    }

    const auto format = formatFor (options.format == Format::mp3 ? Format::wav32f : options.format);
    // The writer takes the stream over only when it is created. On null the unique_ptr must still
    // delete it, which is why release comes after the check.
    writer.reset (format->createWriterFor (stream.get(), rate, 2, bitsFor (options.format), {}, 0));
    if (writer == nullptr)
    {
        fail ("Cannot write " + format->getFormatName() + " at " + rateText (rate) + ".");
        return;
    }
    stream.release(); // the writer owns it now

    // The seeds are set back before playback starts, so that the first notes already draw from the
    // restarted sequence.
    restartSources();
    // With song playback enabled, a loop or bars export plays the song's lanes too; the range then
    // decides only the length. songStarted makes restorePlayback end what begin started.
    if (options.range == Range::song || project.getSongController().isSongPlaybackEnabled())
    {
        // Song playback plays its lanes, whatever overrides live writing left pending.
        SongExportRange::begin (project);
        songStarted = true;
    }
    else
    {
        project.startPlayback();
    }
    project.restartModulationForRender();

    engine::OfflineRenderer::Options renderOptions;
    renderOptions.sampleRate = rate;
    renderOptions.blockSize = maxBlockSize;
    renderOptions.numChannels = 2;
    renderOptions.timeRange = { 0.0, (double) (bodySamples + maxTailSamples) / rate };
    renderer = std::make_unique<engine::OfflineRenderer> (*project.getEdit(), renderOptions);
    if (renderer->getError().isNotEmpty())
    {
        fail (renderer->getError());
        return;
    }
    // The sources play on the raw timeline, whose first latency samples are dropped here: a note
    // emitted at raw sample r leaves the chain at raw r + latency, output sample r.
    latency = renderer->takeLatencyToSkip();
    // The first renderer serves to learn the latency. With a body of 384000, a tail of 96000 and a
    // latency of 512 samples, the second one runs for 480512, so that dropping the first 512 does
    // not shorten the file.
    if (latency > 0)
    {
        // The raw render is longer by the latency: made again for that length.
        renderer.reset();
        renderOptions.timeRange = { 0.0, (double) (latency + bodySamples + maxTailSamples) / rate };
        renderer = std::make_unique<engine::OfflineRenderer> (*project.getEdit(), renderOptions);
        // The value is known already; renderBlock drops these samples itself.
        renderer->takeLatencyToSkip();
    }

    meter = std::make_unique<mastering::LoudnessMeter>();
    meter->prepare (2, rate);
    block.setSize (2, maxBlockSize);
    // At least one sample, because positions in the ring are taken modulo its size.
    heldBack.setSize (2, juce::jmax (1, (int) std::ceil (tailFadeSeconds * rate)));
    heldStart = heldCount = 0;
    state = State::rendering;
    startedMs = juce::Time::getMillisecondCounterHiRes();
    ORVEL_LOG_INFO ("Export started: %s, %.0f Hz, %d bars, %d samples of latency", options.destination.getFullPathName().toRawUTF8(),
                    rate, totalBars, (int) latency);
}

// The encoder thread uses this object's members and its cancel flag, so it is told to stop and
// joined before anything goes away; destroying a joinable std::thread would end the program. The
// writer then closes its file before the file is deleted. After a finished export playback is
// already restored, and restorePlayback returns at once.
ProjectAudioExport::~ProjectAudioExport()
{
    if (! isDone())
    {
        cancel();
        if (state == State::rendering)
            state = State::cancelled;
    }
    if (encoder.joinable())
        encoder.join();
    writer.reset();
    removeTemporaryFiles();
    restorePlayback();
}

// Writer and renderer are gone afterwards, so whoever calls this must return without using them;
// that is what the false results of emit, emitHeldBack and writeBlock pass upwards. The writer
// goes first because Windows does not delete a file that is still open.
void ProjectAudioExport::fail (const juce::String& reason)
{
    error = reason;
    state = State::failed;
    writer.reset();
    renderer.reset();
    removeTemporaryFiles();
    restorePlayback();
    ORVEL_LOG_WARN ("Export failed: %s", reason.toRawUTF8());
}

// Only raises the flag. The next renderSlice does the cleaning up, and the encoder is given the
// same flag to end early.
void ProjectAudioExport::cancel()
{
    cancelFlag.store (true);
}

// Each path is emptied after its file is deleted, so a second call does nothing. A path whose file
// was already moved onto the destination is harmless here.
void ProjectAudioExport::removeTemporaryFiles()
{
    for (auto* file : { &temporaryFile, &encodedFile, &decodedFile })
    {
        if (*file != juce::File())
            file->deleteFile();
        *file = juce::File();
    }
}

// Runs once per export, whichever exit is taken first. The renderer goes before the transport
// resumes, so that the two never render the edit together, and live playback starts again last,
// from the beat it was stopped at.
void ProjectAudioExport::restorePlayback()
{
    if (! playbackTaken)
        return;
    playbackTaken = false;
    renderer.reset();
    project.stopPlayback();
    if (std::exchange (songStarted, false))
        SongExportRange::end (project);
    // The kept pointer is only compared until it proves to be the project's current edit; if the
    // project has another edit by now, the old one is not touched.
    if (auto* edit = std::exchange (suspendedEdit, nullptr); edit != nullptr && edit == project.getEdit())
        edit->getTransport().resumeAfterRender();
    auto& clock = project.getClock();
    clock.setUsesTimerThread (clockUsedTimer);
    project.getMetronome().setEnabled (metronomeWasOn);
    if (wasPlaying)
        project.playHostAligned (beatBefore);
}

//==============================================================================
bool ProjectAudioExport::renderSlice (double maxMilliseconds)
{
    if (isDone())
        return false;

    // Cancelling is handled between blocks. The encoder is joined first, since it may still be
    // using the files that are deleted next.
    if (cancelFlag.load())
    {
        if (encoder.joinable())
            encoder.join();
        writer.reset();
        renderer.reset();
        removeTemporaryFiles();
        restorePlayback();
        state = State::cancelled;
        error = "Export cancelled; nothing was written.";
        ORVEL_LOG_INFO ("Export cancelled");
        return false;
    }

    if (state == State::encoding)
    {
        // The time budget is spent waiting for the encoder, so a caller in a loop does not spin.
        if (encodeFinished.wait ((int) std::ceil (maxMilliseconds)))
            finishEncode();
        return ! isDone();
    }

    const double until = juce::Time::getMillisecondCounterHiRes() + maxMilliseconds;
    // At least one block is rendered even with a budget of 0, so each call makes progress.
    do
    {
        renderBlock();
    } while (state == State::rendering && ! cancelFlag.load() && juce::Time::getMillisecondCounterHiRes() < until);

    return ! isDone();
}

void ProjectAudioExport::restartSources()
{
    // Each source draws from its seed again, as after loading: what an earlier render or live
    // playback drew does not carry into this one.
    const juce::ScopedLock lock (project.getGraphLock());
    for (const auto& node : project.getNodes())
        node->setRandomSeed (node->getRandomSeed());
}

void ProjectAudioExport::stopSources()
{
    // The sources end what they hold (notes off) and are no longer ticked: the tail rings out.
    const juce::ScopedLock lock (project.getGraphLock());
    for (const auto& node : project.getNodes())
        node->reset();
    // From now on renderBlock leaves the clock alone and no longer cuts blocks at grid lines.
    sourcesStopped = true;
}

void ProjectAudioExport::renderBlock()
{
    auto& clock = project.getClock();
    const juce::int64 bodyEndRaw = bodySamples;   // the sources play on the raw timeline
    // Counted in raw samples, latency included, as rawRendered is; written and bodySamples count
    // samples of the file.
    const juce::int64 end = latency + bodySamples + maxTailSamples;
    const juce::int64 s0 = rawRendered;

    juce::int64 s1 = std::min (s0 + maxBlockSize, end);
    if (! sourcesStopped)
    {
        // Blocks end where a line of the beat grid falls, so a note on the grid is emitted by the
        // clock step of the block it starts in and sounds at that block's first sample. The clock
        // stands half a sample behind the audio, which puts each grid note on its nearest sample.
        const double tempo = clock.getTempo();
        const double beat = clock.getBeat();
        const double samplesPerBeat = 60.0 / (tempo > 0.0 ? tempo : 120.0) * rate;
        // The next line at least one sample past the clock: the lines behind it are played.
        const double nextLine = std::ceil ((beat + 1.0 / samplesPerBeat) * gridStepsPerBeat - 1.0e-9) / gridStepsPerBeat;
        const double lineSample = clockPosition + (nextLine - beat) * samplesPerBeat;
        const auto toLine = (juce::int64) std::floor (lineSample + 0.5);
        // The block ends at the nearest of the size limit, the end of the body and the next line,
        // so the sources stop exactly at the body's end. It holds at least one sample, or the
        // render would not advance.
        s1 = std::min ({ s1, bodyEndRaw, std::max (s0 + 1, toLine) });
        if (s1 <= s0)
            s1 = s0 + 1;

        const double target = (double) s1 - 0.5;
        clock.advanceByMilliseconds ((target - clockPosition) * 1000.0 / rate);
        clockPosition = target;
    }

    const int n = (int) (s1 - s0);
    // The offset tells the renderer how much is wanted: a block of 100 samples fills the last 100
    // of the buffer, and is read back from the same offset below.
    const int offset = maxBlockSize - n;
    const int got = renderer->renderNextBlock (block, offset);
    if (got <= 0)
    {
        finishRender();
        return;
    }
    rawRendered += got;

    if (! sourcesStopped && rawRendered >= bodyEndRaw)
        stopSources();

    // The first latency samples are the chain filling up: they are not part of the file.
    int from = offset, count = got;
    if (s0 < latency)
    {
        // Uses the position before this block. With a latency of 700 and blocks of 512, the first
        // block is dropped whole and the second loses 700 - 512 = 188 samples, keeping 324.
        const int skip = (int) std::min<juce::int64> (latency - s0, got);
        from += skip;
        count -= skip;
    }
    if (count > 0 && ! writeBlock (block, from, count))
        return;

    // Either all samples are rendered, or the tail has been quiet for silenceSeconds and the rest
    // is left out.
    if (rawRendered >= end || (written > bodySamples && quietRun >= (juce::int64) std::llround (silenceSeconds * rate)))
        finishRender();
}

bool ProjectAudioExport::writeBlock (const juce::AudioBuffer<float>& source, int start, int numSamples)
{
    // The tail ends once the output has been quiet for long enough; the body always plays whole.
    const float threshold = juce::Decibels::decibelsToGain ((float) silenceDb);
    for (int i = 0; i < numSamples; ++i)
    {
        const juce::int64 position = written + i;
        const bool quiet = std::abs (source.getSample (0, start + i)) < threshold && std::abs (source.getSample (1, start + i)) < threshold;
        // Silence inside the body does not count, so the quiet time is measured from the body's
        // end at the earliest. Both channels must be below the threshold.
        if (position < bodySamples || ! quiet)
            quietRun = 0;
        else
            ++quietRun;
    }
    written += numSamples;

    // The newest samples wait in heldBack, a ring of tailFadeSeconds, until the end is known: a
    // tail cut while it still sounds fades out over them.
    const int capacity = heldBack.getNumSamples();
    for (int done = 0; done < numSamples;)
    {
        const int in = juce::jmin (capacity, numSamples - done);
        // Just enough of the oldest samples leave to make room: with a capacity of 1000, 900 held
        // and 300 coming, 200 go out and the ring is then full.
        if (! emitHeldBack (juce::jmax (0, heldCount + in - capacity)))
            return false;
        for (int i = 0; i < in;)
        {
            const int at = (heldStart + heldCount) % capacity;
            // A copy stops at the ring's end and goes on at its start, so a chunk may take two
            // pieces.
            const int piece = juce::jmin (in - i, capacity - at);
            for (int ch = 0; ch < 2; ++ch)
                heldBack.copyFrom (ch, at, source, ch, start + done + i, piece);
            heldCount += piece;
            i += piece;
        }
        done += in;
    }
    return true;
}

// Sends the oldest samples on, in pieces that do not cross the ring's end. The count must not
// exceed heldCount.
bool ProjectAudioExport::emitHeldBack (int count)
{
    const int capacity = heldBack.getNumSamples();
    while (count > 0)
    {
        const int piece = juce::jmin (count, capacity - heldStart);
        if (! emit (heldBack, heldStart, piece))
            return false;
        heldStart = (heldStart + piece) % capacity;
        heldCount -= piece;
        count -= piece;
    }
    return true;
}

// The one place where samples reach the file. Meter, clip count and `emitted` follow a successful
// write, so the summary describes what was written. A sample of exactly 1.0 does not count as
// clipped.
bool ProjectAudioExport::emit (const juce::AudioBuffer<float>& source, int start, int numSamples)
{
    if (numSamples <= 0)
        return true;
    if (! writer->writeFromAudioSampleBuffer (source, start, numSamples))
    {
        fail ("Writing '" + options.destination.getFileName() + "' failed (is the disk full?); nothing was written.");
        return false;
    }
    meter->process (source, start, numSamples);
    for (int ch = 0; ch < 2; ++ch)
    {
        const float* data = source.getReadPointer (ch, start);
        for (int i = 0; i < numSamples; ++i)
            if (std::abs (data[i]) > 1.0f)
                ++summary.clippedSamples;
    }
    emitted += numSamples;
    return true;
}

bool ProjectAudioExport::flushHeldBack()
{
    // A tail whose time ran out while it still sounded ends with a fade instead of a cut; a body
    // (no tail asked for) ends as it is, so that a loop stays seamless.
    const bool cutWhileSounding = maxTailSamples > 0 && written > bodySamples && quietRun < heldCount;
    if (cutWhileSounding)
    {
        const int capacity = heldBack.getNumSamples();
        for (int i = 0; i < heldCount; ++i)
        {
            // Half a cosine that ends at zero on the last sample: with 4 samples held the gains
            // are about 0.85, 0.5, 0.15 and 0.
            const float gain = 0.5f * (1.0f + std::cos (juce::MathConstants<float>::pi * (float) (i + 1) / (float) heldCount));
            for (int ch = 0; ch < 2; ++ch)
                heldBack.getWritePointer (ch)[(heldStart + i) % capacity] *= gain;
        }
    }
    return emitHeldBack (heldCount);
}

void ProjectAudioExport::finishRender()
{
    renderer.reset();
    // The held samples must go out before the meter is read and the length is taken, or the
    // summary would miss the end of the file.
    if (! flushHeldBack())
        return;
    meter->flushTruePeak();
    summary.seconds = (double) emitted / rate;
    summary.sampleRate = rate;
    summary.integratedLufs = meter->getSnapshot().integratedLufs;
    summary.truePeakDb = meter->getSnapshot().truePeakDb;

    // The writer completes the header when it goes; the file is then read back and must hold
    // every frame before it may replace the destination.
    writer.reset();
    const auto format = formatFor (options.format == Format::mp3 ? Format::wav32f : options.format);
    std::unique_ptr<juce::AudioFormatReader> reader;
    if (auto in = std::make_unique<juce::FileInputStream> (temporaryFile); in->openedOk())
        reader.reset (format->createReaderFor (in.release(), true));
    if (reader == nullptr || reader->lengthInSamples != emitted || reader->numChannels != 2)
    {
        fail ("Writing '" + options.destination.getFileName() + "' failed (is the disk full?); nothing was written.");
        return;
    }
    // Closed before the file is moved or encoded; Windows may refuse to move a file that is open.
    reader.reset();

    if (options.format == Format::mp3)
        startEncode();
    else
        commit (temporaryFile);
}

void ProjectAudioExport::startEncode()
{
    state = State::encoding;
    // Both names are set before the thread starts, as it reads these members. Until it is joined,
    // they and encodeError belong to it.
    encodedFile = siblingTemporary (options.destination, "mp3");
    decodedFile = siblingTemporary (options.destination, "decoded");
    mastering::MasteringTake take;
    take.file = temporaryFile;
    take.sampleRate = rate;
    take.channels = 2;
    take.frames = emitted;
    // The take is captured by value because the local one is gone before the thread ends.
    encoder = std::thread ([this, take]
                           {
                               encodeError = createLameMasteringCodec()->encode (take, encodedFile, decodedFile,
                                                                                 mp3BitrateKbps, &cancelFlag);
                               encodeFinished.signal();
                           });
}

void ProjectAudioExport::finishEncode()
{
    // The join makes the thread's encodeError readable here without a lock.
    encoder.join();
    if (encodeError.isNotEmpty())
    {
        fail ("Encoding the MP3 failed: " + encodeError);
        return;
    }
    decodedFile.deleteFile();
    commit (encodedFile);
}

// `complete` refers to one of the members temporaryFile and encodedFile, which
// removeTemporaryFiles empties, so it must not be used after that call. The state becomes finished
// only once playback is restored.
void ProjectAudioExport::commit (const juce::File& complete)
{
    if (! mastering::replaceFileDurably (complete, options.destination))
    {
        fail ("Cannot move the export onto '" + options.destination.getFullPathName() + "'.");
        return;
    }
    removeTemporaryFiles();
    restorePlayback();
    summary.file = options.destination;
    state = State::finished;
    ORVEL_LOG_INFO ("Export finished: %s (%.2f s, %.1f LUFS, %.1f dBTP, %.1f s to render)",
                    summary.file.getFullPathName().toRawUTF8(), summary.seconds, summary.integratedLufs, summary.truePeakDb,
                    (juce::Time::getMillisecondCounterHiRes() - startedMs) / 1000.0);
}

//==============================================================================
double ProjectAudioExport::getProgress() const noexcept
{
    if (state == State::finished)
        return 1.0;
    if (state == State::encoding)
        return 0.9;
    const double total = (double) (latency + bodySamples + maxTailSamples);
    // An MP3's render fills the first 90 percent: half the raw samples rendered gives 0.45, and
    // the value stays at 0.9 while encoding. A tail that falls silent early makes the value jump.
    const double share = options.format == Format::mp3 ? 0.9 : 1.0;
    return total > 0.0 ? share * juce::jlimit (0.0, 1.0, (double) rawRendered / total) : 0.0;
}

int ProjectAudioExport::getBarsDone() const noexcept
{
    if (samplesPerBar <= 0.0)
        return 0;
    // Tail samples do not count, so the bars stop at the body's end. At 96000 samples a bar,
    // 240000 samples are 2.5 bars and give 2.
    const auto done = juce::jmin (written, bodySamples);
    double bars = (double) done / samplesPerBar;
    // The song's bars pass at its tempo map.
    if (options.range == Range::song && rate > 0.0)
        if (auto* edit = project.getEdit())
            bars = edit->getTempoSequence().toBeats ((double) done / rate) / beatsPerBar;
    return juce::jmin (totalBars, (int) std::floor (bars + 1.0e-9));
}

double ProjectAudioExport::getSecondsRemaining() const noexcept
{
    const double done = getProgress();
    // -1 means "not known": too little is done to judge by, or the render is not running.
    // Otherwise the pace so far is carried on: 30 s for a quarter gives 30 * 0.75 / 0.25 = 90 s.
    if (done <= 0.01 || state != State::rendering)
        return -1.0;
    const double elapsed = (juce::Time::getMillisecondCounterHiRes() - startedMs) / 1000.0;
    return elapsed * (1.0 - done) / done;
}

// Blocks the calling thread until the export ends. If the constructor failed, the first slice
// returns false and its error is handed back. The summary is copied after a failure too, when it
// may be only partly filled.
juce::Result ProjectAudioExport::run (OrvelProject& project, const Options& options, Summary* summaryOut)
{
    ProjectAudioExport exporter (project, options);
    while (exporter.renderSlice (100.0))
    {
    }
    if (summaryOut != nullptr)
        *summaryOut = exporter.getSummary();
    return exporter.getState() == State::finished ? juce::Result::ok() : juce::Result::fail (exporter.getError());
}

} // namespace orvel
