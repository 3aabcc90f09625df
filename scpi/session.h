#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "scpi/instrument.h"
#include "scpi/status.h"

// One client's SCPI conversation with the supply, as pure logic: the bytes it sends go in, the
// answers it gets come out, and the supply is reached only through an Instrument. No socket, no
// event loop, so a fuzzer can drive it as it is.
namespace zdroj::scpi {

class Session {  // one per client connection
  public:
    // The longest line kept; the rest of a longer one is dropped with -363.
    static constexpr std::size_t kLineLimit = 4096;

    Session(Instrument& instrument, std::string version);

    // Takes bytes as they arrive, split anywhere, and runs each line as its newline comes.
    // Returns the answers to send back, one line per line that had queries (may be empty).
    std::string receive(std::string_view bytes);
    // Called after every poll of the supply: a trip latches the questionable event.
    void noteFuse(bool tripped);
    // The bytes of an unfinished line held until its newline: never more than kLineLimit + 1.
    std::size_t bufferedBytes() const { return line_.size() + (carriageReturn_ ? 1 : 0); }

  private:
    void keep(char c);
    std::string runLine();

    Instrument& instrument_;
    std::string version_;
    Status status_;
    std::string line_;
    bool carriageReturn_ = false;  // a '\r' held back: dropped if the newline follows it
    bool overrun_ = false;         // the line went past the limit: dropped up to its newline
};

}  // namespace zdroj::scpi
