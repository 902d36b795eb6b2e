// Rank filters on BGRA buffers: median, maximum, minimum and the weighted
// median. Windows are square, clipped at the image border (never padded), and
// B, G and R are filtered as independent channels; alpha of dst keeps its
// value.
//
//  - Median of a window of n samples: its ((n + 1) / 2)-th smallest sample.
//    3x3 and 5x5 windows use selection networks on 16-byte (SSE2) or 32-byte
//    (AVX2) vectors over sorted columns and pairs of them (sorting at the
//    scalar level); larger
//    ones constant-time sliding histograms: every column keeps a two-level
//    histogram (16 coarse bins, 256 fine bins) of the rows inside the window,
//    and the window histogram moves along a row by adding one column
//    histogram and removing another, so the cost does not grow with the radius.
//  - Maximum / minimum: separable. The extremum of a clipped square window is
//    the extremum of its clipped row extrema, which equals the extremum over
//    the window with the border pixels repeated. Rows by doubling windows,
//    columns by van Herk / Gil-Werman block prefixes and suffixes.
//  - Weighted median: a 256-bin window histogram slides along each row; the
//    weights fall with the distance of a sample's value from the centre value.
#include "rank_edges.h"

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using u8 = unsigned char;

// ---------------------------------------------------------------------------
// Shared argument handling of the three plain rank filters.

// Checks the arguments and yields the effective radius. Returns the status to
// report, or -1 when filtering should go ahead with *r.
int rankArgs(const u8 *src, int width, int height, int stride, const u8 *dst, int radius, int *r) {
  if (src == nullptr || dst == nullptr) return ERR_INVALID_PARAM;
  if (!zorv::bgraView(src, width, height, stride).valid() || radius < 0) return ERR_INVALID_PARAM;
  if (radius == 0) return 0;  // nothing to do; dst stays as it was
  // The radius never exceeds a third of the smaller side.
  *r = std::min(radius, std::min(width, height) / 3);
  return -1;
}

// Writes B, G and R of four BGRA pixels into d; alpha of d stays.
inline void storeColours16(__m128i v, u8 *d) {
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  __m128i *o = reinterpret_cast<__m128i *>(d);
  _mm_storeu_si128(o, _mm_or_si128(_mm_andnot_si128(alpha, v), _mm_and_si128(_mm_loadu_si128(o), alpha)));
}
// The same for n bytes of pixels.
void storeColours(const u8 *res, u8 *d, size_t n) {
  size_t i = 0;
  if (zorv::simd::atLeast(zorv::simd::Level::Sse2))
    for (; i + 16 <= n; i += 16) storeColours16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(res + i)), d + i);
  for (; i < n; i += 4) std::memcpy(d + i, res + i, 3);
}

// ---------------------------------------------------------------------------
// Median.

// Largest window height the 16-bit column counters can hold.
constexpr int kMaxColumnCount = 65535;

// k[i] += sign * c[i] for n counts.
inline void addCounts(uint32_t *k, const uint16_t *c, int n, int sign) {
  if (sign > 0)
    for (int i = 0; i < n; ++i) k[i] += c[i];
  else
    for (int i = 0; i < n; ++i) k[i] -= c[i];
}

class MedianChannel {
 public:
  MedianChannel(int width, int r)
      : w_(width), r_(r), coarse_(static_cast<size_t>(width) * 16), fine_(static_cast<size_t>(width) * 256) {}

  // Filters channel c (0..2) of src into the same channel of dst.
  void run(const u8 *src, int height, int stride, u8 *dst, int c) {
    std::fill(coarse_.begin(), coarse_.end(), 0);
    std::fill(fine_.begin(), fine_.end(), 0);
    for (int y = 0; y <= std::min(height - 1, r_); ++y) addRow(src + static_cast<size_t>(y) * stride + c, +1);
    for (int y = 0; y < height; ++y) {
      if (y > 0) {
        if (y - r_ - 1 >= 0) addRow(src + static_cast<size_t>(y - r_ - 1) * stride + c, -1);
        if (y + r_ < height) addRow(src + static_cast<size_t>(y + r_) * stride + c, +1);
      }
      const int rows = std::min(height - 1, y + r_) - std::max(0, y - r_) + 1;
      filterRow(rows, dst + static_cast<size_t>(y) * stride + c);
    }
  }

