#include "load/LineInput.h"

#include <algorithm>

namespace {
// Room past the longest line for its terminator (a run of CRs and an LF).
constexpr size_t kTerminatorRoom = 4096;
} // namespace

CLineInput::CLineInput() = default;

CLineInput::~CLineInput() {
    Close();
}

bool CLineInput::Open(const std::string& path) {
    Close();
    m_pSource = OpenByteSource(path);
    if (m_pSource == nullptr)
        return false;
    m_buffer.resize(std::min(m_nFirstRead, m_nMaxLine + kTerminatorRoom));
    m_nBufferOffset = 0;
    m_nPos = 0;
    m_nMark = kNoMark;
    m_nEnd = 0;
    m_bEof = false;
    m_bFailed = false;
    m_bTooLong = false;
    return true;
}

void CLineInput::Close() {
    m_pSource.reset();
}

bool CLineInput::Seek(std::int64_t offset) {
    if (m_pSource == nullptr || m_bFailed)
        return false;
    m_nBufferOffset = offset;
    m_nPos = 0;
    m_nMark = kNoMark;
    m_nEnd = 0;
    m_bEof = false;
    if (!m_pSource->Seek(offset)) {
        m_bFailed = true;
        return false;
    }
    return true;
}

int CLineInput::Descriptor() const {
    return m_pSource != nullptr ? m_pSource->Descriptor() : -1;
}

CByteSource* CLineInput::TakeBuffered(std::string& bytes) {
    bytes.assign(m_buffer.data() + m_nPos, m_buffer.data() + m_nEnd);
    m_nBufferOffset += static_cast<std::int64_t>(m_nEnd);
    m_nPos = 0;
    m_nMark = kNoMark;
    m_nEnd = 0;
    return m_bEof ? nullptr : m_pSource.get();
}

void CLineInput::PutBack(std::string_view bytes, std::int64_t offset) {
    if (m_buffer.size() < bytes.size())
        m_buffer.resize(bytes.size());
    bytes.copy(m_buffer.data(), bytes.size());
    m_nBufferOffset = offset;
    m_nPos = 0;
    m_nMark = kNoMark;
    m_nEnd = bytes.size();
}

bool CLineInput::Fill() {
    if (m_bEof || m_pSource == nullptr)
        return false;
    // The bytes before the place reached (before the mark, where there is
    // one) are let go.
    const size_t keep = m_nMark != kNoMark ? m_nMark : m_nPos;
    if (keep > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + keep, m_nEnd - keep);
        m_nBufferOffset += static_cast<std::int64_t>(keep);
        m_nEnd -= keep;
        m_nPos -= keep;
        if (m_nMark != kNoMark)
            m_nMark = 0;
    }
    if (m_nEnd == m_buffer.size()) {
        // The buffer holds one unfinished line (after the marked lines, if
        // any). It grows up to the longest line and its terminator, and no
        // further.
        const size_t most = m_nPos + m_nMaxLine + kTerminatorRoom;
        if (m_nEnd >= most) {
            m_bTooLong = true;
            m_bFailed = true;
            return false;
        }
        m_buffer.resize(std::min(m_buffer.size() * 2, most));
    }
    const std::int64_t got = m_pSource->Read(m_buffer.data() + m_nEnd, m_buffer.size() - m_nEnd);
    if (got <= 0) {
        if (got < 0)
            m_bFailed = true;
        m_bEof = true;
        return false;
    }
    m_nEnd += static_cast<size_t>(got);
    return true;
}

bool CLineInput::ReadLine(std::string& line) {
    if (m_pSource == nullptr || m_bFailed)
        return false;
    if (Tell() == 0) {
        // A UTF-8 byte-order mark before the first line is no part of it:
        // the header's first name would carry it and hide the format.
        while (m_nEnd < 3 && Fill()) {
        }
        if (m_bFailed)
            return false;
        if (m_nEnd >= 3 && std::memcmp(m_buffer.data(), "\xEF\xBB\xBF", 3) == 0)
            m_nPos = 3;
    }
    size_t scanFrom = m_nPos;
    for (;;) {
        const char* base = m_buffer.data();
        const char* p = base + scanFrom;
        const char* stop = base + m_nEnd;
        const char* term = FindLineBreak(p, stop);
        if (term != nullptr) {
            // After a CR, the bytes up to the next non-CR decide: an LF there
            // makes the whole run one terminator, anything else a lone CR.
            const char* after = term + 1;
            if (*term == '\r') {
                while (after < stop && *after == '\r')
                    ++after;
                if (after == stop && !m_bEof) {
                    // The run reaches the end of the buffer: read on and
                    // look again.
                    const size_t offset = static_cast<size_t>(term - base) - m_nPos;
                    if (Fill()) {
                        scanFrom = m_nPos + offset;
                        continue;
                    }
                    if (m_bFailed)
                        return false;
                    base = m_buffer.data();
                    term = base + m_nPos + offset;
                    stop = base + m_nEnd;
                    after = stop;
                }
                after = after < stop && *after == '\n' ? after + 1 : term + 1;
            }
            if (static_cast<size_t>(term - (base + m_nPos)) > m_nMaxLine) {
                m_bTooLong = true;
                m_bFailed = true;
                return false;
            }
            line.assign(base + m_nPos, term);
            m_nPos = static_cast<size_t>(after - base);
            return true;
        }
        const size_t scanned = m_nEnd - m_nPos;
        if (scanned > m_nMaxLine) {
            m_bTooLong = true;
            m_bFailed = true;
            return false;
        }
        if (!Fill()) {
            if (m_bFailed)
                return false;
            if (m_nEnd > m_nPos) {
                line.assign(m_buffer.data() + m_nPos, m_buffer.data() + m_nEnd);
                m_nPos = m_nEnd;
                return true;
            }
            return false;
        }
        scanFrom = m_nPos + scanned;
    }
}
