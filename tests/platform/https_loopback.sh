#!/bin/sh
# Run a command inside a private network and mount namespace where the name
# books.folivex.test (and other.folivex.test) is 127.0.0.1, a test CA made
# here is the only trusted one, and https_server.py listens on port 443.
# Nothing leaves the machine.
#   unshare -rmn sh https_loopback.sh FOLDER COMMAND...
set -eu
folder=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
cd "$folder"
ip link set lo up

# A throw-away CA and a server certificate for books.folivex.test only.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/CN=Folivex Test CA" -keyout ca.key -out ca.pem 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -subj "/CN=books.folivex.test" -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=DNS:books.folivex.test\nbasicConstraints=CA:FALSE\n' > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile server.ext -out server.pem 2>/dev/null

printf '127.0.0.1 localhost books.folivex.test other.folivex.test\n' > hosts
mount --bind hosts /etc/hosts
mount --bind ca.pem /etc/ssl/certs/ca-certificates.crt

python3 "$here/https_server.py" "$folder" &
server=$!
trap 'kill $server 2>/dev/null || true' EXIT
i=0
while [ ! -f ready ]; do
  i=$((i + 1))
  [ $i -gt 100 ] && { echo "https_loopback: server did not start" >&2; exit 3; }
  sleep 0.05
done

unset http_proxy https_proxy all_proxy HTTP_PROXY HTTPS_PROXY ALL_PROXY no_proxy NO_PROXY
FOLIVEX_HTTPS_DIR=$folder "$@"
