#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "link/diagnostics.h"
#include "link/protocol.h"

// The Czech texts that more than one front-end shows: every line that tells the user why the
// supply could not be opened or was lost, the device's access states, the command lines' usage
// errors and the web page's lines. A text that one front-end
// alone says is kept by that front-end. The link hands over data; this says it in words.
namespace zdroj {
class SupplyModel;
}

namespace zdroj::texts {

QString notConnected();        // no supply could be opened, or it was lost
QString communicationError();  // a wrong or missing echo
QString driverMissing();       // the bridge maker's driver is not on this PC

// A device's access state in words, once for every line that tells it: whether it can be used,
// and if not why, in Czech for people and in a word for programs ("other-product",
// "no-permission", "in-use" or "failed"). `description` is the product string of the supply.
struct AccessWords {
    bool usable = false;
    QString why;
    QString reason;
};
AccessWords accessWords(const FoundDevice& device, const std::string& description);

// Why no supply was opened: one line per device found, with its ids, bus and device number, its
// product string (or why it could not be read) and why it was not taken; or one line saying that
// no FTDI device is attached. For standard error.
QStringList openDiagnostics(const std::vector<FoundDevice>& found, const std::string& description);
// How the supply was lost. For standard error.
QString lossLine(SupplyLoss loss);

// Two supplies on one bench, for standard error: the serial asked for is not among the supplies
// found (naming those found), and the first was taken among several (naming the others and the
// option that picks one); nothing when there were no others or a serial was asked for, since
// the supply named is no pick among several.
QString serialNotFound(const std::string& asked, const std::vector<FoundDevice>& found);
std::optional<QString> otherSupplies(const std::vector<FoundDevice>& found,
                                     const std::optional<std::string>& serial);
// Every line that says why no supply was opened: the devices' lines, and with a serial asked for
// that no supply carries, the line naming the serials there; without the driver, that line alone.
QStringList openFailureLines(const std::vector<FoundDevice>& found, OpenFailure reason,
                             const std::optional<std::string>& serial);
// A supply's USB serial as the lines name it: quoted, or "bez sériového čísla".
QString serialText(const std::optional<std::string>& serial);
// No FTDI device attached at all, as a survey finds it.
QString noFtdiDevice();

// The command lines' usage errors, said by the window's programs and zdroj-ctl alike; `option`
// is written as given ("--serial", "-x").
QString unknownOption(const QString& option);
QString missingValue(const QString& option);   // also for an empty value
QString valueNotTaken(const QString& option);  // --demo=1
QString badAddress(const QString& option, const QString& given);
QString extraArgument(const QString& word);

// Why a value typed for a quantity (zdroj-ctl's arguments, the page's fields) is not taken:
// `name` starts the sentence ("Napětí"), `typed` is quoted as given, the step and the maximum
// are written with a decimal comma.
QString notANumber(const QString& name, const QString& typed);
QString notAStep(const QString& name, const QString& typed, const QString& step,
                 const QString& unit);
QString outOfRange(const QString& name, const QString& typed, const QString& maximum,
                   const QString& unit);
// What a setting made, as the page answers it: "Nastaveno: 1,5 V, proudová pojistka 0,50 A".
QString settingMade(Codes codes);
// A setting the model refused, as the window's box and the page say it: held by `owner` (who,
// as the lock names it: "SCPI 127.0.0.1:40222"), or after the watchdog switched the supply off.
QString settingLocked(const QString& owner);
QString settingAfterWatchdog();
QString settingDuringSequence(const QString& starter);
// Why `model` refused a setting of `source`, in the words above: the lock first (a list's stop is
// refused by the lock or the watchdog only), then a list running, else the watchdog.
QString settingRefusal(const SupplyModel& model, const void* source);
// The watchdog's trip, once, for standard error.
QString watchdogTripped(int delaySeconds);

}  // namespace zdroj::texts
