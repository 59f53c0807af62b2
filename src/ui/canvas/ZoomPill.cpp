/*
 * Builds the buttons of a toolbar and turns clicks into changes of the canvas's zoom, pan offset
 * and hand mode, or into requests for the node picker. The zoom buttons and the preset menu meet
 * in zoomAboutCentre, which writes zoom and pan into the canvas and then notifies its viewport.
 * State comes back through refresh, which copies the canvas's values into the buttons without
 * firing their handlers. The pill stores no view state of its own, so its display is as fresh as
 * the last refresh.
 */
#include "ui/canvas/ZoomPill.h"

#include "ui/canvas/parts/NodeCanvasGestures.h"
#include "ui/canvas/parts/NodeCanvasViewport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/UiHelpers.h"

namespace orvel
{

NodeCanvas::ZoomPill::ZoomPill (NodeCanvas& canvasToUse) : canvas (canvasToUse)
{
    // Both arrays follow the order of ButtonIndex and need one entry per button, since the loop
    // below indexes them up to buttons.size().
    static constexpr const char* texts[] = { "+ Add", "Find", "Pan", "Map", "-", "100%", "+", "Fit all", "Selection" };
    static constexpr const char* tips[] = {
        "Add a module, instrument or plug-in (Ctrl+Shift+A)", "Find and frame a node (Ctrl+Shift+F)",
        "Hand tool: drag the canvas background to pan", "Show or hide the overview map", "Zoom out", "Zoom presets",
        "Zoom in", "Fit all visible nodes", "Fit selected nodes"
    };
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        buttons[i].setButtonText (texts[i]);
        setButtonRole (buttons[i], 2);
        addAndMakeVisible (buttons[i]);
        buttons[i].setTooltip (tips[i]);
    }
    setButtonRole (buttons[addButton], 1);
    setButtonRole (buttons[panButton], 4);
    setButtonRole (buttons[mapButton], 4);

    buttons[addButton].onClick = [this] { if (canvas.onShowNodePicker) canvas.onShowNodePicker (false); };
    buttons[findButton].onClick = [this] { if (canvas.onShowNodePicker) canvas.onShowNodePicker (true); };
    buttons[panButton].onClick = [this]
    {
        canvas.gestures->setPanMode (! canvas.gestures->isPanMode());
        refresh();
    };
    buttons[mapButton].onClick = [this] { canvas.toggleMinimap(); };
    // 0.8 and 1.25 are reciprocals, so a step out and a step in cancel: 100% to 80% and back,
    // unless the zoom limits cut one of them short.
    buttons[zoomOutButton].onClick = [this] { zoomBy (0.8f); };
    buttons[zoomLevelButton].onClick = [this] { showZoomMenu(); };
    buttons[zoomInButton].onClick = [this] { zoomBy (1.25f); };
    buttons[fitAllButton].onClick = [this] { canvas.fitNodes (false); };
    buttons[fitSelectionButton].onClick = [this] { canvas.fitNodes (true); };

    // Reads canvas.gestures, so the canvas must have created its gestures before it creates the
    // pill.
    refresh();
}

void NodeCanvas::ZoomPill::refresh()
{
    buttons[zoomLevelButton].setButtonText (juce::String (juce::roundToInt (canvas.getZoom() * 100.0f)) + "%");
    buttons[panButton].setToggleState (canvas.gestures->isPanMode(), juce::dontSendNotification);
    buttons[mapButton].setToggleState (canvas.isMinimapVisible(), juce::dontSendNotification);
    buttons[fitSelectionButton].setEnabled (! canvas.getSelectedBoxes().empty());
}

void NodeCanvas::ZoomPill::zoomAboutCentre (float newZoom)
{
    const float z = juce::jlimit (minZoom, maxZoom, newZoom);
    // Compared after the clamp, so zooming in at maxZoom ends here and triggers no view update.
    if (std::abs (z - canvas.zoom) < 0.001f)
        return;
    const juce::Point<float> anchor ((float) (canvas.getWidth() / 2), (float) (canvas.getHeight() / 2));
    // Keeps the graph point under the centre in place. With pan 0, zoom 1, anchor 400 and z 2, the
    // new pan is 400 - 2 * 400 = -400, which draws point 400 at 400 again. This needs the old
    // zoom, so canvas.zoom may change only afterwards.
    canvas.pan = anchor - z * ((anchor - canvas.pan) / canvas.zoom);
    canvas.zoom = z;
    canvas.viewport->afterViewChange();
}

