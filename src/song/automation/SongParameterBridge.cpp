#include "song/automation/SongParameterBridge.h"

#include "song/automation/SongParameterBridgeImpl.h"

namespace orvel::song
{

SongParameterBridge::SongParameterBridge (std::shared_ptr<SongBridgeProject> project, SongParameterRegistry& registry)
    : impl (std::make_unique<Impl> (std::move (project), registry))
{
}

SongParameterBridge::~SongParameterBridge() = default;

} // namespace orvel::song
