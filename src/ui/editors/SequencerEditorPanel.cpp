/*
 * Edits a Sequencer in place: the controls and grid clicks write straight into the node and then
 * call report(), while refreshFromNode() carries values the other way without notifications, so
 * loading a node never counts as an edit. The constructor wires the controls before its first
 * refresh, and setNode() repeats the cast and the refresh for another node. resized() computes the
 * grid rectangle that stepAt(), getCellBounds() and paint() share, so a layout must come before
 * hit testing or drawing finds any cells. Combo box ids and the slider's value are one higher than
 * the node's end mode and step index.
 */
#include "ui/editors/SequencerEditorPanel.h"

#include "composition/nodes/Sequencer.h"
#include "core/project/OrvelProject.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <cmath>

namespace orvel
{

namespace
{
constexpr int gridColumns = 8;
constexpr int gridRows = 4;
constexpr int endModeJumpId = Sequencer::jumpToStep + 1;
} // namespace

SequencerEditorPanel::SequencerEditorPanel (CompositionNode* nodeToShow)
    : NodeEditorPanel (nodeToShow)
{
    sequencer = dynamic_cast<Sequencer*> (nodeToShow);

    // Item ids are the mode plus one because a ComboBox keeps id 0 for "nothing selected";
    // endModeChanged() takes the one off again.
    endModeBox.addItem ("Loop", Sequencer::loop + 1);
    endModeBox.addItem ("Hold Last", Sequencer::holdLast + 1);
    endModeBox.addItem ("Jump To Step", endModeJumpId);
    endModeBox.setTooltip ("What happens when the sequence reaches its last step");
    endModeBox.setTitle ("End Mode");
    endModeBox.onChange = [this] { endModeChanged(); };

    // Steps are shown as 1 to 32 but stored from 0, so slider value 1 means step index 0 and 32
    // means index 31.
    jumpSlider.setRange (1.0, 32.0, 1.0);
    jumpSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 30, 20);
    jumpSlider.setTooltip ("Step the sequence jumps to after the last step");
    jumpSlider.setTitle ("Jump To Step");
    jumpSlider.onValueChange = [this] { jumpChanged(); };
    setupSliderReadout (jumpSlider, "Jump Target", {}, 0);

    clearButton.setTooltip ("Clear all steps in the grid");
    clearButton.setTitle ("Clear Steps");
    clearButton.onClick = [this] { clearClicked(); };

    setTooltip ("Click a step for its next state, right-click for the previous one");
    styleLabels();
    for (auto* c : std::initializer_list<juce::Component*> { &endModeBox, &endModeLabel, &jumpSlider, &jumpLabel,
                                                              &clearButton, &targetLabel })
        addAndMakeVisible (c);

    refreshFromNode();
}

SequencerEditorPanel::~SequencerEditorPanel() = default;

// Labels hold their own copy of the colour, so this runs at construction and again from
// lookAndFeelChanged(); without the second call they would keep the old theme's colour.
void SequencerEditorPanel::styleLabels()
{
    for (auto* label : { &endModeLabel, &jumpLabel, &targetLabel })
    {
        label->setFont (OrvelLookAndFeel::getFont (1, 12.0f));
        label->setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
        // Lets a click on a label fall through to the panel behind it.
        label->setInterceptsMouseClicks (false, false);
    }
}

void SequencerEditorPanel::lookAndFeelChanged()
{
    NodeEditorPanel::lookAndFeelChanged();
    styleLabels();
    repaint();
}

// The cast gives null for a null node or one of another type, and the edit handlers, mouseDown()
// and paint() all test for that before they touch the node.
void SequencerEditorPanel::setNode (CompositionNode* newNode)
{
    NodeEditorPanel::setNode (newNode);
    sequencer = dynamic_cast<Sequencer*> (newNode);
    refreshFromNode();
}

void SequencerEditorPanel::showJumpControls (bool show)
{
    jumpSlider.setVisible (show);
    jumpLabel.setVisible (show);
}

void SequencerEditorPanel::refreshFromNode()
{
    if (sequencer == nullptr)
        return;

    // A mode outside the three (a hand-edited file) selects nothing and hides the jump target.
    endModeBox.setSelectedId (sequencer->getEndMode() + 1, juce::dontSendNotification);
    jumpSlider.setValue (sequencer->getJumpTarget() + 1, juce::dontSendNotification);
    showJumpControls (sequencer->getEndMode() == Sequencer::jumpToStep);

    if (sequencer->targetNodeId.isNull())
    {
        targetLabel.setText ("No target (connect to a node)", juce::dontSendNotification);
    }
    else
    {
        // Copies the target's present state count into the sequencer's atomic. Relaxed order is
        // enough for a single number but orders no other data, so nothing else may be published
        // through this store.
        if (project != nullptr)
            if (auto* target = project->findNode (sequencer->targetNodeId))
                sequencer->targetNumStates.store (target->getNumStates(), std::memory_order_relaxed);
        targetLabel.setText ("Target: connected", juce::dontSendNotification);
    }
    repaint();
}

