#include "ui/main/MainComponent.h"

#include "core/control/MidiCCBindingManager.h"
#include "core/control/MidiInputManager.h"
#include "core/control/OscService.h"
#include "core/host/OrvelEngine.h"
#include "core/project/OrvelProject.h"
#include "composition/nodes/MixerNode.h"
#include "core/services/Logger.h"
#include "engine/EngineBehaviour.h"
#include "ui/dialogs/UIScale.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/main/LaunchFile.h"
#include "ui/transport/TransportPanel.h"

namespace orvel
{

namespace
{
constexpr int mainTransportSlotHeight = 56;
constexpr int mainStatusRowHeight = 26;
} // namespace

MainComponent::MainComponent (std::unique_ptr<engine::EngineBehaviour> engineBehaviour)
{
    // The shortcut manager member has built its command table at this point.
    noteLifecycleStep ("shortcutManager");
    const bool launchFilePending = pendingLaunchFile.existsAsFile();

    engineHost = std::make_unique<OrvelEngine> (std::move (engineBehaviour));
    noteLifecycleStep ("engine");

    ownedProject = std::make_unique<OrvelProject> (engineHost->getEngine());
    project = ownedProject.get();
    noteLifecycleStep ("project");

    setupCanvasAndDropHandlers();
    setupPanelsAndServices();
    setupToolbarAndMasterKeyControls();
    finishInitialSetup (launchFilePending);

    juce::Desktop::getInstance().addGlobalMouseListener (&cmdClickResetListener);
    noteLifecycleStep ("ready");
}

MainComponent::~MainComponent()
{
    // Dialogs may show things the steps below take away, so they go first.
    deleteTrackedDialogs();
    noteLifecycleStep ("dialogsDeleted");

    juce::Desktop::getInstance().removeGlobalMouseListener (&cmdClickResetListener);
    stopTimer();

    project->setMidiCCBindingManager (nullptr);
    project->setOscService (nullptr);
    project->shutdownPlayback();
    noteLifecycleStep ("playbackShutDown");

    // The members in reverse declaration order: services, project, engine host.
    midiLearnManager.reset();
    midiInputManager.reset();
    oscService.reset();
    transportPanel.reset();
    canvas.reset(); // its boxes point at the project's nodes
    tooltipWindow.reset();
    noteLifecycleStep ("servicesDestroyed");

    project = nullptr;
    ownedProject.reset();
    noteLifecycleStep ("projectDestroyed");

    engineHost.reset();
    noteLifecycleStep ("engineDestroyed");
}

void MainComponent::noteLifecycleStep (const juce::String& step)
{
    if (lifecycleObserver != nullptr)
        lifecycleObserver (step);
}

juce::Point<int> MainComponent::computeStartupSize (std::optional<juce::Rectangle<int>> displayArea)
{
    if (! displayArea.has_value())
        return { 1600, 1000 };

    const int w9 = static_cast<int> (0.9 * displayArea->getWidth());
    const int h9 = static_cast<int> (0.9 * displayArea->getHeight());
    return { w9 < minimumWidth ? minimumWidth : w9, h9 < minimumHeight ? minimumHeight : h9 };
}

engine::Engine& MainComponent::getEngine() const
{
    return engineHost->getEngine();
}

//==============================================================================
void MainComponent::setupCanvasAndDropHandlers()
{
    setWantsKeyboardFocus (true);
    tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 500);

    addAndMakeVisible (canvasArea);
    canvasArea.setInterceptsMouseClicks (false, true);
    canvas = std::make_unique<NodeCanvas> (project, &shortcutManager);
    canvas->addListener (this);
    canvas->onViewChanged = [this] (juce::Point<float> centre, float zoom) { project->setCanvasView (centre.x, centre.y, zoom); };
    canvasArea.addAndMakeVisible (*canvas);
    noteLifecycleStep ("canvas");
}

void MainComponent::setupPanelsAndServices()
{
    transportPanel = std::make_unique<TransportPanel> (project);
    addAndMakeVisible (*transportPanel);
    noteLifecycleStep ("transport");

    oscService = std::make_unique<OscService>();
    project->setOscService (oscService.get());
    noteLifecycleStep ("oscService");

    midiInputManager = std::make_unique<MidiInputManager>();
    noteLifecycleStep ("midiInputManager");

    midiLearnManager = std::make_unique<MidiCCBindingManager>();
    project->setMidiCCBindingManager (midiLearnManager.get());
    noteLifecycleStep ("midiLearnManager");
}

void MainComponent::setupToolbarAndMasterKeyControls()
{
    for (auto* label : { &statusLabel, &cpuLabel })
    {
        label->setColour (juce::Label::textColourId, OrvelLookAndFeel::getSecondaryTextColour());
        label->setMinimumHorizontalScale (1.0f);
        addAndMakeVisible (*label);
    }
    statusLabel.setText ("Ready", juce::dontSendNotification);
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    cpuLabel.setJustificationType (juce::Justification::centredRight);

    recentFiles.setMaxNumberOfItems (10);
    noteLifecycleStep ("toolbar");
}

