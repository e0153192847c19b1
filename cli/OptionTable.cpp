#include "cli/OptionTable.h"

#include <algorithm>
#include <array>

#include "cli/OptionReader.h"

namespace {

// The column where the help texts start: levelmap-plot's is wider for its
// longer option names.
constexpr size_t kCliHelpColumn = 19;
constexpr size_t kPlotHelpColumn = 21;

// clang-format off
constexpr std::array kOptions = std::to_array<SOptionSpec>({
    {"--format", nullptr, "NAME", EOptionValue::Text, kProgramCli, EHelpLayout::Column,
     "read INPUT as this format: auto (default), levelmap,\n"
     "cnvkit, gatk, qdnaseq, qdnaseq-igv, ascat, illumina,\n"
     "illumina-report; NAME-csv (levelmap-csv, cnvkit-csv,\n"
     "...) reads its comma-separated form"},
    {"--name", nullptr, "NAME", EOptionValue::Text, kProgramCli, EHelpLayout::Column,
     "STEM of the output files, in the first INPUT's folder\n"
     "(default: the first INPUT without its extension)"},
    {"--threshold", nullptr, "T", EOptionValue::Text, kProgramCli, EHelpLayout::Column,
     "score threshold in units of the noise, 0 to 100\n"
     "(default 8)"},
    {"--min-diff", nullptr, "M", EOptionValue::Text, kProgramCli, EHelpLayout::Column,
     "smallest level difference of a nested interval\n"
     "(default 0.1)"},
    {"--no-penetrance", nullptr, nullptr, EOptionValue::None, kProgramCli, EHelpLayout::Column,
     "leave out the #Amp and #Del columns"},
    {"--output-dir", nullptr, "DIR", EOptionValue::Text, kProgramCli, EHelpLayout::Column,
     "write the files into DIR instead of beside INPUT"},
    {"--seg", nullptr, nullptr, EOptionValue::None, kProgramCli, EHelpLayout::Column,
     "also write STEM.seg: one row per segment of the step\n"
     "function (ID, chrom, loc.start, loc.end, num.mark,\n"
     "seg.mean: the mean of the segment's measured values,\n"
     "NA for a segment of no measured probe); chromosomes\n"
     "as the input names them (a Levelmap table's 23 and\n"
     "24 as X and Y)"},
    {"--seg-level", nullptr, nullptr, EOptionValue::None, kProgramCli, EHelpLayout::Column,
     "write the step function's level as seg.mean instead\n"
     "of the segment's mean; implies --seg"},
    {"--markers", nullptr, nullptr, EOptionValue::None, kProgramCli, EHelpLayout::Column,
     "also write STEM.markers.txt, the probes measured in\n"
     "some sample (Marker Name, Chromosome, Marker\n"
     "Position), which GISTIC 2 reads with the SEG file;\n"
     "implies --seg"},
    {"--summary", nullptr, nullptr, EOptionValue::None, kProgramCli, EHelpLayout::Column,
     "also write STEM.summary.txt, a line per sample (noise,\n"
     "score threshold, gained and lost segments and\n"
     "shares); the same table is printed on standard\n"
     "output after every run unless --quiet"},
    {nullptr, nullptr, nullptr, EOptionValue::None, kProgramCli, EHelpLayout::Column,
     "\n"
     "Files for other tools (each named after STEM, written with the others):\n"},
    {"--cns", nullptr, nullptr, EOptionValue::None, kProgramCli, EHelpLayout::Column,
     "STEM.cns: cnvkit's segment table (0-based starts,\n"
     "log2 the segment's mean, the genes of its bins, cn\n"
     "its copy number); with several samples one file\n"
     "per sample, STEM.SAMPLE.cns"},
    {"--gatk-seg", nullptr, nullptr, EOptionValue::None, kProgramCli, EHelpLayout::Column,
     "STEM.cr.seg: GATK's copy-ratio segments (the\n"
     "input's @ header lines or written ones); one file\n"
     "per sample with several, STEM.SAMPLE.cr.seg"},
    {"--vcf", nullptr, nullptr, EOptionValue::None, kProgramCli, EHelpLayout::Column,
     "STEM.vcf: the calls as VCF 4.2 (<DEL>, <DUP>, END,\n"
     "SVLEN, LOG2, BINS; GT and CN per sample)"},
    {"--bed", nullptr, nullptr, EOptionValue::None, kProgramCli, EHelpLayout::Column,
     "STEM.calls.bed: the calls as BED, a track per sample\n"
     "(name the call, score |mean| * 500, at most 1000)"},
    {"--genes", nullptr, nullptr, EOptionValue::None, kProgramCli, EHelpLayout::Column,
     "STEM.genes.tsv: each gene of the input's gene column\n"
     "or probe names with the mean, level and call of its\n"
     "segment in each sample"},
    {"--genes-bed", nullptr, "FILE", EOptionValue::NonEmpty, kProgramCli, EHelpLayout::Column,
     "the same for the genes of a BED file; implies --genes"},
    {nullptr, nullptr, nullptr, EOptionValue::None, kProgramCli, EHelpLayout::Column,
     "\n"
     "Calls (the summary, VCF, BED, gene table and cn of the cnvkit table):\n"
     "a segment of level 0 is neutral; otherwise its mean, less the ratio its\n"
     "chromosome is expected to have (X and Y by the sexes), is a deep loss,\n"
     "loss, gain or amplification by the thresholds, neutral between.\n"},
    {"--call-thresholds", nullptr, "D,L,G,A", EOptionValue::Text, kProgramCli, EHelpLayout::Below,
     "the log2 thresholds of deep loss, loss, gain and\n"
     "amplification (default -1.1,-0.25,0.2,0.7)"},
    {"--sample-sex", nullptr, "female|male|auto", EOptionValue::Text, kProgramCli, EHelpLayout::Below,
     "the samples' sex (default auto: guessed from the\n"
     "mean of X, or of Y; the summary tells)"},
    {"--reference-sex", nullptr, "female|male", EOptionValue::Text, kProgramCli, EHelpLayout::Below,
     "the sex of the reference the ratios were taken\n"
     "against (default female); a male sample's X reads\n"
     "-1 against a female reference and is neutral there"},
    {nullptr, nullptr, nullptr, EOptionValue::None, kProgramCli, EHelpLayout::Column,
     "\n"},
    {"--jobs", nullptr, "N", EOptionValue::Text, kProgramCli, EHelpLayout::Column,
     "threads that load, segment and write (default and\n"
     "most: one per core)"},
    {"--each", nullptr, nullptr, EOptionValue::None, kProgramCli, EHelpLayout::Column,
     "run every INPUT as a table of its own, with its own\n"
     "outputs (STEM from each), up to --jobs tables at a\n"
     "time; files joined by a lone '+' (a.cnr + b.cnr) are\n"
     "one table. A table that fails is reported and the\n"
     "others carry on"},
    {"--log-dir", nullptr, "DIR", EOptionValue::Text, kProgramCli, EHelpLayout::Column,
     "with --each: each table's messages go to\n"
     "DIR/STEM.log, and one line per table to the error\n"
     "output"},
    {"--plan", nullptr, nullptr, EOptionValue::None, kProgramCli, EHelpLayout::Column,
     "run nothing: print for each table (all INPUT joined,\n"
     "or each with --each) a tab-separated line of its\n"
     "stem, format, bins, samples, whether the bins were\n"
     "counted or estimated (a file over 256 KiB), the\n"
     "peak memory (MiB) and CPU time (s) of its run, and\n"
     "its files, after a header line"},
    {"--reference-scan", nullptr, nullptr, EOptionValue::None, kProgramCli, EHelpLayout::Column,
     "segment with the plain reference scan (slower; the\n"
     "files are identical, so it checks a result)"},
    {"--outliers", nullptr, "MODE", EOptionValue::Text, kProgramCli, EHelpLayout::Column,
     "smooth, keep or auto (default): smooth pulls a value\n"
     "that lies more than L noise units beyond all of its\n"
     "R measured neighbours on each side back to their\n"
     "median plus or minus M noise units before the\n"
     "segmentation (the noise is estimated on the values\n"
     "as loaded); auto smooths the other tools' files and\n"
     "keeps a Levelmap table's values. The levels, SEG\n"
     "means and summary come from the values segmented"},
    {"--outlier-neighbours", nullptr, "R", EOptionValue::Text, kProgramCli, EHelpLayout::Inline,
     "(default 10, 1 to 100)"},
    {"--outlier-limit", nullptr, "L", EOptionValue::Text, kProgramCli, EHelpLayout::Inline,
     "(default 4 noise units)"},
    {"--outlier-pull", nullptr, "M", EOptionValue::Text, kProgramCli, EHelpLayout::Inline,
     "(default 2 noise units, at most L)"},
    {"--min-depth", nullptr, "D", EOptionValue::Text, kProgramCli, EHelpLayout::Column,
     "read a sequencing bin whose depth column (cnvkit)\n"
     "holds less than D as missing (default: a bin of\n"
     "depth 0 or below 1/32 of the median depth of the\n"
     "bins of its kind, on- or off-target, as cnvkit\n"
     "leaves such bins out of its reference; 0: only\n"
     "bins of depth 0); bins of weight 0 and log2 ratios\n"
     "at or below -15 (cnvkit writes -20 for no\n"
     "coverage) are always missing"},
    {"--max-intervals", nullptr, "N", EOptionValue::Text, kProgramCli, EHelpLayout::Below,
     "the most intervals, and segments, one sample may\n"
     "have on one chromosome run (default 2000); a run\n"
     "with more is cut short, with a warning. Raise it\n"
     "for dense profiles (sequencing bins); only the\n"
     "intervals found take memory and time"},
    {"--quiet", "-q", nullptr, EOptionValue::None, kProgramCli, EHelpLayout::Column,
     "print only warnings and errors"},
    {"--timings", nullptr, nullptr, EOptionValue::None, kProgramCli, EHelpLayout::Column,
     "print load, segmentation and writing times and the\n"
     "peak memory when done"},
    {"--input-format", nullptr, "NAME", EOptionValue::NonEmpty, kProgramPlot, EHelpLayout::Inline,
     "read INPUT as this format: auto (default),\n"
     "levelmap, cnvkit, gatk, qdnaseq, qdnaseq-igv, ascat,\n"
     "illumina, illumina-report, or NAME-csv for the\n"
     "comma-separated form (see levelmap-cli --help)"},
    {"--name", nullptr, "NAME", EOptionValue::NonEmpty, kProgramPlot, EHelpLayout::Column,
     "STEM of the run's files, as given to levelmap-cli"},
    {"--step", nullptr, "FILE", EOptionValue::NonEmpty, kProgramPlot, EHelpLayout::Column,
     "the step file to draw (default STEM.step.txt)"},
    {"--view", nullptr, "VIEW", EOptionValue::NonEmpty, kProgramPlot, EHelpLayout::Column,
     "genome (default): one picture per sample across the\n"
     "genome; chromosome: one per sample and chromosome;\n"
     "penetrance: samples with gains and losses; heatmap:\n"
     "the levels of all samples as colours"},
    {"--sample", nullptr, "NAME", EOptionValue::NonEmpty, kProgramPlot, EHelpLayout::Column,
     "draw this sample (genome and chromosome views; may be\n"
     "given more than once; default every sample)"},
    {"--chromosome", nullptr, "N", EOptionValue::NonEmpty, kProgramPlot, EHelpLayout::Column,
     "draw this chromosome (chromosome view; 1, 2, ..., X, Y,\n"
     "also written chr1, chrX, ...; default every chromosome;\n"
     "read through the table's own names: a dog's chr23\n"
     "is its 23rd chromosome, X its chrX)"},
    {"--region", nullptr, "REGION", EOptionValue::NonEmpty, kProgramPlot, EHelpLayout::Column,
     "draw only this region of a chromosome, such as\n"
     "chr7:55.0M-56.0M or chr7:55000000-56000000 (bp, kb\n"
     "or Mb after the numbers; commas allowed); implies\n"
     "the chromosome view"},
    {"--units", nullptr, "UNIT", EOptionValue::NonEmpty, kProgramPlot, EHelpLayout::Column,
     "the table's positions are in bp, kb or Mb (default\n"
     "auto: kb when a table over several chromosomes has\n"
     "no position from 300,000 on, else bp)"},
    {"--format", nullptr, "FORMAT", EOptionValue::NonEmpty, kProgramPlot, EHelpLayout::Column,
     "png (default), svg or pdf"},
    {"--width", nullptr, "PX", EOptionValue::NonEmpty, kProgramPlot, EHelpLayout::Column,
     "picture width (default 1600; 1200 for a chromosome)"},
    {"--height", nullptr, "PX", EOptionValue::NonEmpty, kProgramPlot, EHelpLayout::Column,
     "picture height (default 500; the heatmap grows with\n"
     "the number of samples)"},
    {"--threshold", nullptr, "T", EOptionValue::NonEmpty, kProgramPlot, EHelpLayout::Column,
     "the threshold of the run, shown in the titles"},
    {"--min-diff", nullptr, "M", EOptionValue::NonEmpty, kProgramPlot, EHelpLayout::Column,
     "the minDiff of the run, shown in the titles"},
    {"--output-dir", nullptr, "DIR", EOptionValue::NonEmpty, kProgramPlot, EHelpLayout::Column,
     "write the pictures into DIR instead of beside INPUT\n"
     "(made when missing)"},
    {"--quiet", "-q", nullptr, EOptionValue::None, kProgramPlot, EHelpLayout::Column,
     "print only errors"},
    {"--version", nullptr, nullptr, EOptionValue::Ignored, kProgramBoth, EHelpLayout::Column,
     "print the version and exit"},
    {"--help", "-h", nullptr, EOptionValue::Ignored, kProgramBoth, EHelpLayout::Column,
     "print this help and exit"},
});
// clang-format on

// "  --name ARG": the option as --help shows it.
std::string OptionHead(const SOptionSpec& option) {
    std::string head = std::string("  ") + option.name;
    if (option.argument != nullptr)
        head += std::string(" ") + option.argument;
    return head;
}

bool TakesPart(const SOptionSpec& option, unsigned program) {
    return (option.programs & program) != 0;
}

} // namespace

