// Illumina matrix exports (GenomeStudio's "Full Data Table"): one row per
// probe with its Name, Chr and Position among other columns, and for each
// sample a group of columns named "SAMPLE.GType", "SAMPLE.B Allele Freq",
// "SAMPLE.Log R Ratio" and so on. The "Log R Ratio" columns are the samples;
// every other column is ignored. Positions are 1-based, one base per probe.
#include "load/formats/FormatLayouts.h"

namespace format_layouts {

namespace {

constexpr std::string_view kLogRSuffix = ".Log R Ratio";

} // namespace

bool IlluminaMatrixLayout(const SHeaderLines& header, SInputLayout* layout, std::string* missing) {
    std::vector<std::string> absent;
    const std::vector<int> columns =
        FindColumns(header.fields, {"Name", "Chr", "Position"}, &absent);
    SInputLayout l;
    for (size_t i = 0; i < header.fields.size(); ++i) {
        const std::string& name = header.fields[i];
        if (name.size() > kLogRSuffix.size() &&
            SameName(std::string_view(name).substr(name.size() - kLogRSuffix.size()),
                     kLogRSuffix)) {
            l.sampleNames.push_back(name.substr(0, name.size() - kLogRSuffix.size()));
            l.valueColumns.push_back(static_cast<int>(i));
        }
    }
    if (l.valueColumns.empty())
        absent.push_back("SAMPLE" + std::string(kLogRSuffix));
    if (!absent.empty()) {
        *missing = ColumnList(absent);
        return false;
    }
    l.format = EInputFormat::IlluminaMatrix;
    l.idColumn = columns[0];
    l.chrColumn = columns[1];
    l.startColumn = columns[2];
    *layout = std::move(l);
    return true;
}

} // namespace format_layouts
