/*
 * Builds one summary row per sample: its noise, the score threshold (threshold times noise), and
 * its gain and loss segments with the fractions of probes and of positions they cover. Both
 * sources go through CGainLossTally in table order. SummarizeSamples feeds each probe of a level
 * table alone, and SummarizeSegments feeds a run's segments. Both merge neighbouring stretches of
 * equal level into one segment. AddOutlierCounts fills the smoothing fields afterwards.
 * WriteSummaryFile writes the rows as a tab-separated file, and FormatSummaryTable as aligned
 * text.
 */
#include "analysis/Summary.h"
#include "analysis/Noise.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "data/LevelTable.h"
#include "data/NumberFormat.h"
#include "data/ProbeTable.h"
#include "data/TableWriter.h"

const char* const kSummarySmoothingColumns = "Outliers\tSmoothedValues";
// The numeric columns after Sample and Name follow the order of kSummaryNumbers, which
// WriteSummaryFile writes in array order; the two must change together.
const char* const kSummaryHeader =
    "Sample\tName\tNoise\tScoreThreshold\tGainSegments\tLossSegments\tGainProbeFraction\t"
    "LossProbeFraction\tGainPositionFraction\tLossPositionFraction";

namespace {

// The positions the table covers: over its chromosome runs, the last probe's
// end - the first probe's Pos + 1.
std::int64_t CoveredPositions(const CProbeTable& data, const std::vector<SChromosomeRun>& runs) {
    // Sums each run's span from its first probe's Pos to its last probe's end. For example, a run
    // whose first probe sits at 100 and whose last ends at 250 adds 151. Runs of different
    // chromosomes are added, not merged, so gaps between chromosomes never count.
    std::int64_t covered = 0;
    for (const SChromosomeRun& run : runs)
        if (run.last >= run.first) // (a table without probes has one empty run)
            covered += static_cast<std::int64_t>(data.EndPosition(static_cast<size_t>(run.last))) -
                       data.m_probes[static_cast<size_t>(run.first)]->m_nPos + 1;
    return covered;
}

// A sample's summary without its segments: number, name, noise, threshold.
SSampleSummary SampleHead(const CProbeTable& data, int s, float threshold,
                          const std::vector<float>* noise) {
    // A sample past the names gets an empty name. A noise vector too short for the sample falls
    // back to estimating the noise from the table.
    const size_t si = static_cast<size_t>(s);
    SSampleSummary sum;
    sum.sample = s + 1;
    sum.name = si < data.m_sampleNames.size() ? data.m_sampleNames[si] : std::string();
    sum.noise = noise != nullptr && si < noise->size() ? (*noise)[si] : EstimateNoise(data, s);
    // Multiplied in double; threshold 3 with noise 0.25 gives a score threshold of 0.75.
    sum.scoreThreshold = static_cast<double>(threshold) * static_cast<double>(sum.noise);
    return sum;
}

// Counts one sample's gains and losses from stretches of its step function
// given in table order. A stretch that starts where the one before ended, in
// the same chromosome run and at the same level, lengthens it: a segment is
// a maximal stretch of equal level, whether the stretches are single probes
// of a level table or a run's segments (two of which may meet at one level).
// A level that is not a number equals nothing, so each such probe stands
// alone, and it counts as neither gain nor loss.
class CGainLossTally {
public:
    explicit CGainLossTally(const CProbeTable& data) : m_data(data) {}

    // Joins only a stretch that starts right after the open one, in the same run and at an equal
    // level. Probes 4–7 then 8–9, both at 0.5 in run 2, become one segment 4–9. The same stretches
    // in different runs stay two. A NaN level never compares equal, so it always starts a new
    // stretch.
    void Add(int run, int first, int last, float level) {
        if (m_bOpen && run == m_nRun && first == m_nLast + 1 && level == m_level) {
            m_nLast = last;
            return;
        }
        Close();
        m_bOpen = true;
        m_nRun = run;
        m_nFirst = first;
        m_nLast = last;
        m_level = level;
    }

    // Closes the last stretch and sets the counts and fractions of sum.
    void Finish(SSampleSummary& sum, std::int64_t coveredPositions) {
        Close();
        sum.gainSegments = m_gainSegments;
        sum.lossSegments = m_lossSegments;
        const int probes = m_data.m_nProbes;
        if (probes > 0) {
            sum.gainProbeFraction = static_cast<double>(m_gainProbes) / static_cast<double>(probes);
            sum.lossProbeFraction = static_cast<double>(m_lossProbes) / static_cast<double>(probes);
        }
        if (coveredPositions > 0) {
            sum.gainPositionFraction =
                static_cast<double>(m_gainPositions) / static_cast<double>(coveredPositions);
            sum.lossPositionFraction =
                static_cast<double>(m_lossPositions) / static_cast<double>(coveredPositions);
        }
    }

private:
    void Close() {
        if (!m_bOpen)
            return;
        m_bOpen = false;
        // A level of 0 or NaN passes neither comparison: such a stretch is closed without counting
        // as a gain or a loss.
        if (!(m_level > 0.0f) && !(m_level < 0.0f))
            return;
        // Positions come from the first probe's Pos to the last probe's end. Probes count
        // inclusively, so the stretch 4–9 adds 6 probes.
        const std::int64_t span =
            static_cast<std::int64_t>(m_data.EndPosition(static_cast<size_t>(m_nLast))) -
            m_data.m_probes[static_cast<size_t>(m_nFirst)]->m_nPos + 1;
        const bool gain = m_level > 0.0f;
        ++(gain ? m_gainSegments : m_lossSegments);
        (gain ? m_gainProbes : m_lossProbes) += m_nLast - m_nFirst + 1;
        (gain ? m_gainPositions : m_lossPositions) += span;
    }

