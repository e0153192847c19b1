// Delimited writer: tab-separated fields, lines ended by a single LF.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "data/FileSink.h"
#include "data/NumberFormat.h"

class CTableWriter {
public:
    CTableWriter();
    virtual ~CTableWriter();
    CTableWriter(const CTableWriter&) = delete;
    CTableWriter& operator=(const CTableWriter&) = delete;

    // Starts the file at path: written to a temporary file beside it and
    // published by Commit (see CFileSink). False, changing nothing, when it
    // cannot be created; *reason (when given) says why.
    bool Open(const std::string& path, std::string* reason = nullptr);
    // Writes to a given sink instead (used to inject failures in tests).
    void Open(std::unique_ptr<CByteSink> sink);

    // text and a line feed; never a tab before it.
    void WriteLine(std::string_view text);
    // A tab unless at the start of a line, then text.
    void WriteField(std::string_view text);
    // "%d" of value, as a field.
    void WriteInt(int value);
    // "%f" of value widened to double, as a field.
    void WriteFloat(float value);
    // "%f" of value, as a field.
    void WriteDouble(double value);
    // text as it stands: whole lines with their line feeds.
    void WriteText(std::string_view text) {
        m_file.Write(text);
        m_bAtLineStart = text.empty() ? m_bAtLineStart : text.back() == '\n';
    }
    // Ends the current line.
    void EndLine() { WriteLine({}); }

    // Writes out what is buffered and makes it durable, publishing nothing.
    // True when every byte since Open was written; false after any write
    // error (a full disk).
    bool Finish();
    // Finishes (unless done) and publishes the file under its name. True when
    // the whole file is in place. A writer destroyed without a successful
    // Commit leaves the destination as it was.
    bool Commit();
    // True when a write has failed so far.
    bool Failed() const { return m_file.Failed(); }
    // Why the file failed ("No space left on device"); empty when it has not.
    std::string Reason() const { return m_file.Reason(); }

private:
    void Separate() {
        if (!m_bAtLineStart)
            m_file.Put('\t');
        m_bAtLineStart = false;
    }

    CBufferedOutput m_file;
    bool m_bAtLineStart = true;
};
