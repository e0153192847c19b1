/*
 * Fills a new probe table from in-memory arrays of float or double values, one probe per array
 * index in order. For each probe it takes the chromosome from the numbers or by reading its text,
 * then the position, then every sample's value found through the two strides. Values that are
 * missing or out of range are flagged rather than stored. Odd input is gathered in one SLineNotes
 * over the whole loop and, at the end, each warning kind that counted anything is moved into the
 * report. Both public overloads forward to the one template.
 */
#include "load/ProbeArrays.h"

#include <optional>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "data/ProbeTable.h"
#include "load/DataLines.h"

namespace {

// The shortest text that reads back as value, for a warning's example.
std::string ValueText(double value) {
    char buf[64];
    // With no precision given, to_chars writes the shortest text that reads back as the same
    // double.
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

template <typename T>
void Fill(CProbeTable& table, const SProbeArrays<T>& arrays, SLoadReport* report) {
    table.m_sampleNames = arrays.sampleNames;
    table.m_nSamples = static_cast<int>(arrays.sampleNames.size());
    const size_t samples = arrays.sampleNames.size();
    table.m_probes.SetSamples(samples);
    // A negative probe count reserves nothing, and the loop below then runs zero times.
    table.m_probes.Reserve(static_cast<size_t>(std::max(arrays.probes, 0)));
    data_lines::SLineNotes notes;
    std::optional<data_lines::SProbePlace> previous;
    for (int p = 0; p < arrays.probes; ++p) {
        const CProbe probe = table.AppendProbe();
        ++table.m_nProbes;
        // Rows are 1-based and stand where the file loader would give a line number.
        const std::int64_t row = p + 1;
        if (arrays.chromosomes != nullptr)
            probe.m_nChr = arrays.chromosomes[p];
        if (arrays.chromosomeTexts != nullptr) {
            const std::string_view text = arrays.chromosomeTexts[p];
            if (arrays.chromosomes == nullptr)
                probe.m_nChr = data_lines::ReadChromosomeField(text, row, notes);
            if (probe.m_nChr != notes.lastChromosome) [[unlikely]]
                data_lines::NoteChromosomeText(notes, probe.m_nChr, text);
        }
        probe.m_nPos = arrays.positions[p];
        // With three samples row-major (probeStride 3, sampleStride 1), probe 2's sample 1 is
        // element 7. Column-major with 100 probes uses probeStride 1 and sampleStride 100.
        const T* values = arrays.values + static_cast<std::ptrdiff_t>(p) * arrays.probeStride;
        for (size_t s = 0; s < samples; ++s) {
            const double v =
                static_cast<double>(values[static_cast<std::ptrdiff_t>(s) * arrays.sampleStride]);
            const float f = static_cast<float>(v);
            // NaN marks a missing value; a value beyond the float range is
            // missing as the loader reads it, and is counted as huge.
            const bool measured = std::isfinite(f);
            probe.m_valid[s] = measured ? 1 : 0;
            probe.m_values[s] = measured ? f : 0.0f;
            // A NaN stays silent. The negated comparison also catches infinities, and 2e12 is
            // noted yet still stored as measured.
            if (!std::isnan(v) && !(std::fabs(v) <= data_lines::kHugeValue)) [[unlikely]]
                data_lines::Note(notes.huge, row, ValueText(v), &arrays.sampleNames[s]);
        }
        // The first probe has no place before it, so it is never compared.
        if (previous)
            data_lines::NotePositionDown(notes, row, *previous, data_lines::PlaceOf(probe));
        previous = data_lines::PlaceOf(probe);
    }
    // The names the texts gave, the first text of each chromosome.
    for (const data_lines::SChromosomeText& t : notes.chromosomeTexts)
        table.m_chromosomeNames.emplace(t.number, t.text);
    if (arrays.ends != nullptr)
        table.m_ends.assign(arrays.ends, arrays.ends + std::max(arrays.probes, 0));
    for (SLoadWarning* w : {&notes.huge, &notes.chromosomes, &notes.down, &notes.chromosomeText,
                            &notes.chromosomeRange})
        if (w->count > 0) {
            w->row = true;
            report->warnings.push_back(std::move(*w));
        }
}

} // namespace

void FillProbeTable(CProbeTable& table, const SProbeArrays<float>& arrays, SLoadReport* report) {
    Fill(table, arrays, report);
}

void FillProbeTable(CProbeTable& table, const SProbeArrays<double>& arrays, SLoadReport* report) {
    Fill(table, arrays, report);
}
