/*
 * Parses project XML into a juce::XmlElement tree in a single forward pass, within limits on
 * element count, depth and attributes per element. The scanner skips the prolog, reads the root's
 * start tag, then loops over markup until the stack of open elements is empty. One cursor, p, is
 * shared by the helpers, each of which leaves it just after what it consumed. Helpers that find a
 * problem record it in the shared result and return false, and run() hands that result back.
 * Elements are built without recursion, and children are attached when their parent closes.
 */
#include "core/project/file/ProjectXmlReader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvel
{

namespace
{
using XmlTextPointer = juce::String::CharPointerType;

// The terminating zero is no name character, so loops over a name stop at the end of the text
// without a separate test.
bool isXmlNameChar (juce::juce_wchar c) noexcept
{
    if (c < 128)
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':'
            || c == '.';
    return juce::CharacterFunctions::isLetterOrDigit (c);
}

bool isXmlNameStart (juce::juce_wchar c) noexcept
{
    return juce::CharacterFunctions::isLetter (c) || c == '_' || c == ':';
}

bool isAllowedXmlChar (juce::juce_wchar c) noexcept
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// The is_transparent tag, together with std::equal_to<>, lets the map be searched with a
// string_view, so a name already known costs no std::string.
struct NameHash
{
    using is_transparent = void;
    size_t operator() (std::string_view s) const noexcept { return std::hash<std::string_view> {}(s); }
};

/** One pass over the text with an explicit stack of open elements. */
class ProjectXmlScanner
{
public:
    // p points into the storage of text, so that string must stay alive and unchanged until run()
    // returns.
    ProjectXmlScanner (const juce::String& text, ProjectXmlReader::Limits l) : p (text.getCharPointer()), limits (l) {}

    /** Children not yet handed to their parent are owned by nobody else. */
    ~ProjectXmlScanner()
    {
        // Filled only when a scan stops early. An element still open is deleted through its
        // parent's list here, or by root if it is the root, so the open stack itself owns nothing.
        for (auto& children : openChildren)
            for (auto* child : children)
                delete child;
    }

    ProjectXmlScanner (const ProjectXmlScanner&) = delete;
    ProjectXmlScanner& operator= (const ProjectXmlScanner&) = delete;

    // Good for one call per scanner, since the result and the root are moved out.
    ProjectXmlReader::Result run()
    {
        if (! skipProlog())
            return std::move (result);

        if (*p != '<' || ! isXmlNameStart (p[1]))
            return fail ("no root element");

        ++p;
        // A self-closing root such as <a/> leaves the open stack empty, so the loop below does not
        // run at all.
        if (! readStartTag())
            return std::move (result);

        // Ends as soon as the root closes; text after it is not looked at.
        while (! open.empty())
        {
            if (p.isEmpty())
                return fail ("the text ends inside <" + open.back()->getTagName() + ">");

            if (*p != '<')
            {
                // Character data: not part of the project tree.
                while (! p.isEmpty() && *p != '<')
                    ++p;
                continue;
            }

            // The longer openings are tested before the name check. Any other "<!", such as a
            // document type declaration inside the root, ends at the stray '<' below, because '!'
            // cannot start a name.
            if (startsWith ("<!--"))
            {
                // All four opening characters are skipped first, so the dashes of "<!-->" are not
                // taken for the end of the comment.
                if (! skipPast (4, "-->"))
                    return fail ("an unterminated comment");
            }
            else if (startsWith ("<![CDATA["))
            {
                if (! skipPast (9, "]]>"))
                    return fail ("an unterminated CDATA section");
            }
            else if (startsWith ("<?"))
            {
                if (! skipPast (2, "?>"))
                    return fail ("an unterminated processing instruction");
            }
            else if (p[1] == '/')
            {
                p += 2;
                if (! readEndTag())
                    return std::move (result);
            }
            else if (isXmlNameStart (p[1]))
            {
                ++p;
                if (! readStartTag())
                    return std::move (result);
            }
            else
            {
                return fail ("a stray '<'");
            }
        }

        result.outcome = ProjectXmlReader::Outcome::read;
        result.root = std::move (root);
        return std::move (result);
    }

private:
    XmlTextPointer p;
    ProjectXmlReader::Limits limits;
    ProjectXmlReader::Result result;
    std::unique_ptr<juce::XmlElement> root;
    std::vector<juce::XmlElement*> open;
    /** The children read so far of each open element, in order. They are handed to the element
        when it closes, last first: the element keeps its children in a singly linked list, where
        adding at the end walks the whole list but adding at the front costs nothing. */
    std::vector<std::vector<juce::XmlElement*>> openChildren;
    /** The names met so far: a document repeats a few names many times, and making each one
        again would look it up in the process-wide pool under its lock. */
    std::unordered_map<std::string, juce::Identifier, NameHash, std::equal_to<>> names;

    ProjectXmlReader::Result fail (const juce::String& problem,
                                   ProjectXmlReader::Outcome outcome = ProjectXmlReader::Outcome::malformed)
    {
        result.outcome = outcome;
        result.problem = problem;
        result.root.reset();
        return std::move (result);
    }


    // The counterpart of fail() for helpers that return bool: it fills in the result and run()
    // returns it. A partly built tree stays with the scanner and is freed by its destructor.
    bool stop (const juce::String& problem, ProjectXmlReader::Outcome outcome = ProjectXmlReader::Outcome::malformed)
    {
        result.outcome = outcome;
        result.problem = problem;
        return false;
    }

    bool startsWith (const char* literal) const noexcept
    {
        // At the end of the text *q is 0 and matches no literal character, so the loop stops
        // before stepping beyond the terminator.
        auto q = p;
        for (auto* c = literal; *c != 0; ++c, ++q)
            if (*q != (juce::juce_wchar) (unsigned char) *c)
                return false;
        return true;
    }

    /** Moves past `skip` characters and then past the next terminator; false when there is none. */
    bool skipPast (int skip, const char* terminator)
    {
        // Callers have already matched an opening of this many characters, so the jump cannot pass
        // the end of the text.
        p += skip;
        while (! p.isEmpty())
        {
            if (startsWith (terminator))
            {
                p += (int) std::strlen (terminator);
                return true;
            }
            ++p;
        }
        return false;
    }

    void skipWhitespace() noexcept
    {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            ++p;
    }

    bool skipProlog()
    {
        for (;;)
        {
            skipWhitespace();
            if (startsWith ("<?"))
            {
                if (! skipPast (2, "?>"))
                    return stop ("an unterminated processing instruction");
            }
            else if (startsWith ("<!--"))
            {
                if (! skipPast (4, "-->"))
                    return stop ("an unterminated comment");
            }
            else if (startsWith ("<!"))
            {
                // Must follow the "<!--" test, which begins with the same two characters. Refusing
                // the declaration means no entities can be defined, so readReference() needs just
                // the five built-in names and numbers.
                return stop ("a document type declaration", ProjectXmlReader::Outcome::hasDocumentType);
            }
            else if (p.isEmpty())
            {
                return stop ("no root element");
            }
            else
            {
                // Any other character ends the prolog; run() then checks that it really begins a
                // root element.
                return true;
            }
        }
    }

    // Used for end tags, whose names are only compared, so they need no entry in the name table.
    juce::String readName()
    {
        const auto start = p;
        while (isXmlNameChar (*p))
            ++p;
        return juce::String (start, p);
    }

    /** A name that starts at p (the caller has checked its first character). */
    const juce::Identifier& readNameIdentifier()
    {
        const auto start = p;
        while (isXmlNameChar (*p))
            ++p;
        const std::string_view bytes (start.getAddress(), (size_t) (p.getAddress() - start.getAddress()));
        if (const auto found = names.find (bytes); found != names.end())
            return found->second;
        // The returned reference stays valid while more names are added, because an unordered_map
        // does not move its elements when it grows. readStartTag() relies on this: it holds the
        // element name while reading attribute names.
        return names.emplace (std::string (bytes), juce::Identifier (juce::String (start, p))).first->second;
    }

    /** Reads from just after '<' to the end of the start tag; opens the element or adds it empty. */
    bool readStartTag()
    {
        // Counted before anything is built: with a limit of 3, the fourth start tag stops the scan
        // and result.elements is 4.
        if (++result.elements > limits.maxElements)
            return stop ("more than " + juce::String (limits.maxElements) + " elements",
                         ProjectXmlReader::Outcome::tooManyElements);

        // The root has depth 1. Self-closing elements count towards the depth as well, though they
        // are never put on the open stack.
        const auto depth = (int) open.size() + 1;
        if (depth > limits.maxDepth)
            return stop ("nested deeper than " + juce::String (limits.maxDepth) + " levels",
                         ProjectXmlReader::Outcome::tooDeep);
        result.deepest = std::max (result.deepest, depth);

        const auto& name = readNameIdentifier();
        auto element = std::make_unique<juce::XmlElement> (name);
        int attributes = 0;

        for (;;)
        {
            // Remembers the position so that the test below can tell whether white space came
            // before the next attribute.
            const auto before = p;
            skipWhitespace();

            if (*p == '/' && p[1] == '>')
            {
                p += 2;
                adopt (std::move (element), false);
                return true;
            }

            if (*p == '>')
            {
                ++p;
                adopt (std::move (element), true);
                return true;
            }

            // Reached right after a value, as in a="1"b="2". It cannot happen right after the
            // element name, which has already taken in the characters that could start another
            // name.
            if (p == before && isXmlNameStart (*p))
                return stop ("no space before attribute in <" + name.toString() + ">");

            if (! isXmlNameStart (*p))
                return stop (p.isEmpty() ? "the text ends inside <" + name.toString() + ">"
                                         : "an unexpected character in <" + name.toString() + ">");

            const auto& attributeName = readNameIdentifier();
            skipWhitespace();
            if (*p != '=')
                return stop ("no '=' after attribute " + attributeName.toString() + " of <" + name.toString() + ">");
            ++p;
            skipWhitespace();

            juce::String value;
            if (! readAttributeValue (value))
                return stop ("a bad value of attribute " + attributeName.toString() + " of <" + name.toString() + ">");

            // Repeated attributes count each time, so the limit bounds the work done for a tag and
            // not just the attributes it ends up with.
            if (++attributes > limits.maxAttributesPerElement)
                return stop ("more than " + juce::String (limits.maxAttributesPerElement) + " attributes in <" + name.toString() + ">",
                             ProjectXmlReader::Outcome::tooManyElements);
            // A repeated attribute replaces the earlier one, as in the tree it becomes.
            element->setAttribute (attributeName, value);
        }
    }

    void adopt (std::unique_ptr<juce::XmlElement> element, bool opens)
    {
        // Taken before ownership moves on; the element itself stays at this address, so the
        // pointer on the open stack remains good.
        auto* raw = element.get();
        // The stack is empty only for the root, since run() stops once it empties again. Any other
        // element goes to the list of its parent, the innermost open element.
        if (open.empty())
            root = std::move (element);
        else
            openChildren.back().push_back (element.release());

        if (opens)
        {
            // The two stacks grow and shrink together: openChildren.back() belongs to open.back().
            open.push_back (raw);
            openChildren.emplace_back();
        }
    }

    /** Gives the innermost open element the children read inside it. */
    void closeInnermost()
    {
        // Children read as a, b, c are prepended as c, b, a and so end up in document order. After
        // that the element owns them, and the list must go so that the destructor does not delete
        // them again.
        auto& children = openChildren.back();
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            open.back()->prependChildElement (*child);
        openChildren.pop_back();
        open.pop_back();
    }

    bool readEndTag()
    {
        const auto name = readName();
        skipWhitespace();
        if (*p != '>')
            return stop ("an unterminated end tag </" + name + ">");
        ++p;

        // run() calls this only while an element is open, so back() is valid here. The comparison
        // is case-sensitive.
        if (name != open.back()->getTagName())
            return stop ("</" + name + "> closes <" + open.back()->getTagName() + ">");
        closeInnermost();
        return true;
    }

    // Takes single or double quotes; the other kind may stand inside the value. Tabs and line
    // breaks are kept as they are. On false, the caller words the problem.
    bool readAttributeValue (juce::String& value)
    {
        const auto quote = *p;
        if (quote != '"' && quote != '\'')
            return false;
        ++p;

        // Most values hold no reference and no character XML forbids: take them as they stand.
        for (auto q = p; *q != 0 && *q != '<' && *q != '&' && isAllowedXmlChar (*q); ++q)
            if (*q == quote)
            {
                value = juce::String (p, q);
                p = q + 1;
                return true;
            }

        // The quick loop moved only q, so p is still at the first character and the value is read
        // again from its start.
        juce::MemoryOutputStream out;
        auto runStart = p;

        // Writes the pending plain text from runStart up to p. For a&amp;b it writes "a", the
        // decoded "&" is added, and the flush at the closing quote writes "b". After a flush in
        // mid-value, runStart has to be moved past whatever was skipped or decoded.
        auto flush = [&]
        {
            out << juce::String (runStart, p);
        };

        for (;;)
        {
            const auto c = *p;
            // A zero here means the text ended before the closing quote.
            if (c == 0 || c == '<')
                return false;

            if (c == quote)
            {
                flush();
                ++p;
                value = out.toUTF8();
                return true;
            }

            // A character XML does not allow is dropped, as a reference to one is: a value
            // saved again then reads back the same.
            if (! isAllowedXmlChar (c))
            {
                flush();
                ++p;
                runStart = p;
                continue;
            }

            if (c == '&')
            {
                flush();
                juce::juce_wchar decoded = 0;
                if (! readReference (decoded))
                    return false;
                if (decoded != 0)
                    out << juce::String::charToString (decoded);
                // readReference() has left p after the ';', so the next run starts there.
                runStart = p;
                continue;
            }

            ++p;
        }
    }

    /** Reads "&name;" or "&#N;"/"&#xN;" at p; a reference to a character XML does not allow
        gives 0 (dropped). */
    bool readReference (juce::juce_wchar& decoded)
    {
        ++p;
        const auto start = p;
        int length = 0;
        // The cap of 12 keeps a lone '&' from scanning the rest of the text. The longest useful
        // form, #x10FFFF, has 8 characters, which leaves room for some leading zeros.
        while (*p != ';' && *p != 0 && length < 12)
        {
            ++p;
            ++length;
        }
        if (*p != ';')
            return false;

        const juce::String name (start, p);
        ++p;

        if (name == "lt") decoded = '<';
        else if (name == "gt") decoded = '>';
        else if (name == "amp") decoded = '&';
        else if (name == "quot") decoded = '"';
        else if (name == "apos") decoded = '\'';
        else if (name.startsWithChar ('#'))
        {
            const bool hex = name[1] == 'x' || name[1] == 'X';
            const auto digits = name.substring (hex ? 2 : 1);
            if (digits.isEmpty() || ! digits.containsOnly (hex ? "0123456789abcdefABCDEF" : "0123456789"))
                return false;
            // At most 11 decimal or 10 hexadecimal digits get this far, so the number fits in 64
            // bits.
            const auto code = hex ? digits.getHexValue64() : digits.getLargeIntValue();
            // The range is checked before the cast narrows the number. "&#65;" gives 'A', while
            // "&#0;" and the surrogate "&#xD800;" give 0, which the caller drops without an error.
            decoded = code > 0 && code <= 0x10FFFF && isAllowedXmlChar ((juce::juce_wchar) code) ? (juce::juce_wchar) code : 0;
        }
        else
            return false;

        return true;
    }
};
} // namespace

ProjectXmlReader::Result ProjectXmlReader::read (const juce::String& text, Limits limits)
{
    // The scanner is a temporary that lives until run() has returned, within the lifetime of text.
    return ProjectXmlScanner (text, limits).run();
}

} // namespace orvel
