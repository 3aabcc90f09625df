// The window's failed start on the real libftdi1 and libusb, the emulated bus holding no supply
// it can take: the box keeps its text and carries in its details the lines written on standard
// error, which nobody sees where the program is started from a desktop.
#include <QtTest>

#include "app/zdroj_application.h"
#include "link/usb_bridge.h"
#include "tests/support/box_watcher.h"
#include "tests/support/emulated_usb.h"
#include "tests/support/stderr_capture.h"

using zdroj::test::BoxWatcher;
using zdroj::test::EmulatedUsb;
using zdroj::test::FtdiIdentity;
using zdroj::test::StderrCapture;

class OpenFailureBoxTest : public QObject {
    Q_OBJECT

  private slots:
    void reasonInTheDetails_data() {
        QTest::addColumn<QString>("attached");  // "", or a product string, "busy" the supply held
        QTest::addColumn<QString>("reason");    // a part of the details that names the reason
        QTest::newRow("nothing attached")
            << QString() << QString::fromUtf8("není připojené žádné zařízení FTDI (0403:6001");
        QTest::newRow("another product")
            << "FT232R USB UART"
            << QString::fromUtf8(
                   "číslo 002, produkt \"FT232R USB UART\": nepoužito, popis produktu není");
        QTest::newRow("the supply held by another program")
            << "busy" << QString::fromUtf8("produkt \"Power Supply\": nepoužito, používá ho jiný");
    }
    void reasonInTheDetails() {
        QFETCH(QString, attached);
        QFETCH(QString, reason);
        EmulatedUsb usb;
        if (attached == QStringLiteral("busy")) {
            usb.plug().setInUseElsewhere(true);
        } else if (!attached.isEmpty()) {
            usb.plug(FtdiIdentity{.product = attached.toStdString()});
        }
        BoxWatcher boxes;
        StderrCapture errors;

        const int exitCode = qobject_cast<ZdrojApplication*>(qApp)->run(
            zdroj::options::Supply::Real,
            [](const zdroj::options::ProgramOptions&) { return zdroj::makeUsbBridge(); });

        QCOMPARE(exitCode, 1);
        QCOMPARE(boxes.seen.size(), 1);
        const BoxWatcher::Seen& box = boxes.seen.front();
        QCOMPARE(box.text, QString::fromUtf8("PC není spojené se zdrojem!!!"));
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        const QStringList written = errors.lines(QStringLiteral("open_failure_box_test: "));
        QCOMPARE(box.detailedText, written.join(QLatin1Char('\n')));
        QVERIFY2(box.detailedText.contains(reason), qPrintable(box.detailedText));
    }
};

int main(int argc, char** argv) {
    ZdrojApplication application(argc, argv);
    OpenFailureBoxTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "open_failure_box_test.moc"
