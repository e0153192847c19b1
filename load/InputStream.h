// The bytes of an input file, read in order: straight from the file, or
// decompressed on the way when the file is gzip-compressed. Every reader of
// input files sits on this layer, so that each format is read from a
// compressed file exactly as from the plain one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// A source of bytes read front to back. Nothing here throws.
class CByteSource {
public:
    virtual ~CByteSource();

    // Reads up to size bytes into to: the count read, 0 at the end, -1 on an
    // error (Damaged() tells whether compressed data were at fault).
    virtual std::int64_t Read(char* to, size_t size) = 0;
    // The descriptor of a plain file, for reads at given offsets that leave
    // this source's position alone; -1 when the bytes are decompressed.
    virtual int Descriptor() const { return -1; }
    // Goes on reading at offset (a plain file only); false when it cannot.
    virtual bool Seek(std::int64_t /*offset*/) { return false; }
    // True when the bytes are decompressed from gzip.
    virtual bool Compressed() const { return false; }
    // True when reading stopped because the compressed data are damaged or
    // end before their end (a cut-off download).
    virtual bool Damaged() const { return false; }
    // When reading stopped at bytes after a gzip member that begin no member
    // (a member whose first bytes are damaged): their offset in the file;
    // -1 otherwise.
    virtual std::int64_t DamageOffset() const { return -1; }
    // The file's bytes taken so far (the compressed ones when decompressing),
    // for telling progress; -1 when unknown. Only for the thread that reads.
    virtual std::int64_t FileBytesRead() const = 0;
    // The size of the file, 0 when unknown.
    std::int64_t m_nFileSize = 0;
};

// True when the bytes begin like a gzip member (1F 8B). bgzip files are gzip
// members too.
bool IsGzipMagic(const char* bytes, size_t size);

// The inflate that decodes gzip input: "ISA-L" where the build found it
// (several times as fast), "zlib" otherwise. Both give the same bytes.
const char* GzipInflateName();

// Opens the file at path for reading ("-": the standard input, which may
// be a pipe): decompressed when it begins with the gzip mark (of one member
// or of many, as bgzip writes them), plain otherwise; the file name plays no
// part. Null when the file cannot be opened.
std::unique_ptr<CByteSource> OpenByteSource(const std::string& path);
