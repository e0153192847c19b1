/*
 * Writes a run's segments and calls as files that other tools read (cnvkit's segment table, GATK
 * copy-ratio segments, VCF, BED and a gene table), and reads the BED of genes the gene table may
 * use. Every writer reads only what SPeerData refers to and writes through the caller's
 * CTableWriter, sharing no state between calls. SampleSegments picks one sample's segments in the
 * order of peer.segments, CNames caches chromosome names, Contigs orders chromosomes by first run,
 * and ForEachGene splits a probe's name into genes. The gene table comes from the table's own
 * names or from BED regions, and each gene then takes the segment that holds most of its measured
 * bins in each sample.
 */
#include "analysis/PeerFiles.h"
#include "analysis/Noise.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <numeric>
#include <set>
#include <string_view>

#include "data/TableWriter.h"
#include "data/NumberFormat.h"

// Nine columns, matching the nine fields WriteGenesFile writes on each line.
const char* const kGenesHeader = "gene\tchromosome\tstart\tend\tsample\tmean\tlevel\tcall\tbins";

namespace {

// Gene texts that name no gene: cnvkit's off-target bins and its blank.
bool NamesAGene(std::string_view name) {
    // An empty piece, as from "A,,B" or a trailing comma, names no gene either.
    return !name.empty() && name != "-" && name != "Antitarget" && name != "Background";
}

// Calls gene for each gene of probe's name ("A,B": A and B). A name that the
// loader made up from the position (a format without a name column) names
// no gene; a Levelmap table's names are the user's.
template <typename F> void ForEachGene(const CProbeTable& data, const CProbe& probe, F gene) {
    const std::string_view field = probe.m_strName.View();
    // A name equal to the probe's ID counts as no gene name, except in a Levelmap table.
    if (data.m_format != EInputFormat::Levelmap && field == probe.m_strID.View())
        return;
    size_t start = 0;
    // The test is <= so that the piece after the last comma is visited: "A,B" gives "A" (comma at
    // 1), then "B" (no comma, end 3), then start 4 ends the loop; an empty field gives one empty
    // piece, which is skipped.
    while (start <= field.size()) {
        size_t comma = field.find(',', start);
        if (comma == std::string_view::npos)
            comma = field.size();
        const std::string_view name = field.substr(start, comma - start);
        if (NamesAGene(name))
            gene(name);
        start = comma + 1;
    }
}

// The segments of one sample, in table order.
std::vector<const SRunSegment*> SampleSegments(const SPeerData& peer, int sample) {
    // Keeps the order of peer.segments, so the binary searches over these lists rely on it being
    // table order.
    std::vector<const SRunSegment*> out;
    for (const SRunSegment& g : peer.segments)
        if (g.sample == sample)
            out.push_back(&g);
    return out;
}

// Chromosome names by number, looked up once each.
class CNames {
public:
    explicit CNames(const CProbeTable& data) : m_data(data) {}
    const std::string& operator()(int chromosome) {
        // The returned reference stays valid, because inserting into a std::map moves no existing
        // entry.
        auto at = m_names.find(chromosome);
        if (at == m_names.end())
            at = m_names.emplace(chromosome, m_data.ChromosomeName(chromosome)).first;
        return at->second;
    }

private:
    const CProbeTable& m_data;
    std::map<int, std::string> m_names;
};

// The chromosomes in the order of their first run, and each one's largest
// end.
struct SContigs {
    std::vector<int> order;
    std::map<int, std::int64_t> length;
    std::map<int, size_t> index;
};
SContigs Contigs(const SPeerData& peer) {
    SContigs c;
    for (const SChromosomeRun& r : peer.runs) {
        // A run without bins adds no contig, so it gets no @SQ or ##contig line.
        if (r.last < r.first)
            continue;
        // emplace succeeds only on a chromosome's first run, which fixes its place in order and
        // its sort index.
        if (c.index.emplace(r.chromosome, c.order.size()).second)
            c.order.push_back(r.chromosome);
        // Starts at 0 and takes the largest bin end over every run of the chromosome.
        std::int64_t& most = c.length[r.chromosome];
        for (int p = r.first; p <= r.last; ++p)
            most = std::max<std::int64_t>(most, peer.data.EndPosition(static_cast<size_t>(p)));
    }
    return c;
}

int Chromosome(const SPeerData& peer, const SRunSegment& g) {
    return peer.runs[static_cast<size_t>(g.run)].chromosome;
}
std::int64_t StartOf(const SPeerData& peer, const SRunSegment& g) {
    // 1-based position of the segment's first bin; the cnvkit and BED writers subtract 1 to get a
    // 0-based start.
    return peer.data.m_probes[static_cast<size_t>(g.first)]->m_nPos;
}
std::int64_t EndOf(const SPeerData& peer, const SRunSegment& g) {
    return peer.data.EndPosition(static_cast<size_t>(g.last));
}

std::string Int(std::int64_t v) {
    return std::to_string(v);
}

// What a segment of cnvkit's segment table sums over its measured bins:
// their weights (those that are numbers), and their depths, plain and
// weighted, as cnvkit describes the table's depth: the bins' mean depth,
// weighted by their weights.
struct SBinSums {
    double weight = 0.0;
    double weightedDepth = 0.0;
    double depthWeight = 0.0; // the weights of the bins whose depth is a number
    double depth = 0.0;
    int depthBins = 0;

