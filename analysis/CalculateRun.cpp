#include "analysis/CalculateRun.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "data/ProbeTable.h"
#include "data/TableWriter.h"
#include "data/TextFile.h"
#include "engine/Segmenter.h"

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

} // namespace

std::string ProcessingStatus(int sampleNumber, int chromosome) {
    return "Processing: Sample " + FormatIntText(sampleNumber) + " Chr " +
           FormatIntText(chromosome);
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

ERunOutcome CCalculateRun::Run(const CProbeTable* data, std::unique_ptr<CProbeTable>& result,
                               const SRunSettings& settings, const std::string& intervalFile,
                               const std::string& stepFile) {
    if (data == nullptr) {
        Error("Data not loaded");
        return ERunOutcome::Failed;
    }
    result.reset();
    result = std::make_unique<CProbeTable>(*data);
    CProbeTable& levelsTable = *result;

    CTableWriter intervals;
    if (!intervals.Open(intervalFile)) {
        Error("Could not open output file");
        return ERunOutcome::Failed;
    }
    intervals.WriteLine("Sample\tChr\tBeg\tEnd\tProbes\tLevel");

    // The chromosome runs are the same for every sample.
    const std::vector<SChromosomeRun> runs = ChromosomeRuns(*data);
    size_t longest = 0;
    for (const SChromosomeRun& r : runs)
        longest = std::max(longest, static_cast<size_t>(r.last - r.first + 1));

    const int samples = data->m_nSamples;
    const long long totalRuns =
        static_cast<long long>(samples) * static_cast<long long>(runs.size());
    std::atomic<long long> runsDone{0};
    std::atomic<int> samplesDone{0};
    std::atomic<int> nextSample{0};
    // Each sample's interval lines, written in sample order at the end.
    std::vector<std::string> lines(static_cast<size_t>(samples > 0 ? samples : 0));

    auto worker = [&]() {
        std::vector<double> profile(longest);
        std::vector<double> levels(longest);
        std::vector<double> out(1 + 3 * static_cast<size_t>(kMaxIntervals));
        for (;;) {
            const int s = nextSample.fetch_add(1);
            if (s >= samples || m_bStop.load())
                return;
            const size_t si = static_cast<size_t>(s);
            const double params[3] = {static_cast<double>(settings.threshold),
                                      static_cast<double>(data->EstimateNoise(s)),
                                      static_cast<double>(settings.minDiff)};
            std::string& text = lines[si];
            for (const SChromosomeRun& run : runs) {
                if (m_bStop.load())
                    return;
                Status(ProcessingStatus(s + 1, run.chromosome));
                const int n = run.last - run.first + 1;
                for (int k = 0; k < n; ++k) {
                    const CProbe& probe = *data->m_probes[static_cast<size_t>(run.first + k)];
                    profile[static_cast<size_t>(k)] =
                        probe.m_valid[si] ? static_cast<double>(probe.m_values[si]) : kMissingValue;
                    levels[static_cast<size_t>(k)] = 0.0;
                }
                const SSegmentReport report = SegmentProfileReport(
                    profile.data(), n, params, out.data(), kMaxIntervals, levels.data(),
                    settings.referenceScan ? EScanKernel::Reference : EScanKernel::Fast);
                for (int k = 0; k < n; ++k)
                    levelsTable.m_probes[static_cast<size_t>(run.first + k)]->m_values[si] =
                        static_cast<float>(levels[static_cast<size_t>(k)]);
                const int count = static_cast<int>(out[0]);
                for (int i = 0; i < count; ++i) {
                    const int b = static_cast<int>(out[1 + 3 * i] + 0.1);
                    const int e = static_cast<int>(out[2 + 3 * i] + 0.1);
                    const double level = out[3 + 3 * i];
                    if (level < 0.0 || level > 0.0)
                        AppendIntervalLine(
                            text, s + 1, run.chromosome,
                            data->m_probes[static_cast<size_t>(run.first + b)]->m_nPos,
                            data->m_probes[static_cast<size_t>(run.first + e)]->m_nPos, e - b + 1,
                            level);
                }
                if (report.storeFull || report.segmentsCut) {
                    const std::string where = "Sample " + FormatIntText(s + 1) + " Chr " +
                                              FormatIntText(run.chromosome) + ": ";
                    const std::string cap = FormatIntText(kMaxIntervals);
                    if (report.storeFull)
                        Warning(where + "more than " + cap +
                                " intervals were found; only the first " + cap + " were kept");
                    if (report.segmentsCut)
                        Warning(where + "the step function had more than " + cap +
                                " segments; it was cut at " + cap + " and the rest left at 0");
                }
                const long long done = runsDone.fetch_add(1) + 1;
                const int finished =
                    &run == &runs.back() ? samplesDone.fetch_add(1) + 1 : samplesDone.load();
                if (m_onProgress) {
                    std::lock_guard<std::mutex> lock(m_callbackMutex);
                    m_onProgress(done, totalRuns, finished);
                }
            }
        }
    };

    int jobs = m_nJobs > 0 ? m_nJobs : static_cast<int>(std::thread::hardware_concurrency());
    jobs = std::clamp(jobs, 1, std::max(1, samples));
    if (jobs == 1) {
        worker();
    } else {
        std::vector<std::thread> threads;
        threads.reserve(static_cast<size_t>(jobs));
        for (int j = 0; j < jobs; ++j)
            threads.emplace_back(worker);
        for (std::thread& t : threads)
            t.join();
    }
    if (m_bStop.load())
        return ERunOutcome::Stopped;

    for (const std::string& text : lines)
        intervals.m_file.Write(text);

    Status("Saving levelmaps...");
    const bool stepWritten = levelsTable.WriteStepFile(stepFile, settings.penetrance == 1);
    const bool intervalsWritten = intervals.Close();
    if (!stepWritten || !intervalsWritten) {
        Error("Could not save data");
        return ERunOutcome::Failed;
    }
    Status("Done");
    return ERunOutcome::Done;
}
