// emulated_supply [--control-delay MS] PROGRAM [ARGUMENTS...]: starts PROGRAM on an emulated USB
// bus that holds the power supply's FT232R ("Power Supply") next to an unrelated FTDI adapter,
// and steers the supply from commands on standard input, one a line; answers go to standard
// output. With --control-delay the supply's chip answers each vendor request MS late, so that
// opening it takes seconds (UsbDevice::setControlDelay).
//
//   pid                   the program's process id
//   await open            waits until the program has begun to open the supply (its first
//                         reset reached the chip): "ok", or "no open came" after 10 s
//   status                "running", or "exited STATUS" once the program has ended
//   written               the bytes the program sent since the last "written", each with its
//                         time in ms after the program last set the baud rate: "F1@101 00@104"
//   claims                how often the program claimed and released the supply's interface:
//                         "claims 1 releases 1" once it opened the supply and closed it
//   fuse tripped|holds    CTS on or off
//   values V A            the actual values waiting (codes, decimal), DSR until both are read
//   reply echo|wrong|missing     how the supply answers the bytes of a setting
//   unplug                the supply's cable is pulled
//   unplug on-write       the cable is pulled as soon as the next byte reaches the supply (in
//                         the middle of a setting); answered once it is, or "no byte came"
//   quit                  ends the program (SIGTERM) and prints "exited STATUS"
//
// Every command is acknowledged with "ok" (or its answer) so that a script can wait for it. The
// program must be able to take libumockdev-preload.so in LD_PRELOAD, which this tool needs too.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/emulated_usb.h"

using zdroj::test::EmulatedUsb;
using zdroj::test::FtdiChip;
using zdroj::test::UsbDevice;

namespace {

pid_t start(char** argv) {
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[0], argv);
        std::perror(argv[0]);
        _exit(127);
    }
    return child;
}

// The program's exit status once it has ended (as a shell gives it), or nothing while it runs.
std::optional<int> exitStatus(pid_t program, bool wait) {
    static std::optional<int> ended;
    int status = 0;
    if (!ended && waitpid(program, &status, wait ? 0 : WNOHANG) == program)
        ended = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return ended;
}

std::string written(FtdiChip& chip) {
    std::ostringstream out;
    const auto since = chip.baudRateSetAt();
    char text[32];
    for (const FtdiChip::Written& byte : chip.takeWrittenWithTimes()) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(byte.at - since);
        std::snprintf(text, sizeof text, "%02X@%lld ", byte.byte,
                      static_cast<long long>(ms.count()));
        out << text;
    }
    std::string line = out.str();
    if (!line.empty()) line.pop_back();
    return line;
}

std::string run(const std::string& line, EmulatedUsb& usb, UsbDevice& supply, pid_t program) {
    std::istringstream words(line);
    std::string command, argument;
    words >> command >> argument;
    FtdiChip& chip = supply.chip();
    if (command == "pid") return std::to_string(program);
    if (command == "status") {
        const std::optional<int> status = exitStatus(program, false);
        return status ? "exited " + std::to_string(*status) : "running";
    }
    if (command == "written") return written(chip);
    if (command == "claims")
        return "claims " + std::to_string(supply.claims()) + " releases " +
               std::to_string(supply.releases());
    if (command == "await" && argument == "open") {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (chip.resets() == 0) {
            if (std::chrono::steady_clock::now() > giveUp) return "no open came";
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return "ok";
    }
    if (command == "fuse" && (argument == "tripped" || argument == "holds")) {
        chip.setFuseTripped(argument == "tripped");
        return "ok";
    }
    if (command == "values") {
        int current = -1;
        words >> current;
        const int voltage = std::stoi(argument);
        if (voltage < 0 || voltage > 255 || current < 0 || current > 255) return "bad values";
        chip.offerValues(static_cast<std::uint8_t>(voltage), static_cast<std::uint8_t>(current));
        return "ok";
    }
    if (command == "reply") {
        if (argument == "echo")
            chip.setReply(FtdiChip::Reply::Echo);
        else if (argument == "wrong")
            chip.setReply(FtdiChip::Reply::Wrong);
        else if (argument == "missing")
            chip.setReply(FtdiChip::Reply::Missing);
        else
            return "bad reply";
        return "ok";
    }
    if (command == "unplug" && argument == "on-write") {
        // Polled here rather than from the chip's side, which runs under the node's lock.
        const std::size_t before = chip.bytesWrittenInAll();
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (chip.bytesWrittenInAll() == before) {
            if (std::chrono::steady_clock::now() > giveUp) return "no byte came";
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        usb.unplug(supply);
        return "ok";
    }
    if (command == "unplug" && argument.empty()) {
        usb.unplug(supply);
        return "ok";
    }
    return "unknown command: " + line;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    std::chrono::milliseconds controlDelay{0};
    if (argc > 2 && std::string(argv[1]) == "--control-delay") {
        controlDelay = std::chrono::milliseconds(std::stoi(argv[2]));
        first = 3;
    }
    if (argc <= first) {
        std::cerr << "usage: emulated_supply [--control-delay MS] PROGRAM [ARGUMENTS...]\n";
        return 2;
    }
    EmulatedUsb usb;
    usb.plug({.productId = 0x6001, .product = "FT232R USB UART", .serial = "A10K1234"});
    UsbDevice& supply = usb.plug({.product = "Power Supply", .serial = std::nullopt});
    supply.setControlDelay(controlDelay);
    const pid_t program = start(argv + first);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit") break;
        std::cout << run(line, usb, supply, program) << std::endl;
    }
    if (!exitStatus(program, false)) kill(program, SIGTERM);
    std::cout << "exited " << *exitStatus(program, true) << std::endl;
    return 0;
}