//==============================================================================
void SequencerEditorPanel::report (bool snapshotNow)
{
    if (onNodeChanged)
        onNodeChanged (snapshotNow);
}

void SequencerEditorPanel::endModeChanged()
{
    if (sequencer == nullptr)
        return;
    const int mode = endModeBox.getSelectedId() - 1;
    // Stops anything but the three modes from being written, such as the -1 that an empty
    // selection (id 0) gives.
    if (mode < Sequencer::loop || mode > Sequencer::jumpToStep)
        return;
    sequencer->setEndMode (mode);
    showJumpControls (mode == Sequencer::jumpToStep);
    report (true);
}

void SequencerEditorPanel::jumpChanged()
{
    if (sequencer == nullptr)
        return;
    // Rounds, goes back to a zero-based index and clamps: a slider value of 5 becomes step 4.
    const int step = juce::jlimit (0, Sequencer::numSteps - 1, juce::roundToInt (jumpSlider.getValue()) - 1);
    // A value that lands on the stored step is no edit, so it causes neither a write nor a report.
    if (step == sequencer->getJumpTarget())
        return;
    sequencer->setJumpTarget (step);
    // A drag reports a stream of values that the 2 Hz snapshot gathers; a typed value is one edit.
    report (! jumpSlider.isMouseButtonDown (false));
}

void SequencerEditorPanel::clearClicked()
{
    if (sequencer == nullptr)
        return;
    sequencer->clearSteps();
    repaint();
    report (true);
}

//==============================================================================
int SequencerEditorPanel::stepAt (juce::Point<float> p) const noexcept
{
    if (grid.getWidth() <= 0.0f || grid.getHeight() <= 0.0f)
        return -1;
    // Written as a negated "inside" test so that a NaN coordinate, for which every comparison is
    // false, is refused too. The right and bottom edges are outside.
    if (! (p.x >= grid.getX() && p.x < grid.getRight() && p.y >= grid.getY() && p.y < grid.getBottom()))
        return -1;
    // With a grid 320 wide and 80 high, cells are 40 by 20; a point 90 right and 25 down from the
    // corner gives column 2, row 1 and so step 10.
    const int column = (int) ((p.x - grid.getX()) / (grid.getWidth() / (float) gridColumns));
    const int row = (int) ((p.y - grid.getY()) / (grid.getHeight() / (float) gridRows));
    // Float rounding close to the far edge could still yield column 8 or row 4, which would name a
    // wrong step.
    if (column < 0 || column >= gridColumns || row < 0 || row >= gridRows)
        return -1;
    return row * gridColumns + column;
}

// The inverse of stepAt(): step 10 is column 2, row 1. The 1 px inset leaves gaps between the
// drawn boxes, but stepAt() ignores it, so a click in a gap still hits a cell. The step is not
// range-checked here.
juce::Rectangle<float> SequencerEditorPanel::getCellBounds (int step) const noexcept
{
    const float cellW = grid.getWidth() / (float) gridColumns;
    const float cellH = grid.getHeight() / (float) gridRows;
    const int column = step % gridColumns, row = step / gridColumns;
    return juce::Rectangle<float> (grid.getX() + (float) column * cellW, grid.getY() + (float) row * cellH, cellW, cellH)
        .reduced (1.0f);
}

void SequencerEditorPanel::mouseDown (const juce::MouseEvent& e)
{
    const int step = sequencer != nullptr ? stepAt (e.position) : -1;
    if (step < 0)
    {
        // Clicks outside the grid, and all clicks while there is no sequencer, keep the base
        // panel's behaviour.
        NodeEditorPanel::mouseDown (e);
        return;
    }

    // A negative value is an empty step. A left click goes from empty to 0, up to maxStateIndex
    // and back to empty; a popup-menu click runs the same ring backwards, from empty to
    // maxStateIndex and from 0 to -1.
    const int value = sequencer->getStep (step);
    int next;
    if (e.mods.isPopupMenu())
        next = value < 0 ? Sequencer::maxStateIndex : value - 1;
    else
        next = value < 0 ? 0 : (value < Sequencer::maxStateIndex ? value + 1 : Sequencer::emptyStep);

    sequencer->setStep (step, next);
    repaint();
    report (true);
}

