#pragma once

#include <juce_core/juce_core.h>

namespace orvel::engine
{

class Edit;

/** The render-status guard: while it lives the edit's live playback context is freed and
    cannot be allocated (an allocation asked for meanwhile happens when the last guard goes).
    Guards nest with each other and with offline renders. Message thread. */
class ScopedRenderStatus
{
public:
    explicit ScopedRenderStatus (Edit&);
    ~ScopedRenderStatus();

    Edit& getEdit() const noexcept { return edit; }

private:
    Edit& edit;

    JUCE_DECLARE_NON_COPYABLE (ScopedRenderStatus)
};

} // namespace orvel::engine
