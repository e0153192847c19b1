// The data lines of the formats other than the Levelmap table: each row read
// from the columns its layout names (InputFormat.h). Internal to the loader.
#pragma once

#include <cstdint>
#include <string_view>

#include "load/NumberReading.h"
#include "load/RowReader.h"
#include "load/formats/InputFormat.h"

// The number a row of the column formats loads with, number being
// NumberedChromosome(text) (NumberReading.h): the same, except that X and Y
// take numbers of their own (data_lines::kLoadingX and kLoadingY) until the
// load knows whether the input numbers a chromosome 23 or 24 too.
std::int32_t LoadingChromosomeNumber(std::string_view text, std::int32_t number);

// A sample value of these formats: as the Levelmap table reads it (empty,
// or beginning with N: missing), and missing too when it is a word for a
// missing or infinite value in any letter case ("na", "nan", "null", "none",
// "inf", "-inf", "infinity"), as R, Python and spreadsheets write them.
bool ReadBinValue(std::string_view text, float* value, bool* plain);
// True when text is one of those words for a missing or infinite value (white
// space around it and a sign before it allowed).
bool IsMissingValueWord(std::string_view text);

// Rows by the columns of a layout: identifier, name, chromosome, start, end
// and one value per sample. Rows on other contigs than the numbered
// chromosomes, X and Y are left out. A double-quoted field is kept whole, tabs
// inside it included, as in the Levelmap table, and loses its pair of double
// quotes (R writes its texts so).
class CColumnRows : public CRowReader {
public:
    explicit CColumnRows(const SInputLayout& layout);

    bool Read(const CProbe& probe, const SRowFields& row, std::int64_t line, CProbeColumns& texts,
              data_lines::SLineNotes& notes, std::int32_t* end) const override;

private:
    SInputLayout m_layout;
};
