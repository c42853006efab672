/*
 * Runs the media commands through the dispatcher and checks both their replies and the files they
 * leave in the data folder's media directory. Source pictures and videos are written to a separate
 * temporary folder, so an entry in the media folder comes either from a command or from a test
 * that placed it there on purpose. Copy tests go from a source file to the stored path in the
 * reply, then back to the file on disk. Maintenance tests first pair database rows with files,
 * then check which thumbnails are made and which files disappear.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <regex>

#include <fmt/format.h>

#include "commands/fixture.hpp"
#include "db/statement.hpp"
#include "support/pictures.hpp"
#include "support/staff.hpp"
#include "support/temp_dir.hpp"

namespace zel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Expects a version 4 UUID (the third group starts with 4) and nothing after it but ".jpg". Used
// with regex_match, which needs the whole string to fit, so a "_thumb.jpg" name does not pass.
const std::regex kStoredPhoto("/media/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}\\.jpg");

// Counts direct children only, subfolders and links included. The iterator throws when the folder
// is missing, so a count of 0 also proves that the folder exists.
std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class MediaCommands : public test::CommandsTest {
 protected:
  fs::path media() const { return state().data_dir / "media"; }
  // The file a stored path names.
  fs::path file_of(const json& stored) const {
    // Cuts the first seven characters without checking them: "/media/a.jpg" gives media()/"a.jpg".
    // A string shorter than the prefix makes substr throw.
    return media() / stored.get<std::string>().substr(std::string("/media/").size());
  }
  // A source outside the data folder.
  fs::path source(const std::string& name) const { return sources.path() / name; }
  // Writes a plain picture whose encoding follows the name: "PHOTO.JPG" is written as "jpg". The
  // name needs an extension, since substr(1) throws on an empty one. A fourth colour value is the
  // alpha.
  fs::path picture(const std::string& name, int width, int height, std::vector<double> colour = {90, 120, 200}) {
    auto format = fs::path(name).extension().string().substr(1);
    // std::tolower is undefined for negative values, which a plain char can hold, hence the cast
    // to unsigned char first.
    for (auto& c : format) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (format == "jpeg") format = "jpg";
    test::write_picture(source(name), width, height, std::move(colour), format);
    return source(name);
  }
  // Opening the stream empties any earlier file of that name, and the temporary closes at the end
  // of the statement, before the resize. The added bytes read as zeros, so large sizes need no
  // buffer in memory.
  void make_sized(const fs::path& file, std::uintmax_t size) {
    std::ofstream(file, std::ios::binary) << "";
    fs::resize_file(file, size);
  }

  test::TempDir sources;
};

TEST_F(MediaCommands, PhotosAndThumbnailsFitTheirBoundsAsBaselineJpegs) {
  struct Case {
    int width, height;
    int photo_width, photo_height;
    int thumb_width, thumb_height;
  };
  // Photos fit in 1280 pixels and thumbnails in 480, on the longer side: 4000 x 3000 is scaled by
  // 0.32 to 1280 x 960, and by 0.12 to 480 x 360. 300 x 200 already fits and is not enlarged. For
  // 1281 x 1 the thumbnail height would be about 0.37, so it is held at one pixel.
  const Case cases[] = {
      {4000, 3000, 1280, 960, 480, 360},
      {3000, 4000, 960, 1280, 360, 480},
      {300, 200, 300, 200, 300, 200},
      {1281, 1, 1280, 1, 480, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} x {}", c.width, c.height));
    const auto copied = value_of("copy_menu_photo", {{"sourcePath", picture("plat.png", c.width, c.height).string()}});
    ASSERT_TRUE(std::regex_match(copied["path"].get<std::string>(), kStoredPhoto)) << copied;
    const auto path = copied["path"].get<std::string>();
    // The thumbnail shares the photo's stem: the four characters of ".jpg" are removed and
    // "_thumb.jpg" is added.
    EXPECT_EQ(copied["thumbnail_path"], path.substr(0, path.size() - 4) + "_thumb.jpg");

    const auto photo = test::read_jpeg_header(file_of(copied["path"]));
    const auto thumb = test::read_jpeg_header(file_of(copied["thumbnail_path"]));
    EXPECT_EQ(std::pair(photo.width, photo.height), std::pair(c.photo_width, c.photo_height));
    EXPECT_EQ(std::pair(thumb.width, thumb.height), std::pair(c.thumb_width, c.thumb_height));
    for (const auto& header : {photo, thumb}) {
      EXPECT_TRUE(header.baseline);
      // 0x11 means sampling factors of 1 x 1. With all three components alike, the colour channels
      // keep full resolution.
      EXPECT_EQ(header.sampling, (std::vector<int>{0x11, 0x11, 0x11}));
      // Annex K's luminance DC table, not one optimised for the picture.
      EXPECT_EQ(header.first_dc_code_counts, (std::vector<int>{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
    }
    // Annex K's first luminance quantizer, 16, scaled for qualities 82 and 78.
    EXPECT_EQ(photo.first_luminance_quantizer, 6);
    // For qualities of 50 and above the usual libjpeg scale is 200 - 2q percent. Quality 82 gives
    // 36, and (16 * 36 + 50) / 100 is 6; quality 78 gives 44, and (16 * 44 + 50) / 100 is 7. A
    // change of either quality setting shows up here.
    EXPECT_EQ(thumb.first_luminance_quantizer, 7);
  }
}

// Each source is fully transparent (alpha 0). The copy must become an opaque three-component JPEG
// of the same size, with the alpha discarded rather than blended into a background colour.
TEST_F(MediaCommands, TransparencyIsDroppedKeepingTheColourUnderIt) {
  for (const char* name : {"logo.png", "anime.GIF", "carte.webp"}) {
    SCOPED_TRACE(name);
    const auto stored =
        value_of("copy_media_file", {{"sourcePath", picture(name, 40, 30, {200, 100, 50, 0}).string()}});
    ASSERT_TRUE(std::regex_match(stored.get<std::string>(), kStoredPhoto)) << stored;
    const auto header = test::read_jpeg_header(file_of(stored));
    EXPECT_EQ(header.sampling.size(), 3u);
    EXPECT_EQ(std::pair(header.width, header.height), std::pair(40, 30));
    const auto pixel = test::top_left_pixel(file_of(stored));
    ASSERT_EQ(pixel.size(), 3u);
    // Only PNG keeps the colour under a transparent pixel; GIF and WebP encoders drop it.
    if (std::string(name) == "logo.png") {
      // JPEG is lossy and stores converted colours, so the channels are compared within 8 levels
      // instead of exactly.
      EXPECT_NEAR(pixel[0], 200, 8);
      EXPECT_NEAR(pixel[1], 100, 8);
      EXPECT_NEAR(pixel[2], 50, 8);
    }
  }
  EXPECT_EQ(entries_in(media()), 3u);  // no thumbnails
}

TEST_F(MediaCommands, TheExtensionDecidesTheFormatAndTheDecoder) {
  picture("PHOTO.JPG", 20, 10);
  // PNG bytes under a .jpg name: the extension is accepted and picks the JPEG decoder, which then
  // fails on the content.
  fs::copy_file(picture("vraie.png", 20, 10), source("deguisee.jpg"));
  std::ofstream(source("sans-extension")) << "x";
  std::ofstream(source("photo.tiff")) << "x";
  struct Case {
    const char* name;
    const char* menu_photo;  // empty: accepted
    const char* media_file;
  };
  // Two kinds of refusal: an unsupported or absent extension gets a fixed message worded
  // differently by each command, while a file that cannot be decoded or does not exist gets the
  // same "image invalide: " prefix from both.
  const Case cases[] = {
      {"PHOTO.JPG", "", ""},
      {"photo.tiff", "format d'image non supporte", "format de fichier non supporte"},
      {"sans-extension", "format d'image non supporte", "format de fichier non supporte"},
      {"deguisee.jpg", "image invalide: ", "image invalide: "},
      {"absente.png", "image invalide: ", "image invalide: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [command, expected] :
         {std::pair("copy_menu_photo", c.menu_photo), std::pair("copy_media_file", c.media_file)}) {
      const auto reply = test::call_command(dispatcher, command, {{"sourcePath", source(c.name).string()}});
      ASSERT_TRUE(reply);
      // An empty expectation stands for success. Every string starts with an empty prefix, so for
      // accepted sources this flag is the check that counts.
      EXPECT_EQ(reply->ok, std::string(expected).empty()) << command << ": " << reply->error;
      EXPECT_TRUE(reply->error.starts_with(expected)) << command << ": " << reply->error;
      if (std::string(expected) == "image invalide: ") {
        EXPECT_GT(reply->error.size(), std::string(expected).size());  // the decoder's own text follows
      }
    }
  }
}

TEST_F(MediaCommands, APictureTooLargeToDecodeIsRefusedOnItsHeader) {
  // A baseline JPEG header announcing 20000 x 20000 pixels (1.2 GB decoded), and no data.
  const unsigned char header[] = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x4E, 0x20, 0x4E, 0x20, 0x03, 0x01,
                                  0x11, 0x00, 0x02, 0x11, 0x00, 0x03, 0x11, 0x00, 0xFF, 0xDA, 0x00, 0x0C, 0x03,
                                  0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x00, 0x3F, 0x00, 0xFF, 0xD9};
  // The byte count is passed explicitly because the array contains zero bytes. The temporary
  // stream closes at the end of the statement, so the command finds the complete file.
  std::ofstream(source("immense.jpg"), std::ios::binary).write(reinterpret_cast<const char*>(header), sizeof header);
  const auto error = error_of("copy_media_file", {{"sourcePath", source("immense.jpg").string()}});
  EXPECT_TRUE(error.starts_with("image invalide: ")) << error;
  // The refused copy leaves the media folder in place but empty, with no partial output.
  EXPECT_EQ(entries_in(media()), 0u);
}

TEST_F(MediaCommands, VideosAreCopiedAsTheyAreUpToSixtyMebibytes) {
  // The length of 8 is needed: built from the literal alone, the string would stop at its leading
  // zero byte and be empty. The zero and 0xFF bytes would reveal a copy made as text.
  std::ofstream(source("Clip.MOV"), std::ios::binary) << std::string("\x00\x01video\xFF", 8);
  const auto stored = value_of("copy_media_file", {{"sourcePath", source("Clip.MOV").string()}}).get<std::string>();
  // The extension is kept but lowercased, from .MOV to .mov.
  EXPECT_TRUE(std::regex_match(stored, std::regex("/media/[0-9a-f-]{36}\\.mov"))) << stored;
  EXPECT_EQ(test::read_file(file_of(stored)), test::read_file(source("Clip.MOV")));

  // 60 * 1'048'576 bytes exactly: the limit itself is accepted.
  make_sized(source("limite.mp4"), 62'914'560);
  const auto at_limit = value_of("copy_media_file", {{"sourcePath", source("limite.mp4").string()}});
  EXPECT_EQ(fs::file_size(file_of(at_limit)), 62'914'560u);

  // One byte over the limit is refused although the message still reads 60 Mo, because the
  // decision uses bytes and the text whole mebibytes.
  const std::pair<std::uintmax_t, const char*> refused[] = {
      {62'914'561, "video trop volumineuse (60 Mo, max 60 Mo)"},
      {70 * 1'048'576, "video trop volumineuse (70 Mo, max 60 Mo)"},
  };
  for (const auto& [size, message] : refused) {
    make_sized(source("grande.webm"), size);
    EXPECT_EQ(error_of("copy_media_file", {{"sourcePath", source("grande.webm").string()}}), message);
  }
  // Only the two accepted videos remain; the refusals added nothing.
  EXPECT_EQ(entries_in(media()), 2u);
}

class MediaMaintenance : public MediaCommands {
 protected:
  // The folder is created up front because these tests write into it directly instead of going
  // through a copy command. The category is the one that every add_dish row refers to.
  void SetUp() override {
    fs::create_directories(media());
    test::run_sql(state(), "INSERT INTO menu_categories (id, name) VALUES ('cat', 'Plats')");
  }
  // Values are pasted between quotes, so they must not contain a single quote. An absent value
  // becomes an unquoted NULL, which is what marks a dish as having no thumbnail.
  void add_dish(const std::string& id, const std::optional<std::string>& photo,
                const std::optional<std::string>& thumbnail = std::nullopt) {
    const auto text = [](const std::optional<std::string>& v) { return v ? "'" + *v + "'" : std::string("NULL"); };
    test::run_sql(state(), fmt::format("INSERT INTO menu_items (id, category_id, name, photo_path, thumbnail_path, "
                                       "created_at) VALUES ('{}', 'cat', 'Plat', {}, {}, 'x')",
                                       id, text(photo), text(thumbnail)));
  }
  std::optional<std::string> thumbnail_of(const std::string& table, const std::string& id) {
    auto connection = state().pool->acquire();
    return db::query_one(connection.db(),
                         fmt::format("SELECT thumbnail_path FROM {} WHERE id = '{}'", table, id).c_str(),
                         db::column<std::optional<std::string>>("thumbnail_path"));
  }
  // Changed two hours ago: old enough for the clean-up.
  void age(const fs::path& file) { fs::last_write_time(file, fs::file_time_type::clock::now() - 2h); }
};

TEST_F(MediaMaintenance, BackfillReadsOnlyPhotosThatAreFilesOfTheMediaFolder) {
  test::write_picture(media() / "plat.png", 900, 600, {10, 20, 30}, "png");
  test::write_picture(media() / "galerie.jpg", 100, 50, {10, 20, 30}, "jpg");
  test::write_picture(sources.path() / "dehors.png", 60, 40, {10, 20, 30}, "png");
  fs::create_symlink(sources.path() / "dehors.png", media() / "lien.png");
  // Values the backfill must pass over: a path with a parent step, an absolute path to a real
  // picture, a real media file named without the leading slash, a link leading out of the folder,
  // a missing file and an empty name.
  const std::vector<std::string> skipped = {
      "/media/../" + sources.path().filename().string() + "/dehors.png",
      (sources.path() / "dehors.png").string(),
      "media/plat.png",
      "/media/lien.png",
      "/media/absente.png",
      "/media/",
  };
  add_dish("bon", "/media/plat.png");
  add_dish("deja", "/media/plat.png", "/media/ancienne_thumb.jpg");
  for (std::size_t i = 0; i < skipped.size(); ++i) add_dish(fmt::format("ignore-{}", i), skipped[i]);
  test::run_sql(
      state(),
      "INSERT INTO menu_item_photos (id, menu_item_id, photo_path) VALUES ('g1', 'bon', '/media/galerie.jpg')");

  // One thumbnail for the dish "bon" and one for the gallery photo "g1". "deja" already has one,
  // and the skipped rows do not count.
  EXPECT_EQ(value_of("backfill_thumbnails"), 2);
  const auto dish = thumbnail_of("menu_items", "bon");
  ASSERT_TRUE(dish);
  EXPECT_TRUE(std::regex_match(*dish, std::regex("/media/[0-9a-f-]{36}_thumb\\.jpg"))) << *dish;
  const auto header = test::read_jpeg_header(file_of(*dish));
  // 900 x 600 scaled by 480 / 900 gives 480 x 320.
  EXPECT_EQ(std::pair(header.width, header.height), std::pair(480, 320));
  EXPECT_TRUE(thumbnail_of("menu_item_photos", "g1"));
  EXPECT_EQ(thumbnail_of("menu_items", "deja"), "/media/ancienne_thumb.jpg");
  for (std::size_t i = 0; i < skipped.size(); ++i)
    EXPECT_FALSE(thumbnail_of("menu_items", fmt::format("ignore-{}", i)));

  // A second run finds nothing to do: finished rows are not redone, and skipped ones still count
  // for nothing.
  EXPECT_EQ(value_of("backfill_thumbnails"), 0);
}

TEST_F(MediaMaintenance, CleanupDeletesOnlyOldUnnamedFilesAndLinks) {
  // One file for each place that can name media: a dish's photo and thumbnail, a display's media
  // and its text background, the theme logo inside the settings JSON, and a promo.
  const std::vector<std::string> named = {"plat.jpg", "plat_thumb.jpg", "contenu.mp4",
                                          "fond.jpg", "logo.png",       "promo.jpg"};
  for (const auto& name : named) std::ofstream(media() / name) << "x";
  add_dish("d1", "/media/plat.jpg", "/media/plat_thumb.jpg");
  test::run_sql(state(),
                "INSERT INTO display_contents (id, type, title, media_path, created_at, updated_at) "
                "VALUES ('c1', 'video', 'Clip', '/media/contenu.mp4', 'x', 'x'), "
                "('c2', 'text', 'Texte', NULL, 'x', 'x')");
  test::run_sql(state(), "UPDATE display_contents SET text_background_image = '/media/fond.jpg' WHERE id = 'c2'");
  test::run_sql(state(),
                "INSERT INTO promo_media (id, title, kind, file_path, created_at) "
                "VALUES ('p1', 'Promo', 'image', '/media/promo.jpg', 'x')");
  // The numeric cover_image checks that a theme value that is not a string neither stops the
  // clean-up nor hides the logo beside it. The upsert replaces a settings row that may already
  // exist.
  test::run_sql(state(), R"(INSERT INTO app_settings (key, value, updated_at) VALUES ('app_settings', )"
                         R"('{"digital_menu_theme":{"logo":"/media/logo.png","cover_image":5}}', 'x') )"
                         R"(ON CONFLICT(key) DO UPDATE SET value = excluded.value)");

  // "Plat.jpg" differs from the named "plat.jpg" only by case and must go, so names are compared
  // exactly. This needs a case-sensitive file system, where the two are separate files.
  for (const char* name : {"ancienne.jpg", "Plat.jpg", "retiree.mp4"}) std::ofstream(media() / name) << "x";
  std::ofstream(media() / "toute-neuve.jpg") << "x";
  std::ofstream(sources.path() / "cible.jpg") << "x";
  fs::create_symlink(sources.path() / "cible.jpg", media() / "lien.jpg");
  fs::create_directories(media() / "dossier");
  std::ofstream(media() / "dossier" / "dedans.jpg") << "x";
  // Ageing comes after all the writes, since a write would refresh the times. The link is left out
  // because last_write_time follows links and would change the target instead.
  for (const auto& entry : fs::directory_iterator(media())) {
    if (entry.path().filename() != "toute-neuve.jpg" && !entry.is_symlink()) age(entry.path());
  }
  // The link's own time, not its target's.
  const timespec old[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (media() / "lien.jpg").c_str(), old, AT_SYMLINK_NOFOLLOW), 0);

  EXPECT_EQ(value_of("cleanup_unused_media"), 4);  // ancienne.jpg, Plat.jpg, retiree.mp4, lien.jpg
  for (const auto& name : named) EXPECT_TRUE(fs::exists(media() / name)) << name;
  for (const char* gone : {"ancienne.jpg", "Plat.jpg", "retiree.mp4"}) EXPECT_FALSE(fs::exists(media() / gone)) << gone;
  // symlink_status looks at the link itself, whereas exists on the path would answer for its
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(media() / "lien.jpg")));
  EXPECT_TRUE(fs::exists(sources.path() / "cible.jpg"));
  EXPECT_TRUE(fs::exists(media() / "toute-neuve.jpg"));
  EXPECT_TRUE(fs::exists(media() / "dossier" / "dedans.jpg"));

  // A row deleted: its file goes at the next clean-up.
  test::run_sql(state(), "DELETE FROM promo_media");
  // promo.jpg was aged with the others above, so losing its row is enough to make it removable.
  // The recent file is still spared.
  EXPECT_EQ(value_of("cleanup_unused_media"), 1);
  EXPECT_FALSE(fs::exists(media() / "promo.jpg"));
}

// Uses the base fixture because MediaMaintenance creates the folder in its SetUp. The clean-up
// must accept a missing folder and must not create it.
TEST_F(MediaCommands, CleanupWithoutAMediaFolderDeletesNothing) {
  EXPECT_EQ(value_of("cleanup_unused_media"), 0);
  EXPECT_FALSE(fs::exists(media()));
}

}  // namespace
}  // namespace zel
