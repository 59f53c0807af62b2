/*
 * Writes a pattern tree as one line of text by walking it depth first. printPatternTree hands an
 * empty string to printNode, which appends a node's name, its fields and then its children, and
 * calls itself for children and operands. Most fields are measured against a newly made node, so
 * the output follows the defaults in PatternNode. The walk ends only if no node leads back to
 * itself.
 */
#include "composition/livecode/PatternTreePrinter.h"

#include <cstdio>
#include <cstdlib>

namespace orvel::test::patternTreePrinter
{

using mininotation::PatternNode;

/** The shortest text that reads back as the same float or double ("%g" with enough digits). */
juce::String numberText (double value)
{
    char buffer[64];
    // 17 significant digits are enough to restore any finite double, so the last round gives full
    // precision if no shorter text did.
    for (int digits = 6; digits <= 17; ++digits)
    {
        std::snprintf (buffer, sizeof (buffer), "%.*g", digits, value);
        // The float test keeps widened floats short: 0.3f as a double is not 0.3, yet the text 0.3
        // reads back to the same float, so six digits do. A double also stops here once its text
        // agrees in float precision.
        if (std::strtod (buffer, nullptr) == value || (float) std::strtod (buffer, nullptr) == (float) value)
            break;
    }
    return buffer;
}

const char* kindName (int kind)
{
    // Indexed by the kind's number, so the order must follow the kind values, and the 22 below
    // must match the number of names.
    static const char* const names[] { "note", "rest", "seq", "sub", "fast", "slow", "alt", "stack", "euclid", "degrade",
                                       "choice", "weight", "fastBy", "rev", "off", "degradeBy", "every", "signal",
                                       "poly", "sometimesBy", "whenmod", "struct" };
    return kind >= 0 && kind < 22 ? names[kind] : "unknown";
}

void printNode (const PatternNode::Ptr& node, juce::String& out)
{
    if (node == nullptr)
    {
        out << "null";
        return;
    }

    const PatternNode fresh;
    juce::StringArray fields;
    const auto add = [&fields] (const juce::String& name, const juce::String& text) { fields.add (name + "=" + text); };

    if (node->kind == mininotation::Note)
        out << node->note;
    else if (node->kind == mininotation::Rest)
        out << "~";
    else
        out << kindName (node->kind);

    // For a note the value is compared with its own note number rather than the default, so plain
    // notes stay bare.
    if (node->kind == mininotation::Note ? node->value != node->note : node->value != fresh.value)
        add ("value", numberText (node->value));
    if (node->decimalValue != fresh.decimalValue)
        add ("decimal", numberText (node->decimalValue));
    // A velocity with its flag set prints even at the default of 0.8. One that differs without the
    // flag is marked, as in 64{vel=0.5(unset)}.
    if (node->velocitySet || node->velocity != fresh.velocity)
        add ("vel", numberText (node->velocity) + (node->velocitySet ? "" : "(unset)"));
    if (node->gateSet || node->gate != fresh.gate)
        add ("gate", numberText (node->gate) + (node->gateSet ? "" : "(unset)"));
    if (node->kind != mininotation::Note && node->note != fresh.note)
        add ("note", juce::String (node->note));
    if (node->repeatCount != fresh.repeatCount)
        add ("count", juce::String (node->repeatCount));
    if (node->amount != fresh.amount)
        add ("amount", numberText (node->amount));
    if (node->probability != fresh.probability)
        add ("p", numberText (node->probability));
    if (node->weight != fresh.weight)
        add ("w", numberText (node->weight));
    // A Euclid node prints its three numbers even when they are 0; on other kinds they show only
    // if one of them is not 0.
    if (node->kind == mininotation::Euclid || node->pulses != 0 || node->steps != 0 || node->rotation != 0)
        add ("euclid", juce::String (node->pulses) + "," + juce::String (node->steps) + "," + juce::String (node->rotation));
    if (node->stepsPerCycle != fresh.stepsPerCycle)
        add ("steps", juce::String (node->stepsPerCycle));
    if (node->transformation.isNotEmpty())
        add ("tr", "\"" + node->transformation + "\"");
    if (node->modulus != 0 || node->threshold != 0)
        add ("mod", juce::String (node->modulus) + "," + juce::String (node->threshold));
    if (node->kind == mininotation::Signal || node->shape != 0)
        add ("shape", juce::String (node->shape));

    const std::pair<const char*, const PatternNode::Ptr*> operands[] { { "arg1", &node->patternArg1 },
                                                                       { "arg2", &node->patternArg2 },
                                                                       { "arg3", &node->patternArg3 } };
    for (const auto& [name, operand] : operands)
    {
        if (*operand == nullptr)
            continue;
        // Printed into a string of its own, because the braces are written after the fields are
        // collected; writing to out here would put the operand in front of them.
        juce::String operandText;
        printNode (*operand, operandText);
        add (name, operandText);
    }

    if (! fields.isEmpty())
        out << "{" << fields.joinIntoString (" ") << "}";

    if (! node->children.empty())
    {
        out << "(";
        for (size_t i = 0; i < node->children.size(); ++i)
        {
            if (i > 0)
                out << " ";
            printNode (node->children[i], out);
        }
        out << ")";
    }
}

} // namespace orvel::test::patternTreePrinter

namespace orvel::test
{

juce::String printPatternTree (const mininotation::PatternNode::Ptr& root)
{
    juce::String out;
    patternTreePrinter::printNode (root, out);
    return out;
}

} // namespace orvel::test
