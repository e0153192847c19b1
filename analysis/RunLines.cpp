// The lines of a run's own files: the interval file, the SEG file and the
// markers file.
#include "analysis/RunLines.h"

#include <algorithm>
#include <cstdint>

#include "analysis/CalculateRun.h"
#include "data/NumberFormat.h"
#include "data/ProbeTable.h"
#include "data/TableWriter.h"

const char* const kSegHeader = "ID\tchrom\tloc.start\tloc.end\tnum.mark\tseg.mean";
const char* const kMarkersHeader = "Marker Name\tChromosome\tMarker Position";

// Appends one interval-file line, "%d\t%d\t%d\t%d\t%d\t%f".
void AppendIntervalLine(std::string& out, int sample, int chromosome, int beg, int end, int probes,
                        double level) {
    char buf[400];
    size_t n = 0;
    const int ints[5] = {sample, chromosome, beg, end, probes};
    for (int v : ints) {
        n += FormatInt(buf + n, v);
        buf[n++] = '\t';
    }
    n += FormatFixed(buf + n, level);
    buf[n++] = '\n';
    out.append(buf, n);
}

// Appends one SEG line: name, chromosome (as the input names it), first Pos
// and last end, measured probes and the segment's value ("%f": its mean, or
// its level); a segment with no measured probe has no mean: "NA".
void AppendSegLine(std::string& out, const std::string& name, const std::string& chromosome,
                   int start, int end, int measured, double level) {
    char buf[400];
    size_t n = 0;
    out += name;
    out += '\t';
    out += chromosome;
    buf[n++] = '\t';
    const int ints[3] = {start, end, measured};
    for (int v : ints) {
        n += FormatInt(buf + n, v);
        buf[n++] = '\t';
    }
    if (measured > 0) {
        n += FormatFixed(buf + n, level);
    } else {
        buf[n++] = 'N';
        buf[n++] = 'A';
    }
    buf[n++] = '\n';
    out.append(buf, n);
}

// The markers file: every probe measured in some sample, in table order, by
// ID, chromosome (as the SEG file names it) and position.
void WriteMarkers(const CProbeTable& data, CTableWriter& out) {
    out.WriteLine(kMarkersHeader);
    const size_t samples = static_cast<size_t>(std::max(data.m_nSamples, 0));
    std::string text;
    char buf[40];
    // The name of the chromosome of the probe before.
    std::int32_t named = 0;
    std::string name;
    bool first = true;
    for (const CProbe probe : data.m_probes) {
        const std::uint8_t* valid = probe->m_valid.data();
        if (std::find(valid, valid + samples, std::uint8_t{1}) == valid + samples)
            continue;
        if (first || probe->m_nChr != named) {
            named = probe->m_nChr;
            name = data.ChromosomeName(named);
            first = false;
        }
        text += probe->m_strID.View();
        text += '\t';
        text += name;
        size_t n = 0;
        buf[n++] = '\t';
        n += FormatInt(buf + n, probe->m_nPos);
        buf[n++] = '\n';
        text.append(buf, n);
        if (text.size() >= (size_t{1} << 16)) {
            out.WriteText(text);
            text.clear();
        }
    }
    out.WriteText(text);
}
