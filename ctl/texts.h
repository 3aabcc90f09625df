#pragma once

#include <QAbstractSocket>
#include <QString>
#include <chrono>

#include "link/diagnostics.h"

// zdroj-ctl's own texts.
namespace zdroj::texts {

QString supplyInUse();  // the supply is there, but another program holds it
// One device of a survey (zdroj-ctl list): its ids, bus and device number, product string and
// serial, and whether it can be used or why not.
QString surveyLine(const FoundDevice& device);
// Why zdroj-ctl could not write its standard output, from the write's errno.
QString outputFailed(int error);
// run: the profile file `path` could not be opened for reading.
QString profileUnreadable(const QString& path);

// zdroj-ctl --connect: the SCPI service at `address` (HOST:PORT as the user writes it) ...
// ... could not be reached: nothing listens there, or why else, within `timeout`;
QString serviceNotReached(const QString& address, QAbstractSocket::SocketError error,
                          std::chrono::milliseconds timeout);
QString serviceClosed(const QString& address);  // ... ended the connection;
QString serviceSilent(const QString& address, std::chrono::milliseconds timeout);  // ... is silent;
QString serviceAnswered(const QString& address, const QString& answer);  // ... said what it is not;
QString serviceError(const QString& address, const QString& error);  // ... answered an error line;
// ... refused the setting with `error` ("-240,\"Hardware error\"");
QString settingRefused(const QString& address, const QString& error);
QString lockedBy(const QString& owner);  // ... refused it: `owner` holds the supply's lock;
QString serviceLostSupply(const QString& address);      // ... has lost the supply;
QString listStoppedByWatchdog(const QString& address);  // ... stopped the list by its watchdog.
// run --connect: the starts of `count` steps went out of the service's record before they were
// read: their lines are missing.
QString stepsMissed(long long count);

}  // namespace zdroj::texts
