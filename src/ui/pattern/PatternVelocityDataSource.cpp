/*
 * Feeds a velocity lane from the bound Pattern and writes its edits back into the note list in
 * place. The expression getters and the setters go through one reader and one writer that take the
 * field as a member pointer, so index checks and locking sit in one place. A stroke brackets a run
 * of writes: beginStroke records the Pattern and state, writeField compares against them, and
 * endStroke closes the gesture.
 */
#include "ui/pattern/PatternVelocityDataSource.h"

#include "composition/sources/Pattern.h"

#include <cmath>

namespace orvel
{

PatternEditorPanel::PatternVelocityDataSource::PatternVelocityDataSource (PatternEditorPanel& o) : owner (o) {}

// Closes a stroke still open, so the Pattern's edit gesture does not outlive this object.
PatternEditorPanel::PatternVelocityDataSource::~PatternVelocityDataSource()
{
    endStroke();
}

std::vector<VelocityLaneDataSource::LaneNote> PatternEditorPanel::PatternVelocityDataSource::getNotes()
{
    std::vector<LaneNote> result;
    auto* pattern = owner.getPattern();
    if (pattern == nullptr)
        return result;

    const auto notes = pattern->copyNotes (pattern->getActiveState());
    const auto& selection = owner.grid.selectedNotes;
    result.reserve (notes.size());
    // An empty selection marks the whole list as selected; otherwise a note counts when its index
    // is in the grid's set.
    for (size_t i = 0; i < notes.size(); ++i)
        result.push_back ({ notes[i].start, notes[i].velocity, selection.empty() || selection.count ((int) i) > 0, (int) i });
    return result;
}

double PatternEditorPanel::PatternVelocityDataSource::getLengthBeats()
{
    auto* pattern = owner.getPattern();
    if (pattern == nullptr)
        return 4.0;
    const CompositionNode::GraphLock lock (pattern->nodeMutex);
    return pattern->states[(size_t) pattern->getActiveState()].length;
}

float PatternEditorPanel::PatternVelocityDataSource::getZoom() { return owner.grid.timeZoom; }
float PatternEditorPanel::PatternVelocityDataSource::getViewStart() { return owner.grid.timeScroll; }

float PatternEditorPanel::PatternVelocityDataSource::readField (int id, float PatternNote::*field) const
{
    auto* pattern = owner.getPattern();
    if (pattern == nullptr)
        return 0.0f;
    const juce::SpinLock::ScopedLockType notesHeld (pattern->notesLock);
    const auto& notes = pattern->states[(size_t) pattern->getActiveState()].notes;
    return id >= 0 && (size_t) id < notes.size() ? notes[(size_t) id].*field : 0.0f;
}

// Drops a non-finite value up front, since the clamp would let NaN through. Without an open stroke
// the state check is skipped and the write goes to the active state.
void PatternEditorPanel::PatternVelocityDataSource::writeField (int id, float PatternNote::*field, float value, float lowest, float highest)
{
    auto* pattern = owner.getPattern();
    if (pattern == nullptr || ! std::isfinite (value))
        return;
    // The node mutex comes before the notes lock; keep that order, as nesting them the other way
    // round elsewhere could deadlock. The active state is read once, so the check and the write
    // use the same index.
    const CompositionNode::GraphLock lock (pattern->nodeMutex);
    const int active = pattern->getActiveState();
    if (strokeState >= 0 && (pattern != strokePattern || active != strokeState))
        return;   // the ids of this stroke belong to a state no longer shown
    const juce::SpinLock::ScopedLockType notesHeld (pattern->notesLock);
    auto& notes = pattern->states[(size_t) active].notes;
    if (id < 0 || (size_t) id >= notes.size())
        return;
    notes[(size_t) id].*field = juce::jlimit (lowest, highest, value);
}

void PatternEditorPanel::PatternVelocityDataSource::setVelocity (int id, float value) { writeField (id, &PatternNote::velocity, value, 0.01f, 1.0f); }
float PatternEditorPanel::PatternVelocityDataSource::getAftertouch (int id) { return readField (id, &PatternNote::aftertouch); }
void PatternEditorPanel::PatternVelocityDataSource::setAftertouch (int id, float value) { writeField (id, &PatternNote::aftertouch, value, 0.0f, 1.0f); }
float PatternEditorPanel::PatternVelocityDataSource::getPressure (int id) { return readField (id, &PatternNote::pressure); }
void PatternEditorPanel::PatternVelocityDataSource::setPressure (int id, float value) { writeField (id, &PatternNote::pressure, value, 0.0f, 1.0f); }
float PatternEditorPanel::PatternVelocityDataSource::getSlide (int id) { return readField (id, &PatternNote::slide); }
void PatternEditorPanel::PatternVelocityDataSource::setSlide (int id, float value) { writeField (id, &PatternNote::slide, value, 0.0f, 1.0f); }
float PatternEditorPanel::PatternVelocityDataSource::getPitchBend (int id) { return readField (id, &PatternNote::pitchBend); }
void PatternEditorPanel::PatternVelocityDataSource::setPitchBend (int id, float value) { writeField (id, &PatternNote::pitchBend, value, -1.0f, 1.0f); }

void PatternEditorPanel::PatternVelocityDataSource::beginStroke()
{
    // A second begin without an end closes the earlier stroke first, which keeps the gesture calls
    // paired.
    endStroke();
    auto* pattern = owner.getPattern();
    if (pattern == nullptr)
        return;
    owner.contentBeforeGridEdit = owner.readContent();
    pattern->beginEditGesture();
    strokePattern = pattern;
    strokeState = pattern->getActiveState();
}

void PatternEditorPanel::PatternVelocityDataSource::endStroke()
{
    // Uses the recorded Pattern, not the owner's current one, so the gesture ends where it began
    // even after the editor is bound to another. That Pattern must still exist here; a repeated
    // call does nothing.
    if (strokePattern != nullptr)
        strokePattern->endEditGesture();
    strokePattern = nullptr;
    strokeState = -1;
}

} // namespace orvel
