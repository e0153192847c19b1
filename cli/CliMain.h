// The whole of levelmap-cli as a function, so that tests (and other
// programs) can run it in-process with their own streams.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Exit statuses of levelmap-cli.
inline constexpr int kExitDone = 0;   // every file was written
inline constexpr int kExitFailed = 1; // the run failed (reported as "Error: ...")
inline constexpr int kExitUsage = 2;  // the arguments were not usable

struct SCliOptions;

// Runs levelmap-cli with the arguments after the program name. Results meant
// for the user (the help, the version, the summary table) go to out;
// progress, warnings and errors to err. Never throws: any exception (an
// allocation failure, a system error) becomes "Error: ..." and kExitFailed,
// the earlier output files untouched.
int RunLevelmapCli(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// One table's run with options already parsed (their inputs one table):
// load, segment, write. Never throws, as RunLevelmapCli.
int RunCliTable(const SCliOptions& options, std::FILE* out, std::FILE* err);
