#include "load/TableReader.h"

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

bool CTableReader::OpenMarked(const std::string& path) {
    m_strPath = path;
    if (!m_file.Open(path))
        return false;
    m_file.Mark();
    m_bInQuote = false;
    return ReadLine();
}

bool CTableReader::Rewind() {
    if (!m_file.RewindToMark())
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
// of a line opens no quoted field, but closes one that is open, as any piece
// does (a last field "a<TAB>b" is one field). Every line starts outside quotes: a quote
// that is still open when the line ends was a stray one (a name such as
// "5' flank), and the line is cut at every delimiter instead, as if it held no
// double quote, so that it cannot swallow the fields after it.
// (Long: the per-line split of quoted fields, kept whole for speed.)
void CTableReader::SplitLine(std::string_view text) {
    if (text.data() != m_strLine.data())
        m_strLine.assign(text);
    const std::string_view line = m_strLine;
    m_joined.clear();
    m_bInQuote = false;
    m_nOpenQuoteField = -1;
    const bool single = m_strDelimiters.size() == 1;
    const char delimiter = single ? m_strDelimiters[0] : '\0';
    auto nextCut = [&](size_t pos) -> size_t {
        if (!single)
            return line.find_first_of(m_strDelimiters, pos);
        const void* hit = std::memchr(line.data() + pos, delimiter, line.size() - pos);
        return hit != nullptr ? static_cast<size_t>(static_cast<const char*>(hit) - line.data())
                              : std::string_view::npos;
    };
    size_t i = 0;
    size_t pos = 0;
    // Where the piece that opened the quote still open begins.
    size_t openedAt = 0;
    for (;;) {
        const size_t cut = nextCut(pos);
        if (cut == std::string_view::npos)
            break;
        const std::string_view piece = line.substr(pos, cut - pos);
        if (i + 1 >= m_fields.size())
            m_fields.resize(m_fields.size() * 2);
        if (!piece.empty() && piece.front() == '"') {
            m_fields[i] = piece;
            m_bInQuote = true;
            openedAt = pos;
        } else if (m_bInQuote) {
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
        pos = cut + 1;
        if (!m_fields[i].empty() && m_fields[i].back() == '"')
            m_bInQuote = false;
        ++i;
    }
    if (m_bInQuote) {
        // The last piece closes the open field when it ends with a quote.
        const std::string_view last = line.substr(pos);
        if (!last.empty() && last.back() == '"') {
            --i;
            const std::string_view before = m_fields[i];
            if (single) {
                m_fields[i] = std::string_view(before.data(), before.size() + 1 + last.size());
            } else {
                std::string joined(before);
                joined += m_strDelimiters;
                joined += last;
                m_fields[i] = m_joined.emplace_back(std::move(joined));
            }
            m_bInQuote = false;
            m_nFields = static_cast<int>(i + 1);
            return;
        }
    }
    if (m_bInQuote) {
        // A stray quote: the line again, cut at every delimiter.
        m_bInQuote = false;
        m_joined.clear();
        i = 0;
        pos = 0;
        for (size_t cut = nextCut(0); cut != std::string_view::npos; cut = nextCut(pos)) {
            if (i + 1 >= m_fields.size())
                m_fields.resize(m_fields.size() * 2);
            if (pos == openedAt)
                m_nOpenQuoteField = static_cast<int>(i);
            m_fields[i++] = line.substr(pos, cut - pos);
            pos = cut + 1;
        }
    }
    if (i >= m_fields.size())
        m_fields.resize(m_fields.size() * 2);
    m_fields[i] = line.substr(pos);
    m_nFields = static_cast<int>(i + 1);
}
