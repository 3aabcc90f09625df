#pragma once

#include <QByteArray>

#include "web/http_request.h"

namespace zdroj::web {

// The status line's reason for `status`, as HTTP names it.
QByteArray statusReason(int status);
// What a person reads for a status the service answers by itself, in Czech.
QByteArray statusText(int status);
// An answer's head: the status line, `headers`, the date and `connection` (the Connection
// header's value, none when empty); the blank line last.
QByteArray responseHead(int status, const HttpHeaders& headers, QByteArrayView connection);

}  // namespace zdroj::web
