// A small table with known levels for the plot tests: samples A and B on
// chromosomes 1, 2 and 23 (X), 20 probes each, 1 kb apart.
//   A: chromosome 1 level 0 (values 0, one value of 3.0 beyond the axis),
//      chromosome 2 a gain of level 1.0, X a loss of level -1.0.
//   B: chromosome 2 a gain of level 0.5, level 0 elsewhere.
#pragma once

#include <string>

#include "TestUtil.h"

inline constexpr int kFixtureProbesPerChr = 20;
inline constexpr int kFixtureOutlier = 5; // probe of A on chromosome 1 with value 3.0

// Writes the input table to dir/name.txt and its step file to
// dir/name.step.txt (with the #Amp and #Del columns).
inline void WritePlotFixture(const CTempDir& dir, const std::string& name) {
    std::string input = "ID\tName\tChr\tPos\tA\tB\n";
    std::string step = "pID\tName\tChr\tPos\tA\tB\t#Amp\t#Del\n";
    const int chromosomes[] = {1, 2, 23};
    for (const int chr : chromosomes) {
        for (int k = 0; k < kFixtureProbesPerChr; ++k) {
            const std::string id = "c" + std::to_string(chr) + "p" + std::to_string(k);
            const std::string head =
                id + "\t" + id + "\t" + std::to_string(chr) + "\t" + std::to_string(1000 * (k + 1));
            const char* a = chr == 1   ? (k == kFixtureOutlier ? "3.0" : "0.0")
                            : chr == 2 ? "1.0"
                                       : "-1.0";
            const char* b = chr == 2 ? "0.5" : "0.0";
            input += head + "\t" + a + "\t" + b + "\n";
            const char* la = chr == 1 ? "0.000000" : chr == 2 ? "1.000000" : "-1.000000";
            const char* lb = chr == 2 ? "0.500000" : "0.000000";
            const char* counts = chr == 1 ? "0\t0" : chr == 2 ? "2\t0" : "0\t1";
            step += head + "\t" + la + "\t" + lb + "\t" + counts + "\n";
        }
    }
    WriteFile(dir.Path(name + ".txt"), input);
    WriteFile(dir.Path(name + ".step.txt"), step);
}

// A cnvkit bin table of a genome that numbers more than 22 autosomes, as a
// dog's does: bins on chr1 (level 0), chr23 (a gain of 0.8) and chrX (a loss
// of -0.8), 20 of 1 kb each, genes "g1.0" .. "gX.19". Its 23rd chromosome is
// chr23; chrX takes the number after it (24). Writes dir/name.cnr and the
// step file levelmap-cli writes for it, dir/name.step.txt (one sample,
// named name).
inline void WriteDogFixture(const CTempDir& dir, const std::string& name) {
    std::string cnr = "chromosome\tstart\tend\tgene\tlog2\n";
    std::string step = "pID\tName\tChr\tPos\t" + name + "\n";
    const struct {
        const char* name;
        int number;
        const char* value;
    } chromosomes[] = {
        {"chr1", 1, "0.000000"}, {"chr23", 23, "0.800000"}, {"chrX", 24, "-0.800000"}};
    for (const auto& chr : chromosomes) {
        for (int k = 0; k < kFixtureProbesPerChr; ++k) {
            const std::string start = std::to_string(1000 * k);
            const std::string end = std::to_string(1000 * (k + 1));
            const std::string gene = "g" + std::string(chr.name + 3) + "." + std::to_string(k);
            cnr += std::string(chr.name) + "\t" + start + "\t" + end + "\t" + gene + "\t" +
                   chr.value + "\n";
            step += std::string(chr.name) + ":" + std::to_string(1000 * k + 1) + "-" + end + "\t" +
                    gene + "\t" + std::to_string(chr.number) + "\t" + std::to_string(1000 * k + 1) +
                    "\t" + chr.value + "\n";
        }
    }
    WriteFile(dir.Path(name + ".cnr"), cnr);
    WriteFile(dir.Path(name + ".step.txt"), step);
}
