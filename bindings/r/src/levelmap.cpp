// The native part of the R package: turns an R matrix into a probe table,
// runs the Calculate run on it and hands the results back as R vectors. The
// R part (R/levelmap.R) checks the arguments and builds the DNAcopy-shaped
// object.
#include <Rcpp.h>

#include <R_ext/Rdynload.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "analysis/MemoryRun.h"
#include "analysis/Parameters.h"
#include "data/LevelTable.h"
#include "data/LoadWarnings.h"
#include "data/NumberReading.h"
#include "data/ProbeArrays.h"
#include "data/ProbeTable.h"

namespace {

// A run parameter as the caller gave it: NULL keeps the default, a character
// value is read as levelmap-cli reads its option, a number as the text typed
// for it.
void ReadParameter(SEXP value, const char* name, bool threshold, float* out) {
    if (Rf_isNull(value))
        return;
    if (Rf_length(value) != 1 || !(Rf_isReal(value) || Rf_isInteger(value) || Rf_isString(value)))
        Rcpp::stop(std::string(name) + " must be NULL, one number or one text");
    std::string text;
    if (Rf_isString(value))
        text = Rcpp::as<std::string>(value);
    else if (Rf_isInteger(value) && INTEGER(value)[0] == NA_INTEGER)
        text = "NA";
    else
        text = ParameterText(Rcpp::as<double>(value));
    std::string why;
    if (!(threshold ? ReadThresholdText(text, out, &why) : ReadMinDiffText(text, out, &why)))
        Rcpp::stop(std::string(name) + ": " + why);
}

// Chromosomes as integers (23 and 24 for X and Y), or as texts that the
// loader reads ("7", "chr7", "X", "chrY").
std::vector<std::int32_t> Chromosomes(SEXP chrom) {
    const R_xlen_t n = Rf_xlength(chrom);
    std::vector<std::int32_t> out(static_cast<size_t>(n));
    if (Rf_isString(chrom)) {
        for (R_xlen_t i = 0; i < n; ++i) {
            SEXP s = STRING_ELT(chrom, i);
            const std::string text = s == NA_STRING ? "" : CHAR(s);
            bool plain = false;
            out[static_cast<size_t>(i)] = ReadChromosome(text, &plain);
            if (!plain || s == NA_STRING)
                Rcpp::stop("chromosome '" + text + "' (row " + std::to_string(i + 1) +
                           ") is not a number, X or Y");
        }
        return out;
    }
    const Rcpp::IntegerVector v(chrom);
    for (R_xlen_t i = 0; i < n; ++i) {
        if (v[i] == NA_INTEGER)
            Rcpp::stop("chrom holds NA (row " + std::to_string(i + 1) + ")");
        out[static_cast<size_t>(i)] = v[i];
    }
    return out;
}

// Positions: finite numbers within the 32-bit range, truncated toward zero as
// the loader truncates a position of the file.
std::vector<std::int32_t> Positions(const Rcpp::NumericVector& maploc) {
    std::vector<std::int32_t> out(static_cast<size_t>(maploc.size()));
    for (R_xlen_t i = 0; i < maploc.size(); ++i) {
        const double p = maploc[i];
        if (!(p > std::numeric_limits<std::int32_t>::min() - 1.0 &&
              p < std::numeric_limits<std::int32_t>::max() + 1.0))
            Rcpp::stop("maploc " +
                       std::string(std::isnan(p) ? "holds NA" : "is outside the 32-bit range") +
                       " (row " + std::to_string(i + 1) + ")");
        out[static_cast<size_t>(i)] = static_cast<std::int32_t>(p);
    }
    return out;
}

} // namespace

