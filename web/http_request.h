#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QUrlQuery>
#include <optional>

namespace zdroj::web {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// One request as a route sees it: its head parsed, its body whole.
struct HttpRequest {
    QByteArray method;  // as sent: methods are case-sensitive
    QByteArray target;  // the request line's target, path and query
    QByteArray path;    // the target up to '?', not decoded, without a token's prefix
    // The token of a target that starts /token/TOKEN/ (percent-decoded), for clients that
    // send no header of their own (labgrid's power port): the rest is the path.
    std::optional<QByteArray> pathToken;
    QUrlQuery query;
    HttpHeaders headers;  // names in lower case, values without the spaces around them
    QByteArray body;
    QHostAddress peer;
    QHostAddress localAddress;
    quint16 localPort = 0;

    // The first value of the header `name` (any case); empty when it is absent.
    QByteArray value(QByteArrayView name) const;
    bool isHead() const { return method == "HEAD"; }
};

// What a request's head says, read from the bytes a client sent so far. A pure function of
// those bytes, so that every form of a head is tried in a table.
struct ParsedHead {
    enum class Verdict {
        Incomplete,  // no blank line yet, and within the bound
        Complete,
        Refused,  // `status` says why; the connection is closed after the answer
    };
    Verdict verdict = Verdict::Incomplete;
    int status = 0;          // for Refused: 400, 413, 431, 501 or 505
    qsizetype length = 0;    // for Complete: the head's bytes, its blank line included
    qint64 bodyLength = 0;   // from Content-Length
    bool keepAlive = false;  // the connection serves another request after this one
    bool http10 = false;     // the client speaks HTTP/1.0
    HttpRequest request;     // method, target, path, query and headers
};

// A head is at most kLargestHead bytes with at most kMostHeaders fields, a body at most
// kLargestBody bytes, and only by Content-Length: one, of ASCII digits alone.
inline constexpr qsizetype kLargestHead = 64 * 1024;
inline constexpr int kMostHeaders = 100;
inline constexpr qint64 kLargestBody = 64 * 1024;

ParsedHead parseHead(QByteArrayView bytes);

}  // namespace zdroj::web
