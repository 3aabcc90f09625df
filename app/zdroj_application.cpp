#include "app/zdroj_application.h"

#include <QLibraryInfo>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "app/texts.h"
#include "host/front_end_host.h"
#include "model/texts.h"
#include "panel/accessible_interfaces.h"
#include "panel/main_window.h"
#include "platform/closing_signals.h"
#include "resources/embedded.h"
#include "sound/sound_module.h"
#include "sound/sound_thread_output.h"

ZdrojApplication::ZdrojApplication(int& argc, char** argv)
    : QApplication(argc, argv), title_(zdroj::texts::applicationTitle()) {
    setWindowIcon(zdrojIcon());
    // Before the window exists: Qt asks the factories once per widget and keeps the answer.
    installAccessibleInterfaces();
    // Qt's own texts (the bars' context menu, the boxes' buttons) in Czech whatever the locale.
    if (qtTexts_.load(QStringLiteral("qtbase_cs"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&qtTexts_);

    closingSignals_ = new zdroj::platform::ClosingSignals(this);
    // As the user's close: the window closes (and with it the link), open boxes with it.
    connect(closingSignals_, &zdroj::platform::ClosingSignals::closeRequested, this,
            &ZdrojApplication::closeAllWindows);
}

ZdrojApplication::~ZdrojApplication() = default;

int ZdrojApplication::run(zdroj::options::Supply supply, const BridgeFactory& makeBridge) {
    // Matches the program's desktop entry, so that desktops find the icon and group the windows.
    setDesktopFileName(supply == zdroj::options::Supply::Simulated ? QStringLiteral("zdroj-demo")
                                                                   : QStringLiteral("zdroj"));
    // Qt has taken its own options (-platform, -style) out of the arguments already, and on X11
    // also -display and -name; on another platform these two are let be, as Qt lets them be.
    static constexpr zdroj::options::Option kX11Options[] = {
        {"display", "DISPLAY", zdroj::options::Kind::Text},
        {"name", "NAME", zdroj::options::Kind::Text},
    };
    const zdroj::options::ProgramOptionsOrError read =
        zdroj::options::readProgramOptions(arguments(), supply, kX11Options);
    if (!read.options) return toldUsageError(read.error);
    const zdroj::options::ProgramOptions& options = *read.options;
    if (!options.parsed.positional.isEmpty())
        return toldUsageError(zdroj::texts::extraArgument(options.parsed.positional.front()));
    const int status = runWithLink(
        [&] {
            auto link = std::make_unique<zdroj::SupplyLink>(makeBridge(options));
            link->setWantedSerial(options.serial);
            return link;
        },
        options);
    // The window is gone; a sound thread stuck in a hung sound server must not see the sound
    // system torn down under it.
    if (SoundThreadOutput::anyLeftBehind()) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}

int ZdrojApplication::runWithLink(const LinkFactory& makeLink,
                                  const zdroj::options::ProgramOptions& options,
                                  zdroj::SupplyModel::Exchanges exchanges) {
    // The application's model, which the window and the front-ends share; it outlives both.
    zdroj::SupplyModel model(makeLink(), exchanges);
    // The services wait for a lost supply while the loss's box is up; the window ends with it.
    model.rideOutLoss(options.listen.has_value() || options.http.has_value() ||
                      options.mqtt.has_value());
    std::unique_ptr<TTestForm> testForm;
    std::optional<zdroj::host::FrontEndHost> frontEnds;
    bool lost = false;
    try {
        // Listening comes first, so that an address the program cannot have leaves the supply
        // unopened, as zdroj-ctl serve leaves it. Clients wait until the model serves them.
        frontEnds.emplace([this](const QString& line) { tell(line); }, ZDROJ_VERSION);
        if (!frontEnds->listen(options)) {
            if (frontEnds->commandLineRefused()) return toldUsageHint();
            return 1;
        }
        // The alarm's sound thread loads the sound module and plays the embedded sound.
        auto output =
            std::make_unique<SoundThreadOutput>([] { return loadSoundModule(alarmSound()); });
        testForm = TTestForm::openOn(model, std::make_unique<Alarm>(std::move(output)));
        // Two windows are told apart: the simulated supply says so, a supply asked for by its
        // serial names it.
        QStringList captionNotes;
        if (options.demo) captionNotes << QStringLiteral("simulovaný zdroj");
        if (options.serial) captionNotes << QString::fromStdString(*options.serial);
        if (!captionNotes.isEmpty())
            testForm->setWindowTitle(testForm->windowTitle() + QStringLiteral(" (") +
                                     captionNotes.join(QStringLiteral(", ")) + QLatin1Char(')'));
        if (const auto others = zdroj::texts::otherSupplies(model.devicesFound(), options.serial))
            tell(*others);
        // The pages hear of a loss before the box below holds the loop; services other
        // computers reach are announced while the window serves them, and taken off as soon as
        // the supply is lost, before its box.
        // While its box is up the services wait for the supply as zdroj-ctl serve does.
        frontEnds->serve(model, zdroj::host::FrontEndHost::OnLoss::WaitForReturn);
        // Also a loss found during the open: the model tells it once the loop runs.
        connect(&model, &zdroj::SupplyModel::lost, this, [&](zdroj::SupplyLoss loss) {
            lost = true;
            tell(zdroj::texts::lossLine(loss));
            reportFailure(zdroj::texts::notConnected(), zdroj::texts::lossLine(loss));
            testForm->close();
        });
        model.start();
        closingSignals_->started();
        testForm->show();
        exec();
        frontEnds->close();
        // Whatever is queued is dropped; the exchange under way ends first.
        model.close();
    } catch (const std::exception& failure) {
        // The box below runs an event loop, in which no client may reach a window that is gone.
        frontEnds.reset();
        testForm.reset();
        model.close();
        // The start is over; a signal now closes the box as the user would.
        closingSignals_->started();
        if (const auto* noSupply = dynamic_cast<const zdroj::SupplyError*>(&failure)) {
            const QStringList reasons = zdroj::texts::openFailureLines(
                noSupply->devicesFound(), noSupply->reason(), options.serial);
            for (const QString& line : reasons) tell(line);
            // A GUI program's standard error is seen by nobody on Windows: the box carries the
            // reason too, behind its details button.
            reportFailure(zdroj::texts::notConnected(), reasons.join(QLatin1Char('\n')));
        } else {
            reportFailure(QString::fromUtf8(failure.what()));
        }
        // A start that failed must not look like a success to whoever started the program.
        return 1;
    }
    // As after a failed start: whoever started the program learns that the supply went.
    return lost ? 1 : 0;
}

void ZdrojApplication::reportFailure(const QString& message, const QString& details) {
    QMessageBox box(QMessageBox::Critical, title_, failureBoxText(message), QMessageBox::Ok,
                    activeWindow());
    if (!details.isEmpty()) box.setDetailedText(details);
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

int ZdrojApplication::toldUsageError(const QString& line) const {
    tell(line);
    return toldUsageHint();
}

int ZdrojApplication::toldUsageHint() const {
    tell(QStringLiteral("Nápověda: man ") + applicationName());
    return 2;
}

void ZdrojApplication::tell(const QString& line) const {
    std::fprintf(stderr, "%s: %s\n", qPrintable(applicationName()), qPrintable(line));
}

QString failureBoxText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}