 private:
  void addRow(const u8 *p, int sign) {
    uint16_t *co = coarse_.data();
    uint16_t *fi = fine_.data();
    const uint16_t d = static_cast<uint16_t>(sign);  // wraps for -1: modular add
    for (int x = 0; x < w_; ++x, p += 4, co += 16, fi += 256) {
      const int v = *p;
      co[v >> 4] = static_cast<uint16_t>(co[v >> 4] + d);
      fi[v] = static_cast<uint16_t>(fi[v] + d);
    }
  }

  const uint16_t *coarseAt(int col) const { return coarse_.data() + static_cast<size_t>(col) * 16; }
  const uint16_t *fineAt(int col, int b) const { return fine_.data() + static_cast<size_t>(col) * 256 + b * 16; }

  // Brings the fine counts of coarse bin b up to the window centred on x.
  void updateFine(int b, int x) {
    uint32_t *k = kFine_ + b * 16;
    const int last = lastFine_[b];
    if (last < 0 || 2 * (x - last) > 2 * r_ + 1) {
      std::fill(k, k + 16, 0u);
      const int x0 = std::max(0, x - r_), x1 = std::min(w_ - 1, x + r_);
      for (int col = x0; col <= x1; ++col) addCounts(k, fineAt(col, b), 16, +1);
    } else {
      for (int xx = last + 1; xx <= x; ++xx) {
        if (xx + r_ < w_) addCounts(k, fineAt(xx + r_, b), 16, +1);
        if (xx - r_ - 1 >= 0) addCounts(k, fineAt(xx - r_ - 1, b), 16, -1);
      }
    }
    lastFine_[b] = x;
  }

  void filterRow(int rows, u8 *out) {
    uint32_t kc[16] = {};
    std::fill(std::begin(lastFine_), std::end(lastFine_), -1);
    for (int col = 0; col <= std::min(w_ - 1, r_); ++col) addCounts(kc, coarseAt(col), 16, +1);
    for (int x = 0; x < w_; ++x, out += 4) {
      if (x > 0) {
        if (x + r_ < w_) addCounts(kc, coarseAt(x + r_), 16, +1);
        if (x - r_ - 1 >= 0) addCounts(kc, coarseAt(x - r_ - 1), 16, -1);
      }
      const uint32_t cols = static_cast<uint32_t>(std::min(w_ - 1, x + r_) - std::max(0, x - r_) + 1);
      // The middle sample: rank (count + 1) / 2 counted from 1, so an odd
      // count gives its centre sample and an even count the lower middle.
      const uint32_t rank = (cols * static_cast<uint32_t>(rows) + 1) / 2;
      uint32_t below = 0;
      int b = 0;
      while (b < 15 && below + kc[b] < rank) below += kc[b++];
      updateFine(b, x);
      const uint32_t *k = kFine_ + b * 16;
      int i = 0;
      while (i < 15 && below + k[i] < rank) below += k[i++];
      *out = static_cast<u8>(b * 16 + i);
    }
  }

  int w_, r_;
  std::vector<uint16_t> coarse_, fine_;
  uint32_t kFine_[256] = {};
  int lastFine_[16] = {};
};

// ---------------------------------------------------------------------------
// Median of small full windows (3x3, 5x5) by selection networks on vectors
// of 16 bytes (SSE2) or 32 (AVX2): four or eight pixels at a time, every byte
// its own lane. The 3x3 window runs one network on its nine samples. For the
// 5x5 window, per output row, each column of the window's height is
// sorted once (it serves 2r + 1 windows), neighbouring sorted columns are
// merged in pairs (each pair serves the windows holding both), and a window
// is the merge of its first column and the pairs after it, of which only
// the middle is needed. The networks are the stages of Batcher's odd-even merge sort that
// merge blocks already sorted, with padding inputs (+infinity) folded away
// and every compare-exchange that cannot reach a wanted output dropped, so
// only the min or max half of a pair is kept where the other is never read.

struct NetOp {
  uint8_t a = 0, b = 0;  // registers: a receives the min, b the max
  bool keepMin = false, keepMax = false;
};

struct Network {
  std::array<NetOp, 160> ops{};
  int count = 0;
  std::array<uint8_t, 16> out{};  // register holding each wanted position at the end
};

