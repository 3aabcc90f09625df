#pragma once

#include <QtGlobal>

class QAbstractSocket;

// What a service asks the system about a client's TCP connection beyond what Qt tells.
namespace zdroj::platform {

// A client whose computer vanished (cable pulled, power cut) never closes its connection, and
// would hold its slot for ever: after half a minute of silence the system probes it every five
// seconds and gives up after six probes unanswered, a minute in all. Best effort: a system that
// refuses an option keeps its own timing.
constexpr int kKeepAliveIdleS = 30;
constexpr int kKeepAliveIntervalS = 5;
constexpr int kKeepAliveProbes = 6;
void keepAlive(QAbstractSocket& socket);

// True when the client has closed its end and left nothing to run: its end of stream is next in
// the socket and Qt holds none of its bytes.
bool hasLeft(QAbstractSocket& socket);

// True when the client has closed its end but left bytes to read, after which its connection
// ends. Only Linux tells a closed end behind unread bytes; elsewhere this is false.
bool isLeaving(QAbstractSocket& socket);

// A client's end of stream tells that it sends no more, not whether it still reads: one that
// only shut its sending side (as socat does at the end of its input) waits for its answers, one
// that closed its socket is gone. Qt takes the end of stream for the end of the connection and
// closes its socket: a second descriptor of the connection keeps it open for the answers. -1
// when the system gives none; released with releaseConnection unless a socket took it over.
qintptr keepConnection(QAbstractSocket& socket);
void releaseConnection(qintptr descriptor);

// Sends the client one byte of urgent data, which a client that reads skips (it is kept out of
// the stream it reads) and a closed socket answers with a reset. Once: a second urgent byte
// would push the first into the stream.
void probeReader(QAbstractSocket& socket);

// True once the client has reset the connection (a probe or an answer reached a closed socket),
// without reading from the socket.
bool wasReset(QAbstractSocket& socket);

}  // namespace zdroj::platform
