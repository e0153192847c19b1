// Where a run writes its two files, derived from the input file's path.
#pragma once

#include <string>

struct SOutputPaths {
    std::string stepFile;     // stem + ".step.txt"
    std::string intervalFile; // stem + ".intrvl.txt"
    std::string segFile;      // stem + ".seg"
    std::string markersFile;  // stem + ".markers.txt"
    std::string summaryFile;  // stem + ".summary.txt"
};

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
