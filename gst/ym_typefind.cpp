#include "gst/ym_typefind.h"

#include <cstring>

namespace plinkbox::gst {

namespace {

// An LHA member header (all numbers little-endian):
//
//   level 0, 1: [0] header size - 2   [1] checksum   [2..6] method "-lh5-"   [7..10] packed size
//               [11..14] original size   [15..18] time   [19] attribute   [20] level
//               [21] name length n   [22..] name   then CRC-16 (2); level 1 goes on with the
//               OS (1) and the size of the first extended header (2), ending the base header
//   level 2:    [0..1] header size   [2..20] as above   [21..22] CRC-16   [23] OS
//               [24..25] size of the first extended header
//
// Extended headers follow the base header, each [0] type, data, and the size of the next (0
// after the last), its size counting all three. Type 1 holds the member's name (level 2 always,
// level 1 where the base header's name is empty or stands in for it).
constexpr size_t kLevel01Base = 22;  // through the name's length
constexpr size_t kLevel2Base = 26;   // through the first extended header's size
constexpr uint8_t kNameHeader = 0x01;
constexpr int kMostExtendedHeaders = 64;  // more is not an archive a song comes in

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

bool EndsInYm(const uint8_t* name, size_t size) {
    return size >= 3 && name[size - 3] == '.' && (name[size - 2] | 0x20) == 'y' &&
           (name[size - 1] | 0x20) == 'm';
}

bool IsSongMethod(const uint8_t* method) {
    static constexpr const char* kMethods[] = {"-lh0-", "-lh5-", "-lh6-", "-lh7-"};
    for (const char* m : kMethods) {
        if (std::memcmp(method, m, 5) == 0) return true;
    }
    return false;
}

// The extended headers from `at`, the first `size` bytes long: whether one names the member
// (`named`) and whether that name ends in .ym. False where a header is cut short or malformed.
bool ReadExtendedName(const PeekFn& peek, uint64_t at, size_t size, bool& named, bool& ym) {
    for (int i = 0; size != 0; ++i) {
        if (size < 3 || i == kMostExtendedHeaders) return false;
        const uint8_t* h = peek(at, size);
        if (h == nullptr) return false;
        if (h[0] == kNameHeader) {
            named = true;
            ym = EndsInYm(h + 1, size - 3);
        }
        at += size;
        size = Le16(h + size - 2);
    }
    return true;
}

bool IsYmArchive(const PeekFn& peek) {
    const uint8_t* b = peek(0, kLevel01Base);
    if (b == nullptr || !IsSongMethod(b + 2)) return false;
    const uint8_t level = b[20];
    bool named = false;
    bool ym = false;
    if (level == 0 || level == 1) {
        const size_t headerEnd = b[0] + 2u;
        const size_t nameSize = b[21];
        if (kLevel01Base + nameSize > headerEnd) return false;
        const uint8_t* name = peek(kLevel01Base, nameSize);
        if (name == nullptr) return false;
        named = nameSize > 0;
        ym = EndsInYm(name, nameSize);
        if (level == 1) {
            const uint8_t* first = peek(headerEnd - 2, 2);
            bool extNamed = false;
            bool extYm = false;
            if (first == nullptr ||
                !ReadExtendedName(peek, headerEnd, Le16(first), extNamed, extYm))
                return false;
            if (extNamed) ym = extYm;
            named = named || extNamed;
        }
    } else if (level == 2) {
        const uint8_t* base = peek(0, kLevel2Base);
        if (base == nullptr || Le16(base) < kLevel2Base) return false;
        if (!ReadExtendedName(peek, kLevel2Base, Le16(base + 24), named, ym)) return false;
    } else {
        return false;
    }
    return named && ym;
}

void FindYm(GstTypeFind* find, gpointer) {
    const PeekFn peek = [find](uint64_t offset, size_t size) -> const uint8_t* {
        if (size > G_MAXUINT || offset > static_cast<uint64_t>(G_MAXINT64)) return nullptr;
        return gst_type_find_peek(find, static_cast<gint64>(offset), static_cast<guint>(size));
    };
    guint probability = 0;
    switch (GuessYm(peek)) {
        case YmGuess::RawIdentified:
            probability = GST_TYPE_FIND_MAXIMUM;
            break;
        case YmGuess::Raw:
            probability = GST_TYPE_FIND_NEARLY_CERTAIN;
            break;
        case YmGuess::Archive:
            probability = GST_TYPE_FIND_LIKELY;
            break;
        case YmGuess::None:
            return;
    }
    gst_type_find_suggest_empty_simple(find, probability, "audio/x-ym");
}

}  // namespace

YmGuess GuessYm(const PeekFn& peek) {
    if (const uint8_t* id = peek(0, 4)) {
        if (std::memcmp(id, "YM2!", 4) == 0 || std::memcmp(id, "YM3!", 4) == 0 ||
            std::memcmp(id, "YM3b", 4) == 0) {
            return YmGuess::Raw;
        }
        if (std::memcmp(id, "YM5!", 4) == 0 || std::memcmp(id, "YM6!", 4) == 0) {
            const uint8_t* check = peek(4, 8);
            return check != nullptr && std::memcmp(check, "LeOnArD!", 8) == 0
                       ? YmGuess::RawIdentified
                       : YmGuess::None;
        }
    }
    return IsYmArchive(peek) ? YmGuess::Archive : YmGuess::None;
}

gboolean RegisterYmTypeFinder(GstPlugin* plugin) {
    GstCaps* caps = gst_caps_new_empty_simple("audio/x-ym");
    const gboolean ok = gst_type_find_register(plugin, "audio/x-ym", GST_RANK_PRIMARY, FindYm,
                                               "ym,lzh,lha", caps, nullptr, nullptr);
    gst_caps_unref(caps);
    return ok;
}

}  // namespace plinkbox::gst