    void Add(float binDepth, float binWeight) {
        // A weight counts only when it is finite and above 0, and it counts even when the bin's
        // depth is not a number.
        const bool weighed = std::isfinite(binWeight) && binWeight > 0.0f;
        if (weighed)
            weight += binWeight;
        // Example: bins (depth 10, weight 2), (20, 0) and (NaN, 1) give weight 3, depthBins 2,
        // weightedDepth 20 and depthWeight 2, so Depth() returns 10.
        if (!std::isfinite(binDepth))
            return;
        depth += binDepth;
        ++depthBins;
        if (weighed) {
            weightedDepth += static_cast<double>(binDepth) * binWeight;
            depthWeight += binWeight;
        }
    }
    // The weighted mean depth; the plain mean where no bin has a weight
    // above 0; 0 where no bin has a depth.
    double Depth() const {
        if (depthWeight > 0.0)
            return weightedDepth / depthWeight;
        return depthBins > 0 ? depth / depthBins : 0.0;
    }
};

} // namespace

// Reads BED lines into SGeneRegion values; on a bad line it stops with *why set, leaving *genes
// holding the lines read before it.
bool ReadGeneBed(const std::string& path, std::vector<SGeneRegion>* genes, std::string* why) {
    std::ifstream in(path);
    if (!in) {
        *why = path + ": the file cannot be opened";
        return false;
    }
    genes->clear();
    std::string line;
    std::int64_t number = 0;
    while (std::getline(in, line)) {
        // Counts every line, skipped ones included, so the message names the line as it stands in
        // the file.
        ++number;
        // Drops the carriage return of a CRLF file so that the end field stays all digits.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line.starts_with('#') || line.starts_with("track") ||
            line.starts_with("browser"))
            continue;
        std::vector<std::string> fields;
        size_t start = 0;
        // Splits on tabs only, keeping empty fields, so "a\t\tb" gives three fields.
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        fields.push_back(line.substr(start));
        SGeneRegion gene;
        bool ok = fields.size() >= 3 && !fields[0].empty();
        if (ok) {
            gene.chromosome = fields[0];
            for (int i = 1; i <= 2 && ok; ++i) {
                const std::string& f = fields[static_cast<size_t>(i)];
                // Digits only and fewer than 12 of them: no sign or blank gets through, and
                // std::stoll cannot overflow.
                ok = !f.empty() && f.find_first_not_of("0123456789") == std::string::npos &&
                     f.size() < 12;
                if (ok)
                    (i == 1 ? gene.start : gene.end) = std::stoll(f);
            }
            // A region must span at least one base; equal start and end are refused.
            ok = ok && gene.end > gene.start;
        }
        if (!ok) {
            *why = path + ": line " + std::to_string(number) +
                   " is not a BED line (chromosome, start, end, name)";
            return false;
        }
        // Without a name: chr1 with start 99 and end 200 becomes "chr1:100-200", its start made
        // 1-based.
        gene.name = fields.size() >= 4 && !fields[3].empty()
                        ? fields[3]
                        : gene.chromosome + ":" + Int(gene.start + 1) + "-" + Int(gene.end);
        genes->push_back(std::move(gene));
    }
    // End of file leaves bad() clear; only a read error sets it.
    if (in.bad()) {
        *why = path + ": the file cannot be read";
        return false;
    }
    return true;
}

