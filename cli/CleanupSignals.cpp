#include "cli/CleanupSignals.h"

#include <cerrno>
#include <csignal>

#include "data/CleanupFiles.h"

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls: the list's walk (unlink), sigaction, raise.
extern "C" void OnEndingSignal(int signal) {
    const int savedErrno = errno;
    RemoveCleanupFiles();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    // Pending until the handler returns and the signal is unblocked; then
    // its default action ends the program.
    ::raise(signal);
    errno = savedErrno;
}

} // namespace

void RemoveCleanupFilesOnSignals() {
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    // One handler at a time: the others wait until it has raised its signal.
    for (int signal : kEndingSignals)
        sigaddset(&action.sa_mask, signal);
    for (int signal : kEndingSignals) {
        struct sigaction before {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}
