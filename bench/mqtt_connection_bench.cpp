// mqtt_connection_bench PORT BROKER_PID [STALL_S]: the broker connection against a running
// mosquitto (bench/mqtt_measure.py starts one): what publish() costs the event loop with the
// broker running and with it stopped (SIGSTOP), a 100 ms timer's gaps meanwhile (standing in
// for the model's poll, one state message published at each tick), the broker stopped for
// STALL_S seconds (default 30), and how long stop() takes once the broker stopped answering.
#include <signal.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "mqtt/mqtt_connection.h"

using namespace zdroj::mqtt;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void describe(const char* what, std::vector<double> values, const char* unit = "ms") {
    std::sort(values.begin(), values.end());
    std::printf("  %s: median %.3f %s, max %.3f (%zu)\n", what, values[values.size() / 2], unit,
                values.back(), values.size());
}

std::vector<double> timePublishes(MqttConnection& connection, int count) {
    std::vector<double> took;
    for (int i = 0; i < count; ++i) {
        const auto begin = Clock::now();
        connection.publish(MqttMessage{QStringLiteral("bench/ps/state"),
                                       QByteArray(200, 'x') + QByteArray::number(i), 1, true});
        took.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
    }
    return took;
}

// A 100 ms timer for `seconds`, one state published at each tick: the gaps between its ticks.
std::vector<double> tickGaps(MqttConnection& connection, int seconds) {
    std::vector<double> gaps;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    auto last = Clock::now();
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const auto now = Clock::now();
        gaps.push_back(ms(now - last));
        last = now;
        connection.publish(
            MqttMessage{QStringLiteral("bench/ps/state"), QByteArray(200, 's'), 1, true});
    });
    tick.start(100);
    QTimer::singleShot(seconds * 1000, &loop, &QEventLoop::quit);
    loop.exec();
    return gaps;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: mqtt_connection_bench PORT BROKER_PID [STALL_S]\n");
        return 2;
    }
    const pid_t broker = pid_t(std::atoi(argv[2]));
    const int stall = argc > 3 ? std::atoi(argv[3]) : 30;
    ConnectionSettings settings;
    settings.broker.host = QStringLiteral("127.0.0.1");
    settings.broker.port = quint16(std::atoi(argv[1]));
    settings.clientId = QStringLiteral("mqtt-connection-bench");
    settings.will = MqttMessage{QStringLiteral("bench/ps/availability"), "offline", 1, true};
    std::vector<QString> lines;
    MqttConnection connection(settings, [&](const QString& line) { lines.push_back(line); });
    QEventLoop waiting;
    QObject::connect(&connection, &MqttConnection::connected, &waiting, &QEventLoop::quit);
    QTimer::singleShot(10000, &waiting, &QEventLoop::quit);
    connection.start();
    waiting.exec();
    if (!connection.isConnected()) {
        std::fprintf(stderr, "no connection to the broker\n");
        return 1;
    }
    std::printf("the broker connection, 127.0.0.1:%s:\n", argv[1]);
    describe("publish(), broker running", timePublishes(connection, 1000), "µs");
    describe("100 ms timer's gaps, broker running, 10 s", tickGaps(connection, 10));
    kill(broker, SIGSTOP);
    describe("publish(), broker stopped", timePublishes(connection, 1000), "µs");
    char what[80];
    std::snprintf(what, sizeof what, "100 ms timer's gaps, broker stopped, %d s", stall);
    describe(what, tickGaps(connection, stall));
    kill(broker, SIGCONT);
    // stop() while still connected to a broker that stopped answering just now; after the
    // stall above the keep-alive has long dropped the connection, which leaves nothing to wait
    // for.
    QEventLoop back;
    QObject::connect(&connection, &MqttConnection::connected, &back, &QEventLoop::quit);
    QTimer::singleShot(30000, &back, &QEventLoop::quit);
    if (!connection.isConnected()) back.exec();
    kill(broker, SIGSTOP);
    const bool wasConnected = connection.isConnected();
    const auto begin = Clock::now();
    connection.stop(MqttMessage{QStringLiteral("bench/ps/availability"), "offline", 1, true});
    std::printf("  stop() just after the broker stopped, %s (bound 500 ms): %.1f ms\n",
                wasConnected ? "connected" : "NOT connected", ms(Clock::now() - begin));
    kill(broker, SIGCONT);
    for (const QString& line : lines) std::printf("  told: %s\n", line.toUtf8().constData());
    return 0;
}
