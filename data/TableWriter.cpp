#include "data/TableWriter.h"

CTableWriter::CTableWriter() = default;

// Destroyed before Commit, the output abandons what was written.
CTableWriter::~CTableWriter() = default;

bool CTableWriter::Open(const std::string& path, std::string* reason) {
    if (!m_file.Open(path, reason))
        return false;
    m_bAtLineStart = true;
    return true;
}

void CTableWriter::Open(std::unique_ptr<CByteSink> sink) {
    m_file.Open(std::move(sink));
    m_bAtLineStart = true;
}

void CTableWriter::WriteLine(std::string_view text) {
    m_file.Write(text);
    m_file.Put('\n');
    m_bAtLineStart = true;
}

void CTableWriter::WriteField(std::string_view text) {
    Separate();
    m_file.Write(text);
}

void CTableWriter::WriteInt(int value) {
    Separate();
    char* p = m_file.Reserve(12);
    m_file.Commit(FormatInt(p, value));
}

void CTableWriter::WriteFloat(float value) {
    Separate();
    char* p = m_file.Reserve(330);
    m_file.Commit(FormatFixed(p, static_cast<double>(value)));
}

void CTableWriter::WriteDouble(double value) {
    Separate();
    char* p = m_file.Reserve(330);
    m_file.Commit(FormatFixed(p, value));
}

bool CTableWriter::Finish() {
    return m_file.Finish();
}

bool CTableWriter::Commit() {
    return m_file.Publish();
}
