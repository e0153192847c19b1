// The one way the loaders fill a new probe table: row by row into the
// table's columns, or by the rows that loading threads read into columns of
// their own, appended in order. Keeps the end positions of formats that
// have them. Internal to the loader.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "data/ProbeTable.h"

class CProbeTableBuilder {
public:
    // table: new and empty, its sample count and names set. ends: the rows
    // have end positions (kept in m_ends).
    CProbeTableBuilder(CProbeTable& table, bool ends);
    CProbeTableBuilder(const CProbeTableBuilder&) = delete;
    CProbeTableBuilder& operator=(const CProbeTableBuilder&) = delete;

    CProbeTable& Table() { return m_table; }
    bool HasEnds() const { return m_bEnds; }
    // Where a loader keeps texts before it gives them to probes (freed with
    // the builder).
    CProbeTextStore& Texts() { return m_texts; }
    // The probe rows: m_probes.SetTexts gives the probe appended last its
    // texts.
    CProbeColumns& Rows() { return m_table.m_probes; }

    // A new probe in the table's columns, its values missing, and its end
    // (ignored without ends). The probe is valid until the next one is
    // appended.
    CProbe Append() { return m_table.AppendProbe(); }
    // Gives back the probe Append made last, unused.
    void DropLast() { m_table.DropLastProbe(); }
    void AddEnd(std::int32_t end) {
        if (m_bEnds)
            m_table.m_ends.push_back(end);
    }
    // The probes read into rows elsewhere (a loading thread's chunk),
    // appended in order, with their ends (null without ends).
    void AppendRows(const CProbeColumns& rows, const std::int32_t* ends) {
        m_table.m_probes.AppendRows(rows);
        if (m_bEnds && ends != nullptr)
            m_table.m_ends.insert(m_table.m_ends.end(), ends, ends + rows.size());
    }
    // The probe rows so far.
    const CProbeColumns& Probes() const { return m_table.m_probes; }
    // Room for count probes (and their ends) in the columns, so that they
    // are not moved as they grow.
    void Reserve(size_t count);

    // Makes the table whole: its texts, its probe count, the list cut to
    // size where it has much room to spare.
    void Finish();
    // Leaves the table without probes (a failed load).
    void Discard();

private:
    CProbeTable& m_table;
    bool m_bEnds;
    // The lists were reserved for an estimate of the rows.
    bool m_bReserved = false;
    CProbeTextStore m_texts;
};
