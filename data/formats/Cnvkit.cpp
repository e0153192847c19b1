// cnvkit bin ratios (.cnr): a BED-like table with the header
//   chromosome  start  end  gene  log2  [depth  weight ...]
// in any column order, one row per bin; starts count from 0 and ends are
// excluded, as in BED. One sample per file, named after the file's stem. A
// log2 ratio of -20 or less is cnvkit's mark of a bin without coverage, and a
// bin of weight 0 was not measured: both count as missing.
#include "data/formats/FormatLayouts.h"

namespace format_layouts {

bool CnvkitLayout(const SHeaderLines& header, SInputLayout* layout, std::string* missing) {
    std::vector<std::string> absent;
    const std::vector<int> columns =
        FindColumns(header.fields, {"chromosome", "start", "end", "gene", "log2"}, &absent);
    if (!absent.empty()) {
        *missing = ColumnList(absent);
        return false;
    }
    SInputLayout l;
    l.format = EInputFormat::Cnvkit;
    l.chrColumn = columns[0];
    l.startColumn = columns[1];
    l.endColumn = columns[2];
    l.nameColumn = columns[3];
    l.startShift = 1;
    l.valueColumns = {columns[4]};
    l.lowCoverageMark = true;
    l.weightColumn = FindColumn(header.fields, "weight");
    l.sampleNames = {header.stem};
    *layout = std::move(l);
    return true;
}

} // namespace format_layouts
