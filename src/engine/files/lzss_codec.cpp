// lzss_codec.cpp -- LZSS compressor (binary search tree over the window) and decoder.
#include "engine/files/lzss_codec.h"

#include <cstring>
#include <vector>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words are compared and read as little-endian");

const char ERR_NOSUCHBITLENGTHS[] = "NOSUCHBITLENGTHS";

bool LzssLevelValid(uint8_t level) {
    const int e = level >> 4, m = level & 15;
    return e >= 10 && e <= 12 && m >= 1 && m <= 5;
}

namespace {

class LzssBitWriter {
public:
    LzssBitWriter(uint8_t* dst, size_t cap) : m_dst(dst), m_cap(cap) {}
    // Appends the low `n` (at most 16) bits of `v`, most significant first; false when the
    // buffer is full (nothing of the value is written then). Whole bytes go out as they fill.
    bool Put(uint32_t v, int n) {
        const uint64_t end = m_bit + static_cast<uint64_t>(n);
        if ((end + 7) / 8 > m_cap) return false;
        m_bit = end;
        m_acc = (m_acc << n) | (v & ((1u << n) - 1));
        m_count += n;
        while (m_count >= 8) {
            m_count -= 8;
            m_dst[m_pos++] = static_cast<uint8_t>(m_acc >> m_count);
        }
        return true;
    }
    // Writes the last bits, padded with zeros; answers the bytes written.
    size_t Finish() {
        if (m_count > 0) m_dst[m_pos] = static_cast<uint8_t>(m_acc << (8 - m_count));
        return static_cast<size_t>((m_bit + 7) / 8);
    }

private:
    uint8_t* m_dst;
    size_t m_cap;
    uint64_t m_bit = 0;
    size_t m_pos = 0;
    uint32_t m_acc = 0;
    int m_count = 0;
};

// The classic LZSS match finder: one binary tree of the window's positions per first byte,
// ordered by the bytes that follow. Nodes are addressed by position mod N; inserting a position
// yields the longest match among the nodes it passes, which are exactly the predecessor and
// successor candidates, so the match is the longest in the window.
class LzssMatchTree {
public:
    LzssMatchTree(const uint8_t* text, size_t len, int n, int maxLen)
        : m_text(text), m_len(len), m_n(n), m_mask(n - 1), m_maxLen(maxLen),
          m_lson(n + 1, n), m_rson(n + 257, n), m_dad(n + 1, n) {}

    // Length of the common prefix of key and other from byte 1 on, at most lim; `cmp` gets
    // key - other at the first difference (unchanged when lim <= 1, 0 when equal to lim). Eight
    // bytes at a time: both texts have lim bytes (other is behind key in the same buffer).
    static int CommonLength(const uint8_t* key, const uint8_t* other, int lim, int* cmp) {
        int i = 1;
        while (i + 8 <= lim) {
            uint64_t a, b;
            std::memcpy(&a, key + i, 8);
            std::memcpy(&b, other + i, 8);
            if (a != b) {
                // Little-endian words: the lowest differing bit is in the first differing byte.
                i += __builtin_ctzll(a ^ b) >> 3;
                *cmp = key[i] - other[i];
                return i;
            }
            i += 8;
        }
        for (; i < lim; ++i)
            if ((*cmp = key[i] - other[i]) != 0) return i;
        return i;
    }

    // Position of the node in slot `s` when `r` is being inserted: within N - 1 behind it.
    size_t PosOf(int s, size_t r) const { return r - ((r - static_cast<size_t>(s)) & m_mask); }

    // Inserts position r; answers the longest match length and its distance.
    int Insert(size_t r, size_t* distance) {
        const int nil = m_n;
        const int slot = static_cast<int>(r & m_mask);
        const uint8_t* key = m_text + r;
        const size_t rest = m_len - r;
        const int lim = rest < static_cast<size_t>(m_maxLen) ? static_cast<int>(rest) : m_maxLen;
        int cmp = 1;
        int p = m_n + 1 + key[0];
        m_rson[slot] = m_lson[slot] = nil;
        int best = 0;
        *distance = 0;
        for (;;) {
            if (cmp >= 0) {
                if (m_rson[p] != nil) p = m_rson[p];
                else { m_rson[p] = slot; m_dad[slot] = p; return best; }
            } else {
                if (m_lson[p] != nil) p = m_lson[p];
                else { m_lson[p] = slot; m_dad[slot] = p; return best; }
            }
            const uint8_t* other = m_text + PosOf(p, r);
            const int i = CommonLength(key, other, lim, &cmp);
            if (i > best) {
                best = i;
                *distance = (r - static_cast<size_t>(p)) & m_mask;
                if (best >= lim) break;
            }
        }
        // Same key as node p (as far as it can be compared): r takes p's place in the tree.
        m_dad[slot] = m_dad[p];
        m_lson[slot] = m_lson[p];
        m_rson[slot] = m_rson[p];
        m_dad[m_lson[p]] = slot;
        m_dad[m_rson[p]] = slot;
        if (m_rson[m_dad[p]] == p) m_rson[m_dad[p]] = slot;
        else m_lson[m_dad[p]] = slot;
        m_dad[p] = nil;
        return best;
    }

