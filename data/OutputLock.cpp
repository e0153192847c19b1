#include "data/OutputLock.h"

#include "data/CleanupFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <system_error>

#include <csignal>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string ErrorText(int error) {
    return std::system_category().message(error);
}

} // namespace

COutputLock::COutputLock() = default;

COutputLock::~COutputLock() {
    Unlock();
}

COutputLock::EResult COutputLock::Lock(const std::string& path, std::string* reason) {
    Unlock();
    // A holder removes the lock file before it releases the lock, so a lock
    // taken on a file that is no longer at path (or no longer the file
    // there) was taken too late: it is dropped, and the file now at path is
    // tried. Each round follows a release elsewhere; a few are plenty.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            *reason = ErrorText(errno);
            return EResult::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error == EWOULDBLOCK)
                return EResult::Busy;
            *reason = ErrorText(error);
            return EResult::Failed;
        }
        struct stat held {};
        struct stat named {};
        if (::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
            held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
            m_fd = fd;
            m_strPath = path;
            m_nCleanup = RegisterCleanupFile(path.c_str());
            return EResult::Locked;
        }
        ::close(fd);
    }
    *reason = "the lock file keeps changing";
    return EResult::Failed;
}

void COutputLock::Unlock() {
    if (m_fd < 0)
        return;
    // Off the cleanup list first: once the file is gone, the path may name
    // another run's lock file, which a late cleanup must not remove.
    UnregisterCleanupFile(m_nCleanup);
    m_nCleanup = -1;
    ::unlink(m_strPath.c_str());
    ::close(m_fd);
    m_fd = -1;
}
