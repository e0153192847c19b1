#include "cli/CliMain.h"

#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <system_error>

#include <sys/resource.h>
#include <unistd.h>

#include "analysis/CalculateRun.h"
#include "analysis/Calls.h"
#include "analysis/OutputPaths.h"
#include "analysis/Summary.h"
#include "cli/CliOptions.h"
#include "cli/EachRun.h"
#include "cli/InputOptions.h"
#include "cli/PlanRun.h"
#include "data/LevelTable.h"
#include "data/NumberFormat.h"
#include "data/ProbeTable.h"
#include "load/LoadWarnings.h"

namespace {

std::string ClockText(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char buf[32];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    return buf;
}

// A hook for the tests of signals and concurrent runs: with the environment
// variable LEVELMAP_TEST_HOLD_FD set to the number of a descriptor open for
// writing, a run that starts saving writes one byte to it and waits there
// (up to a minute) with its temporary files and its lock in place, so that a
// test can signal it, or start a second run, at a known point.
void HoldForTests() {
    const char* text = std::getenv("LEVELMAP_TEST_HOLD_FD");
    if (text == nullptr || *text == '\0')
        return;
    const int fd = std::atoi(text);
    const char byte = 'h';
    if (::write(fd, &byte, 1) == 1)
        ::sleep(60);
}

// (Long: the command's steps in the order they run: load, warnings, output
// folder, the run and its notes; each may end it with its own message and
// exit code.)
int RunTable(const SCliOptions& options, std::FILE* out, std::FILE* err) {
    const bool terminal = isatty(fileno(err)) != 0;
    const bool verbose = !options.quiet;
    bool lineOpen = false; // a progress line waits on the terminal
    auto endProgressLine = [&]() {
        if (lineOpen) {
            std::fputc('\n', err);
            lineOpen = false;
        }
    };
    auto say = [&](const std::string& text) {
        endProgressLine();
        std::fprintf(err, "%s\n", text.c_str());
    };

    using Clock = std::chrono::steady_clock;
    const auto loadStart = Clock::now();
    if (verbose && !terminal)
        say("Loading data...");
    SLoadOptions loadOptions = LoadOptionsOf(options.inputs);
    loadOptions.jobs = options.jobs;
    SLoadReport report;
    std::optional<CProbeTable> loaded = LoadProbeTable(options.inputs.files, loadOptions, &report);
    if (!loaded) {
        std::fprintf(err, "Error: %s\n", LoadFailureMessage(report, options.input).c_str());
        return kExitFailed;
    }
    auto table = std::make_shared<CProbeTable>(std::move(*loaded));
    loaded.reset();
    if (verbose)
        say(LoadedText(*table, report));
    // A table without probes is an error here: a pipeline would go on with
    // empty files (the other warnings may say why it has none).
    const bool noProbes = table->m_nProbes == 0;
    for (const std::string& warning : LoadWarningTexts(report))
        if (!(noProbes && warning == kNoProbesText))
            say("Warning: " + warning);
    if (noProbes) {
        say(std::string("Error: ") + kNoProbesText);
        return kExitFailed;
    }

    // A missing output folder is made (with the folders above it), as a
    // workflow that names a fresh folder expects.
    if (!options.outputDir.empty()) {
        const std::string why = MakeFolder(options.outputDir);
        if (!why.empty()) {
            std::fprintf(err, "Error: --output-dir %s: the folder cannot be made: %s\n",
                         options.outputDir.c_str(), why.c_str());
            return kExitFailed;
        }
    }
    const SOutputPaths paths = InputOutputPaths(options.inputs, options.outputDir);

    CCalculateRun run;
    run.m_nJobs = options.jobs;
    run.m_strInputFile = options.input;
    run.m_inputFiles = options.inputs.files;
    const auto start = Clock::now();
    auto savingStart = start;
    const int samples = table->m_nSamples;
    run.m_onStatus = [&](const std::string& text) {
        if (text == "Saving levelmaps...") {
            savingStart = Clock::now();
            HoldForTests();
        }
        if (!verbose)
            return;
        if (!terminal)
            say(text);
        else if (text == "Saving levelmaps..." || text == "Done")
            say(text);
    };
    run.m_onProgress = [&](long long done, long long total, int samplesDone) {
        if (!verbose || !terminal || total <= 0)
            return;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double fraction = static_cast<double>(done) / static_cast<double>(total);
        std::string line = "\r" + FormatIntText(samplesDone) + " of " + FormatIntText(samples) +
                           " samples done, " + ClockText(elapsed) + " elapsed";
        if (fraction > 0.0 && done < total)
            line += ", about " + ClockText(elapsed / fraction - elapsed) + " left";
        std::fprintf(err, "%s\033[K", line.c_str());
        std::fflush(err);
        lineOpen = true;
    };
    run.m_onWarning = [&](const std::string& text) { say("Warning: " + text); };
    run.m_onError = [&](const std::string& text) { say("Error: " + text); };

    std::unique_ptr<CLevelTable> result;
    const ERunOutcome outcome = run.Run(table, result, options.settings, paths);
    endProgressLine();
    if (options.timings) {
        const auto end = Clock::now();
        auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
        rusage ru{};
        getrusage(RUSAGE_SELF, &ru);
        std::fprintf(err,
                     "Timings: load %.3f s, segmentation %.3f s, writing %.3f s, peak memory "
                     "%.1f MiB\n",
                     seconds(start - loadStart), seconds(savingStart - start),
                     seconds(end - savingStart), static_cast<double>(ru.ru_maxrss) / 1024.0);
    }
    if (outcome != ERunOutcome::Done)
        return kExitFailed;
    // What was done about outliers, when the values were smoothed or the
    // user chose: a run note, with the count of values changed per sample.
    if (verbose && (run.m_outliers.applied || options.settings.outliers.mode != EOutlierMode::Auto))
        say(OutlierNote(run.m_outliers, table->m_sampleNames));
    if (verbose) {
        std::fprintf(err, "Wrote %s\nWrote %s\n", paths.intervalFile.c_str(),
                     paths.stepFile.c_str());
        if (options.settings.seg)
            std::fprintf(err, "Wrote %s\n", paths.segFile.c_str());
        if (options.settings.markers)
            std::fprintf(err, "Wrote %s\n", paths.markersFile.c_str());
        if (options.settings.summary)
            std::fprintf(err, "Wrote %s\n", paths.summaryFile.c_str());
        // The files for other tools, after those above.
        const size_t told = 2 + (options.settings.seg ? 1 : 0) +
                            (options.settings.markers ? 1 : 0) + (options.settings.summary ? 1 : 0);
        for (size_t i = told; i < run.m_writtenFiles.size(); ++i)
            std::fprintf(err, "Wrote %s\n", run.m_writtenFiles[i].c_str());
        // The sexes the calls guessed, where X or Y told them: each sample's
        // for a few samples, the counts for many.
        std::string sexes;
        int male = 0;
        int guessed = 0;
        constexpr size_t kNamed = 8;
        for (size_t s = 0; s < run.m_sexes.size(); ++s) {
            const SSampleSex& sex = run.m_sexes[s];
            if (!sex.guessed || (sex.xValues == 0 && sex.yValues == 0))
                continue;
            male += sex.sex == ESex::Male ? 1 : 0;
            ++guessed;
            if (run.m_sexes.size() <= kNamed) {
                char mean[64];
                std::snprintf(mean, sizeof mean, sex.xValues > 0 ? "X mean %.3f" : "Y mean %.3f",
                              sex.xValues > 0 ? sex.xMean : sex.yMean);
                sexes += std::string(guessed > 1 ? ", " : "") + table->m_sampleNames[s] + " " +
                         SexName(sex.sex) + " (" + mean + ")";
            }
        }
        if (guessed > 0 && run.m_sexes.size() > kNamed)
            sexes = std::to_string(guessed - male) + " female, " + std::to_string(male) + " male";
        if (guessed > 0)
            std::fprintf(err, "Sex for the calls, guessed from X and Y (--sample-sex): %s\n",
                         sexes.c_str());
        // The per-sample summary is printed after every run; the run has made
        // it already with --summary, and knows the noise estimates anyway.
        std::vector<SSampleSummary> summaries =
            options.settings.summary ? run.m_summaries
                                     : SummarizeSegments(result->Probes(), run.m_segments,
                                                         options.settings.threshold, run.m_noise);
        AddOutlierCounts(summaries, run.m_outliers);
        std::fputs(FormatSummaryTable(summaries).c_str(), out);
    }
    if (std::fflush(out) != 0) {
        std::fprintf(err, "Error: the summary could not be printed\n");
        return kExitFailed;
    }
    return kExitDone;
}

int Run(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    SCliOptions options;
    std::string error;
    if (!ParseCliOptions(args, &options, &error)) {
        std::fprintf(err, "levelmap-cli: %s\nTry 'levelmap-cli --help'.\n", error.c_str());
        return kExitUsage;
    }
    if (options.help) {
        std::fputs(CliUsage().c_str(), out);
        return kExitDone;
    }
    if (options.version) {
        std::fputs("levelmap-cli " LEVELMAP_VERSION "\n", out);
        return kExitDone;
    }
    if (options.plan)
        return RunPlan(options, out, err);
    if (options.each)
        return RunEach(options, out, err);
    return RunTable(options, out, err);
}

} // namespace

// What the exception that ended a run says in its "Error:" line.
static std::string FailureText(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an unexpected failure ended the run";
    }
}

int RunCliTable(const SCliOptions& options, std::FILE* out, std::FILE* err) {
    std::string what;
    try {
        return RunTable(options, out, err);
    } catch (...) {
        what = FailureText(std::current_exception());
    }
    std::fprintf(err, "Error: %s\n", what.c_str());
    return kExitFailed;
}

int RunLevelmapCli(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
    // Whatever goes wrong ends as a message and status 1, never an abort;
    // the run's files are abandoned on the way out, so the earlier ones stay.
    std::string what;
    try {
        return Run(args, out, err);
    } catch (...) {
        what = FailureText(std::current_exception());
    }
    // (A progress line may wait on a terminal.)
    std::fprintf(err, "%sError: %s\n", isatty(fileno(err)) != 0 ? "\n" : "", what.c_str());
    return kExitFailed;
}
