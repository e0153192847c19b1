#include "load/BinCoverage.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "data/ProbeTable.h"

namespace {

// The median of values (not empty); the mean of the middle two for an even
// count. values is reordered.
double Median(std::vector<float>& values) {
    const size_t half = values.size() / 2;
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half),
                     values.end());
    const double upper = values[half];
    if (values.size() % 2 != 0)
        return upper;
    const double lower =
        *std::max_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(half));
    return (lower + upper) / 2.0;
}

} // namespace

bool IsOffTargetBin(std::string_view gene) {
    return gene == "Antitarget" || gene == "Background";
}

std::int64_t DropThinBins(CProbeTable& table) {
    const std::vector<float>& depths = table.m_binDepths;
    if (depths.empty() || depths.size() != table.m_probes.size())
        return 0;
    // The depths above 0 of each kind: [0] on-target, [1] off-target.
    std::vector<float> kind[2];
    std::vector<std::uint8_t> off(depths.size());
    for (size_t p = 0; p < depths.size(); ++p) {
        off[p] = IsOffTargetBin(table.m_probes[p]->m_strName.View()) ? 1 : 0;
        if (depths[p] > 0.0f)
            kind[off[p]].push_back(depths[p]);
    }
    double least[2] = {0.0, 0.0};
    for (int k = 0; k < 2; ++k)
        if (!kind[k].empty())
            least[k] = Median(kind[k]) * kThinBinShare;
    const size_t samples = static_cast<size_t>(std::max(table.m_nSamples, 0));
    std::int64_t dropped = 0;
    for (size_t p = 0; p < depths.size(); ++p) {
        // A depth that is no number leaves the bin as it is.
        if (!(static_cast<double>(depths[p]) < least[off[p]]))
            continue;
        const CProbe probe = table.m_probes[p];
        for (size_t s = 0; s < samples; ++s) {
            if (probe.m_valid[s] == 0)
                continue;
            probe.m_valid[s] = 0;
            probe.m_values[s] = 0.0f;
            ++dropped;
        }
    }
    return dropped;
}
