#include "cli/EachRun.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "analysis/OutputPaths.h"
#include "cli/CliMain.h"
#include "cli/CliOptions.h"
#include "cli/InputOptions.h"

namespace {

// What one table's run printed, and how it ended.
struct SEachResult {
    std::string out;
    std::string err;
    int status = kExitFailed;
    bool done = false;
};

// The text that fn wrote into a stream, or "" when the stream cannot be made.
template <class F> std::string Captured(F&& fn, int* status) {
    char* data = nullptr;
    size_t size = 0;
    std::FILE* f = ::open_memstream(&data, &size);
    if (f == nullptr) {
        *status = kExitFailed;
        return "Error: no memory for the run's messages\n";
    }
    *status = fn(f);
    std::fclose(f);
    std::string text(data, size);
    std::free(data);
    return text;
}

// The first "Error: ..." line of a run's messages, for the one-line report.
std::string FirstError(const std::string& messages) {
    size_t at = 0;
    while (at < messages.size()) {
        size_t end = messages.find('\n', at);
        if (end == std::string::npos)
            end = messages.size();
        if (messages.compare(at, 6, "Error:") == 0)
            return messages.substr(at, end - at);
        at = end + 1;
    }
    return "Error: the run failed";
}

// Writes text as the whole of the file at path. False with *reason set when
// it cannot be made or written.
bool WriteLog(const std::string& path, const std::string& text, std::string* reason) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) {
        *reason = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const int saved = errno;
    if (std::fclose(f) != 0 || !written) {
        *reason = std::strerror(written ? errno : saved);
        return false;
    }
    return true;
}

std::string GroupText(const std::vector<std::string>& group) {
    std::string text;
    for (const std::string& f : group)
        text += (text.empty() ? "" : " + ") + f;
    return text;
}

} // namespace

bool SplitEachGroups(const std::vector<std::string>& operands,
                     std::vector<std::vector<std::string>>* groups, std::string* error) {
    groups->clear();
    bool join = false;
    for (size_t i = 0; i < operands.size(); ++i) {
        if (operands[i] == "+") {
            if (groups->empty() || join || i + 1 == operands.size()) {
                *error = "--each: a '+' must stand between two files (a file named '+' is "
                         "given as ./+)";
                return false;
            }
            join = true;
            continue;
        }
        if (join)
            groups->back().push_back(operands[i]);
        else
            groups->push_back({operands[i]});
        join = false;
    }
    return true;
}

