// The reading of a large input file's data lines in chunks on several
// threads (see ParallelLoad.cpp). Internal to the loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

class CProbeTableBuilder;
class CRowReader;
class CTableReader;
struct SDataState;

// How a chunked read may go: the threads (0: one per core) and the bytes per
// chunk (0: the built-in size; set, the thread count is used as given, even
// beyond the cores), and the longest line taken.
struct SChunkedLoadSettings {
    int jobs = 0;
    size_t chunkBytes = 0;
    size_t maxLine = 0;
    // Told the file's bytes taken up to the lines joined so far (the
    // compressed ones for a compressed file) after each chunk joined, one
    // call at a time, growing; empty: nothing is told.
    std::function<void(std::int64_t)> onJoined;
};

// Reads the data lines from the reader's position in chunks on several
// threads, as far as it can, appending the probes through builder and
// noting odd input in state, and leaves the reader at the first line it did
// not take (the line reader reads the rest). A plain file is cut into chunks
// by offset; a compressed one is decompressed on a thread of its own into
// chunks that the others read. Returns the threads that read chunks (0: the
// file is left to the line reader: one job, a small file, or a file the
// chunks cannot read). Exceptions (memory running out) pass to the caller
// once every thread has ended.
int ReadDataInChunks(CTableReader& reader, const CRowReader& rows, CProbeTableBuilder& builder,
                     SDataState& state, const SChunkedLoadSettings& settings);
