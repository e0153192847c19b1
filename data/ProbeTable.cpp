#include "data/ProbeTable.h"

#include "data/NumberReading.h"
#include "data/TableReader.h"
#include "data/TableWriter.h"

CProbe::CProbe(int sampleCount, const CTableReader& reader)
    : m_strID(reader.FieldView(0)), m_strName(reader.FieldView(1)),
      m_nPos(ReadPosition(reader.FieldView(3))), m_nChr(ReadInteger(reader.FieldView(2))) {
    const size_t n = sampleCount > 0 ? static_cast<size_t>(sampleCount) : 0;
    m_values.resize(n);
    m_valid.resize(n);
    for (size_t s = 0; s < n; ++s) {
        float value = 0.0f;
        const bool measured = ReadSampleValue(reader.FieldView(4 + static_cast<int>(s)), &value);
        m_valid[s] = measured ? 1 : 0;
        m_values[s] = measured ? value : 0.0f;
    }
}

CProbe::CProbe(int sampleCount)
    : m_values(static_cast<size_t>(sampleCount > 0 ? sampleCount : 0), 0.0f),
      m_valid(static_cast<size_t>(sampleCount > 0 ? sampleCount : 0), 0) {}

CProbe::CProbe(const CProbe& other) = default;

CProbe::~CProbe() = default;

CProbeTable::CProbeTable() = default;

CProbeTable::CProbeTable(const CProbeTable& other)
    : m_sampleNames(other.m_sampleNames), m_nProbes(other.m_nProbes),
      m_nSamples(other.m_nSamples) {
    m_probes.reserve(other.m_probes.size());
    for (const auto& probe : other.m_probes)
        m_probes.push_back(probe ? std::make_unique<CProbe>(*probe) : nullptr);
}

CProbeTable::~CProbeTable() = default;

bool CProbeTable::Load(const std::string& path) {
    CTableReader reader("\t");
    m_loadError = ELoadError::None;
    m_nShortLines = 0;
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
    while (reader.ReadLine()) {
        if (reader.FieldView(0).empty())
            break; // end-of-data line
        if (reader.GetFieldCount() < wanted)
            ++m_nShortLines;
        m_probes.push_back(std::make_unique<CProbe>(m_nSamples, reader));
        ++m_nProbes;
    }
    if (reader.ReadFailed()) {
        // A partly read table is never reported as loaded.
        m_probes.clear();
        m_probes.shrink_to_fit();
        m_nProbes = 0;
        m_loadError = ELoadError::ReadError;
        reader.Close();
        return false;
    }
    reader.Close();
    return true;
}

bool CProbeTable::WriteStepFile(const std::string& path, bool penetrance) const {
    CTableWriter writer;
    if (!writer.Open(path))
        return false;
    return WriteStepFile(writer, penetrance);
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
    return writer.Close();
}
