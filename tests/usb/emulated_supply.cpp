// emulated_supply [--control-delay MS] [--supplies LIST] PROGRAM [ARGUMENTS...]: starts PROGRAM
// on an emulated USB bus that holds the power supply's FT232R ("Power Supply") next to an
// unrelated FTDI adapter (serial A10K1234), and steers the supply from commands on standard
// input, one a line; answers go to standard output. With --control-delay the supplies' chips
// answer each vendor request MS late, so that opening one takes seconds
// (UsbDevice::setControlDelay).
//
// --supplies puts these supplies on the bus instead of the one without a serial string, plugged
// in the order given: serials separated by commas, "-" for a supply without a serial string
// ("ZD1,ZD2,-"); an empty LIST leaves the adapter alone on the bus.
//
// A command that steers or reads a chip acts on the first supply given; a last word naming a
// device on the bus (a serial, "-" for the supply without one, A10K1234 for the adapter) makes
// it act on that one instead: "written ZD2", "fuse tripped ZD2", "values 1 2 -".
//
//   pid                   the program's process id
//   root                  the testbed's root folder: another program run with UMOCKDEV_DIR set
//                         to it (and the preload) sees the same bus, e.g. a second zdroj-ctl
//   await open            waits until the program has begun to open the supply (its first
//                         reset reached the chip): "ok", or "no open came" after 10 s
//   status                "running", or "exited STATUS" once the program has ended
//   written               the bytes the program sent since the last "written", each with its
//                         time in ms after the program last set the baud rate: "F1@101 00@104"
//   wire                  the wire's order since the last "wire": the bytes the program sent
//                         and its modem-status polls ("S"): "78 32 S S 0A 64 S"
//   claims                how often the program claimed and released the supply's interface:
//                         "claims 1 releases 1" once it opened the supply and closed it
//   requests              "requests N": the vendor requests and bulk transfers that reached the
//                         chip in all, by any program (reading descriptors is none)
//   fuse tripped|holds    CTS on or off
//   values V A            the actual values waiting (codes, decimal), DSR until both are read
//   reply echo|wrong|missing     how the supply answers the bytes of a setting
//   unplug                the supply's cable is pulled
//   unplug on-write       the cable is pulled as soon as the next byte reaches the supply (in
//                         the middle of a setting); answered once it is, or "no byte came"
//   plug                  the supply's cable put back after an unplug: the same supply (same
//                         strings and serial) at a new address, its chip fresh; the commands
//                         after it act on that one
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
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/emulated_usb.h"

using zdroj::test::EmulatedUsb;
using zdroj::test::FtdiChip;
using zdroj::test::UsbDevice;

namespace {

constexpr const char* kAdapterSerial = "A10K1234";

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

// The devices on the bus by the name a command gives them, and the one a command without a
// name acts on.
struct Bus {
    EmulatedUsb usb;
    std::chrono::milliseconds controlDelay{0};
    std::map<std::string, UsbDevice*> named;
    UsbDevice* first = nullptr;
};

std::string run(std::string line, Bus& bus, pid_t program) {
    // The device addressed, taken off the end of the line.
    UsbDevice* device = bus.first;
    const std::size_t lastSpace = line.find_last_of(' ');
    if (lastSpace != std::string::npos) {
        const auto it = bus.named.find(line.substr(lastSpace + 1));
        if (it != bus.named.end()) {
            device = it->second;
            line.erase(lastSpace);
        }
    }
    std::istringstream words(line);
    std::string command, argument;
    words >> command >> argument;
    if (command == "pid") return std::to_string(program);
    if (command == "root") return bus.usb.rootDir();
    if (command == "status") {
        const std::optional<int> status = exitStatus(program, false);
        return status ? "exited " + std::to_string(*status) : "running";
    }
    if (!device) return "no supply on the bus";
    UsbDevice& supply = *device;
    FtdiChip& chip = supply.chip();
    if (command == "written") return written(chip);
    if (command == "wire") {
        std::string line;
        for (const std::string& event : chip.takeWire()) line += (line.empty() ? "" : " ") + event;
        return line;
    }
    if (command == "claims")
        return "claims " + std::to_string(supply.claims()) + " releases " +
               std::to_string(supply.releases());
    if (command == "requests") return "requests " + std::to_string(supply.requestsToTheChip());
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
        bus.usb.unplug(supply);
        return "ok";
    }
    if (command == "unplug" && argument.empty()) {
        bus.usb.unplug(supply);
        return "ok";
    }
    if (command == "plug" && argument.empty()) {
        if (!supply.unplugged()) return "not unplugged";
        UsbDevice& back = bus.usb.plugAgain(supply);
        back.setControlDelay(bus.controlDelay);
        for (auto& [name, named] : bus.named)
            if (named == &supply) named = &back;
        if (bus.first == &supply) bus.first = &back;
        return "ok";
    }
    return "unknown command: " + line;
}

// "ZD1,ZD2,-" as serials, nothing for "-"; "" as no supply at all.
std::vector<std::optional<std::string>> serialsOf(const std::string& list) {
    std::vector<std::optional<std::string>> serials;
    if (list.empty()) return serials;
    std::istringstream items(list);
    std::string item;
    while (std::getline(items, item, ','))
        serials.push_back(item == "-" ? std::nullopt : std::optional(item));
    return serials;
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    std::chrono::milliseconds controlDelay{0};
    std::vector<std::optional<std::string>> serials{std::nullopt};
    while (argc > first + 1) {
        const std::string option = argv[first];
        if (option == "--control-delay")
            controlDelay = std::chrono::milliseconds(std::stoi(argv[first + 1]));
        else if (option == "--supplies")
            serials = serialsOf(argv[first + 1]);
        else
            break;
        first += 2;
    }
    if (argc <= first) {
        std::cerr << "usage: emulated_supply [--control-delay MS] [--supplies LIST] PROGRAM "
                     "[ARGUMENTS...]\n";
        return 2;
    }
    Bus bus;
    bus.controlDelay = controlDelay;
    bus.named[kAdapterSerial] = &bus.usb.plug(
        {.productId = 0x6001, .product = "FT232R USB UART", .serial = kAdapterSerial});
    for (const std::optional<std::string>& serial : serials) {
        UsbDevice& supply = bus.usb.plug({.product = "Power Supply", .serial = serial});
        supply.setControlDelay(controlDelay);
        const std::string name = serial.value_or("-");
        if (!bus.named.emplace(name, &supply).second) {
            std::cerr << "emulated_supply: two devices named " << name << "\n";
            return 2;
        }
        if (!bus.first) bus.first = &supply;
    }
    const pid_t program = start(argv + first);
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit") break;
        std::cout << run(line, bus, program) << std::endl;
    }
    if (!exitStatus(program, false)) kill(program, SIGTERM);
    std::cout << "exited " << *exitStatus(program, true) << std::endl;
    return 0;
}
