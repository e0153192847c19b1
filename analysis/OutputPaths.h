// Where a run writes its two files, derived from the input file's path.
#pragma once

#include <string>

struct SOutputPaths {
    std::string stepFile;     // stem + ".step.txt"
    std::string intervalFile; // stem + ".intrvl.txt"
};

// The stem is the input path up to, not including, its last '.' anywhere in
// the path (a folder's '.' too, when the file name has none), or the whole
// path when it holds no '.'.
SOutputPaths DeriveOutputPaths(const std::string& inputPath);

// The same names, in folder outputDir instead of beside the input: the last
// path component of the stem, plus the two suffixes.
SOutputPaths DeriveOutputPathsIn(const std::string& inputPath, const std::string& outputDir);
