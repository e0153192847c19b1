#include "data/TextFile.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {
constexpr size_t kInputBufferSize = 1 << 20;
constexpr size_t kOutputBufferSize = 1 << 16;
// Room past the longest line for its terminator (a run of CRs and an LF).
constexpr size_t kTerminatorRoom = 4096;
} // namespace

CLineInput::CLineInput() = default;

CLineInput::~CLineInput() {
    Close();
}

bool CLineInput::Open(const std::string& path) {
    Close();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return false;
    m_pFile = f;
    m_buffer.resize(std::min(kInputBufferSize, m_nMaxLine + kTerminatorRoom));
    m_nPos = 0;
    m_nEnd = 0;
    m_bEof = false;
    m_bFailed = false;
    m_bTooLong = false;
    return true;
}

void CLineInput::Close() {
    if (m_pFile != nullptr) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
}

bool CLineInput::Fill() {
    if (m_bEof || m_pFile == nullptr)
        return false;
    if (m_nPos > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_nPos, m_nEnd - m_nPos);
        m_nEnd -= m_nPos;
        m_nPos = 0;
    }
    if (m_nEnd == m_buffer.size()) {
        // The buffer holds one unfinished line. It grows up to the longest
        // line and its terminator, and no further.
        if (m_nEnd >= m_nMaxLine + kTerminatorRoom) {
            m_bTooLong = true;
            m_bFailed = true;
            return false;
        }
        m_buffer.resize(std::min(m_buffer.size() * 2, m_nMaxLine + kTerminatorRoom));
    }
    const size_t got = std::fread(m_buffer.data() + m_nEnd, 1, m_buffer.size() - m_nEnd, m_pFile);
    m_nEnd += got;
    if (got == 0) {
        if (std::ferror(m_pFile))
            m_bFailed = true;
        m_bEof = true;
        return false;
    }
    return true;
}

bool CLineInput::ReadLine(std::string& line) {
    if (m_pFile == nullptr || m_bFailed)
        return false;
    size_t scanFrom = m_nPos;
    for (;;) {
        const char* base = m_buffer.data();
        const char* p = base + scanFrom;
        const char* stop = base + m_nEnd;
        // Find the first CR or LF: memchr for LF is fast, then look for a CR
        // before it.
        const char* lf =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(stop - p)));
        const char* limit = lf != nullptr ? lf : stop;
        const char* cr =
            static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(limit - p)));
        const char* term = cr != nullptr ? cr : lf;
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

CByteSink::~CByteSink() = default;

CFileSink::~CFileSink() {
    Close();
}

bool CFileSink::Open(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    // Our own buffer sits in front of this one.
    std::setvbuf(f, nullptr, _IONBF, 0);
    m_pFile = f;
    return true;
}

bool CFileSink::Write(const char* data, size_t size) {
    if (m_pFile == nullptr)
        return false;
    return std::fwrite(data, 1, size, m_pFile) == size;
}

bool CFileSink::Close() {
    if (m_pFile == nullptr)
        return true;
    const bool ok = std::fclose(m_pFile) == 0;
    m_pFile = nullptr;
    return ok;
}

CBufferedOutput::CBufferedOutput() = default;

CBufferedOutput::~CBufferedOutput() {
    Close();
}

bool CBufferedOutput::Open(const std::string& path) {
    auto sink = std::make_unique<CFileSink>();
    if (!sink->Open(path))
        return false;
    Open(std::move(sink));
    return true;
}

void CBufferedOutput::Open(std::unique_ptr<CByteSink> sink) {
    m_pSink = std::move(sink);
    m_buffer.resize(kOutputBufferSize);
    m_nUsed = 0;
    m_bFailed = false;
}

char* CBufferedOutput::Reserve(size_t n) {
    if (m_buffer.size() - m_nUsed < n) {
        Flush();
        if (m_buffer.size() < n)
            m_buffer.resize(n);
    }
    return m_buffer.data() + m_nUsed;
}

void CBufferedOutput::WriteSlow(std::string_view text) {
    Flush();
    if (text.size() >= m_buffer.size()) {
        if (m_pSink != nullptr && !m_bFailed && !m_pSink->Write(text.data(), text.size()))
            m_bFailed = true;
        return;
    }
    text.copy(m_buffer.data(), text.size());
    m_nUsed = text.size();
}

void CBufferedOutput::Flush() {
    if (m_nUsed == 0)
        return;
    // After a failure nothing more is written: the file is already incomplete.
    if (m_pSink != nullptr && !m_bFailed && !m_pSink->Write(m_buffer.data(), m_nUsed))
        m_bFailed = true;
    m_nUsed = 0;
}

bool CBufferedOutput::Close() {
    if (m_pSink == nullptr)
        return !m_bFailed;
    Flush();
    if (!m_pSink->Close())
        m_bFailed = true;
    m_pSink.reset();
    return !m_bFailed;
}

size_t FormatInt(char* buf, int value) {
    const auto r = std::to_chars(buf, buf + 12, value);
    return static_cast<size_t>(r.ptr - buf);
}

size_t FormatFixed(char* buf, double value) {
    const auto r = std::to_chars(buf, buf + 330, value, std::chars_format::fixed, 6);
    return static_cast<size_t>(r.ptr - buf);
}

std::string FormatIntText(int value) {
    char buf[12];
    return std::string(buf, FormatInt(buf, value));
}

std::string FormatFixedText(double value) {
    char buf[330];
    return std::string(buf, FormatFixed(buf, value));
}
