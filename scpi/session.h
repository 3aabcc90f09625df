#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scpi/commands.h"
#include "scpi/instrument.h"
#include "scpi/status.h"

// One client's SCPI conversation with the supply, as pure logic: the bytes it sends go in, the
// answers it gets come out, and the supply is read only through an Instrument. A line that sets
// the supply stops there and hands the setting out; whoever makes it tells how it ended, and the
// line runs on. No socket, no event loop, no waiting, so a fuzzer can drive it as it is.
namespace zdroj::scpi {

class Session {  // one per client connection
  public:
    // The longest line kept; the rest of a longer one is dropped with -363.
    static constexpr std::size_t kLineLimit = 4096;

    // `access`: the lock and the watchdog as this client reaches them; without it their
    // commands are undefined.
    Session(Instrument& instrument, std::string version, Access* access = nullptr);

    // Takes bytes as they arrive, split anywhere, and runs each line as its end (LF, CR or CRLF)
    // comes, until a line needs a setting made or the bytes are used up. Returns the answers to
    // send now, one line per line that had queries (may be empty). Bytes past the line that
    // waits are kept and run once its setting is settled. Not to be called while a setting is
    // pending.
    std::string receive(std::string_view bytes);
    // The setting the session waits for, if any.
    std::optional<Codes> pendingSetting() const { return pending_; }
    // How the pending setting ended; runs on (possibly up to the next setting) and returns the
    // answers to send now.
    std::string settle(SettingResult result);
    // Called after every poll of the supply: a trip latches the questionable event.
    void noteFuse(bool tripped);
    // Called when the supply is lost and when it is back.
    void noteSupplyLost(bool lost);
    // Called when the lock or the watchdog changed: a trip latches the questionable event.
    void noteWatchdog(bool tripped);
    // Called when a list started or ended, whoever's: a start latches the operation event, the
    // end of this client's own completes its operation. Runs nothing: see resumeAfterList.
    void noteList(bool running);
    // A line waits in *OPC? or *WAI for the list this client started to end.
    bool waitsForList() const { return waitingForList_; }
    // Once the list has ended, runs on from the line that waited, as settle does, and returns
    // the answers to send now; nothing while it still runs.
    std::string resumeAfterList();
    // Stops the running list, where this client may, when the complete lines among the bytes
    // held after the line that waits for it hold an ABOR or a *RST: those run only once the
    // list has ended, and would otherwise never come.
    void abortAhead(std::string_view held);
    // The bytes of an unfinished line held until its end: never more than kLineLimit.
    std::size_t bufferedBytes() const { return line_.size(); }

  private:
    // Runs the lines that end in `bytes`; the bytes used: all but those after a line that waits.
    std::size_t take(std::string_view bytes, std::string& answers);
    void keep(char c);
    void startLine();
    void reportRefusal();
    // Runs on after a line that waited: the rest of it, and the bytes that came after it.
    void continueLine(std::string& answers);
    // Runs the line from its next command; false when it waits for a setting.
    bool runOn(std::string& answers);

    Instrument& instrument_;
    std::string version_;
    Access* access_;
    Status status_;
    std::string line_;                  // the line coming in
    bool afterCarriageReturn_ = false;  // a CR ended the last line: a LF now is its other half
    bool overrun_ = false;              // the line went past the limit: dropped up to its end

    std::string running_;  // the line being run, which its commands point into
    std::vector<std::string_view> commands_;
    std::vector<std::string_view> path_;  // see Execution::path
    std::size_t next_ = 0;                // the command to run next
    std::string lineAnswers_;             // the running line's answers so far
    LineSetting setting_;
    std::optional<Codes> pending_;
    ClientList list_;
    bool waitingForList_ = false;
    std::string unread_;        // bytes that came after the line that waits ...
    std::size_t unreadAt_ = 0;  // ... from here on
};

}  // namespace zdroj::scpi
