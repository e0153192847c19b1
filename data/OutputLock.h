// The lock a run holds on its set of outputs.
#pragma once

#include <string>

// An exclusive lock that a run holds on its set of outputs, from the check
// of the outputs to the last rename: flock on a lock file beside them. The
// lock file is removed when the lock is released (and by the cleanup list,
// should the program end on a signal); a lock taken on a file that another
// holder removed meanwhile is dropped and taken again on the new file, so
// that two runs never both hold the lock on one path.
class COutputLock {
public:
    enum class EResult {
        Locked, // this lock now holds the path
        Busy,   // another process holds it
        Failed, // the lock file cannot be made (*reason says why)
    };
    COutputLock();
    ~COutputLock();
    COutputLock(const COutputLock&) = delete;
    COutputLock& operator=(const COutputLock&) = delete;

    // Takes the lock on the lock file at path without waiting.
    EResult Lock(const std::string& path, std::string* reason);
    // Removes the lock file and releases the lock; nothing when not locked.
    void Unlock();
    bool IsLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    int m_nCleanup = -1;
    std::string m_strPath;
};
