#include "media_files/picture.hpp"

#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

namespace zel::media_files {
namespace {

using Image = std::shared_ptr<VipsImage>;

void start_vips() {
  static std::once_flag started;
  std::call_once(started, [] {
    if (VIPS_INIT("zel-davud") != 0) throw std::runtime_error("bibliotheque d'images indisponible");
    // A cached load would answer a file replaced under the same name with its old pixels.
    vips_cache_set_max(0);
  });
}

// The library's error text, taken off its buffer.
[[noreturn]] void fail() {
  std::string text = vips_error_buffer();
  vips_error_clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  throw std::runtime_error(text.empty() ? "erreur de la bibliotheque d'images" : text);
}

Image own(VipsImage* image) { return Image(image, g_object_unref); }

// Runs one operation that writes its output through `out`.
template <class Op>
Image apply(Op op) {
  VipsImage* out = nullptr;
  if (op(&out) != 0) fail();
  return own(out);
}

Image load(const std::filesystem::path& file, std::string_view extension) {
  const auto name = file.c_str();
  if (extension == "jpg" || extension == "jpeg")
    return apply([&](VipsImage** out) { return vips_jpegload(name, out, nullptr); });
  if (extension == "png") return apply([&](VipsImage** out) { return vips_pngload(name, out, nullptr); });
  if (extension == "gif") return apply([&](VipsImage** out) { return vips_gifload(name, out, nullptr); });
  if (extension == "webp") return apply([&](VipsImage** out) { return vips_webpload(name, out, nullptr); });
  throw std::runtime_error(fmt::format("pas de decodeur pour l'extension {}", extension));
}

// Alpha is dropped, not flattened: a transparent pixel keeps the colour stored under it.
Image three_band_srgb(Image image) {
  if (vips_image_hasalpha(image.get())) {
    const int colours = vips_image_get_bands(image.get()) - 1;
    image = apply([&](VipsImage** out) { return vips_extract_band(image.get(), out, 0, "n", colours, nullptr); });
  }
  image = apply([&](VipsImage** out) { return vips_colourspace(image.get(), out, VIPS_INTERPRETATION_sRGB, nullptr); });
  return apply([&](VipsImage** out) { return vips_cast_uchar(image.get(), out, nullptr); });
}

int fitted(int side, double ratio) { return std::max(1, static_cast<int>(std::lround(side * ratio))); }

}  // namespace

int Picture::width() const { return vips_image_get_width(image_.get()); }
int Picture::height() const { return vips_image_get_height(image_.get()); }

bool is_picture_extension(std::string_view extension) {
  constexpr std::array<std::string_view, 5> kPictures{"jpg", "jpeg", "png", "gif", "webp"};
  return std::find(kPictures.begin(), kPictures.end(), extension) != kPictures.end();
}

Picture decode_picture(const std::filesystem::path& file, std::string_view extension) {
  start_vips();
  auto header = load(file, extension);
  const auto width = static_cast<std::uint64_t>(vips_image_get_width(header.get()));
  const auto height = static_cast<std::uint64_t>(vips_image_get_height(header.get()));
  const auto pixel_bytes = static_cast<std::uint64_t>(vips_image_get_bands(header.get())) *
                           vips_format_sizeof(vips_image_get_format(header.get()));
  if (width * height * pixel_bytes > kMaxDecodedBytes) {
    throw std::runtime_error(fmt::format("image de {} x {} pixels, trop grande pour etre decodee", width, height));
  }
  const auto normal = three_band_srgb(std::move(header));
  // Decoded once here; the photo and its thumbnail are both fitted from this copy.
  auto* decoded = vips_image_copy_memory(normal.get());
  if (decoded == nullptr) fail();
  return Picture(own(decoded));
}

void save_fitted_jpeg(const Picture& picture, const std::filesystem::path& destination, std::uint32_t bound,
                      std::uint8_t quality) {
  const int w = picture.width();
  const int h = picture.height();
  auto image = picture.image();
  if (static_cast<std::uint32_t>(w) > bound || static_cast<std::uint32_t>(h) > bound) {
    const double ratio = std::min(static_cast<double>(bound) / w, static_cast<double>(bound) / h);
    // Scales that land on exactly the rounded sizes.
    const double hscale = static_cast<double>(fitted(w, ratio)) / w;
    const double vscale = static_cast<double>(fitted(h, ratio)) / h;
    image = apply([&](VipsImage** out) {
      return vips_resize(picture.image().get(), out, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LANCZOS3, nullptr);
    });
  }
  if (vips_jpegsave(image.get(), destination.c_str(), "Q", static_cast<int>(quality), "optimize_coding", FALSE,
                    "interlace", FALSE, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF, "strip", TRUE, nullptr) != 0) {
    fail();
  }
}

}  // namespace zel::media_files
