#include "analysis/CalculateRun.h"
#include "analysis/Noise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <exception>
#include <limits>
#include <mutex>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "analysis/Calls.h"
#include "analysis/Noise.h"
#include "analysis/Parameters.h"
#include "analysis/PeerFiles.h"
#include "analysis/RunLines.h"
#include "analysis/RunWarnings.h"
#include "data/FileSink.h"
#include "data/LevelTable.h"
#include "data/NumberFormat.h"
#include "data/OutputLock.h"
#include "data/ProbeTable.h"
#include "data/TableWriter.h"
#include "engine/HugePages.h"
#include "engine/Segmenter.h"
#include "engine/Threads.h"

namespace {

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
        // Every input is checked, not the first only: a run must never
        // replace a file it read.
        auto isInput = [&](const std::string& input) {
            struct stat in {};
            return !input.empty() && ::stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev &&
                   in.st_ino == out.st_ino;
        };
        if (isInput(m_strInputFile) ||
            std::any_of(m_inputFiles.begin(), m_inputFiles.end(), isInput))
            return refuse("this is the input file");
        // Only a file is written, or a standard stream named on purpose: a
        // FIFO would wait for a reader, and a device fails late or worse.
        if (S_ISDIR(out.st_mode))
            return refuse("the path is a folder");
        if (!S_ISREG(out.st_mode) && !IsStandardStreamPath(path)) {
            if (S_ISFIFO(out.st_mode) || S_ISSOCK(out.st_mode))
                return refuse("the path is a pipe (FIFO) or socket, not a file");
            return refuse("the path is a device, not a file (of the devices only /dev/stdout, "
                          "/dev/stderr and /dev/null are written)");
        }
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

ERunOutcome CCalculateRun::Run(std::shared_ptr<const CProbeTable> data,
                               std::unique_ptr<CLevelTable>& result, const SRunSettings& settings,
                               const std::string& intervalFile, const std::string& stepFile) {
    SOutputPaths paths;
    paths.intervalFile = intervalFile;
    paths.stepFile = stepFile;
    SRunSettings only = settings;
    only.seg = false;
    only.summary = false;
    return Run(std::move(data), result, only, paths);
}

// The files of one run, opened before the segmentation and published together
// at the end, under the lock of their stem (released last, after the files
// are published or their temporary files removed).
struct CCalculateRun::SOutputSet {
    COutputLock lock;
    CTableWriter intervals;
    CTableWriter steps;
    CTableWriter seg;
    CTableWriter markers;
    CTableWriter summary;
    // The files other tools read; the cnvkit and GATK segment tables one per
    // sample.
    std::deque<CTableWriter> cns;
    std::deque<CTableWriter> gatkSeg;
    std::vector<std::string> cnsPaths;
    std::vector<std::string> gatkSegPaths;
    CTableWriter vcf;
    CTableWriter bed;
    CTableWriter genes;
    std::vector<SGeneRegion> geneRegions;
    struct SOutput {
        const std::string* path;
        CTableWriter* writer;
    };
    // The files this run writes, in the order they are opened and published.
    std::vector<SOutput> list;
};

// What is segmented: the chromosome runs (the same for every sample) and the
// tasks, one per sample and run, in the order the threads take them.
struct CCalculateRun::SPlan {
    std::vector<SChromosomeRun> runs;
    std::vector<STask> tasks;
    size_t longest = 0; // probes of the longest run
    int samples = 0;
    size_t probes = 0;
    // The slot of a sample's run: tasks in table order, sample by sample.
    size_t Slot(int sample, int run) const {
        return static_cast<size_t>(sample) * runs.size() + static_cast<size_t>(run);
    }
};

// What the segmentation made.
struct CCalculateRun::SSegmentation {
    // The levels of every sample, sample by sample in table order: the block
    // the result table takes over. (A store block: it fills with huge pages,
    // and each entry is written once, by its run or, for a run not done, by
    // GatherResult, so it needs no clearing.)
    TStoreBlock<float> levels;
    // By slot: the run was segmented.
    std::vector<char> done;
    // By slot: the run's segments, in order.
    std::vector<std::vector<SRunSegment>> segments;
    // The noise estimate of every sample.
    std::vector<float> noise;
    // Whether the values are smoothed before they are segmented, and by slot
    // how many of the run's values changed.
    bool smoothed = false;
    std::vector<long long> changed;
    // The same by sample, when smoothed.
    std::vector<long long> sampleChanged;
};

ERunOutcome CCalculateRun::Run(std::shared_ptr<const CProbeTable> data,
                               std::unique_ptr<CLevelTable>& result, const SRunSettings& settings,
                               const SOutputPaths& paths) {
    if (data == nullptr) {
        Error("Data not loaded");
        return ERunOutcome::Failed;
    }
    m_summaries.clear();
    m_noise.clear();
    m_segments.clear();
    m_outliers = SOutlierReport{};
    m_sexes.clear();
    m_writtenFiles.clear();
    result.reset();

    // A run given neither an interval nor a step file writes nothing.
    const bool inMemory = paths.intervalFile.empty() && paths.stepFile.empty();
    SOutputSet outputs;
    if (!inMemory && !OpenOutputs(*data, settings, paths, outputs)) {
        // The result table holds the values, unsegmented.
        result = CLevelTable::OfValues(data);
        return ERunOutcome::Failed;
    }
    const int threads = JobThreads(m_nJobs);
    const SPlan plan = PlanTasks(*data, threads);
    // No more segmenting threads than tasks.
    const int jobs = static_cast<int>(std::clamp<size_t>(static_cast<size_t>(threads), 1,
                                                         std::max<size_t>(plan.tasks.size(), 1)));
    SSegmentation seg;
    Segment(*data, settings, plan, jobs, seg);
    result = GatherResult(data, plan, seg);
    if (m_bStop.load())
        return ERunOutcome::Stopped;

    KeepResults(*result, settings, seg);
    if (inMemory) {
        Status("Done");
        return ERunOutcome::Done;
    }
    Status("Saving levelmaps...");
    WriteOutputs(*result, settings, plan, threads, outputs);
    if (!PublishOutputs(outputs))
        return ERunOutcome::Failed;
    Status("Done");
    return ERunOutcome::Done;
}

// Opens every file of the run beside its destination; opening them first
// finds a wrong folder or a read-only file before the long computation.
bool CCalculateRun::OpenOutputs(const CProbeTable& data, const SRunSettings& settings,
                                const SOutputPaths& paths, SOutputSet& outputs) {
    outputs.list = {{&paths.intervalFile, &outputs.intervals}, {&paths.stepFile, &outputs.steps}};
    if (settings.seg)
        outputs.list.push_back({&paths.segFile, &outputs.seg});
    if (settings.markers)
        outputs.list.push_back({&paths.markersFile, &outputs.markers});
    if (settings.summary)
        outputs.list.push_back({&paths.summaryFile, &outputs.summary});
    // The one-sample tables: one file per sample when there are several.
    auto perSample = [&](const std::string& path, std::vector<std::string>& names,
                         std::deque<CTableWriter>& writers) {
        const size_t samples = data.m_sampleNames.size();
        names.clear();
        for (size_t s = 0; s < samples; ++s)
            names.push_back(samples == 1 ? path : SampleFilePath(path, data.m_sampleNames[s]));
        // Two samples whose names give one file name take their numbers.
        for (size_t s = 0; s < samples; ++s)
            if (std::count(names.begin(), names.end(), names[s]) > 1)
                names[s] = SampleFilePath(path, "S" + std::to_string(s + 1));
        writers.resize(samples);
        for (size_t s = 0; s < samples; ++s)
            outputs.list.push_back({&names[s], &writers[s]});
    };
    if (settings.cns)
        perSample(paths.cnsFile, outputs.cnsPaths, outputs.cns);
    if (settings.gatkSeg)
        perSample(paths.gatkSegFile, outputs.gatkSegPaths, outputs.gatkSeg);
    if (settings.vcf)
        outputs.list.push_back({&paths.vcfFile, &outputs.vcf});
    if (settings.bed)
        outputs.list.push_back({&paths.bedFile, &outputs.bed});
    if (settings.genes) {
        outputs.list.push_back({&paths.genesFile, &outputs.genes});
        if (!settings.genesBed.empty()) {
            std::string why;
            if (!ReadGeneBed(settings.genesBed, &outputs.geneRegions, &why)) {
                Error("Could not read the genes\n" + why);
                return false;
            }
        }
    }
    // One run at a time on a set of outputs; a second one fails at once.
    const std::string stem = OutputStem(paths);
    std::string reason;
    // Every folder is locked (/dev/shm as any other); only a step file sent
    // to a named stream has no folder of its own to lock.
    if (!IsNamedStreamPath(paths.stepFile)) {
        switch (outputs.lock.Lock(OutputLockPath(stem), &reason)) {
        case COutputLock::EResult::Locked:
            break;
        case COutputLock::EResult::Busy:
            Error("another Levelmap run is writing " + stem + ".*");
            return false;
        case COutputLock::EResult::Failed:
            Error("Could not open output file\n" + paths.stepFile + ": " + reason);
            return false;
        }
    }
    for (const SOutputSet::SOutput& o : outputs.list)
        if (!OpenOutput(*o.path, *o.writer))
            return false;
    return true;
}

CCalculateRun::SPlan CCalculateRun::PlanTasks(const CProbeTable& data, int threads) {
    SPlan plan;
    plan.runs = ChromosomeRuns(data);
    for (const SChromosomeRun& r : plan.runs)
        plan.longest =
            std::max(plan.longest, static_cast<size_t>(std::max(r.last - r.first + 1, 0)));
    plan.samples = std::max(data.m_nSamples, 0);
    plan.probes = static_cast<size_t>(std::max(data.m_nProbes, 0));
    const int runCount = static_cast<int>(plan.runs.size());

    // The tasks in table order: sample by sample, run by run.
    plan.tasks.reserve(static_cast<size_t>(plan.samples) * plan.runs.size());
    for (int s = 0; s < plan.samples; ++s)
        for (int r = 0; r < runCount; ++r)
            plan.tasks.push_back({s, r});
    if (threads > 1) {
        // Largest runs first, so that the last tasks are short and every
        // thread stays busy to the end, even with one sample.
        std::stable_sort(plan.tasks.begin(), plan.tasks.end(), [&](const STask& a, const STask& b) {
            const SChromosomeRun& ra = plan.runs[static_cast<size_t>(a.run)];
            const SChromosomeRun& rb = plan.runs[static_cast<size_t>(b.run)];
            return ra.last - ra.first > rb.last - rb.first;
        });
    }
    return plan;
}

// Segments every task on jobs threads (the calling one among them): the
// noise of a sample is estimated by its first task, and each task leaves its
// levels and segments in its slot of seg. Stops early on a stop request;
// an exception of any thread (an allocation failure) stops the others and
// passes to the caller.
// (Long: one worker body shared by every thread, whose steps share its
// per-thread buffers; split, they would pass a dozen references around.)
void CCalculateRun::Segment(const CProbeTable& data, const SRunSettings& settings,
                            const SPlan& plan, int jobs, SSegmentation& seg) {
    const size_t slots = plan.tasks.size();
    seg.levels =
        MakeStoreBlock<float>(std::max<size_t>(static_cast<size_t>(plan.samples) * plan.probes, 1));
    seg.done.assign(slots, 0);
    seg.segments.assign(slots, {});
    seg.noise.assign(static_cast<size_t>(plan.samples), 0.0f);
    seg.smoothed = OutliersApply(settings.outliers, data.m_format);
    seg.changed.assign(slots, 0);

    // The noise is estimated for a group of samples at once (each walk over
    // the table serves the whole group), by the first task of any of them.
    constexpr int kNoiseGroup = 8;
    std::vector<std::once_flag> noiseOnce(
        static_cast<size_t>((plan.samples + kNoiseGroup - 1) / kNoiseGroup));
    std::vector<int> runsLeft(static_cast<size_t>(plan.samples),
                              static_cast<int>(plan.runs.size()));
    const long long totalRuns = static_cast<long long>(slots);
    long long runsDone = 0;
    int samplesDone = 0;
    std::atomic<size_t> nextTask{0};
    std::atomic<bool> failed{false};

    // What the segmentation finds doubtful, one list per kind, told once per
    // kind at the end (a table of 5,000 flat samples gives one warning).
    SSegmentNotes notes;
    std::mutex notesMutex;

    auto estimateNoise = [&](int group) {
        const int first = group * kNoiseGroup;
        const int count = std::min(kNoiseGroup, plan.samples - first);
        EstimateNoiseOfSamples(data, first, count, seg.noise.data() + first);
        for (int s = first; s < first + count; ++s) {
            const float n = seg.noise[static_cast<size_t>(s)];
            if (n == 0.0f || !std::isfinite(n)) {
                std::lock_guard<std::mutex> lock(notesMutex);
                (n == 0.0f ? notes.zeroNoise : notes.badNoise).push_back({s, 0});
            }
        }
    };

    auto work = [&]() {
        std::vector<double> profile;
        ResizeWorkArray(profile, plan.longest);
        // By position of the run: the value is measured (the flags of the
        // table, gathered with the values, for the segments' means).
        std::vector<std::uint8_t> measuredAt;
        ResizeWorkArray(measuredAt, plan.longest);
        // The run's segments; like the engine's store, it grows with what
        // is found, whatever the cap.
        std::vector<CInterval> found;
        // Kept from task to task, so that its working memory is reused.
        CSegmenter segmenter;
        SOutlierWork outlierWork;
        for (;;) {
            const size_t t = nextTask.fetch_add(1);
            if (t >= slots || m_bStop.load() || failed.load())
                return;
            const int s = plan.tasks[t].sample;
            const size_t si = static_cast<size_t>(s);
            const SChromosomeRun& run = plan.runs[static_cast<size_t>(plan.tasks[t].run)];
            std::call_once(noiseOnce[si / kNoiseGroup], estimateNoise,
                           static_cast<int>(si / kNoiseGroup));
            const size_t slot = plan.Slot(s, plan.tasks[t].run);
            Status(ProcessingStatus(s + 1, run.chromosome));
            const int n = std::max(run.last - run.first + 1, 0);
            const float sampleNoise = seg.noise[si];
            const SSegmentParams params{static_cast<double>(settings.threshold),
                                        static_cast<double>(sampleNoise),
                                        static_cast<double>(settings.minDiff)};
            SSegmentReport report;
            found.clear();
            // The run's working values: those segmented, and those the
            // segments' means are taken of.
            for (int k = 0; k < n; ++k) {
                const CProbe& probe = *data.m_probes[static_cast<size_t>(run.first + k)];
                const std::uint8_t measured = probe.m_valid[si] != 0 ? 1 : 0;
                measuredAt[static_cast<size_t>(k)] = measured;
                profile[static_cast<size_t>(k)] =
                    measured != 0 ? static_cast<double>(probe.m_values[si]) : kMissingValue;
            }
            // The working copy is smoothed; the loaded table is not.
            if (seg.smoothed)
                seg.changed[slot] = SmoothOutliers(profile.data(), n, kMissingValue,
                                                   static_cast<double>(sampleNoise),
                                                   settings.outliers, outlierWork);
            if (!std::isfinite(sampleNoise)) {
                // No interval can pass, and the scan would creep for hours:
                // the levels it would give are 0, one segment over the run.
                if (n > 0)
                    found.push_back(CInterval{0, n - 1, 0, 0.0});
            } else if (n > 0) {
                report = SegmentProfileReport(
                    segmenter, profile.data(), n, params, found, settings.maxIntervals, nullptr,
                    settings.referenceScan ? EScanKernel::Reference : EScanKernel::Fast);
            }
            // The levels go straight from the segments into the result, in
            // one pass: each segment's level over its positions, in order (a
            // later segment over an earlier one), and 0 where no segment
            // lies (a run whose segments were cut short).
            float* runLevels = seg.levels.get() + si * plan.probes + static_cast<size_t>(run.first);
            bool tiled = !found.empty() && found.front().begin == 0 && found.back().end == n - 1;
            for (size_t g = 1; tiled && g < found.size(); ++g)
                tiled = found[g].begin == found[g - 1].end + 1;
            if (!tiled)
                std::fill(runLevels, runLevels + n, 0.0f);
            for (const CInterval& g : found)
                if (g.begin <= g.end)
                    std::fill(runLevels + g.begin, runLevels + g.end + 1,
                              static_cast<float>(g.level));
            std::vector<SRunSegment>& segments = seg.segments[slot];
            segments.reserve(found.size());
            for (const CInterval& g : found) {
                int measured = 0;
                double sum = 0.0;
                for (int k = g.begin; k <= g.end; ++k) {
                    if (measuredAt[static_cast<size_t>(k)] != 0) {
                        ++measured;
                        sum += profile[static_cast<size_t>(k)];
                    }
                }
                const double mean =
                    measured > 0 ? sum / measured : std::numeric_limits<double>::quiet_NaN();
                segments.push_back({s, plan.tasks[t].run, run.first + g.begin, run.first + g.end,
                                    measured, g.level, mean});
            }
            if (report.storeFull || report.segmentsCut) {
                std::lock_guard<std::mutex> lock(notesMutex);
                if (report.storeFull)
                    notes.storeFull.push_back({s, plan.tasks[t].run});
                if (report.segmentsCut)
                    notes.segmentsCut.push_back({s, plan.tasks[t].run});
            }
            // The counts change under the callback lock, so every report
            // sees them grow.
            std::lock_guard<std::mutex> lock(m_callbackMutex);
            ++runsDone;
            seg.done[slot] = 1;
            if (--runsLeft[si] == 0)
                ++samplesDone;
            if (m_onProgress)
                m_onProgress(runsDone, totalRuns, samplesDone);
        }
    };
    // The calling thread works too; a failure stops the others at their next
    // task and passes on once all have ended.
    RunOnThreads(
        jobs, [&](int) { work(); }, [&] { failed.store(true); });
    if (seg.smoothed) {
        seg.sampleChanged.assign(static_cast<size_t>(plan.samples), 0);
        for (size_t slot = 0; slot < slots; ++slot)
            seg.sampleChanged[slot / plan.runs.size()] += seg.changed[slot];
    }
    TellSegmentNotes(data, plan.runs, settings.maxIntervals, notes,
                     [this](const std::string& text) { Warning(text); });
}

// The result table: the levels of every finished run (all of them unless the
// run was stopped) and the loaded values elsewhere. It takes over the levels
// block and shares the loaded table's probe columns, so nothing is copied.
std::unique_ptr<CLevelTable> CCalculateRun::GatherResult(std::shared_ptr<const CProbeTable> data,
                                                         const SPlan& plan, SSegmentation& seg) {
    const size_t runCount = plan.runs.size();
    for (size_t slot = 0; slot < seg.done.size(); ++slot) {
        if (seg.done[slot] != 0)
            continue;
        const size_t si = slot / runCount;
        const SChromosomeRun& run = plan.runs[slot % runCount];
        for (int p = run.first; p <= run.last; ++p)
            seg.levels[si * plan.probes + static_cast<size_t>(p)] =
                data->m_probes[static_cast<size_t>(p)]->m_values[si];
    }
    return std::make_unique<CLevelTable>(std::move(data), std::move(seg.levels));
}

// Keeps the noise estimates, the summaries (when the settings ask) and the
// segments for the caller.
void CCalculateRun::KeepResults(const CLevelTable& levels, const SRunSettings& settings,
                                SSegmentation& seg) {
    m_noise = seg.noise;
    m_outliers.applied = seg.smoothed;
    m_outliers.settings = settings.outliers;
    if (seg.smoothed)
        m_outliers.changed = seg.sampleChanged;
    size_t total = 0;
    for (const std::vector<SRunSegment>& segments : seg.segments)
        total += segments.size();
    m_segments.reserve(total);
    for (const std::vector<SRunSegment>& segments : seg.segments)
        m_segments.insert(m_segments.end(), segments.begin(), segments.end());
    // m_segments now holds them all, in slot order; the summary and the
    // files are made from there.
    seg.segments = {};
    // The summary takes the noise estimates the segmentation used.
    if (settings.summary)
        m_summaries = SummarizeSegments(levels.Probes(), m_segments, settings.threshold, m_noise);
    AddOutlierCounts(m_summaries, m_outliers);
    // The calls of each sample's segments, and its sex as they take it.
    const CCaller caller(settings.calls, levels.Probes(), ChromosomeRuns(levels.Probes()),
                         m_segments);
    for (int s = 0; s < levels.Probes().m_nSamples; ++s)
        m_sexes.push_back(caller.Sex(s));
    if (settings.summary)
        AddCallsToSummaries(caller, m_segments, m_summaries);
}

// Writes every file of the run; nothing is published yet.
void CCalculateRun::WriteOutputs(const CLevelTable& levels, const SRunSettings& settings,
                                 const SPlan& plan, int threads, SOutputSet& outputs) {
    const CProbeTable& data = levels.Probes();
    // The lines in table order: sample by sample, run by run.
    outputs.intervals.WriteLine("Sample\tChr\tBeg\tEnd\tProbes\tLevel");
    // Lines gather in text and go out whenever it holds kFlushBytes.
    constexpr size_t kFlushBytes = 64 * 1024;
    std::string text;
    for (const SRunSegment& g : m_segments) {
        if (g.level < 0.0 || g.level > 0.0)
            AppendIntervalLine(text, g.sample + 1, plan.runs[static_cast<size_t>(g.run)].chromosome,
                               data.m_probes[static_cast<size_t>(g.first)]->m_nPos,
                               data.m_probes[static_cast<size_t>(g.last)]->m_nPos,
                               g.last - g.first + 1, g.level);
        if (text.size() >= kFlushBytes) {
            outputs.intervals.WriteText(text);
            text.clear();
        }
    }
    outputs.intervals.WriteText(text);
    text.clear();
    levels.WriteStepFile(outputs.steps, settings.penetrance == 1, threads);
    if (settings.seg) {
        outputs.seg.WriteLine(kSegHeader);
        int namedChromosome = 0;
        std::string chromosomeName;
        for (const SRunSegment& g : m_segments) {
            // A segment of bins ends where its last bin ends.
            const int chromosome = plan.runs[static_cast<size_t>(g.run)].chromosome;
            if (chromosome != namedChromosome || chromosomeName.empty()) {
                namedChromosome = chromosome;
                chromosomeName = data.ChromosomeName(chromosome);
            }
            AppendSegLine(text, data.m_sampleNames[static_cast<size_t>(g.sample)], chromosomeName,
                          data.m_probes[static_cast<size_t>(g.first)]->m_nPos,
                          data.EndPosition(static_cast<size_t>(g.last)), g.measured,
                          settings.segLevel ? g.level : g.mean);
            if (text.size() >= kFlushBytes) {
                outputs.seg.WriteText(text);
                text.clear();
            }
        }
        outputs.seg.WriteText(text);
    }
    if (settings.markers)
        WriteMarkers(data, outputs.markers);
    if (settings.summary)
        WriteSummaryFile(outputs.summary, m_summaries);
    if (settings.cns || settings.gatkSeg || settings.vcf || settings.bed || settings.genes) {
        const CCaller caller(settings.calls, data, plan.runs, m_segments);
        const SPeerData peer{data, plan.runs, m_segments, caller};
        for (size_t s = 0; s < outputs.cns.size(); ++s)
            WriteCnsFile(outputs.cns[s], peer, static_cast<int>(s));
        for (size_t s = 0; s < outputs.gatkSeg.size(); ++s)
            WriteGatkSegFile(outputs.gatkSeg[s], peer, static_cast<int>(s));
        if (settings.vcf)
            WriteVcfFile(outputs.vcf, peer);
        if (settings.bed)
            WriteBedFile(outputs.bed, peer);
        if (settings.genes)
            WriteGenesFile(outputs.genes, peer,
                           settings.genesBed.empty() ? nullptr : &outputs.geneRegions);
    }
}

// Finishes every file, then puts them all in place; a failure names its file.
bool CCalculateRun::PublishOutputs(SOutputSet& outputs) {
    for (const SOutputSet::SOutput& o : outputs.list) {
        if (!o.writer->Finish()) {
            Error("Could not save data\n" + *o.path + ": " + o.writer->Reason());
            return false;
        }
    }
    for (const SOutputSet::SOutput& o : outputs.list) {
        if (!o.writer->Commit()) {
            Error("Could not save data\n" + *o.path + ": " + o.writer->Reason());
            return false;
        }
    }
    for (const SOutputSet::SOutput& o : outputs.list)
        m_writtenFiles.push_back(*o.path);
    return true;
}
