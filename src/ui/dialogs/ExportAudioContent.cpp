/*
 * Lets the user choose export settings, then renders the project to a file in short slices on a
 * timer. updateControls() reads the controls through getOptions(), checks them and shows the
 * expected length or the problem. exportPressed() asks for a file and startExport() creates the
 * exporter; from then on timerCallback() renders until finished() reports the result. A non-null
 * exporter is the mark of a running export throughout. The same timer also refreshes the message
 * while a song is being prepared.
 */
#include "ui/dialogs/ExportAudioContent.h"

#include "core/export/SongExportRange.h"
#include "core/project/OrvelProject.h"
#include "core/project/UnrestoredNodes.h"
#include "ui/dialogs/ScaledDialogLauncher.h"
#include "ui/lookandfeel/OrvelLookAndFeel.h"
#include "ui/lookandfeel/ThemePalette.h"

#include <cmath>

namespace orvel
{

namespace
{
// Item ids of the three boxes.
enum RangeId { loopId = 1, barsId = 2, songId = 3 };
// Ids start at 1 because a juce::ComboBox uses 0 for "nothing selected".
enum RateId { projectRateId = 1, rate44Id = 2, rate48Id = 3, rate96Id = 4 };

using Format = ProjectAudioExport::Format;
// Must stay in the order of the items in formatBox: getOptions() takes the selected id minus 1 as
// the index into this array.
constexpr Format formatsInOrder[] = { Format::wav16, Format::wav24, Format::wav32f, Format::flac, Format::mp3 };

juce::String timeText (double seconds)
{
    const int whole = (int) std::ceil (seconds);
    return whole < 60 ? juce::String (whole) + " s" : juce::String (whole / 60) + " min " + juce::String (whole % 60) + " s";
}
} // namespace

// The project is held by reference and used by the timer and the destructor's cleanup, so it has
// to outlive this dialog.
ExportAudioContent::ExportAudioContent (OrvelProject& p, const juce::File& file,
                                        std::function<void (const juce::String&)> whenFinished)
    : project (p), projectFile (file), onFinished (std::move (whenFinished))
{
    using LnF = OrvelLookAndFeel;
    const auto setUpLabel = [this] (juce::Label& label, const juce::String& text)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (LnF::getFont (1, 13.0f));
        label.setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (label);
    };
    setUpLabel (rangeLabel, "Render");
    setUpLabel (barsLabel, "Bars");
    setUpLabel (rateLabel, "Sample rate");
    setUpLabel (formatLabel, "Format");
    setUpLabel (tailLabel, "Tail");
    setUpLabel (messageLabel, {});
    messageLabel.setColour (juce::Label::textColourId, ThemePalette::getSecondaryTextColour());
    setUpLabel (warningLabel, {});
    warningLabel.setColour (juce::Label::textColourId, ThemePalette::getErrorColour());
    warningLabel.setJustificationType (juce::Justification::topLeft);
    // A scale of 1 keeps the label from squeezing a long warning horizontally.
    warningLabel.setMinimumHorizontalScale (1.0f);

    rangeBox.addItem ("Loop of the longest source", loopId);
    rangeBox.addItem ("Number of bars", barsId);
    rangeBox.addItem ("Song", songId);
    // The song is offered once the project has one that Song playback plays.
    const auto songUnavailable = SongExportRange::getUnavailableReason (project);
    rangeBox.setItemEnabled (songId, songUnavailable.isEmpty());
    rangeBox.setTooltip (songUnavailable.isEmpty() ? juce::String ("What to render") : "Song: " + songUnavailable);
    // A song that can be rendered (or is being prepared) is what the export is most likely for.
    const bool songReady = songUnavailable.isEmpty()
                           && (SongExportRange::isPreparing (project) || SongExportRange::getProblem (project).isEmpty());
    // Set before onChange is assigned and without notification; updateControls() runs once at the
    // end of the constructor instead, when the other controls have their values.
    rangeBox.setSelectedId (songReady ? songId : loopId, juce::dontSendNotification);
    rangeBox.onChange = [this] { updateControls(); };
    addAndMakeVisible (rangeBox);

