// ASCAT-style LogR tables (Tumor_LogR.txt and the like), as R writes a data
// frame with row names: the probe's name first, then its chromosome and
// position, then one column per sample. The header names the chromosome and
// position columns "chrs pos" or "Chromosome Position"; its first cell, over
// the probe names, is empty, or left out altogether (R's write.table writes
// it so), in which case the samples' names start one column earlier.
#include "load/formats/FormatLayouts.h"

namespace format_layouts {

namespace {

// The header names of the chromosome and position columns at index i.
bool PositionNames(const std::vector<std::string>& fields, size_t i) {
    if (fields.size() < i + 2)
        return false;
    const std::string_view pairs[][2] = {
        {"chrs", "pos"}, {"chromosome", "position"}, {"chr", "pos"}};
    for (const auto& pair : pairs)
        if (SameName(fields[i], pair[0]) && SameName(fields[i + 1], pair[1]))
            return true;
    return false;
}

} // namespace

bool AscatLayout(const SHeaderLines& header, SInputLayout* layout, std::string* missing) {
    const std::vector<std::string>& f = header.fields;
    // Where the samples' names start in the header.
    size_t firstSample = 0;
    if (!f.empty() && f[0].empty() && PositionNames(f, 1))
        firstSample = 3;
    else if (PositionNames(f, 0))
        firstSample = 2;
    if (firstSample == 0 || f.size() <= firstSample) {
        *missing = "an empty first column, \"chrs\" and \"pos\" (or \"Chromosome\" and "
                   "\"Position\") and a column per sample";
        return false;
    }
    SInputLayout l;
    l.format = EInputFormat::Ascat;
    l.idColumn = 0;
    l.chrColumn = 1;
    l.startColumn = 2;
    for (size_t i = firstSample; i < f.size(); ++i) {
        l.sampleNames.push_back(f[i]);
        l.valueColumns.push_back(static_cast<int>(3 + (i - firstSample)));
    }
    *layout = std::move(l);
    return true;
}

} // namespace format_layouts
