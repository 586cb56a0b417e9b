// LH encoder: LZ77 parse with hash chains and lazy matching, then per-block canonical Huffman
// codes limited to 16 bits, written in the block layout the decoders read. One coding for
// -lh5-, -lh6- and -lh7-; only the window and the number of distance codes differ.
//
// Memory stays near the input's size: the hash chains are a ring over twice the window (a
// candidate farther back than the window is never followed, so its link is never needed), the
// parse hands over one block of tokens at a time, and the bits go straight into the buffer the
// archive is returned in.
#include <algorithm>
#include <array>
#include <cstring>
#include <queue>

#include "loader/bit_writer.h"
#include "loader/lha_packer.h"

namespace plinkbox {

namespace {

constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 256;
constexpr int kSymbols = 510;  // 0..255 literals, 256..509 match lengths 3..256
constexpr int kLengthCodes = 19;
constexpr int kMaxCodeLength = 16;
constexpr size_t kBlockTokens = 16384;  // a block's 16-bit size field never sees 0 (= 65536)
constexpr int kHashBits = 15;
constexpr int kMaxChain = 2048;   // candidates tried per position
constexpr int kGoodEnough = 128;  // a match this long stops the search

// The coding of one method: window and distance table.
struct Coding {
    int window;         // farthest distance a match may reach back
    int distanceCodes;  // codes 0..windowBits
    int countBits;      // width of the distance table's count field
};

Coding CodingOf(LhaMethod method) {
    const int bits = method == LhaMethod::Lh7 ? 16 : method == LhaMethod::Lh6 ? 15 : 13;
    return {1 << bits, bits + 1, bits == 13 ? 4 : 5};
}

struct Token {
    uint16_t symbol;    // 0..509
    uint16_t distance;  // match: distance - 1 (0..window - 1); literal: unused
};

int DistanceCode(uint32_t value) {  // number of significant bits: 0 for 0, 1 for 1, 2 for 2..3 ...
    int bits = 0;
    while (value != 0) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

// ---- LZ77 ---------------------------------------------------------------------------------------

class MatchFinder {
  public:
    MatchFinder(std::span<const uint8_t> data, int window)
        : data_(data),
          window_(window),
          head_(1u << kHashBits, -1),
          prev_(2 * static_cast<size_t>(window), -1),
          ringMask_(2 * static_cast<size_t>(window) - 1) {}

    // Enters every position below `pos` into the chains.
    void InsertUpTo(size_t pos) {
        for (; inserted_ < pos; ++inserted_) {
            if (inserted_ + kMinMatch > data_.size()) continue;
            const uint32_t h = Hash(inserted_);
            prev_[inserted_ & ringMask_] = head_[h];
            head_[h] = static_cast<int64_t>(inserted_);
        }
    }

    // Longest match for `pos` among earlier positions within the window; length 0 when none
    // reaches kMinMatch. On equal lengths the nearest (cheapest) distance wins.
    int Longest(size_t pos, int& distance) {
        InsertUpTo(pos);
        const size_t limit = std::min<size_t>(kMaxMatch, data_.size() - pos);
        if (limit < kMinMatch) return 0;
        int best = 0;
        int chain = kMaxChain;
        for (int64_t cand = head_[Hash(pos)]; cand >= 0 && chain-- > 0;
             cand = prev_[static_cast<size_t>(cand) & ringMask_]) {
            const size_t back = pos - static_cast<size_t>(cand);
            if (back > static_cast<size_t>(window_)) break;  // and so is every older link
            const uint8_t* a = data_.data() + pos;
            const uint8_t* b = data_.data() + cand;
            if (b[best] != a[best]) continue;  // cannot beat the best so far
            size_t len = 0;
            while (len < limit && a[len] == b[len]) ++len;
            if (static_cast<int>(len) > best) {
                best = static_cast<int>(len);
                distance = static_cast<int>(back);
                if (len == limit || best >= kGoodEnough) break;
            }
        }
        return best >= kMinMatch ? best : 0;
    }

  private:
    uint32_t Hash(size_t pos) const {
        const uint8_t* p = data_.data() + pos;
        const uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
        return (v * 2654435761u) >> (32 - kHashBits);
    }

    std::span<const uint8_t> data_;
    int window_;
    std::vector<int64_t> head_;
    std::vector<int64_t> prev_;  // link of position p at p AND ringMask_
    size_t ringMask_;
    size_t inserted_ = 0;
};

// The greedy parse with one step of lazy matching, handed out a block at a time.
class Parser {
  public:
    Parser(std::span<const uint8_t> data, const Coding& coding)
        : data_(data), finder_(data, coding.window), farAway_(coding.window / 2) {
        if (!data_.empty()) length_ = finder_.Longest(0, distance_);
    }

    // Appends up to `count` tokens to `tokens`; false once the data is used up.
    bool Next(std::vector<Token>& tokens, size_t count) {
        tokens.clear();
        while (pos_ < data_.size() && tokens.size() < count) Step(tokens);
        return !tokens.empty();
    }

  private:
    // A match of length 3 far back costs more than three literals; this one is not worth taking.
    bool WorthTaking(int length, int distance) const {
        return length > kMinMatch || distance <= farAway_;
    }

    void Step(std::vector<Token>& tokens) {
        if (length_ == 0 || !WorthTaking(length_, distance_)) {
            tokens.push_back({data_[pos_], 0});
            ++pos_;
            if (pos_ < data_.size()) length_ = finder_.Longest(pos_, distance_);
            return;
        }
        // One step of lazy evaluation: if the next position starts a longer match, this byte
        // goes out as a literal and the longer match is taken instead.
        int nextDistance = 0;
        const int next = (length_ < kMaxMatch && pos_ + 1 < data_.size())
                             ? finder_.Longest(pos_ + 1, nextDistance)
                             : 0;
        if (next > length_ && WorthTaking(next, nextDistance)) {
            tokens.push_back({data_[pos_], 0});
            ++pos_;
            length_ = next;
            distance_ = nextDistance;
            return;
        }
        tokens.push_back(
            {static_cast<uint16_t>(length_ + 253), static_cast<uint16_t>(distance_ - 1)});
        pos_ += static_cast<size_t>(length_);
        if (pos_ < data_.size()) length_ = finder_.Longest(pos_, distance_);
    }

    std::span<const uint8_t> data_;
    MatchFinder finder_;
    int farAway_;  // a length-3 match reaching farther back is not taken
    size_t pos_ = 0;
    int length_ = 0;  // the match found at pos_
    int distance_ = 0;
};

// ---- Huffman codes --------------------------------------------------------------------------

// Code lengths of a Huffman code for `freq`, at most kMaxCodeLength bits. Overlong codes are
// cut to the limit and the Kraft sum is restored by lengthening shorter codes, then the lengths
// are handed out again by frequency so the most frequent symbols keep the shortest codes.
// Needs at least two symbols with a nonzero frequency.
std::vector<uint8_t> CodeLengths(const std::vector<uint32_t>& freq) {
    const int n = static_cast<int>(freq.size());
    std::vector<uint8_t> lengths(n, 0);
    struct Node {
        uint64_t weight;
        int id;
        bool operator>(const Node& o) const {
            return weight != o.weight ? weight > o.weight : id > o.id;
        }
    };
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> heap;
    std::vector<int> parent(2 * n, -1);
    for (int s = 0; s < n; ++s)
        if (freq[s] != 0) heap.push({freq[s], s});
    int nextId = n;
    while (heap.size() > 1) {
        const Node a = heap.top();
        heap.pop();
        const Node b = heap.top();
        heap.pop();
        parent[a.id] = nextId;
        parent[b.id] = nextId;
        heap.push({a.weight + b.weight, nextId++});
    }
    std::vector<int> depth(2 * n, 0);
    for (int id = nextId - 2; id >= 0; --id)  // parents have higher ids than their children
        if (parent[id] >= 0) depth[id] = depth[parent[id]] + 1;

    uint32_t count[kMaxCodeLength + 1] = {};
    for (int s = 0; s < n; ++s)
        if (freq[s] != 0) ++count[std::min(depth[s], kMaxCodeLength)];
    uint32_t kraft = 0;
    for (int len = 1; len <= kMaxCodeLength; ++len) kraft += count[len] << (kMaxCodeLength - len);
    while (kraft > (1u << kMaxCodeLength)) {
        // Move one code from the limit to one level above, splitting a shorter code in two.
        --count[kMaxCodeLength];
        for (int len = kMaxCodeLength - 1; len > 0; --len) {
            if (count[len] != 0) {
                --count[len];
                count[len + 1] += 2;
                break;
            }
        }
        --kraft;
    }

    std::vector<int> order;
    for (int s = 0; s < n; ++s)
        if (freq[s] != 0) order.push_back(s);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return freq[a] > freq[b]; });
    size_t k = 0;
    for (int len = 1; len <= kMaxCodeLength; ++len)
        for (uint32_t c = 0; c < count[len]; ++c) lengths[order[k++]] = static_cast<uint8_t>(len);
    return lengths;
}

// Canonical codes: by increasing length, within a length by increasing symbol.
std::vector<uint16_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
    uint32_t count[kMaxCodeLength + 2] = {};
    for (uint8_t len : lengths)
        if (len != 0) ++count[len];
    uint32_t next[kMaxCodeLength + 2] = {};
    for (int len = 1; len <= kMaxCodeLength; ++len) next[len + 1] = (next[len] + count[len]) << 1;
    std::vector<uint16_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0) codes[s] = static_cast<uint16_t>(next[lengths[s]]++);
    return codes;
}

