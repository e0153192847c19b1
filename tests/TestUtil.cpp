#include "TestUtil.h"

#include <clocale>

#include <sys/resource.h>

bool UseGermanLocale() {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr)
        return true;
    static std::string dir;
    if (dir.empty()) {
        dir = (std::filesystem::temp_directory_path() / "levelmap-test-locale").string();
        std::filesystem::create_directories(dir);
        const std::string cmd =
            "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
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
    const rlim_t limit =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(::getpagesize()) + (4u << 20);
    const rlimit rl{limit, limit};
    return pages != 0 && ::setrlimit(RLIMIT_AS, &rl) == 0;
}
