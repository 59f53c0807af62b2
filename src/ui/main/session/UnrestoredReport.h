#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel
{

class NodeCanvas;
class OrvelEngine;
class OrvelProject;
class StatusLine;

/** What a load could not restore: the nodes that cannot sound and why, said in the status line
    after the load's own text and at once on their boxes; for hosted plug-ins missing from the list
    of scanned ones, and after a start whose list could not be read, the offer to scan for plug-ins.
    Message thread only. */
class UnrestoredReport
{
public:
    /** Asks whether to scan for plug-ins now (the message says why) and answers once. */
    using AskToScan = std::function<void (const juce::String& message, std::function<void (bool)>)>;

    struct Context
    {
        juce::Component& window;   // the question is shown over it
        OrvelProject* const& project;
        const std::unique_ptr<NodeCanvas>& canvas;
        const std::unique_ptr<OrvelEngine>& engineHost;
        StatusLine& status;
        /** The window's own question (tests put their answer in); without one the program shows
            a box, and a component made by a test asks nothing. */
        const AskToScan& askToScanForPlugins;
        std::function<void (const juce::String& formatToScan)> scanForPlugins;
    };

    explicit UnrestoredReport (Context context);

    /** Says in the status line, after the given text, which nodes of the project cannot sound
        and why, and offers a scan when hosted plug-ins are not in the list of scanned ones. */
    void reportUnrestoredNodes (const juce::String& statusText);
    /** After a start whose list of scanned plug-ins could not be read: says so and offers a scan. */
    void reportUnreadablePluginList();
    /** Asks whether to scan; "yes" opens the plug-in list scanning that format's folders. */
    void offerPluginScan (const juce::String& message, const juce::String& formatToScan);

    /** The last load's status text naming what is missing; empty when nothing was. */
    const juce::String& getReport() const noexcept { return unrestoredReport; }

private:
    Context context;
    juce::String unrestoredReport;

    JUCE_DECLARE_WEAK_REFERENCEABLE (UnrestoredReport)
    JUCE_DECLARE_NON_COPYABLE (UnrestoredReport)
};

} // namespace orvel
