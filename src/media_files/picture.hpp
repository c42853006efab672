#pragma once
// Pictures brought into the media folder: decoded once, then written as fitted JPEG files.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

struct _VipsImage;

namespace zel::media_files {

// The pixel memory a decoded picture may take, checked on its header before any pixel is read.
inline constexpr std::uint64_t kMaxDecodedBytes = std::uint64_t{512} << 20;

// A decoded picture: three 8-bit sRGB bands in memory, any alpha dropped.
class Picture {
 public:
  explicit Picture(std::shared_ptr<_VipsImage> image) : image_(std::move(image)) {}
  int width() const;
  int height() const;
  const std::shared_ptr<_VipsImage>& image() const { return image_; }

 private:
  std::shared_ptr<_VipsImage> image_;
};

// "jpg", "jpeg", "png", "gif", "webp".
bool is_picture_extension(std::string_view extension);

// Decodes with the decoder of the extension (lower case), whatever the content. Throws
// std::runtime_error with the decoder's or the file system's text.
Picture decode_picture(const std::filesystem::path& file, std::string_view extension);

// Shrinks the picture to fit within bound × bound (never enlarges it; each side rounded, at
// least 1) with Lanczos3, and writes it as a baseline JPEG of that quality without chroma
// subsampling, with the standard Huffman tables. Throws std::runtime_error with the encoder's
// text; a partly written file stays.
void save_fitted_jpeg(const Picture& picture, const std::filesystem::path& destination, std::uint32_t bound,
                      std::uint8_t quality);

}  // namespace zel::media_files
