#include "core/services/Logger.h"

#include <clocale>
#include <cstdio>

int main()
{
    // Letters and blanks of pattern texts follow LC_CTYPE: the same text must lex alike on every machine.
    std::setlocale (LC_CTYPE, "C.UTF-8");
    ORVEL_LOG_INFO ("Initializing Orvel application");
    std::printf ("Orvel %s: the build is complete, but there is no application window yet.\n",
                 JUCE_APPLICATION_VERSION_STRING);
    orvel::Logger::instance().flush();
    return 0;
}
