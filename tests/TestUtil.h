// Helpers shared by the core tests: temporary files and whole-file reads.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

// A fresh folder under the system's temporary folder, removed at the end.
class CTempDir {
public:
    CTempDir() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "levelmap-test-XXXXXX").string();
        if (mkdtemp(tmpl.data()) != nullptr)
            m_path = tmpl;
    }
    ~CTempDir() {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    std::string Path(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& Root() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The names in folder, sorted (the dot entries aside).
inline std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Everything written to f so far (a std::tmpfile standing for a stream).
inline std::string StreamText(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, got);
    return s;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// bytes compressed as gzip: one member, or members of memberBytes input bytes
// each. With bgzf, every member carries the "BC" extra field that bgzip
// writes and an empty member ends the file, as in a bgzip file.
std::string GzipBytes(const std::string& bytes, size_t memberBytes = 0, bool bgzf = false);

// Switches the C locale to one that writes a decimal comma (de_DE.UTF-8),
// compiling it into a private folder when the system lacks it. False when no
// such locale can be had.
bool UseGermanLocale();

// Limits this process's address space to a few MiB more than it uses now:
// too little for a new thread's stack, so that starting a thread fails. For
// a forked child only. False when the limit cannot be set.
bool LimitAddressSpaceToNearlyUsed();
