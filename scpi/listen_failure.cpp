/*
 * Maps the socket errors that have a reason of their own to that reason, and the rest to a general
 * one.
 */
#include "scpi/listen_failure.h"

namespace zdroj::scpi {

texts::ListenFailure listenFailure(QAbstractSocket::SocketError error) {
    switch (error) {
        case QAbstractSocket::AddressInUseError:
            return texts::ListenFailure::AddressInUse;
        case QAbstractSocket::SocketAccessError:
            return texts::ListenFailure::AccessDenied;
        case QAbstractSocket::SocketAddressNotAvailableError:
            return texts::ListenFailure::AddressNotAvailable;
        case QAbstractSocket::UnsupportedSocketOperationError:
            return texts::ListenFailure::Unsupported;
        // Qt has many more socket errors than these; one without a case still gets a reason to
        // tell.
        default:
            return texts::ListenFailure::Other;
    }
}

}  // namespace zdroj::scpi
