#include "analysis/Parameters.h"

#include <charconv>

#include "load/NumberReading.h"

namespace {
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// True when text is exactly one decimal number of the parameter grammar.
bool IsDecimal(std::string_view text) {
    size_t i = 0;
    const size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-'))
        ++i;
    size_t digits = 0;
    while (i < n && IsDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && IsDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        if (i >= n || !IsDigit(text[i]))
            return false;
        while (i < n && IsDigit(text[i]))
            ++i;
    }
    return i == n;
}
} // namespace

bool ParseParameter(std::string_view text, float* value) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    if (!IsDecimal(text))
        return false;
    // The sample-value reading converts straight to the nearest float and
    // tells a number too large for a float from one that rounds to zero.
    float v = 0.0f;
    if (!ReadSampleValue(text, &v))
        return false;
    *value = v;
    return true;
}

namespace {
// A parameter's text as a number: NotANumber, OutOfRange ("1e400"), or None
// with *value set.
EParameterFault ReadParameter(std::string_view text, float* value) {
    if (ParseParameter(text, value))
        return EParameterFault::None;
    std::string_view trimmed = text;
    while (!trimmed.empty() && IsBlank(trimmed.front()))
        trimmed.remove_prefix(1);
    while (!trimmed.empty() && IsBlank(trimmed.back()))
        trimmed.remove_suffix(1);
    return IsDecimal(trimmed) ? EParameterFault::OutOfRange : EParameterFault::NotANumber;
}

// The fault of text worded for the command line and the bindings.
std::string FaultText(std::string_view text, EParameterFault fault) {
    switch (fault) {
    case EParameterFault::None:
        break;
    case EParameterFault::NotANumber:
        return "'" + std::string(text) + "' is not a number";
    case EParameterFault::OutOfRange:
        return "'" + std::string(text) + "' is out of range";
    case EParameterFault::Outside:
        return std::string(text) + " is outside 0 to 100";
    case EParameterFault::Negative:
        return std::string(text) + " is below 0";
    }
    return {};
}
} // namespace

EParameterFault ReadThreshold(std::string_view text, float* value) {
    const EParameterFault fault = ReadParameter(text, value);
    if (fault != EParameterFault::None)
        return fault;
    return *value >= kThresholdMin && *value <= kThresholdMax ? EParameterFault::None
                                                              : EParameterFault::Outside;
}

EParameterFault ReadMinDiff(std::string_view text, float* value) {
    const EParameterFault fault = ReadParameter(text, value);
    if (fault != EParameterFault::None)
        return fault;
    // A level difference: a negative one would keep every nested interval,
    // as 0 does, and the window's stored setting cannot hold one.
    return *value < 0.0f ? EParameterFault::Negative : EParameterFault::None;
}

bool ReadMinDiffText(std::string_view text, float* value, std::string* error) {
    float m = 0.0f;
    const EParameterFault fault = ReadMinDiff(text, &m);
    if (fault != EParameterFault::None) {
        *error = FaultText(text, fault);
        return false;
    }
    *value = m;
    return true;
}

bool ReadThresholdText(std::string_view text, float* value, std::string* error) {
    float t = 0.0f;
    const EParameterFault fault = ReadThreshold(text, &t);
    if (fault != EParameterFault::None) {
        *error = FaultText(text, fault);
        return false;
    }
    *value = t;
    return true;
}

std::string ParameterText(double value) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string FormatParameter(float value) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value),
                                 std::chars_format::general, 6);
    return std::string(buf, r.ptr);
}

float ValueFromHundredths(std::uint32_t stored) {
    return static_cast<float>(stored) * 0.01f;
}

std::int64_t HundredthsFromValue(float value) {
    const double scaled = static_cast<double>(value) * 100.0 + 0.5;
    if (!(scaled < 9.2e18) || !(scaled > -9.2e18))
        return 0;
    return static_cast<std::int64_t>(scaled);
}

std::optional<std::uint32_t> StoredHundredths(std::string_view text, std::uint32_t most) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty())
        return std::nullopt;
    for (const char c : digits)
        if (!IsDigit(c))
            return std::nullopt;
    const auto value = static_cast<std::uint32_t>(ReadInteger(text));
    if (value > most)
        return std::nullopt;
    return value;
}
