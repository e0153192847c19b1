#include "data/LevelTable.h"

#include <algorithm>
#include <utility>

namespace {
size_t Count(int n) {
    return n > 0 ? static_cast<size_t>(n) : 0;
}
} // namespace

CLevelTable::CLevelTable(std::shared_ptr<const CProbeTable> probes, TStoreBlock<float> levels)
    : m_pProbes(std::move(probes)), m_nProbes(std::max(m_pProbes->m_nProbes, 0)),
      m_nSamples(std::max(m_pProbes->m_nSamples, 0)), m_nStride(Count(m_nProbes)),
      m_pLevels(std::move(levels)) {}

CLevelTable::CLevelTable(std::shared_ptr<const CProbeTable> probes)
    : CLevelTable(probes, MakeStoreBlock<float>(std::max<size_t>(
                              Count(probes->m_nProbes) * Count(probes->m_nSamples), 1))) {
    std::fill_n(m_pLevels.get(), m_nStride * Count(m_nSamples), 0.0f);
}

CLevelTable::~CLevelTable() = default;

std::unique_ptr<CLevelTable> CLevelTable::OfValues(std::shared_ptr<const CProbeTable> probes) {
    auto table = std::make_unique<CLevelTable>(std::move(probes));
    const CProbeTable& data = table->Probes();
    for (int s = 0; s < table->m_nSamples; ++s) {
        float* levels = table->SampleLevels(s);
        const size_t si = static_cast<size_t>(s);
        for (size_t i = 0; i < table->m_nStride; ++i)
            levels[i] = data.m_probes[i]->m_values[si];
    }
    return table;
}
