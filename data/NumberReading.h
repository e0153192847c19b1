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
