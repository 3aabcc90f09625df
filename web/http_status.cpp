/*
 * Builds the status line and headers that start an answer, and the short texts for answers the
 * service gives by itself. Both look a code up in one table, and a code missing there still gets a
 * usable reason. The Date header is cached between calls.
 */
#include "web/http_status.h"

#include <QDateTime>
#include <QLocale>

namespace zdroj::web {

namespace {

struct Status {
    int code;
    const char* reason;
    const char* text;  // nullptr: the service never answers it by itself
};

constexpr Status kStatuses[] = {
    {200, "OK", nullptr},
    {204, "No Content", nullptr},
    {400, "Bad Request", "Chybný požadavek."},
    {403, "Forbidden", "Zakázáno."},
    {404, "Not Found", "Nenalezeno."},
    {405, "Method Not Allowed", "Tuto metodu tato adresa nebere."},
    {413, "Content Too Large", "Tělo požadavku je příliš velké."},
    {409, "Conflict", nullptr},
    {415, "Unsupported Media Type", nullptr},
    {421, "Misdirected Request", "Tento server se tak nejmenuje."},
    {429, "Too Many Requests", nullptr},
    {431, "Request Header Fields Too Large", "Hlavička požadavku je příliš velká."},
    {500, "Internal Server Error", "Požadavek zůstal bez odpovědi."},
    {501, "Not Implemented", "Transfer-Encoding tento server nebere; délku dává Content-Length."},
    {502, "Bad Gateway", nullptr},
    {503, "Service Unavailable", nullptr},
    {505, "HTTP Version Not Supported", "Tento server mluví jen HTTP/1.0 a HTTP/1.1."},
};

// A linear search, so the table's order does not matter; codes must be unique, as the first match
// wins.
const Status* find(int code) {
    for (const Status& status : kStatuses)
        if (status.code == code) return &status;
    return nullptr;
}

// The Date header's value, made once a second at most: it is the same for every answer in it.
QByteArray httpDate() {
    // No current time gives -1, so the first call fills the text.
    static qint64 madeFor = -1;
    static QByteArray text;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 second = now.toSecsSinceEpoch();
    if (second != madeFor) {
        madeFor = second;
        // The C locale keeps day and month names English, as HTTP requires, whatever the system's
        // language; the quoted GMT is true because `now` is UTC.
        text = QLocale::c()
                   .toString(now, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"))
                   .toLatin1();
    }
    return text;
}

}  // namespace

QByteArray statusReason(int status) {
    const Status* known = find(status);
    return known ? QByteArray(known->reason) : QByteArray("Unknown");
}

QByteArray statusText(int status) {
    const Status* known = find(status);
    // Falls back twice: 404 gives its own text, 409 has none and gives "Conflict", and 418, not in
    // the table, gives "Unknown".
    return known && known->text ? QByteArray(known->text) : statusReason(status);
}

QByteArray responseHead(int status, const HttpHeaders& headers, QByteArrayView connection) {
    QByteArray head =
        "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusReason(status) + "\r\n";
    for (const auto& [name, value] : headers) head += name + ": " + value + "\r\n";
    head += "Date: " + httpDate() + "\r\n";
    // Empty means the version's default holds, so no Connection line is written.
    if (!connection.isEmpty()) {
        head += "Connection: ";
        head += connection;
        head += "\r\n";
    }
    // The blank line ends the head; write() appends the body right behind it.
    head += "\r\n";
    return head;
}

}  // namespace zdroj::web
