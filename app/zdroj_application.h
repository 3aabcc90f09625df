#pragma once

#include <QApplication>
#include <QString>
#include <QTranslator>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "link/bridge.h"
#include "link/supply_link.h"
#include "model/supply_model.h"
#include "options/program_options.h"

namespace zdroj::platform {
class ClosingSignals;
}

// The application object: it owns the supply's model and runs the window on it, its title is the
// caption of every failure box, and a failure thrown by an event handler is shown in such a box
// while the event loop goes on. SIGTERM, SIGINT and SIGHUP close its windows as the user would, and
// end a start that has not finished at once.
class ZdrojApplication : public QApplication {
    Q_OBJECT

  public:
    // The bridge to the supply, as the command line asks for it (zdroj-demo's load).
    using BridgeFactory =
        std::function<std::unique_ptr<zdroj::Bridge>(const zdroj::options::ProgramOptions&)>;
    using LinkFactory = std::function<std::unique_ptr<zdroj::SupplyLink>()>;

    ZdrojApplication(int& argc, char** argv);
    ~ZdrojApplication() override;

    // Runs the window on `supply`, behind the bridge that `makeBridge` gives, until the user
    // closes it, or shows the failure box when the start fails or the supply is lost. With
    // --listen HOST:PORT on the command line it also serves SCPI there while it runs, with
    // --http HOST:PORT the page for a browser (--http-token-file FILE: the token that lets
    // other computers set); with --serial SERIAL it opens only the supply with that USB serial.
    // Returns the process's exit code: 0 after the window was closed, 1 when the start failed,
    // the address could not be listened on or the supply was lost, 2 for a bad command line.
    int run(zdroj::options::Supply supply, const BridgeFactory& makeBridge);
    // The same on a link of the caller's making (tests give it a virtual clock, and run its
    // exchanges on this thread), with the command line as read. `options.serial`, when given,
    // names the supply the link was told to take: the window's caption names it too, and a
    // failed start says which serials were there; `options.demo` says so in the caption.
    int runWithLink(
        const LinkFactory& makeLink, const zdroj::options::ProgramOptions& options = {},
        zdroj::SupplyModel::Exchanges exchanges = zdroj::SupplyModel::Exchanges::OnLinkThread);

    // Shows `message` in a modal error box with one OK button and the title as caption; `details`,
    // when given, behind the box's button that shows them.
    void reportFailure(const QString& message, const QString& details = {});

    bool notify(QObject* receiver, QEvent* event) override;

  private:
    // One line on standard error, after the program's name.
    void tell(const QString& line) const;
    // A bad command line: the reason and where the options are explained; the exit code 2.
    int toldUsageError(const QString& line) const;
    // Where the options are explained, after a usage error told already; the exit code 2.
    int toldUsageHint() const;

    const QString title_;
    zdroj::platform::ClosingSignals* closingSignals_ = nullptr;
    QTranslator qtTexts_;
};

// The text a failure box shows: the message with a full stop added when it ends in a character
// that sorts above "." (so a message ending in "!" or "." stays as it is).
QString failureBoxText(const QString& message);
