// The benchmark program's entry: the library's own, except that a benchmark that could not do
// its work (it reported an error) makes the whole run fail instead of only saying so.

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace
{
/** Hands every report to the reporter the command line chose and keeps the failed runs. */
class FailureWatch final : public benchmark::BenchmarkReporter
{
public:
    explicit FailureWatch (benchmark::BenchmarkReporter* display) : inner (display) {}

    bool ReportContext (const Context& context) override
    {
        inner->SetOutputStream (&GetOutputStream());
        inner->SetErrorStream (&GetErrorStream());
        return inner->ReportContext (context);
    }

    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.error_occurred)
                failed.push_back (run.benchmark_name() + ": " + run.error_message);
        inner->ReportRuns (runs);
    }

    void Finalize() override { inner->Finalize(); }

    std::vector<std::string> failed;

private:
    std::unique_ptr<benchmark::BenchmarkReporter> inner;
};
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    FailureWatch watch (benchmark::CreateDefaultDisplayReporter());
    benchmark::RunSpecifiedBenchmarks (&watch);
    benchmark::Shutdown();

    if (watch.failed.empty())
        return 0;
    std::cerr << watch.failed.size() << " benchmark run" << (watch.failed.size() == 1 ? "" : "s") << " could not do the work:\n";
    for (const auto& line : watch.failed)
        std::cerr << "  " << line << "\n";
    return 1;
}
