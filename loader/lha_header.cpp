#include "loader/lha_header.h"

#include <vector>

#include "loader/byte_order.h"

namespace plinkbox {

namespace {

constexpr const char* kMethodNames[] = {"-lh0-", "-lh5-", "-lh6-", "-lh7-"};

// "only -lh5- is supported", "only -lh0-, -lh5-, -lh6- and -lh7- are supported"
std::string AcceptedList(unsigned accepted) {
    std::vector<std::string> names;
    for (unsigned m = 0; m < 4; ++m)
        if (accepted & (1u << m)) names.emplace_back(kMethodNames[m]);
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i != 0) list += i + 1 == names.size() ? " and " : ", ";
        list += names[i];
    }
    return "only " + list + (names.size() == 1 ? " is" : " are") + " supported";
}

bool ReadAll(ArchiveInput& input, uint8_t* to, size_t count) {
    return input.Read(to, count) == count;
}

void Damaged(LoadStatus& status, const std::string& name, const std::string& why) {
    status.Set(LoadFailure::DamagedStream, name, "archive is damaged (" + why + ")");
}

// Name and CRC of a level-0 or level-1 base header (`base` holds all of it); false when they do
// not fit.
bool ReadNameAndCrc(const std::vector<uint8_t>& base, size_t headerEnd, LhaMember& member) {
    const size_t nameLength = base[21];
    if (22 + nameLength > headerEnd) return false;
    member.facts.memberName.assign(base.begin() + 22,
                                   base.begin() + 22 + static_cast<long>(nameLength));
    if (22 + nameLength + 2 <= headerEnd) {
        member.facts.hasCrc = true;
        member.facts.storedCrc = LoadLe16(&base[22 + nameLength]);
    }
    return true;
}

}  // namespace

bool LooksLikeLhaHeader(std::span<const uint8_t> start) {
    return start.size() >= 7 && start[2] == '-' && (start[3] | 0x20) == 'l' && start[6] == '-';
}