// A table for one block: lengths and codes, or a single symbol sent with zero-bit codes.
struct Table {
    std::vector<uint8_t> lengths;
    std::vector<uint16_t> codes;
    int single = -1;  // >= 0: the only symbol; its code has no bits

    void Put(BitWriter& out, int symbol) const {
        if (single < 0) out.Put(lengths[symbol], codes[symbol]);
    }
};

Table MakeTable(const std::vector<uint32_t>& freq) {
    Table t;
    int used = 0;
    int last = 0;
    for (size_t s = 0; s < freq.size(); ++s) {
        if (freq[s] != 0) {
            ++used;
            last = static_cast<int>(s);
        }
    }
    if (used <= 1) {
        t.single = last;
        t.lengths.assign(freq.size(), 0);
        return t;
    }
    t.lengths = CodeLengths(freq);
    t.codes = CanonicalCodes(t.lengths);
    return t;
}

// Lengths of the length-code and distance tables: 3 bits for 0..6, else 7 + one 1 bit per step
// above 7 and a closing 0 bit.
void PutSmallLength(BitWriter& out, int length) {
    if (length <= 6)
        out.Put(3, static_cast<uint32_t>(length));
    else
        out.Put(length - 3, (1u << (length - 3)) - 2);
}

// Writes a length-code or distance table: count field, lengths, and after entry `zeroRunAt` the
// number (0..3) of zero lengths that follow, skipped.
void PutLengthTable(BitWriter& out, const Table& t, int countBits, int zeroRunAt) {
    if (t.single >= 0) {
        out.Put(countBits, 0);
        out.Put(countBits, static_cast<uint32_t>(t.single));
        return;
    }
    int n = static_cast<int>(t.lengths.size());
    while (n > 0 && t.lengths[n - 1] == 0) --n;
    out.Put(countBits, static_cast<uint32_t>(n));
    int i = 0;
    while (i < n) {
        PutSmallLength(out, t.lengths[i++]);
        if (i == zeroRunAt) {
            int zeros = 0;
            while (i < 6 && i < n && t.lengths[i] == 0) {
                ++i;
                ++zeros;
            }
            out.Put(2, static_cast<uint32_t>(zeros));
        }
    }
}

