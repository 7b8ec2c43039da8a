// Converts a WOFF 1.0 font back into the plain sfnt (TrueType or OpenType)
// file it was made from, so that the build can embed a font that is only
// published as WOFF.
//
//   woff2ttf INPUT.woff OUTPUT.ttf
//
// A WOFF 1.0 file is a header, a table directory and the sfnt's tables, each
// zlib-compressed unless that did not make it smaller. The tool rebuilds the
// sfnt header and table directory, lays the tables out in their original
// order on 4-byte boundaries with zero padding, checks every table against the
// checksum the WOFF file recorded for it and recomputes the font's
// checkSumAdjustment. Anything malformed is an error: exit status 1 and a
// message on stderr, and no output file is written.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>
#include <zlib.h>

namespace
{
using Bytes = std::vector<std::uint8_t>;

struct Error : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

std::uint32_t read16 (const Bytes& b, std::size_t at)
{
    if (at + 2 > b.size())
        throw Error ("truncated file");

    return (std::uint32_t (b[at]) << 8) | b[at + 1];
}

std::uint32_t read32 (const Bytes& b, std::size_t at)
{
    if (at + 4 > b.size())
        throw Error ("truncated file");

    return (std::uint32_t (b[at]) << 24) | (std::uint32_t (b[at + 1]) << 16)
           | (std::uint32_t (b[at + 2]) << 8) | b[at + 3];
}

void write16 (Bytes& b, std::size_t at, std::uint32_t v)
{
    b[at] = std::uint8_t (v >> 8);
    b[at + 1] = std::uint8_t (v);
}

void write32 (Bytes& b, std::size_t at, std::uint32_t v)
{
    b[at] = std::uint8_t (v >> 24);
    b[at + 1] = std::uint8_t (v >> 16);
    b[at + 2] = std::uint8_t (v >> 8);
    b[at + 3] = std::uint8_t (v);
}

std::size_t padded (std::size_t n) { return (n + 3) & ~std::size_t (3); }

// The sfnt checksum: the sum of big-endian 32-bit words, the last one
// padded with zeros.
std::uint32_t checksum (const std::uint8_t* data, std::size_t size)
{
    std::uint32_t sum = 0;

    for (std::size_t i = 0; i < size; i += 4)
    {
        std::uint8_t word[4] = {};
        std::memcpy (word, data + i, std::min<std::size_t> (4, size - i));
        sum += (std::uint32_t (word[0]) << 24) | (std::uint32_t (word[1]) << 16)
               | (std::uint32_t (word[2]) << 8) | word[3];
    }

    return sum;
}

std::string tagName (std::uint32_t tag)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s += char ((tag >> shift) & 0xff);
    return "'" + s + "'";
}

struct Table
{
    std::uint32_t tag = 0, woffOffset = 0, compLength = 0, origLength = 0, origChecksum = 0;
    Bytes data;
    std::size_t sfntOffset = 0;
};

