#include "data/TableBuilder.h"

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
    : m_table(table), m_bEnds(ends), m_pTexts(std::make_shared<CProbeTextStore>()) {}

void CProbeTableBuilder::Reserve(size_t count) {
    ReserveInHugePages(m_table.m_probes, count);
    if (m_bEnds)
        ReserveInHugePages(m_table.m_ends, count);
}

void CProbeTableBuilder::AdoptStores(std::vector<TStoreBlock<CProbe>>& probes,
                                     std::vector<TStoreBlock<float>>& values,
                                     CProbeTextStore& texts) {
    for (TStoreBlock<CProbe>& block : probes)
        m_table.m_probeStore.push_back(std::move(block));
    for (TStoreBlock<float>& block : values)
        m_table.m_sampleBlocks.push_back(std::move(block));
    probes.clear();
    values.clear();
    m_pTexts->Adopt(texts);
}

void CProbeTableBuilder::Finish() {
    CProbeTable& t = m_table;
    t.m_pTexts = m_pTexts;
    t.m_nProbes = static_cast<int>(t.m_probes.size());
    // A list with much room to spare (grown by doubling) is cut to size.
    if (t.m_probes.capacity() - t.m_probes.size() > t.m_probes.size() / 16)
        t.m_probes.shrink_to_fit();
    if (t.m_ends.capacity() - t.m_ends.size() > t.m_ends.size() / 16)
        t.m_ends.shrink_to_fit();
}

void CProbeTableBuilder::Discard() {
    m_table.FreeProbes();
    m_table.m_ends.clear();
    m_table.m_ends.shrink_to_fit();
}
