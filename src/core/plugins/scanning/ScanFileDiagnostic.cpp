/*
 * Scans one file with each plug-in format that accepts it, one format at a time, and prints a
 * report. start() builds the queue of jobs; startNextFormat() runs the current one on its own
 * thread while a 50 ms timer watches its done flag; finishFormat() joins the thread, prints the
 * result and moves on, until finish() adds the worker log and hands over the exit code. Apart from
 * the scans themselves, the steps run on the message thread, and since the next job starts only
 * after the last was joined, one thread at most is scanning.
 */
#include "core/plugins/scanning/ScanFileDiagnostic.h"

#include "clap/CLAPPluginFormat.h"
#include "core/plugins/scanning/Lv2BundleContents.h"
#include "core/plugins/scanning/ScanLaunchProbe.h"
#include "core/plugins/scanning/ScanWorkerLog.h"

#include <atomic>
#include <cstdio>
#include <thread>

namespace orvel
{

// The scanning thread fills found and then sets done; the message thread reads found only after
// joining the thread, so no lock guards it.
struct ScanFileDiagnostic::FormatJob
{
    juce::AudioPluginFormat* format = nullptr;
    juce::StringArray identifiers;
    juce::OwnedArray<juce::PluginDescription> found;
    std::thread thread;
    std::atomic<bool> done { false };
};

juce::File ScanFileDiagnostic::fileFromCommandLine (const juce::String& commandLine)
{
    const auto tokens = juce::StringArray::fromTokens (commandLine, true);
    const int flag = tokens.indexOf ("--scan-file");
    if (flag < 0 || flag + 1 >= tokens.size())
        return {};

    // The tokens keep their quotes, so these come off here. An absolute path passes through
    // getChildFile() unchanged.
    const auto path = tokens[flag + 1].unquoted();
    if (path.isEmpty())
        return {};
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

ScanFileDiagnostic::ScanFileDiagnostic (Options o) : options (std::move (o))
{
    if (options.print == nullptr)
        options.print = [] (const juce::String& text)
        {
            std::fputs (text.toRawUTF8(), stdout);
            std::fflush (stdout);
        };
}

ScanFileDiagnostic::~ScanFileDiagnostic()
{
    // The thread uses formats and knownList, so it has to end before they are destroyed; a scan
    // under way therefore holds up the destructor until it returns.
    stopTimer();
    for (auto& job : jobs)
        if (job->thread.joinable())
            job->thread.join();
}

void ScanFileDiagnostic::print (const juce::String& text)
{
    options.print (text);
}

void ScanFileDiagnostic::start (const juce::File& fileToScan, std::function<void (int)> onFinished)
{
    file = fileToScan;
    finished = std::move (onFinished);
    running = true;

    print ("Orvel scan diagnostic: " + file.getFullPathName() + "\n");

    if (file == juce::File() || ! file.exists())
    {
        print ("ERROR: file not found\n");
        running = false;
        if (finished != nullptr)
            finished (exitFileNotFound);
        return;
    }

    formats.addDefaultFormats();
    formats.addFormat (new juce::CLAPPluginFormat());
    // Has to be in place before the first scanAndAddFile(), which then asks this scanner instead
    // of the format itself.
    knownList.setCustomScanner (std::make_unique<OrvelPluginScanner> (options.scanner));

    const auto path = file.getFullPathName();
    for (auto* format : formats.getFormats())
    {
        auto job = std::make_unique<FormatJob>();
        job->format = format;
        // A format that accepts the path gets the path itself as its identifier. LV2 plug-ins are
        // named by URI instead, so one bundle folder can give several identifiers. A format left
        // without any gets no job, and with no jobs at all the run ends at once with a total of 0.
        if (format->fileMightContainThisPluginType (path))
            job->identifiers.add (path);
        else if (format->getName() == "LV2" && isLv2Bundle (file))
            job->identifiers = getLv2PluginUrisInBundle (file);

        if (! job->identifiers.isEmpty())
            jobs.push_back (std::move (job));
    }

    startNextFormat();
}

void ScanFileDiagnostic::startNextFormat()
{
    if (currentJob >= jobs.size())
    {
        finish();
        return;
    }

    auto& job = *jobs[currentJob];
    print ("[" + job.format->getName() + "] scanning...\n");

    // Capturing the job by reference is sound because the vector holds pointers: the job stays at
    // its address.
    job.thread = std::thread ([this, &job]
                              {
                                  for (const auto& identifier : job.identifiers)
                                      knownList.scanAndAddFile (identifier, false, job.found, *job.format);
                                  job.done = true;
                              });
    startTimer (50);
}

void ScanFileDiagnostic::timerCallback()
{
    if (currentJob < jobs.size() && jobs[currentJob]->done)
    {
        // Stopped before the job is finished, because finishFormat() may start the timer again for
        // the next one.
        stopTimer();
        finishFormat();
    }
}

void ScanFileDiagnostic::finishFormat()
{
    auto& job = *jobs[currentJob];
    job.thread.join();

    const auto name = job.format->getName();
    for (auto* type : job.found)
        print ("[" + name + "] found: " + type->name + " | " + type->manufacturerName + " | " + type->createIdentifierString() + "\n");
    total += job.found.size();

    if (job.found.isEmpty())
    {
        bool blacklisted = false;
        // The list starts empty in this object, so an entry found here was added during this run.
        for (const auto& identifier : job.identifiers)
            blacklisted = blacklisted || knownList.getBlacklistedFiles().contains (identifier);
        print ("[" + name + "] no types found" + (blacklisted ? " (blacklisted by this run: the worker crashed mid-scan)" : "") + "\n");
    }

    ++currentJob;
    startNextFormat();
}

void ScanFileDiagnostic::finish()
{
    // Ends the worker of this run.
    knownList.scanFinished();

    print ("Total: " + juce::String (total) + " type(s)\n");

    const auto log = ScanWorkerLog::getFile();
    print ("\n--- scan worker log (" + log.getFullPathName() + ") ---\n");
    if (log.existsAsFile())
    {
        const auto lines = ScanWorkerLog::readLines();
        // With 100 lines the loop starts at 60 and prints the last 40; with 12, jmax keeps the
        // start at 0.
        for (int i = juce::jmax (0, lines.size() - workerLogLinesPrinted); i < lines.size(); ++i)
            print (lines[i] + "\n");
    }
    else
    {
        print ("(no worker log - the worker process never got far enough to write one)\n");
        print ("\n--- worker launch probe ---\n");
        for (const auto& line : runScanWorkerLaunchProbe (options.scanner.workerExecutable))
            print (line + "\n");
    }

    running = false;
    if (finished != nullptr)
        finished (total >= 1 ? exitFound : exitNothingFound);
}

} // namespace orvel
