// levelmap-gentable PROBES SAMPLES OUTPUT [SEED] [KIND]: writes a generated
// input table. KIND: "snp" (WriteSnpArrayTable), "short" or "zeronoise"
// (WriteGeneratedTable with values 0, 1 or NA, alternating or as drawn),
// "cnr" or "gatk" (one sample's PROBES bins as cnvkit or GATK writes them,
// WriteBinTable; SAMPLES is ignored), "genome" (the synthetic whole genome
// and OUTPUT.truth, WriteSyntheticGenome; PROBES and SAMPLES are ignored), one of the model kinds
// of TumourModel.h
// ("tumour", "bins", "onerun", "ramp", "walk", "stairs", "plateaus"), or none
// for WriteGeneratedTable.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/TableGenerator.h"
#include "bench/TumourModel.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: levelmap-gentable PROBES SAMPLES OUTPUT [SEED] [snp|short|"
                     "zeronoise|cnr|gatk|genome|tumour|bins|onerun|ramp|walk|stairs|plateaus]\n");
        return 2;
    }
    const int probes = std::atoi(argv[1]);
    const int samples = std::atoi(argv[2]);
    const unsigned seed = argc > 4 ? static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)) : 1u;
    const std::string kindName = argc > 5 ? argv[5] : "";
    EProfileKind kind = EProfileKind::Tumour;
    const bool model = ProfileKindByName(kindName, &kind);
    const bool plain = kindName.empty() || kindName == "short" || kindName == "zeronoise";
    const bool bins = kindName == "cnr" || kindName == "gatk";
    if (kindName == "genome") {
        // The synthetic whole genome and its truth; PROBES and SAMPLES are
        // ignored.
        if (WriteSyntheticGenome(argv[3], seed))
            return 0;
        std::fprintf(stderr, "levelmap-gentable: could not write %s\n", argv[3]);
        return 1;
    }
    if (!plain && !bins && kindName != "snp" && !model) {
        std::fprintf(stderr, "levelmap-gentable: unknown kind '%s'\n", kindName.c_str());
        return 2;
    }
    bool ok = false;
    if (probes >= 0 && samples >= 1) {
        if (model)
            ok = WriteModelTable(argv[3], kind, probes, samples, seed);
        else if (kindName == "snp")
            ok = WriteSnpArrayTable(argv[3], probes, samples, seed);
        else if (bins)
            ok = WriteBinTable(argv[3], probes, kindName == "cnr", seed);
        else
            ok = WriteGeneratedTable(argv[3], probes, samples, seed,
                                     kindName == "short"       ? EValueText::ShortAlternating
                                     : kindName == "zeronoise" ? EValueText::ShortDrawn
                                                               : EValueText::Decimals);
    }
    if (!ok) {
        std::fprintf(stderr, "levelmap-gentable: could not write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