// The literal/length code lengths as a sequence of length codes (19 symbols): 0 one zero, 1 a run
// of 3..18 zeros (4 more bits), 2 a run of 20..531 zeros (9 more bits), L + 2 the length L.
struct LengthCode {
    uint8_t code;
    uint8_t extraBits;
    uint16_t extra;
};

std::vector<LengthCode> SymbolLengthCodes(const std::vector<uint8_t>& lengths, int& n) {
    n = kSymbols;
    while (n > 0 && lengths[n - 1] == 0) --n;
    std::vector<LengthCode> codes;
    int i = 0;
    while (i < n) {
        const int len = lengths[i++];
        if (len != 0) {
            codes.push_back({static_cast<uint8_t>(len + 2), 0, 0});
            continue;
        }
        int run = 1;
        while (i < n && lengths[i] == 0) {
            ++i;
            ++run;
        }
        if (run <= 2) {
            for (int k = 0; k < run; ++k) codes.push_back({0, 0, 0});
        } else if (run <= 18) {
            codes.push_back({1, 4, static_cast<uint16_t>(run - 3)});
        } else if (run == 19) {
            codes.push_back({0, 0, 0});
            codes.push_back({1, 4, 15});
        } else {
            codes.push_back({2, 9, static_cast<uint16_t>(run - 20)});
        }
    }
    return codes;
}

