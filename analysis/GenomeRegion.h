// Regions of the genome as people type them: "chr7:55.0M-56.0M",
// "chr7:55000000-56000000", "7:55,000,000-56,000,000", "chr7:55.0-56.0M" (the
// unit after the end applies to the start too), "chrX" for a whole
// chromosome. Used by levelmap-plot --region and the results window's Find
// box. Plain text in, numbers out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct SRegion {
    int chromosome = 0;   // as tables number them: 1, 2, ..., 23 is X, 24 is Y
    bool whole = true;    // no range given: the whole chromosome
    double startBp = 0.0; // the range in base pairs (start < end) when not whole
    double endBp = 0.0;
    // The chromosome as the text named it (before the ':'), trimmed.
    std::string chromosomeText;
};

// Tells the number of the chromosome that a typed name stands for in a
// table; false when the table has no such chromosome.
using ChromosomeLookup = std::function<bool(const std::string& text, int* chromosome)>;

// The chromosome named by text: 7, chr7, CHR7, X, chrX, Y (any case). False
// when text names none.
bool ParseChromosomeName(const std::string& text, int* chromosome);

// Reads a region. Numbers may have ',' or '_' between digits and a unit:
// b or bp (base pairs), k or kb, m or Mb (any case). A start without a unit
// takes the end's. False with *error set to a message for the user when text
// is not a region (error may be null).
bool ParseRegion(const std::string& text, SRegion* region, std::string* error);
// The same, the chromosome named through lookup (a table's own names) and
// tried by ParseChromosomeName only when lookup finds none.
bool ParseRegion(const std::string& text, SRegion* region, std::string* error,
                 const ChromosomeLookup& lookup);

// The chromosome among named (each chromosome's number and the name the
// input gave it) that text stands for: the one named text (any case); else
// the one named text with "chr" before it or left out (7 for chr7, chrX for
// X, a dog's chr23 for 23); else, when text is a number or X or Y, the
// chromosome of that number (ParseChromosomeName), but only when the input
// gave it no name of its own (a Levelmap table's 23 is its X; a dog's X,
// numbered after its 38 autosomes, is never "39"). False when none is.
bool MatchChromosomeName(const std::vector<std::pair<int, std::string>>& named,
                         const std::string& text, int* chromosome);

// A chromosome's name for a file name: the input's name when it begins with
// "chr" (any case), else "chr" and the name ("chr7" for 7, "chrX" for X);
// characters other than letters, digits, '.', '-' and '_' become '_'.
std::string ChromosomeFileTag(const std::string& name);

// A region in plain base pairs, as "chr7:55000000-56000000" (or "chr7").
std::string RegionText(const SRegion& region);

// The table's positions in base pairs per unit: 1 (bp), 1000 (kb) or 1e6
// (Mb), from "bp", "kb" or "Mb" (any case). False for any other text.
bool ParsePositionUnit(const std::string& text, double* bpPerUnit);
// "bp", "kb" or "Mb" for 1, 1000 or 1e6 (anything else is shown as bp).
std::string PositionUnitName(double bpPerUnit);
