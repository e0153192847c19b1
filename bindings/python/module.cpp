// levelmap._core, the native part of the Python binding: turns NumPy arrays
// into a probe table, runs the Calculate run on it with the interpreter's
// lock released (Ctrl-C stops it), and hands the results back as arrays and
// texts. The Python part (levelmap/__init__.py) checks the arguments, makes
// DataFrames of the results and raises the errors and warnings. What the R
// package does alike is in bindings/common.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/MemoryRun.h"
#include "analysis/OutputPaths.h"
#include "analysis/Parameters.h"
#include "analysis/PeerFiles.h"
#include "analysis/Summary.h"
#include "bindings/common/BindingAdapter.h"
#include "data/LevelTable.h"
#include "data/ProbeTable.h"
#include "data/TableWriter.h"
#include "load/LoadProbeTable.h"
#include "load/LoadWarnings.h"
#include "load/NumberReading.h"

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
void ReadParameter(py::handle value, const char* name, binding::EParameter which,
                   SRunSettings& settings) {
    if (value.is_none())
        return;
    if (py::isinstance<py::str>(value)) {
        binding::SetParameter(which, name, value.cast<std::string>(), settings);
    } else if (py::isinstance<py::bool_>(value) || !py::hasattr(value, "__float__")) {
        throw py::type_error(std::string(name) + " must be a number, a str or None, not " +
                             std::string(py::str(value.get_type().attr("__name__"))));
    } else {
        binding::SetParameter(which, name,
                              py::float_(py::reinterpret_borrow<py::object>(value)).cast<double>(),
                              settings);
    }
}

// The run's settings; maxIntervals is at least 1 (the Python part sees to it).
// outliers: the smoothing's mode and its neighbours, limit and pull (NaN:
// the default), as the Python part gives them.
SRunSettings Settings(py::handle threshold, py::handle minDiff, int maxIntervals,
                      bool referenceScan, const py::tuple& outliers) {
    SRunSettings s = DefaultRunSettings();
    if (outliers.size() != 4)
        throw py::value_error("outliers: the mode and three numbers");
    binding::SetOutliers(outliers[0].cast<std::string>(), outliers[1].cast<double>(),
                         outliers[2].cast<double>(), outliers[3].cast<double>(), '_', s);
    ReadParameter(threshold, "threshold", binding::EParameter::Threshold, s);
    ReadParameter(minDiff, "min_diff", binding::EParameter::MinDiff, s);
    s.maxIntervals = maxIntervals;
    s.referenceScan = referenceScan;
    return s;
}

template <typename T> py::array_t<T> ToArray(const std::vector<T>& v) {
    py::array_t<T> a(static_cast<py::ssize_t>(v.size()));
    std::copy(v.begin(), v.end(), a.mutable_data());
    return a;
}

// Runs table with the interpreter's lock released; a signal whose handler
// raises (Ctrl-C: KeyboardInterrupt) stops the run within about a tenth of a
// second after the chromosome run in progress, and is raised here.
SKeptRun Run(std::shared_ptr<const CProbeTable> table, const SRunSettings& settings, int jobs,
             const SOutputPaths& paths = {}, const std::string& inputFile = {}) {
    bool interrupted = false;
    SKeptRun kept;
    {
        py::gil_scoped_release unlocked;
        kept = binding::RunInterruptibly(
            std::move(table), settings, jobs, paths, inputFile,
            [] {
                py::gil_scoped_acquire locked;
                return PyErr_CheckSignals() != 0;
            },
            &interrupted);
    }
    if (interrupted)
        throw py::error_already_set();
    return kept;
}

// The summary of every sample, column by column, as the summary file gives
// it.
py::dict SummaryColumns(const CProbeTable& table, const SKeptRun& kept, float threshold) {
    py::dict d;
    if (kept.levels == nullptr || kept.outcome != ERunOutcome::Done)
        return d;
    const std::vector<SSampleSummary> all =
        SummarizeSegments(kept.levels->Probes(), kept.segments, threshold, kept.noise);
    py::list sample;
    for (const SSampleSummary& s : all)
        sample.append(Text(table.m_sampleNames[static_cast<size_t>(s.sample - 1)]));
    d["sample"] = sample;
    for (const SSummaryNumber& number : kSummaryNumbers) {
        std::vector<double> column;
        for (const SSampleSummary& s : all)
            column.push_back(number.value(s));
        switch (number.kind) {
        case ESummaryNumber::Float:
            d[number.key] = ToArray(std::vector<float>(column.begin(), column.end()));
            break;
        case ESummaryNumber::Double:
            d[number.key] = ToArray(column);
            break;
        case ESummaryNumber::Int:
            d[number.key] = ToArray(std::vector<std::int32_t>(column.begin(), column.end()));
            break;
        }
    }
    return d;
}

