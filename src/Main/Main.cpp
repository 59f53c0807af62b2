#include "core/services/Logger.h"

#include <cstdio>

int main()
{
    ORVEL_LOG_INFO ("Initializing Orvel application");
    std::printf ("Orvel %s: the build is complete, but there is no application window yet.\n",
                 JUCE_APPLICATION_VERSION_STRING);
    orvel::Logger::instance().flush();
    return 0;
}
