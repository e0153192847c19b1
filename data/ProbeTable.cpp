#include "data/ProbeTable.h"

#include <algorithm>

#include "data/NumberReading.h"
#include "data/TableReader.h"
#include "data/TableWriter.h"

namespace {
constexpr size_t kProbesPerChunk = 4096;

// Floats that one probe's arrays take in a block: the values, then the flags
// packed four to a float's room.
size_t ProbeStride(size_t samples) {
    return samples + (samples + 3) / 4;
}

std::span<std::uint8_t> FlagsAfter(float* values, size_t samples) {
    return {reinterpret_cast<std::uint8_t*>(values + samples), samples};
}
} // namespace

CProbe::CProbe(int sampleCount, const CTableReader& reader) {
    Own(sampleCount > 0 ? static_cast<size_t>(sampleCount) : 0);
    ReadFields(reader);
}

CProbe::CProbe() = default;

CProbe::CProbe(const CProbe& other) {
    Own(other.m_values.size());
    CopyFrom(other);
}

CProbe::~CProbe() = default;

void CProbe::Own(size_t sampleCount) {
    m_pOwned = std::make_unique<float[]>(ProbeStride(sampleCount));
    m_values = {m_pOwned.get(), sampleCount};
    m_valid = FlagsAfter(m_pOwned.get(), sampleCount);
}

void CProbe::ReadFields(const CTableReader& reader) {
    m_strID.assign(reader.FieldView(0));
    m_strName.assign(reader.FieldView(1));
    m_nChr = ReadInteger(reader.FieldView(2));
    m_nPos = ReadPosition(reader.FieldView(3));
    const size_t n = m_values.size();
    for (size_t s = 0; s < n; ++s) {
        float value = 0.0f;
        const bool measured = ReadSampleValue(reader.FieldView(4 + static_cast<int>(s)), &value);
        m_valid[s] = measured ? 1 : 0;
        m_values[s] = measured ? value : 0.0f;
    }
}

void CProbe::CopyFrom(const CProbe& other) {
    m_strID = other.m_strID;
    m_strName = other.m_strName;
    m_nPos = other.m_nPos;
    m_nChr = other.m_nChr;
    std::copy(other.m_values.begin(), other.m_values.end(), m_values.begin());
    std::copy(other.m_valid.begin(), other.m_valid.end(), m_valid.begin());
}

CProbeTable::CProbeTable() = default;

CProbeTable::CProbeTable(const CProbeTable& other)
    : m_sampleNames(other.m_sampleNames), m_nSamples(other.m_nSamples) {
    m_probes.reserve(other.m_probes.size());
    for (const CProbe* probe : other.m_probes)
        AppendProbe().CopyFrom(*probe);
    m_nProbes = other.m_nProbes;
}

CProbeTable::~CProbeTable() = default;

CProbe& CProbeTable::AppendProbe() {
    const size_t samples = m_nSamples > 0 ? static_cast<size_t>(m_nSamples) : 0;
    const size_t stride = ProbeStride(samples);
    if (m_nBlockFree == 0) {
        const size_t perBlock =
            std::max<size_t>(1, (size_t{1} << 18) / std::max<size_t>(1, stride));
        m_sampleBlocks.push_back(std::make_unique_for_overwrite<float[]>(perBlock * stride));
        m_pBlockNext = m_sampleBlocks.back().get();
        m_nBlockFree = perBlock;
    }
    float* values = m_pBlockNext;
    m_pBlockNext += stride;
    --m_nBlockFree;
    if (m_nProbeSlotsFree == 0) {
        m_probeStore.push_back(std::make_unique<CProbe[]>(kProbesPerChunk));
        m_nProbeSlotsFree = kProbesPerChunk;
    }
    CProbe& probe = m_probeStore.back()[kProbesPerChunk - m_nProbeSlotsFree];
    --m_nProbeSlotsFree;
    probe.m_values = {values, samples};
    probe.m_valid = FlagsAfter(values, samples);
    std::fill(probe.m_values.begin(), probe.m_values.end(), 0.0f);
    std::fill(probe.m_valid.begin(), probe.m_valid.end(), std::uint8_t{0});
    m_probes.push_back(&probe);
    return probe;
}

