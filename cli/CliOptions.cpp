#include "cli/CliOptions.h"

#include <algorithm>
#include <charconv>

#include "analysis/Calls.h"
#include "analysis/Parameters.h"
#include "cli/OptionTable.h"

std::string CliUsage() {
    return "Usage: levelmap-cli [options] INPUT...\n"
           "\n"
           "Segments every sample of the input table and writes STEM.intrvl.txt\n"
           "and STEM.step.txt, STEM being INPUT without the extension of its file\n"
           "name. The files appear only when all of them were written completely;\n"
           "a failed run leaves the earlier ones.\n"
           "\n"
           "INPUT is tab- or comma-separated text in one of these formats, plain\n"
           "or gzip-compressed, told from its first lines (or named with --format):\n" +
           InputFormatsHelp() +
           "Rows on other contigs than the numbered chromosomes, X and Y are left\n"
           "out. INPUT '-' reads standard input (plain or gzip; needs --name).\n"
           "Several INPUT files (one sample each, say: a.cnr b.cnr c.cnr) are\n"
           "joined into one table by chromosome, start and end; the outputs are\n"
           "named after the first unless --name is given.\n"
           "\n"
           "Options:\n" +
           OptionsHelp(kProgramCli) +
           "\n"
           "Exit status: 0 when every file was written, 1 when the run failed\n"
           "(an error was printed; the earlier files are untouched), 2 for a\n"
           "usage error. With --each: 0 when every table's files were written, 1\n"
           "when one or more tables failed (the others' files are written), 2 for\n"
           "a usage error (no table was run).\n";
}

