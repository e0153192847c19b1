// levelmap-cli: the Calculate run for scripts and pipelines.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/CleanupSignals.h"
#include "cli/CliMain.h"
#include "data/ProbeTable.h"

int main(int argc, char** argv) {
    SetUpAllocatorForLargeTables();
    RemoveCleanupFilesOnSignals();
    const std::vector<std::string> args(argv + 1, argv + argc);
    return RunLevelmapCli(args, stdout, stderr);
}
