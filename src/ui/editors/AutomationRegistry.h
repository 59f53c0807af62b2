#pragma once

#include "song/automation/AutomationRegistry.h"

namespace orvel
{

/** Editors reach automation through the song layer's registry interface; the descriptor they read
    is the registry's own. */
using AutomationRegistry = song::AutomationRegistry;
using AutomationDescriptor = song::ParameterDescriptor;

} // namespace orvel
