/*
 * Switches an editor into and out of scrubbing by changing controls that the editor owns and this
 * object holds by reference, so they must outlive it. start inserts the scrubber and hooks up the
 * display, end commits the capture and calls leave, and leave alone discards it. The scrubber is
 * looked up through the current target at each use and no pointer to it is stored.
 */
#include "ui/editors/samples/ScribbleSession.h"

#include "audio/instruments/ScribblePlugin.h"
#include "core/project/OrvelProject.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

ScribbleSession::ScribbleSession (Controls c) : controls (std::move (c))
{
    auto& slider = controls.windowSize;
    // Wide enough for "500 ms" in the editors' font.
    slider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 56, 20);
    slider.setRange (10.0, 500.0, 1.0);
    slider.setValue (100.0, juce::dontSendNotification);
    slider.setDoubleClickReturnValue (true, 100.0);
    slider.setTextValueSuffix (" ms");
    slider.setTitle ("Scribble Window Size");
    // Passes changes to a running scrubber and does nothing when there is none. The callback
    // captures this object, so the slider must not change value after the session is gone.
    slider.onValueChange = [this]
    {
        if (auto* s = scrubber())
            s->setGrainLength ((float) controls.windowSize.getValue());
    };
}

ScribblePlugin* ScribbleSession::scrubber() const
{
    const auto target = controls.target();
    if (target.project == nullptr || target.node == nullptr)
        return nullptr;
    return target.project->getScribblePlugin (target.node);
}

void ScribbleSession::start (juce::TextButton& button)
{
    const auto target = controls.target();
    if (target.project == nullptr || target.node == nullptr)
        return;
    active = true;
    controls.displayMode = true;
    target.project->insertScribblePlugin (target.node);
    // The scrubber is looked up on every frame: it can be removed between two frames.
    controls.displayCursor = [this]() -> std::optional<float>
    {
        if (auto* s = scrubber())
            return s->getDisplayPosition();
        return std::nullopt;
    };
    // The slider reports only changes, so a newly inserted scrubber has to be given the length
    // already showing.
    if (auto* s = scrubber())
        s->setGrainLength ((float) controls.windowSize.getValue());
    button.setButtonText ("Done");
    button.setColour (juce::TextButton::buttonColourId, ThemePalette::getRecordColour().withAlpha (0.7f));
    controls.windowSize.setVisible (true);
    controls.relayout();
}

void ScribbleSession::end (juce::TextButton& button, const std::function<void (ScribblePlugin&)>& commit)
{
    // The commit must run before leave, which removes the scrubber that holds the capture. The
    // reference is good only during the call.
    if (auto* s = scrubber(); s != nullptr && s->getCapturePosition() > 0 && commit)
        commit (*s);
    leave();
    button.setButtonText ("Scribble");
    button.removeColour (juce::TextButton::buttonColourId);
    controls.windowSize.setVisible (false);
    controls.relayout();
}

void ScribbleSession::leave()
{
    // Makes a second call harmless, for instance when an editor closes after end has already run.
    if (! active)
        return;
    active = false;
    controls.displayMode = false;
    controls.displayCursor = nullptr;
    // The mode is cleared first, so it ends even if the project or node has gone and there is
    // nothing to remove.
    const auto target = controls.target();
    if (target.project != nullptr && target.node != nullptr)
        target.project->removeScribblePlugin (target.node);
}

} // namespace orvel
