#include "core/project/file/ProjectXmlWriter.h"

#include <array>
#include <charconv>
#include <cmath>
#include <vector>

namespace orvel
{

namespace
{
constexpr int lineWrapLength = 60;
constexpr const char* newLine = "\r\n";

/** The characters the framework writes as they are inside an attribute value. */
constexpr std::array<bool, 128> makeLegalTable()
{
    std::array<bool, 128> legal {};
    for (int c = 0; c < 128; ++c)
        legal[(size_t) c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '.'
                            || c == ',' || c == ';' || c == ':' || c == '-' || c == '(' || c == ')' || c == '_' || c == '+'
                            || c == '=' || c == '?' || c == '!' || c == '$' || c == '#' || c == '@' || c == '[' || c == ']'
                            || c == '/' || c == '|' || c == '*' || c == '%' || c == '~' || c == '{' || c == '}' || c == '\''
                            || c == '\\';
    return legal;
}
constexpr auto legalCharacters = makeLegalTable();

class TextOut
{
public:
    std::string text;

    void spaces (int n) { text.append ((size_t) std::max (0, n), ' '); }

    void append (const juce::String& s) { text.append (s.toRawUTF8(), s.getNumBytesAsUTF8()); }

    /** As the framework escapes an attribute value: its characters one by one, those outside the
        legal table as entities, line breaks too. */
    void appendEscaped (const juce::String& value)
    {
        auto p = value.getCharPointer();
        for (;;)
        {
            const auto* at = reinterpret_cast<const unsigned char*> (p.getAddress());
            // A run of legal ASCII goes in as it stands.
            const auto* run = at;
            while (*run != 0 && *run < 128 && legalCharacters[*run])
                ++run;
            if (run != at)
            {
                text.append (reinterpret_cast<const char*> (at), (size_t) (run - at));
                p = juce::CharPointer_UTF8 (reinterpret_cast<const char*> (run));
            }

            const auto c = (juce::uint32) p.getAndAdvance();
            if (c == 0)
                return;
            switch (c)
            {
                case '&': text += "&amp;"; break;
                case '"': text += "&quot;"; break;
                case '>': text += "&gt;"; break;
                case '<': text += "&lt;"; break;
                default:
                    text += "&#";
                    text += std::to_string ((int) c);
                    text += ';';
                    break;
            }
        }
    }
};

/** A property's text: the framework's, except for a number the framework writes with too few
    digits to read back as the same number, which is written with the fewest digits that do. A
    file saved and opened again then holds the same numbers, and saving it again writes the same.
    A single-precision value kept as a double reads back as itself once narrowed again, so it
    keeps the framework's text. */
juce::String valueText (const juce::var& value)
{
    auto text = value.toString();
    if (! value.isDouble())
        return text;
    const double d = value;
    if (! std::isfinite (d) || text.getDoubleValue() == d)
        return text;
    if (const auto single = (float) d; (double) single == d && (float) text.getDoubleValue() == single)
        return text;
    std::array<char, 64> buffer {};
    const auto written = std::to_chars (buffer.data(), buffer.data() + buffer.size(), d);
    return written.ec == std::errc() ? juce::String (buffer.data(), (size_t) (written.ptr - buffer.data())) : text;
}

void writeStartTag (TextOut& out, const juce::ValueTree& tree, int indent)
{
    out.spaces (indent);
    out.text += '<';
    const auto type = tree.getType().toString();
    out.append (type);

    const int attributeIndent = indent + type.length() + 1;
    int lineLength = 0;
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        if (lineLength > lineWrapLength)
        {
            out.text += newLine;
            out.spaces (attributeIndent);
            lineLength = 0;
        }

        const auto start = out.text.size();
        const auto name = tree.getPropertyName (i);
        const auto& value = tree.getProperty (name);
        out.text += ' ';
        if (const auto* binary = value.getBinaryData())
        {
            out.append ("base64:" + name.toString());
            out.text += "=\"";
            out.appendEscaped (binary->toBase64Encoding());
        }
        else
        {
            out.append (name.toString());
            out.text += "=\"";
            out.appendEscaped (valueText (value));
        }
        out.text += '"';
        lineLength += (int) (out.text.size() - start);
    }
}
} // namespace

std::string ProjectXmlWriter::write (const juce::ValueTree& tree)
{
    if (! tree.isValid())
        return {};

    TextOut out;
    out.text.reserve (1 << 16);
    out.text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    out.text += newLine;
    out.text += newLine;

    {
        // Without recursion: an element, the index of its next child and its indent.
        struct Open
        {
            juce::ValueTree tree;
            int nextChild;
            int indent;
        };
        std::vector<Open> open;

        writeStartTag (out, tree, 0);
        if (tree.getNumChildren() == 0)
            out.text += "/>";
        else
        {
            out.text += '>';
            open.push_back ({ tree, 0, 0 });
        }

        while (! open.empty())
        {
            auto& top = open.back();
            if (top.nextChild == top.tree.getNumChildren())
            {
                out.text += newLine;
                out.spaces (top.indent);
                out.text += "</";
                out.append (top.tree.getType().toString());
                out.text += '>';
                open.pop_back();
                continue;
            }

            const auto child = top.tree.getChild (top.nextChild++);
            const int indent = top.indent + 2;
            out.text += newLine;
            writeStartTag (out, child, indent);
            if (child.getNumChildren() == 0)
            {
                out.text += "/>";
            }
            else
            {
                out.text += '>';
                open.push_back ({ child, 0, indent });
            }
        }
    }

    out.text += newLine;
    return out.text;
}

} // namespace orvel
