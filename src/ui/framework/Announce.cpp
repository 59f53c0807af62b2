/*
 * Passes each announcement to the accessibility backend, the log and then the single observer
 * slot.
 */
#include "ui/framework/Announce.h"

#include "base/Logger.h"

namespace orvel
{

namespace
{
AnnouncementObserver& currentAnnouncementObserver()
{
    // Created empty on first use, so announcements made before an observer is set skip the call.
    static AnnouncementObserver observer;
    return observer;
}
} // namespace

void announce (const juce::String& text, juce::AccessibilityHandler::AnnouncementPriority priority)
{
    juce::AccessibilityHandler::postAnnouncement (text, priority);
    ORVEL_LOG_DEBUG ("Announcement: %s", text.toRawUTF8());
    if (auto& observer = currentAnnouncementObserver())
        observer (text, priority);
}

void setAnnouncementObserver (AnnouncementObserver observer)
{
    currentAnnouncementObserver() = std::move (observer);
}

} // namespace orvel