void NodeCanvas::ZoomPill::zoomBy (float factor)
{
    zoomAboutCentre (canvas.getZoom() * factor);
}

void NodeCanvas::ZoomPill::showZoomMenu()
{
    juce::PopupMenu menu;
    const int current = juce::roundToInt (canvas.getZoom() * 100.0f);
    for (const int percent : { 25, 50, 75, 100, 150, 200 })
        menu.addItem (percent, juce::String (percent) + "%", true, percent == current);

    // The menu answers asynchronously, when the canvas may be gone; the safe pointer is null by
    // then. Item ids are the percentages themselves, and 0 means that the menu was dismissed.
    juce::Component::SafePointer<NodeCanvas> safeCanvas (&canvas);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&buttons[zoomLevelButton]),
                        [safeCanvas] (int result)
                        {
                            if (result <= 0 || safeCanvas == nullptr || safeCanvas->zoomPill == nullptr)
                                return;
                            safeCanvas->zoomPill->zoomAboutCentre ((float) result / 100.0f);
                        });
}

void NodeCanvas::ZoomPill::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto specified = [this] (int id) { return isColourSpecified (id) || getLookAndFeel().isColourSpecified (id); };
    g.setColour (specified (OrvelLookAndFeel::surfaceColourId)
                     ? findColour (OrvelLookAndFeel::surfaceColourId)
                     : findColour (juce::ResizableWindow::backgroundColourId).interpolatedWith (findColour (juce::Label::textColourId), 0.04f));
    g.fillRoundedRectangle (bounds, 6.0f);
    g.setColour (specified (OrvelLookAndFeel::hairlineColourId)
                     ? findColour (OrvelLookAndFeel::hairlineColourId)
                     : findColour (juce::Label::textColourId).withAlpha (0.12f));
    g.drawRoundedRectangle (bounds.getX() + 0.5f, bounds.getY() + 0.5f, std::max (bounds.getWidth() - 1.0f, 0.0f),
                            std::max (bounds.getHeight() - 1.0f, 0.0f), 6.0f, 1.0f);
}

void NodeCanvas::ZoomPill::resized()
{
    const auto inner = getLocalBounds().reduced (6);
    const int buttonHeight = std::min (getHeight() - 12, 28);
    juce::Rectangle<int> row = inner.withHeight (std::max (buttonHeight, 0));

    // Each button and gap takes its width from what is left of the row, or all that is left.
    const auto take = [&row] (int width) { return row.removeFromLeft (std::min (width, row.getWidth())); };
    const auto place = [&take] (juce::Button& b, int width) { b.setBounds (take (width)); };

    place (buttons[addButton], 54);  take (3);
    place (buttons[findButton], 46); take (3); take (6);
    place (buttons[panButton], 44);  take (3);
    place (buttons[mapButton], 44);

    // The widths and gaps of a single row add up to 454; two margins of 6 make 466, the narrowest
    // width that fits.
    if (getWidth() > 465)
    {
        take (3);
        take (6);
    }
    else
    {
        // Starts below the first row: 6 + 28 + 6 = 40. Taking 46 off the height leaves 6 pixels at
        // the bottom, so a height of 74 gives full 28 pixel buttons.
        row = { 6, 40, std::max (getWidth() - 12, 0), std::min (std::max (getHeight() - 46, 0), 28) };
    }

    place (buttons[zoomOutButton], 26);   take (3);
    place (buttons[zoomLevelButton], 48); take (3);
    place (buttons[zoomInButton], 26);    take (3); take (6);
    place (buttons[fitAllButton], 48);    take (3);
    place (buttons[fitSelectionButton], 76);
}

} // namespace orvel
