/*
 * Plays an audio file on a track by preparing a finished buffer ahead of time and mixing it into
 * render blocks. Setters write to the state tree; its listener copies the values into atomics for
 * the rendering thread and marks the edit, structurally when the buffer itself must be rebuilt.
 * preparePlayable then builds the audio for one output rate, on the calling thread or in a
 * background job, and applyResult swaps it into that rate's slot. renderInto reads only the slot
 * and the atomics, so position, loop, gain and mute changes need no new buffer.
 */
#include "engine/model/WaveAudioClip.h"

#include "base/Logger.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/Engine.h"
#include "engine/model/EngineIDs.h"

#include <SoundTouch.h>
#include <soxr.h>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

namespace orvel::engine
{

const juce::Identifier WaveAudioClip::clipType ("AUDIOCLIP");

namespace
{
const juce::Identifier sourceID ("source"), startID ("start"), lengthID ("length"), offsetID ("offset"),
    speedRatioID ("speedRatio"), autoTempoID ("autoTempo"), autoPitchID ("autoPitch"),
    timeStretchModeID ("timeStretchMode"), proxyAllowedID ("proxyAllowed"), isReversedID ("isReversed"),
    loopStartID ("loopStart"), loopLengthID ("loopLength"), numLoopsID ("numLoops"), gainID ("gain");


// Positions within a millionth of a frame are taken as exact, so a clip gives the same samples
// whatever block sizes its edit time was accumulated in.
constexpr double frameTolerance = 1.0e-6;

// For example 44099.9999999 becomes 44100, so the frame is read exactly instead of being blended
// with its neighbour, while 44099.5 is left alone.
double snapToFrame (double x) noexcept
{
    const double nearest = std::round (x);
    return std::abs (x - nearest) < frameTolerance ? nearest : x;
}

// The tree can hold any value, so NaN and infinity are replaced here before they reach the timing
// arithmetic.
double finiteOr (const juce::var& v, double fallback)
{
    const double d = v;
    return std::isfinite (d) ? d : fallback;
}

double nonNegative (const juce::var& v)
{
    return juce::jmax (0.0, finiteOr (v, 0.0));
}

/** Band-limited resampling of planar audio from one rate to another, a chunk at a time so that a
    preparation that is no longer wanted stops within a chunk: nothing when shouldStop says so. */
std::optional<juce::AudioBuffer<float>> resample (const juce::AudioBuffer<float>& in, double inRate, double outRate,
                                                  const std::function<bool()>& shouldStop)
{
    const auto inLength = (size_t) in.getNumSamples();
    // One second at 48000 Hz, 48000 frames, becomes 44100 frames at 44100 Hz. The buffer below has
    // at least one frame and starts cleared, so whatever is not filled stays silent.
    const auto outLength = (size_t) std::llround ((double) inLength * outRate / inRate);
    const auto channels = (size_t) in.getNumChannels();
    juce::AudioBuffer<float> out ((int) channels, (int) juce::jmax ((size_t) 1, outLength));
    out.clear();
    if (inLength == 0 || outLength == 0)
        return out;

    // The _S formats mean split channels: soxr takes one pointer per channel, as the JUCE buffer
    // stores them, so nothing needs interleaving.
    const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
    const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
    soxr_error_t error = nullptr;
    const std::unique_ptr<soxr, decltype (&soxr_delete)> resampler (
        soxr_create (inRate, outRate, (unsigned) channels, &error, &io, &quality, nullptr), &soxr_delete);
    if (error != nullptr || resampler == nullptr)
        return out;

    constexpr size_t chunk = 65536;
    std::vector<const float*> inputs (channels);
    std::vector<float*> outputs (channels);
    size_t inPos = 0, outPos = 0;
    while (outPos < outLength)
    {
        if (shouldStop())
            return std::nullopt;
        for (size_t c = 0; c < channels; ++c)
        {
            inputs[c] = in.getReadPointer ((int) c) + inPos;
            outputs[c] = out.getWritePointer ((int) c) + outPos;
        }
        // Once the input is used up the loop keeps going with no input until the output is full or
        // the filter has nothing left. Without this the end of the audio, still inside the filter,
        // would be lost.
        const bool flushing = inPos >= inLength;
        size_t used = 0, made = 0;
        // No input (a null pointer) asks for what the filter still holds.
        error = soxr_process (resampler.get(), flushing ? nullptr : inputs.data(), flushing ? 0 : juce::jmin (chunk, inLength - inPos),
                              &used, outputs.data(), outLength - outPos, &made);
        if (error != nullptr)
        {
            out.clear();
            return out;
        }
        // soxr may take fewer frames than offered, so the position advances by what it reports as
        // used, not by the chunk size.
        inPos += used;
        outPos += made;
        if (flushing && made == 0)
            break;
    }
    return out;
}

/** SoundTouch at its better quality: the same pitch over 1 / speed of the time; nothing when
    shouldStop says so between chunks. */
std::optional<juce::AudioBuffer<float>> timeStretch (const juce::AudioBuffer<float>& in, double rate, double speed,
                                                     const std::function<bool()>& shouldStop)
{
    const int channels = in.getNumChannels(), length = in.getNumSamples();
    // 44100 frames at speed 2 become 22050, at speed 0.5 they become 88200. This length is fixed
    // up front, and drain cuts or leaves silence to fit it.
    const int outLength = (int) std::llround (length / speed);
    juce::AudioBuffer<float> out (channels, juce::jmax (1, outLength));
    out.clear();

    soundtouch::SoundTouch stretcher;
    stretcher.setSampleRate ((unsigned) std::lround (rate));
    stretcher.setChannels ((unsigned) channels);
    stretcher.setTempo (speed);
    // Quick seek is a faster, coarser search for the points where segments overlap; switching it
    // off trades processing time for quality.
    stretcher.setSetting (SETTING_USE_QUICKSEEK, 0);
    stretcher.setSetting (SETTING_USE_AA_FILTER, 1);

    constexpr int chunk = 4096;
    std::vector<float> interleaved ((size_t) chunk * (size_t) channels);
    int written = 0;
    // Empties the stretcher into out. Frames beyond outLength are still received but dropped, so
    // the loop runs until the stretcher has none ready and the write stays within the buffer.
    auto drain = [&] {
        for (;;)
        {
            const auto got = (int) stretcher.receiveSamples (interleaved.data(), (unsigned) chunk);
            if (got <= 0)
                break;
            const int use = juce::jmin (got, outLength - written);
            for (int c = 0; c < channels && use > 0; ++c)
                for (int i = 0; i < use; ++i)
                    out.setSample (c, written + i, interleaved[(size_t) (i * channels + c)]);
            written += juce::jmax (0, use);
        }
    };

    for (int pos = 0; pos < length; pos += chunk)
    {
        if (shouldStop())
            return std::nullopt;
        const int n = juce::jmin (chunk, length - pos);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[(size_t) (i * channels + c)] = in.getSample (c, pos + i);
        // putSamples copies the frames into the stretcher, which is why drain can reuse the same
        // interleaved buffer for output straight afterwards.
        stretcher.putSamples (interleaved.data(), (unsigned) n);
        drain();
    }
    // The stretcher holds back the last part of its input until flushed. Flushing can pad the end
    // with extra frames, which drain trims at outLength.
    stretcher.flush();
    drain();
    return out;
}
} // namespace

// The live values are filled before the listener is added, so they match the tree from the start.
// The token lets background jobs find out whether the clip still exists without keeping it alive.
WaveAudioClip::WaveAudioClip (AudioTrack& t, const juce::ValueTree& v)
    : state (v), edit (t.getEdit()), track (&t), aliveToken (std::make_shared<std::atomic<WaveAudioClip*>> (this))
{
    readLiveValues();
    state.addListener (this);
    edit.getEngine().getAudioFileManager().addListener (this);
}

WaveAudioClip::~WaveAudioClip()
{
    // Clearing the token tells running jobs to stop and makes results still queued for the message
    // thread do nothing.
    aliveToken->store (nullptr);
    stopTimer();
    edit.getEngine().getAudioFileManager().removeListener (this);
    state.removeListener (this);
}

juce::String WaveAudioClip::getName() const { return state[IDs::name].toString(); }
void WaveAudioClip::setName (const juce::String& n) { state.setProperty (IDs::name, n, &edit.getUndoManager()); }

juce::String WaveAudioClip::getSourceReference() const { return state[sourceID].toString(); }

void WaveAudioClip::setSourceFile (const juce::File& f)
{
    state.setProperty (sourceID, f.getFullPathName(), &edit.getUndoManager());
}

juce::File WaveAudioClip::getAudioFile() const
{
    const auto source = getSourceReference();
    if (source.isEmpty())
        return {};
    // A resolver set on the edit takes precedence, even for absolute paths. Without one, a
    // relative reference is looked up from the folder of the edit file.
    if (edit.filePathResolver)
        return edit.filePathResolver (source);
    if (juce::File::isAbsolutePath (source))
        return juce::File (source);
    return edit.getEditFileDirectory().getChildFile (source);
}

ClipPosition WaveAudioClip::getPosition() const { return { nonNegative (state[startID]), nonNegative (state[lengthID]) }; }

// Negative and non-finite values are ignored without notice, leaving the old start in place;
// setLength and setOffset do the same.
void WaveAudioClip::setStart (double s)
{
    if (std::isfinite (s) && s >= 0.0)
        state.setProperty (startID, s, &edit.getUndoManager());
}

void WaveAudioClip::setLength (double s)
{
    if (std::isfinite (s) && s >= 0.0)
        state.setProperty (lengthID, s, &edit.getUndoManager());
}

double WaveAudioClip::getOffset() const { return nonNegative (state[offsetID]); }

void WaveAudioClip::setOffset (double s)
{
    if (std::isfinite (s) && s >= 0.0)
        state.setProperty (offsetID, s, &edit.getUndoManager());
}

// The ratio is used as a divisor when stretching, so a stored zero, negative or non-finite value
// reads as 1.
double WaveAudioClip::getSpeedRatio() const
{
    const double r = finiteOr (state.getProperty (speedRatioID, 1.0), 1.0);
    return r > 0.0 ? r : 1.0;
}

bool WaveAudioClip::setSpeedRatio (double r)
{
    if (! std::isfinite (r) || r <= 0.0)
        return false;
    state.setProperty (speedRatioID, r, &edit.getUndoManager());
    return true;
}

bool WaveAudioClip::getAutoTempo() const { return state.getProperty (autoTempoID, false); }
void WaveAudioClip::setAutoTempo (bool b) { state.setProperty (autoTempoID, b, &edit.getUndoManager()); }
bool WaveAudioClip::getAutoPitch() const { return state.getProperty (autoPitchID, false); }
void WaveAudioClip::setAutoPitch (bool b) { state.setProperty (autoPitchID, b, &edit.getUndoManager()); }

int WaveAudioClip::getTimeStretchMode() const { return state.getProperty (timeStretchModeID, stretchNone); }
void WaveAudioClip::setTimeStretchMode (int mode) { state.setProperty (timeStretchModeID, mode, &edit.getUndoManager()); }

bool WaveAudioClip::usesProxy() const { return state.getProperty (proxyAllowedID, true); }
void WaveAudioClip::setUsesProxy (bool b) { state.setProperty (proxyAllowedID, b, &edit.getUndoManager()); }

bool WaveAudioClip::getIsReversed() const { return state.getProperty (isReversedID, false); }
void WaveAudioClip::setIsReversed (bool b) { state.setProperty (isReversedID, b, &edit.getUndoManager()); }

juce::Range<double> WaveAudioClip::getLoopRange() const
{
    const double start = nonNegative (state[loopStartID]), length = nonNegative (state[loopLengthID]);
    return length > 0.0 ? juce::Range<double> (start, start + length) : juce::Range<double>();
}

bool WaveAudioClip::setLoopRange (juce::Range<double> r)
{
    if (! std::isfinite (r.getStart()) || ! std::isfinite (r.getEnd()) || r.getStart() < 0.0 || r.getEnd() < r.getStart())
        return false;
    auto* um = &edit.getUndoManager();
    state.setProperty (loopStartID, r.getStart(), um);
    state.setProperty (loopLengthID, r.getLength(), um);
    // With a loop count set, the clip length follows the range: 3 loops of a range from 1 s to 3 s
    // give 6 s. An empty range leaves the length as it was.
    if (const int n = getNumberOfLoops(); n > 0 && r.getLength() > 0.0)
        state.setProperty (lengthID, n * r.getLength(), um);
    return true;
}

// Negative counts become 0. A count of 0, or a clip without a loop range, leaves the clip length
// untouched.
void WaveAudioClip::setNumberOfLoops (int n)
{
    n = juce::jmax (0, n);
    state.setProperty (numLoopsID, n, &edit.getUndoManager());
    if (const auto loop = getLoopRange(); n > 0 && ! loop.isEmpty())
        state.setProperty (lengthID, n * loop.getLength(), &edit.getUndoManager());
}

int WaveAudioClip::getNumberOfLoops() const { return juce::jmax (0, (int) state.getProperty (numLoopsID, 0)); }

float WaveAudioClip::getGainDb() const { return (float) juce::jlimit (-100.0, 24.0, finiteOr (state.getProperty (gainID, 0.0), 0.0)); }
void WaveAudioClip::setGainDb (float dB) { state.setProperty (gainID, std::isfinite (dB) ? juce::jlimit (-100.0f, 24.0f, dB) : 0.0f, &edit.getUndoManager()); }
bool WaveAudioClip::isMuted() const { return state.getProperty (IDs::mute, false); }
void WaveAudioClip::setMuted (bool b) { state.setProperty (IDs::mute, b, &edit.getUndoManager()); }

// These are seconds of the file itself, not clip time: a 10 s file at speed ratio 2 reports 10
// here but fills only 5 s of the timeline.
double WaveAudioClip::getSourceLength() const
{
    const auto file = getAudioFile();
    if (file == juce::File())
        return 0.0;
    return edit.getEngine().getAudioFileManager().getInfo (file).getLengthInSeconds();
}

// Copies the tree's values into the atomics, since the rendering thread must not read the tree. A
// new setting that renderInto depends on has to be added here too.
void WaveAudioClip::readLiveValues()
{
    const auto position = getPosition();
    const auto loop = getLoopRange();
    startLive = position.start;
    lengthLive = position.length;
    offsetLive = getOffset();
    loopStartLive = loop.getStart();
    loopLengthLive = loop.getLength();
    const float dB = getGainDb();
    // The lowest level getGainDb returns, -100 dB, becomes exactly 0, which lets renderInto skip
    // the clip altogether.
    gainLive = dB <= -100.0f ? 0.0f : juce::Decibels::decibelsToGain (dB);
    mutedLive = isMuted();
    // Any loop count above 0 stops the clip length from ending playback in renderInto.
    endlessLive = getNumberOfLoops() > 0;
    reversedLive = getIsReversed();
}

void WaveAudioClip::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A ValueTree listener also hears changes in child trees, which do not concern the clip's own
    // values. Undo and redo arrive here as well, because the setters write through the undo
    // manager.
    if (tree != state)
        return;
    readLiveValues();
    if (property == sourceID || property == speedRatioID || property == timeStretchModeID || property == isReversedID)
        edit.markStructurallyDirty(); // the playable audio is prepared again at the next compile
    else
        edit.markChanged();
}

