// Waveform nodes in the engine: one audio track per lane, each holding one looping wave clip of
// the node's file whose speed follows the edit tempo and the lane, whose loop range follows the
// node's region and loop markers, and whose track volume follows the lane gain. Lane tracks are
// named after the node and marked with its id and lane, found again by the mark, routed into the
// Mixer's path or an effect, and removed.

#include "core/project/OrvelProject.h"

#include "composition/nodes/MixerNode.h"
#include "composition/nodes/PluginNode.h"
#include "composition/nodes/samples/Waveform.h"
#include "base/Logger.h"
#include "engine/Engine.h"
#include "engine/media/AudioFileManager.h"
#include "engine/model/AudioTrack.h"
#include "engine/model/Edit.h"
#include "engine/model/PluginList.h"
#include "engine/model/TrackOutput.h"
#include "engine/model/WaveAudioClip.h"
#include "engine/playback/TransportControl.h"
#include "engine/plugins/LevelMeterPlugin.h"
#include "engine/plugins/VolumeAndPanPlugin.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvel
{

namespace
{
// Marks the clips that the Song places for a Waveform. updateWaveformClips and
// removeWaveformSongClips find those clips by this text alone, so a change here must also be made
// wherever the clips get their names.
const juce::String waveformSongClipTag ("_wf:");

/** The lane's track volume takes the lane gain as set; modulation of the node's gain rides on it
    as the volume's offset, which the modulation step writes. */
void applyLaneVolume (engine::AudioTrack& track, const Waveform& waveform, int lane)
{
    // A track with no volume plugin is left as it is.
    if (auto* volume = track.getPluginList().getVolumePlugin())
    {
        const float dB = Waveform::laneGainToDb (waveform.getSetLaneGain (lane));
        // Written only when the value differs, so the repeated calls made on tempo changes leave
        // an unchanged volume alone.
        if (volume->getVolumeDb() != dB)
            volume->setVolumeDb (dB);
    }
}

// NaN fails the first comparison, so NaN, zero, negative values and infinities all give false.
bool isPositiveFinite (double value)
{
    return value > 0.0 && std::isfinite (value);
}

/** The digits of text from index on as a number 1..4, or -1 (nothing else may follow). */
int laneNumberAfter (const juce::String& text, int index)
{
    // For "Pad L12" the remaining text is "12": two characters, so it is refused rather than read
    // as lane 1.
    const auto digits = text.substring (index);
    if (digits.length() != 1 || ! digits.containsOnly ("1234"))
        return -1;
    return digits.getIntValue();
}
} // namespace

//==============================================================================
juce::String OrvelProject::waveformLaneTrackName (const juce::String& nodeName, bool perLaneRouting, int lane)
{
    // Lanes count from 0 in the code and from 1 in names. For node "Pad", lane 1 becomes "Pad L2"
    // with per-lane routing and "~Pad L2" when merged, while merged lane 0 is plain "Pad".
    const auto laneName = nodeName + " L" + juce::String (lane + 1);
    if (perLaneRouting)
        return laneName;
    return lane == 0 ? nodeName : "~" + laneName;
}

// Reverses waveformLaneTrackName for the same routing mode and returns the lane counted from 0, or
// -1 when the name does not fit. The two must be changed together.
int OrvelProject::waveformLaneOfTrack (const juce::String& trackName, const juce::String& nodeName, bool perLaneRouting)
{
    // Without this test an empty node name would match every unnamed track as lane 0.
    if (nodeName.isEmpty())
        return -1;

    const auto laneName = nodeName + " L";
    if (perLaneRouting)
    {
        // "Pad L3" gives the number 3 and so lane 2; "Pad L5" and "Pad Lead" give -1.
        const int number = trackName.startsWith (laneName) ? laneNumberAfter (trackName, laneName.length()) : -1;
        return number >= 1 ? number - 1 : -1;
    }

    if (trackName == nodeName)
        return 0;
    if (trackName.startsWith ("~" + laneName))
    {
        // The extra 1 skips the leading "~".
        const int number = laneNumberAfter (trackName, laneName.length() + 1);
        return number >= 1 ? number - 1 : -1;
    }
    return -1;
}

// Tries both naming schemes, so a track is still recognised after the node's routing mode has
// changed since the track was named.
bool OrvelProject::isWaveformTrackName (const juce::String& trackName, const juce::String& nodeName)
{
    return waveformLaneOfTrack (trackName, nodeName, false) >= 0 || waveformLaneOfTrack (trackName, nodeName, true) >= 0;
}

bool OrvelProject::isWaveformTrack (const engine::AudioTrack& track, const juce::String& name)
{
    if (! isWaveformTrackName (track.getName(), name))
        return false;

    // Names alone can overlap ("A" plays on "A L2" per lane, "A L2" on "A L2" merged): a lane
    // track holds a clip named after its node, or, when its clip could not be made, nothing.
    if (auto* clip = track.getClipList().getFirstClip())
        return clip->getName() == name;
    // With no clip to compare, a track that holds any plugin besides volume and level meter is
    // taken to belong to something else.
    for (auto* plugin : track.getPluginList())
        if (dynamic_cast<engine::VolumeAndPanPlugin*> (plugin) == nullptr && dynamic_cast<engine::LevelMeterPlugin*> (plugin) == nullptr)
            return false;
    return true;
}

bool OrvelProject::hasWaveformTracks (const juce::String& name) const
{
    if (edit == nullptr)
        return false;
    for (auto* track : edit->getAudioTracks())
        if (isWaveformTrack (*track, name))
            return true;
    return false;
}

// Uses waveformLaneOf, the same test as unwireWaveform and setWaveformTracksMuted, so true means
// there are tracks for those two to act on. The overload above goes by track name and first clip
// instead.
bool OrvelProject::hasWaveformTracks (const CompositionNode& node) const
{
    if (edit == nullptr)
        return false;
    for (auto* track : edit->getAudioTracks())
        if (waveformLaneOf (*track, node) >= 0)
            return true;
    return false;
}

// Gives the tracks that sound through one output, in lane order. updateWaveformRouting relies on
// this to route each output separately. Lanes without a track are skipped, so the result can be
// shorter than the number of lanes, or empty.
std::vector<engine::AudioTrack*> OrvelProject::getWaveformTracksForPort (const CompositionNode& node, int port) const
{
    const auto* waveform = dynamic_cast<const Waveform*> (&node);
    if (waveform == nullptr || edit == nullptr)
        return {};

    // One slot per lane; if two tracks claim the same lane, the first in the edit's order is used.
    std::array<engine::AudioTrack*, Waveform::numLanes> byLane {};
    for (auto* track : edit->getAudioTracks())
        if (const int lane = waveformLaneOf (*track, node); lane >= 0 && byLane[(size_t) lane] == nullptr)
            byLane[(size_t) lane] = track;

    const bool perLane = waveform->outputRouting == 1;
    std::vector<engine::AudioTrack*> tracks;
    // When merged, the port is ignored and every lane's track is returned. With per-lane routing
    // only the lane whose index equals the port qualifies, so at most one track comes back.
    for (int lane = 0; lane < Waveform::numLanes; ++lane)
        if (byLane[(size_t) lane] != nullptr && (! perLane || lane == port))
            tracks.push_back (byLane[(size_t) lane]);
    return tracks;
}

// Acts on all lanes at once, whatever the output routing. wireUpWaveform uses it to silence fresh
// tracks, and updateWaveformRouting then decides the mute for each output.
void OrvelProject::setWaveformTracksMuted (const CompositionNode& node, bool muted)
{
    if (edit == nullptr)
        return;
    for (auto* track : edit->getAudioTracks())
        if (waveformLaneOf (*track, node) >= 0)
            track->setMute (muted);
}

// Deletes every lane track of the node. Track pointers fetched earlier, for instance by
// getWaveformTracksForPort, must not be used afterwards.
void OrvelProject::unwireWaveform (const CompositionNode& node)
{
    if (edit == nullptr)
        return;

    const auto tracks = edit->getAudioTracks();
    // The list is taken once before the loop and walked from the end, so a deletion cannot shift
    // the entries still to be visited.
    for (int i = tracks.size(); --i >= 0;)
        if (waveformLaneOf (*tracks[i], node) >= 0)
        {
            // Must come before deleteTrack, because the pointer that identifies the sidechain
            // source is no longer valid after it.
            clearSidechainsKeyedFromTrack (tracks[i]);
            edit->deleteTrack (tracks[i]);
        }
    // The modulation binds the lanes' volumes again, on the tracks that are there now.
    markGranularBindingsDirty();
}

//==============================================================================
void OrvelProject::wireUpWaveform (CompositionNode* node)
{
    auto* waveform = dynamic_cast<Waveform*> (node);
    if (waveform == nullptr)
        return;

    // Done before the edit is checked, so the node is on the clock even when there is no edit to
    // hold its tracks.
    assignToMasterClock (*waveform);
    if (edit == nullptr)
        return;

    // Comes before the clips are built, because applyClipTimeStretch works out speed and loop
    // range from the sample's length in beats.
    waveform->updateLengthForTempo (getTempo());

    // Audio that is missing, cannot be read or was cut short plays nothing: tracks built for an
    // earlier file (or saved with the project) go as well, so they cannot play a stale copy.
    // The load or restore that brought the file in has logged it.
    const auto& file = waveform->sample.storedFile;
    if (! waveform->sample.isReadable (file))
    {
        unwireWaveform (*waveform);
        // The missing file is recorded only when the sample has a known length, meaning it once
        // had audio, and a name recorded earlier is kept. A sample that never had any audio is not
        // reported as missing.
        if (waveform->sample.lengthInSeconds > 0.0 && waveform->sample.missingAudio.isEmpty())
            waveform->sample.missingAudio = file != juce::File() ? file.getFileName() : juce::String ("its audio");
        return;
    }

    const auto& name = waveform->name;
    ORVEL_LOG_INFO ("wireUpWaveform: name=%s file=%s length=%.2f lengthSec=%.2f fileSize=%lld", name.toRawUTF8(),
                    file.getFullPathName().toRawUTF8(), waveform->sample.length.load(), waveform->sample.lengthInSeconds,
                    (long long) file.getSize());

    // Old lane tracks go first, so wiring the same node again ends with one track per lane, named
    // for the current routing mode, instead of duplicates.
    unwireWaveform (*waveform);

    const bool perLane = waveform->outputRouting == 1;
    for (int lane = 0; lane < Waveform::numLanes; ++lane)
    {
        auto* track = edit->insertNewAudioTrack();
        // At the limit the loop ends but the lanes already built stay, so a Waveform can have
        // fewer tracks than lanes.
        if (track == nullptr)
        {
            reportTrackLimit (name);
            break;
        }

        track->setName (waveformLaneTrackName (name, perLane, lane));
        // The mark is set before the clip is inserted, so a track whose clip fails is still found
        // as a lane track and removed by unwireWaveform.
        markSampleTrack (*track, *waveform, lane);
        // The clip takes the node's name, which isWaveformTrack compares. It starts at the
        // sample's natural length; speed and looping are set afterwards by applyClipTimeStretch.
        auto* clip = track->insertWaveClip (name, file, { 0.0, waveform->sample.lengthInSeconds }, true);
        if (clip == nullptr)
            continue;

        clip->setSourceFile (file);
        applyClipTimeStretch (clip, waveform, lane, true);

        const auto loop = clip->getLoopRange();
        ORVEL_LOG_INFO ("wireUpWaveform: DIAG track='%s' playbackFile='%s' exists=%d audioFile='%s' audioExists=%d "
                        "usesProxy=%d tsMode=%d speedRatio=%.4f loopStart=%.4f loopLen=%.4f",
                        track->getName().toRawUTF8(), clip->getPlaybackFile().getFullPathName().toRawUTF8(),
                        clip->getPlaybackFile().existsAsFile() ? 1 : 0, clip->getAudioFile().getFullPathName().toRawUTF8(),
                        clip->getAudioFile().existsAsFile() ? 1 : 0, clip->usesProxy() ? 1 : 0,
                        clip->getTimeStretchMode(), clip->getSpeedRatio(), loop.getStart(), loop.getLength());
        ORVEL_LOG_INFO ("wireUpWaveform: track='%s' speed=%.3f looping=%d srcLen=%.3f clipLen=%.3f muted=%d",
                        track->getName().toRawUTF8(), clip->getSpeedRatio(), clip->isLooping() ? 1 : 0,
                        clip->getSourceLength(), clip->getPosition().length, track->isMuted (false) ? 1 : 0);

        applyLaneVolume (*track, *waveform, lane);
    }

    // A new Waveform is silent until it is routed.
    setWaveformTracksMuted (*waveform, true);
    // unwireWaveform has already set this flag, but the bindings must also be renewed for the
    // tracks created since then.
    markGranularBindingsDirty();

    if (! reconnecting)
        edit->getTransport().ensureContextAllocated (true);
}

// Fits one clip to the edit tempo, the lane and the markers. It serves lane clips and Song clips
// alike: newClip adds the settings needed once at creation, and later calls with false change only
// speed, stretch mode, proxy use, direction and loop range.
void OrvelProject::applyClipTimeStretch (engine::WaveAudioClip* clip, CompositionNode* node, int lane, bool newClip)
{
    auto* waveform = dynamic_cast<Waveform*> (node);
    if (clip == nullptr || waveform == nullptr || ! juce::isPositiveAndBelow (lane, Waveform::numLanes))
        return;

    const auto& laneRecord = waveform->getLane (lane);
    const double beats = waveform->sample.length, seconds = waveform->sample.lengthInSeconds;
    const double editBpm = getEditTempo();

    double base = 0.0;
    if (isPositiveFinite (editBpm) && isPositiveFinite (beats) && isPositiveFinite (seconds))
    {
        // The sample's own tempo is its beats over its minutes. 8 beats in 4 seconds are 120 BPM,
        // so at an edit tempo of 90 the base is 0.75, and a lane ratio of 2 makes the final speed
        // 1.5.
        base = editBpm / (beats / seconds * 60.0);
        if (! isPositiveFinite (base))
            base = 0.0;
    }

    const double speed = base * (double) laneRecord.speedRatio.load();
    // If tempo or length is unusable the base is 0 and this test fails, so the clip keeps the
    // speed it had.
    if (isPositiveFinite (speed))
        clip->setSpeedRatio (speed);

    if (newClip)
    {
        // The speed set above already carries the edit tempo, so the clip must not follow the
        // tempo by itself as well.
        clip->setAutoTempo (false);
        clip->setAutoPitch (false);
    }

    clip->setTimeStretchMode (waveform->timeStretchMode == 1 ? engine::WaveAudioClip::stretchSoundTouchBetter
                                                              : engine::WaveAudioClip::stretchNone);
    clip->setUsesProxy (false);
    clip->setIsReversed (laneRecord.direction.load() == 1);

    if (newClip)
        clip->setNumberOfLoops (1000);

    // The loop range needs a known source length. The file is checked once more, and if the length
    // is still unknown only the loop range is skipped; the settings above remain in force.
    if (clip->getSourceLength() <= 0.0)
    {
        engine.getAudioFileManager().checkFileForChanges (clip->getPlaybackFile());
        if (clip->getSourceLength() <= 0.0)
        {
            ORVEL_LOG_WARN ("applyClipTimeStretch: source length unknown for '%s' (source='%s' -> '%s' exists=%d) - loop "
                            "range not applied",
                            clip->getName().toRawUTF8(), clip->getSourceReference().toRawUTF8(),
                            clip->getPlaybackFile().getFullPathName().toRawUTF8(),
                            clip->getPlaybackFile().existsAsFile() ? 1 : 0);
            return;
        }
    }

    // Written as a negated comparison so that NaN is refused too. It protects the divisions by
    // speed and beats below.
    if (! (beats > 0.0) || ! (seconds > 0.0) || ! isPositiveFinite (speed))
        return;

    // Region and loop markers are in beats, and the part common to both is looped: a region of 2
    // to 8 with a loop of 0 to 6 gives 2 to 6.
    const double start = std::max (waveform->sampleStart.load(), waveform->loopStart.load());
    const double end = std::min (waveform->getEffectiveSampleEnd(), waveform->getEffectiveLoopEnd());
    // Loop times are measured after the speed change. With 8 beats in 4 seconds at speed 2, a beat
    // lasts 4 / 2 / 8 = 0.25 seconds, so beats 2 to 6 become 0.5 to 1.5 seconds.
    const double secondsPerBeat = seconds / speed / beats;
    const juce::Range<double> range (start * secondsPerBeat, end * secondsPerBeat);
    // An empty range would stop the clip looping: such markers leave the loop range alone.
    if (std::isfinite (start) && std::isfinite (end) && start >= 0.0 && end > start && std::isfinite (range.getEnd()))
        clip->setLoopRange (range);
}

// Refreshes existing clips in place after a tempo change, without rebuilding tracks as
// wireUpWaveform does, so routing and mute state are kept.
void OrvelProject::updateWaveformClips (CompositionNode* node)
{
    auto* waveform = dynamic_cast<Waveform*> (node);
    if (waveform == nullptr || edit == nullptr)
        return;

    const auto& name = waveform->name;
    const auto tracks = edit->getAudioTracks();

    for (auto* track : tracks)
    {
        const int lane = waveformLaneOf (*track, *waveform);
        if (lane < 0)
            continue;
        applyLaneVolume (*track, *waveform, lane);
        if (auto* clip = track->getClipList().getFirstClip())
            applyClipTimeStretch (clip, waveform, lane, false);
    }

    // Clips the Song places for this Waveform: "_wf:" + name + ":L" + lane index.
    const auto songPrefix = waveformSongClipTag + name + ":L";
    // Every track is searched, since Song clips need not lie on this node's own lane tracks.
    for (auto* track : tracks)
        for (auto* clip : track->getClipList())
        {
            const auto clipName = clip->getName();
            if (! clipName.startsWith (songPrefix))
                continue;
            const auto rest = clipName.substring (songPrefix.length());
            // Song clips count lanes from 0, unlike track names: "_wf:Pad:L2" is lane 2, while the
            // track "Pad L2" is lane 1. Only a single digit from 0 to 3 may follow the prefix.
            if (rest.length() != 1 || ! rest.containsOnly ("0123"))
                continue;

            const int lane = rest.getIntValue();
            const auto& laneRecord = waveform->getLane (lane);
            applyClipTimeStretch (clip, waveform, lane, false);
            // Gain and mute go on the clip itself here, so other clips on the same track are not
            // affected.
            clip->setGainDb (Waveform::laneGainToDb (waveform->getSetLaneGain (lane)));
            clip->setMuted (! laneRecord.enabled.load());
        }

    edit->getTransport().ensureContextAllocated (true);
}

void OrvelProject::removeWaveformSongClips (const juce::String& name, engine::AudioTrack* track)
{
    if (track == nullptr)
        return;

    // The closing colon keeps "Pad" from also matching the clips of "Pad2".
    const auto prefix = waveformSongClipTag + name + ":";
    // Clips are gathered first and removed in a second pass, because removing one would change the
    // list being walked.
    juce::Array<engine::WaveAudioClip*> doomed;
    for (auto* clip : track->getClipList())
        if (clip->getName().startsWith (prefix))
            doomed.add (clip);
    for (auto* clip : doomed)
        track->getClipList().removeClip (clip);
}

void OrvelProject::updateWaveformRouting (CompositionNode* node)
{
    auto* waveform = dynamic_cast<Waveform*> (node);
    if (waveform == nullptr || edit == nullptr)
        return;

    const auto& name = waveform->name;
    // Song clips of this Waveform are taken off the track of every plugin node, cabled to it or
    // not, so none stays behind on an effect that is no longer its target.
    for (const auto& other : nodes)
        if (auto* plugin = dynamic_cast<PluginNode*> (other.get()); plugin != nullptr && plugin->getTrack() != nullptr)
            removeWaveformSongClips (name, plugin->getTrack());

    // Each output's lane tracks follow that output's cables: into the Mixer (which wins over an
    // effect), into an effect's track, or muted while they lead nowhere.
    const bool perLane = waveform->outputRouting == 1;
    bool anyToMixer = false;
    // Merged routing has a single output, so one pass with port 0 covers all lanes.
    for (int port = 0; port < (perLane ? Waveform::numLanes : 1); ++port)
    {
        bool cabled = false, toMixer = false;
        PluginNode* effect = nullptr;
        for (const auto& c : waveform->getOutputs())
        {
            if (perLane && c.sourcePort != port)
                continue;
            // Set before the sidechain and MIDI tests, so an output with only such cables counts
            // as cabled: its tracks are muted below but keep their present routing.
            cabled = true;
            if (isSidechainConnection (c) || isMidiInputConnection (c))
                continue;
            auto* target = findNode (c.targetId);
            if (target == nullptr)
                continue;
            if (dynamic_cast<MixerNode*> (target) != nullptr)
                toMixer = true;
            // A plugin that is not an effect is no destination for audio. If several effects are
            // cabled, the last one in the connection list is used.
            if (auto* plugin = dynamic_cast<PluginNode*> (target); plugin != nullptr && plugin->effect)
                effect = plugin;
        }

        auto* effectTrack = effect != nullptr ? effect->getTrack() : nullptr;
        for (auto* track : getWaveformTracksForPort (*waveform, port))
        {
            track->setMute (! toMixer && effect == nullptr);
            // An output with no cables is muted and also sent back to the normal output, so it
            // does not stay attached to the track of a former effect.
            if (toMixer || ! cabled)
                routeTrackToOutput (track);
            else if (effectTrack != nullptr)
                routeTrackToTrack (track, effectTrack);
        }
        if (! toMixer && effectTrack != nullptr)
            effectTrack->setMute (false);
        anyToMixer = anyToMixer || toMixer;
    }

    if (anyToMixer)
    {
        // Run once after all outputs are routed, rather than once per lane.
        syncMixerChannels();
        ORVEL_LOG_INFO ("Waveform routing: '%s' -> Mixer, unmuted", name.toRawUTF8());
    }

    if (! reconnecting)
        edit->getTransport().ensureContextAllocated (true);
}

} // namespace orvel