LhaHeaderResult ReadLhaHeader(ArchiveInput& input, const std::string& name, unsigned accepted,
                              LhaMember& member, LoadStatus& status) {
    member = LhaMember{};
    std::vector<uint8_t> base(kLhaFixedHeaderBytes);
    if (!ReadAll(input, base.data(), base.size())) return LhaHeaderResult::CutShort;

    ArchiveFacts& facts = member.facts;
    facts.method.assign(base.begin() + 2, base.begin() + 7);
    int method = -1;
    for (int m = 0; m < 4; ++m)
        if (facts.method == kMethodNames[m]) method = m;
    if (method < 0 || !(accepted & (1u << method))) {
        // "-l??-" is an LHA member with another method; anything else is not LHA at all.
        if (LooksLikeLhaHeader(base))
            status.Set(LoadFailure::UnsupportedMethod, name,
                       "packed with " + facts.method + ", " + AcceptedList(accepted));
        else
            status.Set(LoadFailure::NotAnArchive, name, "not an LHA archive");
        return LhaHeaderResult::Refused;
    }
    member.method = static_cast<LhaMethod>(method);

    uint32_t packed = LoadLe32(&base[7]);
    const uint32_t unpacked = LoadLe32(&base[11]);
    const uint8_t level = base[20];
    facts.headerLevel = level;

    switch (level) {
        case 0: {
            // Byte 0 counts the header bytes after the first two; the name and the CRC end it.
            const size_t headerEnd = size_t{base[0]} + 2;
            member.dataStart = headerEnd;
            if (headerEnd > base.size()) {
                base.resize(headerEnd);
                if (!ReadAll(input, &base[kLhaFixedHeaderBytes], headerEnd - kLhaFixedHeaderBytes))
                    member.headerDamaged = true;
            }
            if (!member.headerDamaged && !ReadNameAndCrc(base, headerEnd, member))
                member.headerDamaged = true;
            break;
        }
        case 1: {
            // The base header (byte 0 + 2 bytes) ends with the size of the first extended header;
            // each extended header ends with the size of the next, 0 ends the chain. Extended
            // headers are counted in the packed size. The chain is read forward, never by seeking
            // link to link, and bounded.
            const size_t headerEnd = size_t{base[0]} + 2;
            if (headerEnd > base.size()) {
                base.resize(headerEnd);
                if (!ReadAll(input, &base[kLhaFixedHeaderBytes], headerEnd - kLhaFixedHeaderBytes))
                    return LhaHeaderResult::CutShort;
            } else {
                input.Seek(
                    headerEnd);  // a base header shorter than the fixed part: odd, but readable
            }
            // The name and the CRC come before the OS id and the first extended header's size.
            if (headerEnd < 3 || !ReadNameAndCrc(base, headerEnd - 3, member))
                member.headerDamaged = true;
            uint64_t pos = headerEnd;
            uint64_t extended = 0;
            std::vector<uint8_t> link;
            int links = 0;
            for (uint16_t size = LoadLe16(&base[headerEnd - 2]); size != 0;
                 size = LoadLe16(&link[size - 2])) {
                if (size < 3) {  // type byte plus the next size: no smaller header exists
                    Damaged(status, name, "extended header of " + std::to_string(size) + " bytes");
                    return LhaHeaderResult::Refused;
                }
                if (++links > kMaxLhaExtendedHeaders) {
                    Damaged(status, name,
                            "more than " + std::to_string(kMaxLhaExtendedHeaders) +
                                " extended headers");
                    return LhaHeaderResult::Refused;
                }
                extended += size;
                if (extended > packed) {
                    Damaged(status, name, "extended headers larger than the packed size");
                    return LhaHeaderResult::Refused;
                }
                link.resize(size);
                if (!ReadAll(input, link.data(), size)) return LhaHeaderResult::CutShort;
                if (link[0] == 0x01) facts.memberName.assign(link.begin() + 1, link.end() - 2);
                pos += size;
            }
            packed -= static_cast<uint32_t>(extended);
            member.dataStart = pos;
            break;
        }
        case 2: {
            // Bytes 0-1: size of the whole header, extended headers included; the CRC at 21, the
            // first extended header's size at 24.
            const size_t headerEnd = LoadLe16(&base[0]);
            member.dataStart = headerEnd;
            if (headerEnd < kLhaFixedHeaderBytes) {
                status.Set(LoadFailure::NotAnArchive, name, "damaged LHA level-2 header");
                return LhaHeaderResult::Refused;
            }
            base.resize(headerEnd);
            if (headerEnd < 26 ||
                !ReadAll(input, &base[kLhaFixedHeaderBytes], headerEnd - kLhaFixedHeaderBytes)) {
                member.headerDamaged = true;
                break;
            }
            facts.hasCrc = true;
            facts.storedCrc = LoadLe16(&base[21]);
            size_t pos = 26;
            int links = 0;
            for (size_t size = LoadLe16(&base[24]); size != 0; size = LoadLe16(&base[pos - 2])) {
                if (size < 3 || size > headerEnd - pos || ++links > kMaxLhaExtendedHeaders) {
                    member.headerDamaged = true;
                    break;
                }
                if (base[pos] == 0x01)
                    facts.memberName.assign(base.begin() + static_cast<long>(pos) + 1,
                                            base.begin() + static_cast<long>(pos + size) - 2);
                pos += size;
            }
            break;
        }
        default:
            status.Set(LoadFailure::NotAnArchive, name,
                       "LHA header level " + std::to_string(level) + " is not supported");
            return LhaHeaderResult::Refused;
    }

    if (unpacked == 0 || unpacked > static_cast<uint32_t>(kMaxUnpackedSize)) {
        status.Set(LoadFailure::UnpackedSizeRefused, name,
                   "unpacked size " + std::to_string(unpacked) + " is outside 1.." +
                       std::to_string(kMaxUnpackedSize));
        return LhaHeaderResult::Refused;
    }
    facts.packedSize = packed;
    facts.unpackedSize = unpacked;
    input.Seek(member.dataStart);
    return LhaHeaderResult::Read;
}

}  // namespace plinkbox
