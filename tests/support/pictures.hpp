#pragma once
// Pictures made for the media tests, and what their JPEG headers say.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zel::test {

// A picture of one colour (one value per band: 3 for RGB, 4 with alpha) written with the
// encoder named by the file's extension: "png", "jpg", "gif" or "webp", whatever its name's
// case.
void write_picture(const std::filesystem::path& file, int width, int height, std::vector<double> colour,
                   const std::string& format);

struct JpegHeader {
  bool baseline = false;  // SOF0, and no other frame marker
  int width = 0;
  int height = 0;
  std::vector<int> sampling;              // per component, 0x11 for 1 x 1
  int first_luminance_quantizer = 0;      // the first value of table 0
  std::vector<int> first_dc_code_counts;  // the 16 counts of the first DC Huffman table
};

JpegHeader read_jpeg_header(const std::filesystem::path& file);

// The colour of the picture's top-left pixel, one value per band.
std::vector<double> top_left_pixel(const std::filesystem::path& file);

}  // namespace zel::test
