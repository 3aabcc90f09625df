#pragma once

#include <QObject>
#include <memory>

namespace zdroj::platform {

// SIGTERM, SIGINT and SIGHUP, the one way every program ends on them; on Windows their
// counterparts: Ctrl+C and Ctrl+Break in the console, the console closing, the user logging off
// and the system shutting down. While the program is still starting (opening the supply may
// block for seconds in the USB stack), such a signal ends the process at once, as if no handler
// were installed: nothing has been said to the supply that needs finishing, and the system
// closes the device with the process. Once the program calls started(), a signal is told on the
// event loop through closeRequested(), so that the program closes what it holds and ends as it
// would on its own; the loop wakes only when one comes.
class ClosingSignals : public QObject {
    Q_OBJECT

  public:
    explicit ClosingSignals(QObject* parent = nullptr);
    ~ClosingSignals() override;
    ClosingSignals(const ClosingSignals&) = delete;
    ClosingSignals& operator=(const ClosingSignals&) = delete;

    // The start is over: from now on signals are told through closeRequested().
    void started();
    // Asks to close as a closing signal told on the event loop would, for what ends a program as
    // a signal does (the reader of its output gone).
    void request();
    // True once a closing signal was told or a close requested.
    bool requested() const;

    // How the platform hears them; defined beside each platform's way.
    struct Listener;

  signals:
    void closeRequested();

  private:
    std::unique_ptr<Listener> listener_;
};

}  // namespace zdroj::platform
