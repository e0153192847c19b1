// Delimited writer: tab-separated fields, lines ended by a single LF.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "data/TextFile.h"

class CTableWriter {
public:
    CTableWriter();
    virtual ~CTableWriter();
    CTableWriter(const CTableWriter&) = delete;
    CTableWriter& operator=(const CTableWriter&) = delete;

    // Creates the file, or empties it when it exists. False, changing
    // nothing, when it cannot be opened.
    bool Open(const std::string& path);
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
    // Ends the current line.
    void EndLine() { WriteLine({}); }

    // Writes out what is buffered and closes the file. True when every byte
    // since Open reached the file; false after any write error (a full disk).
    bool Close();
    // True when a write has failed so far.
    bool Failed() const { return m_file.Failed(); }

    CBufferedOutput m_file;
    bool m_bAtLineStart = true;

private:
    void Separate() {
        if (!m_bAtLineStart)
            m_file.Put('\t');
        m_bAtLineStart = false;
    }
};
