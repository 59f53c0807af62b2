#include "ui/widgets/FileDragButton.h"

namespace orvel
{

FileDragButton::~FileDragButton() = default;

void FileDragButton::mouseDrag (const juce::MouseEvent& e)
{
    juce::TextButton::mouseDrag (e);
    if (dragStarted || e.getDistanceFromDragStart() < dragThreshold || ! getDragFile)
        return;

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

} // namespace orvel
