// The Calculate run: segments every sample of a loaded table and writes the
// interval file and the step-function file. Knows nothing of any window; the
// dialog and levelmap-cli both drive it.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class CProbeTable;

// The user's settings for one run.
struct SRunSettings {
    float threshold = 8.0f; // in units of the noise
    float minDiff = 0.1f;   // smallest level difference of a nested interval
    int penetrance = 1;     // the #Amp and #Del columns when exactly 1

    // Segment with the reference interval scan; the files are the same.
    bool referenceScan = false;
};

enum class ERunOutcome {
    Done,    // both files written completely
    Failed,  // an error was reported
    Stopped, // stopped on request; the files are incomplete
};

class CCalculateRun {
public:
    // The most segments and intervals one chromosome run may give.
    static constexpr int kMaxIntervals = 2000;

    CCalculateRun();
    virtual ~CCalculateRun();

    // Texts of progress: "Processing: Sample %d Chr %d", "Saving levelmaps...",
    // "Done". With several jobs they may come from worker threads (never two
    // at once) and the Processing texts out of order; "Done" is last.
    std::function<void(const std::string&)> m_onStatus;
    // A failure: "Data not loaded", "Could not open output file", "Could not
    // save data". Called on the thread that called Run.
    std::function<void(const std::string&)> m_onError;
    // A result cut short: a chromosome run whose intervals filled the store or
    // whose segments were cut at kMaxIntervals.
    std::function<void(const std::string&)> m_onWarning;
    // Progress: chromosome runs done of all runs of all samples, and the
    // samples finished so far (called as m_onStatus is).
    std::function<void(long long done, long long total, int samplesDone)> m_onProgress;

    // Worker threads; 0 means one per core. The files do not depend on it.
    int m_nJobs = 0;

    // Runs on data: replaces *result by a deep copy that receives the levels,
    // writes the interval file and then the step-function file. data may be
    // null ("Data not loaded"; nothing else changes).
    ERunOutcome Run(const CProbeTable* data, std::unique_ptr<CProbeTable>& result,
                    const SRunSettings& settings, const std::string& intervalFile,
                    const std::string& stepFile);

    // Asks a run in progress, or about to start, to stop at its next
    // chromosome run. Safe to call from any thread. The request holds until
    // ClearStop.
    void RequestStop() { m_bStop.store(true); }
    void ClearStop() { m_bStop.store(false); }

private:
    void Status(const std::string& text);
    void Warning(const std::string& text);
    void Error(const std::string& text);

    std::atomic<bool> m_bStop{false};
    std::mutex m_callbackMutex;
};

// "Processing: Sample %d Chr %d" for 1-based sample and chromosome.
std::string ProcessingStatus(int sampleNumber, int chromosome);