void WaveAudioClip::audioFileChanged (const juce::File& f)
{
    if (f == getAudioFile())
        edit.markStructurallyDirty();
}

// Playback ---------------------------------------------------------------------------------

WaveAudioClip::PrepareRequest WaveAudioClip::makeRequest (double outRate) const
{
    PrepareRequest r;
    r.file = getAudioFile();
    r.speed = getSpeedRatio();
    r.mode = getEffectiveTimeStretchMode();
    r.reversed = getIsReversed();
    r.outRate = outRate;
    const auto info = edit.getEngine().getAudioFileManager().getInfo (r.file);
    // The key identifies one exact result. File size and modification time are part of it, so a
    // file rewritten under the same path is prepared again. Offset, loop and gain are left out
    // because they are applied while rendering. A new setting that alters the buffer must be added
    // here, or the old audio would pass as current.
    r.key = r.file.getFullPathName() + "|" + juce::String (info.fileSize) + "|" + juce::String (info.modificationTime.toMilliseconds())
          + "|" + juce::String (r.speed, 12) + "|" + juce::String (r.mode) + "|" + juce::String ((int) r.reversed) + "|"
          + juce::String (outRate, 3);
    return r;
}

WaveAudioClip::RateSlot& WaveAudioClip::slotFor (double rate)
{
    for (auto& s : slots)
        if (s.rate == rate)
            return s;
    // Jobs and renderers hold on to slots by address. Adding at the end of a deque does not move
    // existing elements, as growing a vector could.
    auto& s = slots.emplace_back();
    s.rate = rate;
    return s;
}

