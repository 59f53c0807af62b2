/*
 * Turns the tokens of a pattern text into a tree of pattern nodes by recursive descent. Control
 * runs from parse through parseLayers, parseDottedSteps and parseSteps, which gather steps into
 * lists split at commas, bars and dots; buildGroup then makes nodes of those lists, and an atom
 * that opens a group re-enters the same path with its own closing token. The methods share a
 * window of two tokens and leave the first token they did not use in current. The first failure is
 * kept and stops the loops, so a method may return a placeholder rest after an error, because
 * parse then drops the tree. Nesting depth and range steps are budgets for the whole text and are
 * passed on to the parser of a quoted part.
 */
#include "composition/livecode/MiniNotationParser.h"

#include "composition/livecode/MiniNotationNumbers.h"

#include <cmath>
#include <set>

namespace orvel::mininotation
{

namespace
{

// Words that parseTransformation accepts bare. Inside parentheses it takes any function word
// without asking here.
bool isTransformationWord (const juce::String& word)
{
    static const std::set<juce::String> words { "rev", "fast", "slow", "off", "degrade", "degradeBy" };
    return words.count (word) > 0;
}

// Postfix operators and closing tokens are absent because they cannot start a step. "!", "_" and
// ".." are absent too: parseSteps handles them before it asks, since they act on the steps already
// collected.
bool beginsStep (TokenType type) noexcept
{
    switch (type)
    {
        case TokenType::NoteName:
        case TokenType::Integer:
        case TokenType::Decimal:
        case TokenType::RestMark:
        case TokenType::OpenBracket:
        case TokenType::OpenAngle:
        case TokenType::Word:
        case TokenType::Quoted:
        case TokenType::OpenBrace:
        case TokenType::Minus:
            return true;
        default:
            return false;
    }
}

bool isNumberToken (const Token& token) noexcept
{
    return token.type == TokenType::Integer || token.type == TokenType::Decimal;
}

// The result is the word's index in the table, and createSignal receives that index as the shape,
// so the order of the table matters. -1 means the word is not a signal, and parseFunctionWord goes
// on to the other words.
int signalShape (const juce::String& word) noexcept
{
    static const char* const shapes[] { "sine", "saw", "square", "tri", "rand", "perlin" };
    for (int i = 0; i < 6; ++i)
        if (word == shapes[i])
            return i;
    return -1;
}

} // namespace

juce::String patternNestingError()
{
    return "Pattern is nested too deeply (" + juce::String (maxPatternNesting) + " levels at most)";
}

Parser::Parser (const juce::String& text, int offset, int startNesting)
    : lexer (text, offset), previousEnd (offset), nesting (startNesting)
{
    // The two reads fill the window in text order; from here on advance keeps both tokens filled.
    current = nextToken();
    lookahead = nextToken();
}

Token Parser::nextToken()
{
    return lexer.nextToken();
}

// Overwrites current, so a caller that needs the token's value, text or start reads it before this
// call.
void Parser::advance()
{
    previousEnd = current.end;
    current = lookahead;
    lookahead = nextToken();
}

// Keeps the first error, as later ones mostly follow from it. In "[[c" the inner bracket fails at
// position 1; the outer one then finds no closing bracket either, but its error at position 0 is
// dropped.
void Parser::fail (const juce::String& message, int position)
{
    if (error.isNotEmpty())
        return;
    error = message;
    errorPosition = position;
}

// A true result must be balanced by leaveNesting or, in parsePostfix, by restoring the saved
// depth. On false the depth is unchanged, so the caller returns without leaving. Depth 63 may
// still enter and becomes 64; at 64 the next level is refused.
bool Parser::enterNesting (int position)
{
    if (nesting >= maxPatternNesting)
    {
        fail (patternNestingError(), position);
        return false;
    }
    ++nesting;
    return true;
}

ParseResult Parser::parse()
{
    ParseResult result;

    // An empty or blank text is a valid pattern, a single rest, and not an error.
    if (at (TokenType::End))
    {
        result.root = createRest();
        return result;
    }

    auto layers = parseLayers (TokenType::End);
    auto root = buildTopLevel (layers);

    // The tree is built even after a failure, from whatever was collected. Here it is discarded,
    // so a result with an error has a null root.
    if (error.isNotEmpty())
    {
        result.error = error;
        result.errorPosition = errorPosition;
        return result;
    }

    result.root = std::move (root);
    return result;
}

// Splits a group into layers at commas and each layer into alternatives at bars: "1 | 2, 3" gives
// a first layer with the lists 1 and 2 and a second with the list 3. There is at least one layer,
// and each holds at least one list, possibly empty; buildGroup and parseBrace rely on this. The
// closing token is left for the caller to check and consume.
Parser::Layers Parser::parseLayers (TokenType closing)
{
    Layers layers;
    layers.push_back (Layer { parseDottedSteps (closing) });

    while (error.isEmpty())
    {
        if (at (TokenType::Bar))
        {
            const auto bar = current.start;
            advance();
            auto alternative = parseDottedSteps (closing);
            // Nothing after a bar is an error, whereas nothing after a comma is accepted as an
            // empty list.
            if (alternative.empty())
                fail ("Expected a pattern after |", bar);
            layers.back().push_back (std::move (alternative));
        }
        else if (at (TokenType::Comma))
        {
            advance();
            layers.push_back (Layer { parseDottedSteps (closing) });
        }
        else
        {
            break;
        }
    }
    return layers;
}

// Without a dot the steps are returned as they are. With one, each run between dots becomes a
// single subsequence: "1 2 . 3" gives two entries, one holding 1 and 2 and one holding 3. Empty
// runs are dropped, so a leading or trailing dot adds nothing.
Parser::StepList Parser::parseDottedSteps (TokenType closing)
{
    auto steps = parseSteps (closing);
    if (! at (TokenType::Dot))
        return steps;

    StepList groups;
    if (! steps.empty())
        groups.push_back (createSubsequence (steps));

    while (error.isEmpty() && at (TokenType::Dot))
    {
        advance();
        auto next = parseSteps (closing);
        if (! next.empty())
            groups.push_back (createSubsequence (next));
    }
    return groups;
}

Parser::StepList Parser::parseSteps (TokenType closing)
{
    StepList steps;

    while (error.isEmpty())
    {
        const auto type = current.type;
        // These tokens are left unconsumed for the callers. The end of the text stops a group as
        // well, which is how a missing closing token reaches the caller's check.
        if (type == TokenType::Dot || type == TokenType::End || type == TokenType::Comma || type == TokenType::Bar || type == closing)
            break;

        // The first three branches change the list built so far instead of just adding a parsed
        // step. The last two decide what a misplaced token does: "1 ] 2" at the top level yields
        // only 1, while "<1 ] 2>" yields both 1 and 2.
        if (type == TokenType::Bang)
            parseRepeat (steps);
        else if (type == TokenType::Underscore)
            parseElongation (steps);
        else if (type == TokenType::DotDot)
            parseRange (steps);
        else if (beginsStep (type))
            steps.push_back (parseStep());
        else if (closing == TokenType::End)
            break;   // a stray token ends the top level; the rest of the text is ignored
        else
            advance(); // and is skipped inside a group
    }
    return steps;
}

// A lone alternative is passed through, so a random choice node appears only where there is
// something to choose.
PatternNode::Ptr Parser::makeChoice (PatternNodeList& alternatives)
{
    if (alternatives.size() == 1)
        return alternatives.front();
    return createRandomChoice (alternatives);
}

PatternNode::Ptr Parser::makeStack (PatternNodeList& layers)
{
    if (layers.size() == 1)
        return layers.front();
    return createStack (layers);
}

// Builds one node per list, joins the alternatives of a layer with makeChoice and the layers with
// makeStack. An empty list becomes a rest. "<1 2 | 3>" is a choice between an alternation of 1 and
// 2 and an alternation of 3.
PatternNode::Ptr Parser::buildGroup (Layers& layers, GroupKind group)
{
    // True when the group has neither a comma nor a separating bar. In that case brackets keep
    // their own subsequence even around one step, as in "[1]"; in "[1 2, 3]" the lone 3 goes into
    // the stack unwrapped.
    const bool single = layers.size() == 1 && layers.front().size() == 1;
    PatternNodeList layerNodes;

    for (auto& layer : layers)
    {
        PatternNodeList alternatives;
        for (auto& steps : layer)
        {
            if (steps.empty())
                alternatives.push_back (createRest());
            else if (group == GroupKind::Angle)
                alternatives.push_back (createAlternate (steps));
            else if (steps.size() == 1 && ! (group == GroupKind::Bracket && single))
                alternatives.push_back (steps.front());
            else if (group == GroupKind::TopLevel)
                alternatives.push_back (createSequence (steps));
            else
                alternatives.push_back (createSubsequence (steps));
        }
        layerNodes.push_back (makeChoice (alternatives));
    }
    return makeStack (layerNodes);
}

PatternNode::Ptr Parser::buildTopLevel (Layers& layers)
{
    return buildGroup (layers, GroupKind::TopLevel);
}

PatternNode::Ptr Parser::parseStep()
{
    auto node = parseAtom();

    // A bar with no space on either side joins two atoms into one step, while any other bar is
    // left to parseLayers. So "1|2 3" is a choice followed by 3, but "1 | 2 3" chooses between 1
    // and the pair 2 3.
    const auto isStepChoiceBar = [this] { return at (TokenType::Bar) && ! current.spaceBefore && ! current.spaceAfter; };
    if (! isStepChoiceBar())
        return node;

    // The choices are gathered in one flat list: "1|2|3" gives one node with three alternatives,
    // not nested pairs.
    PatternNodeList choices { node };
    while (error.isEmpty() && isStepChoiceBar())
    {
        advance();
        choices.push_back (parseAtom());
    }
    return createRandomChoice (choices);
}

void Parser::parseRepeat (StepList& steps)
{
    const auto bang = current.start;
    advance();
    if (steps.empty())
    {
        fail ("! needs a step before it", bang);
        return;
    }

    // The count is the total number of copies, including the step already in the list: "1!" gives
    // two and "1!3" three. A number after a space is a step of its own, so "1! 3" gives 1 1 3.
    // "!0" is raised to 1 and changes nothing.
    int count = 2;
    if (at (TokenType::Integer) && ! current.spaceBefore)
    {
        count = juce::jlimit (1, 64, truncateToInt (current.numberValue));
        advance();
    }

    // Copied out first, because push_back may reallocate the list and invalidate a reference to
    // its last entry. The repeats all point to the same node.
    const auto repeated = steps.back();
    for (int i = 1; i < count; ++i)
        steps.push_back (repeated);
}

// Lengthens the last step by one unit of weight: "1 _ _" replaces 1 by a node of weight 2 and then
// by one of weight 3. With no step before it, the mark stands for a rest.
void Parser::parseElongation (StepList& steps)
{
    advance();
    if (steps.empty())
    {
        steps.push_back (createRest());
        return;
    }

    auto& previous = steps.back();
    // A new weight node replaces the entry instead of the old one being edited, because repeated
    // entries share a node. In "1@2!2 _" the last entry gets weight 3 and the first keeps 2.
    if (previous->kind == Weight && ! previous->children.empty())
        previous = createWeight (previous->children.front(), previous->weight + 1.0f);
    else
        previous = createWeight (previous, 2.0f);
}

// Replaces the last step and the end value by all whole numbers between them, both ends included
// and in either direction: "3 .. 0" gives 3 2 1 0.
void Parser::parseRange (StepList& steps)
{
    const auto dots = current.start;
    advance();

    // A step wrapped by an operator is no longer a Note, so "1*2 .. 4" is refused here.
    if (steps.empty() || steps.back()->kind != Note)
    {
        fail ("A range needs a number before ..", dots);
        return;
    }

    if (current.type != TokenType::NoteName && ! isNumberToken (current))
    {
        fail ("A range needs a number after ..", current.start);
        return;
    }

    // parseAtom also reads postfix operators, so the kind has to be checked again afterwards: the
    // end of "0 .. 3*2" is a speed node and not a Note.
    const auto last = parseAtom();
    if (error.isNotEmpty())
        return;
    if (last->kind != Note)
    {
        fail ("A range needs a number after ..", dots);
        return;
    }

    // Values are literals (within the literal range) or note numbers, so their floors fit an int.
    const auto from = truncateToInt (std::floor (steps.back()->value));
    const auto to = truncateToInt (std::floor (last->value));
    // The difference is one less than the number of steps, so "0 .. 127" passes with 128 steps and
    // "0 .. 128" fails.
    if (std::abs ((int64_t) to - (int64_t) from) > 127)
    {
        fail ("Range is too long (128 steps at most)", dots);
        return;
    }
    // Counted before any node is made, so a range over the budget costs nothing. The total runs
    // over the whole text: 128 ranges of 128 steps reach 16384 exactly.
    rangeSteps += (int) std::abs ((int64_t) to - (int64_t) from) + 1;
    if (rangeSteps > maxRangeSteps)
    {
        fail ("Ranges make too many steps (" + juce::String (maxRangeSteps) + " in all at most)", dots);
        return;
    }

    // The start value is removed because the loop creates it again as its first member.
    steps.pop_back();
    const int direction = to >= from ? 1 : -1;
    // The test stands after the push so that the end value is included, and equal ends, as in "5
    // .. 5", give one step.
    for (int i = from;; i += direction)
    {
        // The note is clamped while value keeps the real number: the last member of "120 .. 130"
        // has note 127 and value 130.
        auto member = createNote (juce::jlimit (0, 127, i), 0.8f);
        member->value = i;
        steps.push_back (std::move (member));
        if (i == to)
            break;
    }
}

// Reads one item and then the operators attached to it. Every branch consumes a token or records
// an error, which keeps the loop in parseSteps from running forever.
PatternNode::Ptr Parser::parseAtom()
{
    PatternNode::Ptr node;

    switch (current.type)
    {
        case TokenType::NoteName:
            node = createNote (current.intValue, 0.8f);
            advance();
            break;

        case TokenType::Integer:
            node = createNote (current.intValue, 0.8f);
            // The note is already clamped to 0..127 but value keeps the literal, so "200" has note
            // 127 and value 200.
            node->value = current.numberValue;
            advance();
            break;

        case TokenType::Decimal:
            node = createNote (juce::jlimit (0, 127, truncateToInt (current.numberValue)), 0.8f);
            node->value = current.numberValue;
            node->decimalValue = (float) current.numberValue;
            advance();
            break;

        case TokenType::RestMark:
            node = createRest();
            advance();
            break;

        case TokenType::Minus:
            // A minus forms a negative number only inside a numeric operand and directly before
            // the digits. Elsewhere it is a rest and the number follows as its own step: "-5" at
            // the top level gives a rest and then 5, while inside "1*[-5 2]" it gives the value
            // -5.
            if (numericDepth >= 1 && isNumberToken (lookahead) && ! lookahead.spaceBefore)
            {
                advance();
                node = createNote (0, 0.8f);
                node->value = -current.numberValue;
                advance();
            }
            else
            {
                node = createRest();
                advance();
            }
            break;

        case TokenType::OpenBracket: node = parseBracket(); break;
        case TokenType::OpenAngle:   node = parseAngle(); break;
        case TokenType::OpenBrace:   node = parseBrace(); break;
        case TokenType::Word:        node = parseFunctionWord(); break;
        case TokenType::Quoted:      node = parseQuoted(); break;

        default:
            fail ("Unexpected token: " + current.text, current.start);
            advance();
            return createRest();
    }

    return parsePostfix (std::move (node));
}

// Applies operators from left to right, each wrapping the node built so far: "1*2?" is a degrade
// around a fast around the note. Velocity and gate are set on the current outermost node instead,
// so they add no level.
PatternNode::Ptr Parser::parsePostfix (PatternNode::Ptr node)
{
    // Each operator that wraps the node counts as a level of nesting until the chain ends.
    const auto nestingBefore = nesting;
    const auto wrap = [this] (int position) { return enterNesting (position); };

    // After ":" or an attached "~" without a number only "@", "?" and "(" are still looked at;
    // after "@" without an operand only "(".
    enum { allOperators, fromAt, onlyParen } stage = allOperators;

    while (error.isEmpty())
    {
        const auto type = current.type;
        const auto operatorStart = current.start;

        if (stage == allOperators && (type == TokenType::Star || type == TokenType::Slash))
        {
            const bool fast = type == TokenType::Star;
            advance();
            if (! wrap (operatorStart))
                break;

            if (at (TokenType::Integer))
            {
                // The limits keep a factor of zero from reaching the node: "*0" becomes 1 and,
                // below, "*0.001" becomes 0.015625, which is 1/64.
                const auto count = juce::jlimit (1, 64, truncateToInt (current.numberValue));
                advance();
                node = fast ? createFast (node, count) : createSlow (node, count);
            }
            else if (at (TokenType::Decimal))
            {
                const auto factor = (float) juce::jlimit (0.015625, 64.0, current.numberValue);
                advance();
                node = fast ? createFast (node, factor) : createSlow (node, factor);
            }
            else if (at (TokenType::OpenBracket) || at (TokenType::OpenAngle))
            {
                // A patterned factor is stored in patternArg1, beside a plain factor of 1.
                auto operand = parseNumericOperand();
                node = fast ? createFast (node, 1) : createSlow (node, 1);
                node->patternArg1 = std::move (operand);
            }
            else
            {
                fail (fast ? "Expected number after *" : "Expected number after /", current.start);
            }
            stage = allOperators;
        }
        else if (stage == allOperators && (type == TokenType::Colon || type == TokenType::AttachedTilde))
        {
            advance();
            if (isNumberToken (current))
            {
                if (type == TokenType::Colon)
                {
                    node->velocity = (float) juce::jlimit (0.0, 1.0, current.numberValue);
                    node->velocitySet = true;
                }
                else
                {
                    node->gate = (float) juce::jlimit (0.01, 1.0, current.numberValue);
                    node->gateSet = true;
                }
                advance();
            }
            else
            {
                stage = fromAt;
            }
        }
        else if (stage != onlyParen && type == TokenType::At)
        {
            advance();
            if (isNumberToken (current))
            {
                // A level is entered only once an operand is seen, because "@" without one creates
                // no node.
                if (! wrap (operatorStart))
                    break;
                node = createWeight (node, (float) juce::jlimit (0.1, 64.0, current.numberValue));
                advance();
                stage = allOperators;
            }
            else if (at (TokenType::OpenBracket) || at (TokenType::OpenAngle))
            {
                if (! wrap (operatorStart))
                    break;
                auto operand = parseNumericOperand();
                node = createWeight (node, 1.0f);
                node->patternArg1 = std::move (operand);
                stage = allOperators;
            }
            else
            {
                stage = onlyParen;
            }
        }
        else if (stage != onlyParen && type == TokenType::Question)
        {
            advance();
            if (! wrap (operatorStart))
                break;
            auto probability = 0.5f;
            // No check for a space is made here, unlike in parseRepeat, so "1? 0.2" reads the same
            // as "1?0.2". Without a number the probability is 0.5.
            if (isNumberToken (current))
            {
                probability = (float) juce::jlimit (0.0, 1.0, current.numberValue);
                advance();
            }
            node = createDegrade (node, probability);
            stage = allOperators;
        }
        else if (type == TokenType::OpenParen)
        {
            advance();
            if (! wrap (operatorStart))
                break;

            // Omitted arguments stay 0 and their patterns null, so "1(3,8)" passes 3, 8 and 0.
            int arguments[3] = { 0, 0, 0 };
            PatternNode::Ptr patterns[3];
            parseEuclidArgument (arguments[0], patterns[0]);
            for (int slot = 1; slot < 3 && error.isEmpty() && at (TokenType::Comma); ++slot)
            {
                advance();
                parseEuclidArgument (arguments[slot], patterns[slot]);
            }
            if (at (TokenType::CloseParen))
                advance();

            const bool anyPattern = patterns[0] != nullptr || patterns[1] != nullptr || patterns[2] != nullptr;
            // Plain numbers need a nonzero first and a positive second argument; otherwise the
            // node stays unwrapped, as in "1(3)", where the second is 0. One patterned argument is
            // enough to create the node.
            if (anyPattern || (arguments[0] != 0 && arguments[1] > 0))
            {
                node = createEuclid (node, arguments[0], arguments[1], arguments[2]);
                node->patternArg1 = std::move (patterns[0]);
                node->patternArg2 = std::move (patterns[1]);
                node->patternArg3 = std::move (patterns[2]);
            }
            stage = allOperators;
        }
        else
        {
            break;
        }
    }

    // Gives back all levels of the chain at once, also when the loop was left by a break.
    nesting = nestingBefore;
    return node;
}

// Enters the level before consuming the bracket, and reports a missing closing bracket at the
// opening one, since the text has already ended there.
PatternNode::Ptr Parser::parseBracket()
{
    const auto open = current.start;
    if (! enterNesting (open))
        return createRest();
    advance();

    auto layers = parseLayers (TokenType::CloseBracket);
    if (at (TokenType::CloseBracket))
        advance();
    else
        fail ("Missing closing bracket", open);

    leaveNesting();
    return buildGroup (layers, GroupKind::Bracket);
}

// Takes the same course as parseBracket, but buildGroup makes an alternation of each list, even of
// a single step.
PatternNode::Ptr Parser::parseAngle()
{
    const auto open = current.start;
    if (! enterNesting (open))
        return createRest();
    advance();

    auto layers = parseLayers (TokenType::CloseAngle);
    if (at (TokenType::CloseAngle))
        advance();
    else
        fail ("Missing closing >", open);

    leaveNesting();
    return buildGroup (layers, GroupKind::Angle);
}

// Unlike the other groups, several layers become the step lists of one polymeter and not a stack:
// "{1 2 3, 4 5}%4" passes lists of three and two steps with 4 steps per cycle.
PatternNode::Ptr Parser::parseBrace()
{
    const auto open = current.start;
    if (! enterNesting (open))
        return createRest();
    advance();

    auto layers = parseLayers (TokenType::CloseBrace);
    if (at (TokenType::CloseBrace))
        advance();
    else
        fail ("Missing closing }", open);
    leaveNesting();

    std::vector<StepList> stepLists;
    for (auto& layer : layers)
    {
        // A bar without spaces was already taken by parseStep, so "{1|2 3}" is accepted while "{1
        // | 2}" fails here.
        if (layer.size() > 1)
            fail ("Use | inside [ ] or < > rather than { }", open);
        stepLists.push_back (std::move (layer.front()));
    }

    if (at (TokenType::Percent))
    {
        advance();
        // Stays 0 when the steps come from a pattern. A written number is at least 1, so "%0"
        // becomes 1 and cannot be mistaken for that case.
        int stepsPerCycle = 0;
        PatternNode::Ptr stepsPattern;

        if (at (TokenType::Integer))
        {
            stepsPerCycle = juce::jlimit (1, 128, truncateToInt (current.numberValue));
            advance();
        }
        else if (at (TokenType::OpenBracket) || at (TokenType::OpenAngle))
        {
            stepsPattern = parseNumericOperand();
        }
        else
        {
            fail ("Expected number after %", current.start);
        }

        auto node = createPolymeter (stepLists, stepsPerCycle);
        node->patternArg1 = std::move (stepsPattern);
        return node;
    }

    // Without "%" a single list is an ordinary subsequence, or a rest when empty; several lists
    // form a polymeter with 0 for the steps per cycle.
    if (stepLists.size() == 1)
        return stepLists.front().empty() ? createRest() : createSubsequence (stepLists.front());
    return createPolymeter (stepLists, 0);
}

// Callers make sure that current is "[" or "<". The depth is a counter and not a flag, so that
// leaving an inner operand does not end the outer one. Operators after the operand are not read
// here: in "1*[2 3]*2" the second star applies to the node of the first.
PatternNode::Ptr Parser::parseNumericOperand()
{
    ++numericDepth;
    auto operand = at (TokenType::OpenBracket) ? parseBracket() : parseAngle();
    --numericDepth;
    return operand;
}

// Without a number nothing is consumed and 0 is returned, so the caller decides what 0 means: fast
// and slow use 2 instead, off keeps 0.
double Parser::parseNumberArgument()
{
    if (! isNumberToken (current))
        return 0.0;
    const auto value = current.numberValue;
    advance();
    return value;
}

// A decimal is not consumed and remains for the next argument to read.
int Parser::parseIntegerArgument()
{
    if (! at (TokenType::Integer))
        return 0;
    const auto value = truncateToInt (current.numberValue);
    advance();
    return value;
}

// Groups and quoted patterns are returned without their postfix operators, which then apply to the
// whole function: "rev [1 2]*2" speeds up the reversed group, while "rev 1*2" reverses the already
// faster note. A token that cannot start an argument is left in place and a rest is returned.
PatternNode::Ptr Parser::parseArgument()
{
    switch (current.type)
    {
        case TokenType::NoteName:
        case TokenType::Integer:
        case TokenType::Decimal:
        case TokenType::RestMark:
        case TokenType::Word:
        case TokenType::OpenBrace:
        case TokenType::Minus:
            return parseAtom();
        case TokenType::OpenBracket:
            return parseBracket();
        case TokenType::OpenAngle:
            return parseAngle();
        case TokenType::Quoted:
            return parseQuoted();
        default:
            return createRest();
    }
}

juce::String Parser::parseTransformationWord()
{
    if (! at (TokenType::Word))
        return {};

    auto text = current.text;
    advance();

    // An integer after degrade or degradeBy is not taken, so in "every 2 degrade 1" the 1 is the
    // pattern.
    const bool takesNumber = text == "fast" || text == "slow" || text == "off";
    const bool takesDecimal = text == "degrade" || text == "degradeBy";
    if ((takesNumber && isNumberToken (current)) || (takesDecimal && at (TokenType::Decimal)))
    {
        text << " " << current.text;
        advance();
    }
    return text;
}

// Returns the transformation as text, such as "fast 2", for applyTransformation to use later. Any
// other word is left unconsumed: in "every 2 note 1" there is no transformation and "note 1" is
// the pattern.
juce::String Parser::parseTransformation()
{
    if (at (TokenType::Word) && isTransformationWord (current.text))
        return parseTransformationWord();

    if (at (TokenType::OpenParen))
    {
        advance();
        auto text = parseTransformationWord();
        if (at (TokenType::CloseParen))
            advance();
        return text;
    }
    return {};
}

// Fills either value or pattern and leaves both untouched when no argument is found, so the caller
// must initialise them. A negative integer is accepted here whatever numericDepth is.
void Parser::parseEuclidArgument (int& value, PatternNode::Ptr& pattern)
{
    if (at (TokenType::Integer))
    {
        value = truncateToInt (current.numberValue);
        advance();
    }
    else if (at (TokenType::Minus) && lookahead.type == TokenType::Integer && ! lookahead.spaceBefore)
    {
        advance();
        value = -truncateToInt (current.numberValue);
        advance();
    }
    else if (at (TokenType::OpenBracket) || at (TokenType::OpenAngle))
    {
        pattern = parseNumericOperand();
    }
}

PatternNode::Ptr Parser::parseFunctionWord()
{
    const auto word = current.text;

    // Signals take no arguments and so use no nesting level; they are handled before one is
    // entered.
    if (const auto shape = signalShape (word); shape >= 0)
    {
        advance();
        return createSignal (shape);
    }

    if (! enterNesting (current.start))
        return createRest();
    advance();

    PatternNode::Ptr node;

    if (word == "note")
    {
        node = parseArgument();
    }
    else if (word == "rev")
    {
        node = createRev (parseArgument());
    }
    else if (word == "fast" || word == "slow")
    {
        // Arguments are read in separate statements because the order in which a call evaluates
        // its arguments is not fixed. The first number is the factor: "fast 2 1" speeds up 1 by 2,
        // while "fast 1" takes 1 as the factor and has a rest as its pattern.
        const auto factor = parseNumberArgument();
        auto argument = parseArgument();
        const auto used = factor > 0.0 ? (float) factor : 2.0f;
        node = word == "fast" ? createFastBy (argument, used) : createSlow (argument, used);
    }
    else if (word == "off")
    {
        const auto offset = parseNumberArgument();
        node = createOff (parseArgument(), (float) offset);
    }
    else if (word == "degrade" || word == "degradeBy")
    {
        auto probability = 0.5f;
        // A decimal is the probability for both words, an integer only for degradeBy: "degrade 1"
        // has probability 0.5 and pattern 1, "degradeBy 1 2" has probability 1 and pattern 2.
        if (at (TokenType::Decimal) || (word == "degradeBy" && at (TokenType::Integer)))
        {
            probability = (float) juce::jlimit (0.0, 1.0, current.numberValue);
            advance();
        }
        node = createDegradeBy (parseArgument(), probability);
    }
    else if (word == "every")
    {
        // "every 3 rev [1 2]" reads the period 3, the text "rev" and the group, in that order. A
        // missing or zero period becomes 4.
        const auto period = parseIntegerArgument();
        const auto transformation = parseTransformation();
        node = createEvery (parseArgument(), period > 0 ? period : 4, transformation);
        addTransformedChild (*node);
    }
    else if (word == "sometimesBy")
    {
        const auto probability = parseNumberArgument();
        const auto transformation = parseTransformation();
        node = createSometimesBy (parseArgument(), transformation, (float) probability);
        addTransformedChild (*node);
    }
    else if (word == "whenmod")
    {
        const auto modulus = parseIntegerArgument();
        const auto threshold = parseIntegerArgument();
        const auto transformation = parseTransformation();
        node = createWhenMod (parseArgument(), modulus, threshold, transformation);
        addTransformedChild (*node);
    }
    else if (word == "struct")
    {
        // The mask comes first in the text, so it has to be parsed before the values.
        auto mask = parseArgument();
        auto values = parseArgument();
        node = createStruct (std::move (mask), std::move (values));
    }
    else
    {
        node = createRest();
    }

    leaveNesting();
    return node;
}

PatternNode::Ptr Parser::parseQuoted()
{
    // A copy, because advance replaces current while the text and start are still needed.
    const auto quote = current;
    if (! enterNesting (quote.start))
        return createRest();
    advance();

    PatternNode::Ptr node;
    if (quote.unterminated)
    {
        fail ("Missing closing quote", quote.start);
        node = createRest();
    }
    else
    {
        // The offset skips the opening quote, so errors keep outer positions: with the quote at 4,
        // an error at inner offset 2 is reported at 7. Passing the depth and the range steps on,
        // and taking the steps back afterwards, keeps quoted text from starting with fresh
        // budgets.
        Parser quoted (quote.text, quote.start + 1, nesting);
        quoted.startRangeStepsAt (rangeSteps);
        auto nested = quoted.parse();
        rangeSteps = quoted.getRangeSteps();
        if (nested.error.isNotEmpty())
        {
            fail (nested.error, nested.errorPosition);
            node = createRest();
        }
        else
        {
            node = std::move (nested.root);
        }
    }

    leaveNesting();
    return node;
}

void addTransformedChild (PatternNode& node)
{
    // Without a transformation the node keeps its single child, so users of these nodes must not
    // assume a second one.
    if (node.transformation.isEmpty() || node.children.empty())
        return;
    node.children.push_back (applyTransformation (node.transformation, node.children.front()));
}

ParseResult parsePattern (const juce::String& text)
{
    return Parser (text, 0).parse();
}

} // namespace orvel::mininotation
