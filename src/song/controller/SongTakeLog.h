#pragma once

#include "song/automation/SongParameterRegistry.h"
#include "song/model/AutomationPoint.h"
#include "song/model/PerformanceRevision.h"
#include "song/model/SongDocument.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace orvel::song
{

/** What a Record to Song take gathers besides its audio: the mix control values sampled at
    60 Hz (step points, at most 2,000,000 in all), the scene recalls and the MIDI taken from the
    part playback plug-ins; and the commit that turns them into sections, one recipe and clip per
    part and section, each part's performance and mix automation envelopes. Message thread. */
class SongTakeLog
{
public:
    static constexpr std::uint64_t maxMixPoints = 2000000;
    static constexpr double minSectionBeats = 1.0 / 960.0;

    struct SceneRecall
    {
        double beat = 0.0;
        int sceneIndex = -1;
    };

    struct MixControl
    {
        ParameterAddress address;
        std::vector<AutomationPoint> points;
    };

    /** Forgets the last take; the recalls start with {0, the scene active at the start}. */
    void begin (double takeOffsetBeats, double takeTempo, int activeSceneIndex);

    /** Records the values that changed by 0.0001 or more (normalised) since their last point,
        the first point of a control at beat 0. False when the point limit was reached now or
        before (nothing more is recorded). Values without a descriptor are skipped. */
    bool captureMix (double beat, const std::vector<CapturedParameterValue>& values, const AutomationRegistry& registry);
    void logSceneRecall (double beat, int sceneIndex);
    void appendMidi (const juce::Uuid& partId, const std::vector<std::pair<double, juce::MidiMessage>>& events);
    /** Gives the part an entry (possibly empty) in the captured MIDI. */
    void ensureMidiEntry (const juce::Uuid& partId) { capturedMidi[partId]; }

    bool isMixFull() const noexcept { return mixFull; }
    std::uint64_t getMixPointCount() const noexcept { return mixPointCount; }
    const std::vector<SceneRecall>& getSceneRecalls() const noexcept { return recalls; }
    const std::map<juce::String, MixControl>& getMixControls() const noexcept { return mixControls; }
    double getTakeOffsetBeats() const noexcept { return takeOffset; }
    double getTakeTempo() const noexcept { return tempo; }

    struct CommitInput
    {
        double takeEndBeats = 0.0;
        int beatsPerBar = 4;
        /** The name of a scene by index ("Performance" is used for -1 or an empty name). */
        std::function<juce::String (int)> sceneName;
        /** Each part's performance holding its recorded audio, when it has one. */
        std::map<juce::Uuid, std::shared_ptr<PerformanceRevision>> audioPerformances;
        /** The recipe graph of a part's endpoint. */
        std::function<juce::ValueTree (const SongPart&)> graphFor;
        const AutomationRegistry* registry = nullptr;
    };

    /** Writes the take into the document (steps that cannot fail); the caller commits the edit.
        A mix control gets a lane only when its value changed during the take (or when it has
        an enabled lane already). Returns the take's length in beats (whole bars). */
    double commit (SongDocument& document, const CommitInput& input) const;

private:
    double takeOffset = 0.0, tempo = 120.0;
    std::map<juce::String, MixControl> mixControls;
    std::uint64_t mixPointCount = 0;
    bool mixFull = false;
    std::vector<SceneRecall> recalls;
    std::map<juce::Uuid, std::vector<std::pair<double, juce::MidiMessage>>> capturedMidi;
};

} // namespace orvel::song
