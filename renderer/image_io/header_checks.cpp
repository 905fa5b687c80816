#include "renderer/image_io/header_checks.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

#include "renderer/memory/memory_budget.h"

namespace ostrel_render {
namespace {

// Unsigned integers of `bytes` bytes at `offset`, in the file's byte order;
// 0 past the end of `data`.
uint64_t Unsigned(const std::string& data, size_t offset, int bytes, bool big_endian) {
    if (offset + bytes > data.size()) return 0;
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        const uint64_t byte = static_cast<unsigned char>(data[offset + i]);
        value |= big_endian ? byte << (8 * (bytes - 1 - i)) : byte << (8 * i);
    }
    return value;
}

std::string Count(double bytes) { return std::to_string(static_cast<unsigned long long>(bytes)); }

Outcome Damaged(const std::string& path, const std::string& claim, const InputSource& source) {
    return Outcome::Usage("cannot read " + path + ": its header claims " + claim +
                          ", more than the file of " + Count(static_cast<double>(source.size())) +
                          " bytes holds; the file is damaged");
}

Outcome CutShort(const std::string& path, const std::string& what) {
    return Outcome::Usage("cannot read " + path + ": it ends before " + what +
                          "; the file is cut short");
}

// A zfile's header: its magic number, a 16-bit width and height, and two
// matrices of 16 floats.
constexpr uint64_t kZfileMagic = 0x2f0867ab;
constexpr uint64_t kZfileHeaderBytes = 4 + 2 + 2 + 2 * 16 * 4;

// The buffers a header makes the library allocate, before it is opened.
struct LibraryBuffers {
    double bytes = 0.0;
    std::string what;
};

// DPX: the user data is allocated and read whole while the file is opened;
// the header also records the file's whole size.
Outcome CheckDpx(const std::string& path, const InputSource& source, const std::string& header,
                 LibraryBuffers* buffers) {
    const bool big_endian = header.compare(0, 4, "SDPX") == 0;
    const uint64_t file_size = Unsigned(header, 16, 4, big_endian);
    const uint64_t user_data = Unsigned(header, 32, 4, big_endian);
    constexpr uint64_t kUndefined = 0xffffffffu;
    if (file_size != kUndefined && file_size > source.size()) {
        return CutShort(path, "the " + Count(static_cast<double>(file_size)) +
                                  " bytes that its header records");
    }
    if (user_data != kUndefined && user_data > source.size()) {
        return Damaged(path, Count(static_cast<double>(user_data)) + " bytes of user data", source);
    }
    if (user_data != kUndefined) {
        buffers->bytes = static_cast<double>(user_data);
        buffers->what = "its user data";
    }
    return Outcome::Ok();
}

// TIFF and BigTIFF: the first directory's size, samples and strip or tile
// layout. The library decodes a whole strip, or a whole row of tiles, at a
// time.
Outcome CheckTiff(const InputSource& source, const std::string& header, LibraryBuffers* buffers) {
    const bool big_endian = header[0] == 'M';
    const bool big_tiff = Unsigned(header, 2, 2, big_endian) == 43;
    const uint64_t directory =
        big_tiff ? Unsigned(header, 8, 8, big_endian) : Unsigned(header, 4, 4, big_endian);
    const int count_bytes = big_tiff ? 8 : 2;
    const int entry_bytes = big_tiff ? 20 : 12;
    const int inline_bytes = big_tiff ? 8 : 4;
    const std::string count_field = source.Peek(directory, count_bytes);
    // A directory too long to be real is left to the library to refuse.
    const uint64_t entries =
        std::min<uint64_t>(Unsigned(count_field, 0, count_bytes, big_endian), 4096);
    const std::string table = source.Peek(directory + count_bytes, entries * entry_bytes);

    double width = 0, height = 0, samples = 1, bits = 1;
    double rows_per_strip = -1, tile_width = 0, tile_height = 0;
    for (uint64_t entry = 0; entry < entries; ++entry) {
        const size_t at = entry * entry_bytes;
        if (at + entry_bytes > table.size()) break;
        const uint64_t tag = Unsigned(table, at, 2, big_endian);
        const uint64_t type = Unsigned(table, at + 2, 2, big_endian);
        const uint64_t count = Unsigned(table, at + 4, big_tiff ? 8 : 4, big_endian);
        const size_t field = at + 4 + (big_tiff ? 8 : 4);
        const int value_bytes = type == 3 ? 2 : type == 4 ? 4 : type == 16 ? 8 : 0;
        if (value_bytes == 0 || count == 0) continue;
        // The first value: in the entry when all of them fit there.
        uint64_t value = 0;
        if (count * value_bytes <= static_cast<uint64_t>(inline_bytes)) {
            value = Unsigned(table, field, value_bytes, big_endian);
        } else {
            const uint64_t offset = Unsigned(table, field, inline_bytes, big_endian);
            value = Unsigned(source.Peek(offset, value_bytes), 0, value_bytes, big_endian);
        }
        const double number = static_cast<double>(value);
        switch (tag) {
            case 256:
                width = number;
                break;
            case 257:
                height = number;
                break;
            case 258:
                bits = std::max(1.0, number);
                break;
            case 277:
                samples = std::max(1.0, number);
                break;
            case 278:
                rows_per_strip = number;
                break;
            case 322:
                tile_width = number;
                break;
            case 323:
                tile_height = number;
                break;
            default:
                break;
        }
    }
    const double sample_bytes = std::ceil(bits / 8.0) * samples;
    if (tile_width > 0 && tile_height > 0) {
        buffers->bytes = std::ceil(width / tile_width) * tile_width * tile_height * sample_bytes;
        buffers->what = "a row of its " + Count(tile_width) + "x" + Count(tile_height) + " tiles";
    } else {
        const double rows = rows_per_strip > 0 ? std::min(rows_per_strip, height) : height;
        buffers->bytes = rows * width * sample_bytes;
        buffers->what = "a strip of " + Count(rows) + " rows";
    }
    return Outcome::Ok();
}

// PNG: an interlaced image is decoded whole by the library, at the file's
// channels and depth.
Outcome CheckPng(const std::string& header, LibraryBuffers* buffers) {
    if (header.compare(12, 4, "IHDR") != 0) return Outcome::Ok();
    const double width = static_cast<double>(Unsigned(header, 16, 4, true));
    const double height = static_cast<double>(Unsigned(header, 20, 4, true));
    const int bit_depth = static_cast<unsigned char>(header[24]);
    const int colour_type = static_cast<unsigned char>(header[25]);
    const int interlace = static_cast<unsigned char>(header[28]);
    if (interlace == 0) return Outcome::Ok();
    const int channels = colour_type == 0 ? 1 : colour_type == 4 ? 2 : colour_type == 6 ? 4 : 3;
    buffers->bytes = width * height * channels * (bit_depth == 16 ? 2 : 1);
    buffers->what = "its whole interlaced image";
    return Outcome::Ok();
}

// SGI: the run-length tables (a start and a length for every row of every
// channel) are read whole while the file is opened.
Outcome CheckSgi(const std::string& path, const InputSource& source, const std::string& header,
                 LibraryBuffers* buffers) {
    if (header[2] != 1) return Outcome::Ok();  // not run-length encoded
    const double rows = static_cast<double>(Unsigned(header, 8, 2, true));
    const double channels = static_cast<double>(Unsigned(header, 10, 2, true));
    const double tables = 2.0 * rows * std::max(1.0, channels) * 4.0;
    if (512.0 + tables > static_cast<double>(source.size())) {
        return Damaged(path, "run tables of " + Count(tables) + " bytes", source);
    }
    buffers->bytes = tables;
    buffers->what = "its run tables";
    return Outcome::Ok();
}

// PNG: the chunks, header by header, up to the closing IEND chunk with its
// checksum.
bool PngIsWhole(const InputSource& source) {
    uint64_t offset = 8;
    while (offset + 12 <= source.size()) {
        const std::string chunk = source.Peek(offset, 8);
        const uint64_t length = Unsigned(chunk, 0, 4, true);
        if (chunk.compare(4, 4, "IEND") == 0) return offset + 12 + length <= source.size();
        offset += 12 + length;
    }
    return false;
}

// A gzip stream (a zfile is one) inflated to its end, its length and
// checksum checked by zlib.
bool GzipIsWhole(const InputSource& source) {
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return false;
    constexpr size_t kChunk = 1 << 16;
    std::string output(kChunk, '\0');
    uint64_t offset = 0;
    int result = Z_OK;
    while (result == Z_OK) {
        std::string input = source.Peek(offset, kChunk);
        if (input.empty()) break;
        offset += input.size();
        stream.next_in = reinterpret_cast<Bytef*>(&input[0]);
        stream.avail_in = static_cast<uInt>(input.size());
        do {
            stream.next_out = reinterpret_cast<Bytef*>(&output[0]);
            stream.avail_out = static_cast<uInt>(output.size());
            result = inflate(&stream, Z_NO_FLUSH);
        } while (result == Z_OK && stream.avail_in > 0);
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END;
}

}  // namespace

Outcome CheckHeaderBeforeOpening(const std::string& path, const InputSource& source,
                                 uint64_t memory_budget, double* library_bytes) {
    *library_bytes = 0.0;
    const std::string header = source.Peek(0, 64);
    if (header.size() < 32) return Outcome::Ok();  // left to the library to refuse
    LibraryBuffers buffers;
    Outcome checked = Outcome::Ok();
    if (header.compare(0, 4, "SDPX") == 0 || header.compare(0, 4, "XPDS") == 0) {
        checked = CheckDpx(path, source, header, &buffers);
    } else if (header.compare(0, 4, std::string("II*\0", 4)) == 0 ||
               header.compare(0, 4, std::string("MM\0*", 4)) == 0 ||
               header.compare(0, 4, std::string("II+\0", 4)) == 0 ||
               header.compare(0, 4, std::string("MM\0+", 4)) == 0) {
        checked = CheckTiff(source, header, &buffers);
    } else if (header.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
        checked = CheckPng(header, &buffers);
    } else if (Unsigned(header, 0, 2, true) == 474) {
        checked = CheckSgi(path, source, header, &buffers);
    }
    if (!checked.ok()) return checked;
    if (buffers.bytes > static_cast<double>(memory_budget)) {
        return Outcome::Usage(path + ": its header makes the image library allocate " +
                              Mebibytes(buffers.bytes) + " for " + buffers.what +
                              ", more than the budget of " +
                              Mebibytes(static_cast<double>(memory_budget)) +
                              "; too large to render (--memory-limit sets the budget)");
    }
    *library_bytes = buffers.bytes;
    return Outcome::Ok();
}

Outcome CheckFileEnd(const std::string& path, const InputSource& source,
                     const std::string& format_name) {
    const uint64_t size = source.size();
    if (format_name == "png") {
        if (!PngIsWhole(source)) return CutShort(path, "its closing IEND chunk");
    } else if (format_name == "gif") {
        if (source.Peek(size - 1, 1) != ";") return CutShort(path, "its closing trailer byte");
    } else if (format_name == "ico") {
        // The library reads the first image of the directory.
        const std::string entry = source.Peek(6, 16);
        const uint64_t end = Unsigned(entry, 8, 4, false) + Unsigned(entry, 12, 4, false);
        if (entry.size() < 16 || end > size) return CutShort(path, "the end of its image");
    } else if (format_name == "zfile") {
        // Compressed, one gzip stream; or a header and the floats of its pixels.
        const std::string header = source.Peek(0, 8);
        if (header.compare(0, 2, "\x1f\x8b") == 0) {
            if (!GzipIsWhole(source)) return CutShort(path, "the end of its compressed pixels");
        } else {
            const bool big_endian = Unsigned(header, 0, 4, true) == kZfileMagic;
            const uint64_t width = Unsigned(header, 4, 2, big_endian);
            const uint64_t height = Unsigned(header, 6, 2, big_endian);
            if (kZfileHeaderBytes + width * height * 4 > size)
                return CutShort(path, "the end of its pixels");
        }
    } else if (format_name == "targa") {
        // A version 2 file ends with a footer naming the format; a footer
        // without its last bytes is the end of a file cut short.
        static const std::string kSignature = "TRUEVISION-XFILE";
        const uint64_t tail_start = size > 64 ? size - 64 : 0;
        const std::string tail = source.Peek(tail_start, 64);
        const std::string footer_end = kSignature + std::string(".\0", 2);
        const bool ends_with_footer =
            tail.size() >= footer_end.size() &&
            tail.compare(tail.size() - footer_end.size(), footer_end.size(), footer_end) == 0;
        if (tail.find(kSignature) != std::string::npos && !ends_with_footer)
            return CutShort(path, "the end of its footer");
    }
    return Outcome::Ok();
}

}  // namespace ostrel_render
