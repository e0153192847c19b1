#include "cli/PlotOptions.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <set>

#include <locale.h>
#include <wctype.h>

#include "analysis/GenomeRegion.h"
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
           "                     illumina, illumina-report, or NAME-csv for the\n"
           "                     comma-separated form (see levelmap-cli --help)\n"
           "  --name NAME        STEM of the run's files, as given to levelmap-cli\n"
           "  --step FILE        the step file to draw (default STEM.step.txt)\n"
           "  --view VIEW        genome (default): one picture per sample across the\n"
           "                     genome; chromosome: one per sample and chromosome;\n"
           "                     penetrance: samples with gains and losses; heatmap:\n"
           "                     the levels of all samples as colours\n"
           "  --sample NAME      draw this sample (genome and chromosome views; may be\n"
           "                     given more than once; default every sample)\n"
           "  --chromosome N     draw this chromosome (chromosome view; 1, 2, ..., X, Y,\n"
           "                     also written chr1, chrX, ...; default every chromosome;\n"
           "                     read through the table's own names: a dog's chr23\n"
           "                     is its 23rd chromosome, X its chrX)\n"
           "  --region REGION    draw only this region of a chromosome, such as\n"
           "                     chr7:55.0M-56.0M or chr7:55000000-56000000 (bp, kb\n"
           "                     or Mb after the numbers; commas allowed); implies\n"
           "                     the chromosome view\n"
           "  --units UNIT       the table's positions are in bp, kb or Mb (default\n"
           "                     auto: kb when a table over several chromosomes has\n"
           "                     no position from 300,000 on, else bp)\n"
           "  --format FORMAT    png (default), svg or pdf\n"
           "  --width PX         picture width (default 1600; 1200 for a chromosome)\n"
           "  --height PX        picture height (default 500; the heatmap grows with\n"
           "                     the number of samples)\n"
           "  --threshold T      the threshold of the run, shown in the titles\n"
           "  --min-diff M       the minDiff of the run, shown in the titles\n"
           "  --min-depth D      read a sequencing bin whose depth column (cnvkit)\n"
           "                     holds less than D as missing, as levelmap-cli does\n"
           "                     (default: a bin of depth 0 or below 1/32 of the\n"
           "                     median depth of its kind; 0: only depth 0)\n"
           "  --outliers MODE, --outlier-neighbours R, --outlier-limit L,\n"
           "  --outlier-pull M   taken and checked as levelmap-cli takes them, so that\n"
           "                     one list of options serves both; the pictures show\n"
           "                     the values as loaded (the step file's levels are\n"
           "                     those of the run)\n"
           "  --output-dir DIR   write the pictures into DIR instead of beside INPUT\n"
           "                     (made when missing)\n"
           "  --quiet            print only errors\n"
           "  --version          print the version and exit\n"
           "  --help             print this help and exit\n"
           "\n"
           "Files: STEM.SAMPLE.genome.FORMAT, STEM.SAMPLE.chrN.FORMAT,\n"
           "STEM.SAMPLE.chrN.START-END.FORMAT (a --region, in bp),\n"
           "STEM.penetrance.FORMAT, STEM.heatmap.FORMAT. SAMPLE is the sample's name\n"
           "with every character other than letters (of any alphabet), digits, '.',\n"
           "'-', '+' and '_', and a leading '.', replaced by '_'; a sample whose\n"
           "SAMPLE comes out like an earlier one's gets _N added, N its column number\n"
           "(1 for the first sample); a name too long for a file name is cut and ends\n"
           "in '~' and 8 hex digits of a hash of the full name.\n"
           "\n"
           "Exit status: 0 when every picture was written, 1 when something failed\n"
           "(a missing file, a step file that does not match INPUT, a write error),\n"
           "2 for a usage error.\n";
}

namespace {

// The code point of the UTF-8 character at text[i] and its length in bytes;
// length 0 when the bytes there are not well-formed UTF-8.
char32_t DecodeUtf8(const std::string& text, size_t i, size_t* length) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    size_t n = 0;
    char32_t c = 0;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        c = b0 & 0x07;
    }
    *length = 0;
    if (n == 0 || i + n > text.size())
        return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // No overlong forms, surrogates or code points beyond Unicode.
    if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    *length = n;
    return c;
}

// True for a letter or digit beyond ASCII, by the Unicode tables of the C
// library's UTF-8 locale (the same on every machine with it, whatever the
// user's own locale). Without that locale, every character from U+00A1 on
// counts, which still leaves no '/' and no control character.
bool IsWideLetterOrDigit(char32_t c) {
    static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 == static_cast<locale_t>(0))
        return c >= 0xA1;
    return iswalnum_l(static_cast<wint_t>(c), utf8) != 0;
}

