#include "data/NumberFormat.h"

#include <charconv>

size_t FormatInt(char* buf, int value) {
    const auto r = std::to_chars(buf, buf + 12, value);
    return static_cast<size_t>(r.ptr - buf);
}

size_t FormatFixed(char* buf, double value) {
    const auto r = std::to_chars(buf, buf + 330, value, std::chars_format::fixed, 6);
    return static_cast<size_t>(r.ptr - buf);
}

std::string FormatIntText(int value) {
    char buf[12];
    return std::string(buf, FormatInt(buf, value));
}

std::string FormatFixedText(double value) {
    char buf[330];
    return std::string(buf, FormatFixed(buf, value));
}

size_t FormatChromosome(char* buf, int chromosome) {
    if (chromosome == 23 || chromosome == 24) {
        buf[0] = chromosome == 23 ? 'X' : 'Y';
        return 1;
    }
    return FormatInt(buf, chromosome);
}

std::string ChromosomeLabel(int chromosome) {
    char buf[12];
    return std::string(buf, FormatChromosome(buf, chromosome));
}
