#pragma once

#include <juce_core/juce_core.h>

namespace orvel::engine
{

/** Identifies an edit within a project: "<project>_<item>", two positive whole numbers. */
class ProjectItemID
{
public:
    ProjectItemID() = default;
    explicit ProjectItemID (const juce::String& storedText);
    ProjectItemID (int projectID, juce::int64 itemID);

    /** A new random item id within the project. */
    static ProjectItemID createNewID (int projectID);

    bool isValid() const noexcept { return project > 0 && item > 0; }
    int getProjectID() const noexcept { return project; }
    juce::int64 getItemID() const noexcept { return item; }
    juce::String toString() const;

    bool operator== (const ProjectItemID& o) const noexcept { return project == o.project && item == o.item; }
    bool operator!= (const ProjectItemID& o) const noexcept { return ! operator== (o); }

private:
    int project = 0;
    juce::int64 item = 0;
};

} // namespace orvel::engine
