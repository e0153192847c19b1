// The files of a run that other tools read and continue from: cnvkit's
// segment table (.cns), GATK's copy-ratio segments (.cr.seg), the calls as
// VCF and as BED, and a table of genes. Each is written to a writer the run
// opened, and published with the run's other files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/CalculateRun.h"
#include "analysis/Calls.h"
#include "data/ProbeTable.h"

class CTableWriter;

// What the writers read: the loaded table, its chromosome runs, a run's
// segments (in table order) and their calls.
struct SPeerData {
    const CProbeTable& data;
    const std::vector<SChromosomeRun>& runs;
    const std::vector<SRunSegment>& segments;
    const CCaller& caller;
};

// One gene of a BED file: its chromosome as written, its 0-based start and
// its end, and its name.
struct SGeneRegion {
    std::string chromosome;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::string name;
};

// Reads the genes of a BED file (chromosome, start, end, name; "track",
// "browser" and "#" lines passed over; a line without a name is named
// CHROM:START-END). False with *why set when it cannot be read or a line is
// not BED.
bool ReadGeneBed(const std::string& path, std::vector<SGeneRegion>* genes, std::string* why);

// cnvkit's segment table of sample: chromosome, start (0-based), end, gene
// (the genes of the segment's bins, comma-separated, "-" for none), log2
// (the segment's mean), depth (where the input gives bin depths: the mean
// depth of its measured bins, weighted by their weights where it gives
// those), probes (its measured bins), weight (the sum of their weights;
// their count where the input gives no weights), and the copy number (cn)
// its call gives. Segments without a measured value are left out.
void WriteCnsFile(CTableWriter& out, const SPeerData& peer, int sample);

// GATK's copy-ratio segments of sample: the input's SAM-style header lines
// (or "@HD", one "@SQ" per chromosome, its length the largest end seen, and
// "@RG" naming the sample), then CONTIG START END NUM_POINTS_COPY_RATIO
// MEAN_LOG2_COPY_RATIO, 1-based with the end included. Segments without a
// measured value are left out.
void WriteGatkSegFile(CTableWriter& out, const SPeerData& peer, int sample);

// The calls that are not neutral as VCF 4.2: one record per segment and
// sample, <DEL> for losses and <DUP> for gains, sorted by chromosome (in the
// order of the "##contig" lines, that of the table) and position. Every
// sample's column gives GT and CN of its own segment at the record's first
// bin (0/0 where that is neutral; one allele on a haploid X or Y; missing
// where it has no measured value).
void WriteVcfFile(CTableWriter& out, const SPeerData& peer);

// The calls that are not neutral as BED (0-based start), one track per
// sample: name the call, score the mean's size (|mean| * 500, at most 1000).
void WriteBedFile(CTableWriter& out, const SPeerData& peer);

// The gene table: gene, chromosome, start, end (1-based, the end included),
// sample, mean, level and call of the segment that holds most of the gene's
// bins, and bins (the gene's measured bins in the sample). The genes are
// those of genes when given, otherwise the input's gene column or probe
// names (comma-separated lists split; "-", "Antitarget" and "Background"
// passed over).
void WriteGenesFile(CTableWriter& out, const SPeerData& peer,
                    const std::vector<SGeneRegion>* genes);

// The header line of the gene table (no line feed).
extern const char* const kGenesHeader;
