/*
 * Answers page and asset requests from files embedded in the program. The request path loses its
 * leading slashes, is normalised, then compared with each embedded path. A path that names no file
 * gets index.html with status 200, and 404 is left for when that is not embedded either.
 */
#include "static_files/interface_files.hpp"

#include <string>

#include "embedded/embedded.hpp"
#include "static_files/content_type.hpp"

namespace zel::static_files {
namespace {

std::string normalise(std::string_view path) {
  std::string out;
  bool first = true;
  while (true) {
    const auto slash = path.find('/');
    const auto segment = path.substr(0, slash);
    // "assets//./x.js" becomes "assets/x.js", but a leading "." stays. ".." is kept as plain text,
    // never resolved.
    if (first || (!segment.empty() && segment != ".")) {
      if (!out.empty()) out += '/';
      out += segment;
    }
    first = false;
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

}  // namespace

std::optional<std::string_view> find_interface_file(std::string_view relative_path) {
  const auto wanted = normalise(relative_path);
  for (const auto& file : embedded::dist::files()) {
    if (file.path == wanted) return file.bytes;
  }
  return std::nullopt;
}

bool is_interface_address(const http::Request& request) {
  // The prefix includes its closing slash: "/api/x" is refused, "/apiary" is not.
  return (request.method == "GET" || request.method == "HEAD") && !request.path.starts_with("/api/");
}

http::Response serve_interface_file(http::Request& request) {
  std::string_view path = request.path;
  while (path.starts_with('/')) path.remove_prefix(1);
  const std::string_view name = path.empty() ? std::string_view("index.html") : path;
  if (const auto file = find_interface_file(name)) {
    return http::Response::bytes(200, std::string(content_type_for(name)), std::string(*file));
  }
  if (const auto index = find_interface_file("index.html")) {
    // A missing "x.js" ends here too, so the type is fixed to HTML rather than taken from the
    // name.
    return http::Response::bytes(200, "text/html; charset=utf-8", std::string(*index));
  }
  return http::Response::text(404, "Mirvo: interface introuvable.");
}

}  // namespace zel::static_files
