// lzis_codec.cpp -- LZIS compressor (hash buckets, lazy matching, Huffman) and decoder.
#include "engine/files/lzis_codec.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <queue>
#include <vector>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "match lengths compare little-endian words");

namespace {

constexpr int kLitSymbols = 286;
constexpr int kEndSymbol = 285;
constexpr int kDistSymbols = 60;
constexpr int kMaxCodeLen = 31;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr size_t kMaxDistance = 32768;
constexpr int kHashBuckets = 4096;

constexpr uint16_t kLenBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLenExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                   2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                    33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

struct LzisLevelParams {
    int slots;
    int stopLen;
    int lazyThreshold;
};
constexpr LzisLevelParams kLevels[4] = {{0, 0, 0}, {2, 0, 0}, {32, 50, 4}, {256, 255, 255}};

// Length 3-258 to its bucket (0-28).
const uint8_t* LengthBuckets() {
    static const auto table = [] {
        std::vector<uint8_t> t(kMaxMatch + 1, 0);
        for (int k = 0; k < 29; ++k) {
            const int top = k == 28 ? kMaxMatch : std::min<int>(kLenBase[k] + (1 << kLenExtra[k]) - 1, kMaxMatch);
            for (int len = kLenBase[k]; len <= top; ++len) t[len] = static_cast<uint8_t>(k);
        }
        // 258 has its own symbol rather than the top of the 227 bucket.
        t[kMaxMatch] = 28;
        return t;
    }();
    return table.data();
}

// Distance 1-32768 to its bucket (0-29).
const uint8_t* DistanceBuckets() {
    static const auto table = [] {
        std::vector<uint8_t> t(kMaxDistance + 1, 0);
        for (int k = 0; k < 30; ++k)
            for (size_t d = kDistBase[k]; d < kDistBase[k] + (size_t{1} << kDistExtra[k]) && d <= kMaxDistance; ++d)
                t[d] = static_cast<uint8_t>(k);
        return t;
    }();
    return table.data();
}

class LzisBitWriter {
public:
    LzisBitWriter(uint8_t* dst, size_t cap) : m_dst(dst), m_cap(cap) {}
    // Appends the low `n` (at most 32) bits of `v`, most significant first. Whole 32-bit words
    // go out at once; the bytes are the same as one at a time.
    void Put(uint32_t v, int n) {
        if (n == 0) return;
        m_acc = (m_acc << n) | (v & ((uint64_t{1} << n) - 1));
        m_count += n;
        if (m_count >= 32) {
            m_count -= 32;
            const uint32_t word = static_cast<uint32_t>(m_acc >> m_count);
            if (m_pos + 4 <= m_cap) {
                const uint32_t big = __builtin_bswap32(word);
                std::memcpy(m_dst + m_pos, &big, 4);
                m_pos += 4;
            } else {
                for (int shift = 24; shift >= 0; shift -= 8) Emit(static_cast<uint8_t>(word >> shift));
            }
        }
    }
    // Pads with zero bits; answers false when anything did not fit.
    bool Finish() {
        while (m_count >= 8) {
            m_count -= 8;
            Emit(static_cast<uint8_t>(m_acc >> m_count));
        }
        if (m_count > 0) Emit(static_cast<uint8_t>(m_acc << (8 - m_count)));
        m_count = 0;
        return !m_overflow;
    }
    size_t Bytes() const { return m_pos; }
    // Whole words that did not fit; bits still held are judged by Finish.
    bool Overflow() const { return m_overflow; }

private:
    void Emit(uint8_t b) {
        if (m_pos < m_cap) m_dst[m_pos++] = b;
        else m_overflow = true;
    }
    uint8_t* m_dst;
    size_t m_cap;
    size_t m_pos = 0;
    uint64_t m_acc = 0;
    int m_count = 0;
    bool m_overflow = false;
};

// Huffman code lengths by joining the two least frequent groups until one is left. Ties go
// to the lower node number, so the result is the same everywhere.
void BuildLengths(const uint32_t* freq, int n, uint8_t* lengths) {
    std::fill(lengths, lengths + n, 0);
    std::vector<int> parent;
    using Item = std::pair<uint64_t, int>;  // weight, node
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    std::vector<int> leafOf;
    for (int s = 0; s < n; ++s)
        if (freq[s]) {
            leafOf.push_back(s);
        }
    std::vector<uint32_t> f(freq, freq + n);
    if (leafOf.empty()) return;
    if (leafOf.size() == 1) {
        // A lone symbol still needs a 1-bit code: give a neighbour a count of one.
        const int other = leafOf[0] == 0 ? 1 : 0;
        f[other] = 1;
        leafOf.insert(other < leafOf[0] ? leafOf.begin() : leafOf.end(), other);
    }
    const int leaves = static_cast<int>(leafOf.size());
    parent.assign(2 * leaves, -1);
    for (int i = 0; i < leaves; ++i) heap.push({f[leafOf[i]], i});
    int next = leaves;
    while (heap.size() > 1) {
        const Item a = heap.top();
        heap.pop();
        const Item b = heap.top();
        heap.pop();
        parent[a.second] = next;
        parent[b.second] = next;
        heap.push({a.first + b.first, next});
        ++next;
    }
    // Parents always have higher numbers than their children: depths in one backward pass.
    std::vector<int> depth(next, 0);
    for (int i = next - 2; i >= 0; --i) depth[i] = depth[parent[i]] + 1;
    for (int i = 0; i < leaves; ++i) lengths[leafOf[i]] = static_cast<uint8_t>(depth[i]);
}

// Canonical code values for the given lengths.
void BuildCodes(const uint8_t* lengths, int n, uint32_t* codes) {
    uint32_t count[kMaxCodeLen + 2] = {};
    for (int s = 0; s < n; ++s) ++count[lengths[s]];
    count[0] = 0;
    uint32_t next[kMaxCodeLen + 2] = {};
    uint32_t code = 0;
    for (int len = 1; len <= kMaxCodeLen; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = code;
    }
    for (int s = 0; s < n; ++s)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
}

void PutTable(LzisBitWriter& out, const uint8_t* lengths, int n) {
    int longest = 0;
    for (int s = 0; s < n; ++s) longest = std::max<int>(longest, lengths[s]);
    const int w = longest <= 3 ? 0 : longest <= 7 ? 1 : longest <= 15 ? 2 : 3;
    out.Put(static_cast<uint32_t>(w), 2);
    for (int s = 0; s < n; ++s) out.Put(lengths[s], w + 2);
}

struct LzisToken {
    uint16_t length;  // 0: literal
    uint16_t value;   // the literal, or the distance (1-32768)
};

class LzisMatcher {
public:
    // The bucket rings are reused between calls on one thread; only the fill counts start
    // afresh, so a small block does not pay for clearing megabytes of slots.
    LzisMatcher(const uint8_t* src, size_t len, const LzisLevelParams& p) : m_src(src), m_len(len), m_p(p) {
        thread_local std::vector<int32_t> slots;
        const size_t need = static_cast<size_t>(kHashBuckets) * p.slots;
        if (slots.size() < need) slots.resize(need);
        m_slots = slots.data();
        std::memset(m_head, 0, sizeof m_head);
        std::memset(m_fill, 0, sizeof m_fill);
    }