// FNV-1a, 32 bits: a short, stable hash for file names.
std::uint32_t NameHash(const std::string& text) {
    std::uint32_t h = 2166136261u;
    for (const char c : text) {
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

} // namespace

std::string SafeFileName(const std::string& name) {
    std::string safe;
    for (size_t i = 0; i < name.size();) {
        const char c = name[i];
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '_' ||
                              (c == '.' && !safe.empty());
            safe += keep ? c : '_';
            ++i;
            continue;
        }
        size_t length = 0;
        const char32_t code = DecodeUtf8(name, i, &length);
        if (length == 0) {
            safe += '_';
            ++i;
        } else {
            if (IsWideLetterOrDigit(code))
                safe.append(name, i, length);
            else
                safe += '_';
            i += length;
        }
    }
    return safe.empty() ? "_" : safe;
}

std::string ShortenFileNamePart(const std::string& part, size_t maxBytes,
                                const std::string& whole) {
    if (part.size() <= maxBytes)
        return part;
    char tail[16];
    std::snprintf(tail, sizeof tail, "~%08x", static_cast<unsigned>(NameHash(whole)));
    const size_t tailSize = std::strlen(tail);
    size_t keep = maxBytes > tailSize ? maxBytes - tailSize : 0;
    // Not inside a character: back to the start of the one that is cut.
    while (keep > 0 && (static_cast<unsigned char>(part[keep]) & 0xC0) == 0x80)
        --keep;
    return part.substr(0, keep) + tail;
}

std::vector<std::string> SampleFileNameParts(const std::vector<std::string>& names,
                                             size_t maxBytes) {
    std::vector<std::string> parts;
    std::set<std::string> taken;
    for (size_t s = 0; s < names.size(); ++s) {
        const std::string safe = SafeFileName(names[s]);
        std::string part = ShortenFileNamePart(safe, maxBytes, names[s]);
        std::string added;
        while (!taken.insert(part).second) {
            added += "_" + std::to_string(s + 1);
            part = ShortenFileNamePart(safe, maxBytes > added.size() ? maxBytes - added.size() : 0,
                                       names[s]) +
                   added;
        }
        parts.push_back(part);
    }
    return parts;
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
            if (!takeValue() || !ParseInputFormatOption(arg, value, &o.inputs, error))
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
            o.viewGiven = true;
        } else if (arg == "--region") {
            if (!takeValue())
                return false;
            SRegion region;
            std::string why;
            if (!ParseRegion(value, &region, &why)) {
                *error = "--region: " + why;
                return false;
            }
            o.region = value;
        } else if (arg == "--units") {
            if (!takeValue())
                return false;
            double bpPerUnit = 1.0;
            if (value != "auto" && !ParsePositionUnit(value, &bpPerUnit)) {
                *error = "--units: '" + value + "' is none of auto, bp, kb, Mb";
                return false;
            }
            o.units = value;
        } else if (arg == "--sample") {
            if (!takeValue())
                return false;
            o.samples.push_back(value);
        } else if (arg == "--chromosome") {
            if (!takeValue())
                return false;
            // 5, X, Y, or the same with "chr" before (any case), as tables
            // and genome browsers write them.
            o.chromosomeText = value;
            std::string name = value;
            if (name.size() > 3 && (name[0] == 'c' || name[0] == 'C') &&
                (name[1] == 'h' || name[1] == 'H') && (name[2] == 'r' || name[2] == 'R'))
                name.erase(0, 3);
            if (name == "X" || name == "x")
                o.chromosome = 23;
            else if (name == "Y" || name == "y")
                o.chromosome = 24;
            else if (!ParseWhole(name, 1, 1000000, &o.chromosome)) {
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
        } else if (arg == "--outliers") {
            if (!takeValue())
                return false;
            if (!ParseOutlierMode(value, &o.outliers.mode)) {
                *error = "--outliers: '" + value + "' is none of smooth, keep, auto";
                return false;
            }
        } else if (arg == "--outlier-neighbours") {
            if (!takeValue())
                return false;
            if (!ParseWhole(value, 1, std::numeric_limits<int>::max(), &o.outliers.neighbours)) {
                *error = arg + ": '" + value + "' is not a whole number of at least 1";
                return false;
            }
        } else if (arg == "--outlier-limit" || arg == "--outlier-pull" || arg == "--min-depth") {
            if (!takeValue())
                return false;
            float number = 0.0f;
            if (!ParseParameter(value, &number) || !(number >= 0.0f)) {
                *error = arg + ": '" + value + "' is not a number of at least 0";
                return false;
            }
            (arg == "--outlier-limit"  ? o.outliers.limit
             : arg == "--outlier-pull" ? o.outliers.pull
                                       : o.inputs.minDepth) = number;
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
    if (!CheckOutlierSettings(o.outliers, error))
        return false;
    o.input = o.inputs.files.front();
    if (!o.samples.empty() && o.view != "genome" && o.view != "chromosome") {
        *error = "--sample applies to the genome and chromosome views only";
        return false;
    }
    if (!o.region.empty()) {
        if (o.viewGiven && o.view != "chromosome" && o.view != "genome") {
            *error = "--region applies to the genome and chromosome views only";
            return false;
        }
        if (o.chromosome != 0) {
            *error = "--region and --chromosome: give one of them";
            return false;
        }
        o.view = "chromosome";
    }
    if (o.chromosome != 0 && o.view != "chromosome") {
        *error = "--chromosome applies to the chromosome view only";
        return false;
    }
    *options = o;
    return true;
}
