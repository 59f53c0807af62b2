#include "ui/modulation/cards/AutomationSourceCard.h"

#include "composition/modulation/AutomationSource.h"
#include "ui/modulation/cards/KindCard.h"
#include "ui/song/automation/AutomationLanePanel.h"

#include <utility>

namespace orvel::sourceCardKinds
{

/** The automation card: its body is the breakpoint lane editor of the source, made without a
    project (no section markers or playhead; the points give the length) but with the matrix,
    which names the parameter the lane plays. It has no live scope. */
class AutomationSourceCard : public KindCard<AutomationSource>
{
public:
    AutomationSourceCard (AutomationSource* s, ModulationMatrix* m) : KindCard (s, m, false), lanePanel (s, m)
    {
        addAndMakeVisible (lanePanel);
    }

    int getBodyHeight() const override { return 120; }
    bool showsLiveScope() const override { return false; }

    void refreshKind() override
    {
        lanePanel.updateViewRange();
        lanePanel.repaint();
    }
    void layoutBody (juce::Rectangle<int> area) override { lanePanel.setBounds (area); }
    // The lane editor hands the reporter on to the window it opens, which may outlive this card.
    void setEditReporter (std::function<void (bool committed)> reporter) override { lanePanel.onEdited = std::move (reporter); }

private:
    AutomationLanePanel lanePanel;
};

std::unique_ptr<SourceCardBase> makeAutomationSourceCard (AutomationSource* source, ModulationMatrix* matrix)
{
    return std::make_unique<AutomationSourceCard> (source, matrix);
}

} // namespace orvel::sourceCardKinds