void CProbeTable::FreeProbes() {
    m_probes.clear();
    m_probes.shrink_to_fit();
    m_probeStore.clear();
    m_nProbeSlotsFree = 0;
    m_sampleBlocks.clear();
    m_nBlockFree = 0;
    m_pBlockNext = nullptr;
    m_nProbes = 0;
}

bool CProbeTable::Load(const std::string& path) {
    CTableReader reader("\t");
    m_loadError = ELoadError::None;
    m_nShortLines = 0;
    m_nErrorLine = 0;
    m_warnings.clear();
    if (!reader.Open(path)) {
        m_loadError = !reader.m_file.IsOpen() ? ELoadError::CannotOpen
                      : reader.ReadFailed()   ? ELoadError::ReadError
                                              : ELoadError::Empty;
        return false;
    }
    m_nProbes = 0;
    m_nSamples = reader.GetFieldCount() - 4;
    if (m_nSamples < 1) {
        reader.Close();
        m_loadError = ELoadError::ShortHeader;
        return false;
    }
    m_sampleNames.resize(static_cast<size_t>(m_nSamples));
    for (int s = 0; s < m_nSamples; ++s)
        m_sampleNames[static_cast<size_t>(s)] = reader.GetField(4 + s);

    const int wanted = 4 + m_nSamples;
    std::int64_t line = 1;
    std::int64_t firstShortLine = 0;
    while (reader.ReadLine()) {
        ++line;
        if (reader.FieldView(0).empty())
            break; // end-of-data line
        if (reader.GetFieldCount() < wanted) {
            if (m_nShortLines++ == 0)
                firstShortLine = line;
        }
        AppendProbe().ReadFields(reader);
        ++m_nProbes;
    }
    if (reader.ReadFailed()) {
        // A partly read table is never reported as loaded.
        FreeProbes();
        m_loadError = ELoadError::ReadError;
        reader.Close();
        return false;
    }
    reader.Close();
    if (m_nShortLines > 0) {
        SLoadWarning& w = m_warnings.emplace_back();
        w.kind = ELoadWarning::ShortLines;
        w.count = m_nShortLines;
        w.line = firstShortLine;
    }
    return true;
}

bool CProbeTable::WriteStepFile(const std::string& path, bool penetrance) const {
    CTableWriter writer;
    if (!writer.Open(path))
        return false;
    return WriteStepFile(writer, penetrance) && writer.Commit();
}

bool CProbeTable::WriteStepFile(CTableWriter& writer, bool penetrance) const {
    writer.WriteField("pID\tName\tChr\tPos");
    for (const std::string& name : m_sampleNames)
        writer.WriteField(name);
    if (penetrance)
        writer.WriteField("#Amp\t#Del");
    writer.EndLine();
    for (int i = 0; i < m_nProbes && !writer.Failed(); ++i) {
        const CProbe& probe = *m_probes[static_cast<size_t>(i)];
        writer.WriteField(probe.m_strID);
        writer.WriteField(probe.m_strName);
        writer.WriteInt(probe.m_nChr);
        writer.WriteInt(probe.m_nPos);
        int amp = 0;
        int del = 0;
        for (int s = 0; s < m_nSamples; ++s) {
            const float v = probe.m_values[static_cast<size_t>(s)];
            if (v > 0.0f)
                ++amp;
            if (v < 0.0f)
                ++del;
            writer.WriteFloat(v);
        }
        if (penetrance) {
            writer.WriteInt(amp);
            writer.WriteInt(del);
        }
        writer.EndLine();
    }
    return writer.Finish();
}
