// The Calculate run: segments every sample of a loaded table and writes the
// interval file and the step-function file. Knows nothing of any window; the
// dialog and levelmap-cli both drive it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "analysis/CallSettings.h"
#include "analysis/Noise.h"
#include "analysis/Outliers.h"
#include "analysis/OutputPaths.h"
#include "analysis/RunSegment.h"
#include "analysis/Summary.h"

class CByteSink;
class CLevelTable;
class CProbeTable;
class CTableWriter;

// The most intervals found, and segments made, on one chromosome run of a
// sample unless the settings say otherwise.
inline constexpr int kDefaultMaxIntervals = 2000;

// The user's settings for one run.
struct SRunSettings {
    float threshold = 8.0f; // in units of the noise
    float minDiff = 0.1f;   // smallest level difference of a nested interval
    int penetrance = 1;     // the #Amp and #Del columns when exactly 1
    bool seg = false;       // also write the SEG file (SOutputPaths::segFile)
    bool markers = false;   // also write the markers file (SOutputPaths::markersFile)
    bool summary = false;   // also write the summary file (SOutputPaths::summaryFile)
    // The SEG file's seg.mean is the step function's level instead of the
    // segment's mean (levelmap-cli --seg-level).
    bool segLevel = false;
    // Segment with the reference interval scan; the files are the same.
    bool referenceScan = false;
    // The most intervals found, and segments made, on one chromosome run of
    // a sample (levelmap-cli --max-intervals); a run that would give more is
    // cut short, with a warning. Only what is found takes memory and time.
    int maxIntervals = kDefaultMaxIntervals;
    // Outlier smoothing of the values before they are segmented (Outliers.h);
    // by default the other tools' files are smoothed, a Levelmap table not.
    SOutlierSettings outliers;
    // The files other tools read (SOutputPaths): cnvkit segment tables
    // (one per sample), GATK copy-ratio segments (one per sample), the calls
    // as VCF and BED, and the gene table.
    bool cns = false;
    bool gatkSeg = false;
    bool vcf = false;
    bool bed = false;
    bool genes = false;
    // The genes of the gene table: a BED file of them; empty: the input's
    // gene column or probe names.
    std::string genesBed;
    // How segments are called (the summary and the files above).
    SCallSettings calls;
};

// The settings a new user starts with: threshold 8 and minDiff 10 hundredths,
// both as the stored settings give them (ValueFromHundredths), so a run with
// defaults matches one with the stored defaults to the bit; penetrance on.
SRunSettings DefaultRunSettings();

enum class ERunOutcome {
    Done,    // every file written completely and published
    Failed,  // an error was reported
    Stopped, // stopped on request; the earlier files are untouched
};

class CCalculateRun {
public:
    // The most segments and intervals one chromosome run may give, unless
    // the settings say otherwise (SRunSettings::maxIntervals).
    static constexpr int kMaxIntervals = kDefaultMaxIntervals;

    CCalculateRun();
    virtual ~CCalculateRun();

    // Texts of progress: "Processing: Sample %d Chr %d", "Saving levelmaps...",
    // "Done". With several jobs they may come from worker threads (never two
    // at once) and the Processing texts out of order; "Done" is last.
    std::function<void(const std::string&)> m_onStatus;
    // A failure: "Data not loaded", "Could not open output file", "Could not
    // save data"; for a file, a second line names it and says why
    // ("PATH: reason"). Called on the thread that called Run.
    std::function<void(const std::string&)> m_onError;
    // A result cut short or doubtful: chromosome runs whose intervals filled
    // the store or whose segments were cut at the settings' maxIntervals;
    // samples whose noise estimate is 0 or not finite. One call per kind,
    // after the segmentation, naming the count and the first few.
    std::function<void(const std::string&)> m_onWarning;
    // Progress: chromosome runs done of all runs of all samples, and the
    // samples finished so far (called as m_onStatus is; both counts only
    // grow).
    std::function<void(long long done, long long total, int samplesDone)> m_onProgress;
    // How an output file is opened: a sink that publishes only on Publish,
    // or null with *reason set. Empty means a CFileSink (tests inject
    // failures here).
    std::function<std::unique_ptr<CByteSink>(const std::string& path, std::string* reason)>
        m_openOutput;

