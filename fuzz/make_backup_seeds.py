#!/usr/bin/env python3
"""Writes the seed corpus of the backup_archive fuzz target: backup documents
as the backup writes them, each as it is (first byte 2: the target seals it)
and sealed under the fixture's passphrase, salt and nonce (first byte 0:
opened as it is; first byte 1: re-tagged first). The sealing follows the
archive format: keys from 4096 chained SHA-256 rounds, a SHA-256 keystream,
an HMAC-SHA256 tag. Checks itself against tests/data/backup_fixture.zlfbkp.

    python3 fuzz/make_backup_seeds.py
"""
import base64
import hashlib
import hmac
import json
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PASSPHRASE = b"fixture pass"
SALT = bytes.fromhex("6a573f61fc911a291376dc7fb00dc6ca")
NONCE = bytes.fromhex("86cfbba48623c42c350461ff4d0e5c32")


def keys(passphrase, salt):
    state = hashlib.sha256(b"ZLFBKP-ENC|" + passphrase + salt).digest()
    for _ in range(4096):
        state = hashlib.sha256(state + passphrase + salt).digest()
    authentication = hashlib.sha256(b"ZLFBKP-MAC|" + state + salt).digest()
    return state, authentication


def seal(document, encryption, authentication):
    stream = b"".join(
        hashlib.sha256(encryption + NONCE + struct.pack(">Q", n)).digest()
        for n in range((len(document) + 31) // 32))
    ciphertext = bytes(a ^ b for a, b in zip(document, stream))
    tag = hmac.new(authentication, b"ZLFBKP1|" + SALT + NONCE + ciphertext, "sha256").hexdigest()
    return ("ZLFBKP1|%s|%s|%s|" % (SALT.hex(), NONCE.hex(), tag)).encode() + base64.b64encode(ciphertext)


def entry(name, kind, data, escaped=False):
    text = base64.b64encode(data).decode()
    item = {"name": name, "kind": kind, "size": len(data), "sha256": hashlib.sha256(data).hexdigest()}
    opening = json.dumps(item, separators=(",", ":"))[:-1]
    if escaped:
        text = text.replace("/", "\\/")
    return opening + ',"dataBase64":"' + text + '"}'


def document(entries, slug="zalefi-laundry-pos"):
    header = {"magic": "ZALEFI_BACKUP_ARCHIVE_V1", "appSlug": slug, "version": "1.2.0",
              "createdAt": "2026-03-01 10:00:00"}
    return (json.dumps(header, separators=(",", ":"))[:-1] + ',"files":[' + ",".join(entries)
            + "]}").encode()


def main():
    encryption, authentication = keys(PASSPHRASE, SALT)
    with open(os.path.join(ROOT, "tests/data/backup_fixture.zlfbkp"), "rb") as f:
        fixture = f.read().strip()
    fixture_document = (b'{"magic":"ZALEFI_BACKUP_ARCHIVE_V1","appSlug":"zalefi-laundry-pos",'
                        b'"files":[]}')
    assert seal(fixture_document, encryption, authentication) == fixture, "format drifted"

    database = b"SQLite format 3\x00" + bytes(range(256)) * 2
    documents = {
        "empty": fixture_document,
        "records": document([
            entry("laundry_pos.sqlite3", "sqlite", database),
            entry("zalefi_integrations.json", "json", b'{"syncRoomCode":"ROOM"}'),
            entry("zalefi_customers.json", "json", b"[]")]),
        "escaped": document([entry("zalefi_rbac.json", "json", b"\xff\xfe?>" * 9, escaped=True)]),
        "odd_names": document([entry("../data/x.json", "json", b"{}"),
                               entry("sub/dir\\laundry_pos.db", "sqlite", database),
                               entry(" .json", "json", b"")]),
        "other_shop": document([], slug="zalefi-tailor"),
    }
    folder = os.path.join(ROOT, "fuzz/corpus/backup_archive")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "fixture"), "wb") as f:
        f.write(b"\x00" + fixture + b"\n")
    for name, text in documents.items():
        with open(os.path.join(folder, "document_" + name), "wb") as f:
            f.write(b"\x02" + text)
        with open(os.path.join(folder, "sealed_" + name), "wb") as f:
            f.write(b"\x01" + seal(text, encryption, authentication))


if __name__ == "__main__":
    main()
