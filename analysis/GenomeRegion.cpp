#include "analysis/GenomeRegion.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "analysis/TextMatch.h"
#include "data/NumberFormat.h" // ChromosomeLabel

namespace {

// The base pairs a unit stands for; 0 for no unit, -1 for text that is none.
double UnitFactor(const std::string& unit) {
    const std::string u = LowerText(unit);
    if (u.empty())
        return 0.0;
    if (u == "b" || u == "bp")
        return 1.0;
    if (u == "k" || u == "kb")
        return 1.0e3;
    if (u == "m" || u == "mb")
        return 1.0e6;
    return -1.0;
}

// A number with an optional unit after it: "55.0M", "55,000,000", "55.0".
// False when text is not one; *factor is 0 when no unit is given.
bool ParseAmount(const std::string& text, double* value, double* factor) {
    std::string digits;
    size_t i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.')
            digits += c;
        else if ((c == ',' || c == '_') && !digits.empty() && i + 1 < text.size() &&
                 std::isdigit(static_cast<unsigned char>(text[i + 1])))
            continue;
        else
            break;
    }
    if (digits.empty())
        return false;
    double v = 0.0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || !std::isfinite(v))
        return false;
    const double f = UnitFactor(TrimmedText(text.substr(i)));
    if (f < 0.0)
        return false;
    *value = v;
    *factor = f;
    return true;
}

} // namespace

bool ParseChromosomeName(const std::string& text, int* chromosome) {
    std::string name = LowerText(TrimmedText(text));
    if (name.size() > 3 && name.compare(0, 3, "chr") == 0)
        name.erase(0, 3);
    if (name == "x") {
        *chromosome = 23;
        return true;
    }
    if (name == "y") {
        *chromosome = 24;
        return true;
    }
    int n = 0;
    const auto r = std::from_chars(name.data(), name.data() + name.size(), n);
    if (name.empty() || r.ec != std::errc() || r.ptr != name.data() + name.size() || n < 1 ||
        n > 1000000)
        return false;
    *chromosome = n;
    return true;
}

bool ParseRegion(const std::string& text, SRegion* region, std::string* error) {
    return ParseRegion(text, region, error, nullptr);
}

bool ParseRegion(const std::string& text, SRegion* region, std::string* error,
                 const ChromosomeLookup& lookup) {
    auto fail = [&](const std::string& why) {
        if (error != nullptr)
            *error = "'" + text + "' is not a region (" + why +
                     "; write it as chr7:55.0M-56.0M or chr7:55000000-56000000)";
        return false;
    };
    const std::string t = TrimmedText(text);
    const size_t colon = t.find(':');
    SRegion r;
    r.chromosomeText = TrimmedText(t.substr(0, colon));
    if (!(lookup && lookup(r.chromosomeText, &r.chromosome)) &&
        !ParseChromosomeName(r.chromosomeText, &r.chromosome))
        return fail("no chromosome such as chr7 or X before ':'");
    if (colon == std::string::npos) {
        *region = r;
        return true;
    }
    const std::string range = t.substr(colon + 1);
    // The '-' between start and end: the first one after a digit or unit.
    const size_t dash = range.find('-', 1);
    if (range.empty() || range[0] == '-' || dash == std::string::npos)
        return fail("no range start-end after ':'");
    double start = 0.0, end = 0.0, startUnit = 0.0, endUnit = 0.0;
    if (!ParseAmount(TrimmedText(range.substr(0, dash)), &start, &startUnit) ||
        !ParseAmount(TrimmedText(range.substr(dash + 1)), &end, &endUnit))
        return fail("start and end must be numbers, with bp, kb or Mb after them if any");
    if (startUnit == 0.0)
        startUnit = endUnit;
    if (startUnit == 0.0)
        startUnit = 1.0;
    if (endUnit == 0.0)
        endUnit = startUnit;
    start *= startUnit;
    end *= endUnit;
    if (!(end > start))
        return fail("its end must lie after its start");
    r.whole = false;
    r.startBp = start;
    r.endBp = end;
    *region = r;
    return true;
}

namespace {
// A chromosome's name without a "chr" before it, in lower case.
std::string BareName(const std::string& name) {
    std::string bare = LowerText(TrimmedText(name));
    if (bare.size() > 3 && bare.compare(0, 3, "chr") == 0)
        bare.erase(0, 3);
    return bare;
}
} // namespace

bool MatchChromosomeName(const std::vector<std::pair<int, std::string>>& named,
                         const std::string& text, int* chromosome) {
    const std::string wanted = LowerText(TrimmedText(text));
    if (wanted.empty())
        return false;
    for (const auto& [number, name] : named)
        if (LowerText(name) == wanted) {
            *chromosome = number;
            return true;
        }
    const std::string bare = BareName(wanted);
    for (const auto& [number, name] : named)
        if (BareName(name) == bare) {
            *chromosome = number;
            return true;
        }
    int number = 0;
    if (!ParseChromosomeName(wanted, &number))
        return false;
    for (const auto& [n, name] : named)
        if (n == number && name == ChromosomeLabel(n)) {
            *chromosome = number;
            return true;
        }
    return false;
}

std::string ChromosomeFileTag(const std::string& name) {
    std::string tag = LowerText(name).compare(0, 3, "chr") == 0 ? name : "chr" + name;
    for (char& c : tag) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                          (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!keep)
            c = '_';
    }
    return tag;
}

std::string RegionText(const SRegion& region) {
    std::string name = region.chromosome == 23   ? "X"
                       : region.chromosome == 24 ? "Y"
                                                 : std::to_string(region.chromosome);
    std::string text = "chr" + name;
    if (!region.whole) {
        char range[64];
        std::snprintf(range, sizeof range, ":%.0f-%.0f", std::floor(region.startBp),
                      std::ceil(region.endBp));
        text += range;
    }
    return text;
}

bool ParsePositionUnit(const std::string& text, double* bpPerUnit) {
    const std::string u = LowerText(TrimmedText(text));
    if (u == "bp")
        *bpPerUnit = 1.0;
    else if (u == "kb")
        *bpPerUnit = 1.0e3;
    else if (u == "mb")
        *bpPerUnit = 1.0e6;
    else
        return false;
    return true;
}

std::string PositionUnitName(double bpPerUnit) {
    if (bpPerUnit == 1.0e3)
        return "kb";
    if (bpPerUnit == 1.0e6)
        return "Mb";
    return "bp";
}