    // Only positions with three bytes left are hashed: nothing past the input's end is read.
    // Each byte folded to four bits, (v & 15) ^ (v >> 4), looked up.
    static int Hash(const uint8_t* b) {
        static constexpr auto kFold = [] {
            std::array<uint8_t, 256> t{};
            for (int v = 0; v < 256; ++v) t[v] = static_cast<uint8_t>((v & 15) ^ (v >> 4));
            return t;
        }();
        return (kFold[b[1]] << 8) | (kFold[b[2]] << 4) | kFold[b[0]];
    }

    void Insert(size_t pos) {
        if (pos + kMinMatch > m_len) return;
        const int h = Hash(m_src + pos);
        const int head = m_head[h] + 1 == m_p.slots ? 0 : m_head[h] + 1;  // no division per byte
        m_head[h] = static_cast<uint16_t>(head);
        if (m_fill[h] < m_p.slots) ++m_fill[h];
        m_slots[static_cast<size_t>(h) * m_p.slots + head] = static_cast<int32_t>(pos);
    }

    // Bytes a and b have in common, at most room (both have room bytes), eight at a time.
    static size_t MatchLength(const uint8_t* a, const uint8_t* b, size_t room) {
        size_t l = 0;
        while (l + 8 <= room) {
            uint64_t x, y;
            std::memcpy(&x, a + l, 8);
            std::memcpy(&y, b + l, 8);
            // Little-endian words: the lowest differing bit is in the first differing byte.
            if (x != y) return l + (static_cast<size_t>(__builtin_ctzll(x ^ y)) >> 3);
            l += 8;
        }
        while (l < room && a[l] == b[l]) ++l;
        return l;
    }

