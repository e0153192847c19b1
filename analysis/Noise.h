// Sorting helper of the noise estimate.
#pragma once

// Sorts count floats in place into ascending order (O(n log n) worst case).
void SortValues(float* values, int count);
