#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractSocket>
#include <QVariant>
#include <cerrno>

#include "platform/client_socket.h"

namespace zdroj::platform {

void keepAlive(QAbstractSocket& socket) {
    socket.setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    const int fd = static_cast<int>(socket.socketDescriptor());
    const int idle = kKeepAliveIdleS, interval = kKeepAliveIntervalS, probes = kKeepAliveProbes;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
    // Probes wait while an answer is still unacknowledged, and its retransmissions would hold a
    // vanished client's slot for a quarter of an hour: the same minute bounds those. (A client
    // that keeps its receive window shut that long is given up as well.)
    const unsigned int giveUpMs =
        1000u * (kKeepAliveIdleS + kKeepAliveIntervalS * kKeepAliveProbes);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &giveUpMs, sizeof giveUpMs);
}

bool hasLeft(QAbstractSocket& socket) {
    if (socket.state() != QAbstractSocket::ConnectedState) return true;
    if (socket.bytesAvailable() > 0) return false;
    char next;
    const auto got =
        ::recv(static_cast<int>(socket.socketDescriptor()), &next, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got < 0) return errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR;
    return got == 0;
}

bool isLeaving(QAbstractSocket& socket) {
    pollfd closed{static_cast<int>(socket.socketDescriptor()), POLLRDHUP, 0};
    return poll(&closed, 1, 0) == 1 && (closed.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

qintptr keepConnection(QAbstractSocket& socket) {
    return fcntl(static_cast<int>(socket.socketDescriptor()), F_DUPFD_CLOEXEC, 0);
}

void releaseConnection(qintptr descriptor) { ::close(static_cast<int>(descriptor)); }

void probeReader(QAbstractSocket& socket) {
    const char probe = 0;
    ::send(static_cast<int>(socket.socketDescriptor()), &probe, 1,
           MSG_OOB | MSG_DONTWAIT | MSG_NOSIGNAL);
}

bool wasReset(QAbstractSocket& socket) {
    if (socket.state() != QAbstractSocket::ConnectedState) return true;
    // A reset shuts both ways: a hang-up; a closed sending side alone is no more than RDHUP.
    pollfd reset{static_cast<int>(socket.socketDescriptor()), 0, 0};
    return poll(&reset, 1, 0) == 1 && (reset.revents & (POLLHUP | POLLERR)) != 0;
}

}  // namespace zdroj::platform
