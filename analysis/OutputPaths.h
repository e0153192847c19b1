// Where a run writes its two files, derived from the input file's path.
#pragma once

#include <string>

struct SOutputPaths {
    std::string stepFile;     // stem + ".step.txt"
    std::string intervalFile; // stem + ".intrvl.txt"
    std::string segFile;      // stem + ".seg"
    std::string markersFile;  // stem + ".markers.txt"
    std::string summaryFile;  // stem + ".summary.txt"
    // The files other tools read. The cnvkit and GATK segment tables hold
    // one sample each: with several samples each gets its own file,
    // SampleFilePath(cnsFile, name) and so on.
    std::string cnsFile;     // stem + ".cns"
    std::string gatkSegFile; // stem + ".cr.seg"
    std::string vcfFile;     // stem + ".vcf"
    std::string bedFile;     // stem + ".calls.bed"
    std::string genesFile;   // stem + ".genes.tsv"
};

// The file of one sample beside path, for outputs that hold one sample each:
// path with ".NAME" put before its suffix (".cns" or ".cr.seg"), NAME being the
// sample's name with every character other than a letter, digit, '-', '_'
// or '.' replaced by '_' ("run.cns" and "S 1" give "run.S_1.cns").
std::string SampleFilePath(const std::string& path, const std::string& sampleName);

// The stem is the input path up to, not including, the last '.' of its file
// name (the part after the last '/'), or the whole path when the file name
// holds no '.'; a compressed file's ".gz" or ".bgz" is left out first
// ("x.cnr.gz" gives "x"). A folder's '.' never counts.
SOutputPaths DeriveOutputPaths(const std::string& inputPath);

// The same names, in folder outputDir instead of beside the input: the last
// path component of the stem, plus the two suffixes.
SOutputPaths DeriveOutputPathsIn(const std::string& inputPath, const std::string& outputDir);

// The stem a set of outputs shares: the step file's path without
// ".step.txt" (the whole path when it does not end so).
std::string OutputStem(const SOutputPaths& paths);

// The lock file of the outputs of stem: ".NAME.levelmap.lock" in the
// stem's folder, NAME being the stem's last path component.
std::string OutputLockPath(const std::string& stem);