    barsSlider.setSliderStyle (juce::Slider::IncDecButtons);
    barsSlider.setRange (ProjectAudioExport::minBars, ProjectAudioExport::maxBars, 1.0);
    barsSlider.setValue (8.0, juce::dontSendNotification);
    barsSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 70, 24);
    barsSlider.onValueChange = [this] { updateControls(); };
    addAndMakeVisible (barsSlider);

    // Shows what "project rate" comes to at the moment: 48000 gives "48.0 kHz". The label is made
    // once and does not follow later changes.
    const double deviceRate = ProjectAudioExport::renderRateFor (project, {});
    rateBox.addItem ("Project rate (" + juce::String (deviceRate / 1000.0, 1) + " kHz)", projectRateId);
    rateBox.addItem ("44.1 kHz", rate44Id);
    rateBox.addItem ("48 kHz", rate48Id);
    rateBox.addItem ("96 kHz", rate96Id);
    rateBox.setSelectedId (projectRateId, juce::dontSendNotification);
    rateBox.onChange = [this] { updateControls(); };
    addAndMakeVisible (rateBox);

    formatBox.addItem ("WAV 16-bit", 1);
    formatBox.addItem ("WAV 24-bit", 2);
    formatBox.addItem ("WAV 32-bit float", 3);
    formatBox.addItem ("FLAC 24-bit", 4);
    formatBox.addItem ("MP3 320 kbps", 5);
    formatBox.setSelectedId (2, juce::dontSendNotification);
    formatBox.onChange = [this] { updateControls(); };
    addAndMakeVisible (formatBox);

    tailSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    tailSlider.setRange (0.0, ProjectAudioExport::maxTailSeconds, 0.5);
    tailSlider.setValue (2.0, juce::dontSendNotification);
    tailSlider.setTextValueSuffix (" s");
    tailSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 70, 24);
    addAndMakeVisible (tailSlider);

    // Added hidden; updateControls() shows it while an export runs.
    addChildComponent (progressBar);

    exportButton.onClick = [this] { exportPressed(); };
    cancelButton.onClick = [this] { cancelPressed(); };
    addAndMakeVisible (exportButton);
    addAndMakeVisible (cancelButton);

    // Kept as a replaceable function, so exportPressed() does not depend on a real file window. It
    // may call done later, or with an empty file when the user cancels.
    chooseFile = [this] (const juce::File& suggested, std::function<void (const juce::File&)> done)
    {
        // The chooser is a member because launchAsync() returns at once and the object has to live
        // until the user has answered.
        chooser = std::make_unique<juce::FileChooser> ("Export Audio", suggested, "*" + suggested.getFileExtension());
        chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::warnAboutOverwriting,
                              [done] (const juce::FileChooser& fc) { done (fc.getResult()); });
    };

    // Said before anything renders: what the file will lack.
    if (const auto unrestored = findUnrestoredNodes (project); ! unrestored.empty())
        unrestoredText = juce::String (unrestored.size() == 1 ? "This node could not be restored and will be silent: "
                                                              : "These nodes could not be restored and will be silent: ")
                         + describeUnrestoredNodes (unrestored) + ".";

    // Comes after unrestoredText is built, as it puts that text into the warning label.
    updateControls();
    setSize (contentWidth, contentHeight);
}

// onFinished is called here only if an export is still running. After finished() the exporter is
// already null, so the result is not reported a second time.
ExportAudioContent::~ExportAudioContent()
{
    stopTimer();
    if (exporter != nullptr)
    {
        // The window closed under a running export: it ends as a cancel.
        exporter.reset();
        if (onFinished)
            onFinished ("Export cancelled; nothing was written.");
    }
}

void ExportAudioContent::show (juce::Component& openedFrom, OrvelProject& project, const juce::File& projectFile,
                               std::function<void (const juce::String&)> onFinished)
{
    launchScaledDialog (openedFrom, "Export Audio", ThemePalette::getSurfaceColour(),
                        std::make_unique<ExportAudioContent> (project, projectFile, std::move (onFinished)), false);
}

// Turns the controls into export options. It changes nothing, so updateControls() can call it for
// a check and startExport() for the real run.
ProjectAudioExport::Options ExportAudioContent::getOptions (const juce::File& destination) const
{
    ProjectAudioExport::Options options;
    switch (rangeBox.getSelectedId())
    {
        case barsId: options.range = ProjectAudioExport::Range::bars; break;
        case songId: options.range = ProjectAudioExport::Range::song; break;
        default: options.range = ProjectAudioExport::Range::loop; break;
    }
    // Filled in for the other ranges too; the range field tells whether a number of bars was asked
    // for.
    options.bars = (int) barsSlider.getValue();
    switch (rateBox.getSelectedId())
    {
        case rate44Id: options.sampleRate = 44100.0; break;
        case rate48Id: options.sampleRate = 48000.0; break;
        case rate96Id: options.sampleRate = 96000.0; break;
        // 0 stands for the project's own rate, the first item of the box.
        default: options.sampleRate = 0.0; break;
    }
    // The clamp keeps the index inside the five formats: with nothing selected the id is 0, the
    // index would be -1, and the first format is taken.
    options.format = formatsInOrder[juce::jlimit (0, 4, formatBox.getSelectedId() - 1)];
    options.tailSeconds = tailSlider.getValue();
    options.destination = destination;
    return options;
}

