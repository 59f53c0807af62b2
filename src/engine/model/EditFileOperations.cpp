/*
 * Writes an edit's state tree to the file its retriever names, reporting failure by the return
 * value and, if asked, a log line.
 */
#include "engine/model/EditFileOperations.h"

#include "base/DurableFile.h"
#include "base/Logger.h"
#include "engine/model/Edit.h"

namespace orvel::engine
{

bool EditFileOperations::save (bool warnOfFailure, bool, bool)
{
    // Checked before getState, so plug-ins are not flushed when there is nowhere to write. The two
    // unnamed flags have no effect.
    const auto file = edit.getEditFile();
    if (file == juce::File())
    {
        if (warnOfFailure)
            ORVEL_LOG_WARN ("The edit has no file to save to");
        return false;
    }

    if (! writeXmlDurably (file, edit.getState()))
    {
        if (warnOfFailure)
            ORVEL_LOG_WARN ("Could not save the edit to '%s'", file.getFullPathName().toRawUTF8());
        return false;
    }
    return true;
}

} // namespace orvel::engine
