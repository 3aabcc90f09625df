#pragma once

// What zdroj-ctl sets up in its process for as long as it runs. On Linux a reader that went
// away (watch | head -1) is seen as a failed write, which ends the command with the bridge
// closed, rather than killing the process mid-command. On Windows a console shows the output,
// which is UTF-8, in UTF-8 (its own code page is restored at the end); a pipe gets the bytes as
// they are.
class ConsoleSetup {
  public:
    ConsoleSetup();
    ~ConsoleSetup();
    ConsoleSetup(const ConsoleSetup&) = delete;
    ConsoleSetup& operator=(const ConsoleSetup&) = delete;

  private:
    unsigned int previousCodePage_ = 0;  // Windows: the console's, when there is one
};
