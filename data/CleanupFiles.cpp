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

// The cleanup list: slots of static memory, each free, being filled,
// registered, or being removed by RemoveCleanupFiles (which then owns it for
// good: the program is ending). Only lock-free atomics change hands.
constexpr int kCleanupSlots = 128;
constexpr size_t kCleanupPathRoom = 4096;
enum ECleanupState : int { kSlotFree, kSlotFilling, kSlotRegistered, kSlotRemoving };
struct SCleanupSlot {
    std::atomic<int> state{kSlotFree};
    pid_t pid = 0;
    char path[kCleanupPathRoom];
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free state");
SCleanupSlot g_cleanup[kCleanupSlots];

extern "C" void RemoveCleanupFilesAtExit() {
    RemoveCleanupFiles();
}

} // namespace

int RegisterCleanupFile(const char* path) {
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(RemoveCleanupFilesAtExit); });
    const size_t length = std::strlen(path);
    if (length >= kCleanupPathRoom)
        return -1;
    for (int i = 0; i < kCleanupSlots; ++i) {
        SCleanupSlot& slot = g_cleanup[i];
        int expected = kSlotFree;
        if (!slot.state.compare_exchange_strong(expected, kSlotFilling))
            continue;
        std::memcpy(slot.path, path, length + 1);
        slot.pid = ::getpid();
        slot.state.store(kSlotRegistered, std::memory_order_release);
        return i;
    }
    return -1;
}

void UnregisterCleanupFile(int handle) {
    if (handle < 0 || handle >= kCleanupSlots)
        return;
    // A slot being removed stays as it is.
    int expected = kSlotRegistered;
    g_cleanup[handle].state.compare_exchange_strong(expected, kSlotFree);
}

void RemoveCleanupFiles() {
    const pid_t self = ::getpid();
    for (SCleanupSlot& slot : g_cleanup) {
        int expected = kSlotRegistered;
        if (slot.state.compare_exchange_strong(expected, kSlotRemoving,
                                               std::memory_order_acquire) &&
            slot.pid == self)
            ::unlink(slot.path);
    }
}
