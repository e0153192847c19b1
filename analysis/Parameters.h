// The user's parameters as texts and as stored settings: how a field's text
// becomes a number, how a number is shown, how hundredths are kept.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The default threshold and minDiff in stored hundredths.
inline constexpr std::uint32_t kDefaultThresholdHundredths = 800;
inline constexpr std::uint32_t kDefaultMinDiffHundredths = 10;
// The threshold a user may type: 0 to 100, both ends allowed.
inline constexpr float kThresholdMin = 0.0f;
inline constexpr float kThresholdMax = 100.0f;
// The largest threshold a stored setting may hold, in hundredths.
inline constexpr std::uint32_t kMostThresholdHundredths = 10000;

// Reads a parameter field: its whole text, blanks around it aside, must be a
// decimal number (optional sign, digits with at most one point, optional
// exponent with e or E). On success *value is the number rounded to the
// nearest float. False for anything else, or a number too large for a float.
bool ParseParameter(std::string_view text, float* value);

// What is wrong with a parameter's text, if anything.
enum class EParameterFault {
    None,
    NotANumber, // no decimal number
    OutOfRange, // a number beyond the range of a float ("1e400")
    Outside,    // a threshold outside 0 to 100
    Negative,   // a minDiff below 0
};
// The one reading of the two parameters of a run, for the window, the
// command line and the bindings alike: the fault of text as the threshold or
// as minDiff. *value is the number read whenever the text is one within the
// float range (also when it is refused for its value).
EParameterFault ReadThreshold(std::string_view text, float* value);
EParameterFault ReadMinDiff(std::string_view text, float* value);

// The two parameters of a run as the user gives them in text (an option's
// value): false with *error set to why the text is refused ("'abc' is not a
// number", "'1e400' is out of range", "200 is outside 0 to 100", "-1 is
// below 0" for minDiff, which is never negative); the caller puts the
// parameter's name in front.
bool ReadThresholdText(std::string_view text, float* value, std::string* error);
bool ReadMinDiffText(std::string_view text, float* value, std::string* error);

// A number given by a program (a Python float, an R double) as the text a user
// would type for it: the shortest decimal that reads back as the same double
// ("8.1", "0.1", "nan"). A parameter read from it is the float that the same
// text on the command line gives, to the bit.
std::string ParameterText(double value);

// A parameter as a field shows it: the shortest general form with at most six
// significant digits ("8", "0.1", "2.5").
std::string FormatParameter(float value);

// A stored setting in hundredths as a value: the stored number times the
// float nearest 0.01, in float arithmetic (10 gives the float just below 0.1).
float ValueFromHundredths(std::uint32_t stored);

// A value as stored hundredths: value * 100 + 0.5 in double, truncated toward
// zero (0.125 gives 13, 0.004 gives 0).
std::int64_t HundredthsFromValue(float value);

// A stored threshold or minDiff setting, given as its text: the hundredths
// it holds, read as the leading whole number (beyond the 32-bit range, its
// largest value). Nothing when the text is not a whole number (blanks around
// it and a leading plus sign aside), is negative, or holds more than most
// hundredths: the caller then takes the default.
std::optional<std::uint32_t> StoredHundredths(std::string_view text, std::uint32_t most);
