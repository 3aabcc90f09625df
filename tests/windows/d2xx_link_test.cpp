// The supply link on the D2XX bridge, against the stand-in FTD2XX.DLL under wine: each case a
// run of its own (the driver's state is the process's), named by the first argument; the second
// is a folder for the stand-in's log and control file. Exit 0 when the case held.
//
// A recording bridge between the link and the D2XX bridge notes what the link did, so that the
// link's contract (tests/support/link_contract.h) is checked on the real driver calls; the
// stand-in's log shows what reached the driver and when.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/d2xx_bridge.h"
#include "link/supply_link.h"
#include "tests/support/link_contract.h"

using namespace zdroj;
using namespace zdroj::test;
using Steady = std::chrono::steady_clock;

namespace {

std::string folder;
int failures = 0;

void expect(bool holds, const std::string& what) {
    if (holds) return;
    std::fprintf(stderr, "FAILED: %s\n", what.c_str());
    ++failures;
}

void expectKept(const char* broken, const std::string& where) {
    expect(broken == nullptr, where + ": " + (broken ? broken : ""));
}

void control(const std::string& text) {
    std::ofstream(folder + "/control", std::ios::trunc) << text;
}

// One line of the stand-in's log: when (milliseconds), the call and the rest.
struct Call {
    double ms = 0;
    std::string name;
    std::string rest;
};

std::vector<Call> calls() {
    std::vector<Call> found;
    std::ifstream log(folder + "/calls.log");
    for (std::string line; std::getline(log, line);) {
        std::istringstream words(line);
        Call call;
        words >> call.ms >> call.name;
        std::getline(words, call.rest);
        if (!call.rest.empty() && call.rest.front() == ' ') call.rest.erase(0, 1);
        found.push_back(call);
    }
    return found;
}

std::vector<Call> callsNamed(const std::string& name) {
    std::vector<Call> found;
    for (const Call& call : calls())
        if (call.name == name) found.push_back(call);
    return found;
}

std::string writtenBytes() {
    std::string bytes;
    for (const Call& call : callsNamed("FT_Write")) bytes += call.rest.substr(0, 2) + " ";
    return bytes;
}

// Between the link and the D2XX bridge: every call noted in a Traffic, on the real clock.
class RecordingBridge : public Bridge {
  public:
    RecordingBridge(Traffic& traffic, Steady::time_point start)
        : traffic_(traffic), start_(start) {}

    D2xxBridge& inner() { return inner_; }

    bool openByDescription(const std::string& description,
                           const std::optional<std::string>& serial) override {
        ++traffic_.calls;
        return inner_.openByDescription(description, serial);
    }
    bool setBaudRate(int baud) override {
        ++traffic_.calls;
        return inner_.setBaudRate(baud);
    }
    bool setTimeouts(std::chrono::milliseconds read, std::chrono::milliseconds write) override {
        ++traffic_.calls;
        return inner_.setTimeouts(read, write);
    }
    bool writeByte(std::uint8_t byte) override {
        ++traffic_.calls;
        traffic_.written.push_back(byte);
        return inner_.writeByte(byte);
    }
    std::optional<std::uint8_t> readByte() override {
        ++traffic_.calls;
        const std::optional<std::uint8_t> byte = inner_.readByte();
        traffic_.reads.push_back(
            {byte, traffic_.written.size(), Origin::Unknown, traffic_.polls.size()});
        return byte;
    }
    std::optional<std::uint16_t> modemStatus() override {
        ++traffic_.calls;
        const milliseconds start = now();
        const std::optional<std::uint16_t> status = inner_.modemStatus();
        traffic_.polls.push_back({status, start, now()});
        return status;
    }
    bool discardReceived() override {
        ++traffic_.calls;
        const bool discarded = inner_.discardReceived();
        traffic_.discards.push_back(discarded);
        return discarded;
    }
    bool deviceGone() const override {
        const bool gone = inner_.deviceGone();
        traffic_.goneReported = traffic_.goneReported || gone;
        return gone;
    }
    bool driverMissing() const override { return inner_.driverMissing(); }
    void close() override {
        ++traffic_.calls;
        ++traffic_.closes;
        inner_.close();
    }
    std::vector<FoundDevice> devicesFound() const override { return inner_.devicesFound(); }
    std::vector<FoundDevice> survey(const std::string& description) override {
        return inner_.survey(description);
    }