// The merge stages over `size` slots (a power of two, at most 64) from sorted
// blocks of `span` slots (1: a whole sort), the slots set in `padding`
// holding +infinity, keeping what reaches sorted positions first ..
// first + count - 1. Built at compile time, so the compare-exchanges unroll
// with fixed registers.
constexpr Network buildNetwork(int size, int span, uint64_t padding, int first, int count) {
  std::array<int, 64> reg{};
  std::array<bool, 64> inf{};
  for (int i = 0; i < size; ++i) {
    reg[i] = i;
    inf[i] = (padding >> i) & 1;
  }
  std::array<NetOp, 512> all{};
  int nAll = 0;
  for (int p = span; p < size; p <<= 1)
    for (int k = p; k >= 1; k >>= 1)
      for (int j = k % p; j + k < size; j += 2 * k)
        for (int i = 0; i < std::min(k, size - j - k); ++i) {
          const int a = i + j, b = i + j + k;
          if ((a / (2 * p)) != (b / (2 * p)) || inf[b]) continue;
          if (inf[a]) {  // +infinity moves up: a renaming, not an operation
            std::swap(reg[a], reg[b]);
            std::swap(inf[a], inf[b]);
            continue;
          }
          all[nAll++] = {static_cast<uint8_t>(reg[a]), static_cast<uint8_t>(reg[b]), true, true};
        }
  Network net;
  // Backward liveness from the wanted outputs.
  std::array<bool, 64> live{};
  for (int i = 0; i < count; ++i) {
    net.out[i] = static_cast<uint8_t>(reg[first + i]);
    live[reg[first + i]] = true;
  }
  std::array<NetOp, 512> kept{};
  int nKept = 0;
  for (int i = nAll - 1; i >= 0; --i) {
    NetOp op = all[i];
    op.keepMin = live[op.a];
    op.keepMax = live[op.b];
    if (op.keepMin || op.keepMax) {
      live[op.a] = live[op.b] = true;
      kept[nKept++] = op;
    }
  }
  for (int i = 0; i < nKept; ++i) net.ops[i] = kept[nKept - 1 - i];
  net.count = nKept;
  return net;
}

constexpr int nextPow2(int n) { return n <= 1 ? 1 : 2 * nextPow2((n + 1) / 2); }
// Slots lo .. hi-1 set.
constexpr uint64_t slotRange(int lo, int hi) {
  uint64_t m = 0;
  for (int i = lo; i < hi; ++i) m |= uint64_t{1} << i;
  return m;
}

// The networks of radius r (window side n = 2r + 1). A window is its first
// column and the r pairs after it. The pairs merged give a sorted run of
// n^2 - n values, of which only the n + 1 around rank n^2/2 - n can be the
// middle once the column's n values join (the column adds at most n values
// below the middle and at most n above). That slice merged with the column
// gives the window's middle as its rank n.
template <int r>
struct MedianNets {
  static constexpr int n = 2 * r + 1;
  static constexpr int colSlots = nextPow2(n), pairSlots = nextPow2(2 * n), sliceSlots = nextPow2(n + 1);
  static constexpr int sliceFirst = n * n / 2 - n;
  // A column: n values sorted.
  static constexpr Network column = buildNetwork(colSlots, 1, slotRange(n, colSlots), 0, n);
  // Two sorted columns (slots 0.. and colSlots..) into one sorted run of 2n.
  static constexpr Network pair =
      buildNetwork(2 * colSlots, colSlots, slotRange(n, colSlots) | slotRange(colSlots + n, 2 * colSlots), 0, 2 * n);
  // r sorted pairs, one per block of pairSlots: the slice of their merge.
  static constexpr uint64_t pairsPadding() {
    uint64_t m = 0;
    for (int b = 0; b < r; ++b) m |= slotRange(b * pairSlots + 2 * n, (b + 1) * pairSlots);
    return m | slotRange(r * pairSlots, nextPow2(r * pairSlots));
  }
  static constexpr Network pairs = buildNetwork(nextPow2(r * pairSlots), pairSlots, pairsPadding(), sliceFirst, n + 1);
  // The slice (slots 0..n) and the sorted column (slots sliceSlots..): the middle.
  static constexpr Network window = buildNetwork(
      2 * sliceSlots, sliceSlots, slotRange(n + 1, sliceSlots) | slotRange(sliceSlots + n, 2 * sliceSlots), n, 1);
};

// The middle of nine values (slot 4 of their sort), for the 3x3 window.
inline constexpr Network kWholeNine = buildNetwork(16, 1, slotRange(9, 16), 4, 1);

