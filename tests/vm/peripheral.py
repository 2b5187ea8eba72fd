#!/usr/bin/python3
"""The peer of the virtual machine's road: a peripheral on one adapter that
registers its GATT application and its advertisement with bluetoothd.

Services (the road's checks in tests/vm/vm_road.c and VmRoad.java rely on them):
  Heart Rate 180d, measurement 2a37 (notify): on each subscription, the values
      [0x01, n, 0] for n = 1 .. NOTIFY_COUNT, one every NOTIFY_INTERVAL_MS.
  Battery 180f, level 2a19 (read): BATTERY_LEVEL.
  Echo 7a1e0000-...: 7a1e0001 (write) sends the first ECHO_BACK bytes of
      each value written back as a notification of 7a1e0002 (notify), and
      logs it; 7a1e0003 (read) answers every byte written since 7a1e0002's
      last subscription.
  Refusals 7a1e0100-...: 7a1e0101 (read) answers NotPermitted, 7a1e0102
      (write) answers NotAuthorized.

The host's stories (tests/vm/stories/vm_world.cpp) move it through a control
socket: one command a connection, one line back ("ok ..." or "error ...")
once the command is done:
  reset                 forget the writes and a failure asked for
  notify HEX            7a1e0002 notifies the value, once bluetoothd has
                        subscribed to it
  fail-next-read        2a19's next read answers NotPermitted
  writes                "ok" and, in order, each value 7a1e0001 received
  advertise             answers once bluetoothd advertises the peer again:
                        no central linked to it, its advertisements
                        registered anew since the last link went down, and
                        its instances active

It keeps itself registered: when bluetoothd comes back, when its adapter
powers on again, and when a central's link to it goes down. Its advertising is switched off and on every second (two
advertisements of one second each, rotated by bluetoothd), because the
controller emulator reports an advertisement only when advertising is
switched on.

Usage: peripheral.py ADAPTER_PATH READY_FILE CONTROL_SOCKET    (Debian's /usr/bin/python3)
"""
import os
import socket
import sys

import dbus
import dbus.exceptions
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BLUEZ = "org.bluez"
PROPERTIES = "org.freedesktop.DBus.Properties"
OBJECT_MANAGER = "org.freedesktop.DBus.ObjectManager"
SERVICE = "org.bluez.GattService1"
CHARACTERISTIC = "org.bluez.GattCharacteristic1"
ADVERTISEMENT = "org.bluez.LEAdvertisement1"

NAME = "vnb-peer"
NOTIFY_COUNT = 40
NOTIFY_INTERVAL_MS = 20
BATTERY_LEVEL = 87
ECHO = "7a1e0000-3c5d-4b8e-9f10-2b6c8d4e5f01"
ECHO_IN = "7a1e0001-3c5d-4b8e-9f10-2b6c8d4e5f01"
ECHO_OUT = "7a1e0002-3c5d-4b8e-9f10-2b6c8d4e5f01"
ECHO_RECEIVED = "7a1e0003-3c5d-4b8e-9f10-2b6c8d4e5f01"
# What a notification at the smallest ATT MTU (23) carries.
ECHO_BACK = 20
# How long a control command waits for bluetoothd (to subscribe, to advertise).
WAIT_MS = 5000
REFUSALS = "7a1e0100-3c5d-4b8e-9f10-2b6c8d4e5f01"
REFUSED_READ = "7a1e0101-3c5d-4b8e-9f10-2b6c8d4e5f01"
REFUSED_WRITE = "7a1e0102-3c5d-4b8e-9f10-2b6c8d4e5f01"


def log(text):
    print(f"peripheral: {text}", flush=True)


class Refusal(dbus.exceptions.DBusException):
    def __init__(self, name, text):
        super().__init__(text, name=f"org.bluez.Error.{name}")


class Application(dbus.service.Object):
    def __init__(self, bus, path):
        self.path = path
        self.services = []
        super().__init__(bus, path)

    @dbus.service.method(OBJECT_MANAGER, out_signature="a{oa{sa{sv}}}")
    def GetManagedObjects(self):
        objects = {}
        for service in self.services:
            objects[service.path] = service.properties()
            for characteristic in service.characteristics:
                objects[characteristic.path] = characteristic.properties()
        return objects


