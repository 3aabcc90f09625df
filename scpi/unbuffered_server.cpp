#include "scpi/unbuffered_server.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <unistd.h>
#endif

namespace zdroj::scpi {

void UnbufferedServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QAbstractSocket(QAbstractSocket::TcpSocket, this);
    if (!socket->setSocketDescriptor(descriptor, QAbstractSocket::ConnectedState,
                                     QIODevice::ReadWrite | QIODevice::Unbuffered)) {
        // Not taken by the socket: closed here, so that the client sees its connection end.
        delete socket;
#ifdef _WIN32
        closesocket(static_cast<SOCKET>(descriptor));
#else
        ::close(static_cast<int>(descriptor));
#endif
        return;
    }
    pending_.push_back(socket);
    // As QTcpServer does with its own queue: no more accepted while as many wait untaken.
    if (pending_.size() >= static_cast<std::size_t>(maxPendingConnections())) pauseAccepting();
    if (waiting_) waiting_();
}

QAbstractSocket* UnbufferedServer::next() {
    if (pending_.empty()) return nullptr;
    QAbstractSocket* socket = pending_.front();
    pending_.pop_front();
    resumeAccepting();
    return socket;
}

}  // namespace zdroj::scpi
