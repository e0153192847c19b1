/*
 * Gives the X and Y placeholder numbers of a loaded table's rows, and of the note's last row,
 * their final numbers, then records each chromosome text the rows gave under its final number,
 * except for a Levelmap table.
 */
#include "load/ChromosomeNames.h"

#include <algorithm>
#include <limits>

#include "data/ProbeTable.h"
#include "load/DataLines.h"

void NameChromosomes(CProbeTable& table, data_lines::SLineNotes& notes) {
    // X and Y of the column formats: 23 and 24 unless the input numbers
    // those chromosomes too; then the numbers after its highest one.
    std::int32_t highest = 0;
    bool x = false;
    bool y = false;
    bool has23 = false;
    bool has24 = false;
    for (const data_lines::SChromosomeText& t : notes.chromosomeTexts) {
        if (t.number == data_lines::kLoadingX || t.number == data_lines::kLoadingY) {
            (t.number == data_lines::kLoadingX ? x : y) = true;
            continue;
        }
        highest = std::max(highest, t.number);
        has23 = has23 || t.number == 23;
        has24 = has24 || t.number == 24;
    }
    std::int32_t xNumber = 23;
    std::int32_t yNumber = 24;
    // When 23 or 24 is taken, X takes the number after the highest and Y the next one, or X's own
    // when X is absent. For example, numbers up to 25 with X and Y give X 26 and Y 27; with Y
    // alone, Y gets 26.
    if (has23 || has24) {
        xNumber = highest < std::numeric_limits<std::int32_t>::max() - 2 ? highest + 1 : 23;
        yNumber = xNumber + (x ? 1 : 0);
    }
    const auto number = [&](std::int32_t n) {
        return n == data_lines::kLoadingX ? xNumber : n == data_lines::kLoadingY ? yNumber : n;
    };
    // Renumbering runs only when X or Y occurred, and it updates notes.down.chromosome too, so the
    // note matches the rows.
    if (x || y) {
        std::int32_t* chromosomes = table.m_probes.Chromosomes();
        for (size_t p = 0; p < table.m_probes.size(); ++p)
            if (chromosomes[p] >= data_lines::kLoadingX) [[unlikely]]
                chromosomes[p] = number(chromosomes[p]);
        notes.down.chromosome = number(notes.down.chromosome);
    }
    // A Levelmap table's chromosomes are numbers, spelled as always.
    if (table.m_format == EInputFormat::Levelmap)
        return;
    for (const data_lines::SChromosomeText& t : notes.chromosomeTexts)
        table.m_chromosomeNames.emplace(number(t.number), t.text);
}
