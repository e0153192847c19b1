#include "data/NumberReading.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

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

template <typename T> T ParseDecimal(std::string_view text, bool* found) {
    size_t start = 0;
    const size_t length = ScanDecimal(text, &start);
    *found = length > 0;
    if (length == 0)
        return T(0);
    std::string_view number = text.substr(start, length);
    // from_chars takes no leading '+'.
    std::string_view digits = number[0] == '+' ? number.substr(1) : number;
    T value{};
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                   std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
        return OutOfRange<T>(number);
    return value;
}

} // namespace

std::int32_t ReadInteger(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    const std::int64_t limit = std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > limit)
            value = limit;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

size_t ScanDecimal(std::string_view text, size_t* start) {
    size_t i = 0;
    while (i < text.size() && IsSpace(text[i]))
        ++i;
    *start = i;
    size_t p = i;
    if (p < text.size() && (text[p] == '+' || text[p] == '-'))
        ++p;
    size_t digits = 0;
    while (p < text.size() && IsDigit(text[p])) {
        ++p;
        ++digits;
    }
    if (p < text.size() && text[p] == '.') {
        ++p;
        while (p < text.size() && IsDigit(text[p])) {
            ++p;
            ++digits;
        }
    }
    if (digits == 0)
        return 0;
    if (p < text.size() && (text[p] == 'e' || text[p] == 'E')) {
        size_t q = p + 1;
        if (q < text.size() && (text[q] == '+' || text[q] == '-'))
            ++q;
        if (q < text.size() && IsDigit(text[q])) {
            while (q < text.size() && IsDigit(text[q]))
                ++q;
            p = q;
        }
    }
    return p - i;
}

double ReadNumber(std::string_view text) {
    bool found = false;
    return ParseDecimal<double>(text, &found);
}

std::int32_t ReadPosition(std::string_view text) {
    const double v = ReadNumber(text);
    if (v >= 2147483648.0)
        return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483649.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

bool ReadSampleValue(std::string_view text, float* value) {
    *value = 0.0f;
    if (text.empty() || text[0] == 'N')
        return false;
    bool found = false;
    const float v = ParseDecimal<float>(text, &found);
    if (std::isinf(v))
        return false;
    *value = v;
    return true;
}
