#pragma once

#include <QAbstractSocket>

#include "scpi/texts.h"

namespace zdroj::scpi {

// Why a server could not listen, from Qt's error, as the front-ends tell it in Czech (Qt's own
// words are English). The SCPI service and the page's share it.
texts::ListenFailure listenFailure(QAbstractSocket::SocketError error);

}  // namespace zdroj::scpi
