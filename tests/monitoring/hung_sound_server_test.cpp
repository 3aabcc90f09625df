// The window with a sound server that hangs: one that accepts the connection and never answers
// (ZDROJ_HUNG_SERVER=listener, made here), or a real one stopped with SIGSTOP
// (ZDROJ_HUNG_SERVER=stopped, run through alarm_sound_test.sh). The sound thread waits for it;
// the window must not: the indicator turns red at the next tick, the ticks keep coming, "Nastavit"
// answers, and the window closes within a second.
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include "link/simulated_supply.h"
#include "panel/fuse_indicator.h"
#include "panel/main_window.h"
#include "resources/embedded.h"
#include "sound/audio_sink_player.h"
#include "sound/sound_thread_output.h"
#include "tests/support/model_window.h"

namespace {

// The real output, with each play that the window's requests reach noted: when it was asked for
// (a request is never dropped here, since nothing can sound), and whether it started.
class NotedOutput : public AlarmOutput {
  public:
    NotedOutput(std::unique_ptr<AlarmOutput> output, std::function<void(bool)> note)
        : output_(std::move(output)), note_(std::move(note)) {}
    bool isPlaying() const override { return output_->isPlaying(); }
    bool play() override {
        const bool playing = output_->play();
        note_(playing);
        return playing;
    }
    bool lacksAudioOutput() const override { return output_->lacksAudioOutput(); }

  private:
    std::unique_ptr<AlarmOutput> output_;
    std::function<void(bool)> note_;
};

const QColor kRed(0xFF, 0x00, 0x00);
const QColor kLime(0x00, 0xFF, 0x00);

// Waits for `done` with the event loop running; the milliseconds it took, or -1.
template <typename Done>
qint64 millisecondsUntil(Done done, int timeoutMs = 5000) {
    QElapsedTimer clock;
    clock.start();
    if (!QTest::qWaitFor(done, timeoutMs)) return -1;
    return clock.elapsed();
}

}  // namespace

class HungSoundServerTest : public QObject {
    Q_OBJECT

    QTemporaryDir folder_;
    int listener_ = -1;
    pid_t stopped_ = 0;

  private slots:
    void initTestCase() {
        QLocale::setDefault(QLocale(QLocale::Czech, QLocale::CzechRepublic));
        const QByteArray mode = qgetenv("ZDROJ_HUNG_SERVER");
        if (mode == "listener") {
            // A socket that takes connections into its backlog and never reads a byte.
            QVERIFY(folder_.isValid());
            const QByteArray path = QFile::encodeName(folder_.filePath(QStringLiteral("native")));
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            QVERIFY(std::size_t(path.size()) < sizeof address.sun_path);
            std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
            listener_ = socket(AF_UNIX, SOCK_STREAM, 0);
            QVERIFY(listener_ >= 0);
            QVERIFY(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
            QVERIFY(listen(listener_, 16) == 0);
            qputenv("PULSE_SERVER", "unix:" + path);
        } else if (mode == "stopped") {
            stopped_ = pid_t(qEnvironmentVariableIntValue("ZDROJ_SOUND_SERVER_PID"));
            QVERIFY2(stopped_ > 0, "run through alarm_sound_test.sh");
            QVERIFY(kill(stopped_, SIGSTOP) == 0);
        } else {
            QFAIL("set ZDROJ_HUNG_SERVER to listener or stopped");
        }
    }

    void cleanupTestCase() {
        if (stopped_ > 0) kill(stopped_, SIGCONT);
        if (listener_ >= 0) close(listener_);
    }

    void windowAnswersAndClosesFast() {
        QElapsedTimer clock;
        clock.start();
        QList<qint64> requestTimes;
        int started = 0;
        QElapsedTimer sinceStart;
        sinceStart.start();
        auto output = std::make_unique<NotedOutput>(
            std::make_unique<SoundThreadOutput>(
                [] { return std::make_unique<AudioSinkPlayer>(alarmSound()); }),
            [&](bool playing) {
                requestTimes << sinceStart.elapsed();
                if (playing) ++started;
            });
        auto window = std::make_unique<zdroj::test::ModelWindow>(
            std::make_unique<zdroj::SupplyLink>(std::make_unique<zdroj::SimulatedSupply>()),
            std::make_unique<Alarm>(std::move(output)),
            zdroj::SupplyModel::Exchanges::OnLinkThread);
        TTestForm* form = window->form.get();
        form->show();
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        const Ui::TTestForm& ui = form->ui();
        QTest::qWait(500);  // the sound thread is now waiting for the server

        // 12,0 V with 1,00 A trips the fuse; the next tick shows it.
        ui.sbVolt->setValue(120);
        ui.sbAmper->setValue(100);
        ui.Tlacitko->click();
        const qint64 red = millisecondsUntil([&] { return ui.pojistka->color() == kRed; });
        QVERIFY2(red >= 0 && red < 500, qPrintable(QString::number(red)));

        // Two seconds tripped: a tick, and an alarm request, every 100 ms without a stall.
        requestTimes.clear();
        QTest::qWait(2000);
        QVERIFY2(requestTimes.size() >= 10, qPrintable(QString::number(requestTimes.size())));
        qint64 longestGap = 0;
        for (qsizetype i = 1; i < requestTimes.size(); ++i)
            longestGap = std::max(longestGap, requestTimes[i] - requestTimes[i - 1]);
        QVERIFY2(longestGap < 400, qPrintable(QString::number(longestGap)));
        // The server never answered, so nothing could play: the hang was real.
        QCOMPARE(started, 0);

        // The bars and "Nastavit" answer: 1,50 A holds, and the next tick shows it.
        ui.sbAmper->setValue(150);
        QCOMPARE(ui.Amper->text(), QStringLiteral("1,50"));
        clock.start();
        ui.Tlacitko->click();
        const qint64 set = clock.elapsed();
        QVERIFY2(set < 1000, qPrintable(QString::number(set)));
        const qint64 green = millisecondsUntil([&] { return ui.pojistka->color() == kLime; });
        QVERIFY2(green >= 0 && green < 500, qPrintable(QString::number(green)));
        // The lines are read inside the setting's waits: the fuse may show as held before the
        // setting is confirmed and its readout written.
        QTRY_COMPARE_WITH_TIMEOUT(ui.AmperAkt->text(), QStringLiteral("1,50"), 1000);

        // Closing gives up on the sound thread after its short wait.
        clock.start();
        form->close();
        window.reset();  // and with it the alarm and its sound thread, and the model
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(SoundThreadOutput::anyLeftBehind());
    }
};

// Ends as the program does once it left a sound thread behind (app/zdroj_application.cpp).
int main(int argc, char** argv) {
    QApplication application(argc, argv);
    HungSoundServerTest test;
    const int failures = QTest::qExec(&test, argc, argv);
    if (SoundThreadOutput::anyLeftBehind()) {
        std::fflush(nullptr);
        std::_Exit(failures);
    }
    return failures;
}
#include "hung_sound_server_test.moc"