class Service(dbus.service.Object):
    def __init__(self, app, index, uuid):
        self.path = f"{app.path}/service{index}"
        self.uuid = uuid
        self.characteristics = []
        super().__init__(app.connection, self.path)
        app.services.append(self)

    def properties(self):
        return {SERVICE: {"UUID": self.uuid, "Primary": True, "Characteristics": dbus.Array(
            [c.path for c in self.characteristics], signature="o")}}


class Characteristic(dbus.service.Object):
    def __init__(self, service, uuid, flags):
        self.path = f"{service.path}/char{len(service.characteristics)}"
        self.service = service
        self.uuid = uuid
        self.flags = flags
        self.value = []
        self.notifying = False
        super().__init__(service.connection, self.path)
        service.characteristics.append(self)

    def properties(self):
        return {CHARACTERISTIC: {"Service": dbus.ObjectPath(self.service.path), "UUID": self.uuid,
                                 "Flags": dbus.Array(self.flags, signature="s")}}

    @dbus.service.method(PROPERTIES, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.properties()[interface][name]

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return self.properties()[interface]

    @dbus.service.signal(PROPERTIES, signature="sa{sv}as")
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

    def notify(self, value):
        self.PropertiesChanged(CHARACTERISTIC, {"Value": dbus.Array(value, signature="y")}, [])

    @dbus.service.method(CHARACTERISTIC, in_signature="a{sv}", out_signature="ay")
    def ReadValue(self, options):
        # A value longer than one response is read in pieces, from an offset.
        return self.on_read()[int(options.get("offset", 0)):]

    @dbus.service.method(CHARACTERISTIC, in_signature="aya{sv}")
    def WriteValue(self, value, options):
        self.on_write(bytes(value))

    @dbus.service.method(CHARACTERISTIC)
    def StartNotify(self):
        self.notifying = True
        self.on_subscribe()

    @dbus.service.method(CHARACTERISTIC)
    def StopNotify(self):
        self.notifying = False

    def on_read(self):
        raise Refusal("NotSupported", "not readable")

    def on_write(self, value):
        raise Refusal("NotSupported", "not writable")

    def on_subscribe(self):
        pass


class HeartRateMeasurement(Characteristic):
    def on_subscribe(self):
        log(f"heart rate: subscribed, sending {NOTIFY_COUNT} values")
        self.next = 1
        GLib.timeout_add(NOTIFY_INTERVAL_MS, self.beat)

    def beat(self):
        if not self.notifying or self.next > NOTIFY_COUNT:
            return False
        self.notify([0x01, self.next & 0xFF, self.next >> 8])
        self.next += 1
        return True


class BatteryLevel(Characteristic):
    fail_next = False

    def on_read(self):
        if self.fail_next:
            self.fail_next = False
            raise Refusal("NotPermitted", "this read fails, as asked")
        return dbus.Array([BATTERY_LEVEL], signature="y")


class EchoOut(Characteristic):
    def on_subscribe(self):
        self.received = bytearray()


class EchoIn(Characteristic):
    def __init__(self, service, uuid, flags, out):
        super().__init__(service, uuid, flags)
        self.out = out
        out.received = bytearray()
        self.writes = []

    def on_write(self, value):
        self.writes.append(value)
        self.out.received += value
        log(f"echo: {len(value)} bytes received ({len(self.out.received)} in all): {value.hex()}")
        if self.out.notifying:
            self.out.notify(list(value[:ECHO_BACK]))


class EchoReceived(Characteristic):
    def __init__(self, service, uuid, flags, out):
        super().__init__(service, uuid, flags)
        self.out = out

    def on_read(self):
        return dbus.Array(self.out.received, signature="y")


class RefusedRead(Characteristic):
    def on_read(self):
        raise Refusal("NotPermitted", "reading is refused")


class RefusedWrite(Characteristic):
    def on_write(self, value):
        raise Refusal("NotAuthorized", "writing is refused")


class Advertisement(dbus.service.Object):
    def __init__(self, bus, path):
        self.path = path
        super().__init__(bus, path)

    @dbus.service.method(PROPERTIES, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        return {"Type": "peripheral", "LocalName": NAME,
                "ServiceUUIDs": dbus.Array(["180d"], signature="s"),
                "Duration": dbus.UInt16(1), "Timeout": dbus.UInt16(0)}

    @dbus.service.method(ADVERTISEMENT)
    def Release(self):
        pass


def build_application(bus):
    app = Application(bus, "/org/vostrel/peer")
    heart = Service(app, 0, "0000180d-0000-1000-8000-00805f9b34fb")
    HeartRateMeasurement(heart, "00002a37-0000-1000-8000-00805f9b34fb", ["notify"])
    battery = Service(app, 1, "0000180f-0000-1000-8000-00805f9b34fb")
    level = BatteryLevel(battery, "00002a19-0000-1000-8000-00805f9b34fb", ["read"])
    echo = Service(app, 2, ECHO)
    out = EchoOut(echo, ECHO_OUT, ["notify"])
    echo_in = EchoIn(echo, ECHO_IN, ["write"], out)
    EchoReceived(echo, ECHO_RECEIVED, ["read"], out)
    refusals = Service(app, 3, REFUSALS)
    RefusedRead(refusals, REFUSED_READ, ["read"])
    RefusedWrite(refusals, REFUSED_WRITE, ["write"])
    app.battery_level, app.echo_in, app.echo_out = level, echo_in, out
    return app


class Peer:
    def __init__(self, bus, adapter_path, ready_file):
        self.bus = bus
        self.adapter_path = adapter_path
        self.ready_file = ready_file
        self.app = build_application(bus)
        self.adverts = [Advertisement(bus, f"/org/vostrel/advert{i}") for i in range(2)]
        self.registering = False
        self.adverts_pending = len(self.adverts)
        bus.watch_name_owner(BLUEZ, self.on_owner)
        bus.add_signal_receiver(self.on_adapter_changed, "PropertiesChanged", PROPERTIES, BLUEZ,
                                adapter_path)
        bus.add_signal_receiver(self.on_device_changed, "PropertiesChanged", PROPERTIES, BLUEZ,
                                path_keyword="path")

    def adapter(self, interface):
        return dbus.Interface(self.bus.get_object(BLUEZ, self.adapter_path), interface)

    def on_owner(self, owner):
        if owner:
            log(f"bluetoothd is on the bus ({owner})")
            GLib.idle_add(self.register)
        else:
            log("bluetoothd left the bus")

    def on_adapter_changed(self, interface, changed, invalidated):
        if interface == "org.bluez.Adapter1" and changed.get("Powered") is True:
            log("adapter powered on: advertising again")
            GLib.idle_add(self.register_adverts)

    # The controller stops advertising when a central connects, and after
    # that link has gone bluetoothd was seen not to start it again: the
    # next connect then waited for an advertisement that never came.
    def on_device_changed(self, interface, changed, invalidated, path=""):
        if (interface == "org.bluez.Device1" and changed.get("Connected") is False
                and path.startswith(self.adapter_path + "/")):
            log(f"link from {path} down: advertising again")
            GLib.idle_add(self.register_adverts)

    def register(self):
        # Asynchronous: bluetoothd asks for our objects before it answers.
        try:
            properties = self.adapter(PROPERTIES)
            properties.Set("org.bluez.Adapter1", "Alias", dbus.String(NAME))
            properties.Set("org.bluez.Adapter1", "Powered", dbus.Boolean(True))
            self.address = properties.Get("org.bluez.Adapter1", "Address")
        except dbus.exceptions.DBusException as e:
            return self.retry(e)
        self.adapter("org.bluez.GattManager1").RegisterApplication(
            self.app.path, {}, reply_handler=self.on_application, error_handler=self.retry)
        return False

    def retry(self, error):
        log(f"registration failed, retrying: {error}")
        GLib.timeout_add(200, self.register)
        return False

    def on_application(self):
        self.register_adverts()
        with open(self.ready_file, "w") as ready:
            ready.write(f"{self.address}\n")
        log(f"registered on {self.adapter_path} ({self.address})")

    # bluetoothd answers a registration once the controller advertises it:
    # until both answers are in, the peer counts as not advertising.
    def register_adverts(self):
        manager = self.adapter("org.bluez.LEAdvertisingManager1")
        self.adverts_pending = len(self.adverts)

        def registered():
            self.adverts_pending -= 1

        for advert in self.adverts:
            manager.UnregisterAdvertisement(advert.path, reply_handler=lambda: None, error_handler=lambda e: None)
            manager.RegisterAdvertisement(
                advert.path, {}, reply_handler=registered,
                error_handler=lambda e, path=advert.path: log(f"advertisement {path} not registered: {e}"))
        return False

    def advertising(self):
        if self.adverts_pending != 0:
            return False
        try:
            if self.adapter(PROPERTIES).Get("org.bluez.LEAdvertisingManager1", "ActiveInstances") == 0:
                return False
            objects = dbus.Interface(self.bus.get_object(BLUEZ, "/"), OBJECT_MANAGER).GetManagedObjects()
        except dbus.exceptions.DBusException:
            return False
        return not any(path.startswith(self.adapter_path + "/") and
                       interfaces.get("org.bluez.Device1", {}).get("Connected", False)
                       for path, interfaces in objects.items())


class Control:
    """The stories' hands on the peer: each command answers when it is done,
    so that a story goes on only once the peer has acted."""

    def __init__(self, path, peer):
        self.peer = peer
        if os.path.exists(path):
            os.unlink(path)
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(path)
        self.server.listen(4)
        GLib.io_add_watch(self.server.fileno(), GLib.IO_IN, self.on_connection)

    def on_connection(self, fd, condition):
        connection, _ = self.server.accept()
        with connection.makefile("r") as lines:
            words = lines.readline().split()
        command, arguments = (words[0], words[1:]) if words else ("", [])
        log(f"control: {' '.join(words)}")
        handler = getattr(self, "do_" + command.replace("-", "_"), None)
        if handler is None:
            self.answer(connection, f"error unknown command '{command}'")
        else:
            handler(connection, *arguments)
        return True

    @staticmethod
    def answer(connection, line):
        connection.sendall(f"{line}\n".encode())
        connection.close()

    def do_reset(self, connection):
        app = self.peer.app
        app.battery_level.fail_next = False
        app.echo_in.writes = []
        self.answer(connection, "ok")

    def do_fail_next_read(self, connection):
        self.peer.app.battery_level.fail_next = True
        self.answer(connection, "ok")

    def do_writes(self, connection):
        self.answer(connection, " ".join(["ok"] + [w.hex() for w in self.peer.app.echo_in.writes]))

    def do_advertise(self, connection):
        self.answer_when(connection, self.peer.advertising, lambda: None, "bluetoothd did not advertise the peer")

    def do_notify(self, connection, value):
        out = self.peer.app.echo_out
        self.answer_when(connection, lambda: out.notifying, lambda: out.notify(list(bytes.fromhex(value))),
                         f"bluetoothd did not subscribe to {ECHO_OUT}")

    def answer_when(self, connection, ready, act, failure):
        """Acts once ready() holds, polled while the main loop goes on, and
        answers; or answers the failure after WAIT_MS."""
        waited = [0]

        def attempt():
            if ready():
                act()
                self.answer(connection, "ok")
                return False
            waited[0] += 10
            if waited[0] >= WAIT_MS:
                self.answer(connection, f"error {failure} within {WAIT_MS} ms")
                return False
            return True

        if attempt():
            GLib.timeout_add(10, attempt)


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    peer = Peer(dbus.SystemBus(), sys.argv[1], sys.argv[2])
    Control(sys.argv[3], peer)
    GLib.MainLoop().run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