// What a result keeps for the files written from it later: the table the run
// segmented, the run's segments and its call settings. The files are those
// the run itself writes, by the same writers.
struct SKeptResult {
    std::shared_ptr<const CProbeTable> table;
    std::vector<SRunSegment> segments;
    SCallSettings calls;

    // Writes sample's cnvkit segment table to path (bytes, as os.fsencode
    // gives them): complete, or not at all; OSError when it cannot be.
    void WriteCns(const std::string& path, int sample) const {
        if (sample < 0 || sample >= table->m_nSamples)
            throw py::index_error("no sample " + std::to_string(sample));
        std::string reason;
        bool written = false;
        {
            py::gil_scoped_release unlocked;
            CTableWriter out;
            if (out.Open(path, &reason)) {
                const std::vector<SChromosomeRun> runs = ChromosomeRuns(*table);
                const CCaller caller(calls, *table, runs, segments);
                WriteCnsFile(out, SPeerData{*table, runs, segments, caller}, sample);
                written = out.Commit();
                if (!written)
                    reason = out.Reason();
            }
        }
        if (!written) {
            PyErr_SetString(PyExc_OSError, (path + ": " + reason).c_str());
            throw py::error_already_set();
        }
    }
};

// The results of a run on table, as arrays: one entry per segment of the step
// function (binding::SegmentColumns), the noise of every sample, the summary,
// the warnings of the table and the run, the error of a failed run, and with
// levels the level of every probe (probes x samples, float32, as the step
// file gives it).
py::dict Results(const std::shared_ptr<const CProbeTable>& keptTable, const SLoadReport& report,
                 SKeptRun& kept, const SRunSettings& settings, bool levels) {
    const CProbeTable& table = *keptTable;
    py::dict d;
    if (kept.outcome == ERunOutcome::Done)
        d["kept"] =
            std::make_shared<SKeptResult>(SKeptResult{keptTable, kept.segments, settings.calls});
    const binding::SSegmentColumns c = binding::SegmentColumns(table, kept);
    d["sample"] = ToArray(c.sample);
    d["chromosome"] = ToArray(c.chromosome);
    py::list names;
    for (const std::string& name : c.chromosomeName)
        names.append(Text(name));
    d["chromosome_name"] = names;
    d["start"] = ToArray(c.start);
    d["end"] = ToArray(c.end);
    d["num_mark"] = ToArray(c.measured);
    d["probes"] = ToArray(c.probes);
    d["mean"] = ToArray(c.mean);
    d["level"] = ToArray(c.level);
    d["noise"] = ToArray(kept.noise);
    d["summary"] = SummaryColumns(table, kept, settings.threshold);
    py::list said;
    for (const std::string& w : binding::RunWarnings(report, kept))
        said.append(Text(w));
    d["warnings"] = said;
    d["error"] = kept.outcome == ERunOutcome::Done ? py::object(py::none()) : Text(kept.error);
    if (levels && kept.levels != nullptr) {
        const size_t samples = static_cast<size_t>(table.m_nSamples);
        py::array_t<float> a(
            {static_cast<py::ssize_t>(table.m_nProbes), static_cast<py::ssize_t>(samples)});
        float* out = a.mutable_data();
        {
            py::gil_scoped_release unlocked;
            binding::CopyLevels(kept, out, static_cast<std::ptrdiff_t>(samples), 1);
        }
        d["levels"] = a;
    } else {
        d["levels"] = py::none();
    }
    return d;
}

// The chromosome texts of a list of bytes, as views into them (the list
// keeps them alive).
binding::SChromosomes ChromosomeTexts(const py::list& texts, std::vector<std::string>& kept) {
    binding::SChromosomes c;
    kept.reserve(texts.size());
    for (py::handle t : texts)
        kept.push_back(t.cast<std::string>());
    c.texts.assign(kept.begin(), kept.end());
    return c;
}

