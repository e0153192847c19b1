// Test main of the plot tests: drawing text needs a QGuiApplication, here on
// the offscreen platform so that no display is needed.
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include <QGuiApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // A private runtime folder spares the note Qt prints without one.
    char runtime[] = "/tmp/levelmap-plot-tests-XXXXXX";
    const bool ownRuntime =
        std::getenv("XDG_RUNTIME_DIR") == nullptr && mkdtemp(runtime) != nullptr;
    if (ownRuntime)
        setenv("XDG_RUNTIME_DIR", runtime, 0);
    testing::InitGoogleTest(&argc, argv);
    int status = 0;
    {
        QGuiApplication app(argc, argv);
        status = RUN_ALL_TESTS();
    }
    if (ownRuntime)
        std::filesystem::remove_all(runtime);
    return status;
}
