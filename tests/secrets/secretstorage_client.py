#!/usr/bin/python3
"""Drives the provider as a program using the secretstorage library would: an encrypted
session, create, search, read, then the lock and the unlock through a Prompt. Prints one line
a step (never a secret) and ends with status 1 at the first step that fails.

The secret comes in TEST_SECRET; the label and attribute in argv."""
import os
import sys

import secretstorage

secret = os.environb[b"TEST_SECRET"]
label, key, value = sys.argv[1], sys.argv[2], sys.argv[3]


def check(step, ok):
    print(step, "ok" if ok else "FAILED", flush=True)
    if not ok:
        sys.exit(1)


connection = secretstorage.dbus_init()
collection = secretstorage.get_default_collection(connection)
item = collection.create_item(label, {key: value}, secret)
check("encrypted", item.session is not None and item.session.encrypted)
found = list(collection.search_items({key: value}))
check("search", len(found) == 1 and found[0].get_label() == label)
check("get_secret", found[0].get_secret() == secret)
collection.lock()
check("locked", collection.is_locked())
dismissed = collection.unlock()
check("unlocked", not dismissed and not collection.is_locked())
# The lock ended the session the collection held; a new one reads again.
try:
    found[0].get_secret()
    check("old_session_ended", False)
except secretstorage.exceptions.SecretServiceNotAvailableException:
    check("old_session_ended", False)
except Exception:
    check("old_session_ended", True)
fresh = secretstorage.get_default_collection(connection)
again = list(fresh.search_items({key: value}))
check("read_again", len(again) == 1 and again[0].get_secret() == secret)
