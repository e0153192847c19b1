#include "cli/PlotOptions.h"

#include <charconv>

#include "analysis/Parameters.h"
#include "cli/OptionReader.h"

namespace {

bool ParseWhole(const std::string& text, int lo, int hi, int* value) {
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < lo || v > hi)
        return false;
    *value = v;
    return true;
}

} // namespace

std::string PlotUsage() {
    return "Usage: levelmap-plot [options] INPUT...\n"
           "\n"
           "Draws the results of a Levelmap run: the input table INPUT with the\n"
           "levels of its step file (STEM.step.txt beside INPUT, STEM being INPUT\n"
           "without its extension). Needs no display. INPUT is read as levelmap-cli\n"
           "reads it: any of its formats, plain or gzip-compressed, and several\n"
           "files joined into one table.\n"
           "\n"
           "Options:\n"
           "  --input-format NAME  read INPUT as this format: auto (default),\n"
           "                     levelmap, cnvkit, gatk, qdnaseq, qdnaseq-igv, ascat,\n"
           "                     illumina (see levelmap-cli --help)\n"
           "  --name NAME        STEM of the run's files, as given to levelmap-cli\n"
           "  --step FILE        the step file to draw (default STEM.step.txt)\n"
           "  --view VIEW        genome (default): one picture per sample across the\n"
           "                     genome; chromosome: one per sample and chromosome;\n"
           "                     penetrance: samples with gains and losses; heatmap:\n"
           "                     the levels of all samples as colours\n"
           "  --sample NAME      draw this sample (genome and chromosome views; may be\n"
           "                     given more than once; default every sample)\n"
           "  --chromosome N     draw this chromosome (chromosome view; 1, 2, ..., X, Y;\n"
           "                     default every chromosome)\n"
           "  --format FORMAT    png (default), svg or pdf\n"
           "  --width PX         picture width (default 1600; 1200 for a chromosome)\n"
           "  --height PX        picture height (default 500; the heatmap grows with\n"
           "                     the number of samples)\n"
           "  --threshold T      the threshold of the run, shown in the titles\n"
           "  --min-diff M       the minDiff of the run, shown in the titles\n"
           "  --output-dir DIR   write the pictures into DIR instead of beside INPUT\n"
           "  --quiet            print only errors\n"
           "  --version          print the version and exit\n"
           "  --help             print this help and exit\n"
           "\n"
           "Files: STEM.SAMPLE.genome.FORMAT, STEM.SAMPLE.chrN.FORMAT,\n"
           "STEM.penetrance.FORMAT, STEM.heatmap.FORMAT (SAMPLE with every character\n"
           "other than letters, digits, '.', '-', '+' and '_', and a leading '.',\n"
           "replaced by '_').\n"
           "\n"
           "Exit status: 0 when every picture was written, 1 when something failed\n"
           "(a missing file, a step file that does not match INPUT, a write error),\n"
           "2 for a usage error.\n";
}

std::string SafeFileName(const std::string& name) {
    std::string safe;
    for (const char c : name) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '_' ||
                          (c == '.' && !safe.empty());
        safe += keep ? c : '_';
    }
    return safe.empty() ? "_" : safe;
}

bool ParsePlotOptions(const std::vector<std::string>& args, SPlotOptions* options,
                      std::string* error) {
    SPlotOptions o;
    COptionReader reader(args);
    while (reader.Next()) {
        const std::string& arg = reader.Name();
        std::string value;
        auto takeValue = [&]() { return reader.Value(&value, error, true); };
        auto noValue = [&]() { return reader.NoValue(error); };
        auto size = [&](const char* name, int* target) -> bool {
            if (!takeValue())
                return false;
            if (!ParseWhole(value, 16, 20000, target)) {
                *error = std::string(name) + ": '" + value +
                         "' is not a whole number of pixels from 16 to 20000";
                return false;
            }
            return true;
        };
        auto parameter = [&](const char* name, std::optional<float>* target) -> bool {
            if (!takeValue())
                return false;
            float v = 0.0f;
            if (!ParseParameter(value, &v)) {
                *error = std::string(name) + ": '" + value + "' is not a number";
                return false;
            }
            *target = v;
            return true;
        };
        if (reader.IsOperand()) {
            o.inputs.files.push_back(reader.Argument());
        } else if (arg == "--input-format") {
            if (!takeValue() || !ParseInputFormatOption(arg, value, &o.inputs.format, error))
                return false;
        } else if (arg == "--name") {
            if (!takeValue() || !ParseOutputNameOption(arg, value, &o.inputs.name, error))
                return false;
        } else if (arg == "--step") {
            if (!takeValue())
                return false;
            o.stepFile = value;
        } else if (arg == "--view") {
            if (!takeValue())
                return false;
            if (value != "genome" && value != "chromosome" && value != "penetrance" &&
                value != "heatmap") {
                *error =
                    "--view: '" + value + "' is none of genome, chromosome, penetrance, heatmap";
                return false;
            }
            o.view = value;
        } else if (arg == "--sample") {
            if (!takeValue())
                return false;
            o.samples.push_back(value);
        } else if (arg == "--chromosome") {
            if (!takeValue())
                return false;
            if (value == "X" || value == "x")
                o.chromosome = 23;
            else if (value == "Y" || value == "y")
                o.chromosome = 24;
            else if (!ParseWhole(value, 1, 1000000, &o.chromosome)) {
                *error =
                    "--chromosome: '" + value + "' is not a chromosome number (1, 2, ..., X, Y)";
                return false;
            }
        } else if (arg == "--format") {
            if (!takeValue())
                return false;
            if (value != "png" && value != "svg" && value != "pdf") {
                *error = "--format: '" + value + "' is none of png, svg, pdf";
                return false;
            }
            o.format = value;
        } else if (arg == "--width") {
            if (!size("--width", &o.width))
                return false;
        } else if (arg == "--height") {
            if (!size("--height", &o.height))
                return false;
        } else if (arg == "--threshold") {
            if (!parameter("--threshold", &o.threshold))
                return false;
        } else if (arg == "--min-diff") {
            if (!parameter("--min-diff", &o.minDiff))
                return false;
        } else if (arg == "--output-dir") {
            if (!takeValue())
                return false;
            o.outputDir = value;
        } else if (arg == "--quiet" || arg == "-q") {
            if (!noValue())
                return false;
            o.quiet = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else {
            *error = "unknown option '" + reader.Argument() + "'";
            return false;
        }
    }
    if (o.help || o.version) {
        *options = o;
        return true;
    }
    if (o.inputs.files.empty()) {
        *error = "no input file given";
        return false;
    }
    o.input = o.inputs.files.front();
    if (!o.samples.empty() && o.view != "genome" && o.view != "chromosome") {
        *error = "--sample applies to the genome and chromosome views only";
        return false;
    }
    if (o.chromosome != 0 && o.view != "chromosome") {
        *error = "--chromosome applies to the chromosome view only";
        return false;
    }
    *options = o;
    return true;
}
