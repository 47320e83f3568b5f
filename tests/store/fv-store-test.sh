#!/bin/sh
# A stand-in for the device's store script in the loopback tests: the
# store verbs the program runs, against the loopback server with curl.
# FV_STATE, FV_TMP and FV_DOCS name the test's folders for the device's
# "/mnt/us/fv/state", "/tmp" and "/mnt/us/documents"; every expansion is
# quoted and downloaded files get names of the script's own making.
#   fv-store-test.sh checkout | invoice ID | watch ORDER KEY INVOICE|- | order ORDER KEY | download URL TITLE
set -u
store=https://velloran.example
pay=https://pay.velloran.example
verb=$1
shift
case "$verb" in
  checkout)
    curl -sf -H 'Content-Type: application/json' --data-binary @"$FV_STATE/store-req.json" \
      -o "$FV_STATE/store-resp.json" "$store/api/checkout"
    ;;
  invoice)
    curl -sf -o "$FV_STATE/store-invoice.json" "$pay/api/invoice/$1"
    ;;
  watch)
    while [ ! -e "$FV_TMP/fv-watch.stop" ]; do
      state=$(curl -sf "$store/api/order/$1/state?key=$2") || state=
      printf '%s\n' "$state" > "$FV_STATE/store-pay.state.t" && mv "$FV_STATE/store-pay.state.t" "$FV_STATE/store-pay.state"
      [ "$state" = ready ] && break
      sleep 0.2
    done
    ;;
  order)
    curl -sf -o "$FV_STATE/store-order.json" "$store/api/order/$1?key=$2"
    ;;
  download)
    case "$1" in
      https://*) url=$1 ;;
      *) exit 1 ;;
    esac
    name="store-book-$(date +%s%N).epub"
    curl -sf -o "$FV_DOCS/$name" "$url" && printf '/mnt/us/documents/%s\n' "$name"
    ;;
  *)
    exit 2
    ;;
esac
