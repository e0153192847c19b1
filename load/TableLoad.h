// The load of one input file into a new table: open it, tell its layout
// from its first lines, read its data lines (in chunks on several threads
// where it is large), and note what was odd. Internal to the loader; the
// entry is LoadProbeTable (LoadProbeTable.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "load/LoadProbeTable.h"

class CRowReader;
class CTableReader;
struct SInputLayout;
namespace data_lines {
struct SLineNotes;
}

class CTableLoad {
public:
    // table: new and empty; filled by Load, which reports into report.
    CTableLoad(CProbeTable& table, const SLoadOptions& options, SLoadReport& report)
        : m_table(table), m_options(options), m_report(report) {}

    // Loads the file at path (see LoadProbeTable); false with the report
    // saying why.
    bool Load(const std::string& path);
    // Opens the reader on path and reads its first line (OpenTableFile),
    // keeping the lines read from the start until ReadLayout has told the
    // layout (a file is opened once); false with the report's error set
    // when that fails.
    bool OpenInput(CTableReader& reader, const std::string& path);
    // The layout of the file the reader is open on (by OpenInput), at its
    // first line, as the options ask; leaves the reader on the header's line
    // (*headerLine), read again from the start where the first lines were
    // not the header they looked like.
    bool ReadLayout(CTableReader& reader, const std::string& path, SInputLayout* layout,
                    std::int64_t* headerLine);
    // The size of the file loaded (its compressed bytes for a compressed
    // one), for the progress over several files.
    std::int64_t LoadSize() const { return m_nLoadSize; }

private:
    // ReadLayout, the reader still holding the lines read since the start.
    bool TellLayout(CTableReader& reader, const std::string& path, SInputLayout* layout,
                    std::int64_t* headerLine);
    // Reads the data lines after the header through rows. A large file is
    // read in chunks on several threads as far as that can be done (see
    // ChunkedRead.cpp), the rest line by line.
    bool ReadData(CTableReader& reader, const CRowReader& rows, std::int64_t headerLine);
    // Adds the warnings of a table that has loaded: about the sample names
    // of the header on headerLine (sampleColumns: each sample's 0-based
    // column; empty: the Levelmap table's, from column 4 on) and a table
    // without probes.
    void NoteLoaded(std::int64_t headerLine, const std::vector<int>& sampleColumns);

    CProbeTable& m_table;
    const SLoadOptions& m_options;
    SLoadReport& m_report;
    std::int64_t m_nLoadSize = 0;
};

// Loads several files as one table: each is loaded by itself and their rows
// joined (see TableJoin.cpp). False when a file fails to load.
bool JoinTables(const std::vector<std::string>& paths, const SLoadOptions& options,
                CProbeTable& table, SLoadReport& report);

// Replaces every tab, CR and LF in the table's sample names and probe texts
// by a space (the output files are tab-separated lines), and notes how many
// names held one (NameBreaks).
void NoteNameBreaks(CProbeTable& table, SLoadReport& report);
// Notes chromosomes whose rows come back after another chromosome's, bins
// that begin inside the bin before them, and bins that end before they
// start, each with its count and first data row.
void NoteProbeOrder(const CProbeTable& table, SLoadReport& report);
// Notes the table's empty sample names and the names that an earlier sample
// has already, as found in the header on headerLine (sampleColumns: each
// sample's 0-based column; empty: the Levelmap table's, from column 4 on).
// joined: the table joins several files, whose samples are told by their
// numbers, and whose empty names each file has told of.
void NoteSampleNames(const CProbeTable& table, SLoadReport& report, std::int64_t headerLine,
                     const std::vector<int>& sampleColumns, bool joined);
