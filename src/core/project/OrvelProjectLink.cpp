#include "core/project/OrvelProject.h"

#include "core/services/Logger.h"
#include "engine/model/Edit.h"

namespace orvel
{

namespace
{
std::atomic<bool> projectLinkSessionsAllowed { true };
}

void OrvelProject::setLinkSessionsAllowed (bool allowed) noexcept
{
    projectLinkSessionsAllowed.store (allowed);
}

bool OrvelProject::areLinkSessionsAllowed() noexcept
{
    return projectLinkSessionsAllowed.load();
}

void OrvelProject::addLinkListener (LinkListener* listener)
{
    if (listener != nullptr)
        linkListeners.addIfNotAlreadyThere (listener);
}

void OrvelProject::removeLinkListener (LinkListener* listener)
{
    linkListeners.removeFirstMatchingValue (listener);
}

void OrvelProject::notifyLinkListeners()
{
    // A listener may remove itself or others while being told.
    const auto snapshot = linkListeners;
    for (auto* listener : snapshot)
        if (linkListeners.contains (listener))
            listener->linkStatusChanged();
}

void OrvelProject::setLinkMode (int mode)
{
    const int newMode = (mode == 1 || mode == 2) ? 1 : 0;
    if (newMode != linkMode)
        ORVEL_LOG_INFO ("Link %s", newMode == 1 ? "on" : "off");
    linkMode = newMode;
    applyLinkSession();
    notifyLinkListeners();
}

void OrvelProject::setLinkStartStopSync (bool shouldSync)
{
    linkStartStopSync = shouldSync;
    if (attachedLink != nullptr)
        attachedLink->enableStartStopSync (shouldSync);
    notifyLinkListeners();
}

int OrvelProject::getLinkPeerCount() const
{
    if (linkMode == 0 || attachedLink == nullptr || ! attachedLink->isEnabled())
        return 0;
    return (int) attachedLink->getNumPeers();
}

void OrvelProject::applyLinkSession()
{
    if (edit == nullptr)
        return;

    const bool join = linkMode == 1 && areLinkSessionsAllowed();
    if (! join)
    {
        // The session object is only made once Link was wanted.
        if (attachedLink != nullptr)
            attachedLink->setEnabled (false);
        return;
    }

    auto& link = edit->getAbletonLink();
    if (attachedLink != &link)
    {
        detachLinkSession();
        attachedLink = &link;
        link.addListener (&linkWatcher);
    }
    link.enableStartStopSync (linkStartStopSync);
    if (! link.isEnabled())
        link.setEnabled (true);
}

void OrvelProject::detachLinkSession()
{
    if (attachedLink == nullptr)
        return;
    attachedLink->removeListener (&linkWatcher);
    attachedLink->setEnabled (false);
    attachedLink = nullptr;
}

} // namespace orvel
