/*
 * Builds gzip data for tests through zlib, switches the C locale to one with a decimal comma, and
 * caps the address space so that starting a thread fails. GzipBytes calls GzipMember once per
 * slice of the input and adds an empty member where bgzip would. UseGermanLocale compiles the
 * locale at most once per process into a temporary folder and reuses that folder on later calls.
 */
#include "TestUtil.h"

#include <clocale>

#include <sys/resource.h>
#include <zlib.h>

namespace {

// One gzip member of bytes.
std::string GzipMember(std::string_view bytes, bool bgzf) {
    z_stream z{};
    // Window bits of 15 + 16 make zlib write a gzip header and trailer instead of a zlib one; 6 is
    // the compression level and 8 the memory level.
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // bgzip's extra field: subfield "BC" of two bytes (the member's size,
    // which readers of plain gzip ignore; 0 here).
    unsigned char extra[6] = {'B', 'C', 2, 0, 0, 0};
    gz_header header{};
    if (bgzf) {
        header.extra = extra;
        header.extra_len = sizeof extra;
        deflateSetHeader(&z, &header);
    }
    std::string out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

} // namespace

std::string GzipBytes(const std::string& bytes, size_t memberBytes, bool bgzf) {
    if (memberBytes == 0)
        return GzipMember(bytes, bgzf) + (bgzf ? GzipMember({}, true) : std::string());
    std::string out;
    for (size_t pos = 0; pos < bytes.size(); pos += memberBytes)
        out += GzipMember(std::string_view(bytes).substr(pos, memberBytes), bgzf);
    // An empty input runs the loop zero times, so one empty member is still written to give a
    // readable gzip stream; with bgzf that member is the end marker.
    if (bgzf || bytes.empty())
        out += GzipMember({}, bgzf);
    return out;
}

bool UseGermanLocale() {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr)
        return true;
    // Static, so a later call reuses the folder compiled by the first call instead of running
    // localedef again.
    static std::string dir;
    if (dir.empty()) {
        dir = (std::filesystem::temp_directory_path() / "levelmap-test-locale").string();
        std::filesystem::create_directories(dir);
        const std::string cmd =
            "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
        // A failing localedef still counts as success if the compiled locale is already in the
        // folder.
        if (std::system(cmd.c_str()) != 0 && !std::filesystem::exists(dir + "/de_DE.UTF-8"))
            return false;
    }
    setenv("LOCPATH", dir.c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
}

bool LimitAddressSpaceToNearlyUsed() {
    long pages = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    // The first number in /proc/self/statm is the process's total size in pages; 4u << 20 adds 4
    // MiB of room above it.
    const rlim_t limit =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(::getpagesize()) + (4u << 20);
    const rlimit rl{limit, limit};
    return pages != 0 && ::setrlimit(RLIMIT_AS, &rl) == 0;
}
