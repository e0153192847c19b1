#include "analysis/CalculateRun.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "analysis/Parameters.h"
#include "data/ProbeTable.h"
#include "data/TableWriter.h"
#include "data/TextFile.h"
#include "engine/HugePages.h"
#include "engine/Segmenter.h"

const char* const kSegHeader = "ID\tchrom\tloc.start\tloc.end\tnum.mark\tseg.mean";

namespace {

// Appends one interval-file line, "%d\t%d\t%d\t%d\t%d\t%f".
void AppendIntervalLine(std::string& out, int sample, int chromosome, int beg, int end, int probes,
                        double level) {
    char buf[400];
    size_t n = 0;
    const int ints[5] = {sample, chromosome, beg, end, probes};
    for (int v : ints) {
        n += FormatInt(buf + n, v);
        buf[n++] = '\t';
    }
    n += FormatFixed(buf + n, level);
    buf[n++] = '\n';
    out.append(buf, n);
}

// Appends one SEG line: name, chromosome, first Pos and last end, measured
// probes, level ("%f").
void AppendSegLine(std::string& out, const std::string& name, int chromosome, int start, int end,
                   int measured, double level) {
    char buf[400];
    size_t n = 0;
    out += name;
    buf[n++] = '\t';
    const int ints[4] = {chromosome, start, end, measured};
    for (int v : ints) {
        n += FormatInt(buf + n, v);
        buf[n++] = '\t';
    }
    n += FormatFixed(buf + n, level);
    buf[n++] = '\n';
    out.append(buf, n);
}

// The threads of a run: jobs as asked (0: one per core), no more than the
// cores.
int RunThreads(int jobs) {
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    if (jobs <= 0)
        return std::max(cores, 1);
    return cores > 0 ? std::min(jobs, cores) : jobs;
}

// One unit of work: a chromosome run of one sample.
struct STask {
    int sample;
    int run;
};

} // namespace

std::string ProcessingStatus(int sampleNumber, int chromosome) {
    return "Processing: Sample " + FormatIntText(sampleNumber) + " Chr " +
           FormatIntText(chromosome);
}

SRunSettings DefaultRunSettings() {
    SRunSettings s;
    s.threshold = ValueFromHundredths(kDefaultThresholdHundredths);
    s.minDiff = ValueFromHundredths(kDefaultMinDiffHundredths);
    s.penetrance = 1;
    return s;
}

CCalculateRun::CCalculateRun() = default;
CCalculateRun::~CCalculateRun() = default;

void CCalculateRun::Status(const std::string& text) {
    if (m_onStatus) {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        m_onStatus(text);
    }
}

void CCalculateRun::Warning(const std::string& text) {
    if (m_onWarning) {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        m_onWarning(text);
    }
}

void CCalculateRun::Error(const std::string& text) {
    if (m_onError) {
        std::lock_guard<std::mutex> lock(m_callbackMutex);
        m_onError(text);
    }
}

