/*
 * Turns a drag on the button into an external file drag and builds the paths for such files.
 * mouseDrag starts at most one drag per press, and mouseUp allows the next. makeDragOutFile only
 * joins the outbox folder and a cleaned name; it writes nothing itself.
 */
#include "ui/widgets/FileDragButton.h"

#include "base/UserTempRoot.h"

namespace orvel
{

FileDragButton::~FileDragButton() = default;

void FileDragButton::mouseDrag (const juce::MouseEvent& e)
{
    juce::TextButton::mouseDrag (e);
    if (dragStarted || e.getDistanceFromDragStart() < dragThreshold || ! getDragFile)
        return;

    // Set before the callback runs, so an empty or missing file is not asked for again on each
    // further move of the same press.
    dragStarted = true;
    const auto file = getDragFile();
    if (file == juce::File() || ! file.existsAsFile())
        return;

    if (startExternalDrag)
        startExternalDrag (file);
    else
        juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false, this);
}

void FileDragButton::mouseUp (const juce::MouseEvent& e)
{
    dragStarted = false;
    juce::TextButton::mouseUp (e);
}

juce::File FileDragButton::getOutboxFolder()
{
    const auto root = UserTempRoot::get();
    if (root == juce::File())
        return {};
    const auto folder = root.getChildFile ("orvel_outbox");
    if (! folder.isDirectory() && ! folder.createDirectory())
        return {};
    return folder;
}

juce::String FileDragButton::makeLegalBaseName (const juce::String& name, const juce::String& fallbackName)
{
    constexpr size_t maxBytes = 200;   // room for an extension within the 255 bytes of a file name
    auto base = juce::File::createLegalFileName (name.removeCharacters ("\r\n\t")).trim();
    while (base.startsWithChar ('.'))
        base = base.substring (1).trimStart();
    // Whole characters are dropped, so no UTF-8 sequence is split: 101 two-byte letters (202
    // bytes) become 100. The cut can leave a space at the end, hence the second trim.
    while (base.getNumBytesAsUTF8() > maxBytes)
        base = base.dropLastCharacters (1);
    base = base.trimEnd();
    // The fallback is returned uncleaned, so callers must pass a legal name.
    return base.isEmpty() ? fallbackName : base;
}

juce::File FileDragButton::makeDragOutFile (const juce::String& name, const juce::String& fallbackName, const juce::String& extension)
{
    const auto folder = getOutboxFolder();
    if (folder == juce::File())
        return {};
    return folder.getChildFile (makeLegalBaseName (name, fallbackName) + extension);
}

} // namespace orvel