// Lambdas in the vector bodies are inlined into them, so that they are built
// for the target of the function the body is built into.
#define ZORV_VECTOR_LAMBDA __attribute__((always_inline))
typedef uint8_t Bytes16 __attribute__((vector_size(16)));
typedef uint8_t Bytes32 __attribute__((vector_size(32)));

template <class V, NetOp op>
ZORV_VECTOR_BODY void compareExchange(V *v) {
  const V x = v[op.a], y = v[op.b];
  if constexpr (op.keepMin) v[op.a] = x < y ? x : y;
  if constexpr (op.keepMax) v[op.b] = x < y ? y : x;
}
template <class V, const Network &net, size_t... I>
ZORV_VECTOR_BODY void runNetwork(V *v, std::index_sequence<I...>) {
  (void)v;  // a network may have no compare-exchange left
  (compareExchange<V, net.ops[I]>(v), ...);
}
template <class V, const Network &net>
ZORV_VECTOR_BODY void runNetwork(V *v) {
  runNetwork<V, net>(v, std::make_index_sequence<net.count>{});
}

// Pixel rows of the sorted columns and pairs of one output row.
struct MedianRows {
  std::vector<uint32_t> cols, pairs;
  int w;
  MedianRows(int width, int n)
      : cols(static_cast<size_t>(n) * width), pairs(static_cast<size_t>(2 * n) * width), w(width) {}
  u8 *col(int k, int x) { return reinterpret_cast<u8 *>(cols.data() + static_cast<size_t>(k) * w + x); }
  u8 *pair(int k, int x) { return reinterpret_cast<u8 *>(pairs.data() + static_cast<size_t>(k) * w + x); }
};

// fn(x) over the groups of L pixels that cover x0 .. x1-1 (x1 - x0 >= L); the
// last group may overlap the one before, which every step here allows (it
// writes what it would have written anyway).
template <int L, class Fn>
ZORV_VECTOR_BODY void overGroups(int x0, int x1, Fn &&fn) {
  for (int x = x0;; x += L) {
    const int xs = std::min(x, x1 - L);
    fn(xs);
    if (xs == x1 - L) break;
  }
}

// The vector part of output row y (rows y-r .. y+r inside the image) for
// the pixels r .. width-r-1; width - 2r must be at least one vector.
template <class V, int r>
ZORV_VECTOR_BODY void medianRowBody(const u8 *src, int width, int stride, int y, u8 *d, MedianRows &rows) {
  using Nets = MedianNets<r>;
  constexpr int n = Nets::n, L = sizeof(V) / 4;
  // Vectors at any address. The loops over them unroll, so that the vectors
  // stay in registers.
  typedef V Unaligned __attribute__((aligned(1)));
  auto load = [](V &v, const u8 *p) ZORV_VECTOR_LAMBDA { v = *reinterpret_cast<const Unaligned *>(p); };
  auto store = [](u8 *p, const V &v) ZORV_VECTOR_LAMBDA { *reinterpret_cast<Unaligned *>(p) = v; };
  V alpha;
#pragma GCC unroll 32
  for (size_t i = 0; i < sizeof(V); ++i) alpha[i] = i % 4 == 3 ? 0xFF : 0;
  auto storeColours = [&](u8 *o, const V &v) ZORV_VECTOR_LAMBDA {
    V old;
    load(old, o);
    store(o, (v & ~alpha) | (old & alpha));
  };
  if constexpr (r == 1) {
    // Nine samples: the whole window's network straight from the rows costs
    // less than writing and reading back sorted columns and pairs.
    overGroups<L>(1, width - 1, [&](int x) ZORV_VECTOR_LAMBDA {
      V v[16];
      const u8 *s = src + static_cast<size_t>(y - 1) * stride + static_cast<size_t>(x - 1) * 4;
#pragma GCC unroll 3
      for (int k = 0; k < 3; ++k)
#pragma GCC unroll 3
        for (int dx = 0; dx < 3; ++dx)
          load(v[3 * k + dx], s + static_cast<size_t>(k) * stride + static_cast<size_t>(dx) * 4);
      runNetwork<V, kWholeNine>(v);
      storeColours(d + static_cast<size_t>(x) * 4, v[kWholeNine.out[0]]);
    });
    return;
  }
  // Sorted columns.
  overGroups<L>(0, width, [&](int x) ZORV_VECTOR_LAMBDA {
    V v[Nets::colSlots];
    const u8 *s = src + static_cast<size_t>(y - r) * stride + static_cast<size_t>(x) * 4;
#pragma GCC unroll 8
    for (int k = 0; k < n; ++k) load(v[k], s + static_cast<size_t>(k) * stride);
    runNetwork<V, Nets::column>(v);
#pragma GCC unroll 8
    for (int k = 0; k < n; ++k) store(rows.col(k, x), v[Nets::column.out[k]]);
  });
  // Pairs of neighbouring columns x and x + 1.
  overGroups<L>(0, width - 1, [&](int x) ZORV_VECTOR_LAMBDA {
    V v[2 * Nets::colSlots];
#pragma GCC unroll 8
    for (int k = 0; k < n; ++k) {
      load(v[k], rows.col(k, x));
      load(v[Nets::colSlots + k], rows.col(k, x + 1));
    }
    runNetwork<V, Nets::pair>(v);
#pragma GCC unroll 16
    for (int k = 0; k < 2 * n; ++k) store(rows.pair(k, x), v[Nets::pair.out[k]]);
  });
  // Windows: column x - r and the pairs starting at x - r + 1, x - r + 3, ...
  overGroups<L>(r, width - r, [&](int x) ZORV_VECTOR_LAMBDA {
    V p[nextPow2(r * Nets::pairSlots)];
#pragma GCC unroll 4
    for (int b = 0; b < r; ++b)
#pragma GCC unroll 16
      for (int k = 0; k < 2 * n; ++k) load(p[b * Nets::pairSlots + k], rows.pair(k, x - r + 1 + 2 * b));
    runNetwork<V, Nets::pairs>(p);
    V v[2 * Nets::sliceSlots];
#pragma GCC unroll 8
    for (int k = 0; k <= n; ++k) v[k] = p[Nets::pairs.out[k]];
#pragma GCC unroll 8
    for (int k = 0; k < n; ++k) load(v[Nets::sliceSlots + k], rows.col(k, x - r));
    runNetwork<V, Nets::window>(v);
    storeColours(d + static_cast<size_t>(x) * 4, v[Nets::window.out[0]]);
  });
}

