/*
 * Decides whether the arranged song can be exported, says how long it is, and brackets the render
 * with begin and end. Nothing is stored here: every call reads the project's song controller, song
 * document or edit afresh, so an answer can change between calls. getProblem builds on the other
 * checks, and getEndSeconds converts what getEndBeat finds.
 */
#include "core/export/SongExportRange.h"

#include "core/project/OrvelProject.h"
#include "engine/model/Edit.h"
#include "engine/model/TempoSequence.h"
#include "song/controller/SongController.h"
#include "song/model/SongDocument.h"

#include <cmath>

namespace orvel
{

juce::String SongExportRange::getUnavailableReason (OrvelProject& project)
{
    auto& document = project.getSongController().getDocument();
    // Sections alone already count as a song here; getProblem is stricter and also wants clips.
    if (document.sections.empty() && document.clips.empty())
        return "This project has no song yet: arrange one in the Song view (F10) to export it.";
    if (! project.getSongController().isSongPlaybackEnabled())
        return "Song playback is off: turn it on in the Song view (\"Song playback\") or with the transport bar's "
               "\"Arr\" switch to export the song.";
    return {};
}

bool SongExportRange::isPreparing (OrvelProject& project)
{
    return project.getSongController().isBusy();
}

juce::String SongExportRange::getProblem (OrvelProject& project)
{
    // The first check that fails supplies the sentence, so a missing song is reported before a
    // missing edit.
    if (auto reason = getUnavailableReason (project); reason.isNotEmpty())
        return reason;
    if (project.getEdit() == nullptr)
        return "The project has nothing to render.";
    auto& controller = project.getSongController();
    // Written as "not greater than zero" so that a NaN end is refused too.
    if (controller.getDocument().clips.empty() || ! (getEndBeat (project) > 0.0))
        return "The song has no clips to play: place a state or a scene in it before exporting.";
    // This text means wait rather than refusal; isPreparing tells a caller which of the two it
    // has.
    if (isPreparing (project))
        return "Preparing the song for export...";
    if (const auto problem = controller.getPlaybackProblem(); problem.isNotEmpty())
        return "The song cannot be exported: " + problem;
    // Live playback leaves a part without an output silent and plays the rest; a file made that
    // way would lose the part without a word, so the export asks for it to be reconnected first.
    if (const auto silent = controller.getSilentPartNames(); ! silent.isEmpty())
        return "The song cannot be exported: " + silent.joinIntoString (", ")
               + (silent.size() == 1 ? " has no available output. Reconnect its part, or mute or delete its clips,"
                                     : " have no available output. Reconnect their parts, or mute or delete their clips,")
               + " before exporting.";
    return {};
}

void SongExportRange::prepare (OrvelProject& project)
{
    // Only an unavailable song stops the preparation; the other problems getProblem reports do
    // not.
    if (getUnavailableReason (project).isNotEmpty())
        return;
    auto& controller = project.getSongController();
    controller.prepareSongRouting();
    controller.requestRebuild();
}

double SongExportRange::getEndBeat (OrvelProject& project)
{
    auto& controller = project.getSongController();
    const double end = controller.getDocumentEndBeat();
    // An end of 0, below 0 or not finite gives way to the content's end: 0 with content up to beat
    // 32 returns 32.
    return std::isfinite (end) && end > 0.0 ? end : controller.getDocumentContentEndBeat();
}

double SongExportRange::getEndSeconds (OrvelProject& project)
{
    auto* edit = project.getEdit();
    const double beat = getEndBeat (project);
    // The fallback in getEndBeat is returned unchecked, so the beat is tested again before the
    // tempo conversion.
    if (edit == nullptr || ! std::isfinite (beat) || beat <= 0.0)
        return 0.0;
    return edit->getTempoSequence().toTime (beat);
}

void SongExportRange::begin (OrvelProject& project)
{
    project.getSongController().beginOfflineRender();
}

void SongExportRange::end (OrvelProject& project)
{
    project.getSongController().endOfflineRender();
}

} // namespace orvel
