// The command-line walk shared by levelmap-cli and levelmap-plot.
#pragma once

#include <string>
#include <vector>

// Walks the arguments after the program name. An option is "--name" with its
// value in the next argument or after '=' ("--name=VALUE"), or a short form
// such as "-q"; "--" ends the options, and every other argument (one not
// beginning with '-', a lone "-", anything after "--") is an operand.
class COptionReader {
public:
    explicit COptionReader(const std::vector<std::string>& args);
    virtual ~COptionReader();

    // Steps to the next argument, passing over the "--" that ends the
    // options. False when no argument is left.
    bool Next();
    // True when the current argument is an operand.
    bool IsOperand() const { return m_bOperand; }
    // The current option without a value given after '=', or the operand.
    const std::string& Name() const { return m_name; }
    // The current argument as it was given.
    const std::string& Argument() const;

    // The current option's value: the text after '=', or else the next
    // argument, which is then used up. False with *error set ("NAME needs a
    // value") when there is none; with nonEmpty also for an empty value
    // ("NAME: the value is empty").
    bool Value(std::string* value, std::string* error, bool nonEmpty = false);
    // False with *error set ("NAME takes no value") when the current option
    // was given a value after '='.
    bool NoValue(std::string* error) const;

private:
    const std::vector<std::string>& m_args;
    size_t m_nNext = 0;    // index of the next argument
    size_t m_nCurrent = 0; // index of the current argument
    bool m_bOptionsEnded = false;
    bool m_bOperand = false;
    bool m_bHasValue = false;
    std::string m_name;
    std::string m_value;
};