bool CCalculateRun::OpenOutput(const std::string& path, CTableWriter& writer) {
    auto refuse = [&](const std::string& reason) {
        Error("Could not open output file\n" + path + ": " + reason);
        return false;
    };
    struct stat out {};
    if (::stat(path.c_str(), &out) == 0) {
        struct stat in {};
        if (!m_strInputFile.empty() && ::stat(m_strInputFile.c_str(), &in) == 0 &&
            in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            return refuse("this is the input file");
        // A file marked read-only is refused even where the user could
        // replace it (as root, or by renaming over it in a writable folder).
        if (S_ISREG(out.st_mode) && ((out.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ||
                                     ::access(path.c_str(), W_OK) != 0))
            return refuse("the file is read-only");
    }
    std::string reason;
    if (m_openOutput) {
        std::unique_ptr<CByteSink> sink = m_openOutput(path, &reason);
        if (sink == nullptr)
            return refuse(reason.empty() ? "it cannot be created" : reason);
        writer.Open(std::move(sink));
        return true;
    }
    if (!writer.Open(path, &reason))
        return refuse(reason);
    return true;
}

ERunOutcome CCalculateRun::Run(const CProbeTable* data, std::unique_ptr<CProbeTable>& result,
                               const SRunSettings& settings, const std::string& intervalFile,
                               const std::string& stepFile) {
    SOutputPaths paths;
    paths.intervalFile = intervalFile;
    paths.stepFile = stepFile;
    SRunSettings only = settings;
    only.seg = false;
    only.summary = false;
    return Run(data, result, only, paths);
}

ERunOutcome CCalculateRun::Run(const CProbeTable* data, std::unique_ptr<CProbeTable>& result,
                               const SRunSettings& settings, const SOutputPaths& paths) {
    if (data == nullptr) {
        Error("Data not loaded");
        return ERunOutcome::Failed;
    }
    m_summaries.clear();
    m_noise.clear();
    result.reset();

    // Every file is written beside its destination and published only when
    // all are complete; opening them first finds a wrong folder or a
    // read-only file before the long computation.
    CTableWriter intervals;
    CTableWriter steps;
    CTableWriter seg;
    CTableWriter summary;
    struct SOutput {
        const std::string* path;
        CTableWriter* writer;
    };
    std::vector<SOutput> outputs = {{&paths.intervalFile, &intervals}, {&paths.stepFile, &steps}};
    if (settings.seg)
        outputs.push_back({&paths.segFile, &seg});
    if (settings.summary)
        outputs.push_back({&paths.summaryFile, &summary});
    for (const SOutput& o : outputs)
        if (!OpenOutput(*o.path, *o.writer)) {
            // The result table is the fresh copy, unsegmented.
            result = std::make_unique<CProbeTable>(*data);
            return ERunOutcome::Failed;
        }

    // The chromosome runs are the same for every sample.
    const std::vector<SChromosomeRun> runs = ChromosomeRuns(*data);
    size_t longest = 0;
    for (const SChromosomeRun& r : runs)
        longest = std::max(longest, static_cast<size_t>(std::max(r.last - r.first + 1, 0)));

    const int samples = std::max(data->m_nSamples, 0);
    const int runCount = static_cast<int>(runs.size());
    const long long totalRuns = static_cast<long long>(samples) * runCount;

    // The tasks in table order: sample by sample, run by run.
    std::vector<STask> tasks;
    tasks.reserve(static_cast<size_t>(totalRuns));
    for (int s = 0; s < samples; ++s)
        for (int r = 0; r < runCount; ++r)
            tasks.push_back({s, r});

    const int runThreads = RunThreads(m_nJobs);
    // No more segmenting threads than tasks.
    const int jobs =
        static_cast<int>(std::clamp<long long>(runThreads, 1, std::max<long long>(totalRuns, 1)));
    if (jobs > 1) {
        // Largest runs first, so that the last tasks are short and every
        // thread stays busy to the end, even with one sample.
        std::stable_sort(tasks.begin(), tasks.end(), [&](const STask& a, const STask& b) {
            const SChromosomeRun& ra = runs[static_cast<size_t>(a.run)];
            const SChromosomeRun& rb = runs[static_cast<size_t>(b.run)];
            return ra.last - ra.first > rb.last - rb.first;
        });
    }

    // The levels of every sample, sample by sample in table order, until the
    // result table is made: it is copied from the input only once the
    // segmentation has ended and the threads' working memory is freed, which
    // keeps the peak memory of a large table down.
    const size_t probeCount = static_cast<size_t>(std::max(data->m_nProbes, 0));
    // (A store block: it fills with huge pages, and only the entries of
    // finished runs are ever read, so it needs no clearing.)
    TStoreBlock<float> sampleLevels =
        MakeStoreBlock<float>(std::max<size_t>(static_cast<size_t>(samples) * probeCount, 1));
    std::vector<char> runDone(tasks.size(), 0); // by slot: sample * runCount + run

    // Each task's interval and SEG lines, written in table order at the end.
    std::vector<std::string> intervalText(tasks.size());
    std::vector<std::string> segText(settings.seg ? tasks.size() : 0);
    // The noise of a sample is estimated once, by its first task.
    std::vector<std::once_flag> noiseOnce(static_cast<size_t>(samples));
    std::vector<float> noise(static_cast<size_t>(samples), 0.0f);
    std::vector<int> runsLeft(static_cast<size_t>(samples), runCount);
    long long runsDone = 0;
    int samplesDone = 0;
    std::atomic<size_t> nextTask{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex failureMutex;

    auto estimateNoise = [&](int s) {
        const float n = data->EstimateNoise(s);
        noise[static_cast<size_t>(s)] = n;
        const std::string who = "Sample " + FormatIntText(s + 1) + " (" +
                                data->m_sampleNames[static_cast<size_t>(s)] + "): ";
        if (n == 0.0f)
            Warning(who + "the noise estimate is 0; every deviation counts");
        else if (!std::isfinite(n))
            Warning(who + "the noise estimate is not finite; the sample was not segmented and "
                          "its levels are 0");
    };

    auto work = [&]() {
        std::vector<double> profile;
        std::vector<double> levels;
        ResizeWorkArray(profile, longest);
        ResizeWorkArray(levels, longest);
        std::vector<double> out(1 + 3 * static_cast<size_t>(kMaxIntervals));
        // Kept from task to task, so that its working memory is reused.
        CSegmenter segmenter;
        for (;;) {
            const size_t t = nextTask.fetch_add(1);
            if (t >= tasks.size() || m_bStop.load() || failed.load())
                return;
            const int s = tasks[t].sample;
            const size_t si = static_cast<size_t>(s);
            const SChromosomeRun& run = runs[static_cast<size_t>(tasks[t].run)];
            std::call_once(noiseOnce[si], estimateNoise, s);
            const size_t slot =
                si * static_cast<size_t>(runCount) + static_cast<size_t>(tasks[t].run);
            Status(ProcessingStatus(s + 1, run.chromosome));
            const int n = std::max(run.last - run.first + 1, 0);
            const float sampleNoise = noise[si];
            const double params[3] = {static_cast<double>(settings.threshold),
                                      static_cast<double>(sampleNoise),
                                      static_cast<double>(settings.minDiff)};
            int count = 0;
            SSegmentReport report;
            if (!std::isfinite(sampleNoise)) {
                // No interval can pass, and the scan would creep for hours:
                // the levels it would give are 0, one segment over the run.
                if (n > 0) {
                    count = 1;
                    out[1] = 0.0;
                    out[2] = n - 1;
                    out[3] = 0.0;
                }
                std::fill(levels.begin(), levels.begin() + n, 0.0);
            } else if (n > 0) {
                for (int k = 0; k < n; ++k) {
                    const CProbe& probe = *data->m_probes[static_cast<size_t>(run.first + k)];
                    profile[static_cast<size_t>(k)] =
                        probe.m_valid[si] ? static_cast<double>(probe.m_values[si]) : kMissingValue;
                    levels[static_cast<size_t>(k)] = 0.0;
                }
                report = SegmentProfileReport(
                    segmenter, profile.data(), n, params, out.data(), kMaxIntervals, levels.data(),
                    settings.referenceScan ? EScanKernel::Reference : EScanKernel::Fast);
                count = static_cast<int>(out[0]);
            }
            float* runLevels =
                sampleLevels.get() + si * probeCount + static_cast<size_t>(run.first);
            for (int k = 0; k < n; ++k)
                runLevels[k] = static_cast<float>(levels[static_cast<size_t>(k)]);
            std::string& text = intervalText[slot];
            for (int i = 0; i < count; ++i) {
                const int b = static_cast<int>(out[1 + 3 * i] + 0.1);
                const int e = static_cast<int>(out[2 + 3 * i] + 0.1);
                const double level = out[3 + 3 * i];
                const int begPos = data->m_probes[static_cast<size_t>(run.first + b)]->m_nPos;
                const int endPos = data->m_probes[static_cast<size_t>(run.first + e)]->m_nPos;
                if (level < 0.0 || level > 0.0)
                    AppendIntervalLine(text, s + 1, run.chromosome, begPos, endPos, e - b + 1,
                                       level);
                if (settings.seg) {
                    int measured = 0;
                    for (int k = b; k <= e; ++k)
                        measured +=
                            data->m_probes[static_cast<size_t>(run.first + k)]->m_valid[si] ? 1 : 0;
                    // A segment of bins ends where its last bin ends.
                    AppendSegLine(segText[slot], data->m_sampleNames[si], run.chromosome, begPos,
                                  data->EndPosition(static_cast<size_t>(run.first + e)), measured,
                                  level);
                }
            }
            if (report.storeFull || report.segmentsCut) {
                const std::string where = "Sample " + FormatIntText(s + 1) + " Chr " +
                                          FormatIntText(run.chromosome) + ": ";
                const std::string cap = FormatIntText(kMaxIntervals);
                if (report.storeFull)
                    Warning(where + "more than " + cap + " intervals were found; only the first " +
                            cap + " were kept");
                if (report.segmentsCut)
                    Warning(where + "the step function had more than " + cap +
                            " segments; it was cut at " + cap + " and the rest left at 0");
            }
            // The counts change under the callback lock, so every report
            // sees them grow.
            std::lock_guard<std::mutex> lock(m_callbackMutex);
            ++runsDone;
            runDone[slot] = 1;
            if (--runsLeft[si] == 0)
                ++samplesDone;
            if (m_onProgress)
                m_onProgress(runsDone, totalRuns, samplesDone);
        }
    };
    auto worker = [&]() {
        try {
            work();
        } catch (...) {
            std::lock_guard<std::mutex> lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
            failed.store(true);
        }
    };

    {
        // The calling thread works too; a thread that cannot be started
        // leaves its share to the others.
        std::vector<std::thread> threads;
        threads.reserve(static_cast<size_t>(jobs - 1));
        for (int j = 1; j < jobs; ++j) {
            try {
                threads.emplace_back(worker);
            } catch (const std::system_error&) {
                break;
            }
        }
        worker();
        for (std::thread& t : threads)
            t.join();
    }
    if (failure)
        std::rethrow_exception(failure);

    // The result table: the loaded values replaced by the levels of every
    // finished run (all of them unless the run was stopped).
    result = std::make_unique<CProbeTable>(*data);
    CProbeTable& levelsTable = *result;
    for (size_t slot = 0; slot < runDone.size(); ++slot) {
        if (runDone[slot] == 0)
            continue;
        const size_t si = slot / static_cast<size_t>(runCount);
        const SChromosomeRun& run = runs[slot % static_cast<size_t>(runCount)];
        for (int p = run.first; p <= run.last; ++p)
            levelsTable.m_probes[static_cast<size_t>(p)]->m_values[si] =
                sampleLevels[si * probeCount + static_cast<size_t>(p)];
    }
    sampleLevels.reset();
    if (m_bStop.load())
        return ERunOutcome::Stopped;

    Status("Saving levelmaps...");
    // The lines in table order: sample by sample, run by run.
    intervals.WriteLine("Sample\tChr\tBeg\tEnd\tProbes\tLevel");
    for (const std::string& text : intervalText)
        intervals.WriteText(text);
    levelsTable.WriteStepFile(steps, settings.penetrance == 1, runThreads);
    if (settings.seg) {
        seg.WriteLine(kSegHeader);
        for (const std::string& text : segText)
            seg.WriteText(text);
    }
    m_noise = noise;
    if (settings.summary) {
        // The summary takes the noise estimates the segmentation used.
        m_summaries = SummarizeSamples(*data, levelsTable, settings.threshold, &m_noise);
        WriteSummaryFile(summary, m_summaries);
    }
    for (const SOutput& o : outputs) {
        if (!o.writer->Finish()) {
            Error("Could not save data\n" + *o.path + ": " + o.writer->Reason());
            return ERunOutcome::Failed;
        }
    }
    for (const SOutput& o : outputs) {
        if (!o.writer->Commit()) {
            Error("Could not save data\n" + *o.path + ": " + o.writer->Reason());
            return ERunOutcome::Failed;
        }
    }
    Status("Done");
    return ERunOutcome::Done;
}