void MainComponent::finishInitialSetup (bool launchFilePending)
{
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    std::optional<juce::Rectangle<int>> area;
    if (display != nullptr)
        area = display->userArea;
    const auto size = computeStartupSize (area);
    setSize (size.x, size.y);

    // A project given on the command line replaces this one right after construction.
    if (! launchFilePending)
        ensureMixerNode();

    markProjectModified();
    undoHistory.markSaved();
    updateWindowTitle();
    restoreCanvasViewport();

    startTimer (timerIntervalMs);

    juce::Component::SafePointer<MainComponent> safeThis (this);
    juce::MessageManager::callAsync ([safeThis]
                                     {
                                         if (auto* self = safeThis.getComponent())
                                             self->runRecoveryHook();
                                     });
    noteLifecycleStep ("initialSetupFinished");
}

CompositionNode* MainComponent::findFirstMixerNode() const
{
    for (const auto& node : project->getNodes())
        if (dynamic_cast<MixerNode*> (node.get()) != nullptr)
            return node.get();
    return nullptr;
}

void MainComponent::ensureMixerNode()
{
    if (mixerNode != nullptr)
        return;

    auto node = std::make_unique<MixerNode>();
    node->name = "Mixer";
    const int canvasWidth = canvasArea.getWidth();
    node->posX = canvasWidth > 0 ? static_cast<float> (juce::jlimit (200, 1100, canvasWidth - 200)) : 1100.0f;
    node->posY = 250.0f;
    mixerNode = project->addNode (std::move (node));
}

void MainComponent::runRecoveryHook()
{
    // Writing a recovery copy of the project belongs to the project-file layer; the hook
    // marks the point in time where it runs.
    noteLifecycleStep ("recoveryHook");
}

//==============================================================================
void MainComponent::setStatusText (const juce::String& text)
{
    statusLabel.setText (text, juce::dontSendNotification);
}

void MainComponent::setUiScale (float scale)
{
    uiScale = juce::jlimit (0.5f, 2.0f, scale);
    defaultUIScale = uiScale;
    getProperties().set (uiScaleProperty, uiScale);
    setTransform (std::abs (uiScale - 1.0f) <= 0.01f ? juce::AffineTransform() : juce::AffineTransform::scale (uiScale));
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (OrvelLookAndFeel::getBackgroundColour());
    g.setColour (OrvelLookAndFeel::getSurfaceColour());
    g.fillRect (getLocalBounds().removeFromBottom (mainStatusRowHeight));
}

void MainComponent::resized()
{
    auto area = getLocalBounds();
    transportPanel->setBounds (area.removeFromTop (mainTransportSlotHeight));

    auto statusRow = area.removeFromBottom (mainStatusRowHeight).reduced (8, 0);
    cpuLabel.setBounds (statusRow.removeFromRight (90));
    statusLabel.setBounds (statusRow);

    canvasArea.setBounds (area);
    canvas->setBounds (canvasArea.getLocalBounds());
    if (canvasViewportPending)
        restoreCanvasViewport();
}

void MainComponent::parentHierarchyChanged()
{
    updateWindowTitle();
}

void MainComponent::lookAndFeelChanged()
{
    for (auto* label : { &statusLabel, &cpuLabel })
        label->setColour (juce::Label::textColourId, OrvelLookAndFeel::getSecondaryTextColour());
}

//==============================================================================
bool MainComponent::openProjectFile (const juce::File& file)
{
    juce::String error;
    detachCanvasFromNodes(); // the boxes must not outlive the nodes the load replaces
    const bool loaded = project->loadFromFile (file, &error);
    refreshCanvas (true);
    if (! loaded)
    {
        const auto message = "Could not open " + file.getFileName() + ": " + error;
        ORVEL_LOG_ERROR ("MainComponent::openProjectFile: %s", message.toRawUTF8());
        setStatusText (message);
        updateWindowTitle();
        return false;
    }

    currentProjectFile = file;
    mixerNode = findFirstMixerNode();
    undoHistory.clear();
    hasPendingEdit = false;
    markProjectModified();
    undoHistory.markSaved();
    updateWindowTitle();
    restoreCanvasViewport();
    setStatusText ("Opened " + file.getFileName());
    return true;
}

void MainComponent::promptToSaveIfDirty (std::function<void()> then)
{
    if (! undoHistory.isModified())
    {
        if (then != nullptr)
            then();
        return;
    }

    juce::Component::SafePointer<MainComponent> safeThis (this);
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle ("Unsaved changes")
                       .withMessage ("The project has unsaved changes. Discard them?")
                       .withButton ("Discard")
                       .withButton ("Cancel")
                       .withAssociatedComponent (this);
    juce::AlertWindow::showAsync (options, [safeThis, then] (int result)
                                  {
                                      if (result == 1 && safeThis != nullptr && then != nullptr)
                                          then();
                                  });
}

bool MainComponent::restoreProjectState (const juce::ValueTree& state)
{
    juce::String error;
    detachCanvasFromNodes();
    if (! project->loadFromValueTree (state, &error))
    {
        ORVEL_LOG_ERROR ("MainComponent::restoreProjectState: %s", error.toRawUTF8());
        setStatusText ("Could not restore the project: " + error);
        refreshCanvas (true);
        return false;
    }
    project->reconnectNodesAfterLoad();
    mixerNode = findFirstMixerNode();
    refreshCanvas (true);
    return true;
}

} // namespace orvel
