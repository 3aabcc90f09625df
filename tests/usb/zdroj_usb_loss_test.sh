#!/usr/bin/env bash
# zdroj_usb_loss_test.sh EMULATED_SUPPLY ZDROJ WHEN: the real program on the emulated supply
# loses it in the middle of something, WHEN one of
#   during-set        the cable goes as the setting's first byte reaches the supply
#   under-error-box   the cable goes while "Chyba komunikace" is open
# and shows the one box of a lost supply, then ends with exit code 1.
set -euo pipefail
when=$3
source "$(dirname "$0")/usb_session.sh"

case "$when" in
  during-set)
    tell unplug on-write
    press_set
    check "the cable went during the Set" test "$(answer)" = ok
    ;;
  under-error-box)
    ask reply wrong >/dev/null
    press_set
    check "a wrong echo shows Chyba komunikace" eventually error_box_up
    ask unplug >/dev/null
    ;;
  *)
    echo "unknown case: $when" >&2
    exit 2
    ;;
esac
loss_box_shown "$when"
if [ "$when" = during-set ]; then
  # A "Chyba komunikace" box shown for the lost Set and closed by the loss would be hidden but
  # alive until the loss's box is closed.
  check "no Chyba komunikace box made for the lost Set" \
    eval '! "$here/window_texts.py" --hidden-too "$pid" | grep -qx "Chyba komunikace"'
fi
closing_the_box_ends_the_program "$when"
trap - EXIT
finish