const WaveAudioClip::RateSlot* WaveAudioClip::findSlot (double rate) const
{
    for (auto& s : slots)
        if (s.rate == rate)
            return &s;
    return nullptr;
}

// Compares with the applied key, so a job still running does not count. A failed preparation does
// count, since its key is recorded too and trying the same file again would change nothing.
bool WaveAudioClip::isPlayableUpToDate (double rate) const
{
    const auto* s = findSlot (rate);
    return s != nullptr && s->preparedKey == makeRequest (rate).key;
}

WaveAudioClip::RateSlot& WaveAudioClip::preparePlayable (double rate, bool wait)
{
    auto& slot = slotFor (rate);
    auto request = makeRequest (rate);
    // A background caller is content with a job already under way for the same key. A waiting
    // caller needs the audio now, so it prepares it itself; its higher generation makes the
    // earlier job's result be dropped later.
    if (slot.preparedKey == request.key || (! wait && slot.requestedKey == request.key))
        return slot;

    const auto generation = ++slot.requestedGeneration;
    slot.requestedKey = request.key;
    auto& files = edit.getEngine().getAudioFileManager();

    if (wait)
    {
        juce::String error;
        auto playable = preparePlayableAudio (request, files, error, [] { return false; });
        applyResult (slot, generation, request.key, std::move (playable), error);
        return slot;
    }

    // The job holds only a weak reference to the token, and the slot pointer is used only after
    // the token has shown that the clip is alive.
    std::weak_ptr<std::atomic<WaveAudioClip*>> weak = aliveToken;
    auto* slotPointer = &slot;
    files.getBackgroundJobs().addJob ([weak, slotPointer, generation, request, &files] {
        // A job whose clip is gone, or whose engine is closing, ends at its next chunk.
        const auto unwanted = [&weak, &files] {
            const auto token = weak.lock();
            return token == nullptr || token->load() == nullptr || files.areJobsStopping();
        };
        juce::String error;
        // The lambdas are stored in std::function, which needs copyable captures, so the result
        // travels in a shared_ptr and is moved back into a unique_ptr on arrival.
        std::shared_ptr<Playable> playable (preparePlayableAudio (request, files, error, unwanted).release());
        // A stopped preparation returns nothing and no error. Passing that on would look like a
        // success with no audio and would silence the slot.
        if (unwanted())
            return;
        // The swap happens on the message thread, the thread the clip is used and destroyed on, so
        // the clip cannot disappear between the token check and applyResult.
        juce::MessageManager::callAsync ([weak, slotPointer, generation, request, playable, error]() mutable {
            if (auto token = weak.lock())
                if (auto* clip = token->load())
                {
                    std::unique_ptr<Playable> owned;
                    if (playable != nullptr)
                        owned = std::make_unique<Playable> (std::move (*playable));
                    clip->applyResult (*slotPointer, generation, request.key, std::move (owned), error);
                }
        });
    });
    return slot;
}

