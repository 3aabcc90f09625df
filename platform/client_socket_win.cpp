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

qintptr keepConnection(QAbstractSocket& socket) {
    WSAPROTOCOL_INFOW info;
    if (WSADuplicateSocketW(static_cast<SOCKET>(socket.socketDescriptor()), GetCurrentProcessId(),
                            &info) != 0)
        return -1;
    const SOCKET kept = WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO,
                                   &info, 0, WSA_FLAG_OVERLAPPED);
    return kept == INVALID_SOCKET ? -1 : static_cast<qintptr>(kept);
}

void releaseConnection(qintptr descriptor) { closesocket(static_cast<SOCKET>(descriptor)); }

void probeReader(QAbstractSocket& socket) {
    const char probe = 0;
    ::send(static_cast<SOCKET>(socket.socketDescriptor()), &probe, 1, MSG_OOB);
}

bool wasReset(QAbstractSocket& socket) {
    if (socket.state() != QAbstractSocket::ConnectedState) return true;
    char next;
    // A reset is an error each time it is asked; an end of stream reads as 0.
    const int got = ::recv(static_cast<SOCKET>(socket.socketDescriptor()), &next, 1, MSG_PEEK);
    return got == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK;
}

}  // namespace zdroj::platform
