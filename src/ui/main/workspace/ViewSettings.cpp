/*
 * Applies the window-wide display choices and passes the persistent ones on to be saved. Canvas
 * and toolbar are fetched through the context at each use and skipped when null, so the commands
 * can run without them. Theme and scale changes work on shared state first, then on the components
 * that draw with it.
 */
#include "ui/main/workspace/ViewSettings.h"

#include "ui/canvas/NodeCanvas.h"
#include "ui/dialogs/UIScale.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/main/workspace/MainToolbar.h"
#include "ui/widgets/HoverTooltips.h"

namespace orvel
{

ViewSettings::ViewSettings (Context contextToUse) : context (std::move (contextToUse))
{
}

ViewSettings::~ViewSettings() = default;

void ViewSettings::makeTooltips()
{
    hoverTooltips = std::make_unique<HoverTooltips> (context.window, 500);
}

void ViewSettings::destroyTooltips()
{
    hoverTooltips.reset();
}

void ViewSettings::toggleTooltips()
{
    // Before makeTooltips and after destroyTooltips there is nothing to switch, and
    // areTooltipsEnabled reports false.
    if (hoverTooltips != nullptr)
        hoverTooltips->setEnabled (! hoverTooltips->isEnabled());
}

bool ViewSettings::areTooltipsEnabled() const noexcept
{
    return hoverTooltips != nullptr && hoverTooltips->isEnabled();
}

void ViewSettings::zoomIn()
{
    // The factor multiplies the current zoom, so steps compound: 1.0 goes to 1.25, then 1.5625.
    // zoomOut divides by the same factor to undo a step.
    if (auto* canvas = context.canvas())
        canvas->setZoom (canvas->getZoom() * 1.25f, { canvas->getWidth() * 0.5f, canvas->getHeight() * 0.5f });
}

void ViewSettings::zoomOut()
{
    if (auto* canvas = context.canvas())
        canvas->setZoom (canvas->getZoom() / 1.25f, { canvas->getWidth() * 0.5f, canvas->getHeight() * 0.5f });
}

void ViewSettings::zoomToFit()
{
    if (auto* canvas = context.canvas())
        canvas->fitAll();
}

//==============================================================================
void ViewSettings::applyTheme (int themeIndex)
{
    // The index and the shared colours change before any component is notified, because components
    // that re-read their colours on the notification would otherwise pick up the old ones.
    OrvelLookAndFeel::setThemeIndex (themeIndex);
    if (auto* look = dynamic_cast<OrvelLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        look->applyThemeColours();

    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i))
            window->sendLookAndFeelChange();
    auto& main = context.window;
    if (main.getTopLevelComponent() == &main || ! main.isOnDesktop())
        main.sendLookAndFeelChange();   // not inside a window yet: this tree still follows the theme

    if (auto* toolbar = context.toolbar())
        toolbar->applyToolbarColours();
    context.savePreferences();
}

void ViewSettings::setUiScale (bool userSet, float scale)
{
    auto& main = context.window;
    uiScale = juce::jlimit (minimumScale, maximumScale, scale);
    defaultUIScale = uiScale;
    main.getProperties().set (uiScaleProperty, (double) uiScale);
    main.setTransform (std::abs (uiScale - 1.0f) <= identityTolerance ? juce::AffineTransform() : juce::AffineTransform::scale (uiScale));

    if (auto* window = main.findParentComponentOfClass<juce::ResizableWindow>())
    {
        // The transform enlarges the component after layout, so its own size is the window's
        // content area divided by the scale: 1200 by 800 at 1.25 becomes 960 by 640, which covers
        // 1200 by 800 on screen.
        const auto area = window->getContentComponentBorder().subtractedFrom (window->getLocalBounds());
        main.setSize ((int) (area.getWidth() / uiScale), (int) (area.getHeight() / uiScale));
    }

    // Applying a scale with userSet false saves nothing and leaves an earlier user choice marked
    // as such.
    if (userSet)
    {
        uiScaleUserSet = true;
        context.savePreferences();
    }
}

} // namespace orvel
