#include "app/zdroj_application.h"

#include <QLibraryInfo>
#include <QMessageBox>
#include <exception>
#include <optional>

#include "link/supply_link.h"
#include "panel/main_window.h"
#include "panel/window_layout.h"

ZdrojApplication::ZdrojApplication(int& argc, char** argv) : QApplication(argc, argv) {
    // Matches the desktop entry, so that desktops find the icon and group the windows.
    setDesktopFileName(QStringLiteral("zdroj"));
    setWindowIcon(zdrojIcon());
    // Qt's own texts (the bars' context menu, the boxes' buttons) in Czech whatever the locale.
    if (qtTexts_.load(QStringLiteral("qtbase_cs"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&qtTexts_);
}

int ZdrojApplication::run(const BridgeFactory& makeBridge) {
    std::optional<TTestForm> testForm;
    try {
        testForm.emplace(std::make_unique<zdroj::SupplyLink>(makeBridge()),
                         std::make_unique<Alarm>());
        testForm->show();
        exec();
    } catch (const std::exception& failure) {
        testForm.reset();
        reportFailure(QString::fromUtf8(failure.what()));
        // A start that failed must not look like a success to whoever started the program.
        return 1;
    }
    return 0;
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
