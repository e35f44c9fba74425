// Build tool, compiled for the build machine (a cross build cannot run what it builds): writes
// the program's pictures as Windows icon files from gui/IconPainter.
//   brenvik_make_ico app FILE SIZE...   the application icon in the given sizes
//   brenvik_make_ico ok FILE            the 16 × 16 check mark of the info dialog's OK button
// Each image is a 32-bit bitmap with its alpha channel and the 1-bit mask older systems use.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gui/IconPainter.h"

namespace {

void Put16(std::string& out, unsigned v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>(v >> 8 & 0xff);
}

void Put32(std::string& out, std::uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}

// The image data of one icon entry: BITMAPINFOHEADER (height doubled for the mask), the pixels
// bottom-up as BGRA, then the mask (bit set = transparent), rows padded to four bytes.
std::string IconImage(const brenvik::TPicture& p) {
  std::string out;
  const int mask_stride = (p.width + 31) / 32 * 4;
  Put32(out, 40);
  Put32(out, static_cast<std::uint32_t>(p.width));
  Put32(out, static_cast<std::uint32_t>(2 * p.height));
  Put16(out, 1);   // planes
  Put16(out, 32);  // bits per pixel
  Put32(out, 0);   // no compression
  Put32(out, static_cast<std::uint32_t>(p.width * p.height * 4 + mask_stride * p.height));
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  for (int y = p.height - 1; y >= 0; --y) {
    for (int x = 0; x < p.width; ++x)
      Put32(out, p.pixels[static_cast<std::size_t>(y) * p.width + x]);
  }
  for (int y = p.height - 1; y >= 0; --y) {
    std::string row(static_cast<std::size_t>(mask_stride), '\0');
    for (int x = 0; x < p.width; ++x) {
      if ((p.pixels[static_cast<std::size_t>(y) * p.width + x] >> 24) == 0) {
        row[static_cast<std::size_t>(x / 8)] |= static_cast<char>(0x80 >> (x % 8));
      }
    }
    out += row;
  }
  return out;
}

bool WriteIco(const char* path, const std::vector<brenvik::TPicture>& pictures) {
  std::string header;
  Put16(header, 0);
  Put16(header, 1);  // icon
  Put16(header, static_cast<unsigned>(pictures.size()));
  std::string images;
  std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(pictures.size());
  for (const brenvik::TPicture& p : pictures) {
    const std::string image = IconImage(p);
    header += static_cast<char>(p.width >= 256 ? 0 : p.width);
    header += static_cast<char>(p.height >= 256 ? 0 : p.height);
    header += '\0';  // no palette
    header += '\0';
    Put16(header, 1);
    Put16(header, 32);
    Put32(header, static_cast<std::uint32_t>(image.size()));
    Put32(header, offset);
    offset += static_cast<std::uint32_t>(image.size());
    images += image;
  }
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const std::string all = header + images;
  const bool ok = std::fwrite(all.data(), 1, all.size(), file) == all.size();
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<brenvik::TPicture> pictures;
  if (argc >= 4 && std::strcmp(argv[1], "app") == 0) {
    for (int i = 3; i < argc; ++i) {
      const int size = std::atoi(argv[i]);
      if (size < 16 || size > 256) {
        std::fprintf(stderr, "unsupported icon size %s\n", argv[i]);
        return 2;
      }
      pictures.push_back(brenvik::PaintAppIcon(size));
    }
  } else if (argc == 3 && std::strcmp(argv[1], "ok") == 0) {
    pictures.push_back(brenvik::PaintOkGlyph(true));
  } else {
    std::fputs("usage: brenvik_make_ico app FILE SIZE... | ok FILE\n", stderr);
    return 2;
  }
  if (!WriteIco(argv[2], pictures)) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
