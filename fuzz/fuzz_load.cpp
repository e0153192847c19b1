// libFuzzer target: loads the input bytes as an input table, words the load's
// report, and when the table is small runs a Calculate run on it, writing
// into a private temporary folder. Any crash, leak or sanitizer report is a
// fault.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <unistd.h>

#include "analysis/CalculateRun.h"
#include "data/LevelTable.h"
#include "data/ProbeTable.h"
#include "load/LoadProbeTable.h"
#include "load/LoadWarnings.h"

namespace {

// A Calculate run is worth its time on small tables only.
constexpr long long kMaxRunValues = 4000;

const std::string& Folder() {
    static const std::string folder = [] {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "levelmap-fuzz-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr)
            std::abort();
        return tmpl;
    }();
    return folder;
}

bool WriteBytes(const std::string& path, const std::uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    const std::string input = Folder() + "/input.txt";
    if (!WriteBytes(input, data, size))
        std::abort();
    SLoadOptions options;
    // Small enough that the line limit is reached too.
    options.maxLineLength = 2048;
    SLoadReport report;
    std::optional<CProbeTable> loaded = LoadProbeTable({input}, options, &report);
    const std::string reason = LoadErrorReason(report);
    if (loaded.has_value() != reason.empty())
        std::abort(); // a failed load always has a reason, a good one none
    if (!loaded)
        return 0;
    auto table = std::make_shared<CProbeTable>(std::move(*loaded));
    for (const std::string& text : LoadWarningTexts(report))
        if (text.empty())
            std::abort();
    if (static_cast<long long>(table->m_nProbes) * table->m_nSamples > kMaxRunValues)
        return 0;

    CCalculateRun run;
    run.m_nJobs = 1;
    std::unique_ptr<CLevelTable> result;
    const ERunOutcome outcome = run.Run(table, result, SRunSettings{}, Folder() + "/out.intrvl.txt",
                                        Folder() + "/out.step.txt");
    if (outcome == ERunOutcome::Done &&
        (result == nullptr || result->m_nProbes != table->m_nProbes))
        std::abort();
    return 0;
}
