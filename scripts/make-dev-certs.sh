#!/usr/bin/env bash
# Creates a development certificate authority and certificates signed by it
# in the given folder (OpenSSL), unless they exist:
#   ca.crt                    the CA; clients trust it
#   server.crt server.key     for 127.0.0.1 and localhost: the development server serves it
#   localhost.crt localhost.key  for localhost only (the tests' certificate that does not name 127.0.0.1)
# The CA may only vouch for 127.0.0.1 and localhost (name constraints), and its
# private key is deleted once the certificates are signed, so a CA added to a
# trust store can never sign anything else. Keys are owner-only.
set -euo pipefail
dir=${1:?usage: make-dev-certs.sh <folder>}
mkdir -p "$dir"
cd "$dir"
if [ -s ca.crt ] && [ -s server.crt ] && [ -s server.key ] && [ -s localhost.crt ]; then
  exit 0
fi
umask 077
rm -f ca.crt ca.key server.* localhost.*
openssl req -x509 -newkey rsa:2048 -nodes -days 825 -sha256 \
  -keyout ca.key -out ca.crt -subj "/CN=halvo development CA" \
  -addext "basicConstraints=critical,CA:TRUE,pathlen:0" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -addext "nameConstraints=critical,permitted;IP:127.0.0.1/255.255.255.255,permitted;DNS:localhost" 2>/dev/null
issue() {  # issue <name> <subjectAltName>
  openssl req -newkey rsa:2048 -nodes -sha256 -keyout "$1.key" -out "$1.csr" -subj "/CN=$1" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$2" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA ca.crt -CAkey ca.key -CAcreateserial -days 825 -sha256 \
    -extfile "$1.ext" -out "$1.crt" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}
issue server "IP:127.0.0.1,DNS:localhost"
issue localhost "DNS:localhost"
rm -f ca.key ca.srl
chmod 644 ca.crt server.crt localhost.crt