void WriteCnsFile(CTableWriter& out, const SPeerData& peer, int sample) {
    const CProbeTable& data = peer.data;
    const size_t probes = data.m_probes.size();
    // Depths and weights are used only when the table holds exactly one of each per probe.
    const bool depths = data.m_binDepths.size() == probes && probes > 0;
    const bool weights = data.m_binWeights.size() == probes && probes > 0;
    out.WriteLine(depths ? "chromosome\tstart\tend\tgene\tlog2\tdepth\tprobes\tweight\tcn"
                         : "chromosome\tstart\tend\tgene\tlog2\tprobes\tweight\tcn");
    CNames names(data);
    // Reused for every segment; the views in seen point into the probes' names, which outlive this
    // loop.
    std::string genes;
    std::set<std::string_view> seen;
    for (const SRunSegment* g : SampleSegments(peer, sample)) {
        // A segment with no measured bin has no mean and gets no line.
        if (g->measured <= 0)
            continue;
        genes.clear();
        seen.clear();
        // Over the measured bins, in table order: the sum of the weights,
        // and the depths' sums plain and weighted.
        SBinSums sums;
        for (int p = g->first; p <= g->last; ++p) {
            const CProbe& probe = *data.m_probes[static_cast<size_t>(p)];
            // Only the bins measured in this sample add genes, depth and weight.
            if (probe.m_valid[static_cast<size_t>(sample)] == 0)
                continue;
            ForEachGene(data, probe, [&](std::string_view gene) {
                if (seen.insert(gene).second) {
                    if (!genes.empty())
                        genes += ',';
                    genes += gene;
                }
            });
            // Without depths 0 is passed, but the depth column is then not written.
            sums.Add(depths ? data.m_binDepths[static_cast<size_t>(p)] : 0.0f,
                     weights ? data.m_binWeights[static_cast<size_t>(p)] : 1.0f);
        }
        out.WriteField(names(Chromosome(peer, *g)));
        out.WriteField(Int(StartOf(peer, *g) - 1));
        out.WriteField(Int(EndOf(peer, *g)));
        out.WriteField(genes.empty() ? std::string("-") : genes);
        out.WriteDouble(g->mean);
        if (depths)
            out.WriteDouble(sums.Depth());
        out.WriteInt(g->measured);
        // The bins' weights summed; without weights every bin weighs 1.
        if (weights)
            out.WriteDouble(sums.weight);
        else
            out.WriteInt(g->measured);
        out.WriteInt(peer.caller.CopyNumber(*g));
        out.EndLine();
    }
}

void WriteGatkSegFile(CTableWriter& out, const SPeerData& peer, int sample) {
    const std::string& name = peer.data.m_sampleNames[static_cast<size_t>(sample)];
    CNames names(peer.data);
    bool readGroup = false;
    // Copies the input's header, putting one "@RG" naming this sample in place of the first "@RG"
    // line and dropping any later ones.
    for (const std::string& line : peer.data.m_headerLines) {
        if (line.starts_with("@RG")) {
            // The read group names this sample.
            if (!readGroup)
                out.WriteLine("@RG\tID:GATKCopyNumber\tSM:" + name);
            readGroup = true;
            continue;
        }
        out.WriteLine(line);
    }
    // Without input header lines, @HD and one @SQ per chromosome are made, each length the
    // chromosome's largest bin end.
    if (peer.data.m_headerLines.empty()) {
        out.WriteLine("@HD\tVN:1.6");
        const SContigs contigs = Contigs(peer);
        for (int c : contigs.order)
            out.WriteLine("@SQ\tSN:" + names(c) + "\tLN:" + Int(contigs.length.at(c)));
    }
    // Also reached when the input had header lines but no "@RG": the read group then follows them.
    if (!readGroup)
        out.WriteLine("@RG\tID:GATKCopyNumber\tSM:" + name);
    out.WriteLine("CONTIG\tSTART\tEND\tNUM_POINTS_COPY_RATIO\tMEAN_LOG2_COPY_RATIO");
    for (const SRunSegment* g : SampleSegments(peer, sample)) {
        if (g->measured <= 0)
            continue;
        out.WriteField(names(Chromosome(peer, *g)));
        // The start stays 1-based with the end included, unlike the cns and BED starts.
        out.WriteField(Int(StartOf(peer, *g)));
        out.WriteField(Int(EndOf(peer, *g)));
        out.WriteInt(g->measured);
        out.WriteDouble(g->mean);
        out.EndLine();
    }
}