    milliseconds now() const {
        return std::chrono::duration_cast<milliseconds>(Steady::now() - start_);
    }

  private:
    D2xxBridge inner_;
    Traffic& traffic_;
    Steady::time_point start_;
};

// A link on the recording bridge, and what it saw.
struct Rig {
    Traffic traffic;
    Steady::time_point start = Steady::now();
    RecordingBridge* bridge = nullptr;
    std::unique_ptr<SupplyLink> link;

    Rig() {
        auto recording = std::make_unique<RecordingBridge>(traffic, start);
        bridge = recording.get();
        link = std::make_unique<SupplyLink>(std::move(recording));
    }
    milliseconds now() const { return bridge->now(); }

    void open(const std::string& where) {
        const milliseconds before = now();
        try {
            link->OpenSupply();
        } catch (const SupplyError&) {
            expect(false, where + ": the supply did not open");
            return;
        }
        expectKept(contract::opened(traffic, now() - before), where);
    }

    // The open that must fail, and why it did.
    std::optional<OpenFailure> failedOpen() {
        try {
            link->OpenSupply();
        } catch (const SupplyError& error) {
            expectKept(contract::openFailed(error, traffic), "failed open");
            return error.reason();
        }
        return std::nullopt;
    }

    bool setting(std::uint8_t voltage, std::uint8_t current) {
        const Mark before = mark(traffic, now(), *link);
        const bool confirmed = link->SendSetting(voltage, current);
        expectKept(contract::setting(traffic, before, now(), voltage, current, confirmed, *link),
                   "setting " + std::to_string(voltage) + "," + std::to_string(current));
        expectKept(contract::lossTold(traffic, *link), "after the setting");
        return confirmed;
    }

    std::optional<std::uint16_t> status() {
        const Mark before = mark(traffic, now(), *link);
        const std::optional<std::uint16_t> status = link->ReadLineStatus();
        expectKept(contract::lineStatus(traffic, before, now(), status), "status poll");
        expectKept(contract::lossTold(traffic, *link), "after the poll");
        return status;
    }