// segment(values, chrom, chrom_texts, pos, ends, samples, threshold,
// min_diff, levels, jobs, max_intervals, reference_scan): values a 2-D
// float32 or float64 array, native and aligned, whose strides are whole
// elements; chrom an int32 array or None, chrom_texts a list of bytes (the
// chromosomes, or with chrom their names) or None,
// pos and ends (or None) int32 arrays, one entry per row; samples the
// names as bytes. The Python part sees to that.
py::dict Segment(py::array values, py::object chrom, py::object chromTexts,
                 py::array_t<std::int32_t, py::array::c_style> pos, py::object ends,
                 std::vector<std::string> samples, py::object threshold, py::object minDiff,
                 bool levels, int jobs, int maxIntervals, bool referenceScan,
                 const py::tuple& outliers) {
    const SRunSettings settings =
        Settings(threshold, minDiff, maxIntervals, referenceScan, outliers);
    const py::buffer_info info = values.request();
    const py::dtype type = values.dtype();
    const bool f32 = type.kind() == 'f' && type.itemsize() == 4;
    const bool f64 = type.kind() == 'f' && type.itemsize() == 8;
    if (!f32 && !f64)
        throw py::type_error("values must be float32 or float64");
    if (info.ndim != 2 || pos.size() != info.shape[0] ||
        static_cast<py::ssize_t>(samples.size()) != info.shape[1])
        throw py::value_error("values, chrom, pos and samples do not fit together");
    if (!(values.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_) ||
        info.strides[0] % info.itemsize != 0 || info.strides[1] % info.itemsize != 0 ||
        type.byteorder() == '>')
        throw py::value_error("values must be aligned, in the machine's byte order");
    std::vector<std::string> texts;
    binding::SChromosomes chromosomes;
    py::array_t<std::int32_t, py::array::c_style> numbers;
    if (!chromTexts.is_none())
        chromosomes = ChromosomeTexts(chromTexts.cast<py::list>(), texts);
    if (!chrom.is_none()) {
        numbers = chrom.cast<py::array_t<std::int32_t, py::array::c_style>>();
        if (numbers.size() != info.shape[0])
            throw py::value_error("values, chrom, pos and samples do not fit together");
        chromosomes.numbers = numbers.data();
    }
    if ((chromosomes.numbers == nullptr || !chromosomes.texts.empty()) &&
        static_cast<py::ssize_t>(chromosomes.texts.size()) != info.shape[0])
        throw py::value_error("values, chrom, pos and samples do not fit together");
    py::array_t<std::int32_t, py::array::c_style> endArray;
    if (!ends.is_none()) {
        endArray = ends.cast<py::array_t<std::int32_t, py::array::c_style>>();
        if (endArray.size() != info.shape[0])
            throw py::value_error("values, chrom, pos and samples do not fit together");
    }
    const std::int32_t* endData = ends.is_none() ? nullptr : endArray.data();
    std::shared_ptr<CProbeTable> table;
    SLoadReport report;
    {
        py::gil_scoped_release unlocked;
        const auto probeStride = static_cast<std::ptrdiff_t>(info.strides[0] / info.itemsize);
        const auto sampleStride = static_cast<std::ptrdiff_t>(info.strides[1] / info.itemsize);
        if (f32)
            table = binding::MakeTable(static_cast<const float*>(info.ptr), probeStride,
                                       sampleStride, info.shape[0], chromosomes, pos.data(),
                                       endData, std::move(samples), &report);
        else
            table = binding::MakeTable(static_cast<const double*>(info.ptr), probeStride,
                                       sampleStride, info.shape[0], chromosomes, pos.data(),
                                       endData, std::move(samples), &report);
    }
    SKeptRun kept = Run(table, settings, jobs);
    py::dict d = Results(table, report, kept, settings, levels);
    if (chromosomes.numbers == nullptr) {
        // The numbers the table read from the texts.
        py::array_t<std::int32_t> read(info.shape[0]);
        for (py::ssize_t p = 0; p < info.shape[0]; ++p)
            read.mutable_data()[p] = table->m_probes[static_cast<size_t>(p)]->m_nChr;
        d["probe_chromosomes"] = read;
    }
    return d;
}

// The chromosome number of a text, as the loader reads its chromosome column.
std::int32_t ChromosomeNumber(const std::string& text) {
    bool plain;
    return ReadChromosome(text, &plain);
}

// The loaded table's columns: probe IDs and names, chromosomes, positions,
// the bins' ends (the positions where the format has no ends; has_ends
// tells), values (float32, NaN where missing) and sample names, and the
// load's warnings.
py::dict TableColumns(const CProbeTable& table, const SLoadReport& report) {
    py::dict d;
    const size_t probes = static_cast<size_t>(table.m_nProbes);
    const size_t samples = static_cast<size_t>(table.m_nSamples);
    py::list ids, names, sampleNames, warnings;
    py::array_t<std::int32_t> chr(static_cast<py::ssize_t>(probes));
    py::array_t<std::int32_t> pos(static_cast<py::ssize_t>(probes));
    py::array_t<std::int32_t> end(static_cast<py::ssize_t>(probes));
    py::array_t<float> values(
        {static_cast<py::ssize_t>(probes), static_cast<py::ssize_t>(samples)});
    float* v = values.mutable_data();
    for (size_t p = 0; p < probes; ++p) {
        const CProbe& probe = *table.m_probes[p];
        ids.append(Text(probe.m_strID.View()));
        names.append(Text(probe.m_strName.View()));
        chr.mutable_data()[p] = probe.m_nChr;
        pos.mutable_data()[p] = probe.m_nPos;
        end.mutable_data()[p] = table.EndPosition(p);
        for (size_t s = 0; s < samples; ++s)
            v[p * samples + s] =
                probe.m_valid[s] ? probe.m_values[s] : std::numeric_limits<float>::quiet_NaN();
    }
    for (const std::string& name : table.m_sampleNames)
        sampleNames.append(Text(name));
    for (const std::string& w : LoadWarningTexts(report))
        warnings.append(Text(w));
    d["id"] = ids;
    d["name"] = names;
    d["chromosome"] = chr;
    if (!table.m_chromosomeNames.empty()) {
        // The names the input gave its chromosomes, probe by probe.
        py::list chrNames;
        std::int32_t last = 0;
        py::object name;
        for (size_t p = 0; p < probes; ++p) {
            const std::int32_t c = table.m_probes[p]->m_nChr;
            if (p == 0 || c != last)
                name = Text(table.ChromosomeName(c));
            last = c;
            chrNames.append(name);
        }
        d["chromosome_name"] = chrNames;
    }
    d["start"] = pos;
    d["end"] = end;
    d["has_ends"] = !table.m_ends.empty();
    d["values"] = values;
    d["samples"] = sampleNames;
    d["warnings"] = warnings;
    d["error"] = py::none();
    return d;
}

