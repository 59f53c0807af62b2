/*
 * Suspends the edit's transport on construction and resumes it on destruction, however the scope
 * is left.
 */
#include "engine/ScopedRenderStatus.h"

#include "engine/Edit.h"
#include "engine/TransportControl.h"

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
