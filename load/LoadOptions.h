// How a load reads its input files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "data/TableFormat.h"

// The least depth a load takes when none is given: below 0, so that only a
// depth of 0 is refused by the rows themselves, and the loaded table then
// refuses the bins thinly covered for their kind (BinCoverage.h).
inline constexpr float kRelativeMinDepth = -1.0f;

// How a load reads its files.
struct SLoadOptions {
    // The format: Auto tells it from the file's first lines.
    EInputFormat format = EInputFormat::Auto;
    // What cuts its fields: 0 the header line tells (a tab, or a comma when
    // it holds no tab but a comma), or ',' for a comma-separated file.
    char separator = 0;
    // The least read depth of a sequencing bin whose format gives one
    // (cnvkit's depth column): a bin below it, or of depth 0, is read as
    // missing. kRelativeMinDepth (the default): a bin of depth 0, or of a
    // depth below a share of the median depth of its kind, is read as
    // missing (DropThinBins, BinCoverage.h).
    float minDepth = kRelativeMinDepth;
    // Threads a large file may be read on: 0 one per core, 1 reads the file
    // line by line on the calling thread. More than the cores are not used.
    int jobs = 0;
    // Bytes per chunk of the load on several threads; 0 the built-in size.
    // Tests set a few bytes so that small files take that path too; the
    // thread count is then used as given, even beyond the cores.
    size_t chunkBytes = 0;
    // The longest line taken, in bytes.
    size_t maxLineLength = size_t{256} << 20;
    // Told how far the load has come: the bytes of the files read so far and
    // their size, now and then while it reads (about every megabyte) and
    // once when a file has been read to its end. Called on the loading thread
    // or on one of its helpers, one call at a time, the bytes never going
    // down, also while the lines after an end-of-data line are passed over.
    // Empty: nothing is told. It may throw to stop the load (the window's
    // Exit does): the load then passes the exception on, between two chunks.
    std::function<void(std::int64_t done, std::int64_t total)> onProgress;
};
