// The level-0 LHA archive around a member: packed with -lh5-, -lh6-, -lh7-, or stored (-lh0-).
#include "loader/lha_packer.h"

#include <algorithm>
#include <array>

#include "common/error.h"
#include "loader/byte_order.h"

namespace plinkbox {

namespace {

// Table of the reflected CRC-16 (0xA001), built once.
const std::array<uint16_t, 256>& CrcTable() {
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
            t[i] = static_cast<uint16_t>(c);
        }
        return t;
    }();
    return table;
}

}  // namespace

uint16_t LhaCrc16(std::span<const uint8_t> data) {
    const auto& table = CrcTable();
    uint16_t crc = 0;
    for (uint8_t b : data) crc = static_cast<uint16_t>((crc >> 8) ^ table[(crc ^ b) & 0xFF]);
    return crc;
}

// Level-0 member header, little-endian numbers:
//   0 header size (bytes after the first two)   1 checksum of those bytes   2 "-lh5-"
//   7 packed size   11 original size   15 MS-DOS time stamp   19 attribute   20 level (0)
//   21 name length   22 name   22+len CRC-16 of the original bytes
std::vector<uint8_t> PackLhaArchive(std::span<const uint8_t> data, const std::string& memberName,
                                    uint32_t dosTime, LhaMethod method) {
    constexpr size_t kMaxName = 255 - 22;  // the header size must fit its byte
    if (memberName.size() > kMaxName)
        throw Error(memberName + ": name too long for an LHA level-0 header");
    if (data.size() > 0xFFFFFFFFu) throw Error(memberName + ": too large for an LHA archive");

    static constexpr const char* kMethods[] = {"-lh0-", "-lh5-", "-lh6-", "-lh7-"};
    const size_t headerSize = 22 + memberName.size();  // counted from byte 2
    const size_t dataAt = 2 + headerSize;
    std::vector<uint8_t> header(dataAt, 0);
    header[0] = static_cast<uint8_t>(headerSize);
    std::copy_n(kMethods[static_cast<int>(method)], 5, header.begin() + 2);
    StoreLe32(&header[11], static_cast<uint32_t>(data.size()));
    StoreLe32(&header[15], dosTime);
    header[19] = 0x20;  // archive bit, as LHA tools set it
    header[20] = 0;
    header[21] = static_cast<uint8_t>(memberName.size());
    std::copy(memberName.begin(), memberName.end(), header.begin() + 22);
    StoreLe16(&header[22 + memberName.size()], LhaCrc16(data));

    // The stream is written behind the header, in the buffer that is returned.
    std::vector<uint8_t> out;
    if (method == LhaMethod::Lh0) {
        out = std::move(header);
        out.reserve(dataAt + data.size() + 1);
        out.insert(out.end(), data.begin(), data.end());
    } else {
        // Room for the worst case, so the buffer is never copied while it grows: pages that
        // are reserved but never written cost no memory.
        header.reserve(dataAt + data.size() + data.size() / 8 + 1024);
        BitWriter writer(std::move(header));
        EncodeLh(writer, data, method);
        out = std::move(writer).Take();
    }
    StoreLe32(&out[7], static_cast<uint32_t>(out.size() - dataAt));
    uint8_t sum = 0;
    for (size_t i = 2; i < dataAt; ++i) sum = static_cast<uint8_t>(sum + out[i]);
    out[1] = sum;
    out.push_back(0);  // end of archive
    return out;
}

}  // namespace plinkbox