namespace {

// value as a whole number of at least 1, into *to.
bool ReadPositiveWhole(const std::string& name, const std::string& value, int* to,
                       std::string* error) {
    int n = 0;
    const auto r = std::from_chars(value.data(), value.data() + value.size(), n);
    if (r.ec != std::errc() || r.ptr != value.data() + value.size() || n < 1) {
        *error = name + ": '" + value + "' is not a whole number of at least 1";
        return false;
    }
    *to = n;
    return true;
}

// --call-thresholds D,L,G,A into *calls, checked as a whole.
bool ReadCallThresholds(const std::string& value, SCallSettings* calls, std::string* error) {
    std::vector<double> t;
    bool ok = true;
    for (size_t start = 0; ok;) {
        const size_t comma = value.find(',', start);
        const std::string part =
            value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        double v = 0.0;
        const auto r = std::from_chars(part.data(), part.data() + part.size(), v);
        ok = !part.empty() && r.ec == std::errc() && r.ptr == part.data() + part.size();
        t.push_back(v);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (!ok || t.size() != 4) {
        *error = "--call-thresholds: '" + value +
                 "' is not four numbers separated by commas (deep loss, loss, gain, "
                 "amplification)";
        return false;
    }
    SCallSettings read = *calls;
    read.deepLoss = t[0];
    read.loss = t[1];
    read.gain = t[2];
    read.amplification = t[3];
    std::string why;
    if (!CheckCallSettings(read, &why)) {
        *error = "--call-thresholds: " + why;
        return false;
    }
    *calls = read;
    return true;
}

// --sample-sex or --reference-sex into *calls.
bool ReadSex(const std::string& name, const std::string& value, SCallSettings* calls,
             std::string* error) {
    const bool sample = name == "--sample-sex";
    ESex sex = ESex::Auto;
    if (value == "female" || value == "f")
        sex = ESex::Female;
    else if (value == "male" || value == "m")
        sex = ESex::Male;
    else if (!(sample && value == "auto")) {
        *error = name + ": '" + value + "' is not " +
                 (sample ? "female, male or auto" : "female or male");
        return false;
    }
    (sample ? calls->sampleSex : calls->referenceSex) = sex;
    return true;
}

// The options that choose the files a run writes, and the flags each sets.
// --seg-level and --markers imply --seg: the level column and the markers
// file go with the SEG file's segments.
struct SOutputFlag {
    const char* name;
    bool SRunSettings::*flag;
    bool SRunSettings::*also;
};
constexpr SOutputFlag kOutputFlags[] = {
    {"--seg", &SRunSettings::seg, nullptr},
    {"--seg-level", &SRunSettings::segLevel, &SRunSettings::seg},
    {"--markers", &SRunSettings::markers, &SRunSettings::seg},
    {"--summary", &SRunSettings::summary, nullptr},
    {"--cns", &SRunSettings::cns, nullptr},
    {"--gatk-seg", &SRunSettings::gatkSeg, nullptr},
    {"--vcf", &SRunSettings::vcf, nullptr},
    {"--bed", &SRunSettings::bed, nullptr},
    {"--genes", &SRunSettings::genes, nullptr},
};

// An option that chooses the files a run writes into *settings; false for
// any other name.
bool ReadOutputFlag(const std::string& name, SRunSettings* settings) {
    if (name == "--no-penetrance") {
        settings->penetrance = 0;
        return true;
    }
    for (const SOutputFlag& f : kOutputFlags) {
        if (name != f.name)
            continue;
        settings->*f.flag = true;
        if (f.also != nullptr)
            settings->*f.also = true;
        return true;
    }
    return false;
}

// A folder option's value, which must not be empty.
bool ReadFolder(const std::string& name, const std::string& value, std::string* to,
                std::string* error) {
    if (value.empty()) {
        *error = name + ": the folder name is empty";
        return false;
    }
    *to = value;
    return true;
}

// The options that take a number: counts, the outlier limits and the depth.
bool ReadNumberOption(const std::string& name, const std::string& value, SCliOptions* o,
                      std::string* error) {
    if (name == "--outlier-neighbours")
        return ReadPositiveWhole(name, value, &o->settings.outliers.neighbours, error);
    if (name == "--max-intervals")
        return ReadPositiveWhole(name, value, &o->settings.maxIntervals, error);
    if (name == "--jobs")
        return ReadPositiveWhole(name, value, &o->jobs, error);
    if (name != "--outlier-limit" && name != "--outlier-pull" && name != "--min-depth") {
        *error = name + ": an option of the table that levelmap-cli does not read";
        return false;
    }
    float number = 0.0f;
    if (!ParseParameter(value, &number) || !(number >= 0.0f)) {
        *error = name + ": '" + value + "' is not a number of at least 0";
        return false;
    }
    (name == "--outlier-limit"  ? o->settings.outliers.limit
     : name == "--outlier-pull" ? o->settings.outliers.pull
                                : o->inputs.minDepth) = number;
    return true;
}

// One option (or operand, option nullptr) of levelmap-cli into *o.
bool ReadCliOption(const SOptionSpec* option, const std::string& arg, const std::string& value,
                   SCliOptions* o, std::string* error) {
    bool read = false;
    const bool readWell = ReadInputOption(option, arg, value, "--format", &o->inputs, &read, error);
    if (read)
        return readWell;
    const std::string name = option->name;
    std::string why;
    if (ReadOutputFlag(name, &o->settings))
        return true;
    if (name == "--threshold" || name == "--min-diff") {
        const bool threshold = name == "--threshold";
        if (threshold ? ReadThresholdText(value, &o->settings.threshold, &why)
                      : ReadMinDiffText(value, &o->settings.minDiff, &why))
            return true;
        *error = name + ": " + why;
        return false;
    }
    if (name == "--genes-bed") {
        o->settings.genes = true;
        o->settings.genesBed = value;
    } else if (name == "--sample-sex" || name == "--reference-sex") {
        return ReadSex(name, value, &o->settings.calls, error);
    } else if (name == "--call-thresholds") {
        return ReadCallThresholds(value, &o->settings.calls, error);
    } else if (name == "--output-dir") {
        return ReadFolder(name, value, &o->outputDir, error);
    } else if (name == "--log-dir") {
        return ReadFolder(name, value, &o->logDir, error);
    } else if (name == "--outliers") {
        if (!ParseOutlierMode(value, &o->settings.outliers.mode)) {
            *error = "--outliers: '" + value + "' is none of smooth, keep, auto";
            return false;
        }
    } else if (name == "--each") {
        o->each = true;
    } else if (name == "--plan") {
        o->plan = true;
    } else if (name == "--quiet") {
        o->quiet = true;
    } else if (name == "--reference-scan") {
        o->settings.referenceScan = true;
    } else if (name == "--timings") {
        o->timings = true;
    } else if (name == "--version") {
        o->version = true;
    } else if (name == "--help") {
        o->help = true;
    } else {
        return ReadNumberOption(name, value, o, error);
    }
    return true;
}

} // namespace

bool ParseCliOptions(const std::vector<std::string>& args, SCliOptions* options,
                     std::string* error) {
    SCliOptions o;
    o.settings = DefaultRunSettings();
    const auto read = [&](const SOptionSpec* option, const std::string& arg,
                          const std::string& value,
                          std::string* why) { return ReadCliOption(option, arg, value, &o, why); };
    if (!ReadOptions(args, kProgramCli, read, error))
        return false;
    if (!o.help && !o.version && o.inputs.files.empty()) {
        *error = "no input file given";
        return false;
    }
    if (o.each && !o.inputs.name.empty()) {
        *error = "--name: not with --each (each table is named after its first file)";
        return false;
    }
    if (!o.logDir.empty() && !o.each) {
        *error = "--log-dir: only with --each";
        return false;
    }
    if (!o.help && !o.version && !CheckOutlierSettings(o.settings.outliers, error))
        return false;
    // "-" reads the standard input (plain or gzip), once; the outputs need
    // a name of their own then.
    if (const auto stdinCount = std::count(o.inputs.files.begin(), o.inputs.files.end(), "-");
        stdinCount > 0 && !o.help && !o.version) {
        if (stdinCount > 1) {
            *error = "'-' (standard input) is given more than once";
            return false;
        }
        if (o.inputs.name.empty()) {
            *error = "reading standard input ('-') needs --name NAME for the output files";
            return false;
        }
    }
    if (!o.inputs.files.empty())
        o.input = o.inputs.files.front();
    *options = o;
    return true;
}