    // The longest match at `pos` (0 when below three bytes), newest first among equals.
    int Find(size_t pos, size_t* distance) const {
        if (pos + kMinMatch > m_len) return 0;
        const size_t room = std::min<size_t>(kMaxMatch, m_len - pos);
        const int h = Hash(m_src + pos);
        const int32_t* ring = m_slots + static_cast<size_t>(h) * m_p.slots;
        int head = m_head[h];
        int best = 0;
        for (int tried = 0; tried < m_fill[h];) {
            const int32_t cand = ring[head];
            if (pos - static_cast<size_t>(cand) > kMaxDistance) break;
            head = head == 0 ? m_p.slots - 1 : head - 1;
            const size_t l = MatchLength(m_src + cand, m_src + pos, room);
            if (static_cast<int>(l) > best) {
                best = static_cast<int>(l);
                *distance = pos - static_cast<size_t>(cand);
                if (l == room) break;
            }
            ++tried;
            if (tried >= 2 && best >= m_p.stopLen) break;
        }
        return best >= kMinMatch ? best : 0;
    }

private:
    const uint8_t* m_src;
    size_t m_len;
    LzisLevelParams m_p;
    int32_t* m_slots;
    uint16_t m_head[kHashBuckets];
    uint16_t m_fill[kHashBuckets];
};

// The level-1 search: two candidates per hash bucket, newest first, and no lazy step, so the
// search at a position is always followed by inserting that position. It finds exactly the
// matches of LzisMatcher with two slots, with one hash per position and the bucket held as a
// pair instead of a ring.
class LzisPairMatcher {
public:
    LzisPairMatcher(const uint8_t* src, size_t len) : m_src(src), m_len(len) {
        thread_local std::vector<TPair> buckets(kHashBuckets);
        m_buckets = buckets.data();
        std::memset(m_buckets, 0xFF, sizeof(TPair) * kHashBuckets);
    }

    // The longest match at `pos` (0 when below three bytes), then `pos` enters its bucket.
    int FindAndInsert(size_t pos, size_t* distance) {
        if (pos + kMinMatch > m_len) return 0;
        TPair& b = m_buckets[LzisMatcher::Hash(m_src + pos)];
        const size_t room = std::min<size_t>(kMaxMatch, m_len - pos);
        int best = 0;
        if (b.newest != kEmpty && pos - b.newest <= kMaxDistance) {
            best = static_cast<int>(LzisMatcher::MatchLength(m_src + b.newest, m_src + pos, room));
            *distance = pos - b.newest;
            if (static_cast<size_t>(best) < room && b.older != kEmpty && pos - b.older <= kMaxDistance) {
                const int l = static_cast<int>(LzisMatcher::MatchLength(m_src + b.older, m_src + pos, room));
                if (l > best) {
                    best = l;
                    *distance = pos - b.older;
                }
            }
        }
        b.older = b.newest;
        b.newest = static_cast<uint32_t>(pos);
        return best >= kMinMatch ? best : 0;
    }

    void Insert(size_t pos) {
        if (pos + kMinMatch > m_len) return;
        TPair& b = m_buckets[LzisMatcher::Hash(m_src + pos)];
        b.older = b.newest;
        b.newest = static_cast<uint32_t>(pos);
    }

private:
    static constexpr uint32_t kEmpty = 0xFFFFFFFFu;
    struct TPair {
        uint32_t newest;
        uint32_t older;
    };
    const uint8_t* m_src;
    size_t m_len;
    TPair* m_buckets;
};

// Bits most significant first; reads the tables in front of the tokens, then hands its place
// to the token loop, which keeps the same state in locals (see LzisDecompress).
class LzisBitReader {
public:
    LzisBitReader(const uint8_t* src, size_t len) : m_src(src), m_len(len) {}
    // Past the end the reader yields zero bits; Overrun() tells whether any were consumed.
    void Fill() {
        while (m_count <= 56) {
            const uint64_t b = m_next < m_len ? m_src[m_next] : 0;
            ++m_next;
            m_buf |= b << (56 - m_count);
            m_count += 8;
        }
    }
    uint32_t Get(int n) {
        if (n == 0) return 0;
        if (m_count < n) Fill();
        const uint32_t v = static_cast<uint32_t>(m_buf >> (64 - n));
        m_buf <<= n;
        m_count -= n;
        return v;
    }
    bool Overrun() const { return m_next * 8 - static_cast<size_t>(m_count) > m_len * 8; }

