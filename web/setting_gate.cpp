#include "web/setting_gate.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "web/page_texts.h"

namespace zdroj::web {

namespace {

TokenOrError tokenFrom(QFile& input, const QString& file, const QString& option) {
    // A token is a line of text; anything past a kilobyte is no token anyone types.
    const QByteArray line = input.readLine(1024).trimmed();
    if (line.isEmpty())
        return {std::nullopt, page_texts::badTokenFile(option, file, QStringLiteral("je prázdný"))};
    return {line.toStdString(), {}};
}

const QString kNotRegular = QStringLiteral("není obyčejný soubor");

// A peer by the address it has: an IPv4 client of a dual-stack socket by its IPv4 address, an
// IPv6 one by its /64, which one computer usually holds whole.
QHostAddress peerKey(const QHostAddress& peer) {
    bool isIpv4 = false;
    const quint32 ipv4 = peer.toIPv4Address(&isIpv4);
    if (isIpv4) return QHostAddress(ipv4);
    Q_IPV6ADDR bytes = peer.toIPv6Address();
    std::fill(bytes.c + 8, bytes.c + 16, quint8(0));
    return QHostAddress(bytes);
}

}  // namespace

TokenOrError readTokenFile(const QString& file, const QString& option) {
#ifdef Q_OS_WIN
    // Windows has no FIFO to hang on; what is not a plain file is refused all the same.
    if (QFileInfo(file).exists() && !QFileInfo(file).isFile())
        return {std::nullopt, page_texts::badTokenFile(option, file, kNotRegular)};
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return {std::nullopt, page_texts::badTokenFile(option, file, input.errorString())};
    // Windows keeps no group or other bits: Qt reports every file there readable by all (it
    // reads no ACL unless asked, and wine's ACLs say the same), so such a check would refuse
    // every token file. A file in the user's profile is the user's alone by Windows' own rules.
    return tokenFrom(input, file, option);
#else
    // Opened without blocking (a FIFO with no writer would hold the start) and checked by what
    // was opened, not by its name, which may change in between.
    const int descriptor =
        ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return {std::nullopt, page_texts::badTokenFile(
                                  option, file, QString::fromLocal8Bit(std::strerror(errno)))};
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return {std::nullopt, page_texts::badTokenFile(option, file, kNotRegular)};
    }
    QFile input;
    if (!input.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return {std::nullopt, page_texts::badTokenFile(option, file, input.errorString())};
    }
    if (status.st_mode & (S_IRGRP | S_IROTH))
        return {std::nullopt, page_texts::tokenFileReadableByOthers(option, file)};
    return tokenFrom(input, file, option);
#endif
}

SettingGate::SettingGate(bool reachableFromOutside, std::optional<std::string> token)
    : reachableFromOutside_(reachableFromOutside), token_(std::move(token)) {}

SettingGate::Verdict SettingGate::checkToken(const std::optional<QByteArray>& given,
                                             const QHostAddress& peer, qint64 nowMs) {
    if (!reachableFromOutside_) return {true, 0};
    const QHostAddress key = peerKey(peer);
    if (token_ && given && sameToken(*given, *token_)) {
        peers_.remove(key);
        return {true, 0};
    }
    ++refused_;
    if (!peers_.contains(key) && peers_.size() >= kMostPeers) forgetQuietPeers(nowMs);
    Peer& known = peers_[key];
    if (nowMs - known.lastMs > kForgetMs) known.refusals = 0;
    known.lastMs = nowMs;
    known.refusals = std::min(known.refusals + 1, 32);
    // Doubling from the first: a guesser gets a few tries a second at most, a typo costs little.
    const qint64 delay = qint64(kFirstDelayMs) << (known.refusals - 1);
    return {false, int(std::min<qint64>(delay, kLongestDelayMs))};
}

void SettingGate::forgetQuietPeers(qint64 nowMs) {
    peers_.removeIf([nowMs](const QHash<QHostAddress, Peer>::iterator& peer) {
        return nowMs - peer->lastMs > kForgetMs;
    });
    // Still full: a crowd of busy guessers; they start from the first delay again.
    if (peers_.size() >= kMostPeers) peers_.clear();
}

std::optional<QByteArray> bearerToken(const QByteArray& authorization) {
    const QByteArray value = authorization.trimmed();
    const qsizetype space = value.indexOf(' ');
    if (space < 0 || value.first(space).compare("bearer", Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QByteArray token = value.mid(space + 1).trimmed();
    if (token.isEmpty()) return std::nullopt;
    return token;
}

bool sameToken(const QByteArray& given, const std::string& expected) {
    // Every byte of the expected token is compared, whatever the given one's length.
    unsigned difference = given.size() == qsizetype(expected.size()) ? 0u : 1u;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto mine = static_cast<unsigned char>(expected[i]);
        const auto theirs = i < std::size_t(given.size())
                                ? static_cast<unsigned char>(given[qsizetype(i)])
                                : static_cast<unsigned char>(~mine);
        difference |= unsigned(mine ^ theirs);
    }
    return difference == 0;
}

}  // namespace zdroj::web
