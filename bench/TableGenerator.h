// Seeded generator of realistic input tables for the benchmarks.
#pragma once

#include <cstdint>
#include <string>

// Writes an input table of about probes probes and samples samples to path:
// 23 chromosomes with probe counts in proportion to the human chromosomes,
// positions rising within each, per-sample noise sigma from 0.1 to 0.3, broad
// and focal gains and losses, values with 4 to 6 decimals and about 2% NA.
// The same seed gives the same file. False when the file cannot be written.
bool WriteGeneratedTable(const std::string& path, int probes, int samples, std::uint32_t seed);