template <int r>
ZORV_AVX2 void medianRowAvx2(const u8 *src, int width, int stride, int y, u8 *d, MedianRows &rows) {
  medianRowBody<Bytes32, r>(src, width, stride, y, d, rows);
}
template <int r>
void medianRowSse2(const u8 *src, int width, int stride, int y, u8 *d, MedianRows &rows) {
  medianRowBody<Bytes16, r>(src, width, stride, y, d, rows);
}

// Median of channel c of pixel (x, y) over its clipped window, by sorting.
u8 medianAt(const u8 *src, int width, int height, int stride, int x, int y, int r, int c) {
  u8 s[25];
  int n = 0;
  for (int yy = std::max(0, y - r); yy <= std::min(height - 1, y + r); ++yy)
    for (int xx = std::max(0, x - r); xx <= std::min(width - 1, x + r); ++xx)
      s[n++] = src[static_cast<size_t>(yy) * stride + static_cast<size_t>(xx) * 4 + c];
  const int k = (n + 1) / 2 - 1;
  std::nth_element(s, s + k, s + n);
  return s[k];
}

// Median filter for r = 1 or 2: at the SSE2 and AVX2 levels the networks on
// every row whose windows are full in height, for the pixels whose windows
// are full in width; sorting for the pixels near the border (and for every
// pixel at the scalar level).
template <int r>
void smallMedian(const u8 *src, int width, int height, int stride, u8 *dst) {
  using zorv::simd::Level;
  const Level level = zorv::simd::level();
  const int lanes = level >= Level::Avx2 ? 8 : 4;
  const bool vector = level >= Level::Sse2 && width - 2 * r >= lanes;
  MedianRows rows(vector && r > 1 ? width : 0, 2 * r + 1);
  for (int y = 0; y < height; ++y) {
    u8 *d = dst + static_cast<size_t>(y) * stride;
    const bool vectorRow = vector && y >= r && y + r < height;
    for (int x = 0; x < width; ++x) {
      if (vectorRow && x == r) {  // r .. width-r-1 are done by the vectors below
        x = width - r - 1;
        continue;
      }
      for (int c = 0; c < 3; ++c) d[static_cast<size_t>(x) * 4 + c] = medianAt(src, width, height, stride, x, y, r, c);
    }
    if (!vectorRow) continue;
    if (level >= Level::Avx2)
      medianRowAvx2<r>(src, width, stride, y, d, rows);
    else
      medianRowSse2<r>(src, width, stride, y, d, rows);
  }
}

