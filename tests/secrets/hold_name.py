#!/usr/bin/python3
"""Owns a bus name and holds it until stdin closes; prints "owned" once it does."""
import sys

import dbus

bus = dbus.SessionBus()
result = bus.request_name(sys.argv[1], dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
print("owned" if result == dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER else "refused", flush=True)
sys.stdin.read()