// Chooses colours and label without drawing, so paint() only applies the result. With no sequencer
// it returns a default CellLook with an empty label.
SequencerEditorPanel::CellLook SequencerEditorPanel::lookOfStep (int step) const
{
    CellLook look;
    if (sequencer == nullptr)
        return look;

    const auto surface = ThemePalette::getSurfaceColour();
    const auto accent = ThemePalette::getAccentColour();
    const auto text = ThemePalette::getTextColour();
    const int value = sequencer->getStep (step);
    const bool current = sequencer->getPosition() == step;
    look.outline = juce::Colours::transparentBlack;

    if (value < 0)
    {
        look.fill = current ? accent.withAlpha (0.4f) : surface.darker (0.1f);
        if (current)
            look.outline = accent;
        look.text = text.withAlpha (0.3f);
        look.label = juce::String::fromUTF8 ("\xe2\x80\x94");
        return look;
    }

    // State 0 is shown as A, so value 2 gives C.
    look.label = juce::String::charToString ((juce::juce_wchar) ('A' + value));
    if (sequencer->isStepValid (step))
    {
        look.fill = current ? accent.withAlpha (0.4f) : surface.brighter (0.15f);
        if (current)
            look.outline = accent;
        look.text = text;
    }
    else
    {
        // Steps the sequencer calls invalid keep their letter but take the palette's separate
        // sequencer colours, so they stand out from valid ones even while current.
        const auto invalidText = ThemePalette::getSequencerStepTextColour();
        look.fill = current ? ThemePalette::getSequencerCurrentStepColour().withAlpha (0.45f)
                            : ThemePalette::getSequencerStepColour().withAlpha (0.35f);
        if (current)
            look.outline = invalidText;
        look.text = invalidText;
    }
    return look;
}

void SequencerEditorPanel::paint (juce::Graphics& g)
{
    NodeEditorPanel::paint (g);
    if (sequencer == nullptr || grid.getWidth() <= 0.0f || grid.getHeight() <= 0.0f)
        return;

    // Set once before the loop, since filling and outlining cells leaves the font alone.
    g.setFont (OrvelLookAndFeel::getFont (1, 13.0f));
    for (int step = 0; step < Sequencer::numSteps; ++step)
    {
        const auto box = getCellBounds (step);
        const auto look = lookOfStep (step);
        g.setColour (look.fill);
        g.fillRoundedRectangle (box, 3.0f);
        if (! look.outline.isTransparent())
        {
            g.setColour (look.outline);
            g.drawRoundedRectangle (box, 3.0f, 1.5f);
        }
        g.setColour (look.text);
        g.drawText (look.label, box, juce::Justification::centred, false);
    }
}

void SequencerEditorPanel::resized()
{
    NodeEditorPanel::resized();
    const auto content = getContentBounds();
    const int x = content.getX(), y = content.getY(), w = content.getWidth(), h = content.getHeight();
    const int rowX = x + 4, rowW = juce::jmax (w - 8, 0);

    // The top row is at most 22 px high and never negative: a content height of 10 gives 6, and
    // one of 3 gives 0.
    juce::Rectangle<int> row (rowX, y + 2, rowW, juce::jmax (juce::jmin (h, 26) - 4, 0));
    // Cuts a piece off the left of the row, or whatever is left of it, so in a narrow panel the
    // later controls shrink to zero width instead of overlapping.
    auto take = [&row] (int width) { return row.removeFromLeft (juce::jmin (width, row.getWidth())); };
    endModeLabel.setBounds (take (60));
    take (4);
    endModeBox.setBounds (take (105));
    take (8);
    jumpLabel.setBounds (take (50));
    take (4);
    jumpSlider.setBounds (take (80));
    take (8);
    // Taken from the right end of what remains, so the button stays at the edge as the panel
    // widens.
    clearButton.setBounds (row.removeFromRight (juce::jmin (50, row.getWidth())));

    targetLabel.setBounds (rowX, y + 30, rowW, 18);
    // Starts below the target line and leaves 2 px at the bottom; a content height of 56 or less
    // gives an empty grid, which stepAt() and paint() both check for.
    grid = juce::Rectangle<int> (rowX, y + 54, rowW, juce::jmax (h - 56, 0)).toFloat();
}

} // namespace orvel