    const CProbeTable& m_data;
    bool m_bOpen = false;
    int m_nRun = 0;
    int m_nFirst = 0;
    int m_nLast = 0;
    float m_level = 0.0f;
    int m_gainSegments = 0;
    int m_lossSegments = 0;
    std::int64_t m_gainProbes = 0;
    std::int64_t m_lossProbes = 0;
    std::int64_t m_gainPositions = 0;
    std::int64_t m_lossPositions = 0;
};

} // namespace

// Runs and covered positions are computed once and shared by all samples. Each sample gets a fresh
// tally fed one probe at a time, so equal neighbouring levels rebuild the segments.
std::vector<SSampleSummary> SummarizeSamples(const CLevelTable& levels, float threshold,
                                             const std::vector<float>* noise) {
    const CProbeTable& data = levels.Probes();
    const std::vector<SChromosomeRun> runs = ChromosomeRuns(data);
    const std::int64_t coveredPositions = CoveredPositions(data, runs);
    const int samples = levels.m_nSamples;
    std::vector<SSampleSummary> summaries;
    summaries.reserve(static_cast<size_t>(std::max(samples, 0)));
    for (int s = 0; s < samples; ++s) {
        SSampleSummary sum = SampleHead(data, s, threshold, noise);
        CGainLossTally tally(data);
        const float* sampleLevels = levels.SampleLevels(s);
        for (size_t r = 0; r < runs.size(); ++r)
            for (int p = runs[r].first; p <= runs[r].last; ++p)
                tally.Add(static_cast<int>(r), p, p, sampleLevels[p]);
        tally.Finish(sum, coveredPositions);
        summaries.push_back(sum);
    }
    return summaries;
}

std::vector<SSampleSummary> SummarizeSegments(const CProbeTable& data,
                                              const std::vector<SRunSegment>& segments,
                                              float threshold, const std::vector<float>& noise) {
    const std::int64_t coveredPositions = CoveredPositions(data, ChromosomeRuns(data));
    const int samples = std::max(data.m_nSamples, 0);
    // One tally per sample, each a copy of the same fresh tally. Segments of different samples may
    // interleave, since each goes to its own tally, but each sample's segments must come in table
    // order for merging to work.
    std::vector<CGainLossTally> tallies(static_cast<size_t>(samples), CGainLossTally(data));
    // The run's level table holds each segment's level as a float; the
    // probes between segments (none but where a run was cut short) hold 0,
    // which counts for nothing and joins no neighbours.
    for (const SRunSegment& g : segments)
        if (g.sample >= 0 && g.sample < samples)
            tallies[static_cast<size_t>(g.sample)].Add(g.run, g.first, g.last,
                                                       static_cast<float>(g.level));
    std::vector<SSampleSummary> summaries;
    summaries.reserve(static_cast<size_t>(samples));
    for (int s = 0; s < samples; ++s) {
        SSampleSummary sum = SampleHead(data, s, threshold, &noise);
        tallies[static_cast<size_t>(s)].Finish(sum, coveredPositions);
        summaries.push_back(sum);
    }
    return summaries;
}

// Every summary gets the same settings text. The count of changed values is 0 when smoothing was
// not applied or the report has no entry for that sample.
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
    // The call columns appear when any sample was called. Samples that were not called then get
    // "NA" in each of them, so every row keeps the header's field count.
    const bool calls = std::any_of(summaries.begin(), summaries.end(),
                                   [](const SSampleSummary& s) { return s.called; });
    // A run that smoothed its values says so in two more columns; the file
    // of a run that did not has none.
    const bool smoothed = AnySmoothed(summaries);
    // The smoothing columns are added in the same way, only when some sample was smoothed.
    writer.WriteLine(std::string(kSummaryHeader) + (calls ? kSummaryCallColumns : "") +
                     (smoothed ? std::string("\t") + kSummarySmoothingColumns : std::string()));
    for (const SSampleSummary& s : summaries) {
        writer.WriteInt(s.sample);
        writer.WriteField(s.name);
        // Each number is carried as a double and written in its kind's format. Int values are
        // truncated back to int, and the noise is written as the float it was.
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
            // A mean that is not finite, or one of a sample that was not called, is written as
            // "NA" instead of a number.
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
    // The result reflects only the writer's failure state after all lines; the individual writes
    // are not checked one by one.
    return !writer.Failed();
}

// Open sets reason itself on failure. A failure while writing or at Commit takes the writer's
// reason instead, when the caller asked for one.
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

// Returns the summaries as text columns: each column is padded to its widest cell, with two spaces
// between columns and trailing spaces removed from each line. Percentages have two decimals, so
// 0.1234 shows as "12.34%".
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
        // 350 bytes hold any finite double printed with four decimals, since the largest has 309
        // integer digits.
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
    // Row 0 is the heading, so data row r belongs to summaries[r - 1].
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
            // Column 1 is the name, the only left-aligned column.
            line += c == 1 ? row[c] + pad : pad + row[c];
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    }
    return out;
}
