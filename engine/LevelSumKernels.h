// The level sums of a level table's band 0, filled with vector code.
#pragma once

// t(j) = ps[j] - j * level for j = start .. start+len-1, as upper bounds in
// single precision, into out. Sets *maxAbs to the largest |t| and |out| and
// returns true; false when a t is not finite.
bool FillLevelSums(const double* ps, int start, int len, double level, float* out, double* maxAbs);
