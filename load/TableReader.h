// Delimited line reader: reads a text file line by line and cuts each line
// into fields, putting back together a double-quoted field that holds
// delimiters.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "load/LineInput.h"

class CTableReader {
public:
    // delimiters: the set of delimiter bytes (the program gives "\t").
    explicit CTableReader(std::string delimiters);
    virtual ~CTableReader();
    CTableReader(const CTableReader&) = delete;
    CTableReader& operator=(const CTableReader&) = delete;

    // Opens the file and reads and splits its first line. False when the file
    // cannot be opened (nothing changes), or holds no line, or the first read
    // fails (ReadFailed() then tells).
    bool Open(const std::string& path);

    // Opens path as Open does, keeping the lines read from its start until
    // DropMark (m_file), so that Rewind can read them again.
    bool OpenMarked(const std::string& path);
    // Back to the start of a file opened with OpenMarked, its first line
    // read and split again; false when the mark is gone.
    bool Rewind();
    // Reads and splits the next line. False at the end of the file or on a
    // read error; the fields of the line before stay as they were.
    bool ReadLine();

    // The number of fields of the current line (at least 1).
    int GetFieldCount() const { return m_nFields; }

    // Field index of the current line; the empty text for an index at or
    // past the field count.
    std::string GetField(int index) const { return std::string(FieldView(index)); }
    std::string_view FieldView(int index) const {
        if (index < 0 || index >= m_nFields)
            return {};
        return m_fields[static_cast<size_t>(index)];
    }

    // True when reading stopped on a read error rather than at the end.
    bool ReadFailed() const { return m_file.Failed(); }

    void Close();

    // Makes line the current line and cuts it into fields (see the .cpp for
    // the quote rules).
    void SplitLine(std::string_view line);

    // The field (0-based) of the current line where a double quote opened
    // that the line did not close, the line then being cut at every
    // delimiter; -1 when the line had no such quote.
    int OpenQuoteField() const { return m_nOpenQuoteField; }

    CLineInput m_file;
    std::string m_strPath;
    // Field i of the current line, a view into m_strLine (or, for a field
    // joined with a delimiter set of several bytes, into m_joined).
    std::vector<std::string_view> m_fields;
    std::string m_strLine;
    std::deque<std::string> m_joined;
    std::string m_strDelimiters;
    int m_nFields = 1;
    // The in-quote state while a line is split; every line starts outside
    // quotes, so it is clear between lines.
    bool m_bInQuote = false;
    int m_nOpenQuoteField = -1;
};
