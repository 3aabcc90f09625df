// A stand-in for the bridge maker's FTD2XX.DLL with the power supply behind it, for running the
// Windows programs under wine without hardware. It answers as the supply does on a real line:
// each byte's answer arrives about 3 ms after it was written (the byte out at 9600 baud, the
// supply's turn, the answer back), and only while the line runs at 9600 baud.
//
// Steered by key=value pairs, from the environment variable ZDROJ_STANDIN (pairs separated by
// ';') and then from the file that ZDROJ_STANDIN_CONTROL names (one pair a line), read again at
// every call so that a test can change the supply while a program runs:
//   devices=Power Supply/ZD000001,Other/X1  the devices attached: description/serial each,
//                      and /product id in hexadecimal for another chip than the FT232R (6001)
//   inuse=1            the device of that index is held by another process
//   open=fail          opening a supply fails with FT_DEVICE_NOT_OPENED
//   startup=silent     the start-up bytes get no answer
//   reply=wrong        setting bytes are echoed wrong (reply=missing: not at all)
//   fuse=1             CTS: the fuse has tripped
//   values=V C [tag]   the two actual values the supply offers (DSR while they wait): at once
//                      when this line changed, and each second while none wait
//   gone=1             the cable is pulled: the device is gone from then on
//   gone=0             after gone=1, the cable put back: the same device is listed and opens
//                      afresh, with a new handle; a handle from before the pull stays dead
//                      (FT_IO_ERROR, FT_DEVICE_NOT_FOUND) until it is closed
// After a setting echoed right the supply offers its values: the voltage (0 while the fuse is
// tripped) and the current limit.
//
// Every call is logged to the file that ZDROJ_STANDIN_LOG names, one line each, first the time in
// milliseconds on the system's monotonic clock (the same in every process, so that the lines of
// several runs and loads compare).
#include <windows.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "link/d2xx_api.h"

using namespace zdroj::d2xx;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kAnswerDelay = std::chrono::microseconds(3000);
constexpr auto kByteTime = std::chrono::microseconds(1042);  // 10 bits at 9600 baud
constexpr auto kReportPeriod = std::chrono::seconds(1);
constexpr std::uint32_t kFt232rId = 0x04036001;

std::string environment(const char* name) {
    char value[4096];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof value);
    if (length == 0 || length >= sizeof value) return {};
    return std::string(value, length);
}

void logLine(const char* format, ...) {
    const std::string path = environment("ZDROJ_STANDIN_LOG");
    if (path.empty()) return;
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    const double ms =
        std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
    // Binary: the lines end in LF alone, for the tests on the Linux side to read.
    if (FILE* file = std::fopen(path.c_str(), "ab")) {
        std::fprintf(file, "%.3f %s\n", ms, text);
        std::fclose(file);
    }
}

using Settings = std::map<std::string, std::string>;

void addPairs(Settings& settings, const std::string& text, char separator) {
    std::istringstream pairs(text);
    std::string pair;
    while (std::getline(pairs, pair, separator)) {
        if (!pair.empty() && pair.back() == '\r') pair.pop_back();
        const std::size_t equals = pair.find('=');
        if (equals != std::string::npos) settings[pair.substr(0, equals)] = pair.substr(equals + 1);
    }
}

Settings readSettings() {
    Settings settings;
    addPairs(settings, environment("ZDROJ_STANDIN"), ';');
    const std::string control = environment("ZDROJ_STANDIN_CONTROL");
    if (!control.empty()) {
        std::ifstream file(control);
        std::stringstream text;
        text << file.rdbuf();
        addPairs(settings, text.str(), '\n');
    }
    return settings;
}

std::string setting(const Settings& settings, const char* key, const char* otherwise = "") {
    const auto found = settings.find(key);
    return found == settings.end() ? otherwise : found->second;
}

struct Device {
    std::string description;
    std::string serial;
    std::uint32_t id = kFt232rId;
};

std::vector<Device> devicesOf(const Settings& settings) {
    std::vector<Device> devices;
    std::istringstream list(setting(settings, "devices", "Power Supply/ZD000001"));
    std::string entry;
    while (std::getline(list, entry, ',')) {
        std::istringstream fields(entry);
        Device device;
        std::string product;
        std::getline(fields, device.description, '/');
        std::getline(fields, device.serial, '/');
        if (std::getline(fields, product, '/'))
            device.id = (kFt232rId & 0xFFFF0000) | std::stoul(product, nullptr, 16);
        devices.push_back(device);
    }
    return devices;
}

struct OnTheLine {
    Clock::time_point arrives;
    std::uint8_t byte;
    bool value;
};

// The one supply behind the bridge, and whether the program has it open.
struct Supply {
    enum class Expecting { VoltageOrStartup, StartupSecond, Current };