    uint64_t m_buf = 0;  // m_count valid bits at the top, zeros below
    int m_count = 0;
    size_t m_next = 0;  // next byte to load (past the end once zeros were fed)

private:
    const uint8_t* m_src;
    size_t m_len;
};

constexpr int kFastBits = 10;

// A canonical code ready for decoding: a direct table for codes up to kFastBits long, and the
// counts and sorted symbols for the longer ones.
struct LzisDecoder {
    int longest = 0;
    uint32_t count[kMaxCodeLen + 1] = {};
    uint16_t sorted[kLitSymbols] = {};
    uint16_t fast[1 << kFastBits] = {};  // symbol + 1 in the low 9 bits, length above; 0: slow path

    ErrName Build(const uint8_t* lengths, int n) {
        for (int s = 0; s < n; ++s) {
            ++count[lengths[s]];
            longest = std::max<int>(longest, lengths[s]);
        }
        count[0] = 0;
        // The running value doubles between lengths and must be 0 or a power of two after the
        // longest one. It may also never pass 2^len: a table with more codes of some length than
        // that length has bit patterns (four 1-bit codes, say) names no prefix code, even when
        // the final value happens to be a power of two, and is refused.
        uint64_t value = 0;
        for (int len = 1; len <= longest; ++len) {
            value = value * 2 + count[len];
            if (value > (uint64_t{1} << len)) return ERR_INVALIDFORMAT;
        }
        if (value & (value - 1)) return ERR_INVALIDFORMAT;
        uint32_t offs[kMaxCodeLen + 2] = {};
        for (int len = 1; len <= kMaxCodeLen; ++len) offs[len + 1] = offs[len] + count[len];
        for (int s = 0; s < n; ++s)
            if (lengths[s]) sorted[offs[lengths[s]]++] = static_cast<uint16_t>(s);
        uint32_t codes[kLitSymbols];
        BuildCodes(lengths, n, codes);
        for (int s = 0; s < n; ++s) {
            const int len = lengths[s];
            if (!len || len > kFastBits) continue;
            const uint32_t first = codes[s] << (kFastBits - len);
            const uint32_t span = 1u << (kFastBits - len);
            for (uint32_t i = 0; i < span; ++i) fast[first + i] = static_cast<uint16_t>((len << 9) | (s + 1));
        }
        return nullptr;
    }

    // The symbol whose code starts at the top of `bits` (at least 32 bits that are the
    // stream's, zeros past its end) and its code length, or -1 for a pattern that is no code.
    int Decode(uint64_t bits, int* length) const {
        const uint16_t e = fast[bits >> (64 - kFastBits)];
        if (e) {
            *length = e >> 9;
            return (e & 511) - 1;
        }
        return DecodeLong(bits, length);
    }

    int DecodeLong(uint64_t bits, int* length) const {
        uint32_t code = 0, first = 0, index = 0;
        for (int len = 1; len <= longest; ++len) {
            code |= static_cast<uint32_t>(bits >> 63);
            bits <<= 1;
            const uint32_t c = count[len];
            if (code - first < c) {
                *length = len;
                return sorted[index + code - first];
            }
            index += c;
            first = (first + c) << 1;
            code <<= 1;
        }
        return -1;
    }
};

ErrName ReadTable(LzisBitReader& in, int n, uint8_t* lengths) {
    const int width = static_cast<int>(in.Get(2)) + 2;
    for (int s = 0; s < n; ++s) lengths[s] = static_cast<uint8_t>(in.Get(width));
    return in.Overrun() ? ERR_INVALIDFORMAT : nullptr;
}

} // namespace

