// A small camera RAW file made by the tests themselves, for the RAW
// conversion paths.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace halvo::test {

// A minimal uncompressed 16-bit Bayer DNG (RGGB), little-endian TIFF.
class DngWriter {
 public:
  // count is the number of elements, not of bytes; value holds them already in file byte order.
  void add(uint16_t tag, uint16_t type, uint32_t count, std::vector<uint8_t> value) {
    m_entries.push_back({tag, type, count, std::move(value)});
  }
  void addShort(uint16_t tag, std::vector<uint16_t> v) { add(tag, 3, uint32_t(v.size()), bytesOf(v)); }
  void addLong(uint16_t tag, std::vector<uint32_t> v) { add(tag, 4, uint32_t(v.size()), bytesOf(v)); }
  void addAscii(uint16_t tag, const std::string& s) {
    std::vector<uint8_t> b(s.begin(), s.end());
    // TIFF counts the closing NUL: "Halvo" is stored with count 6.
    b.push_back(0);
    add(tag, 2, uint32_t(b.size()), b);
  }
  void addRational(uint16_t tag, uint16_t type, std::vector<int32_t> pairs) {
    // Each rational is a numerator and a denominator, so 18 numbers make 9 values.
    add(tag, type, uint32_t(pairs.size() / 2), bytesOf(pairs));
  }

  // The file: header, IFD, out-of-line values, then the strip.
  QByteArray build(const std::vector<uint16_t>& pixels, int w, int h) {
    const uint32_t ifdOffset = 8;
    // An entry takes 12 bytes, after a 2-byte entry count and before a 4-byte link to the next
    // directory. The 22 entries of smallDng() plus StripOffsets give 2 + 23 * 12 + 4 = 282, so
    // out-of-line values start at 8 + 282 = 290.
    const uint32_t ifdSize = 2 + uint32_t(m_entries.size() + 1) * 12 + 4;  // +1 for StripOffsets
    uint32_t extra = ifdOffset + ifdSize;
    std::vector<uint8_t> extraBytes;
    uint32_t stripOffset = 0;
    // Out-of-line values are placed first, then the strip.
    for (auto& e : m_entries)
      if (e.value.size() > 4) {
        e.offset = extra + uint32_t(extraBytes.size());
        extraBytes.insert(extraBytes.end(), e.value.begin(), e.value.end());
        // TIFF wants values at even offsets; the pad byte is not part of the entry's count.
        if (extraBytes.size() % 2) extraBytes.push_back(0);
      }
    stripOffset = extra + uint32_t(extraBytes.size());
    // The strip's place is known only now: 290 + 132 = 422 for smallDng(). This entry fits inline,
    // so it moves nothing, but it stays in m_entries: use a writer for one file only.
    addLong(273, {stripOffset});
    // TIFF requires ascending tags; each entry already carries its offset, so sorting does not
    // disturb them.
    std::sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });

    QByteArray out("II*\0", 4);
    put32(out, ifdOffset);
    put16(out, uint16_t(m_entries.size()));
    for (const auto& e : m_entries) {
      put16(out, e.tag);
      put16(out, e.type);
      put32(out, e.count);
      if (e.value.size() > 4) {
        put32(out, e.offset);
      } else {
        // Values of up to 4 bytes sit in the offset field itself, padded with zeros at the end.
        QByteArray inl(4, '\0');
        std::memcpy(inl.data(), e.value.data(), e.value.size());
        out.append(inl);
      }
    }
    put32(out, 0);
    out.append(reinterpret_cast<const char*>(extraBytes.data()), qsizetype(extraBytes.size()));
    // pixels must hold at least w * h values; its size is not checked.
    for (int i = 0; i < w * h; ++i) put16(out, pixels[size_t(i)]);
    return out;
  }

 private:
  struct Entry {
    uint16_t tag, type;
    uint32_t count;
    std::vector<uint8_t> value;
    uint32_t offset = 0;
  };
  template <class T>
  static std::vector<uint8_t> bytesOf(const std::vector<T>& v) {
    std::vector<uint8_t> b(v.size() * sizeof(T));
    // Keeps the host's byte order, which matches the II header on a little-endian machine.
    std::memcpy(b.data(), v.data(), b.size());
    return b;
  }
  static void put16(QByteArray& o, uint16_t v) { o.append(char(v & 0xff)).append(char(v >> 8)); }
  static void put32(QByteArray& o, uint32_t v) {
    put16(o, uint16_t(v & 0xffff));
    put16(o, uint16_t(v >> 16));
  }
  std::vector<Entry> m_entries;
};

inline QByteArray smallDng(int w, int h) {
  // The levels climb with x + y from 4000 to 5400 and start over after eight steps: x + y = 9
  // gives 4200.
  std::vector<uint16_t> px(size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px[size_t(y * w + x)] = uint16_t(4000 + 200 * ((x + y) % 8));
  DngWriter d;
  d.addLong(254, {0});
  d.addLong(256, {uint32_t(w)});
  d.addLong(257, {uint32_t(h)});
  d.addShort(258, {16});
  d.addShort(259, {1});
  d.addShort(262, {32803});  // colour filter array
  d.addAscii(271, "Halvo");
  d.addAscii(272, "Test Camera");
  d.addShort(274, {1});
  d.addShort(277, {1});
  d.addLong(278, {uint32_t(h)});
  // Must equal the bytes build() writes for the strip, two per pixel.
  d.addLong(279, {uint32_t(w * h * 2)});
  d.addShort(284, {1});
  d.addShort(33421, {2, 2});
  d.add(33422, 1, 4, {0, 1, 1, 2});  // R G / G B
  d.add(50706, 1, 4, {1, 4, 0, 0});  // DNG 1.4
  d.addAscii(50708, "Halvo Test Camera");
  d.addLong(50714, {0});
  d.addLong(50717, {65535});
  d.addRational(50721, 10, {1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1});  // identity colour matrix
  d.addRational(50728, 5, {1, 1, 1, 1, 1, 1});                                       // neutral white balance
  d.addShort(50778, {21});                                                           // D65
  return d.build(px, w, h);
}

}  // namespace halvo::test