juce::File ExportAudioContent::getSuggestedFile() const
{
    // A project that has no file yet starts in the music folder under the name "Untitled".
    auto folder = projectFile != juce::File() ? projectFile.getParentDirectory()
                                              : juce::File::getSpecialLocation (juce::File::userMusicDirectory);
    // The documents folder steps in when the first choice does not exist, for example when the
    // project's folder was removed.
    if (! folder.isDirectory())
        folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);
    const auto name = projectFile != juce::File() ? projectFile.getFileNameWithoutExtension() : juce::String ("Untitled");
    // Just the format is needed here, so an empty destination will do. A project file named "Demo"
    // keeps that name and gets the extension of the chosen format.
    return folder.getChildFile (name + ProjectAudioExport::extensionFor (getOptions ({}).format));
}

// Brings the dialog in line with its state. During an export it locks the settings; otherwise it
// also checks them and rewrites the message and the warning. Callers that want their own message
// shown have to set it afterwards.
void ExportAudioContent::updateControls()
{
    const bool running = exporter != nullptr;
    for (juce::Component* c : { (juce::Component*) &rangeBox, (juce::Component*) &rateBox, (juce::Component*) &formatBox,
                                (juce::Component*) &tailSlider })
        c->setEnabled (! running);
    // The bar count can be edited just while the "Number of bars" range is chosen.
    barsSlider.setEnabled (! running && rangeBox.getSelectedId() == barsId);
    exportButton.setEnabled (! running);
    progressBar.setVisible (running);

    if (! running)
    {
        // Say at once what the chosen settings cannot do, before a file is asked for.
        auto options = getOptions (getSuggestedFile());
        // A path in the temporary folder replaces the suggested one, so the answer does not depend
        // on the suggested folder.
        options.destination = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("check.wav");
        const bool song = options.range == ProjectAudioExport::Range::song;
        // The flag is what ends the cycle: a song whose preparation fails would otherwise be
        // prepared again at the next update, which the timer brings about by itself.
        if (song && ! songPreparationAsked && ! SongExportRange::isPreparing (project)
            && SongExportRange::getProblem (project).isNotEmpty())
        {
            // A song that is not ready is prepared once; the message follows its progress.
            songPreparationAsked = true;
            SongExportRange::prepare (project);
        }
        // Runs after prepare(), so the message reflects a preparation that has just begun.
        auto problem = ProjectAudioExport::checkOptions (project, options);
        if (problem.isEmpty())
        {
            const double beats = ProjectAudioExport::bodyBeatsFor (project, options);
            // One tempo is enough for a loop or bars: 32 beats at 120 take 32 * 60 / 120 = 16
            // seconds. A song supplies its own end time.
            const double seconds = song ? SongExportRange::getEndSeconds (project) : beats * 60.0 / project.getTempo();
            // 32 beats at 4 to the bar print as "8.00", which the two trims cut to "8"; 2.50
            // becomes "2.5". Zeros go first, then a point left at the end. jmax keeps the divisor
            // at 1 or more.
            messageText = (song ? "The song: " : "") + juce::String (beats / juce::jmax (1, project.getClock().getBeatsPerBar()), 2).trimCharactersAtEnd ("0").trimCharactersAtEnd (".")
                          + " bars, " + juce::String (seconds, 1) + " s plus the tail";
        }
        else
            messageText = problem;
        // Narrows the setting made above: with no export running, the button still stays off while
        // the options have a problem.
        exportButton.setEnabled (problem.isEmpty());
        messageLabel.setText (messageText, juce::dontSendNotification);
        setWarning (unrestoredText);

        // While the song is being prepared the message is brought up to date.
        if (song && SongExportRange::isPreparing (project))
            startTimerHz (10);
    }
}

void ExportAudioContent::setWarning (const juce::String& text)
{
    warningText = text;
    warningLabel.setText (text, juce::dontSendNotification);
}

void ExportAudioContent::exportPressed()
{
    // The answer comes later, when the dialog may be gone; the safe pointer then turns null and
    // the file is ignored.
    juce::Component::SafePointer<ExportAudioContent> safeThis (this);
    chooseFile (getSuggestedFile(), [safeThis] (const juce::File& file)
                {
                    if (safeThis != nullptr && file != juce::File())
                        safeThis->startExport (file);
                });
}

// The exporter has to exist before updateControls() is called, since that is how the controls
// learn that they must lock.
void ExportAudioContent::startExport (const juce::File& destination)
{
    exporter = std::make_unique<ProjectAudioExport> (project, getOptions (destination));
    // An exporter that is done straight after construction could not start. Its error is shown and
    // the settings stay open for another try.
    if (exporter->isDone())
    {
        messageText = exporter->getError();
        messageLabel.setText (messageText, juce::dontSendNotification);
        exporter.reset();
        return;
    }
    progress = 0.0;
    // Undoes the "Close" that an earlier export with clipping left on the button.
    cancelButton.setButtonText ("Cancel");
    updateControls();
    updateProgress();
    // Also replaces the slower rate that updateControls() may have set while a song was being
    // prepared.
    startTimerHz (30);
}