ErrName LzisCompress(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t* dstLen, uint8_t level) {
    const size_t cap = *dstLen;
    *dstLen = 0;
    if (!LzisLevelValid(level) || srcLen > kLzisMaxInput) return ERR_BADPARAMS;
    if (srcLen == 0) return nullptr;
    const LzisLevelParams& p = kLevels[level];

    std::vector<LzisToken> tokens;
    tokens.reserve(srcLen / 2 + 16);
    uint32_t litFreq[kLitSymbols] = {};
    uint32_t distFreq[kDistSymbols] = {};
    const uint8_t* lenBucket = LengthBuckets();
    const uint8_t* distBucket = DistanceBuckets();
    auto literal = [&](size_t pos) {
        tokens.push_back({0, src[pos]});
        ++litFreq[src[pos]];
    };
    auto match = [&](int len, size_t dist) {
        tokens.push_back({static_cast<uint16_t>(len), static_cast<uint16_t>(dist)});
        ++litFreq[256 + lenBucket[len]];
        const int k = distBucket[dist];
        ++distFreq[2 * k + ((dist - kDistBase[k]) & 1)];
    };

    if (level == 1) {
        LzisPairMatcher m(src, srcLen);
        size_t s = 0;
        while (s < srcLen) {
            size_t d0 = 0;
            const int len0 = m.FindAndInsert(s, &d0);
            if (len0 == 0) {
                literal(s);
                ++s;
                continue;
            }
            match(len0, d0);
            for (size_t i = 1; i < static_cast<size_t>(len0); ++i) m.Insert(s + i);
            s += static_cast<size_t>(len0);
        }
    } else {
        auto m = std::make_unique<LzisMatcher>(src, srcLen, p);
        size_t s = 0;
        while (s < srcLen) {
            size_t d0 = 0;
            const int len0 = m->Find(s, &d0);
            if (len0 == 0) {
                literal(s);
                m->Insert(s);
                ++s;
                continue;
            }
            size_t taken = static_cast<size_t>(len0);
            if (len0 <= p.lazyThreshold) {
                size_t d1 = 0, d2 = 0;
                const int len1 = m->Find(s + len0, &d1);
                const int len2 = m->Find(s + 1, &d2);
                if (len2 >= std::max(len0 + 1, len0 + len1 - 2)) {
                    literal(s);
                    match(len2, d2);
                    taken = 1 + static_cast<size_t>(len2);
                } else {
                    match(len0, d0);
                }
            } else {
                match(len0, d0);
            }
            for (size_t i = 0; i < taken; ++i) m->Insert(s + i);
            s += taken;
        }
    }
    ++litFreq[kEndSymbol];

    uint8_t litLen[kLitSymbols], distLen[kDistSymbols];
    BuildLengths(litFreq, kLitSymbols, litLen);
    BuildLengths(distFreq, kDistSymbols, distLen);
    uint32_t litCode[kLitSymbols] = {}, distCode[kDistSymbols] = {};
    BuildCodes(litLen, kLitSymbols, litCode);
    BuildCodes(distLen, kDistSymbols, distCode);

    LzisBitWriter out(dst, cap);
    PutTable(out, litLen, kLitSymbols);
    PutTable(out, distLen, kDistSymbols);
    for (const LzisToken& t : tokens) {
        if (t.length == 0) {
            out.Put(litCode[t.value], litLen[t.value]);
        } else {
            const int lk = lenBucket[t.length];
            out.Put(litCode[256 + lk], litLen[256 + lk]);
            out.Put(static_cast<uint32_t>(t.length - kLenBase[lk]), kLenExtra[lk]);
            const int dk = distBucket[t.value];
            const uint32_t o = t.value - kDistBase[dk];
            const int sym = 2 * dk + static_cast<int>(o & 1);
            out.Put(distCode[sym], distLen[sym]);
            out.Put(o >> 1, std::max(kDistExtra[dk] - 1, 0));
        }
        if (out.Overflow()) return ERR_BUFFERTOOSMALL;
    }
    out.Put(litCode[kEndSymbol], litLen[kEndSymbol]);
    if (!out.Finish()) return ERR_BUFFERTOOSMALL;
    *dstLen = out.Bytes();
    return nullptr;
}

