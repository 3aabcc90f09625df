#pragma once

namespace zdroj::platform {

// What zdroj-ctl sets up in its process for as long as it runs. On Linux a reader that went
// away (watch | head -1) is seen as a failed write, which ends the command with the bridge
// closed, rather than killing the process mid-command. On Windows the output's bytes go out as
// they are (UTF-8, lines ending in LF), and a console shows them in UTF-8 (its own code page is
// restored at the end).
class ConsoleSetup {
  public:
    ConsoleSetup();
    ~ConsoleSetup();
    ConsoleSetup(const ConsoleSetup&) = delete;
    ConsoleSetup& operator=(const ConsoleSetup&) = delete;

  private:
    unsigned int previousCodePage_ = 0;  // Windows: the console's, when there is one
};

}  // namespace zdroj::platform
