// The stack of per-level tables that an interval search keeps.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

// The search is depth-first: the ranges searched against one level lie inside
// the range where that level began, and a nested level's range lies inside
// its parent's. So the tables of the levels (each with levelBits, the bits of
// its level, and the range first .. stop-1 it covers) form a stack: this
// returns the innermost table of the level that covers first .. stop-1 and
// drops the tables above it (finished nested levels), or, when there is none,
// drops the tables that do not cover the range and returns null, so that the
// caller pushes a new table for the range.
template <class TTable>
TTable* InnermostTableFor(std::vector<TTable>& tables, int first, int stop, double level) {
    const std::uint64_t bits = std::bit_cast<std::uint64_t>(level);
    for (size_t k = tables.size(); k-- > 0;) {
        const TTable& t = tables[k];
        if (t.levelBits == bits && t.first <= first && stop <= t.stop) {
            tables.resize(k + 1);
            return &tables[k];
        }
    }
    while (!tables.empty() && !(tables.back().first <= first && stop <= tables.back().stop))
        tables.pop_back();
    return nullptr;
}
