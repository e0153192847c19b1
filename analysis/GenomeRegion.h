// Regions of the genome as people type them: "chr7:55.0M-56.0M",
// "chr7:55000000-56000000", "7:55,000,000-56,000,000", "chr7:55.0-56.0M" (the
// unit after the end applies to the start too), "chrX" for a whole
// chromosome. Used by levelmap-plot --region and the results window's Find
// box. Plain text in, numbers out.
#pragma once

#include <cstdint>
#include <string>

struct SRegion {
    int chromosome = 0;   // as tables number them: 1, 2, ..., 23 is X, 24 is Y
    bool whole = true;    // no range given: the whole chromosome
    double startBp = 0.0; // the range in base pairs (start < end) when not whole
    double endBp = 0.0;
};

// The chromosome named by text: 7, chr7, CHR7, X, chrX, Y (any case). False
// when text names none.
bool ParseChromosomeName(const std::string& text, int* chromosome);

// Reads a region. Numbers may have ',' or '_' between digits and a unit:
// b or bp (base pairs), k or kb, m or Mb (any case). A start without a unit
// takes the end's. False with *error set to a message for the user when text
// is not a region (error may be null).
bool ParseRegion(const std::string& text, SRegion* region, std::string* error);

// A region in plain base pairs, as "chr7:55000000-56000000" (or "chr7").
std::string RegionText(const SRegion& region);

// The table's positions in base pairs per unit: 1 (bp), 1000 (kb) or 1e6
// (Mb), from "bp", "kb" or "Mb" (any case). False for any other text.
bool ParsePositionUnit(const std::string& text, double* bpPerUnit);
// "bp", "kb" or "Mb" for 1, 1000 or 1e6 (anything else is shown as bp).
std::string PositionUnitName(double bpPerUnit);
