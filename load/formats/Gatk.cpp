// GATK copy ratios (DenoiseReadCounts' denoised and standardized copy ratios,
// .denoisedCR.tsv and .standardizedCR.tsv): SAM-style header lines that begin
// with '@' (@HD, @SQ per contig, @RG with the sample's name after "SM:"),
// then the header
//   CONTIG  START  END  LOG2_COPY_RATIO
// and one row per interval, 1-based with the end included. One sample per
// file, named by the @RG line (the file's stem when there is none).
#include "load/formats/FormatLayouts.h"

namespace format_layouts {

namespace {

// The sample name of the first @RG line that has an "SM:" field (fields cut
// at separator); empty when none has.
std::string ReadGroupSample(const std::vector<std::string>& preamble, char separator) {
    for (const std::string& line : preamble) {
        if (line.rfind("@RG", 0) != 0)
            continue;
        size_t pos = 0;
        while (pos <= line.size()) {
            const size_t tab = line.find(separator, pos);
            const std::string_view field =
                std::string_view(line).substr(pos, tab == std::string::npos ? tab : tab - pos);
            if (field.substr(0, 3) == "SM:" && field.size() > 3)
                return std::string(field.substr(3));
            if (tab == std::string::npos)
                break;
            pos = tab + 1;
        }
    }
    return {};
}

} // namespace

bool GatkLayout(const SHeaderLines& header, SInputLayout* layout, std::string* missing) {
    std::vector<std::string> absent;
    const std::vector<int> columns =
        FindColumns(header.fields, {"CONTIG", "START", "END", "LOG2_COPY_RATIO"}, &absent);
    if (!absent.empty()) {
        *missing = ColumnList(absent);
        return false;
    }
    SInputLayout l;
    l.format = EInputFormat::Gatk;
    l.chrColumn = columns[0];
    l.startColumn = columns[1];
    l.endColumn = columns[2];
    l.valueColumns = {columns[3]};
    // An interval without reads has no finite log2 ratio ("-Infinity", read
    // as missing anyway); one at or below -15 is read as missing too.
    l.lowCoverageMark = true;
    const std::string sample = ReadGroupSample(header.preamble, header.separator);
    l.sampleNames = {sample.empty() ? header.stem : sample};
    *layout = std::move(l);
    return true;
}

} // namespace format_layouts
