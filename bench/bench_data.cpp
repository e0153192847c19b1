// Loading and writing tables: CProbeTable::Load against a bare split-and-strtof
// loop over the same file, and the step-function writer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <zlib.h>

#include "analysis/CalculateRun.h"
#include "analysis/Noise.h"
#include "analysis/OutputPaths.h"
#include "bench/TableGenerator.h"
#include "bench/TumourModel.h"
#include "data/InputStream.h"
#include "data/LevelTable.h"
#include "data/ProbeTable.h"

namespace {

// The generated tables live in the temporary folder and are made once.
std::string TablePath(int probes, int samples) {
    const std::string path =
        (std::filesystem::temp_directory_path() /
         ("levelmap-bench-" + std::to_string(probes) + "x" + std::to_string(samples) + ".txt"))
            .string();
    if (!std::filesystem::exists(path))
        WriteGeneratedTable(path, probes, samples, 2026);
    return path;
}

// The generated table compressed with gzip (zlib's default level), made once.
std::string CompressedTablePath(int probes, int samples) {
    const std::string plain = TablePath(probes, samples);
    const std::string path = plain + ".gz";
    if (!std::filesystem::exists(path)) {
        std::FILE* in = std::fopen(plain.c_str(), "rb");
        gzFile out = gzopen(path.c_str(), "wb6");
        std::vector<char> buf(1 << 20);
        size_t got;
        while (in != nullptr && out != nullptr &&
               (got = std::fread(buf.data(), 1, buf.size(), in)) > 0)
            gzwrite(out, buf.data(), static_cast<unsigned>(got));
        if (in != nullptr)
            std::fclose(in);
        if (out != nullptr)
            gzclose(out);
    }
    return path;
}

long ResidentKiB() {
    long pages = 0;
    long resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The baseline: read the file in 1 MiB blocks, cut lines at LF and fields at
// tabs, convert every value field with strtof.
double BaselinePass(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return 0;
    std::vector<char> buf(1 << 20);
    std::string carry;
    double sum = 0;
    bool header = true;
    auto line = [&](char* p, char* end) {
        *end = '\0';
        if (header) {
            header = false;
            return;
        }
        int field = 0;
        while (p != nullptr) {
            char* tab = std::strchr(p, '\t');
            if (tab != nullptr)
                *tab = '\0';
            if (field >= 4)
                sum += std::strtof(p, nullptr);
            ++field;
            p = tab != nullptr ? tab + 1 : nullptr;
        }
    };
    size_t got;
    while ((got = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
        char* p = buf.data();
        char* end = p + got;
        while (p < end) {
            char* nl = static_cast<char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            if (nl == nullptr) {
                carry.append(p, end);
                break;
            }
            if (!carry.empty()) {
                carry.append(p, nl);
                carry.push_back('\0');
                line(carry.data(), carry.data() + carry.size() - 1);
                carry.clear();
            } else {
                line(p, nl);
            }
            p = nl + 1;
        }
    }
    std::fclose(f);
    return sum;
}

void BM_BaselineSplitStrtof(benchmark::State& state) {
    const std::string path = TablePath(static_cast<int>(state.range(0)), 10);
    const auto bytes = static_cast<int64_t>(std::filesystem::file_size(path));
    for (auto _ : state)
        benchmark::DoNotOptimize(BaselinePass(path));
    state.SetBytesProcessed(bytes * state.iterations());
}

void BM_LoadTable(benchmark::State& state) {
    const std::string path = TablePath(static_cast<int>(state.range(0)), 10);
    const auto bytes = static_cast<int64_t>(std::filesystem::file_size(path));
    long tableKiB = 0;
    for (auto _ : state) {
        const long before = ResidentKiB();
        auto table = std::make_unique<CProbeTable>();
        // One thread, like the baseline; BM_LoadTableJobs has more.
        table->m_nLoadJobs = 1;
        if (!table->Load(path))
            state.SkipWithError("load failed");
        tableKiB = ResidentKiB() - before;
        benchmark::DoNotOptimize(table->m_nProbes);
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(bytes * state.iterations());
    state.counters["table_MB"] = static_cast<double>(tableKiB) / 1024.0;
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    state.counters["peak_RSS_MB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// Loads path on jobs threads (chunks of chunkBytes, 0: the built-in size) in
// every iteration, counting bytes per load.
void LoadEachIteration(benchmark::State& state, const std::string& path, int jobs,
                       size_t chunkBytes, std::int64_t bytes) {
    for (auto _ : state) {
        auto table = std::make_unique<CProbeTable>();
        table->m_nLoadJobs = jobs;
        table->m_nLoadChunkBytes = chunkBytes;
        if (!table->Load(path))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(table->m_nProbes);
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(bytes * state.iterations());
}

// The tumour-like table of 1,800,000 probes and 4 samples (as bench/e2e.sh's
// "tumour"), made once in the temporary folder.
std::string TumourTablePath() {
    const std::string path =
        (std::filesystem::temp_directory_path() / "levelmap-bench-tumour-1800000x4.txt").string();
    if (!std::filesystem::exists(path))
        WriteModelTable(path, EProfileKind::Tumour, 1800000, 4, 2026);
    return path;
}

// The columns a minimal parse keeps: chromosome, position and one vector of
// values per sample (NaN where a value is not a number).
struct SParsedColumns {
    std::vector<int> chromosomes;
    std::vector<int> positions;
    std::vector<std::vector<float>> values;
};

// The least any reader of the table must do: read the file in 1 MiB blocks,
// cut lines at LF and fields at tabs, convert the chromosome, the position
// and every value with std::from_chars and append them to vectors. Nothing
// else: no ids or names kept, no checks, no warnings. One thread.
SParsedColumns MinimalParse(const std::string& path) {
    SParsedColumns out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return out;
    std::vector<char> buf(1 << 20);
    std::string carry;
    bool header = true;
    auto line = [&](const char* p, const char* end) {
        if (header) {
            header = false;
            out.values.resize(static_cast<size_t>(std::count(p, end, '\t') - 3));
            return;
        }
        size_t field = 0;
        for (;;) {
            const char* tab =
                static_cast<const char*>(std::memchr(p, '\t', static_cast<size_t>(end - p)));
            const char* stop = tab != nullptr ? tab : end;
            if (field == 2 || field == 3) {
                int v = 0;
                std::from_chars(p, stop, v);
                (field == 2 ? out.chromosomes : out.positions).push_back(v);
            } else if (field >= 4 && field - 4 < out.values.size()) {
                float v = std::nanf("");
                std::from_chars(p, stop, v);
                out.values[field - 4].push_back(v);
            }
            ++field;
            if (tab == nullptr)
                break;
            p = tab + 1;
        }
    };
    size_t got;
    while ((got = std::fread(buf.data(), 1, buf.size(), f)) > 0) {
        const char* p = buf.data();
        const char* end = p + got;
        while (p < end) {
            const char* nl =
                static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
            if (nl == nullptr) {
                carry.append(p, end);
                break;
            }
            if (!carry.empty()) {
                carry.append(p, nl);
                line(carry.data(), carry.data() + carry.size());
                carry.clear();
            } else {
                line(p, nl);
            }
            p = nl + 1;
        }
    }
    if (!carry.empty())
        line(carry.data(), carry.data() + carry.size());
    std::fclose(f);
    return out;
}

// The process's CPU time (user and system, every thread), in seconds: on a
// shared machine it depends much less on the other load than the wall time.
double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Wall and CPU seconds summed over the iterations of a benchmark.
struct STimeSum {
    double wall = 0;
    double cpu = 0;
};

// Adds the time from (wall, cpu) to now to sum; returns the wall seconds.
double AddSince(STimeSum& sum, double wall, double cpu) {
    const double w = WallSeconds() - wall;
    sum.wall += w;
    sum.cpu += CpuSeconds() - cpu;
    return w;
}

void BM_TumourMinimalParse(benchmark::State& state) {
    const std::string path = TumourTablePath();
    for (auto _ : state) {
        SParsedColumns columns = MinimalParse(path);
        benchmark::DoNotOptimize(columns.positions.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(std::filesystem::file_size(path)) *
                            state.iterations());
}

// The minimal parse and Levelmap's work on the same tumour-like table, one
// thread each, taken in turn in every iteration, so that a busy machine
// weighs on both alike. Argument 0: the load alone; 1: the whole run as
// levelmap-cli --jobs 1 makes it (load, segmentation: noise estimates,
// search and levels, then writing the interval and step files into the
// temporary folder). The time reported is Levelmap's wall time; the
// counters give each part's CPU seconds (user and system) per iteration and
// their ratios to the parse's, in CPU and (_wall) in wall time.
void BM_TumourAgainstParse(benchmark::State& state) {
    const std::string path = TumourTablePath();
    const bool wholeRun = state.range(0) != 0;
    const std::string outDir =
        (std::filesystem::temp_directory_path() / "levelmap-bench-tumour-out").string();
    std::filesystem::create_directories(outDir);
    const SOutputPaths paths = DeriveOutputPathsIn(path, outDir);
    SetUpAllocatorForLargeTables();
    STimeSum parse;
    STimeSum load;
    STimeSum segmentation;
    STimeSum writing;
    for (auto _ : state) {
        double wall = WallSeconds();
        double cpu = CpuSeconds();
        {
            SParsedColumns columns = MinimalParse(path);
            benchmark::DoNotOptimize(columns.positions.data());
        }
        AddSince(parse, wall, cpu);
        wall = WallSeconds();
        cpu = CpuSeconds();
        auto table = std::make_shared<CProbeTable>();
        table->m_nLoadJobs = 1;
        if (!table->Load(path))
            state.SkipWithError("load failed");
        double total = AddSince(load, wall, cpu);
        if (wholeRun) {
            CCalculateRun run;
            run.m_nJobs = 1;
            wall = WallSeconds();
            cpu = CpuSeconds();
            run.m_onStatus = [&](const std::string& text) {
                if (text != "Saving levelmaps...")
                    return;
                total += AddSince(segmentation, wall, cpu);
                wall = WallSeconds();
                cpu = CpuSeconds();
            };
            std::unique_ptr<CLevelTable> result;
            if (run.Run(table, result, DefaultRunSettings(), paths) != ERunOutcome::Done)
                state.SkipWithError("run failed");
            total += AddSince(writing, wall, cpu);
        }
        state.SetIterationTime(total);
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove_all(outDir);
    const auto n = static_cast<double>(state.iterations());
    state.counters["parse_s"] = parse.cpu / n;
    state.counters["load_s"] = load.cpu / n;
    state.counters["load_per_parse"] = load.cpu / parse.cpu;
    state.counters["load_per_parse_wall"] = load.wall / parse.wall;
    if (wholeRun) {
        state.counters["segment_s"] = segmentation.cpu / n;
        state.counters["write_s"] = writing.cpu / n;
        state.counters["run_per_parse"] = (load.cpu + segmentation.cpu + writing.cpu) / parse.cpu;
        state.counters["run_per_parse_wall"] =
            (load.wall + segmentation.wall + writing.wall) / parse.wall;
    }
    state.SetLabel(wholeRun ? "whole run, --jobs 1" : "load, one thread");
}

// The noise estimates of the tumour table's samples, the per-run work before
// the search: argument 0 estimates each sample on its own, 1 all of them
// together (as a run does, each walk over the table serving them all).
void BM_TumourNoise(benchmark::State& state) {
    CProbeTable table;
    table.m_nLoadJobs = 1;
    if (!table.Load(TumourTablePath()))
        state.SkipWithError("load failed");
    std::vector<float> noise(static_cast<size_t>(std::max(table.m_nSamples, 1)));
    for (auto _ : state) {
        if (state.range(0) == 0)
            for (int s = 0; s < table.m_nSamples; ++s)
                noise[static_cast<size_t>(s)] = table.EstimateNoise(s);
        else
            EstimateNoiseOfSamples(table, 0, table.m_nSamples, noise.data());
        benchmark::DoNotOptimize(noise.data());
    }
    state.SetLabel(state.range(0) == 0 ? "each sample alone" : "samples together");
}

// The load with one thread and with several: a large file is read in chunks
// on every thread. Arguments: probes, jobs, bytes per chunk (0: built-in).
void BM_LoadTableJobs(benchmark::State& state) {
    const std::string path = TablePath(static_cast<int>(state.range(0)), 10);
    LoadEachIteration(state, path, static_cast<int>(state.range(1)),
                      static_cast<size_t>(state.range(2)),
                      static_cast<int64_t>(std::filesystem::file_size(path)));
}

// The load of the gzip-compressed table, and its decompression alone
// (gzread into a buffer that is thrown away, as zcat > /dev/null): with one
// job the file is decompressed and read on one thread; with more, one thread
// decompresses while the others read. Arguments: probes, jobs. Bytes are those
// of the plain table.
void BM_LoadCompressedTable(benchmark::State& state) {
    LoadEachIteration(state, CompressedTablePath(static_cast<int>(state.range(0)), 10),
                      static_cast<int>(state.range(1)), 0,
                      static_cast<int64_t>(std::filesystem::file_size(
                          TablePath(static_cast<int>(state.range(0)), 10))));
}

void BM_Decompress(benchmark::State& state) {
    const std::string path = CompressedTablePath(static_cast<int>(state.range(0)), 10);
    const auto bytes = static_cast<int64_t>(
        std::filesystem::file_size(TablePath(static_cast<int>(state.range(0)), 10)));
    std::vector<char> buf(1 << 20);
    for (auto _ : state) {
        gzFile in = gzopen(path.c_str(), "rb");
        gzbuffer(in, 1 << 18);
        while (gzread(in, buf.data(), static_cast<unsigned>(buf.size())) > 0)
            benchmark::ClobberMemory();
        gzclose(in);
    }
    state.SetBytesProcessed(bytes * state.iterations());
}

// The same decompression through the loader's byte source (ISA-L's inflate
// where the build found it, zlib otherwise), into a buffer that is thrown
// away: against BM_Decompress, the loader's inflate against zcat's.
void BM_DecompressSource(benchmark::State& state) {
    const std::string path = CompressedTablePath(static_cast<int>(state.range(0)), 10);
    const auto bytes = static_cast<int64_t>(
        std::filesystem::file_size(TablePath(static_cast<int>(state.range(0)), 10)));
    std::vector<char> buf(1 << 20);
    for (auto _ : state) {
        std::unique_ptr<CByteSource> in = OpenByteSource(path);
        if (in == nullptr || !in->Compressed())
            state.SkipWithError("not opened as gzip");
        std::int64_t got = 0;
        while (in != nullptr && (got = in->Read(buf.data(), buf.size())) > 0)
            benchmark::ClobberMemory();
        if (got < 0)
            state.SkipWithError("read failed");
    }
    state.SetBytesProcessed(bytes * state.iterations());
}

// A generated file made once in the temporary folder: the 1,800,000 x 4
// table shaped like a SNP array ("snp"), or 3,000,000 bins of one sample as
// cnvkit ("cnr") or GATK ("gatk") writes them.
std::string FormatFilePath(const std::string& kind) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("levelmap-bench-format-" + kind)).string();
    if (!std::filesystem::exists(path)) {
        if (kind == "snp")
            WriteSnpArrayTable(path, 1800000, 4, 2026);
        else
            WriteBinTable(path, 3000000, kind == "cnr", 2026);
    }
    return path;
}

// The load of each input format, per byte of its file, on the threads given
// (argument 1): the Levelmap table against cnvkit and GATK bins. Argument 0
// picks the file: 0 the Levelmap table, 1 cnvkit, 2 GATK.
void BM_LoadFormat(benchmark::State& state) {
    const char* const kinds[] = {"snp", "cnr", "gatk"};
    const std::string path = FormatFilePath(kinds[state.range(0)]);
    LoadEachIteration(state, path, static_cast<int>(state.range(1)), 0,
                      static_cast<int64_t>(std::filesystem::file_size(path)));
    state.SetLabel(kinds[state.range(0)]);
}

// The largest resident size since the last ResetPeakResident, in KiB (0
// where the system does not tell).
long PeakResidentKiB() {
    long kib = 0;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f) != nullptr)
            if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1)
                break;
        std::fclose(f);
    }
    return kib;
}

// Makes the peak resident size the present one (Linux 4.0 and later).
void ResetPeakResident() {
    if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

// One table of 500,000 probes and 4 samples shaped like a SNP array, made
// once in the temporary folder in three forms: the Levelmap table ("tab"),
// comma-separated ("csv"), and as a GenomeStudio Final Report ("report": a
// [Header] section, then one row per probe and sample, sample by sample).
std::string ReportFormPath(const std::string& form) {
    const auto dir = std::filesystem::temp_directory_path();
    const std::string tab = (dir / "levelmap-bench-report-tab").string();
    const std::string path = (dir / ("levelmap-bench-report-" + form)).string();
    if (!std::filesystem::exists(tab))
        WriteSnpArrayTable(tab, 500000, 4, 2026);
    if (form == "tab" || std::filesystem::exists(path))
        return path == tab ? tab : path;
    std::vector<std::vector<std::string>> rows;
    {
        std::FILE* in = std::fopen(tab.c_str(), "r");
        std::string line;
        for (int c; in != nullptr && (c = std::fgetc(in)) != EOF;) {
            if (c != '\n') {
                line += static_cast<char>(c);
                continue;
            }
            std::vector<std::string> fields;
            size_t pos = 0;
            for (size_t tabAt; (tabAt = line.find('\t', pos)) != std::string::npos; pos = tabAt + 1)
                fields.push_back(line.substr(pos, tabAt - pos));
            fields.push_back(line.substr(pos));
            rows.push_back(std::move(fields));
            line.clear();
        }
        if (in != nullptr)
            std::fclose(in);
    }
    std::FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr || rows.empty())
        return path;
    if (form == "csv") {
        for (const auto& fields : rows)
            for (size_t i = 0; i < fields.size(); ++i)
                std::fprintf(out, "%s%c", fields[i].c_str(), i + 1 < fields.size() ? ',' : '\n');
    } else {
        std::fprintf(out,
                     "[Header]\nGSGT Version\t2.0.4\nNum SNPs\t%zu\nNum Samples\t%zu\n"
                     "[Data]\nSNP Name\tSample ID\tChr\tPosition\tGC Score\tLog R Ratio\n",
                     rows.size() - 1, rows[0].size() - 4);
        for (size_t s = 4; s < rows[0].size(); ++s)
            for (size_t i = 1; i < rows.size(); ++i)
                std::fprintf(out, "%s\t%s\t%s\t%s\t0.8123\t%s\n", rows[i][0].c_str(),
                             rows[0][s].c_str(), rows[i][2].c_str(), rows[i][3].c_str(),
                             rows[i][s].c_str());
    }
    std::fclose(out);
    return path;
}

// The load of one table as the Levelmap table, comma-separated and as a
// Final Report (argument 0: 0, 1, 2), on one thread: the time per byte of
// each file, and the memory: the loaded table's, the peak while loading
// (both above what the process held before), and the values' own size
// (4 bytes each).
void BM_LoadReportForms(benchmark::State& state) {
    const char* const forms[] = {"tab", "csv", "report"};
    const std::string path = ReportFormPath(forms[state.range(0)]);
    // As the programs do.
    SetUpAllocatorForLargeTables();
    long tableKiB = 0;
    long peakKiB = 0;
    double valuesMB = 0;
    for (auto _ : state) {
        const long before = ResidentKiB();
        ResetPeakResident();
        auto table = std::make_unique<CProbeTable>();
        table->m_nLoadJobs = 1;
        if (!table->Load(path))
            state.SkipWithError("load failed");
        tableKiB = ResidentKiB() - before;
        peakKiB = std::max(peakKiB, PeakResidentKiB() - before);
        valuesMB = static_cast<double>(table->m_nProbes) * table->m_nSamples * 4 / (1 << 20);
        benchmark::DoNotOptimize(table->m_nProbes);
        state.PauseTiming();
        table.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(std::filesystem::file_size(path)) *
                            state.iterations());
    state.SetLabel(forms[state.range(0)]);
    state.counters["table_MB"] = static_cast<double>(tableKiB) / 1024.0;
    state.counters["peak_MB"] = static_cast<double>(peakKiB) / 1024.0;
    state.counters["values_MB"] = valuesMB;
}

// A full copy of a loaded table (its probe texts shared): what a Calculate
// run made of its result table before the result table came to share the
// loaded table's probe columns (see BM_WriteStepFileLevelTable).
void BM_CopyTable(benchmark::State& state) {
    const std::string path = TablePath(static_cast<int>(state.range(0)), 10);
    CProbeTable table;
    if (!table.Load(path))
        state.SkipWithError("load failed");
    long copyKiB = 0;
    for (auto _ : state) {
        const long before = ResidentKiB();
        auto copy = std::make_unique<CProbeTable>(table);
        // The first copy shows the memory; later ones reuse the freed pages.
        copyKiB = std::max(copyKiB, ResidentKiB() - before);
        benchmark::DoNotOptimize(copy->m_nProbes);
        state.PauseTiming();
        copy.reset();
        state.ResumeTiming();
    }
    state.counters["copy_MB"] = static_cast<double>(copyKiB) / 1024.0;
}

// The step file of a loaded table (every value different) and of a result
// table (levels: each sample constant along stretches of probes), with
// state.range(1) threads.
void WriteStepFileBench(benchmark::State& state, bool levels) {
    const std::string path = TablePath(static_cast<int>(state.range(0)), 10);
    const int jobs = static_cast<int>(state.range(1));
    CProbeTable table;
    table.Load(path);
    if (levels)
        for (size_t i = 0; i < table.m_probes.size(); ++i)
            for (size_t s = 0; s < static_cast<size_t>(table.m_nSamples); ++s)
                table.m_probes[i]->m_values[s] =
                    static_cast<float>(static_cast<int>((i / 5000 + s) % 7) - 3) * 0.1234f;
    const std::string out = path + ".step.txt";
    for (auto _ : state) {
        if (!table.WriteStepFile(out, true, jobs))
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(std::filesystem::file_size(out)) *
                            state.iterations());
    std::filesystem::remove(out);
}

void BM_WriteStepFile(benchmark::State& state) {
    WriteStepFileBench(state, false);
}

void BM_WriteStepFileLevels(benchmark::State& state) {
    WriteStepFileBench(state, true);
}

// The same levels as BM_WriteStepFileLevels, written as a run writes them:
// the loaded table's probe columns and a level table (levels sample by
// sample) that shares them. The file is the same.
void BM_WriteStepFileLevelTable(benchmark::State& state) {
    const std::string path = TablePath(static_cast<int>(state.range(0)), 10);
    const int jobs = static_cast<int>(state.range(1));
    auto table = std::make_shared<CProbeTable>();
    table->Load(path);
    CLevelTable levels(table);
    for (int s = 0; s < levels.m_nSamples; ++s)
        for (size_t i = 0; i < table->m_probes.size(); ++i)
            levels.SampleLevels(s)[i] =
                static_cast<float>(static_cast<int>((i / 5000 + static_cast<size_t>(s)) % 7) - 3) *
                0.1234f;
    const std::string out = path + ".levels.step.txt";
    for (auto _ : state) {
        if (!levels.WriteStepFile(out, true, jobs))
            state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(std::filesystem::file_size(out)) *
                            state.iterations());
    std::filesystem::remove(out);
}

BENCHMARK(BM_BaselineSplitStrtof)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTable)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TumourMinimalParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TumourAgainstParse)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TumourNoise)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTableJobs)
    ->Args({1000000, 1, 0})
    ->Args({1000000, 2, 0})
    ->Args({1000000, 2, 1 << 20})
    ->Args({1000000, 2, 16 << 20})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCompressedTable)
    ->Args({1000000, 1})
    ->Args({1000000, 2})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decompress)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecompressSource)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFormat)
    ->ArgsProduct({{0, 1, 2}, {1, 2}})
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadReportForms)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyTable)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteStepFile)
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Args({1000000, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WriteStepFileLevels)
    ->Args({1000000, 1})
    ->Args({1000000, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_WriteStepFileLevelTable)
    ->Args({1000000, 1})
    ->Args({1000000, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
