#include "analysis/OutputPaths.h"

#include <filesystem>

namespace {
std::string Stem(const std::string& path) {
    const size_t dot = path.rfind('.');
    return dot == std::string::npos ? path : path.substr(0, dot);
}
} // namespace

SOutputPaths DeriveOutputPaths(const std::string& inputPath) {
    const std::string stem = Stem(inputPath);
    return {stem + ".step.txt", stem + ".intrvl.txt"};
}

SOutputPaths DeriveOutputPathsIn(const std::string& inputPath, const std::string& outputDir) {
    const std::string stem = Stem(inputPath);
    const size_t slash = stem.find_last_of('/');
    const std::string name = slash == std::string::npos ? stem : stem.substr(slash + 1);
    const std::filesystem::path dir(outputDir);
    return {(dir / (name + ".step.txt")).string(), (dir / (name + ".intrvl.txt")).string()};
}
