# SPDX-License-Identifier: Apache-2.0
"""A TLS peer for the socket tests, with Python's ssl module, and the
throw-away certificates the tests use.

    tls_peer.py certs DIR            make a CA and certificates in DIR:
                                     ca.pem, and NAME.pem with NAME.key for
                                     NAME = server (signed by the CA, for
                                     localhost and 127.0.0.1), expired (the
                                     same, expired yesterday) and self
                                     (self-signed, for localhost)
    tls_peer.py server DIR NAME      serve with NAME.pem on 127.0.0.1: print the
                                     port, accept one connection, send back
                                     every byte received until the other side
                                     ends; a failed handshake prints "refused"
    tls_peer.py client DIR PORT HOST HEX
                                     connect to 127.0.0.1:PORT checking the
                                     server against ca.pem and HOST, send the
                                     bytes HEX, print what came back in hex
"""
import datetime
import ipaddress
import os
import socket
import ssl
import sys

from peer import receive_all  # the plain peer beside this file


def certificate(subject, key, issuer, issuer_key, days, ca=False, names=()):
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes
    from cryptography.x509.oid import NameOID
    now = datetime.datetime.now(datetime.timezone.utc)
    start, end = (now - datetime.timedelta(days=10), now - datetime.timedelta(days=1)) if days < 0 else (
        now - datetime.timedelta(days=1), now + datetime.timedelta(days=days))
    builder = (x509.CertificateBuilder()
               .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, subject)]))
               .issuer_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, issuer)]))
               .public_key(key.public_key())
               .serial_number(x509.random_serial_number())
               .not_valid_before(start)
               .not_valid_after(end)
               .add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True))
    if names:
        builder = builder.add_extension(x509.SubjectAlternativeName(list(names)), critical=False)
    if ca:
        builder = builder.add_extension(
            x509.KeyUsage(digital_signature=True, key_cert_sign=True, crl_sign=True, content_commitment=False,
                          key_encipherment=False, data_encipherment=False, key_agreement=False,
                          encipher_only=False, decipher_only=False), critical=True)
        builder = builder.add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False)
    return builder.sign(issuer_key, hashes.SHA256())


def write(folder, name, cert, key=None):
    from cryptography.hazmat.primitives import serialization
    with open(os.path.join(folder, name + ".pem"), "wb") as out:
        out.write(cert.public_bytes(serialization.Encoding.PEM))
    if key is not None:
        with open(os.path.join(folder, name + ".key"), "wb") as out:
            out.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                        serialization.NoEncryption()))


def make_certificates(folder):
    # Imported here: the peers that only talk start faster without them.
    from cryptography import x509
    from cryptography.hazmat.primitives.asymmetric import ec
    local = [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1"))]
    ca_key = ec.generate_private_key(ec.SECP256R1())
    write(folder, "ca", certificate("zeltest CA", ca_key, "zeltest CA", ca_key, 2, ca=True))
    for name, days in (("server", 2), ("expired", -1)):
        key = ec.generate_private_key(ec.SECP256R1())
        write(folder, name, certificate("localhost", key, "zeltest CA", ca_key, days, names=local), key)
    key = ec.generate_private_key(ec.SECP256R1())
    write(folder, "self", certificate("localhost", key, "localhost", key, 2, ca=True, names=local), key)


def serve(folder, name):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key"))
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.bind(("127.0.0.1", 0))
    server.listen(1)
    print(server.getsockname()[1], flush=True)
    plain, _ = server.accept()
    try:
        connection = context.wrap_socket(plain, server_side=True)
    except (ssl.SSLError, OSError):
        print("refused", flush=True)
        return
    while True:
        chunk = connection.recv(65536)
        if not chunk:
            break
        connection.sendall(chunk)
    connection.close()


def connect(folder, port, host, payload):
    context = ssl.create_default_context(cafile=os.path.join(folder, "ca.pem"))
    with socket.create_connection(("127.0.0.1", int(port))) as plain:
        try:
            connection = context.wrap_socket(plain, server_hostname=host)
        except ssl.SSLError as error:
            print("refused:", error.reason, flush=True)
            return
        connection.sendall(bytes.fromhex(payload))
        print(receive_all(connection).hex(), flush=True)


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "certs":
        make_certificates(sys.argv[2])
    elif mode == "server":
        serve(sys.argv[2], sys.argv[3])
    else:
        connect(*sys.argv[2:])
