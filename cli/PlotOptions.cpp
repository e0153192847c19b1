#include "cli/PlotOptions.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <set>

#include <locale.h>
#include <wctype.h>

#include "analysis/GenomeRegion.h"
#include "analysis/Parameters.h"
#include "analysis/TextMatch.h"
#include "cli/OptionTable.h"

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
           "Options:\n" +
           OptionsHelp(kProgramPlot) +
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

namespace {

// --width or --height in pixels into *target.
bool ReadPictureSize(const std::string& name, const std::string& value, int* target,
                     std::string* error) {
    if (!ParseWhole(value, 16, 20000, target)) {
        *error = name + ": '" + value + "' is not a whole number of pixels from 16 to 20000";
        return false;
    }
    return true;
}

// --threshold or --min-diff, shown in the titles, into *target.
bool ReadShownParameter(const std::string& name, const std::string& value,
                        std::optional<float>* target, std::string* error) {
    float v = 0.0f;
    if (!ParseParameter(value, &v)) {
        *error = name + ": '" + value + "' is not a number";
        return false;
    }
    *target = v;
    return true;
}

// --chromosome: 5, X, Y, or the same with "chr" before (any case), as tables
// and genome browsers write them.
bool ReadChromosome(const std::string& value, int* chromosome, std::string* error) {
    std::string name = value;
    if (name.size() > 3 && StartsWithIgnoringCase(name, "chr"))
        name.erase(0, 3);
    if (name == "X" || name == "x")
        *chromosome = 23;
    else if (name == "Y" || name == "y")
        *chromosome = 24;
    else if (!ParseWhole(name, 1, 1000000, chromosome)) {
        *error = "--chromosome: '" + value + "' is not a chromosome number (1, 2, ..., X, Y)";
        return false;
    }
    return true;
}

// value when it is one of choices (listed in the message otherwise).
bool ReadChoice(const std::string& name, const std::string& value,
                std::initializer_list<const char*> choices, std::string* to, std::string* error) {
    std::string listed;
    for (const char* choice : choices) {
        if (value == choice) {
            *to = value;
            return true;
        }
        listed += (listed.empty() ? "" : ", ") + std::string(choice);
    }
    *error = name + ": '" + value + "' is none of " + listed;
    return false;
}

// One option (or operand, option nullptr) of levelmap-plot into *o.
bool ReadPlotOption(const SOptionSpec* option, const std::string& arg, const std::string& value,
                    SPlotOptions* o, std::string* error) {
    bool read = false;
    const bool readWell =
        ReadInputOption(option, arg, value, "--input-format", &o->inputs, &read, error);
    if (read)
        return readWell;
    const std::string name = option->name;
    if (name == "--view") {
        o->viewGiven = true;
        return ReadChoice(name, value, {"genome", "chromosome", "penetrance", "heatmap"}, &o->view,
                          error);
    }
    if (name == "--region") {
        SRegion region;
        std::string why;
        if (!ParseRegion(value, &region, &why)) {
            *error = "--region: " + why;
            return false;
        }
        o->region = value;
    } else if (name == "--units") {
        double bpPerUnit = 1.0;
        if (value != "auto" && !ParsePositionUnit(value, &bpPerUnit)) {
            *error = "--units: '" + value + "' is none of auto, bp, kb, Mb";
            return false;
        }
        o->units = value;
    } else if (name == "--chromosome") {
        o->chromosomeText = value;
        return ReadChromosome(value, &o->chromosome, error);
    } else if (name == "--format") {
        return ReadChoice(name, value, {"png", "svg", "pdf"}, &o->format, error);
    } else if (name == "--width" || name == "--height") {
        return ReadPictureSize(name, value, name == "--width" ? &o->width : &o->height, error);
    } else if (name == "--threshold" || name == "--min-diff") {
        return ReadShownParameter(name, value, name == "--threshold" ? &o->threshold : &o->minDiff,
                                  error);
    } else if (name == "--step") {
        o->stepFile = value;
    } else if (name == "--sample") {
        o->samples.push_back(value);
    } else if (name == "--output-dir") {
        o->outputDir = value;
    } else if (name == "--quiet") {
        o->quiet = true;
    } else if (name == "--version") {
        o->version = true;
    } else if (name == "--help") {
        o->help = true;
    } else {
        *error = name + ": an option of the table that levelmap-plot does not read";
        return false;
    }
    return true;
}

} // namespace

bool ParsePlotOptions(const std::vector<std::string>& args, SPlotOptions* options,
                      std::string* error) {
    SPlotOptions o;
    const auto read = [&](const SOptionSpec* option, const std::string& arg,
                          const std::string& value,
                          std::string* why) { return ReadPlotOption(option, arg, value, &o, why); };
    if (!ReadOptions(args, kProgramPlot, read, error))
        return false;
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
