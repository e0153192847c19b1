#include "data/FileSink.h"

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
constexpr size_t kOutputBufferSize = 1 << 16;
// A file sink asks the system to start writing its bytes to the disk every
// time this many more have been written.
constexpr unsigned long long kWriteBehindBytes = 8ULL << 20;

std::string ErrorText(int error) {
    return std::system_category().message(error);
}

} // namespace

bool IsNamedStreamPath(std::string_view p) {
    if (p == "/dev/stdout" || p == "/dev/stderr" || p == "/dev/null")
        return true;
    constexpr std::string_view fd = "/dev/fd/";
    return p.size() > fd.size() && p.size() <= fd.size() + 9 && p.starts_with(fd) &&
           std::all_of(p.begin() + static_cast<std::ptrdiff_t>(fd.size()), p.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

bool IsStandardStreamPath(const std::string& path) {
    auto named = [](std::string_view p) { return IsNamedStreamPath(p); };
    if (named(path))
        return true;
    char target[64];
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
    return n > 0 && static_cast<size_t>(n) < sizeof target &&
           named(std::string_view(target, static_cast<size_t>(n)));
}

CByteSink::~CByteSink() = default;

namespace {

// The folder part of path ("." when it has none) and the file name.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        folder = ".";
        name = path;
    } else {
        folder = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

} // namespace

CFileSink::CFileSink() = default;

CFileSink::~CFileSink() {
    Abandon();
}

bool CFileSink::Fail(int error) {
    m_strReason = ErrorText(error);
    return false;
}

void CFileSink::Abandon() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_strTemp.empty() && !m_bPublished) {
        // Removed first, then off the cleanup list: a signal in between
        // finds nothing left to remove.
        ::unlink(m_strTemp.c_str());
        m_strTemp.clear();
    }
    UnregisterCleanupFile(m_nCleanup);
    m_nCleanup = -1;
}

// (Long: each step of making the temporary file has its own failure to
// word; they read in the order they happen.)
bool CFileSink::Open(const std::string& path) {
    Abandon();
    m_strPath = path;
    m_strReason.clear();
    m_bDirect = false;
    m_bFinished = false;
    m_bPublished = false;
    m_nWritten = 0;
    m_nWrittenBack = 0;
    // What the path names, through any symbolic link.
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (exists && (!S_ISREG(st.st_mode) || IsStandardStreamPath(path))) {
        // A device, a FIFO, a terminal (/dev/stdout is a link to one):
        // nothing to rename over; write to it.
        if (S_ISDIR(st.st_mode))
            return Fail(EISDIR);
        m_fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (m_fd < 0)
            return Fail(errno);
        m_bDirect = true;
        return true;
    }
    std::string folder;
    std::string name;
    SplitPath(path, folder, name);
    if (name.empty())
        return Fail(EISDIR);
    // Created with 0666 so that the umask gives the mode a plain create
    // would (mkstemp would give 0600, and reading the umask is not safe
    // while other threads may create files).
    static std::atomic<unsigned> counter{0};
    std::mt19937 random(static_cast<unsigned>(::getpid()) * 2654435761u +
                        counter.fetch_add(1) * 40503u +
                        static_cast<unsigned>(std::random_device{}()));
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // The signals that remove the cleanup list's files wait while a
    // temporary file exists but is not yet on the list (on this thread; the
    // programs open their outputs before they start other threads).
    sigset_t ending;
    sigset_t before;
    sigemptyset(&ending);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&ending, sig);
    ::pthread_sigmask(SIG_BLOCK, &ending, &before);
    struct SRestore {
        sigset_t* mask;
        ~SRestore() { ::pthread_sigmask(SIG_SETMASK, mask, nullptr); }
    } restore{&before};
    // ".NAME.XXXXXX.tmp", NAME cut where the whole would not fit the file
    // system's longest name (the path's own name may be that long).
    const long nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const size_t room = nameMax > 0 ? static_cast<size_t>(nameMax) : 255;
    constexpr size_t kTempExtra = std::string_view("..XXXXXX.tmp").size();
    const std::string tempName = name.size() + kTempExtra > room && room > kTempExtra
                                     ? name.substr(0, room - kTempExtra)
                                     : name;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = (folder == "/" ? "/" : folder + "/") + "." + tempName + ".";
        for (int i = 0; i < 6; ++i)
            temp += kLetters[random() % (sizeof kLetters - 1)];
        temp += ".tmp";
        m_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd >= 0) {
            m_strTemp = temp;
            m_nCleanup = RegisterCleanupFile(temp.c_str());
            break;
        }
        if (errno != EEXIST)
            return Fail(errno);
    }
    if (m_fd < 0)
        return Fail(EEXIST);
    // An existing file keeps its read and write bits, and only those: a
    // planted file (or a link to one) never makes an output setuid, setgid
    // or executable.
    if (exists && S_ISREG(st.st_mode) && ::fchmod(m_fd, st.st_mode & 0666) != 0) {
        const int error = errno;
        Abandon();
        return Fail(error);
    }
    return true;
}

