#include "analysis/Summary.h"
#include "analysis/Noise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "data/LevelTable.h"
#include "data/ProbeTable.h"
#include "data/TableWriter.h"
#include "data/NumberFormat.h"

const char* const kSummarySmoothingColumns = "Outliers\tSmoothedValues";
const char* const kSummaryHeader =
    "Sample\tName\tNoise\tScoreThreshold\tGainSegments\tLossSegments\tGainProbeFraction\t"
    "LossProbeFraction\tGainPositionFraction\tLossPositionFraction";

std::vector<SSampleSummary> SummarizeSamples(const CLevelTable& levels, float threshold,
                                             const std::vector<float>* noise) {
    const CProbeTable& data = levels.Probes();
    const std::vector<SChromosomeRun> runs = ChromosomeRuns(data);
    std::int64_t coveredPositions = 0;
    for (const SChromosomeRun& run : runs)
        if (run.last >= run.first) // (a table without probes has one empty run)
            coveredPositions +=
                static_cast<std::int64_t>(data.EndPosition(static_cast<size_t>(run.last))) -
                data.m_probes[static_cast<size_t>(run.first)]->m_nPos + 1;
    const int samples = levels.m_nSamples;

    std::vector<SSampleSummary> summaries;
    summaries.reserve(static_cast<size_t>(std::max(samples, 0)));
    for (int s = 0; s < samples; ++s) {
        const size_t si = static_cast<size_t>(s);
        SSampleSummary sum;
        sum.sample = s + 1;
        sum.name = si < data.m_sampleNames.size() ? data.m_sampleNames[si] : std::string();
        sum.noise = noise != nullptr && si < noise->size() ? (*noise)[si] : EstimateNoise(data, s);
        sum.scoreThreshold = static_cast<double>(threshold) * static_cast<double>(sum.noise);
        std::int64_t gainProbes = 0;
        std::int64_t lossProbes = 0;
        std::int64_t gainPositions = 0;
        std::int64_t lossPositions = 0;
        const float* sampleLevels = levels.SampleLevels(s);
        for (const SChromosomeRun& run : runs) {
            if (run.last < run.first)
                continue;
            int first = run.first;
            while (first <= run.last) {
                const float level = sampleLevels[first];
                int last = first;
                while (last < run.last && sampleLevels[last + 1] == level)
                    ++last;
                const std::int64_t span =
                    static_cast<std::int64_t>(data.EndPosition(static_cast<size_t>(last))) -
                    data.m_probes[static_cast<size_t>(first)]->m_nPos + 1;
                if (level > 0.0f) {
                    ++sum.gainSegments;
                    gainProbes += last - first + 1;
                    gainPositions += span;
                } else if (level < 0.0f) {
                    ++sum.lossSegments;
                    lossProbes += last - first + 1;
                    lossPositions += span;
                }
                first = last + 1;
            }
        }
        if (data.m_nProbes > 0) {
            sum.gainProbeFraction =
                static_cast<double>(gainProbes) / static_cast<double>(data.m_nProbes);
            sum.lossProbeFraction =
                static_cast<double>(lossProbes) / static_cast<double>(data.m_nProbes);
        }
        if (coveredPositions > 0) {
            sum.gainPositionFraction =
                static_cast<double>(gainPositions) / static_cast<double>(coveredPositions);
            sum.lossPositionFraction =
                static_cast<double>(lossPositions) / static_cast<double>(coveredPositions);
        }
        summaries.push_back(sum);
    }
    return summaries;
}

void AddOutlierCounts(std::vector<SSampleSummary>& summaries, const SOutlierReport& report) {
    for (size_t s = 0; s < summaries.size(); ++s) {
        summaries[s].smoothed = report.applied;
        summaries[s].smoothedValues =
            report.applied && s < report.changed.size() ? report.changed[s] : 0;
        summaries[s].outliers = OutlierSettingsText(report);
    }
}

namespace {
bool AnySmoothed(const std::vector<SSampleSummary>& summaries) {
    for (const SSampleSummary& s : summaries)
        if (s.smoothed)
            return true;
    return false;
}
} // namespace

const std::array<SSummaryNumber, 8> kSummaryNumbers = {{
    {"noise", ESummaryNumber::Float, [](const SSampleSummary& s) { return double(s.noise); }},
    {"score_threshold", ESummaryNumber::Double,
     [](const SSampleSummary& s) { return s.scoreThreshold; }},
    {"gain_segments", ESummaryNumber::Int,
     [](const SSampleSummary& s) { return double(s.gainSegments); }},
    {"loss_segments", ESummaryNumber::Int,
     [](const SSampleSummary& s) { return double(s.lossSegments); }},
    {"gain_probe_fraction", ESummaryNumber::Double,
     [](const SSampleSummary& s) { return s.gainProbeFraction; }},
    {"loss_probe_fraction", ESummaryNumber::Double,
     [](const SSampleSummary& s) { return s.lossProbeFraction; }},
    {"gain_position_fraction", ESummaryNumber::Double,
     [](const SSampleSummary& s) { return s.gainPositionFraction; }},
    {"loss_position_fraction", ESummaryNumber::Double,
     [](const SSampleSummary& s) { return s.lossPositionFraction; }},
}};

