// The yardstick for the measurements: a bare Qt window of the program's size whose only work is
// one 100 ms timer, as the program's poll would be with nothing to poll.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.resize(609, 482);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(100);
    window.show();
    return application.exec();
}
