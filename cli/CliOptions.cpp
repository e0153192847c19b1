#include "cli/CliOptions.h"

#include <algorithm>
#include <charconv>

#include "analysis/Calls.h"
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
           "out. INPUT '-' reads standard input (plain or gzip; needs --name).\n"
           "Several INPUT files (one sample each, say: a.cnr b.cnr c.cnr) are\n"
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
           "                   seg.mean: the mean of the segment's measured values,\n"
           "                   NA for a segment of no measured probe); chromosomes\n"
           "                   as the input names them (a Levelmap table's 23 and\n"
           "                   24 as X and Y)\n"
           "  --seg-level      write the step function's level as seg.mean instead\n"
           "                   of the segment's mean; implies --seg\n"
           "  --markers        also write STEM.markers.txt, the probes measured in\n"
           "                   some sample (Marker Name, Chromosome, Marker\n"
           "                   Position), which GISTIC 2 reads with the SEG file;\n"
           "                   implies --seg\n"
           "  --summary        also write STEM.summary.txt, a line per sample (noise,\n"
           "                   score threshold, gained and lost segments and\n"
           "                   shares); the same table is printed on standard\n"
           "                   output after every run unless --quiet\n"
           "\n"
           "Files for other tools (each named after STEM, written with the others):\n"
           "  --cns            STEM.cns: cnvkit's segment table (0-based starts,\n"
           "                   log2 the segment's mean, the genes of its bins, cn\n"
           "                   its copy number); with several samples one file\n"
           "                   per sample, STEM.SAMPLE.cns\n"
           "  --gatk-seg       STEM.cr.seg: GATK's copy-ratio segments (the\n"
           "                   input's @ header lines or written ones); one file\n"
           "                   per sample with several, STEM.SAMPLE.cr.seg\n"
           "  --vcf            STEM.vcf: the calls as VCF 4.2 (<DEL>, <DUP>, END,\n"
           "                   SVLEN, LOG2, BINS; GT and CN per sample)\n"
           "  --bed            STEM.calls.bed: the calls as BED, a track per sample\n"
           "                   (name the call, score |mean| * 500, at most 1000)\n"
           "  --genes          STEM.genes.tsv: each gene of the input's gene column\n"
           "                   or probe names with the mean, level and call of its\n"
           "                   segment in each sample\n"
           "  --genes-bed FILE the same for the genes of a BED file; implies --genes\n"
           "\n"
           "Calls (the summary, VCF, BED, gene table and cn of the cnvkit table):\n"
           "a segment of level 0 is neutral; otherwise its mean, less the ratio its\n"
           "chromosome is expected to have (X and Y by the sexes), is a deep loss,\n"
           "loss, gain or amplification by the thresholds, neutral between.\n"
           "  --call-thresholds D,L,G,A\n"
           "                   the log2 thresholds of deep loss, loss, gain and\n"
           "                   amplification (default -1.1,-0.25,0.2,0.7)\n"
           "  --sample-sex female|male|auto\n"
           "                   the samples' sex (default auto: guessed from the\n"
           "                   mean of X, or of Y; the summary tells)\n"
           "  --reference-sex female|male\n"
           "                   the sex of the reference the ratios were taken\n"
           "                   against (default female); a male sample's X reads\n"
           "                   -1 against a female reference and is neutral there\n"
           "\n"
           "  --jobs N         threads that load, segment and write (default and\n"
           "                   most: one per core)\n"
           "  --each           run every INPUT as a table of its own, with its own\n"
           "                   outputs (STEM from each), up to --jobs tables at a\n"
           "                   time; files joined by a lone '+' (a.cnr + b.cnr) are\n"
           "                   one table. A table that fails is reported and the\n"
           "                   others carry on\n"
           "  --log-dir DIR    with --each: each table's messages go to\n"
           "                   DIR/STEM.log, and one line per table to the error\n"
           "                   output\n"
           "  --plan           run nothing: print for each table (all INPUT joined,\n"
           "                   or each with --each) a tab-separated line of its\n"
           "                   stem, format, bins, samples, whether the bins were\n"
           "                   counted or estimated (a file over 256 KiB), the\n"
           "                   peak memory (MiB) and CPU time (s) of its run, and\n"
           "                   its files, after a header line\n"
           "  --reference-scan segment with the plain reference scan (slower; the\n"
           "                   files are identical, so it checks a result)\n"
           "  --outliers MODE  smooth, keep or auto (default): smooth pulls a value\n"
           "                   that lies more than L noise units beyond all of its\n"
           "                   R measured neighbours on each side back to their\n"
           "                   median plus or minus M noise units before the\n"
           "                   segmentation (the noise is estimated on the values\n"
           "                   as loaded); auto smooths the other tools' files and\n"
           "                   keeps a Levelmap table's values. The levels, SEG\n"
           "                   means and summary come from the values segmented\n"
           "  --outlier-neighbours R  (default 10, 1 to 100)\n"
           "  --outlier-limit L       (default 4 noise units)\n"
           "  --outlier-pull M        (default 2 noise units, at most L)\n"
           "  --min-depth D    read a sequencing bin whose depth column (cnvkit)\n"
           "                   holds less than D as missing (default: a bin of\n"
           "                   depth 0 or below 1/32 of the median depth of the\n"
           "                   bins of its kind, on- or off-target, as cnvkit\n"
           "                   leaves such bins out of its reference; 0: only\n"
           "                   bins of depth 0); bins of weight 0 and log2 ratios\n"
           "                   at or below -15 (cnvkit writes -20 for no\n"
           "                   coverage) are always missing\n"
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
           "usage error. With --each: 0 when every table's files were written, 1\n"
           "when one or more tables failed (the others' files are written), 2 for\n"
           "a usage error (no table was run).\n";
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
        } else if (arg == "--seg-level") {
            if (!noValue())
                return false;
            o.settings.seg = true;
            o.settings.segLevel = true;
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
        } else if (arg == "--cns" || arg == "--gatk-seg" || arg == "--vcf" || arg == "--bed" ||
                   arg == "--genes") {
            if (!noValue())
                return false;
            bool& flag = arg == "--cns"        ? o.settings.cns
                         : arg == "--gatk-seg" ? o.settings.gatkSeg
                         : arg == "--vcf"      ? o.settings.vcf
                         : arg == "--bed"      ? o.settings.bed
                                               : o.settings.genes;
            flag = true;
        } else if (arg == "--genes-bed") {
            if (!reader.Value(&value, error, true))
                return false;
            o.settings.genes = true;
            o.settings.genesBed = value;
        } else if (arg == "--sample-sex" || arg == "--reference-sex") {
            if (!takeValue())
                return false;
            const bool sample = arg == "--sample-sex";
            ESex sex = ESex::Auto;
            if (value == "female" || value == "f")
                sex = ESex::Female;
            else if (value == "male" || value == "m")
                sex = ESex::Male;
            else if (!(sample && value == "auto")) {
                *error = arg + ": '" + value + "' is not " +
                         (sample ? "female, male or auto" : "female or male");
                return false;
            }
            (sample ? o.settings.calls.sampleSex : o.settings.calls.referenceSex) = sex;
        } else if (arg == "--call-thresholds") {
            if (!takeValue())
                return false;
            std::vector<double> t;
            bool ok = true;
            for (size_t start = 0; ok;) {
                const size_t comma = value.find(',', start);
                const std::string part = value.substr(
                    start, comma == std::string::npos ? std::string::npos : comma - start);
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
            SCallSettings calls = o.settings.calls;
            calls.deepLoss = t[0];
            calls.loss = t[1];
            calls.gain = t[2];
            calls.amplification = t[3];
            std::string why;
            if (!CheckCallSettings(calls, &why)) {
                *error = "--call-thresholds: " + why;
                return false;
            }
            o.settings.calls = calls;
        } else if (arg == "--output-dir") {
            if (!takeValue())
                return false;
            if (value.empty()) {
                *error = "--output-dir: the folder name is empty";
                return false;
            }
            o.outputDir = value;
        } else if (arg == "--each") {
            if (!noValue())
                return false;
            o.each = true;
        } else if (arg == "--plan") {
            if (!noValue())
                return false;
            o.plan = true;
        } else if (arg == "--log-dir") {
            if (!takeValue())
                return false;
            if (value.empty()) {
                *error = "--log-dir: the folder name is empty";
                return false;
            }
            o.logDir = value;
        } else if (arg == "--jobs") {
            if (!takeValue() || !positiveWhole(&o.jobs))
                return false;
        } else if (arg == "--outliers") {
            if (!takeValue())
                return false;
            if (!ParseOutlierMode(value, &o.settings.outliers.mode)) {
                *error = "--outliers: '" + value + "' is none of smooth, keep, auto";
                return false;
            }
        } else if (arg == "--outlier-neighbours") {
            if (!takeValue() || !positiveWhole(&o.settings.outliers.neighbours))
                return false;
        } else if (arg == "--outlier-limit" || arg == "--outlier-pull" || arg == "--min-depth") {
            if (!takeValue())
                return false;
            float number = 0.0f;
            if (!ParseParameter(value, &number) || !(number >= 0.0f)) {
                *error = arg + ": '" + value + "' is not a number of at least 0";
                return false;
            }
            (arg == "--outlier-limit"  ? o.settings.outliers.limit
             : arg == "--outlier-pull" ? o.settings.outliers.pull
                                       : o.inputs.minDepth) = number;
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
