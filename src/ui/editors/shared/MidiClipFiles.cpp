/*
 * Stateless helpers for moving clips in and out as MIDI files. Dropped paths are judged by
 * extension alone, without opening them, and the reading and writing itself is left to functions
 * the caller passes in.
 */
#include "ui/editors/shared/MidiClipFiles.h"

#include "ui/widgets/FileDragButton.h"

namespace orvel::midiClipFiles
{

juce::PopupMenu buildMenu (std::function<void()> load, std::function<void()> save)
{
    juce::PopupMenu menu;
    menu.addItem ("Load MIDI...", std::move (load));
    menu.addItem ("Save MIDI...", std::move (save));
    return menu;
}

bool containsMidiFile (const juce::StringArray& paths)
{
    for (const auto& path : paths)
        if (path.endsWithIgnoreCase (".mid") || path.endsWithIgnoreCase (".midi"))
            return true;
    return false;
}

juce::File firstMidiFile (const juce::StringArray& paths)
{
    for (const auto& path : paths)
    {
        const juce::File file (path);
        // The semicolon separates alternative extensions, and case is ignored, so this accepts the
        // same endings as containsMidiFile.
        if (file.hasFileExtension (".mid;.midi"))
            return file;
    }
    return {};
}

juce::File suggestedSaveFile (const juce::String& clipName, const juce::String& fallbackName)
{
    const auto suggested = FileDragButton::makeLegalBaseName (clipName, fallbackName) + ".mid";
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile (suggested);
}

juce::File withMidiExtension (const juce::File& file)
{
    // Another extension is replaced, not appended to: "take.midi" and "take.txt" both become
    // "take.mid", while "take.MID" stays as it is.
    return file.hasFileExtension (".mid") ? file : file.withFileExtension (".mid");
}

juce::File writeDragOutFile (const juce::String& clipName, const juce::String& fallbackName,
                             const std::function<bool (const juce::File&)>& write)
{
    const auto file = FileDragButton::makeDragOutFile (clipName, fallbackName, ".mid");
    // The order matters: without a file to write to, write is never called.
    if (file == juce::File() || ! write (file))
        return {};
    return file;
}

} // namespace orvel::midiClipFiles
