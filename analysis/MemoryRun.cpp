#include "analysis/MemoryRun.h"

#include "data/LevelTable.h"
#include "data/ProbeTable.h"

SKeptRun RunAndKeep(std::shared_ptr<const CProbeTable> table, const SRunSettings& settings,
                    int jobs, const SOutputPaths& paths, const std::string& inputFile,
                    const std::atomic<bool>* stop) {
    SKeptRun kept;
    CCalculateRun run;
    run.m_nJobs = jobs;
    run.m_strInputFile = inputFile;
    // The run calls back from its threads one at a time.
    run.m_onWarning = [&](const std::string& text) { kept.warnings.push_back(text); };
    run.m_onError = [&](const std::string& text) { kept.error = text; };
    if (stop != nullptr) {
        // The run tells its progress after every chromosome run; a stop
        // asked for before it is seen at the first.
        run.m_onProgress = [&run, stop](long long, long long, int) {
            if (stop->load())
                run.RequestStop();
        };
        if (stop->load())
            run.RequestStop();
    }
    kept.outcome = run.Run(std::move(table), kept.levels, settings, paths);
    kept.segments = std::move(run.m_segments);
    kept.noise = std::move(run.m_noise);
    return kept;
}
