#include "load/NumberReading.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The powers of ten that are exact floats (5^10 < 2^24).
constexpr float kExactPowersOfTen[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                       1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// The usual sample value, read without from_chars: text is all of
// [-]DIGITS[.DIGITS] with at most 9 digits, whose digits read as one integer
// M are at most 2^24. M and 10^(digits after the point) are then exact floats,
// and their one division rounds the decimal value once, to the nearest float
// (ties to even), the float from_chars gives. False, with nothing read, for
// any other text.
bool ReadShortDecimal(std::string_view text, float* value) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (negative)
        ++p;
    std::uint32_t m = 0;
    int digits = 0;
    int before = 0; // digits before the point
    bool point = false;
    for (; p != end; ++p) {
        const char c = *p;
        if (IsDigit(c)) {
            if (++digits > 9)
                return false;
            m = m * 10 + static_cast<std::uint32_t>(c - '0');
        } else if (c == '.' && !point && digits > 0) {
            point = true;
            before = digits;
        } else {
            return false;
        }
    }
    const int fraction = point ? digits - before : 0;
    if (digits == 0 || (point && fraction == 0) || m > (std::uint32_t{1} << 24))
        return false;
    const float v = static_cast<float>(m) / kExactPowersOfTen[fraction];
    *value = negative ? -v : v;
    return true;
}

// The value of a number that from_chars called out of range: beyond the
// largest finite value (it rounds to infinity) or below half the smallest
// subnormal (it rounds to zero). Its decimal magnitude tells which.
template <typename T> T OutOfRange(std::string_view number) {
    const bool negative = !number.empty() && number[0] == '-';
    size_t i = negative || (!number.empty() && number[0] == '+') ? 1 : 0;
    long digitsBeforePoint = 0;
    long firstNonZero = -1;
    long index = 0;
    bool seenPoint = false;
    for (; i < number.size(); ++i) {
        const char c = number[i];
        if (c == '.') {
            seenPoint = true;
            continue;
        }
        if (!IsDigit(c))
            break;
        if (!seenPoint)
            ++digitsBeforePoint;
        if (c != '0' && firstNonZero < 0)
            firstNonZero = index;
        ++index;
    }
    long exponent = 0;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        bool negExp = false;
        if (i < number.size() && (number[i] == '+' || number[i] == '-'))
            negExp = number[i++] == '-';
        for (; i < number.size() && IsDigit(number[i]); ++i)
            if (exponent < 100000000)
                exponent = exponent * 10 + (number[i] - '0');
        if (negExp)
            exponent = -exponent;
    }
    // The value is about 10^(digitsBeforePoint - firstNonZero - 1 + exponent).
    const bool large = firstNonZero >= 0 && digitsBeforePoint - firstNonZero - 1 + exponent > 0;
    const T magnitude = large ? std::numeric_limits<T>::infinity() : T(0);
    return negative ? -magnitude : magnitude;
}

// Only white space from index i to the end of text.
bool BlankFrom(std::string_view text, size_t i) {
    for (; i < text.size(); ++i)
        if (!IsSpace(text[i]))
            return false;
    return true;
}

// The number at the start of text (after white space); *end receives the
// index just past it, 0 when there is none.
template <typename T> T ParseDecimal(std::string_view text, size_t* end) {
    *end = 0;
    size_t i = 0;
    const size_t n = text.size();
    while (i < n && IsSpace(text[i]))
        ++i;
    const size_t start = i;
    // from_chars takes no '+', and takes words (inf, nan) that are no
    // numbers here: check the sign and the first character ourselves.
    if (i < n && text[i] == '+')
        ++i;
    const size_t digitsAt = i < n && text[i] == '-' && i == start ? i + 1 : i;
    if (digitsAt >= n || !(IsDigit(text[digitsAt]) || text[digitsAt] == '.'))
        return T(0);
    T value{};
    const char* first = text.data() + i;
    const auto r = std::from_chars(first, text.data() + n, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        *end = static_cast<size_t>(r.ptr - text.data());
        return OutOfRange<T>(text.substr(start, *end - start));
    }
    if (r.ec != std::errc())
        return T(0);
    *end = static_cast<size_t>(r.ptr - text.data());
    return value;
}

template <typename T> T ParseDecimal(std::string_view text) {
    size_t end;
    return ParseDecimal<T>(text, &end);
}

