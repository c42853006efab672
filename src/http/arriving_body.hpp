#pragma once
// A request body held as text that grows as its bytes arrive. Beast's string body reserves the
// declared length when the head is read; here a declared length costs nothing until it is sent.

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/optional.hpp>

#include <cstdint>
#include <string>

namespace zel::http {

struct ArrivingBody {
  using value_type = std::string;

  static std::uint64_t size(const value_type& body) { return body.size(); }

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(boost::beast::http::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>&, boost::beast::error_code& ec) { ec = {}; }

    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, boost::beast::error_code& ec) {
      const auto at = body_.size();
      body_.resize(at + boost::asio::buffer_size(buffers));
      ec = {};
      return boost::asio::buffer_copy(boost::asio::buffer(body_.data() + at, body_.size() - at), buffers);
    }

    void finish(boost::beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

}  // namespace zel::http