// Loads paths (bytes, as os.fsencode gives them; several are joined into one
// table as levelmap-cli joins them) on jobs threads; null with the error in
// *failure when the load failed.
// minDepth: levelmap-cli's --min-depth; below 0 its rule of thin bins.
std::shared_ptr<CProbeTable> LoadTable(const std::vector<std::string>& paths, int jobs,
                                       float minDepth, SLoadReport* report, py::dict* failure) {
    SLoadOptions options;
    options.jobs = jobs;
    options.minDepth = minDepth < 0.0f ? kRelativeMinDepth : minDepth;
    std::optional<CProbeTable> loaded;
    {
        py::gil_scoped_release unlocked;
        loaded = LoadProbeTable(paths, options, report);
    }
    if (!loaded) {
        (*failure)["error"] = Text(LoadFailureMessage(*report, paths.front()));
        return nullptr;
    }
    return std::make_shared<CProbeTable>(std::move(*loaded));
}

py::dict Load(const std::vector<std::string>& paths, int jobs, float minDepth) {
    SLoadReport report;
    py::dict failure;
    const std::shared_ptr<CProbeTable> table = LoadTable(paths, jobs, minDepth, &report, &failure);
    if (!table)
        return failure;
    return TableColumns(*table, report);
}

// run(paths, ...): loads the files and runs on them as levelmap-cli does,
// writing its files beside the first or into outputDir (empty: beside it).
py::dict RunFiles(const std::vector<std::string>& paths, py::object threshold, py::object minDiff,
                  bool penetrance, bool seg, bool summary, const py::bytes& outputDirBytes,
                  bool levels, int jobs, int maxIntervals, bool referenceScan,
                  const py::tuple& outliers, float minDepth) {
    SRunSettings settings = Settings(threshold, minDiff, maxIntervals, referenceScan, outliers);
    settings.penetrance = penetrance ? 1 : 0;
    settings.seg = seg;
    settings.summary = summary;
    const std::string& path = paths.front();
    const std::string outputDir = outputDirBytes;
    SLoadReport report;
    py::dict failure;
    const std::shared_ptr<CProbeTable> table = LoadTable(paths, jobs, minDepth, &report, &failure);
    if (!table)
        return failure;
    const SOutputPaths out =
        outputDir.empty() ? DeriveOutputPaths(path) : DeriveOutputPathsIn(path, outputDir);
    SKeptRun kept = Run(table, settings, jobs, out, path);
    py::dict d = Results(table, report, kept, settings, levels);
    py::list samples;
    for (const std::string& name : table->m_sampleNames)
        samples.append(Text(name));
    d["samples"] = samples;
    py::list files;
    for (const std::string* f : {&out.intervalFile, &out.stepFile})
        files.append(py::bytes(*f));
    if (seg)
        files.append(py::bytes(out.segFile));
    if (summary)
        files.append(py::bytes(out.summaryFile));
    d["files"] = files;
    return d;
}

} // namespace

PYBIND11_MODULE(_core, m) {
    m.doc() = "The native part of levelmap; use the functions of the levelmap package.";
    py::class_<SKeptResult, std::shared_ptr<SKeptResult>>(m, "KeptResult")
        .def("write_cns", &SKeptResult::WriteCns);
    m.def("segment", &Segment);
    m.def("load", &Load);
    m.def("run", &RunFiles);
    m.def("chromosome_number", &ChromosomeNumber);
    m.attr("DEFAULT_MAX_INTERVALS") = kDefaultMaxIntervals;
    m.attr("__version__") = LEVELMAP_VERSION;
}
