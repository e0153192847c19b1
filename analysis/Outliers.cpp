#include "analysis/Outliers.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "analysis/Parameters.h"

namespace {

struct SModeName {
    EOutlierMode mode;
    const char* name;
};
constexpr SModeName kModes[] = {
    {EOutlierMode::Auto, "auto"},
    {EOutlierMode::Smooth, "smooth"},
    {EOutlierMode::Keep, "keep"},
};

// The median of values[0..n), n >= 1, reordering them: the middle value, or
// the mean of the two middle ones.
double Median(double* values, int n) {
    const int half = n / 2;
    std::nth_element(values, values + half, values + n);
    const double upper = values[half];
    if (n % 2 == 1)
        return upper;
    const double lower = *std::max_element(values, values + half);
    return (lower + upper) / 2.0;
}

} // namespace

const char* OutlierModeName(EOutlierMode mode) {
    for (const SModeName& m : kModes)
        if (m.mode == mode)
            return m.name;
    return "auto";
}

bool ParseOutlierMode(std::string_view name, EOutlierMode* mode) {
    for (const SModeName& m : kModes) {
        if (name == m.name) {
            *mode = m.mode;
            return true;
        }
    }
    return false;
}

bool CheckOutlierSettings(const SOutlierSettings& s, std::string* error) {
    if (s.neighbours < 1 || s.neighbours > kMostOutlierNeighbours) {
        *error = "--outlier-neighbours: " + std::to_string(s.neighbours) + " is outside 1 to " +
                 std::to_string(kMostOutlierNeighbours);
        return false;
    }
    if (!(s.limit > 0.0f) || !std::isfinite(s.limit)) {
        *error = "--outlier-limit: " + FormatParameter(s.limit) + " is not a number above 0";
        return false;
    }
    if (!(s.pull >= 0.0f && s.pull <= s.limit)) {
        *error = "--outlier-pull: " + FormatParameter(s.pull) + " is outside 0 to the limit " +
                 FormatParameter(s.limit);
        return false;
    }
    return true;
}

bool OutliersApply(const SOutlierSettings& settings, EInputFormat format) {
    switch (settings.mode) {
    case EOutlierMode::Smooth:
        return true;
    case EOutlierMode::Keep:
        return false;
    case EOutlierMode::Auto:
        break;
    }
    return format != EInputFormat::Levelmap && format != EInputFormat::Auto;
}

std::string OutlierSettingsText(const SOutlierReport& report) {
    if (!report.applied)
        return "kept";
    const SOutlierSettings& s = report.settings;
    return "smoothed (" + std::to_string(s.neighbours) + " neighbours, limit " +
           FormatParameter(s.limit) + ", pull " + FormatParameter(s.pull) + ")";
}

std::string OutlierNote(const SOutlierReport& report, const std::vector<std::string>& names) {
    if (!report.applied)
        return "Outliers kept (not smoothed)";
    long long total = 0;
    for (long long c : report.changed)
        total += c;
    std::string text = "Outliers " + OutlierSettingsText(report) + ": " + std::to_string(total) +
                       (total == 1 ? " value" : " values") + " changed";
    if (report.changed.size() > 1) {
        constexpr size_t kNamed = 5;
        text += " (";
        for (size_t s = 0; s < report.changed.size() && s < kNamed; ++s)
            text += (s > 0 ? ", " : "") + (s < names.size() ? names[s] : std::to_string(s + 1)) +
                    " " + std::to_string(report.changed[s]);
        if (report.changed.size() > kNamed)
            text += " and " + std::to_string(report.changed.size() - kNamed) + " more samples";
        text += ")";
    }
    return text;
}

long long SmoothOutliers(double* values, int count, double missingMark, double noise,
                         const SOutlierSettings& settings, SOutlierWork& work) {
    if (count < 2 || !(noise > 0.0) || !std::isfinite(noise))
        return 0;
    // The measured values, packed, and where each came from.
    if (work.values.size() < static_cast<size_t>(count)) {
        work.values.resize(static_cast<size_t>(count));
        work.index.resize(static_cast<size_t>(count));
    }
    double* const v = work.values.data();
    int* const at = work.index.data();
    int m = 0;
    for (int k = 0; k < count; ++k) {
        if (values[k] != missingMark) {
            v[m] = values[k];
            at[m] = k;
            ++m;
        }
    }
    if (m < 2)
        return 0;
    const int r = std::clamp(settings.neighbours, 1, kMostOutlierNeighbours);
    const double limit = static_cast<double>(settings.limit) * noise;
    const double pull = static_cast<double>(settings.pull) * noise;
    std::array<double, 2 * kMostOutlierNeighbours> window;
    long long changed = 0;
    for (int i = 0; i < m; ++i) {
        const double x = v[i];
        // Only a value beyond both its nearest neighbours can be beyond all
        // of them; most values end here.
        const bool hasLeft = i > 0;
        const bool hasRight = i + 1 < m;
        bool high = (!hasLeft || x - v[i - 1] > limit) && (!hasRight || x - v[i + 1] > limit);
        bool low = (!hasLeft || v[i - 1] - x > limit) && (!hasRight || v[i + 1] - x > limit);
        if (!high && !low)
            continue;
        const int first = std::max(i - r, 0);
        const int last = std::min(i + r, m - 1);
        int n = 0;
        for (int k = first; k <= last; ++k) {
            if (k == i)
                continue;
            const double y = v[k];
            high = high && x - y > limit;
            low = low && y - x > limit;
            window[static_cast<size_t>(n++)] = y;
        }
        if (!high && !low)
            continue;
        const double median = Median(window.data(), n);
        const double smoothed = high ? median + pull : median - pull;
        if (smoothed != x) {
            values[at[i]] = smoothed;
            ++changed;
        }
    }
    return changed;
}
