// The result table: the levels of a run's step function (or of a step file
// read back) for the probes of a loaded table.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "data/ProbeTable.h"

class CTableWriter;

// One 32-bit level per probe and sample, kept sample by sample, for the
// probes of a loaded table. The probe columns (IDs, names, chromosomes,
// positions, measured flags and the sample names) are that table's, shared
// rather than copied: a level table keeps its probe table alive, and adds 4
// bytes per value to it. The window, levelmap-plot and the bindings read the
// levels from here; the step file is written from here.
class CLevelTable {
public:
    // Levels for every probe and sample of probes, all 0.0.
    explicit CLevelTable(std::shared_ptr<const CProbeTable> probes);
    // The same, taking over levels: m_nSamples runs of m_nProbes floats, one
    // sample after the other (as a run fills them).
    CLevelTable(std::shared_ptr<const CProbeTable> probes, TStoreBlock<float> levels);
    CLevelTable(const CLevelTable&) = delete;
    CLevelTable& operator=(const CLevelTable&) = delete;
    virtual ~CLevelTable();

    // Levels that are probes' own values (a loaded table holds 0.0 where a
    // value is missing): what a run leaves that could not segment.
    static std::unique_ptr<CLevelTable> OfValues(std::shared_ptr<const CProbeTable> probes);

    // The table whose probes the levels belong to.
    const CProbeTable& Probes() const { return *m_pProbes; }
    const std::vector<std::string>& SampleNames() const { return m_pProbes->m_sampleNames; }

    // The level of probe (a table index) in sample (0-based).
    float Level(int probe, int sample) const {
        return m_pLevels[static_cast<size_t>(sample) * m_nStride + static_cast<size_t>(probe)];
    }
    // The m_nProbes levels of sample, in table order.
    const float* SampleLevels(int sample) const {
        return m_pLevels.get() + static_cast<size_t>(sample) * m_nStride;
    }
    float* SampleLevels(int sample) {
        return m_pLevels.get() + static_cast<size_t>(sample) * m_nStride;
    }

    // True when the levels came with the counts of gained and lost samples
    // per probe (a step file's "#Amp" and "#Del" columns, in m_gainCounts and
    // m_lossCounts). A run's levels have none; the step file it writes
    // counts them from the levels.
    bool HasCounts() const { return !m_gainCounts.empty(); }

    // Writes the step file: the probe columns and sample names of Probes()
    // with the levels as values, byte for byte what CProbeTable::WriteStepFile
    // writes for a table that holds these levels. The forms are those of
    // CProbeTable (jobs threads, chunks of chunkRows rows, the row-by-row
    // reference).
    bool WriteStepFile(const std::string& path, bool penetrance, int jobs = 1) const;
    bool WriteStepFile(CTableWriter& writer, bool penetrance, int jobs = 1,
                       size_t chunkRows = 0) const;
    bool WriteStepFileRowByRow(CTableWriter& writer, bool penetrance) const;

    // The probe table, kept alive by this table.
    std::shared_ptr<const CProbeTable> m_pProbes;
    int m_nProbes = 0;
    int m_nSamples = 0;
    // The "#Amp" and "#Del" counts of a step file read back, one per probe
    // (the number read, cut to a whole number); empty otherwise.
    std::vector<int> m_gainCounts;
    std::vector<int> m_lossCounts;

private:
    size_t m_nStride = 0; // levels per sample
    TStoreBlock<float> m_pLevels;
};
