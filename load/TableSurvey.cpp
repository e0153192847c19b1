// A table's format, samples and rows as Load would find them, without
// loading it: what levelmap-cli --plan reports, and what the cohort
// workflow sizes its jobs from.
#include <algorithm>

#include "load/TableLoad.h"
#include "load/TableReader.h"

// (Long: the count follows the load's own opening and layout step by step.)
bool SurveyTable(const std::string& path, const SLoadOptions& options, STableSurvey* survey,
                 SLoadReport* report) {
    *survey = STableSurvey();
    *report = SLoadReport();
    report->askedFormat = options.format;
    // The first lines are read as a load reads them, into a table that is
    // let go.
    CProbeTable first;
    CTableLoad load(first, options, *report);
    CTableReader reader("\t");
    reader.m_file.m_nMaxLine = options.maxLineLength;
    // Only the start of the file is read: in steps small enough that a
    // survey of thousands of small files reads and clears no more than it
    // counts.
    reader.m_file.m_nFirstRead = std::size_t{64} << 10;
    if (!load.OpenInput(reader, path))
        return false;
    survey->fileBytes = reader.m_file.FileSize();
    SInputLayout layout;
    std::int64_t headerLine = 1;
    if (!load.ReadLayout(reader, path, &layout, &headerLine)) {
        reader.Close();
        if (report->error == ELoadError::None)
            report->error = ELoadError::NotTheFormat;
        return false;
    }
    survey->format = layout.format;
    if (layout.format == EInputFormat::IlluminaReport) {
        // A Final Report has a row per probe and sample: its samples are
        // known only once it is read, so it is loaded.
        reader.Close();
        SLoadOptions wholeOptions;
        wholeOptions.format = options.format;
        wholeOptions.separator = options.separator;
        wholeOptions.jobs = options.jobs;
        wholeOptions.maxLineLength = options.maxLineLength;
        SLoadReport wholeReport;
        const std::optional<CProbeTable> whole = LoadProbeTable({path}, wholeOptions, &wholeReport);
        if (!whole) {
            report->error = wholeReport.error;
            report->errorLine = wholeReport.errorLine;
            report->errorDetail = wholeReport.errorDetail;
            return false;
        }
        survey->rows = whole->m_nProbes;
        survey->samples = whole->m_nSamples;
        return true;
    }
    if (layout.format == EInputFormat::Levelmap) {
        survey->samples = reader.GetFieldCount() - 4;
        if (survey->samples < 1) {
            reader.Close();
            report->error = ELoadError::ShortHeader;
            return false;
        }
    } else {
        survey->samples = static_cast<int>(layout.sampleNames.size());
    }
    survey->longestLine = static_cast<std::int64_t>(reader.m_strLine.size());
    // The data lines up to the end-of-data line (one whose first field is
    // empty), counted over the first kSurveyBytes of the file.
    const std::int64_t start = reader.m_file.FileProgress();
    const char separator = layout.separator;
    std::string line;
    std::int64_t rows = 0;
    bool ended = false;
    // A compressed file tells how far it has come in steps of its blocks:
    // more of it is counted, so that the estimate stays close.
    const std::int64_t window = reader.m_file.Compressed() ? kSurveyBytes * 64 : kSurveyBytes;
    while (reader.m_file.FileProgress() - start < window) {
        if (!reader.m_file.ReadLine(line)) {
            ended = true;
            break;
        }
        survey->longestLine = std::max(survey->longestLine, static_cast<std::int64_t>(line.size()));
        if (line.empty() || line.front() == separator) {
            ended = true;
            break;
        }
        ++rows;
    }
    const bool failed = reader.ReadFailed();
    const ELoadError why = reader.m_file.TooLong()   ? ELoadError::LineTooLong
                           : reader.m_file.Damaged() ? ELoadError::Damaged
                                                     : ELoadError::ReadError;
    const std::int64_t read = reader.m_file.FileProgress() - start;
    const std::int64_t rest = survey->fileBytes - reader.m_file.FileProgress();
    reader.Close();
    if (failed) {
        report->error = why;
        return false;
    }
    survey->rows = rows;
    if (!ended && rest > 0 && read > 0) {
        survey->estimated = true;
        survey->rows += static_cast<std::int64_t>(
            static_cast<double>(rows) * static_cast<double>(rest) / static_cast<double>(read));
    }
    return true;
}
