#pragma once

#include "core/export/ProjectAudioExport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel
{

class OrvelProject;

/** The content of the "Export Audio" dialog: what to render (the loop of the longest source, a
    number of bars, or the arranged song: chosen at first when Song playback is on, disabled with
    the reason in its tooltip when the project has none), the sample rate, the format, the tail
    for reverbs and the file (the save dialog with its overwrite warning). Before anything renders
    it names the nodes that could not be restored and will be silent. While the export runs it
    shows a progress bar with the bars done, an estimate of the time left and Cancel; the render
    runs in slices from a timer, so the window stays responsive. An export that clips stays open
    to say so. Message thread. */
class ExportAudioContent : public juce::Component,
                           private juce::Timer
{
public:
    static constexpr int contentWidth = 460;
    static constexpr int contentHeight = 360;
    static constexpr int sliceMs = 20;

    /** `projectFile` (empty for an untitled project) names the file the save dialog proposes;
        `onFinished` receives the status text once the export has finished (success, failure or
        cancel). */
    ExportAudioContent (OrvelProject&, const juce::File& projectFile, std::function<void (const juce::String&)> onFinished);
    ~ExportAudioContent() override;

    /** Opens the dialog over the component. */
    static void show (juce::Component& openedFrom, OrvelProject&, const juce::File& projectFile,
                      std::function<void (const juce::String&)> onFinished);

    /** Asks for the file and calls back with it (empty when the user gave up); by default the
        save dialog with its overwrite warning. Tests replace it. */
    std::function<void (const juce::File& suggested, std::function<void (const juce::File&)>)> chooseFile;

    /** The options the controls describe, for the given file. */
    ProjectAudioExport::Options getOptions (const juce::File& destination) const;
    /** The file the save dialog proposes: beside the project file with its name and the format's
        extension; "Untitled" in the music folder for an untitled project. */
    juce::File getSuggestedFile() const;

    /** Starts the export into the file (what "Export..." does once a file is chosen). */
    void startExport (const juce::File& destination);
    bool isExporting() const noexcept { return exporter != nullptr; }
    const ProjectAudioExport* getExport() const noexcept { return exporter.get(); }

    juce::ComboBox& getRangeBox() noexcept { return rangeBox; }
    juce::ComboBox& getRateBox() noexcept { return rateBox; }
    juce::ComboBox& getFormatBox() noexcept { return formatBox; }
    juce::Slider& getBarsSlider() noexcept { return barsSlider; }
    juce::Slider& getTailSlider() noexcept { return tailSlider; }
    juce::TextButton& getExportButton() noexcept { return exportButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }
    const juce::String& getProgressText() const noexcept { return progressText; }
    const juce::String& getMessageText() const noexcept { return messageText; }
    /** The nodes that will be silent, or how the finished export clips; empty when neither. */
    const juce::String& getWarningText() const noexcept { return warningText; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;
    void updateControls();
    void setWarning (const juce::String&);
    void updateProgress();
    void exportPressed();
    void cancelPressed();
    void finished();
    void close();

    OrvelProject& project;
    juce::File projectFile;
    std::function<void (const juce::String&)> onFinished;

    juce::Label rangeLabel, barsLabel, rateLabel, formatLabel, tailLabel, messageLabel, warningLabel;
    juce::ComboBox rangeBox, rateBox, formatBox;
    juce::Slider barsSlider, tailSlider;
    juce::TextButton exportButton { "Export..." }, cancelButton { "Cancel" };
    double progress = 0.0;
    juce::ProgressBar progressBar { progress };
    juce::String progressText, messageText, warningText, unrestoredText;
    bool songPreparationAsked = false;

    std::unique_ptr<ProjectAudioExport> exporter;
    std::unique_ptr<juce::FileChooser> chooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExportAudioContent)
};

} // namespace orvel
