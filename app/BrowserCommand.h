// Picks the program out of a browser command text, such as the command the
// platform stores for opening http addresses.
#pragma once

#include <string>

// With double quotes: the text strictly between the first and the last double
// quote of the whole text, or the whole text when it holds exactly one. With
// none: the text before the first blank after the last backslash, when that
// backslash is not the first character and a blank follows it; otherwise the
// whole text. An empty command gives the empty text.
std::string ExtractBrowserProgram(const std::string& command);