void ExportAudioContent::timerCallback()
{
    // With no exporter the timer is serving song preparation. It is stopped first, and
    // updateControls() starts it again if the song is still not ready.
    if (exporter == nullptr)
    {
        stopTimer();
        updateControls();
        return;
    }
    // Each tick hands the exporter sliceMs and then returns to the message loop, so the window can
    // repaint and a click on Cancel gets through between slices.
    if (! exporter->renderSlice (sliceMs))
    {
        finished();
        return;
    }
    updateProgress();
}

// Needs a running exporter; both callers make sure of that.
void ExportAudioContent::updateProgress()
{
    progress = exporter->getProgress();
    progressText = "Bar " + juce::String (exporter->getBarsDone()) + " of " + juce::String (exporter->getTotalBars());
    // Encoding replaces the bar count, and a negative remaining time means there is no estimate to
    // show.
    if (exporter->getState() == ProjectAudioExport::State::encoding)
        progressText = "Encoding the MP3";
    else if (const double left = exporter->getSecondsRemaining(); left >= 0.0)
        progressText << "  -  about " << timeText (left) << " left";
    messageLabel.setText (progressText, juce::dontSendNotification);
    // A progress of 0.456 is shown as "46%".
    progressBar.setTextToDisplay (juce::String (juce::roundToInt (progress * 100.0)) + "%");
}

void ExportAudioContent::cancelPressed()
{
    if (exporter == nullptr)
    {
        close();
        return;
    }
    // The exporter is not deleted here. The timer keeps running and passes to finished() once
    // renderSlice() returns false, so a cancel ends by the same path as a completed export.
    exporter->cancel();
}

// The order matters: the texts are taken from the exporter before it is reset, and it is reset
// before updateControls() so that the controls unlock.
void ExportAudioContent::finished()
{
    stopTimer();
    const bool ok = exporter->getState() == ProjectAudioExport::State::finished;
    const auto text = ok ? ProjectAudioExport::describe (exporter->getSummary()) : exporter->getError();
    const auto clipping = ok ? ProjectAudioExport::describeClipping (exporter->getSummary()) : juce::String();
    exporter.reset();
    progress = ok ? 1.0 : 0.0;
    updateControls();
    // Set after updateControls(), which has just overwritten the message with the length of the
    // chosen range.
    messageText = text;
    messageLabel.setText (messageText, juce::dontSendNotification);
    if (clipping.isNotEmpty())
    {
        // A file that clips is written, but the dialog stays to say so.
        setWarning (clipping);
        cancelButton.setButtonText ("Close");
    }

    // onFinished belongs to the caller and may delete this dialog, so the pointer is checked
    // before close().
    juce::Component::SafePointer<ExportAudioContent> safeThis (this);
    if (onFinished)
        onFinished (clipping.isEmpty() ? text : text + ". " + clipping);
    // After an error, a cancel or clipping the dialog stays open, so the message can be read and
    // the settings changed.
    if (safeThis != nullptr && ok && clipping.isEmpty())
        close();
}

// Does nothing when the content is not inside a DialogWindow.
void ExportAudioContent::close()
{
    if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
        window->exitModalState (0);
}

void ExportAudioContent::paint (juce::Graphics& g)
{
    g.fillAll (ThemePalette::getSurfaceColour());
}

void ExportAudioContent::resized()
{
    auto area = getLocalBounds().reduced (16);
    // Captures area by reference, so each call moves down by 28 + 8 = 36 pixels; the five rows
    // take 180.
    const auto row = [&area] (juce::Label& label, juce::Component& control)
    {
        auto line = area.removeFromTop (28);
        label.setBounds (line.removeFromLeft (110));
        control.setBounds (line);
        area.removeFromTop (8);
    };
    row (rangeLabel, rangeBox);
    row (barsLabel, barsSlider);
    row (rateLabel, rateBox);
    row (formatLabel, formatBox);
    row (tailLabel, tailSlider);

    // The buttons and the bar are cut from the bottom first; the message gets 24 pixels of the
    // rest and the warning what is left, with room for several lines.
    auto buttons = area.removeFromBottom (30);
    exportButton.setBounds (buttons.removeFromRight (110));
    buttons.removeFromRight (8);
    cancelButton.setBounds (buttons.removeFromRight (90));

    area.removeFromBottom (6);
    progressBar.setBounds (area.removeFromBottom (22));
    area.removeFromBottom (4);
    messageLabel.setBounds (area.removeFromTop (24));
    warningLabel.setBounds (area);
}

} // namespace orvel
