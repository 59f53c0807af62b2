#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

/** The MIDI file rules the clip editors (Pattern, Rhythm) share: the MIDI button's menu, which
    dropped files count as MIDI files, the file a save suggests and the file a drag-out writes.
    Message thread only. */
namespace midiClipFiles
{

/** "Load MIDI..." and "Save MIDI...", carrying the actions. */
juce::PopupMenu buildMenu (std::function<void()> load, std::function<void()> save);

/** Whether any of the dragged paths ends in ".mid" or ".midi" (in any case). */
bool containsMidiFile (const juce::StringArray& paths);
/** The first of the dropped paths with a MIDI file's extension, or no file. */
juce::File firstMidiFile (const juce::StringArray& paths);

/** The file a save dialog suggests: the clip's name made a legal file name (or the fallback)
    with ".mid", on the desktop. */
juce::File suggestedSaveFile (const juce::String& clipName, const juce::String& fallbackName);
/** The file with the extension ".mid" unless it has it already (in any case). */
juce::File withMidiExtension (const juce::File& file);

/** Writes the clip through `write` into the private outbox folder for a drag to another
    application: the file, or no file when there is no outbox or `write` wrote nothing. */
juce::File writeDragOutFile (const juce::String& clipName, const juce::String& fallbackName,
                             const std::function<bool (const juce::File&)>& write);

} // namespace midiClipFiles
} // namespace orvel
