// levelmap._core, the native part of the Python binding: turns NumPy arrays
// into a probe table, runs the Calculate run on it with the interpreter's
// lock released, and hands the results back as arrays and texts. The Python
// part (levelmap/__init__.py) checks the arguments, makes DataFrames of the
// results and raises the errors and warnings.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "analysis/MemoryRun.h"
#include "analysis/OutputPaths.h"
#include "analysis/Parameters.h"
#include "data/LevelTable.h"
#include "data/LoadWarnings.h"
#include "data/NumberReading.h"
#include "data/ProbeArrays.h"
#include "data/ProbeTable.h"

namespace py = pybind11;

namespace {

// Bytes of the table (names, IDs) as str; bytes that are no UTF-8 are kept
// as the file system's names keep them.
py::str Text(std::string_view bytes) {
    PyObject* s = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()),
                                       "surrogateescape");
    if (s == nullptr)
        throw py::error_already_set();
    return py::reinterpret_steal<py::str>(s);
}

// A run parameter as the caller gave it: None keeps the default, a str is read
// as levelmap-cli reads its option, a number as the text typed for it.
void ReadParameter(py::handle value, const char* name, bool threshold, float* out) {
    if (value.is_none())
        return;
    std::string text;
    if (py::isinstance<py::str>(value)) {
        text = value.cast<std::string>();
    } else if (py::isinstance<py::bool_>(value) || !py::hasattr(value, "__float__")) {
        throw py::type_error(std::string(name) + " must be a number, a str or None, not " +
                             std::string(py::str(value.get_type().attr("__name__"))));
    } else {
        text = ParameterText(py::float_(py::reinterpret_borrow<py::object>(value)).cast<double>());
    }
    std::string why;
    if (!(threshold ? ReadThresholdText(text, out, &why) : ReadMinDiffText(text, out, &why)))
        throw py::value_error(std::string(name) + ": " + why);
}

// The run's settings; maxIntervals is at least 1 (the Python part sees to it).
SRunSettings Settings(py::handle threshold, py::handle minDiff, int maxIntervals,
                      bool referenceScan, const std::string& outliers) {
    SRunSettings s = DefaultRunSettings();
    if (!ParseOutlierMode(outliers, &s.outliers.mode))
        throw py::value_error("outliers: '" + outliers + "' is none of smooth, keep, auto");
    ReadParameter(threshold, "threshold", true, &s.threshold);
    ReadParameter(minDiff, "min_diff", false, &s.minDiff);
    s.maxIntervals = maxIntervals;
    s.referenceScan = referenceScan;
    return s;
}

template <typename T> py::array_t<T> ToArray(const std::vector<T>& v) {
    py::array_t<T> a(static_cast<py::ssize_t>(v.size()));
    std::copy(v.begin(), v.end(), a.mutable_data());
    return a;
}

// The results of a run on table, as arrays: one entry per segment of the step
// function (sample index, chromosome, first and last position, measured and
// all probes, level), the noise of every sample, the warnings of the load
// and the run, the error of a failed run, and with levels the level of every
// probe (probes x samples, float32, as the step file gives it).
py::dict Results(const CProbeTable& table, SKeptRun& kept, bool levels) {
    py::dict d;
    const size_t n = kept.segments.size();
    std::vector<std::int32_t> sample(n), chromosome(n), start(n), end(n), measured(n), probes(n);
    std::vector<double> level(n);
    for (size_t i = 0; i < n; ++i) {
        const SRunSegment& g = kept.segments[i];
        const CProbe& first = *table.m_probes[static_cast<size_t>(g.first)];
        sample[i] = g.sample;
        chromosome[i] = first.m_nChr;
        start[i] = first.m_nPos;
        // A bin's end, as in the SEG file.
        end[i] = table.EndPosition(static_cast<size_t>(g.last));
        measured[i] = g.measured;
        probes[i] = g.last - g.first + 1;
        level[i] = g.level;
    }
    d["sample"] = ToArray(sample);
    d["chromosome"] = ToArray(chromosome);
    d["start"] = ToArray(start);
    d["end"] = ToArray(end);
    d["num_mark"] = ToArray(measured);
    d["probes"] = ToArray(probes);
    d["level"] = ToArray(level);
    d["noise"] = ToArray(kept.noise);
    std::vector<std::string> warnings = LoadWarningTexts(table);
    warnings.insert(warnings.end(), kept.warnings.begin(), kept.warnings.end());
    py::list said;
    for (const std::string& w : warnings)
        said.append(Text(w));
    d["warnings"] = said;
    d["error"] = kept.outcome == ERunOutcome::Done ? py::object(py::none()) : Text(kept.error);
    if (levels && kept.levels != nullptr) {
        const size_t samples = static_cast<size_t>(table.m_nSamples);
        py::array_t<float> a(
            {static_cast<py::ssize_t>(table.m_nProbes), static_cast<py::ssize_t>(samples)});
        float* out = a.mutable_data();
        {
            // The run keeps the levels sample by sample.
            py::gil_scoped_release unlocked;
            const size_t rows = static_cast<size_t>(table.m_nProbes);
            for (size_t s = 0; s < samples; ++s) {
                const float* column = kept.levels->SampleLevels(static_cast<int>(s));
                for (size_t p = 0; p < rows; ++p)
                    out[p * samples + s] = column[p];
            }
        }
        d["levels"] = a;
    } else {
        d["levels"] = py::none();
    }
    return d;
}

