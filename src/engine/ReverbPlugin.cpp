/*
 * Creates the reverb's six parameters, each running from 0 to 1 with its own default, and does no
 * audio processing.
 */
#include "engine/ReverbPlugin.h"

namespace orvel::engine
{

ReverbPlugin::ReverbPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    roomSize = addBoundParameter ("room size", "Room Size", { 0.0f, 1.0f }, 0.5f, "roomSize");
    damping = addBoundParameter ("damping", "Damping", { 0.0f, 1.0f }, 0.5f, "damp");
    wetLevel = addBoundParameter ("wet level", "Wet Level", { 0.0f, 1.0f }, 0.33f, "wet");
    dryLevel = addBoundParameter ("dry level", "Dry Level", { 0.0f, 1.0f }, 0.4f, "dry");
    width = addBoundParameter ("width", "Width", { 0.0f, 1.0f }, 1.0f, "width");
    // The range is continuous like the others; the default 0 lies below the 0.5 where freezing
    // starts.
    freezeMode = addBoundParameter ("freeze mode", "Freeze Mode", { 0.0f, 1.0f }, 0.0f, "freeze");
}

} // namespace orvel::engine
