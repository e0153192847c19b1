// The number formats of the output files.
#pragma once

#include <cstddef>
#include <string>

// "%d" of value into buf (room for 12 bytes); returns the length.
size_t FormatInt(char* buf, int value);
// "%f" of value (fixed point, six decimals, '.' whatever the locale) into buf
// (room for 330 bytes); returns the length.
size_t FormatFixed(char* buf, double value);
// The same, as texts.
std::string FormatIntText(int value);
std::string FormatFixedText(double value);
// A chromosome number as the SEG and markers files and the pictures name it:
// "X" for 23, "Y" for 24, otherwise the number ("%d").
std::string ChromosomeLabel(int chromosome);
// The same into buf (room for 12 bytes); returns the length.
size_t FormatChromosome(char* buf, int chromosome);