    std::mutex mutex;
    bool open = false;
    std::size_t openIndex = 0;  // which of the devices is open
    bool gone = false;
    // Each plug of the cable has handles of its own: the open one is `handle()`, one from before
    // the last pull `deadHandle` until it is closed.
    unsigned plugs = 1;
    Handle deadHandle = nullptr;
    Word baud = 9600;
    Word readTimeoutMs = 0;   // the driver's default: a read waits until all bytes came
    unsigned latencyMs = 16;  // the chip's default; kept, not acted on
    Expecting expecting = Expecting::VoltageOrStartup;
    std::uint8_t pendingVoltage = 0;
    std::deque<OnTheLine> towardsHost;
    std::string valuesApplied;
    Clock::time_point lastOffer{};
    Settings settings;

    // Reads the control again. While the supply is open, the values line's values are offered
    // at once when it changed, and again each second while none wait, as the supply reports.
    Handle handle() { return reinterpret_cast<char*>(this) + plugs; }

    void refresh() {
        settings = readSettings();
        const std::string cable = setting(settings, "gone");
        if (cable == "1") gone = true;
        if (cable == "0" && gone) putBack();
        const std::string values = setting(settings, "values");
        unsigned voltage = 0, current = 0;
        if (!open || std::sscanf(values.c_str(), "%u %u", &voltage, &current) != 2) return;
        const Clock::time_point now = Clock::now();
        const bool due = !valuesWaiting() && now - lastOffer >= kReportPeriod;
        if (values == valuesApplied && !due) return;
        valuesApplied = values;
        offerValues(now, static_cast<std::uint8_t>(voltage), static_cast<std::uint8_t>(current));
    }

    // What the program had open is left behind with the old plug.
    void putBack() {
        gone = false;
        if (open) deadHandle = handle();
        open = false;
        ++plugs;
        towardsHost.clear();
    }

    bool valuesWaiting() const {
        for (const OnTheLine& byte : towardsHost)
            if (byte.value) return true;
        return false;
    }

    bool fuseTripped() const { return setting(settings, "fuse") == "1"; }

    void offerValues(Clock::time_point from, std::uint8_t voltage, std::uint8_t current) {
        lastOffer = from;
        towardsHost.push_back({from, voltage, true});
        towardsHost.push_back({from + kByteTime, current, true});
    }

    bool valuesArrived(Clock::time_point now) const {
        for (const OnTheLine& byte : towardsHost)
            if (byte.value && byte.arrives <= now) return true;
        return false;
    }

    void received(std::uint8_t byte) {
        if (baud != 9600) return;  // a line at another speed carries nothing the supply reads
        const Clock::time_point arrives = Clock::now() + kAnswerDelay;
        const std::string reply = setting(settings, "reply", "echo");
        switch (expecting) {
            case Expecting::VoltageOrStartup:
                if (byte == 0xF1) {
                    expecting = Expecting::StartupSecond;
                    if (setting(settings, "startup") != "silent")
                        towardsHost.push_back({arrives, byte, false});
                    return;
                }
                pendingVoltage = byte;
                expecting = Expecting::Current;
                break;
            case Expecting::StartupSecond:
                expecting = Expecting::VoltageOrStartup;
                if (setting(settings, "startup") != "silent")
                    towardsHost.push_back({arrives, byte, false});
                return;
            case Expecting::Current:
                expecting = Expecting::VoltageOrStartup;
                break;
        }
        if (reply == "missing") return;
        towardsHost.push_back(
            {arrives, static_cast<std::uint8_t>(reply == "wrong" ? byte ^ 0xFF : byte), false});
        if (expecting == Expecting::VoltageOrStartup && reply == "echo")
            offerValues(arrives + kByteTime, fuseTripped() ? 0 : pendingVoltage, byte);
    }
};

Supply supply;

// A call on the handle: false with the status when it cannot be served.
bool usable(Handle handle, Status& status, Status whenGone) {
    supply.refresh();
    if (handle && handle == supply.deadHandle) {
        status = whenGone;
        return false;
    }
    if (handle != supply.handle() || !supply.open) {
        status = kInvalidHandle;
        return false;
    }
    if (supply.gone) {
        status = whenGone;
        return false;
    }
    status = kOk;
    return true;
}

}  // namespace

