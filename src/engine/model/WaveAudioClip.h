#pragma once

#include "engine/media/AudioFileManager.h"
#include "engine/RetiredObjects.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace orvel::engine
{

class AudioTrack;
class Edit;

/** Where a clip sits on the timeline, in seconds. */
struct ClipPosition
{
    double start = 0.0;
    double length = 0.0;
};

/** An audio file placed on a track: bound to its "AUDIOCLIP" tree. Times are seconds of clip
    time, i.e. of the audio after the speed ratio is applied (source seconds / speed ratio):
    the offset, the loop range and the clip's start and length.

    For playback the clip prepares a *playable* version of its file once per output rate, on a
    background job (offline renders prepare it on their own thread and wait): read, reversed
    when asked, then either resampled by the speed ratio so the pitch follows (stretch mode 0)
    or resampled to the output rate and time-stretched with SoundTouch so the pitch stays (mode
    4; any other mode is played as 4). The finished buffer replaces the one playing at once, so
    a change never gaps; the audio thread only reads buffers, with interpolation when the
    transport speed ratio is not 1. Live playback and offline renders read the same buffers.

    A missing or unreadable file plays silence; one WARN line says so and the clip keeps its
    file reference. Message thread, except renderInto (the rendering thread). */
class WaveAudioClip : public juce::ReferenceCountedObject,
                      private juce::ValueTree::Listener,
                      private AudioFileManager::Listener,
                      private juce::Timer
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<WaveAudioClip>;

    static const juce::Identifier clipType; // "AUDIOCLIP"
    static constexpr int stretchNone = 0;
    static constexpr int stretchSoundTouchBetter = 4;

    WaveAudioClip (AudioTrack&, const juce::ValueTree& state);
    ~WaveAudioClip() override;

    juce::ValueTree state;

    Edit& getEdit() const noexcept { return edit; }
    AudioTrack* getTrack() const noexcept { return track; }

    juce::String getName() const;
    void setName (const juce::String&);

    /** The stored reference ("source"): a path, resolved through the edit's resolver. */
    juce::String getSourceReference() const;
    void setSourceFile (const juce::File&);
    /** The audio file the reference resolves to (the clip plays this file itself). */
    juce::File getAudioFile() const;
    juce::File getPlaybackFile() const { return getAudioFile(); }

    ClipPosition getPosition() const;
    void setStart (double seconds);
    void setLength (double seconds);
    double getOffset() const;
    void setOffset (double seconds);

    double getSpeedRatio() const;
    /** Positive finite ratios only (false otherwise). */
    bool setSpeedRatio (double);

    bool getAutoTempo() const;
    void setAutoTempo (bool);
    bool getAutoPitch() const;
    void setAutoPitch (bool);

    /** The stored mode, as set. */
    int getTimeStretchMode() const;
    void setTimeStretchMode (int);
    /** The mode played: 0 stays 0, any other value plays as 4. */
    int getEffectiveTimeStretchMode() const { return getTimeStretchMode() == stretchNone ? stretchNone : stretchSoundTouchBetter; }

    bool usesProxy() const;
    void setUsesProxy (bool);

    bool getIsReversed() const;
    void setIsReversed (bool);

    /** The loop range in seconds of clip time; empty when the clip does not loop. */
    juce::Range<double> getLoopRange() const;
    /** A range with start >= 0 and end > start; an empty range stops looping. */
    bool setLoopRange (juce::Range<double>);
    bool isLooping() const { return ! getLoopRange().isEmpty(); }

    /** Clip length = n x loop length, kept in step when the loop range changes. A clip given a
        number of loops repeats its loop range without end (a count is only a length). */
    void setNumberOfLoops (int n);
    int getNumberOfLoops() const;

    float getGainDb() const;
    void setGainDb (float);
    bool isMuted() const;
    void setMuted (bool);

    /** Length of the audio file in seconds (0 when unknown), from the audio file manager. */
    double getSourceLength() const;

    // Playback ---------------------------------------------------------------------------
    struct Playable
    {
        juce::AudioBuffer<float> audio; // at the output rate, clip time
    };

    /** One output rate's playable audio; its address stays valid while the clip lives. */
    class RateSlot
    {
    public:
        double getRate() const noexcept { return rate; }
        const Playable* getCurrent() const noexcept { return current.load (std::memory_order_acquire); }

    private:
        friend class WaveAudioClip;
        double rate = 0.0;
        std::atomic<const Playable*> current { nullptr };
        std::unique_ptr<Playable> owned;
        juce::String preparedKey, requestedKey;
        juce::uint64 requestedGeneration = 0, appliedGeneration = 0;
    };

    /** Message thread: the slot for this rate, with its playable audio brought up to date:
        at once (waiting) when wait is true, else by a background job. */
    RateSlot& preparePlayable (double sampleRate, bool wait);
    /** True when the slot's audio matches the clip's current settings. */
    bool isPlayableUpToDate (double sampleRate) const;

    /** Rendering thread: adds the clip's audio for one block into dest. */
    void renderInto (const RateSlot&, juce::AudioBuffer<float>& dest, int numSamples, double editStart, double editEnd) const noexcept;

private:
    friend class ClipList;
    void detachFromTrack() { track = nullptr; }

    struct PrepareRequest
    {
        juce::File file;
        double speed = 1.0, outRate = 44100.0;
        int mode = stretchNone;
        bool reversed = false;
        juce::String key;
    };
    PrepareRequest makeRequest (double outRate) const;
    /** Reads, reverses, resamples and stretches the file; nothing (and no error) when shouldStop
        turns true on the way. */
    static std::unique_ptr<Playable> preparePlayableAudio (const PrepareRequest&, AudioFileManager&, juce::String& error,
                                                          const std::function<bool()>& shouldStop);
    void applyResult (RateSlot&, juce::uint64 generation, const juce::String& key, std::unique_ptr<Playable>, const juce::String& error);
    RateSlot& slotFor (double rate);
    const RateSlot* findSlot (double rate) const;

    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void audioFileChanged (const juce::File&) override;
    void timerCallback() override;
    void readLiveValues();

    Edit& edit;
    AudioTrack* track;
    std::deque<RateSlot> slots;

    RetiredObjects<Playable> retired;
    juce::String loggedFailure;

    // Live values read by the rendering thread.
    std::atomic<double> startLive { 0.0 }, lengthLive { 0.0 }, offsetLive { 0.0 };
    std::atomic<double> loopStartLive { 0.0 }, loopLengthLive { 0.0 };
    std::atomic<float> gainLive { 1.0f };
    std::atomic<bool> mutedLive { false }, endlessLive { false }, reversedLive { false };

    std::shared_ptr<std::atomic<WaveAudioClip*>> aliveToken;

    JUCE_DECLARE_NON_COPYABLE (WaveAudioClip)
};

} // namespace orvel::engine