template <typename T>
SKeptRun FillAndRun(const std::shared_ptr<CProbeTable>& table, const py::buffer_info& values,
                    const std::int32_t* chr, const std::int32_t* pos,
                    std::vector<std::string> samples, const SRunSettings& settings, int jobs) {
    SProbeArrays<T> arrays;
    arrays.values = static_cast<const T*>(values.ptr);
    arrays.probeStride = values.strides[0] / static_cast<py::ssize_t>(sizeof(T));
    arrays.sampleStride = values.strides[1] / static_cast<py::ssize_t>(sizeof(T));
    arrays.chromosomes = chr;
    arrays.positions = pos;
    arrays.probes = static_cast<int>(values.shape[0]);
    arrays.sampleNames = std::move(samples);
    py::gil_scoped_release unlocked;
    FillProbeTable(*table, arrays);
    return RunAndKeep(table, settings, jobs);
}

// segment(values, chrom, pos, samples, threshold, min_diff, levels, jobs,
// max_intervals, reference_scan): values a 2-D float32 or float64 array whose strides are
// whole elements, chrom and pos int32 arrays of one entry per row; the
// Python part sees to that.
py::dict Segment(py::array values, py::array_t<std::int32_t, py::array::c_style> chrom,
                 py::array_t<std::int32_t, py::array::c_style> pos,
                 std::vector<std::string> samples, py::object threshold, py::object minDiff,
                 bool levels, int jobs, int maxIntervals, bool referenceScan,
                 const std::string& outliers) {
    const SRunSettings settings =
        Settings(threshold, minDiff, maxIntervals, referenceScan, outliers);
    const py::buffer_info info = values.request();
    if (info.ndim != 2 || chrom.size() != info.shape[0] || pos.size() != info.shape[0] ||
        static_cast<py::ssize_t>(samples.size()) != info.shape[1] ||
        info.shape[0] > std::numeric_limits<int>::max() ||
        info.shape[1] > std::numeric_limits<int>::max())
        throw py::value_error("values, chrom, pos and samples do not fit together");
    auto table = std::make_shared<CProbeTable>();
    SKeptRun kept;
    if (info.itemsize == 4 && info.format == py::format_descriptor<float>::format())
        kept = FillAndRun<float>(table, info, chrom.data(), pos.data(), std::move(samples),
                                 settings, jobs);
    else if (info.itemsize == 8 && info.format == py::format_descriptor<double>::format())
        kept = FillAndRun<double>(table, info, chrom.data(), pos.data(), std::move(samples),
                                  settings, jobs);
    else
        throw py::type_error("values must be float32 or float64");
    return Results(*table, kept, levels);
}

