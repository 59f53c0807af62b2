/*
 * Turns a crash report and the tail of its session's log into the text shown to the user and the
 * JSON document to be sent. The log is picked by modification time, its end is read within a byte
 * limit, and both output builders pass report and log through the same home-folder redaction.
 * CrashReportFields carries the texts between these steps, and nothing is kept between calls.
 */
#include "base/CrashReportText.h"

#include "base/AppIdentity.h"

#include <cstdlib>

namespace orvel::crashreport
{

namespace
{
// Tells whether the name before index runs on, so that a match ending there is just part of a
// longer name. Reading at the end of the text gives 0, which counts as an end.
bool continuesPathName (const juce::String& text, int index)
{
    const auto c = text[index];
    if (c == 0)
        return false;
    if (juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-')
        return true;
    // A dot continues the name only when more of the name follows ("/home/al.old", not "/home/al.").
    return c == '.' && juce::CharacterFunctions::isLetterOrDigit (text[index + 1]);
}

// With needle "/home/al", the text "/home/alice /home/al/x" becomes "/home/alice ~/x": the first
// match ends before "i" and is copied unchanged, the second ends before "/" and is replaced.
juce::String replaceWherePathNameEnds (const juce::String& text, const juce::String& needle)
{
    juce::String result;
    int from = 0;
    for (;;)
    {
        const int found = text.indexOfIgnoreCase (from, needle);
        if (found < 0)
            break;
        const int end = found + needle.length();
        if (continuesPathName (text, end))
        {
            result += text.substring (from, end);
        }
        else
        {
            result += text.substring (from, found);
            result += "~";
        }
        // Going on after the match, replaced or not, keeps the search moving forward and copies no
        // character twice.
        from = end;
    }
    return result + text.substring (from);
}
} // namespace

juce::File findCrashedSessionLog (const juce::File& logsFolder, const juce::File& reportFile, const juce::File& currentLogFile)
{
    // The log may be written slightly later than the report, hence the 5 s margin; a log modified
    // after that is taken for another session's.
    const auto limit = reportFile.getLastModificationTime() + juce::RelativeTime::seconds (5.0);
    juce::File best;
    juce::Time bestTime;
    for (const auto& entry : juce::RangedDirectoryIterator (logsFolder, false, "orvel_*.log", juce::File::findFiles))
    {
        const auto file = entry.getFile();
        if (file == currentLogFile)
            continue;
        const auto modified = file.getLastModificationTime();
        if (modified > limit)
            continue;
        // The first candidate is taken whatever its time; after that a strictly later time is
        // needed, so of equal times the first one found stays. No candidate at all gives an empty
        // File.
        if (best == juce::File() || modified > bestTime)
        {
            best = file;
            bestTime = modified;
        }
    }
    return best;
}

juce::String lastLines (const juce::String& text, int count)
{
    juce::StringArray lines;
    lines.addLines (text);
    // Trailing blanks go before the counting, so they don't use up the requested lines: "a\nb\n\n"
    // with count 1 gives "b".
    while (! lines.isEmpty() && lines[lines.size() - 1].trim().isEmpty())
        lines.remove (lines.size() - 1);
    if (lines.size() > count)
        lines.removeRange (0, lines.size() - count);
    return lines.joinIntoString ("\n");
}

juce::String readLogTail (const juce::File& logFile, int count)
{
    juce::FileInputStream in (logFile);
    if (! in.openedOk())
        return {};
    const auto size = in.getTotalLength();
    // A 300 KiB log starts at 307200 - 262144 = 45056; a log shorter than the limit starts at 0
    // and keeps its first line.
    const auto start = juce::jmax ((juce::int64) 0, size - logTailBytes);
    in.setPosition (start);
    auto text = in.readEntireStreamAsString();
    if (start > 0)
        text = text.fromFirstOccurrenceOf ("\n", false, false);   // the first line is cut
    return lastLines (text, count);
}

juce::String redactHomeFolder (const juce::String& text, const juce::String& homePath)
{
    auto home = homePath;
    while (home.endsWithChar ('/') || home.endsWithChar ('\\'))
        home = home.dropLastCharacters (1);
    // "/" shrinks to nothing and "C:\" to "C:"; replacing such short texts would damage unrelated
    // parts of the report.
    if (home.length() <= 2)
        return text;

    auto result = replaceWherePathNameEnds (text, home);
    // Paths in the report may use the other kind of slash, so a second pass looks for the home
    // folder in that form.
    if (home.containsChar ('\\'))
        result = replaceWherePathNameEnds (result, home.replaceCharacter ('\\', '/'));
    else if (home.containsChar ('/'))
        result = replaceWherePathNameEnds (result, home.replaceCharacter ('/', '\\'));
    return result;
}

juce::String buildDisplayedText (const CrashReportFields& fields, const juce::String& homePath)
{
    // The note is not part of this text. Report and log are redacted exactly as in
    // buildCrashReportJson, so both outputs agree.
    auto text = redactHomeFolder (fields.report, homePath);
    if (fields.logTail.isNotEmpty())
        text << "\n--- End of that session's log ---\n" << redactHomeFolder (fields.logTail, homePath);
    return text;
}

juce::String buildCrashReportJson (const CrashReportFields& fields, const juce::String& homePath)
{
    auto* object = new juce::DynamicObject();
    // The var holds the reference that keeps the object alive; the raw pointer is valid as long as
    // document is.
    juce::var document (object);
    object->setProperty ("version", fields.version);
    object->setProperty ("os", fields.os);
    object->setProperty ("edition", fields.edition);
    object->setProperty ("report", redactHomeFolder (fields.report, homePath));
    if (fields.logTail.isNotEmpty())
        object->setProperty ("logTail", redactHomeFolder (fields.logTail, homePath));
    const auto note = fields.note.trim();
    if (note.isNotEmpty())
        object->setProperty ("note", redactHomeFolder (note, homePath));
    return juce::JSON::toString (document, true);
}

juce::String buildExplanation (int pendingReports)
{
    juce::String text ("Sending this report helps fix the crash. This is everything that would be sent, plus your Orvel version and "
                       "operating system. Your home folder is already removed from the paths.");
    // The newest report is the one on offer, so 3 pending reports mention 2 older ones, and 1 or
    // fewer add nothing.
    const int older = pendingReports - 1;
    if (older > 0)
        text << " (" << older << " older report" << (older == 1 ? "" : "s") << " stay in the Logs folder.)";
    return text;
}

juce::String describeOperatingSystem()
{
    return juce::SystemStats::getOperatingSystemName() + (juce::SystemStats::isOperatingSystem64Bit() ? " 64-bit" : "");
}

juce::String getEndpoint()
{
    if (const char* value = std::getenv ("ORVEL_CRASH_REPORT_URL"); value != nullptr && *value != 0)
        return juce::String::fromUTF8 (value);
    return crashReportAddress;
}

} // namespace orvel::crashreport
