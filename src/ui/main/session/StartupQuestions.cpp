#include "ui/main/session/StartupQuestions.h"

#include "ui/framework/OneModalAtATime.h"

#include <utility>

namespace orvel
{

StartupQuestions::StartupQuestions (Context c) : context (std::move (c)) {}

void StartupQuestions::ask (bool greet)
{
    // The window owns this object: a question runs only while the window (and so this) exists.
    juce::Component::SafePointer<juce::Component> safeThis (&context.window);
    OneModalAtATime::run (context.window, [this, safeThis, greet]
    {
        if (safeThis == nullptr)
            return;
        context.offerRecovery ([this, safeThis, greet]
        {
            if (safeThis == nullptr)
                return;
            context.reportUnreadablePluginList();
            if (greet)
                OneModalAtATime::run (context.window, [this, safeThis] { if (safeThis != nullptr) context.showWelcome(); });
        });
        context.runRecoveryHook();
    });
}

} // namespace orvel
