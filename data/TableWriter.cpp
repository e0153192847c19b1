#include "data/TableWriter.h"

CTableWriter::CTableWriter() = default;

CTableWriter::~CTableWriter() {
    m_file.Close();
}

bool CTableWriter::Open(const std::string& path) {
    if (!m_file.Open(path))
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

bool CTableWriter::Close() {
    return m_file.Close();
}