    // Worker threads; 0 means one per core, and more than the cores are
    // lowered to their number. The files do not depend on it.
    int m_nJobs = 0;
    // The file the table was loaded from, when known: no output may be it.
    std::string m_strInputFile;
    // The other files the table was joined from, when several were: no
    // output may be any of them either.
    std::vector<std::string> m_inputFiles;
    // After a run with settings.summary: the summary of every sample.
    std::vector<SSampleSummary> m_summaries;
    // After a run that was not stopped: the noise estimate of every sample,
    // as the segmentation used it.
    std::vector<float> m_noise;
    // After a run that was not stopped: the sex of every sample as the calls
    // take it (given, or guessed from the X and Y means).
    std::vector<SSampleSex> m_sexes;
    // After a run that wrote its files: their paths, in the order they were
    // opened (the interval and step files first).
    std::vector<std::string> m_writtenFiles;
    // After a run that was not stopped: every segment of the step function,
    // in table order (sample by sample, run by run, probe by probe).
    std::vector<SRunSegment> m_segments;
    // After a run that was not stopped: whether its values were smoothed
    // before the segmentation, and how many changed in each sample.
    SOutlierReport m_outliers;

    // Runs on data: replaces *result by the table of levels, which shares
    // data's probe columns (and keeps data alive), and writes the interval
    // file, the step-function file and, when the settings ask, the SEG and
    // summary files. The step and SEG files are written from data's probe
    // columns and the levels; no copy of data is made. Every file is written
    // beside its destination and published only when all were written
    // completely, so a failed or stopped run leaves the earlier files as they
    // were. data may be null ("Data not loaded"; nothing else changes). When
    // the outputs cannot be opened, *result holds data's values as levels;
    // after a stop, the levels of the chromosome runs done and data's values
    // elsewhere. Exceptions (an allocation failure) pass to the caller, the
    // earlier files untouched. With neither an interval nor a step file in
    // paths the run writes no file at all: it keeps the result table,
    // m_noise, m_segments (and, when the settings ask, m_summaries) and ends
    // "Done" without "Saving levelmaps..."; the bindings run so.
    ERunOutcome Run(std::shared_ptr<const CProbeTable> data, std::unique_ptr<CLevelTable>& result,
                    const SRunSettings& settings, const SOutputPaths& paths);
    // The same for the interval and step files alone.
    ERunOutcome Run(std::shared_ptr<const CProbeTable> data, std::unique_ptr<CLevelTable>& result,
                    const SRunSettings& settings, const std::string& intervalFile,
                    const std::string& stepFile);

    // Asks a run in progress, or about to start, to stop at its next
    // chromosome run. Safe to call from any thread. The request holds until
    // ClearStop.
    void RequestStop() { m_bStop.store(true); }
    void ClearStop() { m_bStop.store(false); }

private:
    // The phases of Run, in order; each hands the next what it made.
    struct SOutputSet;
    struct SPlan;
    struct SSegmentation;
    bool OpenOutputs(const CProbeTable& data, const SRunSettings& settings,
                     const SOutputPaths& paths, SOutputSet& outputs);
    static SPlan PlanTasks(const CProbeTable& data, int threads);
    void Segment(const CProbeTable& data, const SRunSettings& settings, const SPlan& plan, int jobs,
                 SSegmentation& seg);
    static std::unique_ptr<CLevelTable> GatherResult(std::shared_ptr<const CProbeTable> data,
                                                     const SPlan& plan, SSegmentation& seg);
    void KeepResults(const CLevelTable& levels, const SRunSettings& settings, SSegmentation& seg);
    void WriteOutputs(const CLevelTable& levels, const SRunSettings& settings, const SPlan& plan,
                      int threads, SOutputSet& outputs);
    bool PublishOutputs(SOutputSet& outputs);

    void Status(const std::string& text);
    void Warning(const std::string& text);
    void Error(const std::string& text);
    bool OpenOutput(const std::string& path, CTableWriter& writer);

    std::atomic<bool> m_bStop{false};
    std::mutex m_callbackMutex;
};

// "Processing: Sample %d Chr %d" for 1-based sample and chromosome.
std::string ProcessingStatus(int sampleNumber, int chromosome);

// The SEG file's header line (no line feed).
extern const char* const kSegHeader;
// The markers file's header line (no line feed).
extern const char* const kMarkersHeader;