bool CFileSink::Write(const char* data, size_t size) {
    if (m_fd < 0 || m_bFinished)
        return Fail(EBADF);
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail(errno);
        }
        if (n == 0)
            return Fail(EIO);
        data += n;
        size -= static_cast<size_t>(n);
        m_nWritten += static_cast<unsigned long long>(n);
    }
#if defined(__linux__) && defined(SYNC_FILE_RANGE_WRITE)
    // Write-behind: the disk takes the bytes while more are being made, so
    // that the fsync of Finish waits for the last few only. A hint: its
    // errors change nothing, and Finish still decides whether the bytes are
    // safe.
    if (!m_bDirect && m_nWritten - m_nWrittenBack >= kWriteBehindBytes) {
        ::sync_file_range(m_fd, static_cast<off_t>(m_nWrittenBack),
                          static_cast<off_t>(m_nWritten - m_nWrittenBack), SYNC_FILE_RANGE_WRITE);
        m_nWrittenBack = m_nWritten;
    }
#endif
    return true;
}

bool CFileSink::Finish() {
    if (m_bFinished)
        return true;
    if (m_fd < 0)
        return Fail(EBADF);
    // A pipe or a terminal cannot be synced, and need not be.
    if (::fsync(m_fd) != 0 && !(m_bDirect && (errno == EINVAL || errno == EROFS))) {
        const int error = errno;
        Abandon();
        return Fail(error);
    }
    const int closed = ::close(m_fd);
    m_fd = -1;
    if (closed != 0 && errno != EINTR) {
        const int error = errno;
        Abandon();
        return Fail(error);
    }
    m_bFinished = true;
    return true;
}

bool CFileSink::Publish() {
    if (!m_bFinished)
        return Fail(EBADF);
    if (m_bPublished || m_bDirect)
        return true;
    if (::rename(m_strTemp.c_str(), m_strPath.c_str()) != 0)
        return Fail(errno);
    m_bPublished = true;
    m_strTemp.clear();
    UnregisterCleanupFile(m_nCleanup);
    m_nCleanup = -1;
    // Make the new name durable too; a folder that cannot be synced changes
    // nothing about the file itself.
    std::string folder;
    std::string name;
    SplitPath(m_strPath, folder, name);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

CBufferedOutput::CBufferedOutput() = default;

// Destroyed unpublished, the sink abandons what was written.
CBufferedOutput::~CBufferedOutput() = default;

bool CBufferedOutput::Open(const std::string& path, std::string* reason) {
    auto sink = std::make_unique<CFileSink>();
    if (!sink->Open(path)) {
        if (reason != nullptr)
            *reason = sink->Reason();
        return false;
    }
    Open(std::move(sink));
    return true;
}

void CBufferedOutput::Open(std::unique_ptr<CByteSink> sink) {
    m_pSink = std::move(sink);
    m_buffer.resize(kOutputBufferSize);
    m_nUsed = 0;
    m_bFailed = false;
    m_bFinished = false;
}

char* CBufferedOutput::Reserve(size_t n) {
    if (m_buffer.size() - m_nUsed < n) {
        Flush();
        if (m_buffer.size() < n)
            m_buffer.resize(n);
    }
    return m_buffer.data() + m_nUsed;
}

void CBufferedOutput::WriteSlow(std::string_view text) {
    Flush();
    if (text.size() >= m_buffer.size()) {
        if (m_pSink != nullptr && !m_bFailed && !m_pSink->Write(text.data(), text.size()))
            m_bFailed = true;
        return;
    }
    text.copy(m_buffer.data(), text.size());
    m_nUsed = text.size();
}

void CBufferedOutput::Flush() {
    if (m_nUsed == 0)
        return;
    // After a failure nothing more is written: the file is already incomplete.
    if (m_pSink != nullptr && !m_bFailed && !m_pSink->Write(m_buffer.data(), m_nUsed))
        m_bFailed = true;
    m_nUsed = 0;
}

bool CBufferedOutput::Finish() {
    if (m_pSink == nullptr)
        return false;
    if (m_bFinished)
        return !m_bFailed;
    Flush();
    if (!m_bFailed && !m_pSink->Finish())
        m_bFailed = true;
    m_bFinished = true;
    return !m_bFailed;
}

bool CBufferedOutput::Publish() {
    if (!Finish())
        return false;
    if (!m_pSink->Publish()) {
        m_bFailed = true;
        return false;
    }
    m_pSink.reset();
    return true;
}

std::string CBufferedOutput::Reason() const {
    if (!m_bFailed)
        return {};
    std::string reason = m_pSink != nullptr ? m_pSink->Reason() : std::string();
    return reason.empty() ? "the output could not be written" : reason;
}
