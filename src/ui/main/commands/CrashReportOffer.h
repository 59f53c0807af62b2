#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace orvel
{

class CrashReportUploader;

/** The offer to send the newest crash report of an earlier run, while the preference allows it:
    the report as it will be sent, a note, and "don't ask again"; a report sent says so on the
    status line. Message thread only. */
class CrashReportOffer
{
public:
    struct Context
    {
        juce::Component& window;   // the dialog is opened from it
        std::function<void (const juce::String&)> setStatusText;
        /** The preference changed ("don't ask again"): it is saved. */
        std::function<void()> preferencesChanged;
    };

    explicit CrashReportOffer (Context context);
    ~CrashReportOffer();

    /** Shows the newest report still there, unless the user asked not to be asked again. */
    void offer();
    bool isAskingToSend() const noexcept { return askToSend; }
    void setAskingToSend (bool ask) noexcept { askToSend = ask; }
    /** Cancels a running upload and waits a bounded time for it. */
    void cancelUpload();

private:
    Context context;
    bool askToSend = true;
    std::unique_ptr<CrashReportUploader> uploader;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CrashReportOffer)
    JUCE_DECLARE_NON_COPYABLE (CrashReportOffer)
};

} // namespace orvel
