#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace orvel
{

/** The questions a start asks, one at a time so that none lies hidden behind another: a box the
    application showed first, then the offer of a recovery copy, then (once it is answered) the
    note about an unreadable list of scanned plug-ins and the welcome dialog. The first recovery
    copy is written as the recovery question is put. Message thread only. */
class StartupQuestions
{
public:
    struct Context
    {
        juce::Component& window;   // the questions belong to it and are dropped once it is gone
        /** Offers a recovery copy and runs the function once it is answered (or at once). */
        std::function<void (std::function<void()> afterAnswer)> offerRecovery;
        std::function<void()> reportUnreadablePluginList, showWelcome, runRecoveryHook;
    };

    explicit StartupQuestions (Context context);

    /** Puts the questions in turn; the welcome dialog only when `greet`. */
    void ask (bool greet);

private:
    Context context;

    JUCE_DECLARE_NON_COPYABLE (StartupQuestions)
};

} // namespace orvel