extern "C" {

__declspec(dllexport) Status ZDROJ_D2XX_CALL FT_CreateDeviceInfoList(Word* count) {
    std::lock_guard lock(supply.mutex);
    supply.refresh();
    const Word devices = supply.gone ? 0 : static_cast<Word>(devicesOf(supply.settings).size());
    if (count) *count = devices;
    logLine("FT_CreateDeviceInfoList -> FT_OK %lu", static_cast<unsigned long>(devices));
    return kOk;
}

__declspec(dllexport) Status ZDROJ_D2XX_CALL
    FT_GetDeviceInfoDetail(Word index, Word* flags, Word* type, Word* id, Word* location,
                           void* serial, void* description, Handle* handle) {
    std::lock_guard lock(supply.mutex);
    supply.refresh();
    const std::vector<Device> devices = devicesOf(supply.settings);
    if (supply.gone || index >= devices.size()) {
        logLine("FT_GetDeviceInfoDetail %lu -> FT_DEVICE_NOT_FOUND",
                static_cast<unsigned long>(index));
        return kDeviceNotFound;
    }
    // Another process's device shows its flag and no strings, as the driver's list does.
    const bool heldElsewhere = setting(supply.settings, "inuse") == std::to_string(index);
    const bool ours = supply.open && index == supply.openIndex;
    Device device = devices[index];
    if (heldElsewhere) device = {"", "", device.id};
    if (flags) *flags = heldElsewhere || ours ? kFlagOpened : 0;
    if (type) *type = 5;  // FT_DEVICE_232R
    if (id) *id = device.id;
    if (location) *location = 0x11 + index;
    if (serial)
        std::snprintf(static_cast<char*>(serial), kSerialLength, "%s", device.serial.c_str());
    if (description)
        std::snprintf(static_cast<char*>(description), kDescriptionLength, "%s",
                      device.description.c_str());
    if (handle) *handle = ours ? supply.handle() : nullptr;
    logLine("FT_GetDeviceInfoDetail %lu -> FT_OK flags %lu serial \"%s\" description \"%s\"",
            static_cast<unsigned long>(index), static_cast<unsigned long>(flags ? *flags : 0),
            device.serial.c_str(), device.description.c_str());
    return kOk;
}

__declspec(dllexport) Status ZDROJ_D2XX_CALL FT_OpenEx(void* argument, Word flags, Handle* handle) {
    std::lock_guard lock(supply.mutex);
    supply.refresh();
    const std::string wanted = argument ? static_cast<const char*>(argument) : "";
    const char* by = flags == kOpenByDescription    ? "description"
                     : flags == kOpenBySerialNumber ? "serial"
                                                    : "other";
    Status status = kDeviceNotFound;
    const std::vector<Device> devices = devicesOf(supply.settings);
    for (std::size_t i = 0; i < devices.size() && !supply.gone; ++i) {
        const std::string& name =
            flags == kOpenBySerialNumber ? devices[i].serial : devices[i].description;
        if (flags != kOpenByDescription && flags != kOpenBySerialNumber) break;
        if (name != wanted) continue;
        const bool heldElsewhere = setting(supply.settings, "inuse") == std::to_string(i);
        if (heldElsewhere || supply.open || setting(supply.settings, "open") == "fail") {
            status = kDeviceNotOpened;
            break;
        }
        supply.open = true;
        supply.openIndex = i;
        supply.baud = 9600;
        supply.readTimeoutMs = 0;
        supply.latencyMs = 16;
        supply.expecting = Supply::Expecting::VoltageOrStartup;
        supply.towardsHost.clear();
        status = kOk;
        break;
    }
    if (handle) *handle = status == kOk ? supply.handle() : nullptr;
    logLine("FT_OpenEx %s \"%s\" -> %s", by, wanted.c_str(), statusName(status));
    return status;
}

__declspec(dllexport) Status ZDROJ_D2XX_CALL FT_Close(Handle handle) {
    std::lock_guard lock(supply.mutex);
    // A device pulled out still releases its handle, also once it is back.
    Status status = kInvalidHandle;
    if (handle && handle == supply.deadHandle) {
        supply.deadHandle = nullptr;
        status = kOk;
    } else if (handle == supply.handle() && supply.open) {
        supply.open = false;
        status = kOk;
    }
    logLine("FT_Close -> %s", statusName(status));
    return status;
}

__declspec(dllexport) Status ZDROJ_D2XX_CALL FT_SetBaudRate(Handle handle, Word baud) {
    std::lock_guard lock(supply.mutex);
    Status status = kOk;
    if (usable(handle, status, kIoError)) supply.baud = baud;
    logLine("FT_SetBaudRate %lu -> %s", static_cast<unsigned long>(baud), statusName(status));
    return status;
}

__declspec(dllexport) Status ZDROJ_D2XX_CALL
    FT_SetTimeouts(Handle handle, Word readMs, Word writeMs) {
    std::lock_guard lock(supply.mutex);
    Status status = kOk;
    if (usable(handle, status, kIoError)) supply.readTimeoutMs = readMs;
    logLine("FT_SetTimeouts %lu %lu -> %s", static_cast<unsigned long>(readMs),
            static_cast<unsigned long>(writeMs), statusName(status));
    return status;
}

// The guide's range is checked, so that a value the driver refuses shows in the log.
__declspec(dllexport) Status ZDROJ_D2XX_CALL
    FT_SetLatencyTimer(Handle handle, unsigned char milliseconds) {
    std::lock_guard lock(supply.mutex);
    Status status = kOk;
    if (usable(handle, status, kIoError)) {
        if (milliseconds < kSmallestLatencyMs)
            status = kInvalidParameter;
        else
            supply.latencyMs = milliseconds;
    }
    logLine("FT_SetLatencyTimer %u -> %s", static_cast<unsigned>(milliseconds), statusName(status));
    return status;
}

__declspec(dllexport) Status ZDROJ_D2XX_CALL
    FT_Write(Handle handle, void* buffer, Word length, Word* written) {
    std::lock_guard lock(supply.mutex);
    Status status = kOk;
    Word count = 0;
    std::string bytes;
    if (usable(handle, status, kIoError)) {
        for (Word i = 0; i < length; ++i) {
            const std::uint8_t byte = static_cast<const std::uint8_t*>(buffer)[i];
            supply.received(byte);
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", byte);
            bytes += hex;
            ++count;
        }
    }
    if (written) *written = count;
    logLine("FT_Write%s -> %s %lu", bytes.c_str(), statusName(status),
            static_cast<unsigned long>(count));
    return status;
}

__declspec(dllexport) Status ZDROJ_D2XX_CALL
    FT_Read(Handle handle, void* buffer, Word length, Word* read) {
    std::unique_lock lock(supply.mutex);
    Status status = kOk;
    Word count = 0;
    std::string bytes;
    if (usable(handle, status, kIoError)) {
        // Time-out 0 is the driver's default: wait for every byte asked for.
        const bool waitsForever = supply.readTimeoutMs == 0;
        const Clock::time_point deadline =
            Clock::now() + std::chrono::milliseconds(supply.readTimeoutMs);
        while (count < length) {
            const Clock::time_point now = Clock::now();
            if (!supply.towardsHost.empty() && supply.towardsHost.front().arrives <= now) {
                const std::uint8_t byte = supply.towardsHost.front().byte;
                supply.towardsHost.pop_front();
                static_cast<std::uint8_t*>(buffer)[count++] = byte;
                char hex[4];
                std::snprintf(hex, sizeof hex, " %02x", byte);
                bytes += hex;
                continue;
            }
            if (!waitsForever && now >= deadline) break;
            Clock::time_point until = waitsForever ? now + std::chrono::milliseconds(10) : deadline;
            if (!supply.towardsHost.empty() && supply.towardsHost.front().arrives < until)
                until = supply.towardsHost.front().arrives;
            // The line is left to others while this read waits, as the driver's is.
            lock.unlock();
            std::this_thread::sleep_until(until);
            lock.lock();
            supply.refresh();
            if (supply.gone || !supply.open || handle != supply.handle()) {
                status = supply.gone || handle == supply.deadHandle ? kIoError : kInvalidHandle;
                break;
            }
        }
    }
    if (read) *read = count;
    logLine("FT_Read %lu -> %s%s", static_cast<unsigned long>(length), statusName(status),
            count ? bytes.c_str() : " none");
    return status;
}

__declspec(dllexport) Status ZDROJ_D2XX_CALL FT_GetModemStatus(Handle handle, Word* modemStatus) {
    std::lock_guard lock(supply.mutex);
    Status status = kOk;
    Word lines = 0;
    if (usable(handle, status, kDeviceNotFound)) {
        if (supply.fuseTripped()) lines |= 0x10;
        if (supply.valuesArrived(Clock::now())) lines |= 0x20;
        if (modemStatus) *modemStatus = lines;
    }
    logLine("FT_GetModemStatus -> %s 0x%04lx", statusName(status),
            static_cast<unsigned long>(lines));
    return status;
}

__declspec(dllexport) Status ZDROJ_D2XX_CALL FT_Purge(Handle handle, Word mask) {
    std::lock_guard lock(supply.mutex);
    Status status = kOk;
    if (usable(handle, status, kDeviceNotFound) && (mask & kPurgeRx)) {
        // What has arrived goes; a byte still on the line comes in afterwards, as on the chip.
        const Clock::time_point now = Clock::now();
        while (!supply.towardsHost.empty() && supply.towardsHost.front().arrives <= now)
            supply.towardsHost.pop_front();
    }
    logLine("FT_Purge %lu -> %s", static_cast<unsigned long>(mask), statusName(status));
    return status;
}

}  // extern "C"
