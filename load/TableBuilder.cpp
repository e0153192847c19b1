#include "load/TableBuilder.h"

#include "engine/HugePages.h"

namespace {

// Room for count entries in v, in huge pages.
template <typename T> void ReserveInHugePages(std::vector<T>& v, size_t count) {
    if (count <= v.capacity())
        return;
    std::vector<T> room;
    room.reserve(count);
    AdviseHugePages(room.data(), count * sizeof(T));
    room.insert(room.end(), v.begin(), v.end());
    v.swap(room);
}

} // namespace

CProbeTableBuilder::CProbeTableBuilder(CProbeTable& table, bool ends)
    : m_table(table), m_bEnds(ends) {
    m_table.m_probes.SetSamples(table.m_nSamples > 0 ? static_cast<size_t>(table.m_nSamples) : 0);
}

void CProbeTableBuilder::Reserve(size_t count) {
    m_bReserved = true;
    if (m_table.m_probes.empty())
        m_table.m_probes.SetSamples(m_table.m_nSamples > 0 ? static_cast<size_t>(m_table.m_nSamples)
                                                           : 0);
    m_table.m_probes.Reserve(count);
    if (m_bEnds)
        ReserveInHugePages(m_table.m_ends, count);
}

void CProbeTableBuilder::Finish() {
    CProbeTable& t = m_table;
    t.m_nProbes = static_cast<int>(t.m_probes.size());
    // A list with much room to spare (grown by doubling) is cut to size. Room
    // reserved from an estimate is kept unless the estimate was far off: its
    // pages were never touched and take no memory, while cutting it to size
    // copies the list and holds it twice for a moment.
    auto cut = [this](auto& list) {
        const size_t spare = list.capacity() - list.size();
        if (spare > list.size() / (m_bReserved ? 2 : 16))
            list.shrink_to_fit();
    };
    cut(t.m_ends);
    t.m_probes.Trim();
}

void CProbeTableBuilder::Discard() {
    m_table.FreeProbes();
}
