#include "ui/main/session/WindowTick.h"

#include "base/Logger.h"
#include "core/host/OrvelEngine.h"
#include "core/project/OrvelProject.h"
#include "engine/Engine.h"
#include "engine/devices/DeviceManager.h"
#include "ui/main/session/ChangeRecorder.h"
#include "ui/main/session/StatusLine.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/transport/TransportPanel.h"

namespace orvel
{

WindowTick::WindowTick (Context contextToUse) : context (std::move (contextToUse))
{
}

void WindowTick::run()
{
    // A drag under way is one gesture: its changes wait for the release, which records them
    // itself or leaves them for the tick after, so that the tick never splits it into two steps.
    context.changes.recordPendingAtTick (juce::Desktop::getInstance().getNumDraggingMouseSources() != 0);

    const auto load = static_cast<float> (context.engineHost->getEngine().getDeviceManager().getAudioDeviceManager().getCpuUsage());
    context.toolbar->setCpuText ("CPU " + juce::String (juce::roundToInt (100.0f * load)) + "%");
    // A start or a tempo from elsewhere (remote control, Link, the Song) wakes the resting bar.
    if (context.transportPanel != nullptr)
        context.transportPanel->refreshActivity();

    if (! audioErrorShown && context.engineHost->isAudioInitFailed())
    {
        audioErrorShown = true;
        const auto reason = context.engineHost->getAudioInitStatus();
        // A project opened at start that cannot sound in full keeps saying so beside it.
        const auto& unrestoredReport = context.unrestoredReport;
        const bool keepReport = unrestoredReport.isNotEmpty() && context.status.getText() == unrestoredReport;
        context.status.setText ("Audio init failed (" + reason + ")  -  open File > Audio Settings"
                                + (keepReport ? "  -  " + unrestoredReport : juce::String()));
        ORVEL_LOG_WARN ("Audio init failed: %s", reason.toRawUTF8());
    }

    if (context.project != nullptr && *context.project != nullptr)
    {
        auto& project = **context.project;
        project.takeRestingPassIntoTick();
        project.restingPassTick();
    }

    if (timerTicks++ > recoveryHookTicks - 2)
    {
        timerTicks = 0;
        context.runRecoveryHook();
    }
}

} // namespace orvel
