#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

/** The crash-report offer: what would be sent, a note field, "Don't ask again" and the two
    answers. Either button calls onDone and then closes the dialog window around it; closing
    the window any other way calls nothing. 560 x 470. */
class CrashReportContent : public juce::Component
{
public:
    static constexpr int defaultWidth = 560;
    static constexpr int defaultHeight = 470;

    /** The displayed text and the number of pending reports (older ones are mentioned). */
    CrashReportContent (const juce::String& displayedText, int pendingReports);

    std::function<void (bool send, const juce::String& note, bool dontAskAgain)> onDone;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::Label& getExplanationLabel() noexcept { return explanationLabel; }
    juce::TextEditor& getReportView() noexcept { return reportView; }
    juce::TextEditor& getNoteField() noexcept { return noteField; }
    juce::ToggleButton& getDontAskToggle() noexcept { return dontAskToggle; }
    juce::TextButton& getSendButton() noexcept { return sendButton; }
    juce::TextButton& getDontSendButton() noexcept { return dontSendButton; }

private:
    void finish (bool send);

    juce::Label titleLabel, explanationLabel, promptLabel;
    juce::TextEditor reportView, noteField;
    juce::ToggleButton dontAskToggle { "Don't ask again" };
    juce::TextButton sendButton { "Send Report" }, dontSendButton { "Don't Send" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CrashReportContent)
};

} // namespace orvel
