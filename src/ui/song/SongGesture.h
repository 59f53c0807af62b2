#pragma once

#include "song/model/SongDocument.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace orvel
{

/** One Song view mouse gesture from press to release: which drag it is, its origin, the
    previewed move or length, and the document arithmetic of each drag step and of the release.
    Moves, trims, resizes and envelope moves only preview until the release commits them once;
    the loop, song-end and point drags write the document as the pointer moves, and Escape puts
    back what they wrote, from the values recorded at the press. */
class SongGesture
{
public:
    enum class Mode : int
    {
        none = 0,
        moveClips = 1,
        trimStart = 2,
        resizeEnd = 3,
        moveSection = 4,
        resizeSection = 5,
        loopStart = 6,
        loopEnd = 7,
        songEnd = 8,
        scrub = 9,
        marquee = 10,
        movePoint = 11,
        shapePoint = 12,
        moveEnvelope = 13,
        editorDivider = 14,
        library = 15
    };

    /** A release after the pointer stayed within this distance of the press commits nothing. */
    static constexpr float clickSlop = 2.0f;

    /** What a release did to the document. */
    struct Release
    {
        enum class Kind
        {
            nothing,   // no movement, or a gesture that edits no document
            committed, // the edit is in the document: commit and notify
            refused    // the document is as it was; message says why
        };
        Kind kind = Kind::nothing;
        juce::String message;
        /** Whether the commit marks every recipe changed (an edit of a non-tempo envelope). */
        bool markRecipes = false;
    };

    /** Starts a gesture at the press: the movement and previews are cleared. */
    void begin (Mode newMode, juce::Point<float> press);

    /** The item the gesture drags and its start and length at the press; the part it is on. */
    void setItem (const juce::Uuid& id, double startBeat, double lengthBeats, const juce::Uuid& partId);

    /** Records what the live-writing drags will change: the loop range and song end, and the
        envelope (by id, in any lane) whose point is dragged. Called at the press. */
    void recordPress (const song::SongDocument& document, const juce::Uuid& envelopeId);

    /** Notes the pointer; the gesture counts as moved once it went more than clickSlop away. */
    void notePointer (juce::Point<float> pointer);

    /** Pointer travel in beats since the press (unsnapped). */
    double travelBeats (float x, double pixelsPerBeat) const noexcept;

    /** Mode 1: the previewed move of the selected clips, snapped, never taking any of them
        (earliestStart is the smallest start among them) before beat 0. */
    void dragClips (double travel, double gridBeats, bool free, double earliestStart);
    /** Mode 2: the previewed move of the clip's start, keeping at least 1/960 beat and never
        before beat 0 or the clip's source start. */
    void dragTrimStart (double travel, double gridBeats, bool free, double sourceOffsetBeats);
    /** Modes 3 and 5: the previewed length, at least 1/960 beat. */
    void dragLength (double travel, double gridBeats, bool free);
    /** Modes 4 and 13: the previewed move. */
    void dragMove (double travel, double gridBeats, bool free);
    /** Modes 6 to 8: writes the loop start, loop end or song end at the pointer beat. */
    void dragMarker (song::SongDocument& document, double pointerBeat, double gridBeats, bool free) const;
    /** Mode 12: the point gets a curved segment bent by the pointer's height above the press. */
    void dragCurve (song::AutomationPoint& point, float y) const;

    /** Mode 11: puts a point at a song beat (already snapped) and a 0..1 value, its beat kept
        1e-5 beat inside its neighbours and within the envelope. */
    static void placePoint (song::AutomationEnvelope& envelope, size_t index, double songBeat, float value);

    /** The release: commits the previewed move, trim, resize or envelope move (modes 1 to 5 and
        13), counts the live-writing drags (6 to 8, 11, 12) as committed, and does nothing for the
        other modes or without movement. selectedClipIds are the clips a mode 1 drag moves;
        laneAddress is the selected lane's (for the recipe marking). Then the gesture is over. */
    Release release (song::SongDocument& document, const std::vector<juce::Uuid>& selectedClipIds,
                     const song::ParameterAddress* laneAddress);

    /** Escape: the live-writing drags put back the values recorded at the press (without a new
        revision), then the gesture is over, so its release commits nothing. */
    void cancel (song::SongDocument& document);

    /** Ends the gesture without touching the document. */
    void clear();

    Mode mode = Mode::none;
    juce::Point<float> start;
    bool moved = false;
    juce::Uuid itemId { juce::Uuid::null() };
    double originBeat = 0.0;
    double originLength = 0.0;
    double deltaBeats = 0.0;
    double newLength = 0.0;
    juce::Uuid targetPartId { juce::Uuid::null() };

private:
    bool moveClips (song::SongDocument& document, const std::vector<juce::Uuid>& selectedClipIds, juce::String& message) const;

    struct PressRecord
    {
        double loopStartBeat = 0.0;
        double loopEndBeat = 0.0;
        double endBeat = 0.0;
        std::optional<song::AutomationEnvelope> envelope;
    };
    PressRecord pressRecord;
};

} // namespace orvel
