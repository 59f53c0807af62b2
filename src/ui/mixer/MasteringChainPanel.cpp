/*
 * Connects the mastering editor and its controller to a chain plug-in, to the Song's automation
 * and to the shared frame clock. The constructor installs the editor's hooks once; they read the
 * project and owner id when called, so both may be set later. setPlugin swaps the chain by giving
 * the controller a fresh set of callbacks, and those callbacks carry their own reference to the
 * chain. Frames then update the controller first and the editor second. Each change of plug-in or
 * visibility, and each frame with a plug-in, re-evaluates whether frames are still needed.
 */
#include "ui/mixer/MasteringChainPanel.h"

#include "core/project/OrvelProject.h"
#include "base/AppFolders.h"
#include "mastering/VisualAnalysisTap.h"
#include "mastering/codec/LameMasteringCodec.h"
#include "mastering/controller/MasteringController.h"
#include "mastering/editor/MasteringEditor.h"
#include "song/controller/SongController.h"

namespace orvel
{

MasteringChainPanel::MasteringChainPanel()
    : controller (std::make_unique<mastering::MasteringController>())
{
    editor = std::make_unique<mastering::MasteringEditor> (*controller);
    editor->setSliderAutomationBinder ([this] (juce::Slider& slider, const juce::String& id) { bindSlider (slider, id); });
    // While the Song plays, the sliders show its automation of the chain, then the settings again.
    editor->setPlayedValueSource ([this] (const juce::String& id) -> std::optional<float>
    {
        // Without a project or an owner there is no song parameter to look up, and the empty
        // result stands for "not automated".
        if (project == nullptr || automationOwnerId.isNull())
            return std::nullopt;
        return project->getSongController().getPlayingAutomationValue (addressFor (id));
    });
    editor->onAutomationGesture = [this] (const juce::String& id, mastering::MasteringEditor::AutomationGesturePhase phase, float value)
    { forwardGesture (id, (int) phase, value); };
    editor->onClose = [this]
    {
        if (onCloseRequested != nullptr)
            onCloseRequested();
    };
    addAndMakeVisible (*editor);
}

MasteringChainPanel::~MasteringChainPanel()
{
    // Frames stop first, so uiFrame can't reach a controller or editor that is being taken down.
    // The empty connect then releases the callbacks' references to the chain. Bindings go while
    // the editor's sliders still exist, and the editor goes before the controller it was built on.
    UiFrameClock::Pump::instance().unsubscribe (this);
    controller->connect ({});
    while (! bindings.isEmpty())
        bindings.removeLast();
    editor.reset();
    controller.reset();
}

song::SongParameterRegistry* MasteringChainPanel::registry() const
{
    return project != nullptr ? &project->getSongController().getParameterRegistry() : nullptr;
}

song::ParameterAddress MasteringChainPanel::addressFor (const juce::String& masteringParameterId) const
{
    // An id of "x" gives the parameter "mastering:x" under the owner; the last field stays null.
    return { automationOwnerId, "mastering:" + masteringParameterId, juce::Uuid::null() };
}

void MasteringChainPanel::bindSlider (juce::Slider& slider, const juce::String& masteringParameterId)
{
    // The editor rebuilds its control columns: bindings of sliders it deleted are dropped.
    for (int i = bindings.size(); --i >= 0;)
        if (! bindings.getUnchecked (i)->isLive())
            bindings.remove (i);
    // One binding per slider: a second call for the same slider keeps the first binding and
    // ignores the id passed now.
    for (auto* binding : bindings)
        if (binding->getSlider() == &slider)
            return;
    bindings.add (new SongSliderAutomationBinding (*this, slider, [this] { return registry(); },
                                                   [this, masteringParameterId] { return addressFor (masteringParameterId); }));
}

void MasteringChainPanel::forwardGesture (const juce::String& masteringParameterId, int phase, float value)
{
    // Without a project the gesture is dropped. The phase arrives as a plain int cast from the
    // editor's enum, so both phase enums must keep matching numeric values.
    if (auto* r = registry())
        r->reportGesture (addressFor (masteringParameterId), (song::ParameterGesturePhase) phase, value,
                          song::ParameterChangeOrigin::UserGesture);
}

void MasteringChainPanel::setPlugin (MasteringChainPlugin* newPlugin)
{
    if (newPlugin == plugin.get())
        return;
    // The old callbacks are let go before the new chain is stored, so the controller is never
    // connected to one chain while the panel holds another.
    controller->connect ({});
    plugin = newPlugin;
    if (plugin == nullptr)
    {
        // With no plug-in needsFrames is false, so this ends a running subscription.
        updateFrameSubscription();
        repaint();
        return;
    }

    controller->connect (makeEngineCallbacks (*plugin));
    ++connections;
    updateFrameSubscription();
    repaint();
}

mastering::MasteringEditor::EngineCallbacks MasteringChainPanel::makeEngineCallbacks (MasteringChainPlugin& chainToUse)
{
    // Each callback holds the chain it was made for, so a chain deleted with its track stays
    // valid until the controller lets go of these callbacks.
    juce::ReferenceCountedObjectPtr<MasteringChainPlugin> chain (&chainToUse);
    mastering::MasteringEditor::EngineCallbacks c;
    c.getState = [chain] { return chain->getState(); };
    c.setState = [chain] (const mastering::MasteringState& s) { chain->setState (s); };
    c.getMeters = [chain] { return chain->getMeterSnapshot(); };
    c.getVisuals = [chain] { return chain->getVisualTap().makeSnapshot(); };
    c.setVisualsActive = [chain] (bool active) { chain->getVisualTap().setEnabled (active); };
    c.getProcessSpec = [chain] { return chain->getProcessSpec(); };
    c.getSession = [chain] { return chain->getSessionState(); };
    c.setSession = [chain] (const juce::ValueTree& tree) { chain->setSessionState (tree); };
    // The capture service and the codec are fetched once, here; the callbacks around them ask the
    // chain anew on each call.
    c.captureService = chain->getCaptureService();
    c.codec = createLameMasteringCodec();
    // The plug-in's preview player keeps what the audio thread may still read: no second slot here.
    c.setPreview = [chain] (std::shared_ptr<const mastering::MasteringPreview> p) { chain->getPreviewPlayer().setPreview (std::move (p)); };
    c.setPreviewMode = [chain] (mastering::PreviewMode mode, bool matched) { chain->getPreviewPlayer().setMode (mode, matched); };
    // The safe pointer turns null when the panel is deleted, so a late notification does nothing.
    c.notifyChanged = [safeThis = juce::Component::SafePointer<MasteringChainPanel> (this)] (bool committed)
    {
        if (safeThis != nullptr && safeThis->onEdited != nullptr)
            safeThis->onEdited (committed);
    };
    c.workFolder = getApplicationDataFolder().getChildFile ("Mastering");
    return c;
}

bool MasteringChainPanel::needsFrames() const
{
    if (plugin == nullptr)
        return false;
    const auto& view = controller->view();
    return isShowing() || view.jobRunning || view.capturing;
}

void MasteringChainPanel::updateFrameSubscription()
{
    // The clock is touched only when the answer changes, so repeated calls neither subscribe twice
    // nor unsubscribe a panel that isn't subscribed.
    const bool take = needsFrames();
    if (take == takingFrames)
        return;
    takingFrames = take;
    if (take)
        UiFrameClock::Pump::instance().subscribe (this, frameRate);
    else
        UiFrameClock::Pump::instance().unsubscribe (this);
}

void MasteringChainPanel::resized()
{
    editor->setBounds (getLocalBounds());
}

void MasteringChainPanel::uiFrame()
{
    if (plugin == nullptr)
        return;
    // This may start or finish work, which is why the need for frames is checked again at the end.
    // That check can unsubscribe the panel from inside its own frame callback.
    controller->update();
    editor->update();
    // A job or capture collected while hidden ends the frames.
    updateFrameSubscription();
}

} // namespace orvel
