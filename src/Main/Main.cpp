#include "core/plugins/scanning/ScanRoles.h"
#include "core/services/Logger.h"

#include <clocale>
#include <cstdio>

int main (int argc, char* argv[])
{
    // Letters and blanks of pattern texts follow LC_CTYPE: the same text must lex alike on every machine.
    std::setlocale (LC_CTYPE, "C.UTF-8");

    // The scanning roles (scan worker, --scan-file, --plugin-scan-helper) take the process
    // over before anything else.
    if (const auto roleExitCode = orvel::runScanRoleProcess (argc, argv))
        return *roleExitCode;

    ORVEL_LOG_INFO ("Initializing Orvel application");
    std::printf ("Orvel %s: the build is complete, but there is no application window yet.\n",
                 JUCE_APPLICATION_VERSION_STRING);
    orvel::Logger::instance().flush();
    return 0;
}
