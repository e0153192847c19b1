#include "data/TableReader.h"

#include <cstring>

CTableReader::CTableReader(std::string delimiters) : m_strDelimiters(std::move(delimiters)) {
    m_fields.resize(64);
}

CTableReader::~CTableReader() = default;

bool CTableReader::Open(const std::string& path) {
    m_strPath = path;
    if (!m_file.Open(path))
        return false;
    m_bInQuote = false;
    return ReadLine();
}

bool CTableReader::ReadLine() {
    if (!m_file.ReadLine(m_strLine))
        return false;
    SplitLine(m_strLine);
    return true;
}

void CTableReader::Close() {
    m_file.Close();
}

// Fields are cut at every delimiter. A piece that begins with a double quote
// opens a quoted field (the in-quote state); while it is open, following
// pieces are appended to it with the delimiter text between them, until a
// piece ends with a double quote. The quotes stay in the field. The last piece
// of a line takes no part in this, and the in-quote state carries over to the
// next line. A line that starts while the state is set keeps its first piece
// as field 0, as there is no field before it to append to.
void CTableReader::SplitLine(std::string_view text) {
    if (text.data() != m_strLine.data())
        m_strLine.assign(text);
    const std::string_view line = m_strLine;
    m_joined.clear();
    const bool single = m_strDelimiters.size() == 1;
    const char delimiter = single ? m_strDelimiters[0] : '\0';
    size_t i = 0;
    size_t pos = 0;
    for (;;) {
        size_t cut;
        if (single) {
            const void* hit = std::memchr(line.data() + pos, delimiter, line.size() - pos);
            cut = hit != nullptr ? static_cast<size_t>(static_cast<const char*>(hit) - line.data())
                                 : std::string_view::npos;
        } else {
            cut = line.find_first_of(m_strDelimiters, pos);
        }
        if (cut == std::string_view::npos)
            break;
        const std::string_view piece = line.substr(pos, cut - pos);
        pos = cut + 1;
        if (i + 1 >= m_fields.size())
            m_fields.resize(m_fields.size() * 2);
        if (!piece.empty() && piece.front() == '"') {
            m_fields[i] = piece;
            m_bInQuote = true;
        } else if (m_bInQuote && i > 0) {
            --i;
            const std::string_view before = m_fields[i];
            if (single) {
                // With one delimiter byte the joined field is the stretch of
                // the line from the field's start to the piece's end.
                m_fields[i] = std::string_view(before.data(), before.size() + 1 + piece.size());
            } else {
                std::string joined(before);
                joined += m_strDelimiters;
                joined += piece;
                m_fields[i] = m_joined.emplace_back(std::move(joined));
            }
        } else {
            m_fields[i] = piece;
        }
        if (!m_fields[i].empty() && m_fields[i].back() == '"')
            m_bInQuote = false;
        ++i;
    }
    if (i >= m_fields.size())
        m_fields.resize(m_fields.size() * 2);
    m_fields[i] = line.substr(pos);
    m_nFields = static_cast<int>(i + 1);
}
