/*
 * Suspends the edit's transport for its lifetime; the transport counts the suspensions, so this
 * class needs no state for nesting.
 */
#include "engine/playback/ScopedRenderStatus.h"

#include "engine/model/Edit.h"
#include "engine/playback/TransportControl.h"

namespace orvel::engine
{

ScopedRenderStatus::ScopedRenderStatus (Edit& e) : edit (e)
{
    edit.getTransport().suspendForRender();
}

ScopedRenderStatus::~ScopedRenderStatus()
{
    edit.getTransport().resumeAfterRender();
}

} // namespace orvel::engine