// ---------------------------------------------------------------------------
// Maximum and minimum: separable running extremum on 16-byte vectors.

// Per-byte extremum of 16 bytes and of single bytes.
template <__m128i (*V)(__m128i, __m128i), const u8 &(*S)(const u8 &, const u8 &)>
struct ByteOp {
  static __m128i f(__m128i a, __m128i b) { return V(a, b); }
  static u8 f(u8 a, u8 b) { return S(a, b); }
};
using MaxOp = ByteOp<_mm_max_epu8, std::max<u8>>;
using MinOp = ByteOp<_mm_min_epu8, std::min<u8>>;

// Per-byte extremum of two byte runs: d = op(a, b) over n bytes. d may be a
// itself when b lies after a: every byte is read before it is overwritten.
template <class Op>
void rowOp(const u8 *a, const u8 *b, u8 *d, size_t n, bool sse2) {
  size_t i = 0;
  for (; sse2 && i + 16 <= n; i += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), Op::f(va, vb));
  }
  for (; i < n; ++i) d[i] = Op::f(a[i], b[i]);
}

// Extremum over k = 2r+1 pixels of one row, the row padded by repeating its
// end pixels (which keeps the extremum of the clipped window): windows of a
// power-of-two length by doubling, then two overlapping ones cover k.
// pad holds width + 2r pixels.
template <class Op>
void rowExtremum(const u8 *s, int width, int r, u8 *pad, u8 *out, bool sse2) {
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  for (int i = 0; i < r; ++i) {
    std::memcpy(pad + static_cast<size_t>(i) * 4, s, 4);
    std::memcpy(pad + static_cast<size_t>(r + width + i) * 4, s + rowBytes - 4, 4);
  }
  std::memcpy(pad + static_cast<size_t>(r) * 4, s, rowBytes);
  const int k = 2 * r + 1;
  const size_t len = rowBytes + static_cast<size_t>(r) * 8;
  int span = 1;  // pad[i] holds the extremum of pixels i .. i + span - 1
  for (; 2 * span <= k; span *= 2) rowOp<Op>(pad, pad + span * 4, pad, len - static_cast<size_t>(span) * 4, sse2);
  rowOp<Op>(pad, pad + static_cast<size_t>(k - span) * 4, out, rowBytes, sse2);
}

