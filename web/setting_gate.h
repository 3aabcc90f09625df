#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QString>
#include <optional>
#include <string>

namespace zdroj::web {

// The token from --http-token-file, or why it cannot be had.
struct TokenOrError {
    std::optional<std::string> token;
    QString error;  // in Czech, for standard error, when there is no token
};
// Reads the first line of `file`, which must be a regular file: a FIFO or a device is refused
// at once rather than waited on. A file that its group or others may read is refused: the token
// is worth only as long as nobody else knows it. `option` names the file's option in the refusal
// (a broker's password file takes the same rules).
TokenOrError readTokenFile(const QString& file,
                           const QString& option = QStringLiteral("--http-token-file"));

// The token an "Authorization" value carries, its scheme "Bearer" in any case; nothing when it
// carries none.
std::optional<QByteArray> bearerToken(const QByteArray& authorization);

// Who may set the supply from the page. When the service listens on loopback everyone at this
// computer may; when it listens on an address that other computers reach, every request must
// carry the token (none may set without one), whoever sent it. Every refusal is counted, and a
// peer's refusals are answered later and later, so that guessing the token takes its time.
class SettingGate {
  public:
    static constexpr int kFirstDelayMs = 100;
    static constexpr int kLongestDelayMs = 5'000;
    // A peer's refusals are forgotten once it has made none for this long.
    static constexpr qint64 kForgetMs = 60'000;
    // Peers remembered at most; past it the quiet ones are forgotten first.
    static constexpr int kMostPeers = 4096;

    SettingGate(bool reachableFromOutside, std::optional<std::string> token);

    struct Verdict {
        bool allowed = false;
        int delayMs = 0;  // how long a refusal's answer waits
    };
    // A request's "Authorization" value as it came (empty when none came), from `peer` at
    // `nowMs` (any clock that only goes forward).
    Verdict check(const QByteArray& authorization, const QHostAddress& peer, qint64 nowMs) {
        return checkToken(bearerToken(authorization), peer, nowMs);
    }
    // The same for a token as it came by any way (the path's, for clients that send no header).
    Verdict checkToken(const std::optional<QByteArray>& given, const QHostAddress& peer,
                       qint64 nowMs);
    // Whether the page must ask for a token before it can set.
    bool needsToken() const { return reachableFromOutside_; }
    // Refused settings since the start.
    long long refused() const { return refused_; }

  private:
    struct Peer {
        int refusals = 0;
        qint64 lastMs = 0;
    };
    void forgetQuietPeers(qint64 nowMs);

    bool reachableFromOutside_;
    std::optional<std::string> token_;
    long long refused_ = 0;
    QHash<QHostAddress, Peer> peers_;
};

// Whether `given` equals `expected`, in a time that depends on the lengths only, so that the
// time of a refusal tells nothing of how much of a guess was right.
bool sameToken(const QByteArray& given, const std::string& expected);

}  // namespace zdroj::web