// The integer reading from index i; *digits tells whether a digit was read,
// *end is the index just past the digits, and *clamped whether the value lay
// beyond the 32-bit range (it is then the nearer end of the range).
std::int32_t ParseInteger(std::string_view text, size_t i, bool* digits, size_t* end,
                          bool* clamped) {
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    const std::int64_t limit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 2;
    *digits = i < text.size() && IsDigit(text[i]);
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > limit)
            value = limit;
    }
    *end = i;
    if (negative)
        value = -value;
    *clamped = true;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    *clamped = false;
    return static_cast<std::int32_t>(value);
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

std::int32_t ReadInteger(std::string_view text) {
    bool digits;
    size_t end;
    bool clamped;
    return ParseInteger(text, 0, &digits, &end, &clamped);
}

std::int32_t ReadChromosome(std::string_view text, bool* plain) {
    bool trailing;
    bool clamped;
    return ReadChromosome(text, plain, &trailing, &clamped);
}

std::int32_t ReadChromosome(std::string_view text, bool* plain, bool* trailing, bool* clamped) {
    *trailing = false;
    *clamped = false;
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    if (text.size() - i >= 3 && Lower(text[i]) == 'c' && Lower(text[i + 1]) == 'h' &&
        Lower(text[i + 2]) == 'r')
        i += 3;
    if (i < text.size() && BlankFrom(text, i + 1)) {
        const char c = Lower(text[i]);
        if (c == 'x' || c == 'y') {
            *plain = true;
            return c == 'x' ? 23 : 24;
        }
    }
    bool digits;
    size_t end;
    const std::int32_t value = ParseInteger(text, i, &digits, &end, clamped);
    *plain = digits;
    *trailing = digits && !BlankFrom(text, end);
    return value;
}

std::int32_t NumberedChromosome(std::string_view text) {
    // Most texts, read at once: "chr" or nothing, then one or two digits
    // without a leading zero, X or Y. The general reading gives the same.
    {
        const char* p = text.data();
        size_t n = text.size();
        if (n >= 4 && p[0] == 'c' && p[1] == 'h' && p[2] == 'r') {
            p += 3;
            n -= 3;
        }
        const auto d0 = static_cast<unsigned>(n > 0 ? p[0] - '0' : 10);
        if (n == 1 && d0 >= 1 && d0 <= 9)
            return static_cast<std::int32_t>(d0);
        if (n == 2 && d0 >= 1 && d0 <= 9 && static_cast<unsigned>(p[1] - '0') <= 9)
            return static_cast<std::int32_t>(d0 * 10 + static_cast<unsigned>(p[1] - '0'));
        if (n == 1 && (p[0] == 'X' || p[0] == 'Y'))
            return p[0] == 'X' ? 23 : 24;
    }
    bool plain;
    bool trailing;
    bool clamped;
    const std::int32_t number = ReadChromosome(text, &plain, &trailing, &clamped);
    return plain && !trailing && !clamped && number >= 1 ? number : 0;
}

bool IsNumberedChromosome(std::string_view text) {
    return NumberedChromosome(text) != 0;
}

double ReadNumber(std::string_view text) {
    return ParseDecimal<double>(text);
}

std::int32_t ReadPosition(std::string_view text) {
    bool plain;
    return ReadPosition(text, &plain);
}

std::int32_t ReadPosition(std::string_view text, bool* plain) {
    bool clamped;
    return ReadPosition(text, plain, &clamped);
}

std::int32_t ReadPosition(std::string_view text, bool* plain, bool* clamped) {
    size_t end;
    const double v = ParseDecimal<double>(text, &end);
    *plain = end > 0 && (end == text.size() || BlankFrom(text, end));
    *clamped = true;
    if (v >= 2147483648.0)
        return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483649.0)
        return std::numeric_limits<std::int32_t>::min();
    *clamped = false;
    return static_cast<std::int32_t>(v);
}

bool ReadSampleValue(std::string_view text, float* value) {
    bool plain;
    return ReadSampleValue(text, value, &plain);
}

bool ReadSampleValue(std::string_view text, float* value, bool* plain) {
    *value = 0.0f;
    *plain = true;
    if (text.empty() || text[0] == 'N')
        return false;
    if (ReadShortDecimal(text, value))
        return true;
    size_t end;
    const float v = ParseDecimal<float>(text, &end);
    *plain = end > 0 && (end == text.size() || BlankFrom(text, end));
    if (std::isinf(v))
        return false;
    *value = v;
    return true;
}
