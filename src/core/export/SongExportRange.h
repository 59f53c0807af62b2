#pragma once

#include <juce_core/juce_core.h>

namespace orvel
{

class OrvelProject;

/** The "Song" range of an export: the arranged song from its first beat to its end, rendered
    offline through Song playback (its clips, audio segments, song automation, mute and solo),
    with the live overrides Touch and Latch writing left set aside for the render. Message
    thread. */
class SongExportRange
{
public:
    /** Why the project offers no song to export (none made yet, Song playback off); empty when
        it does. */
    static juce::String getUnavailableReason (OrvelProject&);
    /** Why the song cannot be rendered now, as a sentence; empty when it can. */
    static juce::String getProblem (OrvelProject&);
    /** True while the song's clips or its automation are being prepared. */
    static bool isPreparing (OrvelProject&);
    /** Starts what the song needs before it can be rendered: its routing, and a build pass for
        clips that are not up to date. */
    static void prepare (OrvelProject&);

    /** The song's end in beats: its end marker, else the end of its content. */
    static double getEndBeat (OrvelProject&);
    /** The song's end in seconds, through the edit's tempo (the song's tempo map). */
    static double getEndSeconds (OrvelProject&);

    /** Starts the song at its first beat for the render; end() gives live playback back its
        loop and overrides. */
    static void begin (OrvelProject&);
    static void end (OrvelProject&);
};

} // namespace orvel
