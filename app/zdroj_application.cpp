#include "app/zdroj_application.h"

#include <QMessageBox>
#include <exception>

#include "panel/window_layout.h"

ZdrojApplication::ZdrojApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // Matches the desktop entry, so that desktops find the icon and group the windows.
    setDesktopFileName(QStringLiteral("zdroj"));
    setWindowIcon(zdrojIcon());
}

void ZdrojApplication::reportFailure(const QString& message) {
    QMessageBox box(QMessageBox::Critical, title_, failureBoxText(message), QMessageBox::Ok,
                    activeWindow());
    box.exec();
}

bool ZdrojApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& failure) {
        reportFailure(QString::fromUtf8(failure.what()));
        return false;
    }
}

QString failureBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}
