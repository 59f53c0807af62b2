#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

/** Posts an accessibility announcement (for screen readers, where the platform has an
    accessibility backend) and logs it at DEBUG. Message thread. */
void announce (const juce::String& text,
               juce::AccessibilityHandler::AnnouncementPriority priority = juce::AccessibilityHandler::AnnouncementPriority::medium);

/** What announce hears, for tests: every announcement is also handed to the observer while one
    is set. An empty function removes it. */
using AnnouncementObserver = std::function<void (const juce::String&, juce::AccessibilityHandler::AnnouncementPriority)>;
void setAnnouncementObserver (AnnouncementObserver observer);

} // namespace orvel
