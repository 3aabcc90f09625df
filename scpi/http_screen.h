#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A web page in the lab computer's browser can send a request to the SCPI port (a form, or a
// `fetch` that needs no answer), and its body would be run as SCPI lines: the screen tells such
// a connection by its HTTP lines before any of its bytes reach the session. Standard C++ only,
// as the session is.
namespace zdroj::scpi {

// An HTTP/1 request line: a method token, a path, `*` or an absolute URI, and `HTTP/1.x`.
bool isHttpRequestLine(std::string_view line);
// An HTTP header line: a field name, a colon and at once a space or a tab (`Host: x`). SCPI's
// colon is followed by the next header's letters (`SYST:ERR?`), never by white space.
bool isHttpHeaderLine(std::string_view line);

class HttpScreen {  // one per client connection
  public:
    // Lines are told apart up to this length; a longer one the session drops unrun.
    static constexpr std::size_t kLineLimit = 4096;

    // Takes the bytes as they arrive, split anywhere, with lines ended as the session ends them
    // (LF, CR or CRLF); false when a line that ends in them is an HTTP request or header line,
    // and from then on.
    bool passes(std::string_view bytes);

  private:
    std::string line_;  // the line coming in, up to the limit
    bool overrun_ = false;
    bool http_ = false;
};

}  // namespace zdroj::scpi