void WaveAudioClip::applyResult (RateSlot& slot, juce::uint64 generation, const juce::String& key,
                                 std::unique_ptr<Playable> playable, const juce::String& error)
{
    // Jobs can finish out of order. If request 5 is applied first, the result of request 4 arrives
    // with 4 <= 5 and is thrown away.
    if (generation <= slot.appliedGeneration)
        return; // a newer result is already playing
    slot.appliedGeneration = generation;
    // The key is recorded for failures as well, so a missing file is not tried again until
    // something in the key changes.
    slot.preparedKey = key;

    if (error.isNotEmpty())
    {
        // Once per clip and cause, not once per rate or retry.
        if (loggedFailure != error)
        {
            ORVEL_LOG_WARN ("Wave clip '%s': %s; the clip plays silence", getName().toRawUTF8(), error.toRawUTF8());
            loggedFailure = error;
        }
        playable.reset();
    }
    else
    {
        loggedFailure.clear();
    }

    // The new pointer is published before the old buffer is retired, so a block starting from here
    // on no longer picks up the old one. After a failure the pointer is null and the slot plays
    // silence. The release order pairs with the acquire in getCurrent, making the samples visible
    // along with the pointer.
    slot.current.store (playable.get(), std::memory_order_release);
    if (slot.owned != nullptr)
    {
        retired.add (std::move (slot.owned));
        startTimer (250);
    }
    slot.owned = std::move (playable);
}

