#!/bin/sh
# Run a command inside a private network and mount namespace where the
# program's own host names, the payment host, books.folivex.test and one
# outside name (other.folivex.test) are 127.0.0.1, all named by one server
# certificate from a test CA made here, which is the only trusted one.
# uncertified.folivex.test resolves too but is not in the certificate.
# https_server.py listens on 443 and 8443 (TLS) and 80 (plain) and logs
# every request's port, host and path to FOLDER/requests.log.
# Nothing leaves the machine.
#   unshare -rmn sh https_loopback.sh FOLDER COMMAND...
# FOLIVEX_HTTPS_SECONDS (default 60) is how long the server lives at most;
# FOLIVEX_HTTPS_SERVER=none starts none (the command serves itself).
set -eu
folder=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
cd "$folder"
ip link set lo up

names="books.folivex.test other.folivex.test catalog.velloran.example velloran.example
 www.velloran.example pay.velloran.example www.gutenberg.org aleph.gutenberg.org"
san=""
for n in $names; do
  san="${san:+$san,}DNS:$n"
done

# A throw-away CA and one server certificate for every name above.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/CN=Folivex Test CA" -keyout ca.key -out ca.pem 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -subj "/CN=books.folivex.test" -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\n' "$san" > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile server.ext -out server.pem 2>/dev/null

echo "127.0.0.1 localhost uncertified.folivex.test" $names > hosts
mount --bind hosts /etc/hosts
mount --bind ca.pem /etc/ssl/certs/ca-certificates.crt

# FOLIVEX_HTTPS_SERVER=none leaves the ports to the command, which serves
# itself (the download benchmark's server is faster than the clients it times).
if [ "${FOLIVEX_HTTPS_SERVER:-}" != none ]; then
  python3 "$here/https_server.py" "$folder" &
  server=$!
  trap 'kill $server 2>/dev/null || true' EXIT
  # However long a busy machine takes to start it: the caller bounds the whole
  # run, and a server that failed has ended.
  while [ ! -f ready ]; do
    kill -0 $server 2>/dev/null || { echo "https_loopback: server did not start" >&2; exit 3; }
    sleep 0.05
  done
fi

unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY no_proxy NO_PROXY
FOLIVEX_HTTPS_DIR=$folder "$@"
