/*
 * Recognises a request for the help text and builds that text, taking the export section from
 * HeadlessExport so that it is worded in one place.
 */
#include "Main/CommandLineHelp.h"

#include "core/export/HeadlessExport.h"
#include "base/AppIdentity.h"

namespace orvel
{

bool isHelpRequested (const juce::StringArray& arguments)
{
    // Whole arguments are compared and case counts: "--help" matches, "--HELP" does not.
    return arguments.contains ("--help") || arguments.contains ("-h");
}

juce::String commandLineHelp()
{
    // The leading juce::String turns each + into string concatenation. The export usage must end
    // with a newline, or the next entry would continue its last line.
    return juce::String (applicationName) + " " + applicationVersion + "\n\n"
           "Usage:\n"
           "  Orvel [project.ovi]\n"
           "      Opens the program, with the project when one is named. A second start hands its\n"
           "      project to the program that runs already. Needs a display (DISPLAY).\n"
           + HeadlessExport::getUsage()
           + "  Orvel --scan-file plugin-file\n"
             "      Scans one plug-in file (or a folder holding an LV2 bundle) in a separate process and\n"
             "      prints what it holds; exits with 0 when plug-ins were found, 1 when none were and 2\n"
             "      when the file does not exist.\n"
             "  Orvel --plugin-scan-helper\n"
             "      Opens the plug-in scanner window on its own.\n"
             "  Orvel --help\n"
             "      Prints this text.\n";
}

} // namespace orvel