void WaveAudioClip::timerCallback()
{
    // A replaced buffer may still be read by a block that began before the swap.
    retired.release();
    if (retired.isEmpty())
        stopTimer();
}

// Static because it runs on job threads and must not touch the clip. An empty result with an error
// text means failure; one without means shouldStop ended the work.
std::unique_ptr<WaveAudioClip::Playable> WaveAudioClip::preparePlayableAudio (const PrepareRequest& request,
                                                                               AudioFileManager& files, juce::String& error,
                                                                               const std::function<bool()>& shouldStop)
{
    // Stretching and resampling run on a background thread, which sets its own flush-to-zero.
    const juce::ScopedNoDenormals noDenormals;
    const auto path = request.file.getFullPathName();
    if (request.file == juce::File() || ! request.file.existsAsFile())
    {
        error = "audio file '" + path + "' is missing";
        return {};
    }

    auto reader = files.createReader (request.file);
    if (reader == nullptr || reader->sampleRate <= 0.0 || reader->numChannels < 1)
    {
        error = "audio file '" + path + "' cannot be read";
        return {};
    }

    // JUCE buffers count frames in int, so the 64-bit length is checked before the casts below.
    constexpr juce::int64 maxFrames = (juce::int64) std::numeric_limits<int>::max() / 2;
    const auto frames = reader->lengthInSamples;
    if (frames <= 0 || frames > maxFrames)
    {
        error = "audio file '" + path + "' holds no usable audio";
        return {};
    }

    // Only the first two channels are used; a mono file stays mono here and renderInto plays it on
    // both sides.
    const int channels = juce::jmin (2, (int) reader->numChannels);
    juce::AudioBuffer<float> source (channels, (int) frames);
    if (! reader->read (&source, 0, (int) frames, 0, true, channels > 1))
    {
        error = "audio file '" + path + "' cannot be read";
        return {};
    }

    // Reversing comes before the speed change, so offset and loop times later count from what was
    // the end of the file.
    if (request.reversed)
        source.reverse (0, source.getNumSamples());

    auto playable = std::make_unique<Playable>();
    if (request.mode == stretchNone)
    {
        // Varispeed: the source plays speed times faster, so the pitch follows.
        const double inRate = reader->sampleRate * request.speed;
        auto resampled = inRate == request.outRate ? std::optional (std::move (source))
                                                   : resample (source, inRate, request.outRate, shouldStop);
        if (! resampled)
            return {};
        playable->audio = std::move (*resampled);
    }
    else
    {
        // Rate conversion comes first and leaves length and pitch in seconds unchanged, so the
        // stretcher works at the output rate. At speed 1 stretching is skipped and the audio stays
        // as resampled.
        auto atRate = reader->sampleRate == request.outRate ? std::optional (std::move (source))
                                                            : resample (source, reader->sampleRate, request.outRate, shouldStop);
        if (! atRate)
            return {};
        auto stretched = request.speed == 1.0 ? std::move (atRate) : timeStretch (*atRate, request.outRate, request.speed, shouldStop);
        if (! stretched)
            return {};
        playable->audio = std::move (*stretched);
    }
    return playable;
}

