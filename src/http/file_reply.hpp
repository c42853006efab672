#pragma once
// A file as the answer to a GET, with the byte ranges that browsers' media players ask for.

#include <memory>
#include <string>

#include "http/message.hpp"

namespace zel::http {

// The whole file (200), or the one byte range that the request's "Range" asks (206 with its
// "Content-Range"), or 416 with the file's size when that range starts past its end. Any
// other "Range" (several ranges, another unit, a malformed one) gets the whole file. Every
// answer says that byte ranges are accepted.
Response file_reply(const Request& request, std::string content_type, std::shared_ptr<const OpenFile> file);

}  // namespace zel::http
