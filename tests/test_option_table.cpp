// The options table of levelmap-cli and levelmap-plot against the manual
// pages and the --help texts made from it, and the reading of arguments by it.
#include "cli/OptionTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/CliOptions.h"
#include "cli/PlotOptions.h"

namespace {

// "--name ARG" or "--name", with ", -x" after it for a short form: how the
// table and a page both show an option.
using OptionLines = std::set<std::string>;

// Formats an option the way both the table and a page are compared: "--quiet" with short form "-q"
// gives "--quiet, -q", and "--jobs" with argument "COUNT" gives "--jobs COUNT".
std::string Shown(const std::string& name, const std::string& shortName,
                  const std::string& argument) {
    std::string shown = name;
    if (!argument.empty())
        shown += " " + argument;
    if (!shortName.empty())
        shown += ", " + shortName;
    return shown;
}

// Keeps only entries whose program bits include the given program and which have a name; a null
// short form or argument counts as empty.
OptionLines TableOptions(unsigned program) {
    OptionLines lines;
    for (const SOptionSpec& option : OptionTable())
        if (option.name != nullptr && (option.programs & program) != 0)
            lines.insert(Shown(option.name, option.shortName ? option.shortName : "",
                               option.argument ? option.argument : ""));
    return lines;
}

// The options a manual page lists in its OPTIONS section: the tag line after
// each .TP or .TQ outside a nested .RS list, such as
//   .BI \-\-format " NAME"        .BR \-\-quiet ", " \-q
//   .BI \-\-outlier\-limit " L" ", \-\-outlier\-pull" " M"
OptionLines PageOptions(const std::string& text) {
    OptionLines lines;
    std::istringstream in(text);
    std::string line;
    bool inOptions = false;
    bool tagNext = false;
    int depth = 0;
    while (std::getline(in, line)) {
        // Any .SH line ends the previous section, and only lines inside the OPTIONS section are
        // read.
        if (line.rfind(".SH", 0) == 0) {
            inOptions = line == ".SH OPTIONS";
            continue;
        }
        if (!inOptions)
            continue;
        // The depth counts nested .RS blocks, so the .TP tags of a nested list, such as the values
        // of one option, are not taken as options.
        if (line == ".RS")
            ++depth;
        else if (line == ".RE")
            --depth;
        if (depth == 0 && (line == ".TP" || line == ".TQ")) {
            tagNext = true;
            continue;
        }
        if (!tagNext)
            continue;
        tagNext = false;
        // The words of the tag without its macro, quotes, commas and the
        // escapes of the minus sign.
        std::string words;
        // Reading starts at the first space, which drops the macro name; a line with no space
        // yields no words. An escaped minus becomes '-', and quotes and the comma of ", " become
        // blanks.
        for (size_t i = line.find(' '); i != std::string::npos && i < line.size(); ++i) {
            if (line.compare(i, 2, "\\-") == 0) {
                words += '-';
                ++i;
            } else if (line[i] == '"' || line.compare(i, 2, ", ") == 0) {
                words += ' ';
            } else {
                words += line[i];
            }
        }
        std::istringstream tag(words);
        std::string word, name, shortName, argument;
        const auto flush = [&]() {
            if (!name.empty())
                lines.insert(Shown(name, shortName, argument));
            name.clear();
            shortName.clear();
            argument.clear();
        };
        // A word starting with "--" closes the option before it and starts a new one, a word with
        // a single '-' is the short form, and any other word joins the argument. So the
        // outlier-limit line above yields "--outlier-limit L" and "--outlier-pull M".
        while (tag >> word) {
            if (word.rfind("--", 0) == 0) {
                flush();
                name = word;
            } else if (word[0] == '-') {
                shortName = word;
            } else {
                argument += (argument.empty() ? "" : " ") + word;
            }
        }
        flush();
    }
    return lines;
}

// A missing file gives empty text, which the test catches before comparing.
std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Listed(const OptionLines& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += "  " + line + "\n";
    return text;
}

// The comparison runs both ways, so an option missing from the page and one missing from the table
// each fail with their own list of lines.
TEST(OptionTable, ManualPagesListTheTableOptions) {
    const struct {
        const char* page;
        unsigned program;
    } pages[] = {{"levelmap-cli", kProgramCli}, {"levelmap-plot", kProgramPlot}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        const std::string text =
            ReadText(std::string(LEVELMAP_SOURCE_DIR) + "/packaging/man/" + p.page + ".1.in");
        ASSERT_FALSE(text.empty());
        const OptionLines page = PageOptions(text);
        const OptionLines table = TableOptions(p.program);
        OptionLines onlyPage, onlyTable;
        for (const std::string& line : page)
            if (!table.count(line))
                onlyPage.insert(line);
        for (const std::string& line : table)
            if (!page.count(line))
                onlyTable.insert(line);
        EXPECT_TRUE(onlyTable.empty()) << "the page lacks (or names otherwise):\n"
                                       << Listed(onlyTable);
        EXPECT_TRUE(onlyPage.empty()) << "the page has what the table lacks:\n" << Listed(onlyPage);
    }
    // The reading of a page notices a changed argument and a missing option.
    const OptionLines read = PageOptions(".SH OPTIONS\n.TP\n.BI \\-\\-jobs \" COUNT\"\n"
                                         ".TP\n.BR \\-\\-quiet \", \" \\-q\n.SH FILES\n"
                                         ".TP\n.B \\-\\-not\\-an\\-option\n");
    EXPECT_EQ(read, (OptionLines{"--jobs COUNT", "--quiet, -q"}));
}

TEST(OptionTable, HelpListsEachOptionOnceWithinTheWidth) {
    const struct {
        unsigned program;
        std::string usage;
    } programs[] = {{kProgramCli, CliUsage()}, {kProgramPlot, PlotUsage()}};
    for (const auto& p : programs) {
        SCOPED_TRACE(p.program);
        const std::string help = OptionsHelp(p.program);
        // The leading newline lets the first help line match, since every head begins with a
        // newline and two blanks.
        const std::string lines = "\n" + help;
        // The options help must appear verbatim inside the program's usage text.
        EXPECT_NE(p.usage.find(help), std::string::npos);
        for (const SOptionSpec& option : OptionTable()) {
            if (option.name == nullptr || (option.programs & p.program) == 0)
                continue;
            std::string head = std::string("\n  ") + option.name;
            if (option.argument != nullptr)
                head += std::string(" ") + option.argument;
            size_t count = 0;
            // Counting only heads followed by a blank or a newline stops an option from matching a
            // longer one that begins with its name. Each option must appear exactly once.
            for (const char* end : {" ", "\n"})
                for (size_t at = lines.find(head + end); at != std::string::npos;
                     at = lines.find(head + end, at + 1))
                    ++count;
            EXPECT_EQ(count, 1u) << option.name;
        }
        std::istringstream in(help);
        // No help line may be longer than 80 characters.
        for (std::string line; std::getline(in, line);)
            EXPECT_LE(line.size(), 80u) << line;
    }
}

// The handler records each named option as name=value and each positional argument, passed with a
// null option, in parentheses. An argument after "--" is positional even when it starts with '-'.
TEST(OptionTable, ReadingByTheTable) {
    const struct {
        unsigned program;
        std::vector<std::string> args;
        const char* read; // what the handler saw, or the error
    } cases[] = {
        {kProgramCli, {"--seg", "-q", "a", "--", "-b"}, "--seg= -q= (a) (-b) "},
        {kProgramCli, {"--name=", "--help=x", "--version"}, "--name= --help= --version= "},
        {kProgramCli, {"--seg=1"}, "error: --seg takes no value"},
        {kProgramCli, {"--threshold"}, "error: --threshold needs a value"},
        {kProgramCli, {"--genes-bed="}, "error: --genes-bed: the value is empty"},
        {kProgramCli, {"--view", "heatmap"}, "error: unknown option '--view'"},
        {kProgramPlot, {"--step="}, "error: --step: the value is empty"},
        {kProgramPlot, {"--seg"}, "error: unknown option '--seg'"},
        {kProgramPlot, {"--view=heatmap", "-h"}, "--view=heatmap -h= "},
        {kProgramPlot, {"-x=1"}, "error: unknown option '-x=1'"},
    };
    for (const auto& c : cases) {
        std::string seen, error;
        const bool ok = ReadOptions(
            c.args, c.program,
            [&](const SOptionSpec* option, const std::string& name, const std::string& text,
                std::string*) {
                seen += option == nullptr ? "(" + text + ") " : name + "=" + text + " ";
                return true;
            },
            &error);
        // On success the recorded text is compared, otherwise the error with an "error: " prefix;
        // the first argument identifies the case.
        EXPECT_EQ(ok ? seen : "error: " + error, c.read) << c.args.front();
    }
}

} // namespace
