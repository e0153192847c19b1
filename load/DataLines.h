// The reading of one data line of the input table into a probe, and what the
// loader notes about odd input on the way. Shared by the line-by-line load
// and the chunked load on several threads, so that both read every line the
// same way. Internal to the loader.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/ProbeTable.h"
#include "load/LoadReport.h"
#include "load/NumberReading.h"

namespace data_lines {

// Field texts quoted in a warning are cut to this many bytes.
constexpr size_t kExampleLength = 60;
// Values beyond this magnitude swamp the running sums of their run.
constexpr double kHugeValue = 1e12;

// Counts one kind of odd input and keeps its first occurrence.
inline void Note(SLoadWarning& w, std::int64_t line, std::string_view text,
                 const std::string* column = nullptr) {
    if (w.count++ > 0)
        return;
    w.line = line;
    w.text.assign(text.substr(0, kExampleLength));
    if (column != nullptr)
        w.column = *column;
}

inline SLoadWarning NoWarning(ELoadWarning kind) {
    SLoadWarning w;
    w.kind = kind;
    return w;
}

// A chromosome number the rows gave and the text its first row wrote for
// it.
struct SChromosomeText {
    std::int32_t number;
    std::string text;
};

// Numbers the column formats give X and Y while a file loads, until the
// load knows whether the input has numbered chromosomes 23 and 24 as well
// (a dog's chr23 beside chrX): far above any chromosome's number.
constexpr std::int32_t kLoadingX = (std::int32_t{1} << 30) + 23;
constexpr std::int32_t kLoadingY = (std::int32_t{1} << 30) + 24;

// The odd input of a stretch of data lines, one record per kind (the lines
// after the end of the data are counted elsewhere), and the chromosome
// texts the lines gave.
struct SLineNotes {
    SLoadWarning shortLines = NoWarning(ELoadWarning::ShortLines);
    SLoadWarning values = NoWarning(ELoadWarning::ValueNotNumber);
    SLoadWarning huge = NoWarning(ELoadWarning::HugeValue);
    SLoadWarning chromosomes = NoWarning(ELoadWarning::ChromosomeNotNumber);
    SLoadWarning positions = NoWarning(ELoadWarning::PositionNotNumber);
    SLoadWarning down = NoWarning(ELoadWarning::PositionsDown);
    SLoadWarning strayQuotes = NoWarning(ELoadWarning::StrayQuote);
    SLoadWarning chromosomeText = NoWarning(ELoadWarning::ChromosomeText);
    SLoadWarning chromosomeRange = NoWarning(ELoadWarning::ChromosomeRange);
    SLoadWarning positionRange = NoWarning(ELoadWarning::PositionRange);
    SLoadWarning otherContigs = NoWarning(ELoadWarning::OtherContigs);
    // Sample values of sequencing bins read as missing for lack of coverage.
    std::int64_t lowCoverage = 0;
    // The read depth and weight of each row kept, in order, where the format
    // has those columns (cnvkit); NaN where the text is no number. Empty
    // for the other formats, which pay nothing for them.
    std::vector<float> depths;
    std::vector<float> weights;
    // Each chromosome number's first text, in the order of first rows.
    std::vector<SChromosomeText> chromosomeTexts;
    // The chromosome number of the row before (none at first).
    std::int32_t lastChromosome = std::numeric_limits<std::int32_t>::min();
};

// Keeps text as the name of chromosome number when no row gave that number a
// text before. Called on the rows whose number differs from the row
// before's, so that a row costs one comparison.
inline void NoteChromosomeText(SLineNotes& notes, std::int32_t number, std::string_view text) {
    notes.lastChromosome = number;
    for (const SChromosomeText& known : notes.chromosomeTexts)
        if (known.number == number)
            return;
    size_t i = 0;
    size_t end = text.size();
    while (i < end && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r'))
        ++i;
    while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\r'))
        --end;
    notes.chromosomeTexts.push_back({number, std::string(text.substr(i, end - i))});
}

// Notes a line whose double quote at field (0-based) was left open, the
// line having been cut at every tab; text is that field.
inline void NoteStrayQuote(SLineNotes& notes, std::int64_t line, int field, std::string_view text) {
    if (notes.strayQuotes.count == 0)
        notes.strayQuotes.field = field + 1;
    Note(notes.strayQuotes, line, text);
}

// The most contig names a warning lists.
constexpr size_t kMostContigNames = 8;

// Adds name to the contig names w lists, unless it is there or the list is
// full.
inline void AddContigName(SLoadWarning& w, std::string_view name) {
    for (const std::string& known : w.names)
        if (known == name)
            return;
    if (w.names.size() < kMostContigNames)
        w.names.emplace_back(name.substr(0, kExampleLength));
    else
        w.moreNames = true;
}

// Where a probe lies: its chromosome and position.
struct SProbePlace {
    std::int32_t chr = 0;
    std::int32_t pos = 0;
};
inline SProbePlace PlaceOf(const CProbe& probe) {
    return {probe.m_nChr, probe.m_nPos};
}

// Notes probe on line when its position goes down from previous's within
// one chromosome.
inline void NotePositionDown(SLineNotes& notes, std::int64_t line, SProbePlace previous,
                             SProbePlace probe) {
    if (previous.chr == probe.chr && probe.pos < previous.pos) [[unlikely]] {
        if (notes.down.count == 0) {
            notes.down.chromosome = probe.chr;
            notes.down.previous = previous.pos;
        }
        Note(notes.down, line, std::to_string(probe.pos));
    }
}

// Adds the notes of a later stretch of lines, whose line numbers count from
// lineBase, to into.
inline void MergeNote(SLoadWarning& into, const SLoadWarning& from, std::int64_t lineBase) {
    if (from.count == 0)
        return;
    if (into.count == 0) {
        into = from;
        into.line += lineBase;
        return;
    }
    into.count += from.count;
    into.decimalComma = into.decimalComma || from.decimalComma;
    for (const std::string& name : from.names)
        AddContigName(into, name);
    into.moreNames = into.moreNames || from.moreNames;
}
inline void MergeNotes(SLineNotes& into, const SLineNotes& from, std::int64_t lineBase) {
    MergeNote(into.shortLines, from.shortLines, lineBase);
    MergeNote(into.values, from.values, lineBase);
    MergeNote(into.huge, from.huge, lineBase);
    MergeNote(into.chromosomes, from.chromosomes, lineBase);
    MergeNote(into.positions, from.positions, lineBase);
    MergeNote(into.down, from.down, lineBase);
    MergeNote(into.strayQuotes, from.strayQuotes, lineBase);
    MergeNote(into.chromosomeText, from.chromosomeText, lineBase);
    MergeNote(into.chromosomeRange, from.chromosomeRange, lineBase);
    MergeNote(into.positionRange, from.positionRange, lineBase);
    MergeNote(into.otherContigs, from.otherContigs, lineBase);
    into.lowCoverage += from.lowCoverage;
    into.depths.insert(into.depths.end(), from.depths.begin(), from.depths.end());
    into.weights.insert(into.weights.end(), from.weights.begin(), from.weights.end());
    for (const SChromosomeText& t : from.chromosomeTexts)
        NoteChromosomeText(into, t.number, t.text);
    into.lastChromosome = from.lastChromosome;
}

// The chromosome of a text in the chromosome column of line (or row) as the
// Levelmap table reads it (ReadChromosome): a text that is no number is
// chromosome 0, text after the number is merged into its chromosome, a
// number beyond the 32-bit range is clamped; each is noted. The tables made
// from arrays read their chromosome texts so too.
inline std::int32_t ReadChromosomeField(std::string_view text, std::int64_t line,
                                        SLineNotes& notes) {
    bool plain;
    bool trailing;
    bool clamped;
    const std::int32_t chromosome = ReadChromosome(text, &plain, &trailing, &clamped);
    if (!plain || trailing || clamped) [[unlikely]] {
        if (!plain)
            Note(notes.chromosomes, line, text);
        if (trailing)
            Note(notes.chromosomeText, line, text);
        if (clamped)
            Note(notes.chromosomeRange, line, text);
    }
    return chromosome;
}

// Fills probe (whose arrays hold room for sampleNames.size() samples) from
// the fields of data line number line: field(i) is field i of the line, the
// empty text at and past fieldCount. Its texts go to texts, whose last row it
// is. Every reading is
// the plain one; odd input is only counted on the side, off the common path.
// The comparison with the probe before is left to the caller.
template <typename FieldAt>
inline void ReadProbeLine(const CProbe& probe, const FieldAt& field, int fieldCount,
                          std::int64_t line, const std::vector<std::string>& sampleNames,
                          CProbeColumns& texts, SLineNotes& notes) {
    const size_t samples = sampleNames.size();
    if (fieldCount < 4 + static_cast<int>(samples))
        Note(notes.shortLines, line, {});
    texts.SetTexts(field(0), field(1));
    probe.m_nChr = ReadChromosomeField(field(2), line, notes);
    bool plain;
    bool clamped;
    probe.m_nPos = ReadPosition(field(3), &plain, &clamped);
    if (!plain || clamped) [[unlikely]] {
        if (!plain)
            Note(notes.positions, line, field(3));
        if (clamped)
            Note(notes.positionRange, line, field(3));
    }
    for (size_t s = 0; s < samples; ++s) {
        const std::string_view text = field(4 + static_cast<int>(s));
        float value = 0.0f;
        const bool measured = ReadSampleValue(text, &value, &plain);
        probe.m_valid[s] = measured ? 1 : 0;
        probe.m_values[s] = measured ? value : 0.0f;
        if (!plain) [[unlikely]] {
            Note(notes.values, line, text, &sampleNames[s]);
            notes.values.decimalComma = notes.values.decimalComma || text.find(',') != text.npos;
        }
        // A number beyond the float range is read as missing; it is counted
        // with the huge values too.
        if (std::fabs(static_cast<double>(value)) > kHugeValue ||
            (!measured && plain && !text.empty() && text[0] != 'N')) [[unlikely]]
            Note(notes.huge, line, text, &sampleNames[s]);
    }
}

} // namespace data_lines

// Where the reading of the data lines stands.
struct SDataState {
    data_lines::SLineNotes notes;
    // The number of the line read last (the header is line 1).
    std::int64_t line = 1;
    // Where the probe of the last data line lies; none before the first.
    std::optional<data_lines::SProbePlace> previous;
    // The end-of-data line has been read (it is line).
    bool ended = false;
};