ErrName LzisDecompress(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t* dstLen) {
    const size_t cap = *dstLen;
    *dstLen = 0;
    if (srcLen == 0) return nullptr;
    if (srcLen <= 5) return ERR_INVALIDFORMAT;
    LzisBitReader in(src, srcLen);
    uint8_t litLen[kLitSymbols], distLen[kDistSymbols];
    if (ErrName err = ReadTable(in, kLitSymbols, litLen)) return err;
    if (ErrName err = ReadTable(in, kDistSymbols, distLen)) return err;
    auto lit = std::make_unique<LzisDecoder>();
    auto dist = std::make_unique<LzisDecoder>();
    if (ErrName err = lit->Build(litLen, kLitSymbols)) return err;
    if (ErrName err = dist->Build(distLen, kDistSymbols)) return err;

    // The token loop keeps the reader's state in locals. Before each code at least 32 bits
    // are loaded (codes are at most 31 bits long, extra bits at most 13); eight bytes come in
    // with one load while eight are left, then bytes one at a time and zeros past the end.
    const uint8_t* const srcEnd = src + srcLen;
    uint64_t buf = in.m_buf;
    int count = in.m_count;
    size_t next = in.m_next;
    auto refill = [&] {
        if (next + 8 <= srcLen) {
            uint64_t w;
            std::memcpy(&w, src + next, 8);
            w = __builtin_bswap64(w);
            // The bits under the valid ones are the stream's next bits either way.
            buf |= w >> count;
            const int take = (63 - count) >> 3;
            next += static_cast<size_t>(take);
            count += 8 * take;
            return;
        }
        while (count <= 56) {
            const uint64_t b = src + next < srcEnd ? src[next] : 0;
            ++next;
            buf |= b << (56 - count);
            count += 8;
        }
    };
    auto take = [&](int n) {
        const uint32_t v = n ? static_cast<uint32_t>(buf >> (64 - n)) : 0;
        buf = n ? buf << n : buf;
        count -= n;
        return v;
    };
    // Bits past the end were consumed (only possible once zeros were fed).
    auto overrun = [&] { return next > srcLen && next * 8 - static_cast<size_t>(count) > srcLen * 8; };

    size_t o = 0;
    for (;;) {
        if (count < 32) refill();
        int codeLen = 0;
        const int sym = lit->Decode(buf, &codeLen);
        if (sym < 0) break;
        buf <<= codeLen;
        count -= codeLen;
        if (overrun()) break;
        if (sym < 256) {
            if (o >= cap) { *dstLen = o; return ERR_BUFFERTOOSMALL; }
            dst[o++] = static_cast<uint8_t>(sym);
            continue;
        }
        if (sym == kEndSymbol) {
            *dstLen = o;
            // Everything but the last byte's padding must have been read.
            return (next * 8 - static_cast<size_t>(count) + 7) / 8 == srcLen ? nullptr : ERR_INVALIDFORMAT;
        }
        const int lk = sym - 256;
        if (count < 32) refill();
        const size_t len = kLenBase[lk] + take(kLenExtra[lk]);
        if (count < 32) refill();
        const int dsym = dist->Decode(buf, &codeLen);
        if (dsym < 0) break;
        buf <<= codeLen;
        count -= codeLen;
        const int dk = dsym >> 1;
        if (count < 32) refill();
        const size_t distance = kDistBase[dk] + (dsym & 1) + 2 * static_cast<size_t>(take(std::max(kDistExtra[dk] - 1, 0)));
        if (overrun() || distance > o) break;
        if (len > cap - o) { *dstLen = o; return ERR_BUFFERTOOSMALL; }
        uint8_t* d = dst + o;
        const uint8_t* from = d - distance;
        // Nothing past the match is written: a caller may hand in a block whose rest must stay.
        if (distance >= 8) {
            // Eight bytes at a time; each word's source is already written. A last word that
            // would run past the match is taken again from eight bytes before its end.
            if (len >= 8) {
                size_t i = 0;
                for (; i + 8 <= len; i += 8) std::memcpy(d + i, from + i, 8);
                if (i < len) std::memcpy(d + len - 8, from + len - 8, 8);
            } else {
                for (size_t i = 0; i < len; ++i) d[i] = from[i];
            }
        } else {
            // A pattern shorter than a word: its first bytes one by one, then words copied from a
            // whole number of periods back (at least eight bytes), then the tail.
            const size_t head = len < 8 ? len : 8;
            for (size_t i = 0; i < head; ++i) d[i] = from[i];
            const size_t back = (8 + distance - 1) / distance * distance;
            size_t i = head;
            for (; i + 8 <= len; i += 8) std::memcpy(d + i, d + i - back, 8);
            for (; i < len; ++i) d[i] = from[i];
        }
        o += len;
    }
    *dstLen = o;
    return ERR_INVALIDFORMAT;
}
