#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace orvel
{

/** One built-in example of the pattern language, offered by the LiveCode editor. */
struct Snippet
{
    juce::String title;
    juce::String category;     ///< entries of one category stand together
    juce::String code;
    juce::String description;
};

/** Fills an empty list with the built-in examples, in library order. */
void buildSnippetLibrary (std::vector<Snippet>& library);

/** The built-in examples, built on first use (safe from any thread) and never changed afterwards.
    The editor names an entry by its index plus one. */
const std::vector<Snippet>& getSnippetLibrary();

} // namespace orvel
