// The input formats a table can come in. The table keeps the one its rows
// came in (bins with ends or probes, and what the files for other tools take
// from them); the loader (load/formats/InputFormat.h) reads each.
#pragma once

enum class EInputFormat {
    Auto,           // told from the file's first lines
    Levelmap,       // pID, Name, Chr, Pos, one column per sample
    Cnvkit,         // cnvkit bin ratios (.cnr): chromosome start end gene log2 ...
    Gatk,           // GATK copy ratios: @ header lines, CONTIG START END LOG2_COPY_RATIO
    QdnaseqBins,    // QDNAseq exportBins tab output: feature chromosome start end samples
    QdnaseqIgv,     // QDNAseq IGV output: #type/#track lines, chromosome start end feature samples
    Ascat,          // ASCAT-style LogR table: probe, chrs, pos, samples
    IlluminaMatrix, // Illumina Full Data Table: Name Chr Position ... S.Log R Ratio ...
    IlluminaReport, // Illumina Final Report: [Header], [Data], one row per probe and sample
};