    std::optional<Codes> values() {
        const Mark before = mark(traffic, now(), *link);
        const std::optional<Codes> values = link->ReadActualValues();
        expectKept(contract::actualValues(traffic, before, now(), values, *link), "values");
        return values;
    }
};

// The start-up bytes reach the driver in order, after the speed, the time-outs and the wait.
void openByDescription() {
    Rig rig;
    rig.open("open by description");
    const std::vector<Call> log = calls();
    std::vector<std::string> names;
    for (const Call& call : log) names.push_back(call.name);
    const auto at = [&](const std::string& name) {
        for (const Call& call : log)
            if (call.name == name) return call;
        return Call{-1, name, ""};
    };
    expect(at("FT_OpenEx").rest == "description \"Power Supply\" -> FT_OK",
           "opened by description: " + at("FT_OpenEx").rest);
    expect(at("FT_SetBaudRate").rest == "9600 -> FT_OK", "9600 baud: " + at("FT_SetBaudRate").rest);
    expect(at("FT_SetTimeouts").rest == "100 100 -> FT_OK",
           "time-outs 100 ms: " + at("FT_SetTimeouts").rest);
    expect(at("FT_SetLatencyTimer").rest == "2 -> FT_OK",
           "latency 2 ms, the smallest the driver takes: " + at("FT_SetLatencyTimer").rest);
    expect(writtenBytes() == "f1 00 ", "the start-up bytes in order: " + writtenBytes());
    const std::vector<Call> writes = callsNamed("FT_Write");
    expect(!writes.empty() && at("FT_SetLatencyTimer").ms >= 0 &&
               at("FT_SetLatencyTimer").ms < writes.front().ms,
           "the latency set before the start-up bytes");
    if (writes.size() == 2) {
        const double waited = writes[0].ms - at("FT_SetTimeouts").ms;
        expect(waited >= 99.0,
               "100 ms before the first start-up byte, waited " + std::to_string(waited));
        // No wait between the start-up steps: the second byte follows the first's answer.
        expect(writes[1].ms - writes[0].ms < 60.0, "no wait between the start-up bytes");
    }
    expect(callsNamed("FT_Read").size() == 2, "each start-up byte's answer read");
    const std::vector<FoundDevice> found = rig.link->devicesFound();
    expect(found.size() == 1 && found[0].access == DeviceAccess::Opened &&
               found[0].serial == "ZD000001" && found[0].vendorId == 0x0403 &&
               found[0].productId == 0x6001,
           "the supply listed as opened, with its serial and ids");
    rig.link->CloseSupply();
    rig.link->CloseSupply();
    expectKept(contract::closedOnce(rig.traffic), "close");
    expect(callsNamed("FT_Close").size() == 1, "FT_Close once");
}

// --serial takes the supply with that serial, by serial; the other supply is left alone.
void openBySerial() {
    control("devices=Power Supply/ZD1,Power Supply/ZD2,Other/ZD3\n");
    {
        Rig rig;
        rig.link->setWantedSerial("ZD3");  // a serial on another product is no supply
        expect(rig.failedOpen() == OpenFailure::SerialNotFound, "ZD3 is not found as a supply");
        expect(callsNamed("FT_OpenEx").empty(), "nothing opened for a serial no supply carries");
    }
    Rig rig;
    rig.link->setWantedSerial("ZD2");
    rig.open("open by serial");
    const std::vector<Call> opens = callsNamed("FT_OpenEx");
    expect(opens.size() == 1 && opens[0].rest == "serial \"ZD2\" -> FT_OK", "opened by serial ZD2");
    const std::vector<FoundDevice> found = rig.link->devicesFound();
    expect(found.size() == 3, "three devices listed");
    if (found.size() == 3) {
        expect(found[0].access == DeviceAccess::NotChosen, "ZD1 not chosen");
        expect(found[1].access == DeviceAccess::Opened && found[1].serial == "ZD2", "ZD2 opened");
        expect(found[2].access == DeviceAccess::NotTried, "the other product not tried");
    }
    expect(writtenBytes() == "f1 00 ", "the start-up on the supply taken");
}

// A setting's two bytes, each with its wait before the echo is read; a wrong echo still sends
// the second byte and refuses the setting.
void setting() {
    Rig rig;
    rig.open("open");
    const struct {
        std::uint8_t voltage, current;
        const char* bytes;
    } rows[] = {{123, 150, "7b 96 "}, {0, 0, "00 00 "}, {240, 200, "f0 c8 "}};
    for (const auto& row : rows) {
        const std::size_t before = callsNamed("FT_Write").size();
        const double startMs = calls().back().ms;
        expect(rig.setting(row.voltage, row.current), std::string("confirmed: ") + row.bytes);
        const std::vector<Call> log = calls();
        std::string bytes;
        std::vector<double> writes, reads;
        for (const Call& call : log) {
            if (call.ms <= startMs) continue;
            if (call.name == "FT_Write") {
                bytes += call.rest.substr(0, 2) + " ";
                writes.push_back(call.ms);
            }
            if (call.name == "FT_Read") reads.push_back(call.ms);
        }
        expect(bytes == row.bytes, std::string("bytes ") + row.bytes + " sent, were " + bytes);
        expect(callsNamed("FT_Write").size() == before + 2, "two bytes per setting");
        if (writes.size() == 2 && reads.size() == 2) {
            expect(reads[0] - writes[0] >= 99.0, "100 ms before the voltage echo is read");
            expect(reads[1] - writes[1] >= 99.0, "100 ms before the current echo is read");
            expect(writes[1] > reads[0], "the current byte after the voltage echo");
        }
    }
    control("reply=wrong\n");
    expect(!rig.setting(100, 150), "a wrong echo refuses the setting");
    control("reply=missing\n");
    expect(!rig.setting(100, 150), "a missing echo refuses the setting");
    // A read that got nothing must not pass for a zero byte.
    expect(!rig.setting(0, 0), "a missing echo of 0 refuses the setting");
    expect(!rig.link->supplyLost(), "a bad echo is no loss");
}

// CTS is the fuse and DSR the values waiting, as the driver reports them.
void modemBits() {
    Rig rig;
    rig.open("open");
    std::optional<std::uint16_t> status = rig.status();
    expect(status && !protocol::fuseTripped(*status) && !protocol::valuesWaiting(*status),
           "neither line at first");
    expect(!rig.values(), "no values while none wait");
    control("fuse=1\n");
    status = rig.status();
    expect(status && protocol::fuseTripped(*status), "CTS: the fuse tripped");
    control("fuse=0\nvalues=120 80\n");
    status = rig.status();
    expect(status && !protocol::fuseTripped(*status) && protocol::valuesWaiting(*status),
           "DSR with values waiting, the fuse held");
    expect(rig.values() == Codes{120, 80}, "the values offered are read");
    control("");  // no offer again a second later
    status = rig.status();
    expect(status && !protocol::valuesWaiting(*status), "DSR gone once they are read");
    expect(rig.setting(50, 100), "a setting");
    status = rig.status();
    expect(status && protocol::valuesWaiting(*status), "the supply reports after a setting");
    expect(rig.values() == Codes{50, 100}, "and reports what was set");
}

// Without FTD2XX.DLL beside the program or in the system folder (one in the working folder and on
// the path is not taken) the open fails with its own reason, before any device is looked for.
void driverMissing() {
    Rig rig;
    expect(rig.failedOpen() == OpenFailure::DriverMissing, "the reason is the missing driver");
    expect(rig.link->devicesFound().empty(), "no devices without a driver");
    D2xxBridge lister;
    expect(lister.survey(protocol::kDescription).empty() && lister.driverMissing(),
           "a survey without the driver finds it missing");
}

// A driver that cannot open the supply, or finds it held by another process.
void openFails() {
    const struct {
        const char* control;
        OpenFailure reason;
        DeviceAccess access;
    } rows[] = {{"open=fail\n", OpenFailure::Failed, DeviceAccess::Failed},
                {"inuse=0\n", OpenFailure::InUse, DeviceAccess::InUse},
                {"devices=Other/X1\n", OpenFailure::OtherProduct, DeviceAccess::NotTried}};
    for (const auto& row : rows) {
        control(row.control);
        Rig rig;
        expect(rig.failedOpen() == row.reason, std::string("the reason for ") + row.control);
        const std::vector<FoundDevice> found = rig.link->devicesFound();
        expect(found.size() == 1 && found[0].access == row.access,
               std::string("the device as found for ") + row.control);
    }
    control("open=fail\n");
    Rig rig;
    rig.failedOpen();
    const std::vector<FoundDevice> found = rig.link->devicesFound();
    expect(!found.empty() && found[0].detail == "FT_OpenEx: FT_DEVICE_NOT_OPENED",
           "the driver's status named");
    expect(callsNamed("FT_SetBaudRate").empty() && callsNamed("FT_Write").empty(),
           "nothing configured or sent after a failed open");
}

// The cable pulled between polls, and in the middle of a setting: the same loss as on Linux,
// after which the link leaves the driver alone but for the one close.
void cablePulled(bool duringSetting) {
    Rig rig;
    rig.open("open");
    expect(rig.status().has_value(), "a poll before the pull");
    if (duringSetting) {
        // Into the wait before the voltage echo is read.
        std::thread pull([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            control("gone=1\n");
        });
        expect(!rig.setting(100, 150), "no setting confirmed across the pull");
        pull.join();
    } else {
        control("gone=1\n");
        expect(!rig.status().has_value(), "no status from a pulled cable");
    }
    expect(rig.link->loss() == SupplyLoss::DeviceGone, "the loss is the device gone");
    // Seen at the first call the driver failed, whichever call that was.
    const std::vector<Call> log = calls();
    std::size_t failed = 0;
    while (failed < log.size() && log[failed].rest.find("FT_IO_ERROR") == std::string::npos &&
           log[failed].rest.find("FT_DEVICE_NOT_FOUND") == std::string::npos)
        ++failed;
    expect(failed + 1 == log.size(), "no driver call after the first that failed");
    const std::size_t driverCalls = calls().size();
    const Mark before = mark(rig.traffic, rig.now(), *rig.link);
    expect(!rig.setting(10, 20) && !rig.status() && !rig.values(), "nothing after the loss");
    expectKept(contract::silentWhenLost(rig.traffic, before), "after the loss");
    expect(calls().size() == driverCalls, "the driver not called after the loss");
    rig.link.reset();
    expectKept(contract::closedOnce(rig.traffic), "close");
    expect(callsNamed("FT_Close").size() == 1, "FT_Close once");
}

// The cable pulled and put back, as the model rides it out: the loss, the close, no supply to
// open while it is away, then the same link opens it afresh with the start-up exchange and a
// setting is confirmed. Put back before the close too: the handle from before the pull fails and
// is still closed, and the new one is another.
void replug() {
    Rig rig;
    rig.open("open");
    expect(rig.setting(50, 100), "a setting before the pull");
    for (const bool backBeforeTheClose : {false, true}) {
        const std::string when = backBeforeTheClose ? " (back before the close)" : "";
        control("gone=1\n");
        expect(!rig.status(), "no status from a pulled cable" + when);
        expect(rig.link->loss() == SupplyLoss::DeviceGone, "the loss is the device gone" + when);
        if (backBeforeTheClose) control("gone=0\n");
        const std::size_t closes = callsNamed("FT_Close").size();
        rig.link->CloseSupply();
        const std::vector<Call> closed = callsNamed("FT_Close");
        expect(closed.size() == closes + 1 && closed.back().rest == "-> FT_OK",
               "the handle of the pulled device closed" + when);
        // The link's contract holds for each open on its own: what came before is another plug's.
        rig.traffic = {};
        if (!backBeforeTheClose) {
            expect(rig.failedOpen() == OpenFailure::NoFtdiDevice, "no supply while it is away");
            rig.traffic = {};
            control("gone=0\n");
        }
        const std::size_t logged = calls().size();
        rig.open("reopen" + when);
        expect(!rig.link->supplyLost(), "the loss forgotten by the reopen" + when);
        std::string bytes;
        bool allAnswered = true;
        const std::vector<Call> log = calls();
        for (std::size_t i = logged; i < log.size(); ++i) {
            if (log[i].name == "FT_Write") bytes += log[i].rest.substr(0, 2) + " ";
            allAnswered = allAnswered && log[i].rest.find("FT_OK") != std::string::npos;
        }
        expect(bytes == "f1 00 ", "only the start-up sent on the reopen" + when + ": " + bytes);
        expect(allAnswered, "every driver call on the new handle answered" + when);
        expect(rig.setting(60, 100), "a setting after the return" + when);
        expect(rig.status().has_value(), "a poll after the return" + when);
    }
    rig.link.reset();
    int opened = 0;
    for (const Call& call : callsNamed("FT_OpenEx")) opened += call.rest.ends_with("FT_OK");
    expect(opened == 3, "three opens");
    expect(callsNamed("FT_Close").size() == 3, "each handle closed once");
}

// zdroj-ctl list: every device the driver lists, and whether it can be used.
void survey() {
    // The last on a product id of FTDI's that no supply's bridge carries: not listed.
    control("devices=Power Supply/ZD1,Other/X1,Power Supply/,Power Supply/ZD9/6002\ninuse=1\n");
    D2xxBridge bridge;
    const std::vector<FoundDevice> found = bridge.survey(protocol::kDescription);
    expect(found.size() == 3, "three devices");
    if (found.size() == 3) {
        expect(found[0].access == DeviceAccess::Available && found[0].serial == "ZD1",
               "ZD1 available");
        expect(found[1].access == DeviceAccess::InUse && !found[1].product,
               "the device held elsewhere in use, its strings unread");
        expect(found[2].access == DeviceAccess::Available && !found[2].serial,
               "a supply without a serial available");
        expect(found[2].address == 2, "a device's place is its index in the driver's list");
    }
    expect(callsNamed("FT_OpenEx").empty(), "a survey opens nothing");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: d2xx_link_test CASE FOLDER\n");
        return 2;
    }
    folder = argv[2];
    SetEnvironmentVariableA("ZDROJ_STANDIN_LOG", (folder + "/calls.log").c_str());
    SetEnvironmentVariableA("ZDROJ_STANDIN_CONTROL", (folder + "/control").c_str());
    const std::map<std::string, std::function<void()>> cases = {
        {"open_by_description", openByDescription},
        {"open_by_serial", openBySerial},
        {"setting", setting},
        {"modem_bits", modemBits},
        {"driver_missing", driverMissing},
        {"open_fails", openFails},
        {"cable_pulled_between_polls", [] { cablePulled(false); }},
        {"cable_pulled_during_setting", [] { cablePulled(true); }},
        {"survey", survey},
        {"replug", replug},
    };
    const auto found = cases.find(argv[1]);
    if (found == cases.end()) {
        std::fprintf(stderr, "no case %s\n", argv[1]);
        return 2;
    }
    control("");
    found->second();
    std::printf("%s: %s\n", argv[1], failures ? "FAILED" : "passed");
    return failures ? 1 : 0;
}
