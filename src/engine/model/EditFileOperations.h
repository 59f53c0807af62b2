#pragma once

namespace orvel::engine
{

class Edit;

/** Saves an edit's state into its edit file. */
class EditFileOperations
{
public:
    explicit EditFileOperations (Edit& e) : edit (e) {}

    /** Writes the state XML durably to the edit file; false (and a WARN) when the edit has no
        file or the write failed. The flags are accepted for callers that pass them. */
    bool save (bool warnOfFailure = true, bool forceSaveEvenIfNotModified = true, bool offerToDiscardChanges = false);

private:
    Edit& edit;
};

} // namespace orvel::engine
