#pragma once

#include "composition/livecode/PatternNode.h"

namespace orvel::test
{

/** A pattern tree as one line, so that a table row can compare a whole tree with one string.
    A note prints as its number; a rest as "~"; any other node as its kind's name, then the fields
    that differ from a new node's in braces, then its children in parentheses:
        "[c4 e4]*2.5"   ->  fast{count=2 amount=2.5}(sub(72 76))
        "c4:0.5 2.7"    ->  seq(72{vel=0.5} 2{value=2.7 decimal=2.7})
    Pattern operands print as fields ("arg1=..."); a shared node prints wherever it is reached.
    An empty pointer prints as "null". */
juce::String printPatternTree (const mininotation::PatternNode::Ptr& root);

} // namespace orvel::test
