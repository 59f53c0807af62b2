#pragma once

#include "base/RegularFile.h"

#include <juce_core/juce_core.h>

namespace orvel
{

namespace engine
{
class Edit;
}

/** Turns an audio file path stored in an engine edit into a file; every edit of the project
    resolves its paths through this.

    - An empty path gives an empty file.
    - An absolute path ("/..." or "~/...") is the file itself when it exists; otherwise its file
      name is looked up as below.
    - A relative path is tried under searchFolder (when that is an existing folder), then under
      the current working directory. A relative path that leads out of the folder it is tried
      under ("../x") is not followed there.
    - By file name: the name is looked up in wavesFolder, then in "orvel_waves" under the private
      per-user temporary root.
    - Otherwise the result is the first candidate (a file that does not exist).

    Only regular files count as found, and a candidate that exists as anything else gives an
    empty file, so a stored path never opens a device, a pipe or a folder. */
juce::File resolveProjectFilePath (const juce::String& path, const juce::File& wavesFolder, const juce::File& searchFolder);

/** The folder of the edit's own file, or an empty file when the edit has none. */
juce::File getEditFileDirectory (engine::Edit& edit);

} // namespace orvel
