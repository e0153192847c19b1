// The one way the loaders fill a new probe table: row by row into the
// table's own stores, or by runs of probes that loading threads read into
// stores of their own, which the table then takes over. Keeps the end
// positions of formats that have them. Internal to the loader.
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
    // Where the probes' texts go.
    CProbeTextStore& Texts() { return *m_pTexts; }

    // A new probe in the table's own stores, its values missing, and its end
    // (ignored without ends).
    CProbe& Append() { return m_table.AppendProbe(); }
    // Gives back the probe Append made last, unused.
    void DropLast() { m_table.DropLastProbe(); }
    void AddEnd(std::int32_t end) {
        if (m_bEnds)
            m_table.m_ends.push_back(end);
    }
    // count probes read into other stores, lying side by side from first,
    // appended in order, with their ends (null without ends).
    void AppendRun(CProbe* first, size_t count, const std::int32_t* ends) {
        for (size_t i = 0; i < count; ++i)
            m_table.m_probes.push_back(first + i);
        if (m_bEnds && ends != nullptr)
            m_table.m_ends.insert(m_table.m_ends.end(), ends, ends + count);
    }
    // The probe list.
    const std::vector<CProbe*>& Probes() const { return m_table.m_probes; }
    // Room for count probes (and their ends) in the lists, in huge pages,
    // so that they are not copied as they grow.
    void Reserve(size_t count);
    // Takes over the blocks of a loading thread's stores, which hold probes
    // appended with AppendRun (and those read past a stop, unused).
    void AdoptStores(std::vector<TStoreBlock<CProbe>>& probes,
                     std::vector<TStoreBlock<float>>& values, CProbeTextStore& texts);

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
    std::shared_ptr<CProbeTextStore> m_pTexts;
};
