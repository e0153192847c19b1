// The native part of the R package: turns an R matrix into a probe table,
// runs the Calculate run on it (the user's interrupt stops it) and hands the
// results back as R vectors. The R part (R/levelmap.R) checks the arguments
// and builds the DNAcopy-shaped object. What the Python module does alike is
// in bindings/common.
#include <Rcpp.h>

#include <R_ext/Rdynload.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "analysis/MemoryRun.h"
#include "analysis/Parameters.h"
#include "bindings/common/BindingAdapter.h"
#include "data/LevelTable.h"
#include "data/ProbeTable.h"
#include "load/LoadWarnings.h"

namespace {

// A run parameter as the caller gave it: NULL keeps the default, a character
// value is read as levelmap-cli reads its option, a number as the text typed
// for it.
void ReadParameter(SEXP value, const char* name, binding::EParameter which,
                   SRunSettings& settings) {
    if (Rf_isNull(value))
        return;
    if (Rf_length(value) != 1 || !(Rf_isReal(value) || Rf_isInteger(value) || Rf_isString(value)))
        Rcpp::stop(std::string(name) + " must be NULL, one number or one text");
    if (Rf_isString(value))
        binding::SetParameter(which, name, Rcpp::as<std::string>(value), settings);
    else if (Rf_isInteger(value) && INTEGER(value)[0] == NA_INTEGER)
        binding::SetParameter(which, name, std::string_view("NA"), settings);
    else
        binding::SetParameter(which, name, Rcpp::as<double>(value), settings);
}

// Chromosomes as integers (23 and 24 for X and Y), or as texts, which the
// table reads as the loader reads its chromosome column ("7", "chr7", "X";
// odd texts are warned of as the loader warns of them). NA is refused.
binding::SChromosomes Chromosomes(SEXP chrom, std::vector<std::int32_t>& numbers) {
    const R_xlen_t n = Rf_xlength(chrom);
    binding::SChromosomes out;
    if (Rf_isString(chrom)) {
        out.texts.reserve(static_cast<size_t>(n));
        for (R_xlen_t i = 0; i < n; ++i) {
            SEXP s = STRING_ELT(chrom, i);
            if (s == NA_STRING)
                Rcpp::stop("chrom holds NA (row " + std::to_string(i + 1) + ")");
            out.texts.emplace_back(CHAR(s), static_cast<size_t>(LENGTH(s)));
        }
        return out;
    }
    const Rcpp::IntegerVector v(chrom);
    numbers.resize(static_cast<size_t>(n));
    for (R_xlen_t i = 0; i < n; ++i) {
        if (v[i] == NA_INTEGER)
            Rcpp::stop("chrom holds NA (row " + std::to_string(i + 1) + ")");
        numbers[static_cast<size_t>(i)] = v[i];
    }
    out.numbers = numbers.data();
    return out;
}

// True when the user asked R to stop (Ctrl-C, or Escape in a console).
bool Interrupted() {
    try {
        Rcpp::checkUserInterrupt();
        return false;
    } catch (const Rcpp::internal::InterruptedException&) {
        return true;
    }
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
// (1-based sample and first and last row, measured probes, level, mean of
// the measured values), the noise
// of every sample, the level of every probe and the warnings.
extern "C" SEXP levelmap_segment(SEXP valuesSexp, SEXP chromSexp, SEXP maplocSexp,
                                 SEXP thresholdSexp, SEXP minDiffSexp, SEXP jobsSexp,
                                 SEXP maxIntervalsSexp) {
    BEGIN_RCPP
    SRunSettings settings = DefaultRunSettings();
    ReadParameter(thresholdSexp, "threshold", binding::EParameter::Threshold, settings);
    ReadParameter(minDiffSexp, "min.diff", binding::EParameter::MinDiff, settings);
    const int jobs = Rcpp::as<int>(jobsSexp);
    settings.maxIntervals = Rcpp::as<int>(maxIntervalsSexp);
    if (settings.maxIntervals < 1)
        Rcpp::stop("max.intervals must be a whole number of 1 or more");
    const Rcpp::NumericMatrix values(valuesSexp);
    std::vector<std::int32_t> numbers;
    const binding::SChromosomes chrom = Chromosomes(chromSexp, numbers);
    const std::vector<std::int32_t> pos = Positions(Rcpp::NumericVector(maplocSexp));
    const int probes = values.nrow();
    const int samples = values.ncol();
    if (static_cast<R_xlen_t>(pos.size()) != probes || Rf_xlength(chromSexp) != probes)
        Rcpp::stop("chrom and maploc need one entry per row of the data");

    std::vector<std::string> sampleNames;
    const Rcpp::CharacterVector names = Rcpp::colnames(values);
    for (int s = 0; s < samples; ++s)
        sampleNames.push_back(Rcpp::as<std::string>(names[s]));
    SLoadReport report;
    const std::shared_ptr<CProbeTable> table =
        binding::MakeTable(values.begin(), 1, probes, probes, chrom, pos.data(), nullptr,
                           std::move(sampleNames), &report);
    bool interrupted = false;
    SKeptRun kept =
        binding::RunInterruptibly(table, settings, jobs, {}, {}, Interrupted, &interrupted);
    if (interrupted)
        throw Rcpp::internal::InterruptedException();
    if (kept.outcome != ERunOutcome::Done)
        Rcpp::stop(kept.error);

    const binding::SSegmentColumns c = binding::SegmentColumns(*table, kept);
    const size_t n = c.sample.size();
    Rcpp::IntegerVector sample(n), first(n), last(n), measured(n);
    Rcpp::NumericVector level(c.level.begin(), c.level.end());
    Rcpp::NumericVector mean(n);
    for (size_t i = 0; i < n; ++i) {
        sample[i] = c.sample[i] + 1;
        first[i] = c.first[i] + 1;
        last[i] = c.last[i] + 1;
        measured[i] = c.measured[i];
        mean[i] = std::isnan(c.mean[i]) ? NA_REAL : c.mean[i];
    }
    Rcpp::NumericVector noise(kept.noise.begin(), kept.noise.end());
    Rcpp::NumericMatrix levels(probes, samples);
    binding::CopyLevels(kept, levels.begin(), 1, probes);
    return Rcpp::List::create(
        Rcpp::Named("sample") = sample, Rcpp::Named("first") = first, Rcpp::Named("last") = last,
        Rcpp::Named("measured") = measured, Rcpp::Named("level") = level,
        Rcpp::Named("mean") = mean, Rcpp::Named("noise") = noise, Rcpp::Named("levels") = levels,
        Rcpp::Named("warnings") = Rcpp::wrap(binding::RunWarnings(report, kept)));
    END_RCPP
}

extern "C" void R_init_levelmap(DllInfo* dll) {
    static const R_CallMethodDef calls[] = {
        {"levelmap_segment", reinterpret_cast<DL_FUNC>(&levelmap_segment), 7},
        {nullptr, nullptr, 0}};
    R_registerRoutines(dll, nullptr, calls, nullptr, nullptr);
    R_useDynamicSymbols(dll, FALSE);
}
