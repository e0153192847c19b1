// The jump of the interval scan: how far the end of an interval may move at
// once. The reference scan and every scan that reproduces its walk call these
// functions, so that their jumps cannot drift apart.
#pragma once

#include <algorithm>
#include <cmath>

// The larger root q of (S + k A)^2 = H^2 (n + k) in k, for an interval that
// ends at some position: S its sum of deviations, n its length, A the
// look-ahead bound there (the largest mean of the next 1 to maxStep values)
// minus the level, H the bar. Every extension by k < q scores at most H. The
// arithmetic is exactly this expression, in this order.
inline double JumpRoot(double S, double A, double H, int n) {
    return (H * std::sqrt(H * H - 4.0 * A * S + 4.0 * n * (A * A)) + H * H - 2.0 * A * S) /
           (2.0 * (A * A));
}

// The step taken for a root q: its integer part plus one, at least 1 and at
// most maxStep, and 1 when q is not a finite number (A = 0, or a negative
// radicand).
inline int StepOfRoot(double q, int maxStep) {
    if (!std::isfinite(q))
        return 1;
    if (q >= maxStep)
        return maxStep;
    if (q < 0.0)
        return 1;
    return std::min(static_cast<int>(q) + 1, maxStep);
}

// The length of the next jump (arguments as for JumpRoot): with A < 0 every
// extension lowers the sum, so maxStep; otherwise the step of the root.
inline int JumpStep(double S, double A, double H, int n, int maxStep) {
    if (A < 0)
        return maxStep;
    return StepOfRoot(JumpRoot(S, A, H, n), maxStep);
}