    void Delete(int p) {
        const int nil = m_n;
        if (m_dad[p] == nil) return;
        int q;
        if (m_rson[p] == nil) q = m_lson[p];
        else if (m_lson[p] == nil) q = m_rson[p];
        else {
            q = m_lson[p];
            if (m_rson[q] != nil) {
                do { q = m_rson[q]; } while (m_rson[q] != nil);
                m_rson[m_dad[q]] = m_lson[q];
                m_dad[m_lson[q]] = m_dad[q];
                m_lson[q] = m_lson[p];
                m_dad[m_lson[p]] = q;
            }
            m_rson[q] = m_rson[p];
            m_dad[m_rson[p]] = q;
        }
        m_dad[q] = m_dad[p];
        if (m_rson[m_dad[p]] == p) m_rson[m_dad[p]] = q;
        else m_lson[m_dad[p]] = q;
        m_dad[p] = nil;
    }

    // Enters position r, first dropping r - N, which shares its slot and left the window.
    int Advance(size_t r, size_t* distance) {
        if (r >= static_cast<size_t>(m_n)) Delete(static_cast<int>(r & m_mask));
        return Insert(r, distance);
    }

private:
    const uint8_t* m_text;
    size_t m_len;
    int m_n;
    size_t m_mask;
    int m_maxLen;
    std::vector<int> m_lson, m_rson, m_dad;
};

} // namespace

ErrName LzssCompress(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t* dstLen, uint8_t level) {
    if (!LzssLevelValid(level)) return ERR_NOSUCHBITLENGTHS;
    const int e = level >> 4, m = level & 15;
    const int n = 1 << e;
    const int maxLen = (1 << m) + 1;
    const size_t cap = *dstLen;
    std::memset(dst, 0, cap);
    *dstLen = 0;
    LzssBitWriter out(dst, cap);
    LzssMatchTree tree(src, srcLen, n, maxLen);
    size_t r = 0;
    while (r < srcLen) {
        size_t distance = 0;
        int len = tree.Advance(r, &distance);
        if (len < 2) {
            if (!out.Put(0x100u | src[r], 9)) return ERR_BUFFERTOOSMALL;
            ++r;
            continue;
        }
        const uint32_t d = static_cast<uint32_t>(n - distance);
        if (!out.Put(d, 1 + e) || !out.Put(static_cast<uint32_t>(len - 2), m)) return ERR_BUFFERTOOSMALL;
        for (int i = 1; i < len; ++i) {
            size_t ignored;
            tree.Advance(r + i, &ignored);
        }
        r += static_cast<size_t>(len);
    }
    *dstLen = out.Finish();
    return nullptr;
}

ErrName LzssDecompress(const uint8_t* src, size_t srcLen, uint8_t* dst, size_t* dstLen, uint8_t level) {
    const size_t cap = *dstLen;
    *dstLen = 0;
    if (!LzssLevelValid(level)) return ERR_NOSUCHBITLENGTHS;
    const int e = level >> 4, m = level & 15;
    const uint32_t n = 1u << e;
    const uint64_t totalBits = static_cast<uint64_t>(srcLen) * 8;
    uint64_t bit = 0;
    size_t o = 0;
    // The next `count` bits (at most 12), most significant first, from a big-endian word at the
    // current byte; near the end the word is filled from the bytes that are left. The callers
    // check that the bits exist.
    auto get = [&](int count) {
        const size_t at = static_cast<size_t>(bit >> 3);
        uint64_t w = 0;
        if (at + 8 <= srcLen) {
            std::memcpy(&w, src + at, 8);
            w = __builtin_bswap64(w);
        } else {
            for (size_t k = 0; at + k < srcLen; ++k) w |= static_cast<uint64_t>(src[at + k]) << (56 - 8 * k);
        }
        const uint32_t v = static_cast<uint32_t>((w << (bit & 7)) >> (64 - count));
        bit += static_cast<uint64_t>(count);
        return v;
    };
    // A token never starts in the last byte: every token is 9 bits or longer, so only padding
    // can be left there.
    while (srcLen > 0 && (bit >> 3) < srcLen - 1) {
        if (bit + 9 > totalBits) { *dstLen = o; return ERR_INVALIDFORMAT; }
        if (get(1)) {
            if (o >= cap) { *dstLen = o; return ERR_BUFFERTOOSMALL; }
            dst[o++] = static_cast<uint8_t>(get(8));
            continue;
        }
        if (bit + static_cast<uint64_t>(e + m) > totalBits) { *dstLen = o; return ERR_INVALIDFORMAT; }
        const uint32_t d = get(e);
        const size_t len = get(m) + 2;
        if (len > cap - o) { *dstLen = o; return ERR_BUFFERTOOSMALL; }
        if (d == 0) {
            // Never produced by the compressor: the run is skipped, which here means zeros.
            std::memset(dst + o, 0, len);
        } else {
            const size_t distance = n - d;
            if (distance > o) { *dstLen = o; return ERR_INVALIDFORMAT; }
            for (size_t i = 0; i < len; ++i) dst[o + i] = dst[o + i - distance];
        }
        o += len;
    }
    *dstLen = o;
    return nullptr;
}
