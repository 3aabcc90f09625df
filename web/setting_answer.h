#pragma once

#include <QString>
#include <functional>

#include "web/http_responder.h"

namespace zdroj::web {

// How a route answers a setting of its own: `result` a word for machines ("confirmed",
// "refused", ...), `message` the Czech sentence for people. The page answers JSON, the power
// port plain text.
using SettingAnswer = std::function<void(HttpResponder& responder, int status, const char* result,
                                         const QString& message)>;

}  // namespace zdroj::web
