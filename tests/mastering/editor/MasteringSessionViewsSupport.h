#pragma once

// The Takes, Compare and Deliver tabs on the editor rig: their rows found by text, clicks into the
// scrolled control column, and the program's file dialogs answered by a test picker that keeps
// each request until the test answers it.

#include "mastering/editor/MasteringEditorTestSupport.h"

#include "mastering/editor/ChoiceStrip.h"
#include "ui/dialogs/FileDialogs.h"

#include <optional>

namespace orvel::mastering::test
{

struct MasteringSessionViews : MasteringEditorRig
{
    MasteringSessionViews()
    {
        dialogs::setPicker ([this] (const dialogs::PickRequest& request, std::function<void (const juce::Array<juce::URL>&)> answer)
                            {
                                requests.push_back (request);
                                earlierAnswers.push_back (pendingAnswer);
                                pendingAnswer = std::move (answer);
                            });
        dialogs::setAlertShower ([this] (const juce::String& title, const juce::String&) { alerts.add (title); });
    }

    ~MasteringSessionViews() override
    {
        dialogs::setPicker ({});
        dialogs::setAlertShower ({});
    }

    /** Answers the open dialog with a file (an empty file: cancelled). */
    void answer (const juce::File& file)
    {
        ASSERT_TRUE (pendingAnswer != nullptr) << "no dialog is open";
        auto reply = std::move (pendingAnswer);
        pendingAnswer = nullptr;
        juce::Array<juce::URL> results;
        if (file != juce::File())
            results.add (juce::URL (file));
        reply (results);
    }

    /** Opens the full editor on a tab. */
    void openTab (int tab)
    {
        editor->setShowing (true);
        tick();
        ASSERT_TRUE (orvel::test::clickComponent (impl().tabButtons[(size_t) tab]));
        tick();
        ASSERT_EQ (impl().currentTab, tab);
    }

    /** The row whose caption or button reads the text; a heading only when no control does. */
    const ControlDeck::Row* rowOf (const juce::String& text)
    {
        for (const auto& row : impl().deck.getRows())
        {
            if (row->label != nullptr && row->label->getText() == text)
                return row.get();
            if (auto* b = dynamic_cast<juce::Button*> (row->control.get()); b != nullptr && b->getButtonText() == text)
                return row.get();
        }
        for (const auto& row : impl().deck.getRows())
            if (auto* l = dynamic_cast<juce::Label*> (row->control.get()); l != nullptr && row->isHeading && l->getText() == text)
                return row.get();
        return nullptr;
    }

    /** The text of the row after a heading (a note). */
    juce::String noteAfter (const juce::String& heading)
    {
        const auto& rows = impl().deck.getRows();
        for (size_t i = 0; i + 1 < rows.size(); ++i)
            if (auto* l = dynamic_cast<juce::Label*> (rows[i]->control.get()); l != nullptr && rows[i]->isHeading && l->getText() == heading)
                if (auto* note = dynamic_cast<juce::Label*> (rows[i + 1]->control.get()))
                    return note->getText();
        ADD_FAILURE() << "no note after " << heading;
        return {};
    }

    bool has (const juce::String& text) { return rowOf (text) != nullptr; }

    juce::Component* control (const juce::String& text)
    {
        auto* row = rowOf (text);
        EXPECT_NE (row, nullptr) << "no row " << text;
        return row != nullptr ? row->control.get() : nullptr;
    }

    juce::Button& button (const juce::String& text)
    {
        auto* b = dynamic_cast<juce::Button*> (control (text));
        if (b == nullptr)
        {
            ADD_FAILURE() << "no button " << text;
            return impl().cancelButton;
        }
        return *b;
    }

    juce::ComboBox* combo (const juce::String& label) { return dynamic_cast<juce::ComboBox*> (control (label)); }
    ChoiceStrip* strip (const juce::String& label) { return dynamic_cast<ChoiceStrip*> (control (label)); }

    bool enabled (const juce::String& text)
    {
        auto* c = control (text);
        return c != nullptr && c->isEnabled();
    }

    juce::StringArray itemsOf (const juce::String& label)
    {
        juce::StringArray items;
        if (auto* box = combo (label))
            for (int i = 0; i < box->getNumItems(); ++i)
                items.add (box->getItemText (i));
        return items;
    }

    /** Scrolls the column to a control and clicks it, as the musician does. */
    bool clickInDeck (juce::Component& c)
    {
        impl().deckViewport.setViewPosition (0, impl().deck.getLocalPoint (&c, juce::Point<int>()).y);
        return orvel::test::clickComponent (c);
    }

    bool click (const juce::String& text) { return clickInDeck (button (text)); }

    /** Chooses an item of a combo box row by its index, as its menu does. */
    void choose (const juce::String& label, int index)
    {
        auto* box = combo (label);
        ASSERT_NE (box, nullptr);
        box->setSelectedId (index + 1, juce::sendNotificationSync);
    }

    /** The editor refreshes while the controller is not polled: a started job stays running. */
    void refreshEditorOnly() { editor->update(); }

    std::vector<dialogs::PickRequest> requests;
    std::function<void (const juce::Array<juce::URL>&)> pendingAnswer;
    /** The answers of dialogs opened before the latest, oldest first (empty where answered). */
    std::vector<std::function<void (const juce::Array<juce::URL>&)>> earlierAnswers;
    juce::StringArray alerts;
};

} // namespace orvel::mastering::test
