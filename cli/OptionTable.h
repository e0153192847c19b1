// The options of levelmap-cli and levelmap-plot as data: one table gives each
// option's name, short form, argument and help text and the programs that
// take it. The --help texts are made from it, the parsers recognise options
// by it, and the manual pages' option lists are checked against it.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The programs an option belongs to (a mask: an option may be both's).
enum EProgram : unsigned {
    kProgramCli = 1,
    kProgramPlot = 2,
    kProgramBoth = kProgramCli | kProgramPlot,
};

// What an option takes after it.
enum class EOptionValue {
    None,     // nothing: "NAME takes no value" when given one after '='
    Text,     // a value, which may be empty
    NonEmpty, // a value that is not empty ("NAME: the value is empty")
    Ignored,  // nothing, and a value after '=' passes unread (--help, --version)
};

// Where the help text of an option starts in --help.
enum class EHelpLayout {
    Column, // in the help column, on the option's line
    Below,  // on the next line, in the help column
    Inline, // two spaces after the option, wherever that ends
};

struct SOptionSpec {
    // "--threshold"; nullptr makes the entry a heading of --help, whose help
    // is printed as it stands.
    const char* name;
    const char* shortName; // "-q", or nullptr
    const char* argument;  // "T", or nullptr for an option without a value
    EOptionValue value;
    unsigned programs; // EProgram mask
    EHelpLayout layout;
    // The help text, its lines separated by '\n'; every line after the first
    // starts in the help column.
    const char* help;
};

// Every option of both programs and the headings of their --help, in the
// order --help lists them.
std::span<const SOptionSpec> OptionTable();

// The option of program named name (its long or its short form); nullptr
// when program has none of that name.
const SOptionSpec* FindOption(unsigned program, std::string_view name);

// The options part of program's --help: each option and heading of the table
// that program takes, laid out in its help column, every line ended by '\n'.
std::string OptionsHelp(unsigned program);

// Called for every operand (option nullptr, text the operand) and every
// option (text its value, empty for an option without one) in the order
// given; name is the option as given (its long or short form). False with
// *error set stops the reading.
using OptionHandler = std::function<bool(const SOptionSpec* option, const std::string& name,
                                         const std::string& text, std::string* error)>;

// Reads args (the arguments after the program name) by the table: an option
// program does not take is "unknown option 'ARG'", a missing or unwanted
// value is reported as its EOptionValue says. False with *error set at the
// first fault, or when handler returns false.
bool ReadOptions(const std::vector<std::string>& args, unsigned program,
                 const OptionHandler& handler, std::string* error);
