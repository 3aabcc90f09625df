#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <string>

namespace zdroj::web {

// The token from --http-token-file, or why it cannot be had.
struct TokenOrError {
    std::optional<std::string> token;
    QString error;  // in Czech, for standard error, when there is no token
};
// Reads the first line of `file`. A file that its group or others may read is refused: the
// token is worth only as long as nobody else knows it.
TokenOrError readTokenFile(const QString& file);

// Who may set the supply from the page. On loopback everyone at this computer may; on an address
// that other computers reach only a request that carries the token (none at all without one).
// Every refused attempt is counted.
class SettingGate {
  public:
    SettingGate(bool reachableFromOutside, std::optional<std::string> token);

    // The request's "Authorization: Bearer TOKEN" value, as it came (empty when none came).
    bool allows(const QByteArray& authorization);
    // Whether the page must ask for a token before it can set.
    bool needsToken() const { return reachableFromOutside_; }
    // Refused settings since the start.
    long long refused() const { return refused_; }

  private:
    bool reachableFromOutside_;
    std::optional<std::string> token_;
    long long refused_ = 0;
};

// Whether `given` equals `expected`, in a time that depends on the lengths only, so that the
// time of a refusal tells nothing of how much of a guess was right.
bool sameToken(const QByteArray& given, const std::string& expected);

}  // namespace zdroj::web
