#include "analysis/OutputPaths.h"

#include <filesystem>

#include "load/formats/InputFormat.h"

namespace {
SOutputPaths PathsFromStem(const std::string& stem) {
    return {stem + ".step.txt",    stem + ".intrvl.txt", stem + ".seg",    stem + ".markers.txt",
            stem + ".summary.txt", stem + ".cns",        stem + ".cr.seg", stem + ".vcf",
            stem + ".calls.bed",   stem + ".genes.tsv"};
}
} // namespace

std::string SampleFilePath(const std::string& path, const std::string& sampleName) {
    std::string name = sampleName;
    for (char& c : name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!keep)
            c = '_';
    }
    if (name.empty() || name == "." || name == "..")
        name = "_" + name;
    for (const char* suffix : {".cr.seg", ".cns"}) {
        const std::string s = suffix;
        if (path.size() > s.size() && path.ends_with(s))
            return path.substr(0, path.size() - s.size()) + "." + name + s;
    }
    return path + "." + name;
}

SOutputPaths DeriveOutputPaths(const std::string& inputPath) {
    return PathsFromStem(PathStem(inputPath));
}

SOutputPaths DeriveOutputPathsIn(const std::string& inputPath, const std::string& outputDir) {
    const std::string stem = PathStem(inputPath);
    const size_t slash = stem.find_last_of('/');
    const std::string name = slash == std::string::npos ? stem : stem.substr(slash + 1);
    return PathsFromStem((std::filesystem::path(outputDir) / name).string());
}

std::string OutputStem(const SOutputPaths& paths) {
    const std::string suffix = ".step.txt";
    const std::string& step = paths.stepFile;
    if (step.size() > suffix.size() && step.ends_with(suffix))
        return step.substr(0, step.size() - suffix.size());
    return step;
}

std::string OutputLockPath(const std::string& stem) {
    const size_t slash = stem.find_last_of('/');
    if (slash == std::string::npos)
        return "." + stem + ".levelmap.lock";
    return stem.substr(0, slash + 1) + "." + stem.substr(slash + 1) + ".levelmap.lock";
}