void WaveAudioClip::renderInto (const RateSlot& slot, juce::AudioBuffer<float>& dest, int numSamples, double editStart,
                                double editEnd) const noexcept
{
    const auto* playable = slot.getCurrent();
    if (playable == nullptr || numSamples <= 0 || mutedLive.load (std::memory_order_relaxed))
        return;

    const auto& audio = playable->audio;
    const int length = audio.getNumSamples();
    if (length == 0)
        return;

    // Each live value is read once, so a change made during the block does not alter timing or
    // gain halfway through it.
    const double rate = slot.rate;
    const double start = startLive.load (std::memory_order_relaxed);
    const double clipLength = lengthLive.load (std::memory_order_relaxed);
    const bool endless = endlessLive.load (std::memory_order_relaxed);
    const double offset = offsetLive.load (std::memory_order_relaxed);
    const double loopLength = loopLengthLive.load (std::memory_order_relaxed);
    double loopStart = loopStartLive.load (std::memory_order_relaxed);
    const float gain = gainLive.load (std::memory_order_relaxed);

    if (editEnd <= start || (! endless && editStart >= start + clipLength) || gain == 0.0f)
        return;

    // A reversed clip plays its loop region backwards: the region sits mirrored in the
    // reversed audio.
    if (loopLength > 0.0 && reversedLive.load (std::memory_order_relaxed))
        loopStart = juce::jmax (0.0, (double) length / rate - (loopStart + loopLength));

    // Edit time covered per output sample. At normal transport speed this is one frame of the
    // buffer; at half speed it is half a frame, and the interpolation below fills in between.
    const double step = (editEnd - editStart) / numSamples;
    const float* left = audio.getReadPointer (0);
    const float* right = audio.getReadPointer (audio.getNumChannels() > 1 ? 1 : 0);
    float* outL = dest.getWritePointer (0);
    float* outR = dest.getNumChannels() > 1 ? dest.getWritePointer (1) : nullptr;

    for (int i = 0; i < numSamples; ++i)
    {
        const double clipTime = editStart + i * step - start;
        // The test before the loop only rejects whole blocks; this one handles a block in which
        // the clip starts or ends partway.
        if (clipTime < 0.0 || (! endless && clipTime >= clipLength))
            continue;

        double x = snapToFrame ((offset + clipTime) * rate);
        if (loopLength > 0.0)
        {
            const double loopFrames = loopLength * rate;
            // In a loop the offset counts from the loop start. With offset 0.5 s, a loop of 2 s
            // starting at 1 s and clip time 4 s, 4.5 mod 2 leaves 0.5, so the audio at 1.5 s is
            // read.
            double within = std::fmod (x, loopFrames);
            // Rounding can leave the remainder a hair below the loop length: frame 4410 in a loop
            // of 4410.0000000001 frames gives 4410 instead of 0. Without this the frame after the
            // loop's end would be heard.
            if (loopFrames - within < frameTolerance)
                within = 0.0;
            x = snapToFrame (loopStart * rate + within);
        }
        const auto index = (juce::int64) std::floor (x);
        // A clip longer than its audio is silent past the last frame.
        if (index < 0 || index >= length)
            continue;
        const float frac = (float) (x - (double) index);
        // The last frame has no successor, so it is blended with itself rather than read past the
        // end.
        const int next = (int) juce::jmin ((juce::int64) length - 1, index + 1);

        // Linear interpolation: position 10.25 takes three quarters of frame 10 and one quarter of
        // frame 11. The result is added to dest, keeping what is already mixed there.
        const float l = left[index] + frac * (left[next] - left[index]);
        const float r = right[index] + frac * (right[next] - right[index]);
        outL[i] += gain * l;
        if (outR != nullptr)
            outR[i] += gain * r;
    }
}

} // namespace orvel::engine
