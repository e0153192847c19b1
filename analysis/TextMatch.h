// Small text helpers for reading what a user types (regions, units,
// chromosome and probe names): white space trimmed, ASCII letters compared
// without regard to case.
#pragma once

#include <string>
#include <string_view>

// text without the white space at its start and end.
std::string TrimmedText(std::string_view text);

// text with its ASCII letters in lower case.
std::string LowerText(std::string_view text);

// True when a and b are the same text but for the case of ASCII letters.
bool SameTextIgnoringCase(std::string_view a, std::string_view b);

// True when text starts with start but for the case of ASCII letters ("Chr7"
// and "chr").
bool StartsWithIgnoringCase(std::string_view text, std::string_view start);
