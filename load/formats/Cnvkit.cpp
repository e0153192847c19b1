// cnvkit bin ratios (.cnr): a BED-like table with the header
//   chromosome  start  end  gene  log2  [depth  weight ...]
// in any column order, one row per bin; starts count from 0 and ends are
// excluded, as in BED. One sample per file, named after the file's stem.
// cnvkit gives a bin without coverage a log2 ratio of -20 (a little above it
// once the ratios are centred again); any log2 ratio at or below -15 counts
// as missing, and so does a bin of weight 0, of depth 0 or of a depth below
// the load's minimum.
#include "load/formats/FormatLayouts.h"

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
    l.depthColumn = FindColumn(header.fields, "depth");
    l.sampleNames = {header.stem};
    *layout = std::move(l);
    return true;
}

} // namespace format_layouts