const char* const kSummaryCallColumns =
    "\tSex\tSexFrom\tXMean\tYMean\tDeepLossCalls\tLossCalls\tGainCalls\tAmplificationCalls";

bool WriteSummaryFile(CTableWriter& writer, const std::vector<SSampleSummary>& summaries) {
    const bool calls = std::any_of(summaries.begin(), summaries.end(),
                                   [](const SSampleSummary& s) { return s.called; });
    // A run that smoothed its values says so in two more columns; the file
    // of a run that did not has none.
    const bool smoothed = AnySmoothed(summaries);
    writer.WriteLine(std::string(kSummaryHeader) + (calls ? kSummaryCallColumns : "") +
                     (smoothed ? std::string("\t") + kSummarySmoothingColumns : std::string()));
    for (const SSampleSummary& s : summaries) {
        writer.WriteInt(s.sample);
        writer.WriteField(s.name);
        for (const SSummaryNumber& number : kSummaryNumbers) {
            const double v = number.value(s);
            switch (number.kind) {
            case ESummaryNumber::Float:
                writer.WriteFloat(static_cast<float>(v));
                break;
            case ESummaryNumber::Double:
                writer.WriteDouble(v);
                break;
            case ESummaryNumber::Int:
                writer.WriteInt(static_cast<int>(v));
                break;
            }
        }
        if (calls) {
            auto mean = [&](double v) {
                if (s.called && std::isfinite(v))
                    writer.WriteDouble(v);
                else
                    writer.WriteField("NA");
            };
            writer.WriteField(s.called ? s.sex : "NA");
            writer.WriteField(!s.called ? "NA" : s.sexGuessed ? "guessed" : "given");
            mean(s.xMean);
            mean(s.yMean);
            for (int n : {s.deepLossCalls, s.lossCalls, s.gainCalls, s.amplificationCalls}) {
                if (s.called)
                    writer.WriteInt(n);
                else
                    writer.WriteField("NA");
            }
        }
        if (smoothed) {
            writer.WriteField(s.outliers);
            writer.WriteField(std::to_string(s.smoothedValues));
        }
        writer.EndLine();
    }
    return !writer.Failed();
}

bool WriteSummaryFile(const std::string& path, const std::vector<SSampleSummary>& summaries,
                      std::string* reason) {
    CTableWriter writer;
    if (!writer.Open(path, reason))
        return false;
    if (WriteSummaryFile(writer, summaries) && writer.Commit())
        return true;
    if (reason != nullptr)
        *reason = writer.Reason();
    return false;
}

std::string FormatSummaryTable(const std::vector<SSampleSummary>& summaries) {
    const char* const headings[] = {
        "Sample", "Name",        "Noise",       "Score threshold", "Gains",
        "Losses", "Gain probes", "Loss probes", "Gain positions",  "Loss positions"};
    const bool smoothed = AnySmoothed(summaries);
    const size_t kColumns = sizeof headings / sizeof headings[0] + (smoothed ? 1 : 0);
    std::vector<std::vector<std::string>> rows;
    rows.emplace_back(headings, headings + sizeof headings / sizeof headings[0]);
    if (smoothed)
        rows.back().push_back("Smoothed values");
    auto percent = [](double fraction) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.2f%%", fraction * 100.0);
        return std::string(buf);
    };
    auto fixed = [](double value, int decimals) {
        char buf[350];
        std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
        return std::string(buf);
    };
    for (const SSampleSummary& s : summaries)
        rows.push_back({FormatIntText(s.sample), s.name, fixed(static_cast<double>(s.noise), 4),
                        fixed(s.scoreThreshold, 4), FormatIntText(s.gainSegments),
                        FormatIntText(s.lossSegments), percent(s.gainProbeFraction),
                        percent(s.lossProbeFraction), percent(s.gainPositionFraction),
                        percent(s.lossPositionFraction)});
    if (smoothed)
        for (size_t r = 1; r < rows.size(); ++r)
            rows[r].push_back(std::to_string(summaries[r - 1].smoothedValues));
    std::vector<size_t> widths(kColumns, 0);
    for (const auto& row : rows)
        for (size_t c = 0; c < kColumns; ++c)
            widths[c] = std::max(widths[c], row[c].size());
    std::string out;
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < kColumns; ++c) {
            if (c > 0)
                line += "  ";
            // The name left-aligned, the numbers right-aligned.
            const std::string pad(widths[c] - row[c].size(), ' ');
            line += c == 1 ? row[c] + pad : pad + row[c];
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    }
    return out;
}
