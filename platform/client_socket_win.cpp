#include <winsock2.h>
// winsock2.h first
#include <mstcpip.h>

#include <QAbstractSocket>
#include <QVariant>

#include "platform/client_socket.h"

namespace zdroj::platform {

void keepAlive(QAbstractSocket& socket) {
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    // Windows sends a fixed ten probes.
    tcp_keepalive values{1, 1000u * kKeepAliveIdleS, 1000u * kKeepAliveIntervalS};
    DWORD returned = 0;
    WSAIoctl(static_cast<SOCKET>(socket.socketDescriptor()), SIO_KEEPALIVE_VALS, &values,
             sizeof values, nullptr, 0, &returned, nullptr, nullptr);
}

bool hasLeft(QAbstractSocket& socket) {
    if (socket.state() != QAbstractSocket::ConnectedState) return true;
    if (socket.bytesAvailable() > 0) return false;
    char next;
    // Qt's sockets do not block, so an empty socket answers at once.
    const int got = ::recv(static_cast<SOCKET>(socket.socketDescriptor()), &next, 1, MSG_PEEK);
    if (got == SOCKET_ERROR) return WSAGetLastError() != WSAEWOULDBLOCK;
    return got == 0;
}

// Windows does not tell a closed end behind unread bytes.
bool isLeaving(QAbstractSocket&) { return false; }

// None: the events of a socket whose descriptor is shared go to one registration only
// (WSADuplicateSocket's notes), and under wine a half-closed client waited for its answers in
// vain. A client's end of stream ends its connection here, as it always did; so no connection is
// left to probe.
qintptr keepConnection(QAbstractSocket&) { return -1; }

void releaseConnection(qintptr descriptor) { closesocket(static_cast<SOCKET>(descriptor)); }

void probeReader(QAbstractSocket&) {}

bool wasReset(QAbstractSocket& socket) { return socket.state() != QAbstractSocket::ConnectedState; }

}  // namespace zdroj::platform
