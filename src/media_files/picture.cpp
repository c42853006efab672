#include "media_files/picture.hpp"

#include <vips/vips.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "common/loaded_library.hpp"

namespace zel::media_files {
namespace {

using Image = std::shared_ptr<VipsImage>;

// Linked, the library and the sixty others it needs would cost every start of the program
// about 10 MB and 25 ms, for pictures that arrive now and then: it is loaded with the first
// one, and nothing else refers to it, so the linker leaves it out.
struct Vips {
  decltype(&vips_version) version;
  decltype(&vips_init) init;
  decltype(&vips_cache_set_max) cache_set_max;
  decltype(&vips_error_buffer) error_buffer;
  decltype(&vips_error_clear) error_clear;
  decltype(&g_object_unref) unref;
  decltype(&vips_jpegload) jpegload;
  decltype(&vips_pngload) pngload;
  decltype(&vips_gifload) gifload;
  decltype(&vips_webpload) webpload;
  decltype(&vips_image_hasalpha) hasalpha;
  decltype(&vips_image_get_bands) bands;
  decltype(&vips_image_get_width) width;
  decltype(&vips_image_get_height) height;
  decltype(&vips_image_get_format) format;
  decltype(&vips_format_sizeof) format_sizeof;
  decltype(&vips_extract_band) extract_band;
  decltype(&vips_colourspace) colourspace;
  decltype(&vips_cast_uchar) cast_uchar;
  decltype(&vips_image_copy_memory) copy_memory;
  decltype(&vips_resize) resize;
  decltype(&vips_jpegsave) jpegsave;
};

constexpr int kVipsAbi = VIPS_LIBRARY_CURRENT - VIPS_LIBRARY_AGE;

[[noreturn]] void unavailable() { throw std::runtime_error("bibliotheque d'images indisponible"); }

template <class Function>
void resolve(void* library, const char* name, Function& function) {
  if (!find_function(library, name, function)) unavailable();
}

Vips load_vips() {
  // Images and the library's threads live as long as the program.
  void* library = open_library(fmt::format("libvips.so.{}", kVipsAbi).c_str());
  if (library == nullptr) unavailable();
  Vips v{};
  resolve(library, "vips_version", v.version);
  resolve(library, "vips_init", v.init);
  resolve(library, "vips_cache_set_max", v.cache_set_max);
  resolve(library, "vips_error_buffer", v.error_buffer);
  resolve(library, "vips_error_clear", v.error_clear);
  resolve(library, "g_object_unref", v.unref);
  resolve(library, "vips_jpegload", v.jpegload);
  resolve(library, "vips_pngload", v.pngload);
  resolve(library, "vips_gifload", v.gifload);
  resolve(library, "vips_webpload", v.webpload);
  resolve(library, "vips_image_hasalpha", v.hasalpha);
  resolve(library, "vips_image_get_bands", v.bands);
  resolve(library, "vips_image_get_width", v.width);
  resolve(library, "vips_image_get_height", v.height);
  resolve(library, "vips_image_get_format", v.format);
  resolve(library, "vips_format_sizeof", v.format_sizeof);
  resolve(library, "vips_extract_band", v.extract_band);
  resolve(library, "vips_colourspace", v.colourspace);
  resolve(library, "vips_cast_uchar", v.cast_uchar);
  resolve(library, "vips_image_copy_memory", v.copy_memory);
  resolve(library, "vips_resize", v.resize);
  resolve(library, "vips_jpegsave", v.jpegsave);
  if (v.version(3) - v.version(5) != kVipsAbi || v.init("zel-davud") != 0) unavailable();
  // A cached load would answer a file replaced under the same name with its old pixels.
  v.cache_set_max(0);
  return v;
}

// Loaded once; a failed load is tried again by the next picture.
const Vips& vips() {
  static const Vips loaded = load_vips();
  return loaded;
}

// The library's error text, taken off its buffer.
[[noreturn]] void fail() {
  std::string text = vips().error_buffer();
  vips().error_clear();
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  throw std::runtime_error(text.empty() ? "erreur de la bibliotheque d'images" : text);
}

Image own(VipsImage* image) { return Image(image, vips().unref); }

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
    return apply([&](VipsImage** out) { return vips().jpegload(name, out, nullptr); });
  if (extension == "png") return apply([&](VipsImage** out) { return vips().pngload(name, out, nullptr); });
  if (extension == "gif") return apply([&](VipsImage** out) { return vips().gifload(name, out, nullptr); });
  if (extension == "webp") return apply([&](VipsImage** out) { return vips().webpload(name, out, nullptr); });
  throw std::runtime_error(fmt::format("pas de decodeur pour l'extension {}", extension));
}

// Alpha is dropped, not flattened: a transparent pixel keeps the colour stored under it.
Image three_band_srgb(Image image) {
  if (vips().hasalpha(image.get())) {
    const int colours = vips().bands(image.get()) - 1;
    image = apply([&](VipsImage** out) { return vips().extract_band(image.get(), out, 0, "n", colours, nullptr); });
  }
  image =
      apply([&](VipsImage** out) { return vips().colourspace(image.get(), out, VIPS_INTERPRETATION_sRGB, nullptr); });
  return apply([&](VipsImage** out) { return vips().cast_uchar(image.get(), out, nullptr); });
}

int fitted(int side, double ratio) { return std::max(1, static_cast<int>(std::lround(side * ratio))); }

}  // namespace

int Picture::width() const { return vips().width(image_.get()); }
int Picture::height() const { return vips().height(image_.get()); }

bool is_picture_extension(std::string_view extension) {
  constexpr std::array<std::string_view, 5> kPictures{"jpg", "jpeg", "png", "gif", "webp"};
  return std::find(kPictures.begin(), kPictures.end(), extension) != kPictures.end();
}

Picture decode_picture(const std::filesystem::path& file, std::string_view extension) {
  const auto& v = vips();
  auto header = load(file, extension);
  const auto width = static_cast<std::uint64_t>(v.width(header.get()));
  const auto height = static_cast<std::uint64_t>(v.height(header.get()));
  const auto pixel_bytes = static_cast<std::uint64_t>(v.bands(header.get())) * v.format_sizeof(v.format(header.get()));
  if (width * height * pixel_bytes > kMaxDecodedBytes) {
    throw std::runtime_error(fmt::format("image de {} x {} pixels, trop grande pour etre decodee", width, height));
  }
  const auto normal = three_band_srgb(std::move(header));
  // Decoded once here; the photo and its thumbnail are both fitted from this copy.
  auto* decoded = v.copy_memory(normal.get());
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
      return vips().resize(picture.image().get(), out, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_LANCZOS3,
                           nullptr);
    });
  }
  if (vips().jpegsave(image.get(), destination.c_str(), "Q", static_cast<int>(quality), "optimize_coding", FALSE,
                      "interlace", FALSE, "subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF, "strip", TRUE, nullptr) != 0) {
    fail();
  }
}

}  // namespace zel::media_files