// levelmap_segment(values, chrom, maploc, threshold, minDiff, jobs,
// maxIntervals): values a
// numeric matrix of probes x samples (NA missing) with the sample names as
// column names; chrom an integer or character vector and maploc a numeric
// vector, one entry per row. Returns the segments of the step function
// (1-based sample and first and last row, measured probes, level), the noise
// of every sample, the level of every probe and the warnings.
extern "C" SEXP levelmap_segment(SEXP valuesSexp, SEXP chromSexp, SEXP maplocSexp,
                                 SEXP thresholdSexp, SEXP minDiffSexp, SEXP jobsSexp,
                                 SEXP maxIntervalsSexp) {
    BEGIN_RCPP
    SRunSettings settings = DefaultRunSettings();
    ReadParameter(thresholdSexp, "threshold", true, &settings.threshold);
    ReadParameter(minDiffSexp, "min.diff", false, &settings.minDiff);
    const int jobs = Rcpp::as<int>(jobsSexp);
    settings.maxIntervals = Rcpp::as<int>(maxIntervalsSexp);
    if (settings.maxIntervals < 1)
        Rcpp::stop("max.intervals must be a whole number of 1 or more");
    const Rcpp::NumericMatrix values(valuesSexp);
    const std::vector<std::int32_t> chrom = Chromosomes(chromSexp);
    const std::vector<std::int32_t> pos = Positions(Rcpp::NumericVector(maplocSexp));
    const int probes = values.nrow();
    const int samples = values.ncol();
    if (static_cast<int>(chrom.size()) != probes || static_cast<int>(pos.size()) != probes)
        Rcpp::stop("chrom and maploc need one entry per row of the data");

    SProbeArrays<double> arrays;
    arrays.values = values.begin();
    arrays.probeStride = 1;
    arrays.sampleStride = probes;
    arrays.chromosomes = chrom.data();
    arrays.positions = pos.data();
    arrays.probes = probes;
    const Rcpp::CharacterVector names = Rcpp::colnames(values);
    for (int s = 0; s < samples; ++s)
        arrays.sampleNames.push_back(Rcpp::as<std::string>(names[s]));
    auto table = std::make_shared<CProbeTable>();
    FillProbeTable(*table, arrays);
    SKeptRun kept = RunAndKeep(table, settings, jobs);
    if (kept.outcome != ERunOutcome::Done)
        Rcpp::stop(kept.error);

    const size_t n = kept.segments.size();
    Rcpp::IntegerVector sample(n), first(n), last(n), measured(n);
    Rcpp::NumericVector level(n);
    for (size_t i = 0; i < n; ++i) {
        const SRunSegment& g = kept.segments[i];
        sample[i] = g.sample + 1;
        first[i] = g.first + 1;
        last[i] = g.last + 1;
        measured[i] = g.measured;
        level[i] = g.level;
    }
    Rcpp::NumericVector noise(kept.noise.begin(), kept.noise.end());
    // The run keeps the levels sample by sample, as R keeps a matrix.
    Rcpp::NumericMatrix levels(probes, samples);
    for (int s = 0; s < samples; ++s)
        std::copy_n(kept.levels->SampleLevels(s), probes,
                    levels.begin() + static_cast<std::ptrdiff_t>(s) * probes);
    std::vector<std::string> warnings = LoadWarningTexts(*table);
    warnings.insert(warnings.end(), kept.warnings.begin(), kept.warnings.end());
    return Rcpp::List::create(Rcpp::Named("sample") = sample, Rcpp::Named("first") = first,
                              Rcpp::Named("last") = last, Rcpp::Named("measured") = measured,
                              Rcpp::Named("level") = level, Rcpp::Named("noise") = noise,
                              Rcpp::Named("levels") = levels,
                              Rcpp::Named("warnings") = Rcpp::wrap(warnings));
    END_RCPP
}

extern "C" void R_init_levelmap(DllInfo* dll) {
    static const R_CallMethodDef calls[] = {
        {"levelmap_segment", reinterpret_cast<DL_FUNC>(&levelmap_segment), 7},
        {nullptr, nullptr, 0}};
    R_registerRoutines(dll, nullptr, calls, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
}
