/*
 * Makes single-colour pictures with libvips and reads back what the tests need to know of a file.
 * Writing goes from a black image through a linear step to the encoder chosen by the format. The
 * JPEG reader works on the raw bytes instead, walking the header segments without decoding the
 * picture. A libvips failure becomes an exception carrying the library's error text.
 */
#include "support/pictures.hpp"

#include <vips/vips.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace zel::test {
namespace {

using Image = std::unique_ptr<VipsImage, decltype(&g_object_unref)>;

void check(int status) {
  if (status != 0) {
    // Copied before the clear, which empties the buffer the text lives in.
    const std::string text = vips_error_buffer();
    vips_error_clear();
    throw std::runtime_error(text);
  }
}

}  // namespace

void write_picture(const std::filesystem::path& file, int width, int height, std::vector<double> colour,
                   const std::string& format) {
  if (VIPS_INIT("zel-tests") != 0) throw std::runtime_error("vips");
  VipsImage* black = nullptr;
  check(vips_black(&black, width, height, "bands", static_cast<int>(colour.size()), nullptr));
  Image base(black, g_object_unref);
  std::vector<double> zero(colour.size(), 0.0);
  VipsImage* filled = nullptr;
  // Each band becomes pixel * 0 + colour, so a colour of 10, 20, 30 fills the three black bands
  // with exactly those values, stored as 8-bit samples.
  check(vips_linear(base.get(), &filled, zero.data(), colour.data(), static_cast<int>(colour.size()), "uchar", TRUE,
                    nullptr));
  Image picture(filled, g_object_unref);
  const auto name = file.c_str();
  if (format == "png") {
    check(vips_pngsave(picture.get(), name, nullptr));
  } else if (format == "jpg") {
    check(vips_jpegsave(picture.get(), name, nullptr));
  } else if (format == "gif") {
    check(vips_gifsave(picture.get(), name, nullptr));
  } else if (format == "webp") {
    check(vips_webpsave(picture.get(), name, "lossless", TRUE, nullptr));
  } else {
    throw std::invalid_argument(format);
  }
}

JpegHeader read_jpeg_header(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Bounds-checked: a segment cut short by the end of the file throws std::out_of_range.
  const auto at = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(bytes.at(i))); };
  JpegHeader header;
  int frames = 0;
  bool sof0 = false;
  std::size_t i = 2;  // after SOI
  while (i + 4 <= bytes.size() && at(i) == 0xFF) {
    const int marker = at(i + 1);
    const auto length = static_cast<std::size_t>(at(i + 2) * 256 + at(i + 3));
    const std::size_t body = i + 4;
    // The frame markers are C0 to CF except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
    // conditioning).
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      ++frames;
      sof0 = marker == 0xC0;
      // The byte at body is the sample precision, then come two big-endian sizes: 0x01 0x2C reads
      // as 1 * 256 + 44 = 300.
      header.height = at(body + 1) * 256 + at(body + 2);
      header.width = at(body + 3) * 256 + at(body + 4);
      // Components take three bytes each, with the sampling factors in the second: component 1 has
      // them at body + 10.
      for (int c = 0; c < at(body + 5); ++c)
        header.sampling.push_back(at(body + 6 + static_cast<std::size_t>(c) * 3 + 1));
    } else if (marker == 0xDB && header.first_luminance_quantizer == 0) {
      header.first_luminance_quantizer = at(body + 1);
    } else if (marker == 0xC4 && header.first_dc_code_counts.empty()) {
      for (std::size_t k = 0; k < 16; ++k) header.first_dc_code_counts.push_back(at(body + 1 + k));
    } else if (marker == 0xDA) {
      // Compressed data follows the start of scan, and it is not laid out in segments.
      break;
    }
    // The length counts its own two bytes. A segment at 2 with length 67 has its body at 6, and
    // the next marker is at 6 + 67 - 2 = 71.
    i = body + length - 2;
  }
  header.baseline = sof0 && frames == 1;
  return header;
}

std::vector<double> top_left_pixel(const std::filesystem::path& file) {
  Image image(vips_image_new_from_file(file.c_str(), nullptr), g_object_unref);
  if (!image) check(-1);
  double* values = nullptr;
  int count = 0;
  // The array is allocated by libvips and must be released with g_free once copied.
  check(vips_getpoint(image.get(), &values, &count, 0, 0, nullptr));
  std::vector<double> out(values, values + count);
  g_free(values);
  return out;
}

}  // namespace zel::test