// The loaded table's columns: probe IDs and names, chromosomes, positions,
// values (float32, NaN where missing) and sample names, and the load's
// warnings; or, when the load failed, its error alone.
py::dict TableColumns(const CProbeTable& table) {
    py::dict d;
    const size_t probes = static_cast<size_t>(table.m_nProbes);
    const size_t samples = static_cast<size_t>(table.m_nSamples);
    py::list ids, names, sampleNames, warnings;
    py::array_t<std::int32_t> chr(static_cast<py::ssize_t>(probes));
    py::array_t<std::int32_t> pos(static_cast<py::ssize_t>(probes));
    py::array_t<float> values(
        {static_cast<py::ssize_t>(probes), static_cast<py::ssize_t>(samples)});
    float* v = values.mutable_data();
    for (size_t p = 0; p < probes; ++p) {
        const CProbe& probe = *table.m_probes[p];
        ids.append(Text(probe.m_strID.View()));
        names.append(Text(probe.m_strName.View()));
        chr.mutable_data()[p] = probe.m_nChr;
        pos.mutable_data()[p] = probe.m_nPos;
        for (size_t s = 0; s < samples; ++s)
            v[p * samples + s] =
                probe.m_valid[s] ? probe.m_values[s] : std::numeric_limits<float>::quiet_NaN();
    }
    for (const std::string& name : table.m_sampleNames)
        sampleNames.append(Text(name));
    for (const std::string& w : LoadWarningTexts(table))
        warnings.append(Text(w));
    d["id"] = ids;
    d["name"] = names;
    d["chromosome"] = chr;
    d["start"] = pos;
    d["values"] = values;
    d["samples"] = sampleNames;
    d["warnings"] = warnings;
    d["error"] = py::none();
    return d;
}

// Loads path (bytes, as os.fsencode gives it) on jobs threads; false with
// *error set when the load failed.
bool LoadTable(const std::string& path, int jobs, CProbeTable& table, py::dict* failure) {
    table.m_nLoadJobs = jobs;
    bool loaded;
    {
        py::gil_scoped_release unlocked;
        loaded = table.Load(path);
    }
    if (!loaded)
        (*failure)["error"] = Text(LoadFailureMessage(table, path));
    return loaded;
}

py::dict Load(const py::bytes& path, int jobs) {
    CProbeTable table;
    py::dict failure;
    if (!LoadTable(path, jobs, table, &failure))
        return failure;
    return TableColumns(table);
}

// run(path, ...): loads the file and runs on it as levelmap-cli does,
// writing its files beside it or into outputDir (empty: beside it).
py::dict RunFile(const py::bytes& pathBytes, py::object threshold, py::object minDiff,
                 bool penetrance, bool seg, bool summary, const py::bytes& outputDirBytes,
                 bool levels, int jobs, int maxIntervals, bool referenceScan,
                 const std::string& outliers) {
    SRunSettings settings = Settings(threshold, minDiff, maxIntervals, referenceScan, outliers);
    settings.penetrance = penetrance ? 1 : 0;
    settings.seg = seg;
    settings.summary = summary;
    const std::string path = pathBytes;
    const std::string outputDir = outputDirBytes;
    auto table = std::make_shared<CProbeTable>();
    py::dict failure;
    if (!LoadTable(path, jobs, *table, &failure))
        return failure;
    const SOutputPaths paths =
        outputDir.empty() ? DeriveOutputPaths(path) : DeriveOutputPathsIn(path, outputDir);
    SKeptRun kept;
    {
        py::gil_scoped_release unlocked;
        kept = RunAndKeep(table, settings, jobs, paths, path);
    }
    py::dict d = Results(*table, kept, levels);
    py::list samples;
    for (const std::string& name : table->m_sampleNames)
        samples.append(Text(name));
    d["samples"] = samples;
    py::list files;
    for (const std::string* f : {&paths.intervalFile, &paths.stepFile})
        files.append(py::bytes(*f));
    if (seg)
        files.append(py::bytes(paths.segFile));
    if (summary)
        files.append(py::bytes(paths.summaryFile));
    d["files"] = files;
    return d;
}

// Chromosome texts ("7", "chr7", "X", "chrY") as the loader reads them; a
// text that names no chromosome is refused, with its index.
py::array_t<std::int32_t> ReadChromosomes(const std::vector<std::string>& texts) {
    py::array_t<std::int32_t> out(static_cast<py::ssize_t>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) {
        bool plain = false;
        out.mutable_data()[i] = ReadChromosome(texts[i], &plain);
        if (!plain)
            throw py::value_error("chromosome '" + texts[i] + "' (row " + std::to_string(i + 1) +
                                  ") is not a number, X or Y");
    }
    return out;
}

} // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The native part of levelmap; use the functions of the levelmap package.";
    m.def("segment", &Segment);
    m.def("load", &Load);
    m.def("run", &RunFile);
    m.def("read_chromosomes", &ReadChromosomes);
    m.attr("DEFAULT_MAX_INTERVALS") = kDefaultMaxIntervals;
}
