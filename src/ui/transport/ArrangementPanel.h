#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

class OrvelProject;

/** The compact Song strip at the right end of the transport bar. Until the Song workspace
    exists it shows nothing and only holds its place in the layout. */
class ArrangementPanel : public juce::Component
{
public:
    explicit ArrangementPanel (OrvelProject* projectToShow) : project (projectToShow) {}

    /** Brings the strip up to date with the project's Song. */
    void refresh() {}

    OrvelProject* getProject() const noexcept { return project; }

    /** Asks the owner to open the Song view. */
    std::function<void()> onOpenSongView;

private:
    OrvelProject* project = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArrangementPanel)
};

} // namespace orvel
