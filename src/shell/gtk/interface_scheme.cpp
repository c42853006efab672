/*
 * Serves the embedded interface to WebKit and tells which URLs belong to it.
 * register_interface_scheme() builds the policy once and keeps it with the file callback in a heap
 * object, which WebKit hands back to serve() on each request. serve() asks the callback for the
 * path's file and answers with its status, type and body under that policy.
 */
#include "shell/gtk/interface_scheme.hpp"

#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include <cstring>

namespace zel::shell::gtk {
namespace {

struct SchemeConfig {
  std::string policy;
  std::function<InterfaceFile(const std::string& path)> interface_file;
};

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto* config = static_cast<const SchemeConfig*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const auto file = config->interface_file(path != nullptr ? path : "/");

  // The body is copied into GLib's memory so the stream owns what it reads.
  GBytes* bytes = g_bytes_new(file.body.data(), file.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(file.body.size()));
  webkit_uri_scheme_response_set_status(response, file.status, nullptr);
  if (!file.content_type.empty()) webkit_uri_scheme_response_set_content_type(response, file.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", config->policy.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Drops just the local references: the stream holds the bytes, the response holds the stream,
  // and the request keeps the response while it is being read.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

std::string interface_url(const std::string& page) { return fmt::format("{}/{}", kInterfaceOrigin, page); }

bool is_interface_url(const char* uri) {
  const std::string prefix = fmt::format("{}/", kInterfaceOrigin);
  return uri != nullptr && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

std::string content_security_policy(std::uint16_t lan_port) {
  // Both loopback spellings are listed because policy matching does not resolve names: port 4180
  // gives four sources, http and ws for each spelling.
  const auto lan =
      fmt::format("http://127.0.0.1:{0} ws://127.0.0.1:{0} http://localhost:{0} ws://localhost:{0}", lan_port);
  return fmt::format(
      "default-src 'self' {0}; script-src 'self' {0}; style-src 'self' {0} 'unsafe-inline'; "
      "font-src 'self' {0} data:; img-src 'self' {0} data: blob:; connect-src 'self' {0} {1}",
      kInterfaceOrigin, lan);
}

void register_interface_scheme(WebKitWebContext* context, std::uint16_t lan_port,
                               std::function<InterfaceFile(const std::string& path)> interface_file) {
  // Must outlive this call, so the destroy callback below frees it; the policy keeps the port
  // given here.
  auto* config = new SchemeConfig{content_security_policy(lan_port), std::move(interface_file)};
  webkit_web_context_register_uri_scheme(context, kInterfaceScheme, serve, config,
                                         [](gpointer data) { delete static_cast<SchemeConfig*>(data); });
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kInterfaceScheme);
}

}  // namespace zel::shell::gtk
