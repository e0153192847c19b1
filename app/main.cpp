// levelmap: the window.
#include <QApplication>
#include <QCommandLineParser>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "app/LevelmapApp.h"
#include "data/ProbeTable.h"

namespace {
int g_signalFds[2] = {-1, -1};

void OnTerminate(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalFds[0], &c, 1);
}

// SIGTERM, SIGINT and SIGHUP end the program as Exit does, so that the
// settings are still written. The handler only writes to a socket; the event
// loop reads it and quits.
void EndOnSignals(QApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalFds) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalFds[1], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        char c = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_signalFds[1], &c, 1);
        notifier->setEnabled(false);
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}
} // namespace

int main(int argc, char** argv) {
    SetUpAllocatorForLargeTables();
    QApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("levelmap"));
    QApplication::setApplicationVersion(QStringLiteral(LEVELMAP_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("levelmap"));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Finds DNA copy-number gains and losses in microarray data."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("An input table to load, as Browse would."),
                                 QStringLiteral("[file]"));
    parser.process(qapp);
    EndOnSignals(qapp);
    CLevelmapApp app;
    const QStringList files = parser.positionalArguments();
    if (!files.isEmpty())
        app.m_strOpenFile = files.front();
    app.InitInstance();
    return 0;
}
