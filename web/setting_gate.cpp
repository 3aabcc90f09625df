#include "web/setting_gate.h"

#include <QFile>
#include <QFileInfo>

#include "model/texts.h"

namespace zdroj::web {

TokenOrError readTokenFile(const QString& file) {
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return {std::nullopt, texts::badTokenFile(file, input.errorString())};
#ifndef Q_OS_WIN
    // Windows keeps no such bits: Qt reports every file there readable by all (it reads no ACL
    // unless asked, and wine's ACLs say the same), so the check would refuse every token file.
    // A file in the user's profile is the user's alone by Windows' own rules.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (input.permissions() & others) return {std::nullopt, texts::tokenFileReadableByOthers(file)};
#endif
    // A token is a line of text; anything past a kilobyte is no token anyone types.
    const QByteArray line = input.readLine(1024).trimmed();
    if (line.isEmpty())
        return {std::nullopt, texts::badTokenFile(file, QStringLiteral("je prázdný"))};
    return {line.toStdString(), {}};
}

SettingGate::SettingGate(bool reachableFromOutside, std::optional<std::string> token)
    : reachableFromOutside_(reachableFromOutside), token_(std::move(token)) {}

bool SettingGate::allows(const QByteArray& authorization) {
    if (!reachableFromOutside_) return true;
    static const QByteArray scheme = QByteArrayLiteral("Bearer ");
    const bool allowed = token_ && authorization.startsWith(scheme) &&
                         sameToken(authorization.mid(scheme.size()), *token_);
    if (!allowed) ++refused_;
    return allowed;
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