Bytes convert (const Bytes& woff)
{
    if (woff.size() < 44 || read32 (woff, 0) != 0x774f4646) // "wOFF"
        throw Error ("not a WOFF 1.0 file (no 'wOFF' signature)");

    const auto flavor = read32 (woff, 4);
    const auto length = read32 (woff, 8);
    const auto numTables = read16 (woff, 12);

    if (length != woff.size())
        throw Error ("the header gives a length of " + std::to_string (length) + " bytes, the file has " + std::to_string (woff.size()));
    if (read16 (woff, 14) != 0)
        throw Error ("the header's reserved field is not zero");
    if (numTables == 0)
        throw Error ("the font has no tables");

    std::vector<Table> tables (numTables);

    for (std::size_t i = 0; i < numTables; ++i)
    {
        const std::size_t entry = 44 + 20 * i;
        auto& t = tables[i];
        t.tag = read32 (woff, entry);
        t.woffOffset = read32 (woff, entry + 4);
        t.compLength = read32 (woff, entry + 8);
        t.origLength = read32 (woff, entry + 12);
        t.origChecksum = read32 (woff, entry + 16);

        const auto name = tagName (t.tag);

        if (i > 0 && t.tag <= tables[i - 1].tag)
            throw Error ("the table directory is not sorted by tag at " + name);
        if (std::uint64_t (t.woffOffset) + t.compLength > woff.size())
            throw Error ("table " + name + " runs past the end of the file");
        if (t.compLength > t.origLength)
            throw Error ("table " + name + " is stored larger than its original length");

        if (t.compLength == t.origLength)
        {
            t.data.assign (woff.begin() + t.woffOffset, woff.begin() + t.woffOffset + t.compLength);
        }
        else
        {
            t.data.resize (t.origLength);
            auto destLength = uLongf (t.origLength);
            if (uncompress (t.data.data(), &destLength, woff.data() + t.woffOffset, t.compLength) != Z_OK
                || destLength != t.origLength)
                throw Error ("table " + name + " does not decompress to its original length");
        }

        // The head table's checksum is taken with its checkSumAdjustment
        // zeroed; the adjustment is recomputed for the whole file below.
        if (t.tag == 0x68656164) // "head"
        {
            if (t.data.size() < 54)
                throw Error ("the 'head' table is too short");
            write32 (t.data, 8, 0);
        }

        if (checksum (t.data.data(), t.data.size()) != t.origChecksum)
            throw Error ("table " + name + " does not match its recorded checksum");
    }

    // The tables go back in the order they were stored in, which is
    // their order in the original file.
    std::vector<Table*> byPosition;
    for (auto& t : tables)
        byPosition.push_back (&t);
    std::stable_sort (byPosition.begin(), byPosition.end(), [] (const Table* a, const Table* b)
                      { return a->woffOffset < b->woffOffset; });

    std::size_t size = 12 + 16 * std::size_t (numTables);
    for (auto* t : byPosition)
    {
        t->sfntOffset = size;
        size += padded (t->data.size());
    }

    Bytes sfnt (size, 0);

    std::uint32_t entrySelector = 0;
    while ((2u << entrySelector) <= numTables)
        ++entrySelector;
    const std::uint32_t searchRange = (1u << entrySelector) * 16;

    write32 (sfnt, 0, flavor);
    write16 (sfnt, 4, numTables);
    write16 (sfnt, 6, searchRange);
    write16 (sfnt, 8, entrySelector);
    write16 (sfnt, 10, numTables * 16 - searchRange);

    std::size_t headOffset = 0;

    for (std::size_t i = 0; i < numTables; ++i)
    {
        const auto& t = tables[i];
        const std::size_t entry = 12 + 16 * i;
        write32 (sfnt, entry, t.tag);
        write32 (sfnt, entry + 4, t.origChecksum);
        write32 (sfnt, entry + 8, std::uint32_t (t.sfntOffset));
        write32 (sfnt, entry + 12, t.origLength);
        std::copy (t.data.begin(), t.data.end(), sfnt.begin() + std::ptrdiff_t (t.sfntOffset));

        if (t.tag == 0x68656164)
            headOffset = t.sfntOffset;
    }

    if (headOffset != 0)
        write32 (sfnt, headOffset + 8, 0xb1b0afbau - checksum (sfnt.data(), sfnt.size()));

    return sfnt;
}

Bytes readFile (const char* path)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        throw Error (std::string ("cannot open ") + path);

    return Bytes (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}

void writeFile (const char* path, const Bytes& data)
{
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (data.data()), std::streamsize (data.size()));
    out.close();

    if (! out)
    {
        std::remove (path);
        throw Error (std::string ("cannot write ") + path);
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: woff2ttf INPUT.woff OUTPUT.ttf\n");
        return 2;
    }

    try
    {
        writeFile (argv[2], convert (readFile (argv[1])));
    }
    catch (const Error& e)
    {
        std::fprintf (stderr, "woff2ttf: %s: %s\n", argv[1], e.what());
        return 1;
    }

    return 0;
}
