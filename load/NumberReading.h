// The readings of the input table's fields: whole numbers, decimal numbers
// and sample values. '.' is the decimal point whatever the locale.
#pragma once

#include <cstdint>
#include <string_view>

// Skips leading white space (space, tab, LF, VT, FF, CR), takes an optional
// sign and the decimal digits that follow; 0 when there are none, and the
// ends of the 32-bit range when the value lies beyond them. The rest of the
// text is ignored.
std::int32_t ReadInteger(std::string_view text);

// The longest leading decimal number after white space: optional sign (+ or
// -), digits with at most one point (at least one digit), optional exponent (e
// or E, optional sign, at least one digit); the rest of the text is ignored.
// Its value as a double, 0.0 when there is none, +-infinity when too large.
double ReadNumber(std::string_view text);

// The position column: the number truncated toward zero, saturated to the
// 32-bit range.
std::int32_t ReadPosition(std::string_view text);

// A sample value: false when the field marks a missing value (empty, or its
// first byte is 'N') or its number is too large in magnitude for a 32-bit
// float; otherwise true with *value the number rounded directly to the
// nearest float (0.0 when the field holds no number).
bool ReadSampleValue(std::string_view text, float* value);

// The same readings, telling through *plain whether the text is a plain
// number: the number (or, for the chromosome, its digits or X/Y) followed by
// nothing but white space. A missing sample value counts as plain.
bool ReadSampleValue(std::string_view text, float* value, bool* plain);
std::int32_t ReadPosition(std::string_view text, bool* plain);

// The chromosome column: after leading white space an optional prefix "chr"
// in any case is skipped; a remaining text of X or Y alone (any case, white
// space after it allowed) is 23 or 24; anything else is the integer reading
// of the remaining text ("chr5" is 5, "7q" is 7, "Un" is 0). *plain is false
// when the text gives 0 without holding a digit.
std::int32_t ReadChromosome(std::string_view text, bool* plain);
// The same, telling also whether text follows the number ("chr1_random",
// "7q": *trailing) and whether the number lay beyond the 32-bit range and was
// clamped to its nearer end (*clamped).
std::int32_t ReadChromosome(std::string_view text, bool* plain, bool* trailing, bool* clamped);
// The chromosome of a row of the bin formats, by the same reading: the
// number of a text that ReadChromosome reads as a plain chromosome of at
// least 1 with nothing after it and within range ("chr7", "7", " chrX ",
// "y"); 0 for every other text, which names another contig (chrM, MT, XY,
// chrEBV, chrUn_GL000195v1, chr1_KI270706v1_random, 1q, 0, an empty text).
std::int32_t NumberedChromosome(std::string_view text);
// NumberedChromosome(text) != 0.
bool IsNumberedChromosome(std::string_view text);
// The position reading, telling also whether the number lay beyond the
// 32-bit range and was clamped to its nearer end.
std::int32_t ReadPosition(std::string_view text, bool* plain, bool* clamped);
