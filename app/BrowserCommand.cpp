/*
 * Takes the program part of a browser command text, either by its double quotes or by its last
 * backslash.
 */
#include "app/BrowserCommand.h"

std::string ExtractBrowserProgram(const std::string& command) {
    const size_t firstQuote = command.find('"');
    if (firstQuote != std::string::npos) {
        const size_t lastQuote = command.rfind('"');
        if (lastQuote == firstQuote)
            return command;
        return command.substr(firstQuote + 1, lastQuote - firstQuote - 1);
    }
    const size_t backslash = command.rfind('\\');
    // For example, dir\prog -x gives dir\prog; a backslash at index 0 leaves the text whole.
    if (backslash != std::string::npos && backslash > 0) {
        const size_t blank = command.find(' ', backslash);
        if (blank != std::string::npos)
            return command.substr(0, blank);
    }
    return command;
}
