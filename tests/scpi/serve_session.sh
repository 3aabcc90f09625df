# serve_session.sh: sourced by the tests that run zdroj-ctl serve on the emulated supply. Gives
# what tests/usb/ctl_session.sh gives (checks, zdroj-ctl on the emulated bus, ask, finish), the
# port serve told, and a SCPI client (scpi). Needs ZDROJ_UMOCKDEV_PRELOAD; the caller passes
# EMULATED_SUPPLY and ZDROJ_CTL.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../usb/ctl_session.sh"
# The port that serve told on standard error (FILE, $work/err unless named), once it did.
told_port() { sed -n 's/^zdroj-ctl: SCPI naslouchá na 127\.0\.0\.1:\([0-9]*\)$/\1/p' "${1:-$work/err}"; }
has_port() { [ -n "$(told_port "$@")" ]; }
scpi() { "$here/scpi_ask.py" "$port" "$@"; }  # scpi COMMAND...: the answers, one a line
# The TCP sockets that process PID listens on, as "ADDRESS:PORT" one a line.
listening_of() { ss -Hltnp | grep "pid=$1," | awk '{print $4}' || true; }
