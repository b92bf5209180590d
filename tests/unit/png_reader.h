// Reads the PNG files a browser writes (8-bit RGB or RGBA, not interlaced)
// into RGB pixels, so that tests can look at what was drawn. Throws
// std::runtime_error on anything else.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace png_reader {

// A decoded picture; width and height come from the PNG header, and rgb is filled by read_png with
// exactly width * height * 3 bytes.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes per pixel, rows top to bottom

    // Returns a pointer to the red byte of pixel (x, y), with green and blue following; with width
    // 4, pixel (1, 2) starts at (2 * 4 + 1) * 3 = 27. The bounds are not checked.
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

namespace detail {

// Reads a byte stream as bits, least significant bit first, as deflate requires; buffer holds the
// count bits already fetched but not yet consumed.
struct Bits {
    const std::vector<uint8_t>& in;
    size_t pos = 0;
    uint32_t buffer = 0;
    int count = 0;

    // Returns the next need bits as an integer, first bit in the lowest place, fetching whole
    // bytes only as needed. If 3 bits are held and need is 5, one byte is shifted in above them,
    // the low 5 of the 11 bits are returned and 6 stay in buffer.
    int take(int need) {
        uint64_t value = buffer;
        while (count < need) {
            if (pos >= in.size()) throw std::runtime_error("deflate data ends early");
            value |= uint64_t{in[pos++]} << count;
            count += 8;
        }
        buffer = static_cast<uint32_t>(value >> need);
        count -= need;
        return static_cast<int>(value & ((uint64_t{1} << need) - 1));
    }
};

// Canonical Huffman table built from per-symbol code lengths (0 means unused): count holds how
// many codes have each length, and symbol lists the symbols sorted by length, then by value.
struct Huffman {
    std::vector<int> count, symbol;
    Huffman(const int* length, int n) : count(16, 0), symbol(static_cast<size_t>(n), 0) {
        for (int s = 0; s < n; s++) count[static_cast<size_t>(length[s])]++;
        std::vector<int> offset(16, 0);
        // offset[len] is where the symbols of length len begin in symbol; zero-length symbols are
        // never placed.
        for (int len = 1; len < 15; len++) offset[static_cast<size_t>(len) + 1] = offset[static_cast<size_t>(len)] + count[static_cast<size_t>(len)];
        for (int s = 0; s < n; s++)
            if (length[s] != 0) symbol[static_cast<size_t>(offset[static_cast<size_t>(length[s])]++)] = s;
    }
    // Reads the code one bit at a time, most significant first. first is the smallest code of the
    // current length and index is where that length's symbols begin. With lengths {2,1,3,3}, bits
    // 1,0 give code 2, the first length-2 code, so the result is symbol[1], which is 0.
    int decode(Bits& bits) const {
        int code = 0, first = 0, index = 0;
        for (int len = 1; len < 16; len++) {
            code |= bits.take(1);
            int n = count[static_cast<size_t>(len)];
            if (code - n < first) return symbol[static_cast<size_t>(index + (code - first))];
            index += n;
            first = (first + n) << 1;
            code <<= 1;
        }
        throw std::runtime_error("bad Huffman code");
    }
};

// Decodes literal/length and distance symbols until the end-of-block symbol 256. Literals go
// straight to out; a length symbol plus a distance copies earlier output. LBASE and DBASE give
// base values, and LEXT and DEXT give how many extra bits to add.
inline void inflate_codes(Bits& bits, std::vector<uint8_t>& out, const Huffman& lengths, const Huffman& distances) {
    static const int LBASE[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const int LEXT[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const int DBASE[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const int DEXT[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    for (;;) {
        int sym = lengths.decode(bits);
        if (sym < 256) {
            out.push_back(static_cast<uint8_t>(sym));
            continue;
        }
        if (sym == 256) return;
        sym -= 257;
        if (sym >= 29) throw std::runtime_error("bad length code");
        int len = LBASE[sym] + bits.take(LEXT[sym]);
        int dsym = distances.decode(bits);
        if (dsym >= 30) throw std::runtime_error("bad distance code");
        size_t dist = static_cast<size_t>(DBASE[dsym] + bits.take(DEXT[dsym]));
        if (dist > out.size()) throw std::runtime_error("distance too far back");
        // The copy goes byte by byte and indexes again after each push_back. This keeps it correct
        // when the source overlaps the bytes being written (dist 1, len 4 repeats the last byte
        // four times) and when the vector reallocates.
        for (int i = 0; i < len; i++) out.push_back(out[out.size() - dist]);
    }
}

// A zlib stream (RFC 1950/1951), without checking its Adler-32.
inline std::vector<uint8_t> inflate_zlib(const std::vector<uint8_t>& in) {
    // Starts at byte 2 to skip the two-byte zlib header.
    Bits bits{in, 2};
    std::vector<uint8_t> out;
    int last = 0;
    while (!last) {
        last = bits.take(1);
        int type = bits.take(2);
        if (type == 0) {
            // Stored blocks begin on a byte boundary, so leftover bits of the current byte are
            // dropped.
            bits.buffer = 0;
            bits.count = 0;
            if (bits.pos + 4 > in.size()) throw std::runtime_error("stored block ends early");
            // The four bytes hold a little-endian length followed by its complement; only the
            // length is used.
            size_t len = in[bits.pos] | (in[bits.pos + 1] << 8);
            bits.pos += 4;
            if (bits.pos + len > in.size()) throw std::runtime_error("stored block ends early");
            out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(bits.pos),
                       in.begin() + static_cast<std::ptrdiff_t>(bits.pos + len));
            bits.pos += len;
        } else if (type == 1) {
            int lengths[288 + 30];
            // The fixed code lengths for blocks of type 1; all 30 distance codes have length 5.
            for (int s = 0; s < 288; s++) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
            for (int s = 0; s < 30; s++) lengths[288 + s] = 5;
            inflate_codes(bits, out, Huffman(lengths, 288), Huffman(lengths + 288, 30));
        } else if (type == 2) {
            static const int ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
            // The header gives up to 288 literal/length lengths and 32 distance lengths, so
            // lengths needs 320 entries. ncode lengths for the code-length alphabet then follow,
            // in ORDER, and any not sent stay zero.
            int nlen = bits.take(5) + 257, ndist = bits.take(5) + 1, ncode = bits.take(4) + 4;
            int lengths[320] = {};
            for (int i = 0; i < ncode; i++) lengths[ORDER[i]] = bits.take(3);
            Huffman code_lengths(lengths, 19);
            int index = 0;
            while (index < nlen + ndist) {
                int sym = code_lengths.decode(bits);
                if (sym < 16) {
                    lengths[index++] = sym;
                    continue;
                }
                // Symbol 16 repeats the previous length 3 to 6 times; 17 gives 3 to 10 zeros and
                // 18 gives 11 to 138 zeros.
                int value = 0, repeat;
                if (sym == 16) {
                    if (index == 0) throw std::runtime_error("repeat with no length");
                    value = lengths[index - 1];
                    repeat = 3 + bits.take(2);
                } else if (sym == 17) {
                    repeat = 3 + bits.take(3);
                } else {
                    repeat = 11 + bits.take(7);
                }
                if (index + repeat > nlen + ndist) throw std::runtime_error("too many lengths");
                while (repeat--) lengths[index++] = value;
            }
            inflate_codes(bits, out, Huffman(lengths, nlen), Huffman(lengths + nlen, ndist));
        } else {
            throw std::runtime_error("bad block type");
        }
    }
    return out;
}

// Reads a 32-bit unsigned value stored most significant byte first, as PNG stores it.
inline uint32_t big_endian(const std::vector<uint8_t>& d, size_t at) {
    return uint32_t{d[at]} << 24 | uint32_t{d[at + 1]} << 16 | uint32_t{d[at + 2]} << 8 | d[at + 3];
}

}  // namespace detail

// An unreadable file gives an empty buffer, so it fails the signature check. Each chunk is 4
// length bytes, a 4-byte type, the data and a 4-byte CRC, which is skipped without being checked.
inline Image read_png(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> d((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (d.size() < 8 || d[1] != 'P' || d[2] != 'N' || d[3] != 'G') throw std::runtime_error("not a PNG file");
    Image image;
    int channels = 0;
    std::vector<uint8_t> compressed;
    for (size_t at = 8; at + 8 <= d.size();) {
        uint32_t length = detail::big_endian(d, at);
        std::string type(d.begin() + static_cast<std::ptrdiff_t>(at + 4), d.begin() + static_cast<std::ptrdiff_t>(at + 8));
        size_t data = at + 8;
        if (data + length + 4 > d.size()) throw std::runtime_error("chunk ends early");
        if (type == "IHDR") {
            image.width = static_cast<int>(detail::big_endian(d, data));
            image.height = static_cast<int>(detail::big_endian(d, data + 4));
            int depth = d[data + 8], colour = d[data + 9], interlace = d[data + 12];
            if (depth != 8 || (colour != 2 && colour != 6) || interlace != 0)
                throw std::runtime_error("unsupported PNG form");
            channels = colour == 2 ? 3 : 4;
        } else if (type == "IDAT") {
            // Image data may be split across several IDAT chunks; they form one zlib stream only
            // once joined.
            compressed.insert(compressed.end(), d.begin() + static_cast<std::ptrdiff_t>(data),
                              d.begin() + static_cast<std::ptrdiff_t>(data + length));
        } else if (type == "IEND") {
            break;
        }
        at = data + length + 4;
    }
    if (channels == 0) throw std::runtime_error("no IHDR chunk");
    std::vector<uint8_t> raw = detail::inflate_zlib(compressed);
    size_t stride = static_cast<size_t>(image.width) * channels;
    // Each row is a filter-type byte followed by stride bytes.
    if (raw.size() < (stride + 1) * image.height) throw std::runtime_error("image data ends early");
    // prior starts as zeros, so filters that look at the row above see zero on the first row.
    std::vector<uint8_t> prior(stride, 0), row(stride);
    image.rgb.reserve(static_cast<size_t>(image.width) * image.height * 3);
    for (int y = 0; y < image.height; y++) {
        const uint8_t* line = &raw[y * (stride + 1)];
        int filter = line[0];
        for (size_t i = 0; i < stride; i++) {
            // a is the same channel one pixel left in the reconstructed row, b is the byte above
            // and c is the byte above-left; each is zero beyond the edge.
            int a = i >= static_cast<size_t>(channels) ? row[i - channels] : 0;
            int b = prior[i];
            int c = i >= static_cast<size_t>(channels) ? prior[i - channels] : 0;
            int x = line[i + 1], predicted = 0;
            switch (filter) {
            case 0: break;
            case 1: predicted = a; break;
            case 2: predicted = b; break;
            case 3: predicted = (a + b) / 2; break;
            case 4: {
                // Paeth predictor: it picks whichever of a, b or c is nearest to a + b - c, with
                // ties going to a, then b. For a=10, b=20, c=15, p is 15 and c wins.
                int p = a + b - c, pa = p > a ? p - a : a - p, pb = p > b ? p - b : b - p, pc = p > c ? p - c : c - p;
                predicted = (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
                break;
            }
            default: throw std::runtime_error("bad filter");
            }
            // The sum wraps modulo 256, undoing the encoder's subtraction.
            row[i] = static_cast<uint8_t>(x + predicted);
        }
        for (int px = 0; px < image.width; px++)
            for (int k = 0; k < 3; k++) image.rgb.push_back(row[static_cast<size_t>(px) * channels + k]);
        prior = row;
    }
    return image;
}

}  // namespace png_reader