template <class Op>
int extremumFilter(const u8 *src, int width, int height, int stride, u8 *dst, int radius) {
  int r = 0;
  const int st = rankArgs(src, width, height, stride, dst, radius, &r);
  if (st != -1) return st;
  const size_t rowBytes = static_cast<size_t>(width) * 4;
  const int k = 2 * r + 1;
  // Vertical pass (van Herk / Gil-Werman) over the row extrema, streamed:
  // the padded rows (row i is image row clamp(i - r)) fall into blocks of k;
  // output row y combines the suffix extremum of its block from row y with
  // the prefix extremum of the next block up to row y + 2r. Only one block of
  // suffixes and one block of row extrema are held at a time.
  const bool sse2 = zorv::simd::atLeast(zorv::simd::Level::Sse2);
  {
    std::vector<u8> pad(rowBytes + static_cast<size_t>(r) * 8);
    std::vector<u8> suffix(rowBytes * k), rows(rowBytes * k), prefix(rowBytes), out(rowBytes);
    const int64_t padded = static_cast<int64_t>(height) + 2 * r;
    auto rowAt = [&](int64_t i, u8 *o) {
      const int64_t y = std::clamp<int64_t>(i - r, 0, height - 1);
      rowExtremum<Op>(src + static_cast<size_t>(y) * stride, width, r, pad.data(), o, sse2);
    };
    // Suffix extrema of the block starting at padded row b0 from its row extrema.
    auto makeSuffix = [&](int64_t b0) {
      const int n = static_cast<int>(std::min<int64_t>(k, padded - b0));
      std::memcpy(&suffix[(n - 1) * rowBytes], &rows[(n - 1) * rowBytes], rowBytes);
      for (int i = n - 2; i >= 0; --i)
        rowOp<Op>(&suffix[(i + 1) * rowBytes], &rows[i * rowBytes], &suffix[i * rowBytes], rowBytes, sse2);
    };
    for (int i = 0; i < k && i < padded; ++i) rowAt(i, &rows[i * rowBytes]);
    makeSuffix(0);
    for (int64_t y = 0; y < height; ++y) {
      const int64_t b0 = y / k * k, j = y + 2 * r;  // j: last padded row of the window
      const u8 *result;
      if (y == b0) {
        result = &suffix[0];  // the window is exactly this block
      } else {
        u8 *row = &rows[(j - b0 - k) * rowBytes];  // j lies in the next block
        rowAt(j, row);
        if (j == b0 + k)
          std::memcpy(prefix.data(), row, rowBytes);
        else
          rowOp<Op>(prefix.data(), row, prefix.data(), rowBytes, sse2);
        rowOp<Op>(&suffix[(y - b0) * rowBytes], prefix.data(), out.data(), rowBytes, sse2);
        result = out.data();
      }
      storeColours(result, dst + static_cast<size_t>(y) * stride, rowBytes);
      if (y == b0 + k - 1 && y + 1 < height) {  // move to the next block
        if (b0 + 2 * k - 1 < padded) rowAt(b0 + 2 * k - 1, &rows[(k - 1) * rowBytes]);
        makeSuffix(b0 + k);
      }
    }
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Weighted median.

constexpr float kWeightFactor = 0.00055555557f;  // 1/1800 in single precision

// 256 x 256 weights: W[u*256 + v] = e^(-(u - v)^2 / 1800).
void buildWeights(float *W) {
  for (int u = 0; u < 256; ++u)
    for (int v = 0; v < 256; ++v) W[u * 256 + v] = std::exp(-static_cast<float>((u - v) * (u - v)) * kWeightFactor);
}

// Balance of the window at cut l for centre weights w: the sum over v of
// +H[v] * w[v] for v <= l and -H[v] * w[v] above, in four partial sums per
// lane group. Only the 16-value blocks lo/16 .. hi/16 that can hold samples
// are visited; the others add exact zeros, so the sum does not depend on lo
// and hi. The plain form adds in the same order, so both give the same bits.
inline float balanceAtPlain(const int *H, const float *w, int l, int lo, int hi) {
  float acc[4][4] = {};
  for (int v0 = lo & ~15; v0 <= hi; v0 += 16)
    for (int g = 0; g < 4; ++g)
      for (int j = 0; j < 4; ++j) {
        const int v = v0 + 4 * g + j;
        const float term = static_cast<float>(H[v]) * w[v];
        acc[g][j] += v > l ? -term : term;
      }
  float lanes[4];
  for (int j = 0; j < 4; ++j) lanes[j] = (acc[0][j] + acc[1][j]) + (acc[2][j] + acc[3][j]);
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}
inline float balanceAtSse2(const int *H, const float *w, int l, int lo, int hi) {
  __m128 acc[4] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
  const __m128i cut = _mm_set1_epi32(l);
  const __m128i signBit = _mm_set1_epi32(static_cast<int>(0x80000000u));
  for (int v0 = lo & ~15; v0 <= hi; v0 += 16)
    for (int g = 0; g < 4; ++g) {
      const int v = v0 + 4 * g;
      const __m128 h = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(H + v)));
      const __m128i above = _mm_cmpgt_epi32(_mm_setr_epi32(v, v + 1, v + 2, v + 3), cut);
      const __m128 term =
          _mm_xor_ps(_mm_mul_ps(h, _mm_loadu_ps(w + v)), _mm_castsi128_ps(_mm_and_si128(above, signBit)));
      acc[g] = _mm_add_ps(acc[g], term);
    }
  float lanes[4];
  _mm_storeu_ps(lanes, _mm_add_ps(_mm_add_ps(acc[0], acc[1]), _mm_add_ps(acc[2], acc[3])));
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

}  // namespace

