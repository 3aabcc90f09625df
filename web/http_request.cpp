#include "web/http_request.h"

namespace zdroj::web {

namespace {

// RFC 9110's tchar: what a method and a header's name are made of.
bool isTokenChar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text) {
    if (text.isEmpty()) return false;
    for (char c : text)
        if (!isTokenChar(c)) return false;
    return true;
}

// A header's value may hold visible characters, spaces and tabs, and bytes past ASCII
// (obs-text), never a control character.
bool isFieldValue(QByteArrayView text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t') return false;
        if (byte == 0x7f) return false;
    }
    return true;
}

// The request's target: a path from the root with its query, visible ASCII only, no fragment.
bool isOriginForm(QByteArrayView target) {
    if (!target.startsWith('/')) return false;
    for (char c : target) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7f || c == '#') return false;
    }
    return true;
}

QByteArrayView trimmed(QByteArrayView text) {
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t')) text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t')) text.chop(1);
    return text;
}

// Whether a comma-separated list (Connection's) holds `token`, in any case.
bool listHolds(QByteArrayView list, QByteArrayView token) {
    for (QByteArrayView item : QByteArray(list.data(), list.size()).split(','))
        if (trimmed(item).compare(token, Qt::CaseInsensitive) == 0) return true;
    return false;
}

ParsedHead refused(int status) {
    ParsedHead head;
    head.verdict = ParsedHead::Verdict::Refused;
    head.status = status;
    return head;
}

// Where the head's blank line ends, or -1. A line ends with CRLF or a bare LF.
qsizetype headEnd(QByteArrayView bytes) {
    for (qsizetype at = bytes.indexOf('\n'); at >= 0; at = bytes.indexOf('\n', at + 1)) {
        const qsizetype next = at + 1;
        if (next < bytes.size() && bytes[next] == '\n') return next + 1;
        if (next + 1 < bytes.size() && bytes[next] == '\r' && bytes[next + 1] == '\n')
            return next + 2;
    }
    return -1;
}

}  // namespace

QByteArray HttpRequest::value(QByteArrayView name) const {
    for (const auto& [field, content] : headers)
        if (name.compare(field, Qt::CaseInsensitive) == 0) return content;
    return {};
}

ParsedHead parseHead(QByteArrayView bytes) {
    // Empty lines before a request are allowed (a client's CRLF after a body); only so many.
    qsizetype start = 0;
    while (start < bytes.size() && start < kLargestHead &&
           (bytes[start] == '\r' || bytes[start] == '\n'))
        ++start;
    const QByteArrayView rest = bytes.sliced(start);
    const qsizetype end = headEnd(rest.first(std::min(rest.size(), kLargestHead + 4)));
    if (end < 0 || start + end > kLargestHead) {
        if (bytes.size() >= kLargestHead) return refused(431);
        return {};
    }

    ParsedHead head;
    head.length = start + end;
    QList<QByteArrayView> lines;
    for (qsizetype from = 0; from < end;) {
        const qsizetype newline = rest.indexOf('\n', from);
        QByteArrayView line = rest.sliced(from, newline - from);
        if (line.endsWith('\r')) line.chop(1);
        // A CR anywhere else would end a line for some readers and not for others.
        if (line.contains('\r')) return refused(400);
        lines.append(line);
        from = newline + 1;
    }
    lines.removeLast();  // the blank line
    if (lines.isEmpty()) return refused(400);

    // The request line: method, target and version, one space between each.
    const QList<QByteArray> parts =
        QByteArray(lines.front().data(), lines.front().size()).split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || !isOriginForm(parts[1])) return refused(400);
    const QByteArray& version = parts[2];
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (version.size() != 8 || !version.startsWith("HTTP/") || version[6] != '.' ||
        !digit(version[5]) || !digit(version[7]))
        return refused(400);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return refused(505);
    const bool http11 = version == "HTTP/1.1";

    HttpRequest& request = head.request;
    request.method = parts[0];
    request.target = parts[1];
    const qsizetype question = request.target.indexOf('?');
    request.path = question < 0 ? request.target : request.target.first(question);
    if (request.path.startsWith("/token/")) {
        const qsizetype rest = request.path.indexOf('/', 7);
        if (rest > 0) {
            request.pathToken = QByteArray::fromPercentEncoding(request.path.sliced(7, rest - 7));
            request.path = request.path.sliced(rest);
        }
    }
    if (question >= 0)
        request.query = QUrlQuery(QString::fromLatin1(request.target.sliced(question + 1)));

    if (lines.size() - 1 > kMostHeaders) return refused(431);
    int hosts = 0;
    int lengths = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArrayView line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // A name with space before its colon, or a line folded onto the one before, is read
        // differently by different servers: neither is taken.
        if (colon <= 0 || !isToken(line.first(colon))) return refused(400);
        const QByteArrayView value = trimmed(line.sliced(colon + 1));
        if (!isFieldValue(value)) return refused(400);
        QByteArray name = line.first(colon).toByteArray().toLower();
        if (name == "host") ++hosts;
        if (name == "content-length") {
            ++lengths;
            // Digits alone, and few enough of them that no reading can overflow.
            if (value.isEmpty() || value.size() > 18) return refused(400);
            for (char c : value)
                if (c < '0' || c > '9') return refused(400);
            head.bodyLength = value.toLongLong();
        }
        if (name == "transfer-encoding") return refused(501);
        request.headers.append({std::move(name), value.toByteArray()});
    }
    // Two lengths, even equal ones, are how one request is smuggled inside another.
    if (lengths > 1 || hosts > 1 || (http11 && hosts == 0)) return refused(400);
    if (head.bodyLength > kLargestBody) return refused(413);

    const QByteArray connection = request.value("connection");
    head.http10 = !http11;
    head.keepAlive = http11 ? !listHolds(connection, "close") : listHolds(connection, "keep-alive");
    head.verdict = ParsedHead::Verdict::Complete;
    return head;
}

}  // namespace zdroj::web
