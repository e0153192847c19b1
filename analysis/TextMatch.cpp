/*
 * Trims and compares text one byte at a time, casting each char to unsigned char so that isspace
 * and tolower never get a negative value.
 */
#include "analysis/TextMatch.h"

#include <cctype>

std::string TrimmedText(std::string_view text) {
    size_t a = 0, b = text.size();
    while (a < b && std::isspace(static_cast<unsigned char>(text[a])))
        ++a;
    // Stops at a, so text that is all white space gives the empty string.
    while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1])))
        --b;
    return std::string(text.substr(a, b - a));
}

std::string LowerText(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(a[k])) !=
            std::tolower(static_cast<unsigned char>(b[k])))
            return false;
    return true;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view start) {
    // The size check keeps substr in range; an empty start matches any text.
    return text.size() >= start.size() && SameTextIgnoringCase(text.substr(0, start.size()), start);
}
