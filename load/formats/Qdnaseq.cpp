// QDNAseq bins, as its exportBins writes them:
// - the tab-separated output: the header
//     feature  chromosome  start  end  SAMPLE...
//   with the bin's name ("1:1-15000") as feature, 1-based bins with the end
//   included, and an empty cell where a value is missing;
// - the IGV output: "#type=COPY_NUMBER" and "#track coords=1" lines, then
//     chromosome  start  end  feature  SAMPLE...
//   As IGV reads such a file, its first four columns are these whatever
//   their headings, and starts count from 0 (ends excluded) unless a "#"
//   line says "coords=1", as QDNAseq's does.
#include "load/formats/FormatLayouts.h"

namespace format_layouts {

namespace {

// True when the first fields of header are names, in this order.
bool StartsWith(const std::vector<std::string>& fields, const std::vector<std::string>& names) {
    if (fields.size() < names.size())
        return false;
    for (size_t i = 0; i < names.size(); ++i)
        if (!SameName(fields[i], names[i]))
            return false;
    return true;
}

std::string FirstColumnsText(const std::vector<std::string>& names) {
    std::string text = "the first columns";
    for (size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? " \"" : i + 1 == names.size() ? " and \"" : ", \"") + names[i] + "\"";
    return text + " and a column per sample";
}

void SampleColumns(const SHeaderLines& header, size_t first, SInputLayout* l) {
    for (size_t i = first; i < header.fields.size(); ++i) {
        l->sampleNames.push_back(header.fields[i]);
        l->valueColumns.push_back(static_cast<int>(i));
    }
}

} // namespace

bool QdnaseqBinsLayout(const SHeaderLines& header, SInputLayout* layout, std::string* missing) {
    const std::vector<std::string> names = {"feature", "chromosome", "start", "end"};
    if (!StartsWith(header.fields, names) || header.fields.size() < 5) {
        *missing = FirstColumnsText(names);
        return false;
    }
    SInputLayout l;
    l.format = EInputFormat::QdnaseqBins;
    l.idColumn = 0;
    l.chrColumn = 1;
    l.startColumn = 2;
    l.endColumn = 3;
    // A bin without reads has the log2 ratio -Inf (read as missing anyway);
    // one at or below -15 is read as missing too.
    l.lowCoverageMark = true;
    SampleColumns(header, 4, &l);
    *layout = std::move(l);
    return true;
}

bool QdnaseqIgvLayout(const SHeaderLines& header, SInputLayout* layout, std::string* missing) {
    const std::vector<std::string> names = {"chromosome", "start", "end", "feature"};
    bool igvLines = false;
    bool oneBased = false;
    for (const std::string& line : header.preamble) {
        if (line.rfind("#type=", 0) == 0 || line.rfind("#track", 0) == 0)
            igvLines = true;
        if (line.find("coords=1") != std::string::npos)
            oneBased = true;
    }
    if (!(StartsWith(header.fields, names) || igvLines) || header.fields.size() < 5) {
        *missing = FirstColumnsText(names);
        return false;
    }
    SInputLayout l;
    l.format = EInputFormat::QdnaseqIgv;
    l.chrColumn = 0;
    l.startColumn = 1;
    l.endColumn = 2;
    l.idColumn = 3;
    l.startShift = oneBased ? 0 : 1;
    l.lowCoverageMark = true;
    SampleColumns(header, 4, &l);
    *layout = std::move(l);
    return true;
}

} // namespace format_layouts