void IM_WeightedMedianBlur_Special_BCB(const unsigned char *plane, const float *W, unsigned char *out, int width,
                                       int height, int step, int radius) {
  radius = std::min(radius, std::max(width, height));  // larger windows are clipped to the same samples
  const bool sse2 = zorv::simd::atLeast(zorv::simd::Level::Sse2);
  int H[256];  // window histogram; the window's values lie in lo..hi
  for (int y = 0; y < height; ++y) {
    const int y0 = std::max(0, y - radius), y1 = std::min(height - 1, y + radius);
    std::fill(H, H + 256, 0);
    int lo = 255, hi = 0;
    auto column = [&](int x, int sign) {
      for (int yy = y0; yy <= y1; ++yy) {
        const int v = plane[static_cast<size_t>(yy) * step + x];
        H[v] += sign;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    };
    for (int x = 0; x <= std::min(width - 1, radius); ++x) column(x, +1);
    int l = -1;  // the cut: every sample starts above it
    const unsigned char *row = plane + static_cast<size_t>(y) * step;
    for (int x = 0; x < width; ++x) {
      while (H[lo] == 0) ++lo;  // the centre sample bounds both scans
      while (H[hi] == 0) --hi;
      const float *w = W + row[x] * 256;
      float balance = sse2 ? balanceAtSse2(H, w, l, lo, hi) : balanceAtPlain(H, w, l, lo, hi);
      // The cut ends at the smallest value whose weighted share of the window
      // (samples at or below it) reaches one half: balance >= 0 there and < 0
      // one value below.
      if (balance < 0) {
        while (balance < 0 && l < 255) {
          ++l;
          balance += 2.0f * H[l] * w[l];
        }
      } else {
        while (l > 0) {
          const float below = balance - 2.0f * H[l] * w[l];
          if (below < 0) break;
          balance = below;
          --l;
        }
      }
      out[static_cast<size_t>(y) * step + x] = static_cast<unsigned char>(l);
      if (x - radius >= 0) column(x - radius, -1);
      if (x + radius + 1 < width) column(x + radius + 1, +1);
    }
  }
}

int f_TMedianFilter(const unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius) {
  int r = 0;
  const int st = rankArgs(src, width, height, stride, dst, radius, &r);
  if (st != -1) return st;
  // Column counters are 16-bit; a window taller than that cannot occur for
  // any image that fits in memory (r is at most a third of the smaller side).
  r = std::min(r, (kMaxColumnCount - 1) / 2);
  if (r == 1 || r == 2) {
    (r == 1 ? smallMedian<1> : smallMedian<2>)(src, width, height, stride, dst);
    return 0;
  }
  MedianChannel m(width, r);
  for (int c = 0; c < 3; ++c) m.run(src, height, stride, dst, c);
  return 0;
}

int f_TMaxFilter(const unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius) {
  return extremumFilter<MaxOp>(src, width, height, stride, dst, radius);
}

int f_TMinFilter(const unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius) {
  return extremumFilter<MinOp>(src, width, height, stride, dst, radius);
}

int f_TWeMedianFilter(const unsigned char *src, int width, int height, int stride, unsigned char *dst, int radius) {
  if (!zorv::bgraView(src, width, height, stride).valid() || dst == nullptr || radius < 0) return ERR_INVALID_PARAM;
  const size_t n = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<float> weights(256 * 256);
  std::vector<u8> inPlane(n), outPlane(n);
  float *W = weights.data();
  u8 *in = inPlane.data(), *out = outPlane.data();
  buildWeights(W);
  for (int c = 0; c < 3; ++c) {
    for (int y = 0; y < height; ++y) {
      const u8 *s = src + static_cast<size_t>(y) * stride + c;
      u8 *p = in + static_cast<size_t>(y) * width;
      for (int x = 0; x < width; ++x) p[x] = s[static_cast<size_t>(x) * 4];
    }
    IM_WeightedMedianBlur_Special_BCB(in, W, out, width, height, width, radius);
    for (int y = 0; y < height; ++y) {
      u8 *d = dst + static_cast<size_t>(y) * stride + c;
      const u8 *p = out + static_cast<size_t>(y) * width;
      for (int x = 0; x < width; ++x) d[static_cast<size_t>(x) * 4] = p[x];
    }
  }
  return 0;
}

#define ZORV_RANK_EXPORT(name, impl)                                                                                \
  ZORV_API int f_QJ_ImgBase_##name(const unsigned char *src, int width, int height, int stride, unsigned char *dst, \
                                   int radius) {                                                                    \
    return zorv::guarded([&] { return impl(src, width, height, stride, dst, radius); });                            \
  }

extern "C" {
ZORV_RANK_EXPORT(MedianFilter_FourChannel, f_TMedianFilter)
ZORV_RANK_EXPORT(MaxFilter_FourChannel, f_TMaxFilter)
ZORV_RANK_EXPORT(MinFilter_FourChannel, f_TMinFilter)
ZORV_RANK_EXPORT(WeMedianFilter_FourChannel, f_TWeMedianFilter)
}
