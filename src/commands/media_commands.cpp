/*
 * Adapts desktop commands to the media functions, passing them the data folder and, for the two
 * that go through the stored media, the database pool from the command's state.
 */
#include "commands/media_commands.hpp"

#include "media_files/media_folder.hpp"

namespace zel::commands {
namespace {

// A missing or non-string sourcePath throws here, before any file is touched.
std::filesystem::path source_of(const CommandInput& input) { return input.args.at("sourcePath").get<std::string>(); }

}  // namespace

nlohmann::json copy_menu_photo(const CommandInput& input) {
  return media_files::copy_menu_photo(input.state->data_dir, source_of(input)).to_json();
}

nlohmann::json copy_media_file(const CommandInput& input) {
  return media_files::copy_media_file(input.state->data_dir, source_of(input));
}

nlohmann::json backfill_thumbnails(const CommandInput& input) {
  return media_files::backfill_thumbnails(*input.state->pool, input.state->data_dir);
}

nlohmann::json cleanup_unused_media(const CommandInput& input) {
  return media_files::cleanup_unused_media(*input.state->pool, input.state->data_dir);
}

}  // namespace zel::commands
