// The numbers and names of a loaded table's chromosomes. Internal to the
// loader.
#pragma once

class CProbeTable;
namespace data_lines {
struct SLineNotes;
}

// Gives X and Y of a loaded table their numbers (see m_chromosomeNames) and
// keeps the chromosome names the rows gave (noted in notes).
void NameChromosomes(CProbeTable& table, data_lines::SLineNotes& notes);
