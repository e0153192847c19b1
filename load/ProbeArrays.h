// A probe table made from arrays in memory instead of an input file: the way
// the Python and R bindings hand their data to the Calculate run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CProbeTable;
struct SLoadReport;

// The arrays of a table: probes x samples values, and one chromosome and one
// position per probe. Value (probe p, sample s) is at values[p * probeStride
// + s * sampleStride], so that row-major (NumPy) and column-major (R) matrices
// are read where they are.
template <typename T> struct SProbeArrays {
    const T* values = nullptr;
    std::ptrdiff_t probeStride = 0; // in elements
    std::ptrdiff_t sampleStride = 0;
    const std::int32_t* chromosomes = nullptr; // 23 and 24 for X and Y
    // Instead of chromosomes: one chromosome text per probe ("7", "chr7",
    // "X"), read as the Levelmap table reads its chromosome column, odd texts
    // noted as it notes them; the first text of each chromosome is its name
    // (the table's m_chromosomeNames). With chromosomes as well, the texts
    // only name the chromosomes the numbers give.
    const std::string_view* chromosomeTexts = nullptr;
    const std::int32_t* positions = nullptr;
    // Optional: the end of every probe's bin (the table's m_ends).
    const std::int32_t* ends = nullptr;
    int probes = 0;
    // One name per sample; their number is the table's sample count.
    std::vector<std::string> sampleNames;
};

// Fills table, new and empty, from arrays: the probes in array order, with
// empty IDs and names. Each value is stored as the loader stores the value of
// a file: rounded to the nearest 32-bit float and measured, or missing (0.0
// with its flag cleared) where it is NaN or beyond the range of a float (the
// loader reads a number beyond 3.4e38 as missing). Values beyond 1e12 in
// magnitude, positions that go down within a chromosome run and odd
// chromosome texts are noted in report->warnings as the loader notes them,
// placed by 1-based row instead of line.
void FillProbeTable(CProbeTable& table, const SProbeArrays<float>& arrays, SLoadReport* report);
void FillProbeTable(CProbeTable& table, const SProbeArrays<double>& arrays, SLoadReport* report);
