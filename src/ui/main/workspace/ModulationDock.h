#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel
{

class MatrixModulationView;
class ModulationMatrix;
class ModulationMatrixPanel;
class PanelSplitter;

/** The modulation panel at the canvas's right while it is toggled on, with the splitter that sets
    its width. Owns the matrix panel it makes, and the view of the matrix the node editors read.
    Message thread only. */
class ModulationDock
{
public:
    static constexpr int minimumWidth = 320;
    static constexpr int maximumWidth = 700;

    struct Context
    {
        /** The component the panel and the splitter are children of. */
        juce::Component& window;
        /** Lays the window out again. */
        std::function<void()> layout;
    };

    explicit ModulationDock (Context context);
    ~ModulationDock();

    /** Makes the matrix panel for the matrix, the editors' view of it and the splitter. */
    ModulationMatrixPanel& makeMatrixPanel (ModulationMatrix& matrix);
    ModulationMatrixPanel* getMatrixPanel() const noexcept { return ownedPanel.get(); }
    MatrixModulationView* getModulationView() const noexcept { return modulationView.get(); }
    PanelSplitter* getSplitter() const noexcept { return splitter.get(); }
    /** At shut-down: the matrix panel goes (its cards point at the project's sources). */
    void destroyMatrixPanel();

    /** The panel shown while toggled on (not owned); until one is set the controls stay off. */
    void setPanel (juce::Component* panel);
    juce::Component* getPanel() const noexcept { return panel.getComponent(); }
    bool hasPanel() const noexcept { return panel != nullptr; }

    bool isShown() const noexcept { return shown; }
    /** Notes whether the panel is toggled on; the next layout shows it. */
    void setShown (bool shouldShow) noexcept { shown = shouldShow; }
    void toggle();

    int getWidth() const noexcept { return width; }
    /** A new width (also the splitter's), laid out at once. */
    void setWidth (int newWidth);
    /** A remembered width, for the next layout. */
    void restoreWidth (int newWidth) noexcept { width = newWidth; }

    /** Shows or hides panel and splitter as toggled; true while they are shown. */
    bool showAsToggled();
    /** While shown, the panel takes its width (kept within the limits) at the area's right and
        the splitter the 6 px left of it. */
    void layout (juce::Rectangle<int>& area);

private:
    Context context;
    juce::Component::SafePointer<juce::Component> panel;
    std::unique_ptr<ModulationMatrixPanel> ownedPanel;
    std::unique_ptr<PanelSplitter> splitter;
    std::unique_ptr<MatrixModulationView> modulationView;   // what editors read of the matrix
    bool shown = false;
    int width = 520;

    JUCE_DECLARE_NON_COPYABLE (ModulationDock)
};

} // namespace orvel
