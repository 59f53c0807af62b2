#pragma once

// A Generator in a project with its editor shown on the desktop, the panel's reports recorded,
// and snapshots of everything the editor may write (rule fields, parameters, conductor flags)
// so a test can name exactly what one control changed.

#include "composition/sources/Generator.h"
#include "core/project/OrvelProject.h"
#include "core/project/ProjectTestSupport.h"
#include "support/SyntheticInput.h"
#include "ui/editors/GeneratorEditorPanel.h"
#include "ui/lookandfeel/DrawingTestSupport.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"

#include <map>
#include <set>
#include <vector>

namespace orvel::test
{

/** Everything the Generator editor may write, flattened to "Rule.field" -> text. */
inline std::map<juce::String, juce::String> editableFieldsOf (Generator& g, const OrvelProject* project)
{
    std::map<juce::String, juce::String> fields;
    juce::ValueTree tree ("State");
    g.getState (g.getActiveState()).writeTo (tree);
    for (int i = 0; i < tree.getNumProperties(); ++i)
        fields[tree.getPropertyName (i).toString()] = tree[tree.getPropertyName (i)].toString();
    for (const auto& rule : tree)
    {
        for (int i = 0; i < rule.getNumProperties(); ++i)
            fields[rule.getType().toString() + "." + rule.getPropertyName (i).toString()] = rule[rule.getPropertyName (i)].toString();
        for (const auto& child : rule)
            fields[rule.getType().toString() + "." + child.getType().toString()] = child.toXmlString();
    }
    for (const auto& p : g.getParameters())
        fields["parameter." + p.id] = juce::String (p.getValue(), 6);
    fields["followConductor"] = g.followConductor ? "1" : "0";
    if (project != nullptr)
        fields["conductorEnabled"] = const_cast<OrvelProject*> (project)->getConductorSettings().enabled.load() ? "1" : "0";
    return fields;
}

/** The keys whose values differ between two snapshots. */
inline std::set<juce::String> changedFields (const std::map<juce::String, juce::String>& before,
                                             const std::map<juce::String, juce::String>& after)
{
    std::set<juce::String> changed;
    for (const auto& [key, value] : after)
        if (auto it = before.find (key); it == before.end() || it->second != value)
            changed.insert (key);
    for (const auto& [key, value] : before)
        if (after.find (key) == after.end())
            changed.insert (key);
    return changed;
}

/** A project with one Generator; the editor is made by show(), after the test set the node up. */
struct GeneratorEditorScene
{
    GeneratorEditorScene()
    {
        generator = dynamic_cast<Generator*> (project->addNode (std::make_unique<Generator>()));
        generator->name = "Gen";
    }

    ~GeneratorEditorScene()
    {
        if (panel != nullptr)
        {
            panel->removeFromDesktop();
            panel->setLookAndFeel (nullptr);
        }
    }

    GeneratorEditorPanel& show (int width = 1000)
    {
        tolerateXErrors();
        panel = std::make_unique<GeneratorEditorPanel> (generator);
        panel->getPanelTimer().stopTimer();
        panel->project = project.get();
        panel->onNodeChanged = [this] (bool commit) { reports.push_back (commit); };
        panel->onResizeRequested = [this] { panel->setSize (panel->getWidth(), panel->getPreferredHeight()); };
        panel->setLookAndFeel (&lookAndFeel);
        panel->setBounds (40, 40, width, 100);
        panel->setSize (width, panel->getPreferredHeight());
        panel->addToDesktop (0);
        panel->setVisible (true);
        pumpUiMessages (20);
        return *panel;
    }

    /** A single click at one end of a slider's track, the end away from its value: one change. */
    static void clickSliderEnd (juce::Slider& s)
    {
        const auto range = s.getRange();
        const bool toHigh = s.getValue() < range.getStart() + range.getLength() / 2;
        const bool vertical = s.isVertical();
        const auto track = vertical ? s.getLocalBounds() : s.getLocalBounds().withTrimmedRight (s.getTextBoxWidth());
        const juce::Point<float> at = vertical ? juce::Point<float> ((float) track.getCentreX(), toHigh ? 1.0f : (float) track.getBottom() - 1.0f)
                                               : juce::Point<float> (toHigh ? (float) track.getRight() - 1.0f : 1.0f, (float) track.getCentreY());
        sendMouseEvent (s, at, {});
        sendMouseEvent (s, at, juce::ModifierKeys::leftButtonModifier);
        sendMouseEvent (s, at, {});
        pumpUiMessages (3);
    }

    /** Steps a list one item down (up from the last item) with the arrow keys. */
    static void stepList (juce::ComboBox& box)
    {
        box.grabKeyboardFocus();
        pumpUiMessages (3);
        const int last = box.getNumItems() - 1;
        const juce::KeyPress key (box.getSelectedItemIndex() == last ? juce::KeyPress::upKey : juce::KeyPress::downKey);
        if (! (box.hasKeyboardFocus (false) && pressKey (box, key)))
            box.keyPressed (key);
        pumpUiMessages (3);
    }

    ProjectEngine env;
    std::unique_ptr<OrvelProject> project = std::make_unique<OrvelProject> (env.engine);
    Generator* generator = nullptr;
    OrvelLookAndFeel lookAndFeel;
    std::unique_ptr<GeneratorEditorPanel> panel;
    std::vector<bool> reports;
};

} // namespace orvel::test
