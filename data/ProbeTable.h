// The probe table: the probes of an input table, in file order, with one
// value and one measured/missing flag per sample.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "data/LoadWarnings.h"

class CTableReader;
class CTableWriter;

// One probe row. Its sample arrays are views: into the table's store for a
// probe of a table, into storage of its own for a probe made alone.
class CProbe {
public:
    // Builds the probe from the reader's current line (see ReadFields).
    CProbe(int sampleCount, const CTableReader& reader);
    // A probe with no sample arrays yet (a slot of a table's store).
    CProbe();
    // A copy of every member; the arrays element by element, into storage of
    // its own.
    CProbe(const CProbe& other);
    CProbe& operator=(const CProbe&) = delete;
    virtual ~CProbe();

    // Fills the probe from the reader's current line: field 0 the ID, 1 the
    // name, 2 the chromosome (integer reading), 3 the position (number
    // reading, truncated toward zero), 4 + s the value of sample s. A value
    // is missing (flag 0, value 0.0) when its field is empty, begins with
    // 'N', is absent from a short line, or is too large for a float.
    void ReadFields(const CTableReader& reader);
    // Copies the texts, numbers and values of other (same sample count).
    void CopyFrom(const CProbe& other);

    std::string m_strID;
    std::string m_strName;
    std::int32_t m_nPos = 0;
    std::int32_t m_nChr = 0;
    std::span<float> m_values;
    std::span<std::uint8_t> m_valid;

private:
    void Own(size_t sampleCount);
    std::unique_ptr<float[]> m_pOwned;
};

// The data set: probes in file order and the sample names.
class CProbeTable {
public:
    CProbeTable();
    // A deep copy; the chromosome-run cursor is not copied.
    CProbeTable(const CProbeTable& other);
    CProbeTable& operator=(const CProbeTable&) = delete;
    virtual ~CProbeTable();

    // Loads the input table at path into this new, empty table. False when
    // the file cannot be opened, holds no line, has a header of fewer than 5
    // fields, or cannot be read to its end; the table then holds no probes.
    bool Load(const std::string& path);

    // Writes the table in the input layout (see the .cpp), with the #Amp and
    // #Del columns when penetrance is set. True only when the whole file was
    // written and closed; false when it cannot be opened or a write fails.
    bool WriteStepFile(const std::string& path, bool penetrance) const;
    // The same, to an open writer; finishes it but leaves the commit to the
    // caller (a run publishes all its files together). Lets tests inject
    // failures.
    bool WriteStepFile(CTableWriter& writer, bool penetrance) const;

    // The noise estimate of sample (0-based): the interquartile range of the
    // differences of neighbouring probes on one chromosome, divided by
    // 1.35 * sqrt(2); 0.0 when there is no such pair.
    float EstimateNoise(int sample) const;

    // Chromosome-run cursor: ResetRuns, then NextRun until it returns false.
    void ResetRuns();
    // The table indices of the first and last probe of the next run and its
    // chromosome; false, leaving them untouched, when the table is exhausted.
    bool NextRun(int& first, int& last, int& chromosome);

    // Appends a new probe with missing values, stored in the table.
    CProbe& AppendProbe();

    // The probes in table order; the table owns them (in m_probeStore).
    std::vector<CProbe*> m_probes;
    std::vector<std::string> m_sampleNames;
    int m_nProbes = 0;
    int m_nSamples = 0;
    int m_nNextProbe = 0;
    int m_nRunChr = -1;

    // Set by Load: data lines with fewer fields than the header, whose absent
    // fields were read as empty, and the reason of a failed load.
    int m_nShortLines = 0;
    ELoadError m_loadError = ELoadError::None;
    // The line a failed load stopped at (LineTooLong), 0 otherwise.
    std::int64_t m_nErrorLine = 0;
    // The odd input of the load, one record per kind that occurred (worded
    // by LoadWarningTexts).
    std::vector<SLoadWarning> m_warnings;

private:
    void FreeProbes();

    // The probes and their sample values live in few large allocations: a
    // million probes cost a million small allocations otherwise, and on
    // large tables the memory itself is what costs the time.
    std::vector<std::unique_ptr<CProbe[]>> m_probeStore;
    size_t m_nProbeSlotsFree = 0;
    std::vector<std::unique_ptr<float[]>> m_sampleBlocks;
    size_t m_nBlockFree = 0;
    float* m_pBlockNext = nullptr;
};

// A chromosome run: table indices first .. last (inclusive), and chromosome.
struct SChromosomeRun {
    int first;
    int last;
    int chromosome;
};

// Every run that ResetRuns and NextRun yield, in order, computed once.
std::vector<SChromosomeRun> ChromosomeRuns(const CProbeTable& table);