// (Long: the batch's steps in the order they run: groups, clashing outputs,
// memory, log folder, the runs; each may end the batch with its own message.)
int RunEach(const SCliOptions& options, std::FILE* out, std::FILE* err) {
    std::vector<std::vector<std::string>> groups;
    std::string error;
    if (!SplitEachGroups(options.inputs.files, &groups, &error)) {
        std::fprintf(err, "levelmap-cli: %s\nTry 'levelmap-cli --help'.\n", error.c_str());
        return kExitUsage;
    }
    // Two tables that would write the same files are refused before any runs.
    std::vector<std::string> stems(groups.size());
    std::map<std::string, size_t> byStem;
    for (size_t g = 0; g < groups.size(); ++g) {
        SInputOptions inputs = options.inputs;
        inputs.files = groups[g];
        stems[g] = OutputStem(InputOutputPaths(inputs, options.outputDir));
        const auto [it, added] = byStem.emplace(stems[g], g);
        if (!added) {
            std::fprintf(err,
                         "levelmap-cli: --each: %s and %s would both write %s.*\nTry "
                         "'levelmap-cli --help'.\n",
                         GroupText(groups[it->second]).c_str(), GroupText(groups[g]).c_str(),
                         stems[g].c_str());
            return kExitUsage;
        }
    }

    // Many tables one after another: the memory a table frees is kept for
    // the next instead of being handed back to the system and cleared again
    // page by page (for 2,000 small tables that halves the CPU time). Blocks
    // from 32 MiB on are still mapped and returned on their own, and at most
    // 64 MiB is kept free, so a batch peaks where its largest tables do.
    if (groups.size() > 1) {
        ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
        ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
    }

    // A missing log folder is made as the output folder is; one that cannot
    // be made fails the run before any table is run, rather than every
    // table after its files are written.
    if (!options.logDir.empty()) {
        const std::string why = MakeFolder(options.logDir);
        if (!why.empty()) {
            std::fprintf(err, "Error: --log-dir %s: the folder cannot be made: %s\n",
                         options.logDir.c_str(), why.c_str());
            return kExitFailed;
        }
    }

    // Up to --jobs tables at a time, the threads shared among them.
    const int cores = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    const int threads = options.jobs > 0 ? options.jobs : cores;
    const int workers = static_cast<int>(
        std::min<size_t>(static_cast<size_t>(threads), std::max<size_t>(groups.size(), 1)));
    const int jobsPerTable = std::max(1, threads / std::max(workers, 1));

    std::vector<SEachResult> results(groups.size());
    std::mutex lock;
    size_t nextPrint = 0;
    int failures = 0;
    std::vector<std::string> failedNames;
    bool printFailed = false;

    // Prints the finished results in the order of the tables (under lock).
    auto printReady = [&]() {
        while (nextPrint < results.size() && results[nextPrint].done) {
            SEachResult& r = results[nextPrint];
            const std::string& name = GroupText(groups[nextPrint]);
            if (!options.logDir.empty()) {
                std::string reason;
                const std::string base = stems[nextPrint].substr(stems[nextPrint].rfind('/') + 1);
                const std::string log = options.logDir + "/" + base + ".log";
                if (!WriteLog(log, r.err, &reason)) {
                    r.err += "Error: the log " + log + " could not be written: " + reason + "\n";
                    r.status = kExitFailed;
                }
                const std::string line = r.status == kExitDone
                                             ? name + ": done\n"
                                             : name + ": failed: " + FirstError(r.err) + "\n";
                std::fputs(line.c_str(), err);
            } else {
                if (groups.size() > 1)
                    std::fprintf(err, "==> %s <==\n", name.c_str());
                std::fputs(r.err.c_str(), err);
            }
            if (!r.out.empty()) {
                if (groups.size() > 1)
                    std::fprintf(out, "==> %s <==\n", name.c_str());
                if (std::fputs(r.out.c_str(), out) < 0)
                    printFailed = true;
            }
            if (r.status != kExitDone) {
                ++failures;
                failedNames.push_back(name);
            }
            std::fflush(err);
            std::string().swap(r.out);
            std::string().swap(r.err);
            ++nextPrint;
        }
    };

    std::atomic<size_t> next{0};
    auto work = [&]() {
        for (;;) {
            const size_t g = next.fetch_add(1);
            if (g >= groups.size())
                return;
            SCliOptions one = options;
            one.each = false;
            one.logDir.clear();
            one.inputs.files = groups[g];
            one.input = groups[g].front();
            one.jobs = jobsPerTable;
            SEachResult r;
            int status = kExitFailed;
            r.err = Captured(
                [&](std::FILE* e) {
                    int outStatus = kExitFailed;
                    r.out =
                        Captured([&](std::FILE* o) { return RunCliTable(one, o, e); }, &outStatus);
                    return outStatus;
                },
                &status);
            r.status = status;
            r.done = true;
            std::lock_guard<std::mutex> hold(lock);
            results[g] = std::move(r);
            printReady();
        }
    };
    std::vector<std::thread> pool;
    for (int w = 1; w < workers; ++w)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();

    if (failures > 0) {
        std::string names;
        for (size_t i = 0; i < failedNames.size() && i < 5; ++i)
            names += (i ? ", " : "") + failedNames[i];
        if (failedNames.size() > 5)
            names += ", ...";
        std::fprintf(err, "levelmap-cli: %d of %zu tables failed: %s\n", failures, groups.size(),
                     names.c_str());
    }
    if (std::fflush(out) != 0 || printFailed) {
        std::fprintf(err, "Error: the summary could not be printed\n");
        return kExitFailed;
    }
    return failures > 0 ? kExitFailed : kExitDone;
}
