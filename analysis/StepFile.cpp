#include "analysis/StepFile.h"

#include <string>
#include <string_view>

#include "data/LoadWarnings.h"
#include "data/ProbeTable.h"

namespace {

std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

} // namespace

bool HasCountColumns(const CProbeTable& input, const CProbeTable& levels) {
    const size_t n = static_cast<size_t>(input.m_nSamples);
    return levels.m_nSamples == input.m_nSamples + 2 && levels.m_sampleNames[n] == "#Amp" &&
           levels.m_sampleNames[n + 1] == "#Del";
}

bool CheckLevelsMatch(const CProbeTable& input, const CProbeTable& levels, const std::string& name,
                      std::string* error) {
    const bool counts = HasCountColumns(input, levels);
    if (levels.m_nSamples != input.m_nSamples && !counts) {
        *error = name + ": has " + std::to_string(levels.m_nSamples) +
                 " sample columns, the input table " + std::to_string(input.m_nSamples);
        return false;
    }
    for (int s = 0; s < input.m_nSamples; ++s) {
        const std::string& want = input.m_sampleNames[static_cast<size_t>(s)];
        const std::string& have = levels.m_sampleNames[static_cast<size_t>(s)];
        if (want != have) {
            *error = name + ": sample column " + std::to_string(s + 1) + " is " + Quoted(have) +
                     ", the input table's is " + Quoted(want);
            return false;
        }
    }
    if (levels.m_nProbes != input.m_nProbes) {
        *error = name + ": has " + std::to_string(levels.m_nProbes) + " probes, the input table " +
                 std::to_string(input.m_nProbes);
        return false;
    }
    if (levels.m_nShortLines > 0) {
        *error = name + ": " + std::to_string(levels.m_nShortLines) +
                 " probe lines have fewer fields than the header";
        return false;
    }
    // A level that is not a number was read as 0 (or cut at its trailing
    // text) and noted by the load: it is refused like a missing one. The load
    // keeps the first such field.
    const SLoadWarning* notNumber = nullptr;
    for (const SLoadWarning& w : levels.m_warnings)
        if (w.kind == ELoadWarning::ValueNotNumber)
            notNumber = &w;
    for (int i = 0; i < input.m_nProbes; ++i) {
        const CProbe& a = *input.m_probes[static_cast<size_t>(i)];
        const CProbe& b = *levels.m_probes[static_cast<size_t>(i)];
        const std::string where = name + ", line " + std::to_string(i + 2) + ": ";
        if (a.m_strID != b.m_strID) {
            *error = where + "pID " + Quoted(b.m_strID) + " differs from the input table's " +
                     Quoted(a.m_strID);
            return false;
        }
        if (a.m_strName != b.m_strName) {
            *error = where + "Name " + Quoted(b.m_strName) + " differs from the input table's " +
                     Quoted(a.m_strName);
            return false;
        }
        if (a.m_nChr != b.m_nChr) {
            *error = where + "Chr " + std::to_string(b.m_nChr) +
                     " differs from the input table's " + std::to_string(a.m_nChr);
            return false;
        }
        if (a.m_nPos != b.m_nPos) {
            *error = where + "Pos " + std::to_string(b.m_nPos) +
                     " differs from the input table's " + std::to_string(a.m_nPos);
            return false;
        }
        if (notNumber != nullptr && notNumber->line == i + 2) {
            *error = where + "column " + Quoted(notNumber->column) + " holds " +
                     Quoted(notNumber->text) + ", not a number";
            return false;
        }
        for (int s = 0; s < levels.m_nSamples; ++s) {
            if (!b.m_valid[static_cast<size_t>(s)]) {
                *error = where + "column " + Quoted(levels.m_sampleNames[static_cast<size_t>(s)]) +
                         " holds no number";
                return false;
            }
        }
    }
    return true;
}

bool LoadStepFile(const std::string& stepPath, const CProbeTable& input,
                  std::unique_ptr<CProbeTable>* levels, std::string* error) {
    auto table = std::make_unique<CProbeTable>();
    // A step file is always in the Levelmap table's layout.
    table->m_loadFormat = EInputFormat::Levelmap;
    if (!table->Load(stepPath)) {
        *error = stepPath + ": " + LoadErrorReason(*table);
        return false;
    }
    if (!CheckLevelsMatch(input, *table, stepPath, error))
        return false;
    *levels = std::move(table);
    return true;
}
