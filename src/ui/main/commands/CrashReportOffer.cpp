/*
 * Offers to send a crash report left on disk, and uploads it if the user agrees. The offer
 * collects the report, version, system and log tail into one set of fields, shows them in a
 * dialog, and hands the same fields plus the user's note to the uploader. Both the dialog's answer
 * and the upload's result arrive through callbacks that hold weak references, so either may come
 * after this object is gone.
 */
#include "ui/main/commands/CrashReportOffer.h"

#include "base/AppIdentity.h"
#include "base/CrashHandler.h"
#include "base/CrashReportText.h"
#include "base/Logger.h"
#include "core/network/CrashReportUploader.h"
#include "core/network/UpdateChecker.h"
#include "ui/dialogs/CrashReportContent.h"
#include "ui/dialogs/ScaledDialogLauncher.h"
#include "ui/lookandfeel/ThemePalette.h"

namespace orvel
{

CrashReportOffer::CrashReportOffer (Context contextToUse) : context (std::move (contextToUse))
{
}

CrashReportOffer::~CrashReportOffer() = default;

void CrashReportOffer::cancelUpload()
{
    // Destroys the uploader; the next report sent makes a new one.
    uploader.reset();
}

void CrashReportOffer::offer()
{
    if (! askToSend)
        return;
    // Reports the user has removed since the start are not offered.
    auto reports = getPendingCrashReports();
    // Filtering comes before the empty check and the count, so the dialog is neither opened for
    // missing files nor told of them.
    reports.removeIf ([] (const juce::File& f) { return ! f.existsAsFile(); });
    if (reports.isEmpty())
        return;

    const auto reportFile = reports.getFirst();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    CrashReportFields fields;
    fields.version = UpdateChecker::getCurrentVersion();
    fields.os = crashreport::describeOperatingSystem();
    fields.edition = applicationEdition;
    // Line ends as the report view shows them, so that what is sent is exactly what was shown.
    if (reportFile.getSize() <= crashreport::maxReportBytes)
        fields.report = reportFile.loadFileAsString().replace ("\r\n", "\n");
    else
        fields.report = crashreport::readLogTail (reportFile, 2000);
    // The current log file is passed along with the report, and a log tail is added only if the
    // file returned exists.
    const auto log = crashreport::findCrashedSessionLog (getLogDirectory(), reportFile, Logger::instance().getLogFile());
    if (log.existsAsFile())
        fields.logTail = crashreport::readLogTail (log);

    // The displayed text is built before there is a note; the note joins a copy of the fields once
    // the user has answered.
    auto content = std::make_unique<CrashReportContent> (crashreport::buildDisplayedText (fields, home), reports.size());
    juce::WeakReference<CrashReportOffer> weakThis (this);
    // The callback holds its own copies of the fields and the home path, since the locals of this
    // function may be gone when it runs. The report is thus sent as it was read here, even if the
    // file changes while the dialog is open.
    content->onDone = [weakThis, fields, home] (bool send, const juce::String& note, bool dontAskAgain)
    {
        auto* self = weakThis.get();
        if (self == nullptr)
            return;
        // Handled before the send choice, so "don't ask again" is kept whether the user sends or
        // declines.
        if (dontAskAgain)
        {
            self->askToSend = false;
            self->context.preferencesChanged();
        }
        if (! send)
        {
            ORVEL_LOG_INFO ("Crash report: not sent (user declined)");
            return;
        }

        auto sent = fields;
        sent.note = note;
        const auto body = crashreport::buildCrashReportJson (sent, home);
        juce::StringArray headers;
        headers.add ("Content-Type: application/json");
        headers.add ("x-orvel-client: orvel/" + fields.version);
        // Made on the first send and kept in a member, because the upload goes on after this
        // callback returns.
        if (self->uploader == nullptr)
            self->uploader = std::make_unique<CrashReportUploader>();
        self->uploader->start (crashreport::getEndpoint(), body, headers, [weakThis] (bool ok)
                               {
                                   if (auto* me = weakThis.get())
                                       me->context.setStatusText (ok ? "Crash report sent - thank you."
                                                                     : "Could not send the crash report. It is kept in the Logs folder.");
                               });
    };
    launchScaledDialog (context.window, "Crash Report", ThemePalette::getSurfaceColour(), std::move (content), false);
}

} // namespace orvel