void PutBlock(BitWriter& out, const std::vector<Token>& tokens, const Coding& coding) {
    std::vector<uint32_t> symbolFreq(kSymbols, 0);
    std::vector<uint32_t> distanceFreq(static_cast<size_t>(coding.distanceCodes), 0);
    for (const Token& token : tokens) {
        ++symbolFreq[token.symbol];
        if (token.symbol > 255) ++distanceFreq[DistanceCode(token.distance)];
    }
    const Table symbols = MakeTable(symbolFreq);
    const Table distances = MakeTable(distanceFreq);

    out.Put(16, static_cast<uint32_t>(tokens.size()));
    if (symbols.single >= 0) {
        // No length codes are needed: an empty length-code table, then the single symbol.
        out.Put(5, 0);
        out.Put(5, 0);
        out.Put(9, 0);
        out.Put(9, static_cast<uint32_t>(symbols.single));
    } else {
        int n = 0;
        const std::vector<LengthCode> codes = SymbolLengthCodes(symbols.lengths, n);
        std::vector<uint32_t> codeFreq(kLengthCodes, 0);
        for (const LengthCode& c : codes) ++codeFreq[c.code];
        const Table lengthCodes = MakeTable(codeFreq);
        PutLengthTable(out, lengthCodes, 5, 3);
        out.Put(9, static_cast<uint32_t>(n));
        for (const LengthCode& c : codes) {
            lengthCodes.Put(out, c.code);
            out.Put(c.extraBits, c.extra);
        }
    }
    PutLengthTable(out, distances, coding.countBits, -1);

    for (const Token& tok : tokens) {
        symbols.Put(out, tok.symbol);
        if (tok.symbol > 255) {
            const int code = DistanceCode(tok.distance);
            distances.Put(out, code);
            if (code > 1) out.Put(code - 1, tok.distance - (1u << (code - 1)));
        }
    }
}

}  // namespace

void EncodeLh(BitWriter& out, std::span<const uint8_t> data, LhaMethod method) {
    const Coding coding = CodingOf(method);
    Parser parser(data, coding);
    std::vector<Token> tokens;
    tokens.reserve(kBlockTokens);
    while (parser.Next(tokens, kBlockTokens)) PutBlock(out, tokens, coding);
}

std::vector<uint8_t> EncodeLh5(std::span<const uint8_t> data) {
    BitWriter out;
    EncodeLh(out, data, LhaMethod::Lh5);
    return std::move(out).Take();
}

}  // namespace plinkbox