// (Long: the header, the records and every sample's genotype at them,
// written in the order of the file.)
void WriteVcfFile(CTableWriter& out, const SPeerData& peer) {
    // The contigs' order sets both the ##contig lines and, through index, the order of the
    // records.
    const SContigs contigs = Contigs(peer);
    CNames names(peer.data);
    out.WriteLine("##fileformat=VCFv4.2");
    out.WriteLine("##source=Levelmap");
    for (int c : contigs.order)
        out.WriteLine("##contig=<ID=" + names(c) + ",length=" + Int(contigs.length.at(c)) + ">");
    out.WriteLine("##ALT=<ID=DEL,Description=\"Deletion: fewer copies than expected\">");
    out.WriteLine("##ALT=<ID=DUP,Description=\"Duplication: more copies than expected\">");
    out.WriteLine("##INFO=<ID=IMPRECISE,Number=0,Type=Flag,Description=\"Imprecise structural "
                  "variation: the ends are those of the segment's first and last bins\">");
    out.WriteLine("##INFO=<ID=END,Number=1,Type=Integer,Description=\"End position of the "
                  "variant described in this record\">");
    out.WriteLine("##INFO=<ID=SVTYPE,Number=1,Type=String,Description=\"Type of structural "
                  "variant\">");
    out.WriteLine("##INFO=<ID=SVLEN,Number=1,Type=Integer,Description=\"Difference in length "
                  "between REF and ALT alleles\">");
    out.WriteLine("##INFO=<ID=LOG2,Number=1,Type=Float,Description=\"Mean log2 ratio of the "
                  "segment's measured bins\">");
    out.WriteLine("##INFO=<ID=BINS,Number=1,Type=Integer,Description=\"Measured bins (probes) "
                  "of the segment\">");
    out.WriteLine("##INFO=<ID=CALL,Number=1,Type=String,Description=\"Call of the segment: "
                  "deep_loss, loss, gain or amplification\">");
    out.WriteLine("##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">");
    out.WriteLine("##FORMAT=<ID=CN,Number=1,Type=Integer,Description=\"Copy number\">");
    std::string header = "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT";
    for (const std::string& s : peer.data.m_sampleNames)
        header += "\t" + s;
    out.WriteLine(header);

    struct SRecord {
        size_t contig;
        std::int64_t pos;
        int sample;
        const SRunSegment* segment;
    };
    std::vector<SRecord> records;
    // One record per non-neutral segment of any sample; neutral segments appear only as other
    // samples' genotypes.
    for (const SRunSegment& g : peer.segments) {
        const ECopyCall call = peer.caller.Call(g);
        if (call == ECopyCall::Neutral)
            continue;
        // The base before the event, as VCF places a symbolic allele.
        const std::int64_t pos = std::max<std::int64_t>(StartOf(peer, g) - 1, 1);
        records.push_back({contigs.index.at(Chromosome(peer, g)), pos, g.sample, &g});
    }
    // Stable, so records tied on contig, position and sample keep the order of peer.segments.
    std::stable_sort(records.begin(), records.end(), [](const SRecord& a, const SRecord& b) {
        return a.contig != b.contig ? a.contig < b.contig
               : a.pos != b.pos     ? a.pos < b.pos
                                    : a.sample < b.sample;
    });
    const size_t samples = peer.data.m_sampleNames.size();
    // Each sample's segments, to give every sample's genotype at a record.
    std::vector<std::vector<const SRunSegment*>> bySample(samples);
    // Segments with a sample number outside the sample names are left out of the genotype lists.
    for (const SRunSegment& g : peer.segments)
        if (g.sample >= 0 && static_cast<size_t>(g.sample) < samples)
            bySample[static_cast<size_t>(g.sample)].push_back(&g);
    // GT:CN of a segment ("." for none or one without a measured value).
    auto genotype = [&](const SRunSegment* g) -> std::string {
        if (g == nullptr || g->measured <= 0)
            return ".:.";
        const int copies = peer.caller.CopyNumber(*g);
        const int expected = peer.caller.ExpectedCopies(*g);
        // Expected copies of 0 leave the genotype missing but still report the copy number.
        if (expected == 0)
            return ".:" + Int(copies);
        // A haploid chromosome's genotype has one allele.
        const char* gt = expected == 1        ? (copies == expected ? "0" : "1")
                         : copies == expected ? "0/0"
                         : copies == 0        ? "1/1"
                                              : "0/1";
        return std::string(gt) + ":" + Int(copies);
    };
    std::string line;
    for (const SRecord& r : records) {
        const SRunSegment& g = *r.segment;
        const ECopyCall call = peer.caller.Call(g);
        const bool loss = call == ECopyCall::Loss || call == ECopyCall::DeepLoss;
        // The end is kept at or after POS, so the length is never negative: POS 999 with end 2000
        // gives SVLEN 1001, or -1001 for a deletion.
        const std::int64_t end = std::max(EndOf(peer, g), r.pos);
        const std::int64_t length = end - r.pos;
        line = names(contigs.order[r.contig]);
        line += "\t" + Int(r.pos) + "\t.\tN\t" + (loss ? "<DEL>" : "<DUP>") + "\t.\tPASS\t";
        line += "IMPRECISE;SVTYPE=" + std::string(loss ? "DEL" : "DUP") + ";END=" + Int(end) +
                ";SVLEN=" + Int(loss ? -length : length) + ";LOG2=" + FormatFixedText(g.mean) +
                ";BINS=" + Int(g.measured) + ";CALL=" + CallName(call) + "\tGT:CN";
        // Every sample's genotype at the record's first bin: its own
        // segment there.
        for (size_t s = 0; s < samples; ++s) {
            const std::vector<const SRunSegment*>& list = bySample[s];
            // Finds the first segment starting after the record's first bin; the one before it is
            // the sample's segment there only if its last bin reaches that far.
            const auto it =
                std::upper_bound(list.begin(), list.end(), g.first,
                                 [](int index, const SRunSegment* x) { return index < x->first; });
            const SRunSegment* there =
                it != list.begin() && g.first <= (*(it - 1))->last ? *(it - 1) : nullptr;
            line += "\t" + genotype(there);
        }
        out.WriteLine(line);
    }
}

void WriteBedFile(CTableWriter& out, const SPeerData& peer) {
    const SContigs contigs = Contigs(peer);
    CNames names(peer.data);
    for (int s = 0; s < peer.data.m_nSamples; ++s) {
        const std::string& name = peer.data.m_sampleNames[static_cast<size_t>(s)];
        std::string quoted;
        // Double quotes become apostrophes so that a sample's name cannot close the quoted track
        // name.
        for (char c : name)
            quoted += c == '"' ? '\'' : c;
        out.WriteLine("track name=\"" + quoted + "\" description=\"Levelmap calls of " + quoted +
                      "\" useScore=1");
        std::vector<const SRunSegment*> calls;
        for (const SRunSegment* g : SampleSegments(peer, s))
            if (peer.caller.Call(*g) != ECopyCall::Neutral)
                calls.push_back(g);
        // Within a track, calls go by contig order, then by start; equal starts keep their table
        // order.
        std::stable_sort(calls.begin(), calls.end(),
                         [&](const SRunSegment* a, const SRunSegment* b) {
                             const size_t ca = contigs.index.at(Chromosome(peer, *a));
                             const size_t cb = contigs.index.at(Chromosome(peer, *b));
                             return ca != cb ? ca < cb : StartOf(peer, *a) < StartOf(peer, *b);
                         });
        for (const SRunSegment* g : calls) {
            // |mean| * 500, rounded and capped: a mean of -0.8 scores 400, and one of 2.5 scores
            // 1000 instead of 1250.
            const double score = std::min(std::round(std::fabs(g->mean) * 500.0), 1000.0);
            out.WriteLine(names(Chromosome(peer, *g)) + "\t" + Int(StartOf(peer, *g) - 1) + "\t" +
                          Int(EndOf(peer, *g)) + "\t" + CallName(peer.caller.Call(*g)) + "\t" +
                          Int(static_cast<std::int64_t>(score)));
        }
    }
}

namespace {

// A gene and the table indices of its bins.
struct SGeneBins {
    std::string name;
    int chromosome = 0;
    // The end is the last bin's end, or the BED end, both inclusive.
    std::int64_t start = 0; // 1-based
    std::int64_t end = 0;
    std::vector<int> bins;
};

// Lower-case name without a leading "chr", for matching a BED's chromosome.
std::string PlainChromosome(std::string_view name) {
    std::string s(name);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    // Strips "chr" only when something remains: "Chr7" becomes "7", while "chr" stays "chr".
    if (s.size() > 3 && s.starts_with("chr"))
        s.erase(0, 3);
    return s;
}

std::vector<SGeneBins> GenesOfTable(const SPeerData& peer) {
    std::vector<SGeneBins> genes;
    // A gene's bins on one chromosome run; a name seen again after other
    // genes starts over only on another chromosome.
    std::map<std::pair<int, std::string>, size_t, std::less<>> at;
    for (const SChromosomeRun& r : peer.runs) {
        for (int p = r.first; p <= r.last; ++p) {
            const CProbe& probe = *peer.data.m_probes[static_cast<size_t>(p)];
            ForEachGene(peer.data, probe, [&](std::string_view name) {
                auto key = std::make_pair(r.chromosome, std::string(name));
                auto found = at.find(key);
                if (found == at.end()) {
                    found = at.emplace(std::move(key), genes.size()).first;
                    SGeneBins g;
                    g.name = std::string(name);
                    g.chromosome = r.chromosome;
                    g.start = probe.m_nPos;
                    g.end = peer.data.EndPosition(static_cast<size_t>(p));
                    genes.push_back(std::move(g));
                }
                SGeneBins& g = genes[found->second];
                // The span widens to cover every bin named for the gene; its bins stay in table
                // order.
                g.start = std::min<std::int64_t>(g.start, probe.m_nPos);
                g.end =
                    std::max<std::int64_t>(g.end, peer.data.EndPosition(static_cast<size_t>(p)));
                g.bins.push_back(p);
            });
        }
    }
    return genes;
}

std::vector<SGeneBins> GenesOfBed(const SPeerData& peer, const std::vector<SGeneRegion>& regions) {
    // The table's chromosomes by name as written and by plain name.
    std::map<std::string, int> byName;
    std::map<std::string, int> byPlain;
    // Each chromosome's bins, by position.
    std::map<int, std::vector<int>> bins;
    for (const SChromosomeRun& r : peer.runs) {
        if (r.last < r.first)
            continue;
        const std::string name = peer.data.ChromosomeName(r.chromosome);
        byName.emplace(name, r.chromosome);
        byPlain.emplace(PlainChromosome(name), r.chromosome);
        std::vector<int>& list = bins[r.chromosome];
        for (int p = r.first; p <= r.last; ++p)
            list.push_back(p);
    }
    // Stable sort by position, so the break in the overlap loop below can stop at the first bin
    // past a gene's end.
    for (auto& [c, list] : bins)
        std::stable_sort(list.begin(), list.end(), [&](int a, int b) {
            return peer.data.m_probes[static_cast<size_t>(a)]->m_nPos <
                   peer.data.m_probes[static_cast<size_t>(b)]->m_nPos;
        });
    std::vector<SGeneBins> genes;
    for (const SGeneRegion& region : regions) {
        SGeneBins g;
        g.name = region.name;
        // A 0-based BED start becomes 1-based (99 gives 100); the BED end, exclusive, is already
        // the inclusive 1-based end.
        g.start = region.start + 1;
        g.end = region.end;
        int chromosome = 0;
        // The exact name is tried first, then the plain one, so a BED's "chr7" finds a table's
        // "7".
        if (const auto named = byName.find(region.chromosome); named != byName.end())
            chromosome = named->second;
        else if (const auto plain = byPlain.find(PlainChromosome(region.chromosome));
                 plain != byPlain.end())
            chromosome = plain->second;
        // Here 0 means no match, and the gene table shows it as NA.
        g.chromosome = chromosome;
        // A chromosome the table does not have leaves the gene without bins.
        if (chromosome != 0) {
            // The bins that overlap the gene: they start before its end and
            // end at or after its start.
            for (int p : bins[g.chromosome]) {
                const std::int64_t pos = peer.data.m_probes[static_cast<size_t>(p)]->m_nPos;
                // Sorted by position, so no later bin can start before the gene's end.
                if (pos > g.end)
                    break;
                // Example: for a gene at 100 to 200, a bin at 50 to 99 is left out, a bin at 90 to
                // 120 is kept, and a bin starting at 201 ends the loop.
                if (peer.data.EndPosition(static_cast<size_t>(p)) >= g.start)
                    g.bins.push_back(p);
            }
        }
        genes.push_back(std::move(g));
    }
    return genes;
}

} // namespace

void WriteGenesFile(CTableWriter& out, const SPeerData& peer,
                    const std::vector<SGeneRegion>* regions) {
    out.WriteLine(kGenesHeader);
    // Null regions mean the genes come from the table's own names.
    const std::vector<SGeneBins> genes =
        regions != nullptr ? GenesOfBed(peer, *regions) : GenesOfTable(peer);
    CNames names(peer.data);
    for (int s = 0; s < peer.data.m_nSamples; ++s) {
        const std::vector<const SRunSegment*> segments = SampleSegments(peer, s);
        // The segment that holds table index p (the segments of a sample
        // tile its table in order).
        auto segmentOf = [&](int p) -> const SRunSegment* {
            // upper_bound relies on the segments being sorted by their first bin, as
            // SampleSegments keeps them.
            auto it =
                std::upper_bound(segments.begin(), segments.end(), p,
                                 [](int index, const SRunSegment* g) { return index < g->first; });
            if (it == segments.begin())
                return nullptr;
            const SRunSegment* g = *(it - 1);
            return p <= g->last ? g : nullptr;
        };
        for (const SGeneBins& gene : genes) {
            // The gene's measured bins, and the segment that holds most.
            std::map<const SRunSegment*, int> held;
            int measured = 0;
            for (int p : gene.bins) {
                if (peer.data.m_probes[static_cast<size_t>(p)]->m_valid[static_cast<size_t>(s)] ==
                    0)
                    continue;
                ++measured;
                // A measured bin outside every segment still counts toward bins, but toward no
                // segment.
                if (const SRunSegment* g = segmentOf(p))
                    ++held[g];
            }
            const SRunSegment* best = nullptr;
            int most = 0;
            // (In table order: the segments lie in one vector, in order.)
            for (const auto& [g, count] : held) {
                // Strictly greater, so on a tie the segment first in table order wins: 3 bins in A
                // and 3 in a later B give A.
                if (count > most) {
                    best = g;
                    most = count;
                }
            }
            out.WriteField(gene.name);
            out.WriteField(gene.chromosome != 0 ? names(gene.chromosome) : std::string("NA"));
            out.WriteField(Int(gene.start));
            out.WriteField(Int(gene.end));
            out.WriteField(peer.data.m_sampleNames[static_cast<size_t>(s)]);
            // A gene with no measured bin inside a segment, including one without bins, still gets
            // a line, with NA for mean, level and call.
            if (best != nullptr) {
                out.WriteDouble(best->mean);
                out.WriteDouble(best->level);
                out.WriteField(CallName(peer.caller.Call(*best)));
            } else {
                out.WriteField("NA");
                out.WriteField("NA");
                out.WriteField("NA");
            }
            // The gene's measured bins in this sample; this can be 0.
            out.WriteInt(measured);
            out.EndLine();
        }
    }
}
