#include "cli/CliOptions.h"

#include <charconv>

#include "analysis/Parameters.h"
#include "cli/OptionReader.h"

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
           "out. Several INPUT files (one sample each, say: a.cnr b.cnr c.cnr) are\n"
           "joined into one table by chromosome, start and end; the outputs are\n"
           "named after the first unless --name is given.\n"
           "\n"
           "Options:\n"
           "  --format NAME    read INPUT as this format: auto (default), levelmap,\n"
           "                   cnvkit, gatk, qdnaseq, qdnaseq-igv, ascat, illumina,\n"
           "                   illumina-report; NAME-csv (levelmap-csv, cnvkit-csv,\n"
           "                   ...) reads its comma-separated form\n"
           "  --name NAME      STEM of the output files, in the first INPUT's folder\n"
           "                   (default: the first INPUT without its extension)\n"
           "  --threshold T    score threshold in units of the noise, 0 to 100\n"
           "                   (default 8)\n"
           "  --min-diff M     smallest level difference of a nested interval\n"
           "                   (default 0.1)\n"
           "  --no-penetrance  leave out the #Amp and #Del columns\n"
           "  --output-dir DIR write the files into DIR instead of beside INPUT\n"
           "  --seg            also write STEM.seg: one row per segment of the step\n"
           "                   function (ID, chrom, loc.start, loc.end, num.mark,\n"
           "                   seg.mean; chromosomes 23 and 24 as X and Y, seg.mean\n"
           "                   NA for a segment of no measured probe)\n"
           "  --markers        also write STEM.markers.txt, the probes measured in\n"
           "                   some sample (Marker Name, Chromosome, Marker\n"
           "                   Position), which GISTIC 2 reads with the SEG file;\n"
           "                   implies --seg\n"
           "  --summary        also write STEM.summary.txt, a line per sample (noise,\n"
           "                   score threshold, gained and lost segments and\n"
           "                   shares); the same table is printed on standard\n"
           "                   output after every run unless --quiet\n"
           "  --jobs N         threads that load, segment and write (default and\n"
           "                   most: one per core)\n"
           "  --reference-scan segment with the plain reference scan (slower; the\n"
           "                   files are identical, so it checks a result)\n"
           "  --max-intervals N\n"
           "                   the most intervals, and segments, one sample may\n"
           "                   have on one chromosome run (default 2000); a run\n"
           "                   with more is cut short, with a warning. Raise it\n"
           "                   for dense profiles (sequencing bins); only the\n"
           "                   intervals found take memory and time\n"
           "  --quiet          print only warnings and errors\n"
           "  --timings        print load, segmentation and writing times and the\n"
           "                   peak memory when done\n"
           "  --version        print the version and exit\n"
           "  --help           print this help and exit\n"
           "\n"
           "Exit status: 0 when every file was written, 1 when the run failed\n"
           "(an error was printed; the earlier files are untouched), 2 for a\n"
           "usage error.\n";
}

bool ParseCliOptions(const std::vector<std::string>& args, SCliOptions* options,
                     std::string* error) {
    SCliOptions o;
    o.settings = DefaultRunSettings();
    COptionReader reader(args);
    while (reader.Next()) {
        const std::string& arg = reader.Name();
        std::string value;
        auto takeValue = [&]() { return reader.Value(&value, error); };
        auto noValue = [&]() { return reader.NoValue(error); };
        // The value as a whole number of at least 1, into *to.
        auto positiveWhole = [&](int* to) {
            int n = 0;
            const auto r = std::from_chars(value.data(), value.data() + value.size(), n);
            if (r.ec != std::errc() || r.ptr != value.data() + value.size() || n < 1) {
                *error = arg + ": '" + value + "' is not a whole number of at least 1";
                return false;
            }
            *to = n;
            return true;
        };
        if (reader.IsOperand()) {
            o.inputs.files.push_back(reader.Argument());
        } else if (arg == "--format") {
            if (!takeValue() || !ParseInputFormatOption(arg, value, &o.inputs, error))
                return false;
        } else if (arg == "--name") {
            if (!takeValue() || !ParseOutputNameOption(arg, value, &o.inputs.name, error))
                return false;
        } else if (arg == "--threshold") {
            if (!takeValue())
                return false;
            std::string why;
            if (!ReadThresholdText(value, &o.settings.threshold, &why)) {
                *error = "--threshold: " + why;
                return false;
            }
        } else if (arg == "--min-diff") {
            if (!takeValue())
                return false;
            std::string why;
            if (!ReadMinDiffText(value, &o.settings.minDiff, &why)) {
                *error = "--min-diff: " + why;
                return false;
            }
        } else if (arg == "--no-penetrance") {
            if (!noValue())
                return false;
            o.settings.penetrance = 0;
        } else if (arg == "--seg") {
            if (!noValue())
                return false;
            o.settings.seg = true;
        } else if (arg == "--markers") {
            if (!noValue())
                return false;
            // The markers file describes the probes behind the SEG file's
            // segments: the two go together.
            o.settings.markers = true;
            o.settings.seg = true;
        } else if (arg == "--summary") {
            if (!noValue())
                return false;
            o.settings.summary = true;
        } else if (arg == "--output-dir") {
            if (!takeValue())
                return false;
            if (value.empty()) {
                *error = "--output-dir: the folder name is empty";
                return false;
            }
            o.outputDir = value;
        } else if (arg == "--jobs") {
            if (!takeValue() || !positiveWhole(&o.jobs))
                return false;
        } else if (arg == "--max-intervals") {
            if (!takeValue() || !positiveWhole(&o.settings.maxIntervals))
                return false;
        } else if (arg == "--quiet" || arg == "-q") {
            if (!noValue())
                return false;
            o.quiet = true;
        } else if (arg == "--reference-scan") {
            if (!noValue())
                return false;
            o.settings.referenceScan = true;
        } else if (arg == "--timings") {
            if (!noValue())
                return false;
            o.timings = true;
        } else if (arg == "--version") {
            o.version = true;
        } else if (arg == "--help" || arg == "-h") {
            o.help = true;
        } else {
            *error = "unknown option '" + reader.Argument() + "'";
            return false;
        }
    }
    if (!o.help && !o.version && o.inputs.files.empty()) {
        *error = "no input file given";
        return false;
    }
    if (!o.inputs.files.empty())
        o.input = o.inputs.files.front();
    *options = o;
    return true;
}
