#pragma once

#include "core/seams/ProjectTreeSection.h"
#include "core/seams/SongTransportHost.h"
#include "song/controller/SongLibraryEntry.h"
#include "song/model/ArrangementTransition.h"
#include "song/model/ParameterAddress.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace orvel
{
class CompositionNode;
}

namespace orvel::song
{
class SongControllerProject;
class SongDocument;
class SongParameterRegistry;

/** The facade through which the application drives the Song workspace. It owns the song
    document, the song parameter registry and bridge, the build pool and the song engine
    plug-ins it places on the edit's tracks, and keeps a one-line status text. The project makes
    one in its constructor, installs it as its Song transport service and as the owner of its
    "SongDocument" child, detaches its plug-ins before the edit goes or a file loads, and
    destroys it last. Every operation runs on the message thread; isSongPlaybackEnabled may be
    read from any thread. */
class SongController : public SongTransportHost,
                       public ProjectTreeSection
{
public:
    class Impl;

    explicit SongController (std::shared_ptr<SongControllerProject> project);
    /** Detaches the song plug-ins, then destroys the state. */
    ~SongController() override;

    /** After every change notification; empty unless a host sets it. */
    std::function<void()> onChanged;
    /** After a change the user should be able to undo. */
    std::function<void()> onSongModified;
    /** With the song automation lane that was found or created for display. */
    std::function<void (const juce::Uuid&)> onShowAutomationLane;

    /** Removes every song plug-in and song track and cancels all builds. */
    void detachSongPlugins();

    SongDocument& getDocument() noexcept;
    /** Refreshes the bridge first while the registry holds no control. */
    SongParameterRegistry& getParameterRegistry();
    /** The registry as it is, never refreshed here: for readers that run often, such as painting. */
    const SongParameterRegistry& getCurrentParameterRegistry() const noexcept;
    /** Registers the project's controls again (the bridge refills the registry). */
    void refreshLibrary();

    bool isSongPlaybackEnabled() const override;
    /** Builds pending or due, or the bridge preparing. */
    bool isBusy() const;
    juce::String getStatusText() const;
    bool isTransportPlaying() const;
    bool isRecordingToSong() const override;
    /** While the Song plays, the plain value its automation gives a control now (what a view
        of the control shows then); none when the Song is not playing or does not drive it. */
    std::optional<float> getPlayingAutomationValue (const ParameterAddress& address) const;
    /** In Song mode the transport's beat through the edit's tempo; otherwise the clock's beat. */
    double getCurrentBeat() const;
    int getBeatsPerBar() const;
    double getProjectTempo() const;

    /** Gives an empty document an "Intro" section of eight bars, then turns Song mode on. */
    void createSong();
    void setSongPlaybackEnabled (bool on);
    /** A build pass 100 ms from now; bursts of requests coalesce into one pass. */
    void requestRebuild();
    void invalidateTempoMap() override;
    bool isTempoMapActive() const;

    /** The document as a "SongDocument" tree. */
    juce::ValueTree writeDocument() const;
    /** Detaches, then reads a "SongDocument" tree: empty on success, else why the tree was refused
        (the document is then unchanged). An invalid tree gives a default document. */
    juce::String readDocument (const juce::ValueTree& tree);
    /** Detaches and starts a default document; the library and installed keys are forgotten. */
    void resetDocument();

    // Library and clip editing (every edit ends in commitEdit)
    std::vector<SongLibraryEntry> getLibraryEntries() const;
    /** A new clip (and part when the endpoint has none) playing the entry's state; the null id
        when the range is not usable, the endpoint is gone or the part is taken there. */
    juce::Uuid placeState (const SongLibraryEntry& entry, double startBeat, double lengthBeats);
    /** A section at the end of the content, at least 1/960 beat long. */
    juce::Uuid addSection (const juce::String& name, double lengthBeats);
    /** Normalises the document, moves its revision on, notifies and schedules a build pass. */
    void commitEdit (bool markAllRecipesChanged);
    void newVariation (const juce::Uuid& clipId);
    void setClipNotesLocked (const juce::Uuid& clipId, bool locked);
    void setClipLive (const juce::Uuid& clipId, bool live);
    juce::String getClipStatusText (const juce::Uuid& clipId) const;
    /** A detached copy of the clip recipe's primary source, or none. */
    std::unique_ptr<CompositionNode> createRecipeEditorNode (const juce::Uuid& clipId) const;
    void saveRecipeNodeState (const juce::Uuid& clipId, const CompositionNode& node);
    /** The song automation lane of the address (clip-owned when a clip id is given), made when
        missing; shown through onShowAutomationLane. */
    juce::Uuid addAutomationLane (const ParameterAddress& address, const juce::Uuid& clipId);
    /** Renders the clip's current performance through its part's endpoint into audio that
        becomes its performance (the clip is then Ready and not live). Empty when the render
        started, else why it did not. */
    juce::String freezeClip (const juce::Uuid& clipId);
    void setPartMuted (const juce::Uuid& partId, bool muted);
    /** The names of the parts that play through a node (it is their endpoint), in document order. */
    juce::StringArray getPartsPlayingThrough (const juce::Uuid& nodeId) const;
    /** Whether a part's endpoint node is there to play it (false for an unknown part). */
    bool partHasOutput (const juce::Uuid& partId) const;
    void setPartSolo (const juce::Uuid& partId, bool soloed);

    // The transport's view
    bool isStartingPlayback() const override;
    bool isStoppingPlayback() const override;
    /** Beat < 0 plays from the current position. The message to show when playback cannot start
        now; empty when it starts, or will start by itself once the song is prepared. */
    juce::String startPlayback (double beat) override;
    void stopPlayback() override;
    /** Moves the transport (not before beat 0) and makes every part chase its MIDI state. */
    void seek (double beat);
    /** Places the song playback plug-ins on the parts' tracks, reusing those already there, then
        prepares playback. */
    void prepareSongRouting();
    void captureMixControls() override;
    bool isDocumentLooping() const override;
    double getDocumentEndBeat() const override;
    double getDocumentContentEndBeat() const override;

    // Offline renders of the song (SongControllerOfflineRender.cpp)
    /** The first reason why the song cannot play now (the texts playback shows); empty when none. */
    juce::String getPlaybackProblem() const;
    /** The parts that have clips to play but no output to play them through (their node was
        deleted or disconnected): playback leaves them silent while the rest plays. */
    juce::StringArray getSilentPartNames() const;
    /** Starts the song from beat 0 for an offline render of the edit, once through to its end:
        the transport's loop is off, the live overrides Touch and Latch writing left are set
        aside (the render plays what the song's automation says) and, until endOfflineRender,
        gestures write nothing and the heartbeat neither builds, follows the clock nor restarts
        playback. The song must be ready (getPlaybackProblem empty, not busy). */
    void beginOfflineRender();
    /** Puts back the loop and the live overrides as they were before beginOfflineRender. */
    void endOfflineRender();
    bool isRenderingOffline() const;

    // Touch and Latch writing
    /** 0 Read, 1 Touch, 2 Latch (other values are clamped); every recorder takes the mode. */
    void setAutomationMode (int mode);
    int getAutomationMode() const;
    /** The song automation lane gestures write into in Touch and Latch (null: none). */
    void setWritingTargetLane (const juce::Uuid& laneId);
    juce::Uuid getWritingTargetLane() const;
    /** While the Song plays, a control moved on a live surface (the performance view's faders)
        plays the user's value instead of the Song's automation, until the Song stops; false
        (nothing taken) when the Song is not playing or the control is unknown. */
    bool takeOverControl (const ParameterAddress& address, float plainValue);
    /** Ends writing: every recorder closes at the current beat and goes back to Read, the
        envelopes reach the target lane, live overrides end, playback is prepared again and the
        status reads "Following song automation". */
    void returnToSong();

    // Record to Song
    /** Starts a take: the live canvas plays from beat 0 while every part's audio, its MIDI, the
        mix controls and the scene recalls are captured. Empty when it started, else the reason
        shown to the user (nothing is left recording then). */
    juce::String startRecordToSong();
    /** Ends the take and commits it into the song as sections, locked clips and mix
        automation. Empty when committed or when nothing records; else the reason, and the song
        is as it was before the take. */
    juce::String stopRecordToSong();

    // Scene placement and conversion of the scene-based arrangement
    /** Places every library route, with the state a stored scene holds, as a clip over a range:
        empty on success, else why (the document is then unchanged). */
    juce::String placeScene (int sceneIndex, double startBeat, double lengthBeats);
    /** Rebuilds the document from the project's scene-based arrangement and keeps the old
        arrangement and scenes in "LegacyBackup": empty on success, else why (the document is then
        unchanged). Strict also refuses crossfades and recorded modulation automation. */
    juce::String convertLegacyArrangement (bool strict);
    /** Makes the song of an arrangement the arrangement generator has just written: the
        conversion without strict checks and without a backup (the arrangement and scenes stay in
        the project), whose transitions, the Automation sources listed, become song automation
        lanes over the sections they shape (their values mapped as each transition says) and
        leave the modulation matrix. Empty on success,
        else why (the document and the matrix are then unchanged). */
    juce::String convertGeneratedArrangement (const std::vector<ArrangementTransition>& transitions);
    /** Whether the project holds a scene-based arrangement with at least one section. */
    bool hasLegacyArrangement() const;

    // The project file's "SongDocument" child
    juce::ValueTree toValueTree() const override;
    void fromValueTree (const juce::ValueTree& tree) override;

    Impl& getImpl() noexcept { return *impl; }

private:
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (SongController)
};

} // namespace orvel::song
