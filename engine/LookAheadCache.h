// The look-ahead bounds of the fast interval scanners: the best mean a start
// position can reach within the longest step.
#pragma once

#include <vector>

#include "engine/HugePages.h"

// Fills the look-ahead bounds of the gain scanner (values as given) and, when
// loss is not null, of the loss scanner (values negated) in one pass. Each
// entry is bit for bit what CIntervalScanner::Precompute computes: the largest
// of total/k over k = 1 .. maxStep (total the left-to-right sum of the k values
// after the position), never below the floor 0.01f.
void FillLookAheads(const double* values, int count, int maxStep, double* gain, double* loss);

// The look-ahead bounds of a gain scanner (the values as given) and of its
// loss scanner (the values negated), filled block by block the first time a
// position of a block is asked for: a search that skips every start position
// of a region never reads the bounds there and so never pays for them. Every
// bound is bit for bit what FillLookAheads gives, since a position's bound
// does not depend on which other positions are filled with it.
class CLookAheadCache {
public:
    // Positions filled together (one pass of the widest vector code).
    static constexpr int kBlock = 16;

    CLookAheadCache();
    // Starts over on values (count doubles, read and not copied while the
    // cache is in use), keeping the memory of earlier profiles.
    void Reset(const double* values, int count, int maxStep);
    // The gain (sign > 0) or loss (sign < 0) bounds; an entry is valid once
    // Ensure has been called for its position.
    const double* Bounds(int sign) const { return sign < 0 ? m_loss.data() : m_gain.data(); }
    void Ensure(int i) {
        if (m_ready[static_cast<size_t>(i / kBlock)] == 0)
            FillBlock(i / kBlock);
    }

private:
    void FillBlock(int block);
    const double* m_values = nullptr;
    int m_count = 0;
    int m_maxStep = 1;
    // Written block by block as asked for: a search that needs few bounds
    // touches few pages.
    TWorkBuffer<double> m_gain;
    TWorkBuffer<double> m_loss;
    std::vector<unsigned char> m_ready;
};