std::span<const SOptionSpec> OptionTable() {
    return kOptions;
}

const SOptionSpec* FindOption(unsigned program, std::string_view name) {
    for (const SOptionSpec& option : kOptions) {
        if (option.name == nullptr || !TakesPart(option, program))
            continue;
        if (name == option.name || (option.shortName != nullptr && name == option.shortName))
            return &option;
    }
    return nullptr;
}

std::string OptionsHelp(unsigned program) {
    const size_t column = program == kProgramPlot ? kPlotHelpColumn : kCliHelpColumn;
    std::vector<const SOptionSpec*> options;
    for (const SOptionSpec& option : kOptions)
        if (TakesPart(option, program))
            options.push_back(&option);
    std::string text;
    for (size_t i = 0; i < options.size(); ++i) {
        const SOptionSpec& option = *options[i];
        if (option.name == nullptr) {
            text += option.help;
            continue;
        }
        std::string line = OptionHead(option);
        switch (option.layout) {
        case EHelpLayout::Column:
            line.resize(std::max(column, line.size() + 1), ' ');
            break;
        case EHelpLayout::Below:
            text += line + "\n";
            line.assign(column, ' ');
            break;
        case EHelpLayout::Inline: {
            // A run of such options lines their help up two spaces after the
            // longest of them.
            size_t first = i;
            while (first > 0 && options[first - 1]->name != nullptr &&
                   options[first - 1]->layout == EHelpLayout::Inline)
                --first;
            size_t widest = 0;
            for (size_t k = first; k < options.size() && options[k]->name != nullptr &&
                                   options[k]->layout == EHelpLayout::Inline;
                 ++k)
                widest = std::max(widest, OptionHead(*options[k]).size());
            line.resize(widest + 2, ' ');
            break;
        }
        }
        const std::string_view help = option.help;
        for (size_t start = 0;;) {
            const size_t end = help.find('\n', start);
            line += help.substr(start, end == std::string_view::npos ? end : end - start);
            text += line + "\n";
            if (end == std::string_view::npos)
                break;
            start = end + 1;
            line.assign(column, ' ');
        }
    }
    return text;
}

bool ReadOptions(const std::vector<std::string>& args, unsigned program,
                 const OptionHandler& handler, std::string* error) {
    COptionReader reader(args);
    while (reader.Next()) {
        if (reader.IsOperand()) {
            if (!handler(nullptr, reader.Argument(), reader.Argument(), error))
                return false;
            continue;
        }
        const std::string& name = reader.Name();
        const SOptionSpec* option = FindOption(program, name);
        if (option == nullptr) {
            *error = "unknown option '" + reader.Argument() + "'";
            return false;
        }
        std::string value;
        switch (option->value) {
        case EOptionValue::None:
            if (!reader.NoValue(error))
                return false;
            break;
        case EOptionValue::Text:
        case EOptionValue::NonEmpty:
            if (!reader.Value(&value, error, option->value == EOptionValue::NonEmpty))
                return false;
            break;
        case EOptionValue::Ignored:
            break;
        }
        if (!handler(option, name, value, error))
            return false;
    }
    return true;
}
