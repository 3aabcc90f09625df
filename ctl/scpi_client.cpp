/*
 * Callbacks are matched to answers by order alone: ask() queues one as it writes its line, and
 * readAnswers() takes the front one for each complete line that arrives. A single one-shot timer
 * limits first the connecting, then the wait for the answer at the front. Errors of the socket,
 * the timer and the parsing all end in fail(), after which the object stays unusable.
 */
#include "ctl/scpi_client.h"

#include "ctl/texts.h"

namespace zdroj::ctl {

namespace {

// An answer longer than any this program asks for is no answer of an SCPI service.
constexpr qsizetype kLongestAnswer = 64 * 1024;

}  // namespace

ScpiClient::ScpiClient(std::chrono::milliseconds timeout, QObject* parent)
    : QObject(parent), timeout_(timeout) {
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        fail(connected_ ? texts::serviceSilent(addressText_, timeout_)
                        : texts::serviceNotReached(addressText_,
                                                   QAbstractSocket::SocketTimeoutError, timeout_));
    });
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        connected_ = true;
        deadline_.stop();
        emit connected();
    });
    connect(&socket_, &QTcpSocket::readyRead, this, &ScpiClient::readAnswers);
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        fail(connected_ ? texts::serviceClosed(addressText_)
                        : texts::serviceNotReached(addressText_, error, timeout_));
    });
}

void ScpiClient::connectTo(const options::HostPort& address) {
    addressText_ = options::hostPortText(address.host, address.port);
    deadline_.start(timeout_);
    socket_.connectToHost(address.host, address.port);
}

void ScpiClient::ask(const QByteArray& line, std::function<void(const QByteArray&)> answered) {
    if (failed_) return;
    waiting_.push_back(std::move(answered));
    socket_.write(line + '\n');
    // A running deadline is left alone, since it times the oldest unanswered query. With 2 s
    // allowed and queries at 0 s and 1 s, an answer at 1.5 s gives the second until 3.5 s.
    if (!deadline_.isActive()) deadline_.start(timeout_);
}

void ScpiClient::send(const QByteArray& line) {
    if (!failed_) socket_.write(line + '\n');
}

void ScpiClient::readAnswers() {
    received_ += socket_.readAll();
    qsizetype end;
    while (!failed_ && (end = received_.indexOf('\n')) >= 0) {
        // From "1.5\r\n2.0" end is 4, the answer becomes "1.5", and "2.0" stays in received_ until
        // its own line end arrives.
        QByteArray answer = received_.left(end);
        received_.remove(0, end + 1);
        if (answer.endsWith('\r')) answer.chop(1);
        if (waiting_.empty())
            return fail(texts::serviceAnswered(addressText_, QString::fromUtf8(answer)));
        // Taken off the queue before the call, because the callback may call ask() and fail()
        // clears the queue.
        const auto answered = std::move(waiting_.front());
        waiting_.pop_front();
        // The next answer has its own time from now; none is awaited: no deadline.
        if (waiting_.empty())
            deadline_.stop();
        else
            deadline_.start(timeout_);
        answered(answer);
    }
    if (!failed_ && received_.size() > kLongestAnswer)
        fail(texts::serviceAnswered(addressText_, QString::fromUtf8(received_.left(80))));
}

void ScpiClient::fail(const QString& reason) {
    // Set before the abort and the signal, so a call nested in either returns here and failed() is
    // emitted once.
    if (std::exchange(failed_, true)) return;
    deadline_.stop();
    waiting_.clear();
    socket_.abort();
    emit failed(reason);
}

}  // namespace zdroj::ctl
