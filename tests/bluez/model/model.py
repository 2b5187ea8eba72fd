#!/usr/bin/python3
"""A BlueZ model for the tests: a private D-Bus daemon, python-dbusmock's
bluez5 template on it as the system bus's org.bluez, and a small world of one
adapter and two devices, one of them with GATT services.

  model.py start DIR   start the bus and the mock; DIR/address names the bus
  model.py bare DIR    start the bus alone: a system without bluetoothd
  model.py reset DIR   put the world back to its first state
  model.py animate DIR make the world live: both devices advertise, and the
                       sensor notifies heart beats while it is watched
  model.py freeze DIR  hang bluetoothd: the mock stops answering (SIGSTOP)
  model.py thaw DIR    let it go on (SIGCONT)
  model.py stop-bluez DIR   bluetoothd exits: the mock ends, its name goes
  model.py start-bluez DIR  bluetoothd starts again, in its first state
  model.py kill-bus DIR     the system bus goes: the bus daemon is killed
  model.py stop DIR    end what start started
"""
import os
import signal
import subprocess
import sys
import time

import dbus

BLUEZ = 'org.bluez'
MOCK = 'org.freedesktop.DBus.Mock'
BLUEZ_MOCK = 'org.bluez.Mock'
DEVICE = 'org.bluez.Device1'
SERVICE = 'org.bluez.GattService1'
CHARACTERISTIC = 'org.bluez.GattCharacteristic1'
OBJECT_MANAGER = 'org.freedesktop.DBus.ObjectManager'
PROPERTIES = 'org.freedesktop.DBus.Properties'
DEADLINE = 20.0

SENSOR = 'C0:FF:EE:00:00:01'
BEACON = 'C0:FF:EE:00:00:02'
SENSOR_PATH = '/org/bluez/hci0/dev_' + SENSOR.replace(':', '_')

# The sensor's attributes: (service uuid, [(characteristic uuid, flags, value, MTU, methods)]).
HEART_RATE = '0000180d-0000-1000-8000-00805f9b34fb'
HEART_RATE_MEASUREMENT = '00002a37-0000-1000-8000-00805f9b34fb'
BATTERY = '0000180f-0000-1000-8000-00805f9b34fb'
BATTERY_LEVEL = '00002a19-0000-1000-8000-00805f9b34fb'
ECHO = '7a1e0000-3c5d-4b8e-9f10-2b6c8d4e5f01'
ECHO_IN = '7a1e0001-3c5d-4b8e-9f10-2b6c8d4e5f01'
ECHO_OUT = '7a1e0002-3c5d-4b8e-9f10-2b6c8d4e5f01'
LOCKED = '7a1e0003-3c5d-4b8e-9f10-2b6c8d4e5f01'
LOCKED_WRITE = '7a1e0004-3c5d-4b8e-9f10-2b6c8d4e5f01'

READ_VALUE = f"ret = self.props['{CHARACTERISTIC}']['Value']"
WRITE_VALUE = f"self.props['{CHARACTERISTIC}']['Value'] = dbus.Array(args[0], signature='y')"
NOTIFY = (f"self.props['{CHARACTERISTIC}']['Notifying'] = {{state}}\n"
          f"self.EmitSignal('{PROPERTIES}', 'PropertiesChanged', 'sa{{{{sv}}}}as', "
          f"['{CHARACTERISTIC}', {{{{'Notifying': dbus.Boolean({{state}}, variant_level=1)}}}}, []])")
REFUSE = "raise dbus.exceptions.DBusException('Not permitted', name='org.bluez.Error.NotPermitted')"

def notify_methods():
    return [('StartNotify', '', '', NOTIFY.format(state='True')),
            ('StopNotify', '', '', NOTIFY.format(state='False'))]

def attribute_methods():
    return [('ReadValue', 'a{sv}', 'ay', READ_VALUE), ('WriteValue', 'aya{sv}', '', WRITE_VALUE)]

SENSOR_ATTRIBUTES = [
    (HEART_RATE, [(HEART_RATE_MEASUREMENT, ['notify'], [0x00, 0x48], notify_methods())]),
    (BATTERY, [(BATTERY_LEVEL, ['read'], [0x5A], [])]),
    (ECHO, [(ECHO_IN, ['write'], [], []), (ECHO_OUT, ['notify'], [], notify_methods()),
            (LOCKED, ['read'], [], [('ReadValue', 'a{sv}', 'ay', REFUSE)]),
            (LOCKED_WRITE, ['write'], [], [('WriteValue', 'aya{sv}', '', REFUSE)])]),
]
MTU = 23

# Connecting resolves the services at once, as bluetoothd does after it has
# read the device's attributes.
def link_code(state):
    return (f"self.props['{DEVICE}']['Connected'] = {state}\n"
            f"self.props['{DEVICE}']['ServicesResolved'] = {state}\n"
            f"self.EmitSignal('{PROPERTIES}', 'PropertiesChanged', 'sa{{sv}}as', ['{DEVICE}', "
            f"{{'Connected': dbus.Boolean({state}, variant_level=1), "
            f"'ServicesResolved': dbus.Boolean({state}, variant_level=1)}}, []])")


def bus_address(directory):
    return 'unix:path=' + os.path.join(directory, 'bus')


def connect(directory):
    return dbus.bus.BusConnection(bus_address(directory))


def wait_for(condition, what):
    deadline = time.monotonic() + DEADLINE
    while time.monotonic() < deadline:
        try:
            if condition():
                return
        except dbus.exceptions.DBusException:
            pass
        time.sleep(0.05)
    sys.exit(f'model: {what} did not come up')


def log_file(directory):
    return open(os.path.join(directory, 'log'), 'ab')


def write_pids(directory, name, pid):
    with open(os.path.join(directory, name), 'w') as pids:
        pids.write(f'{pid}\n')


def read_pid(directory, name):
    with open(os.path.join(directory, name)) as pids:
        return int(pids.read().split()[0])


def start(directory, with_mock=True):
    os.makedirs(directory, exist_ok=True)
    stop(directory)
    log = log_file(directory)
    daemon = subprocess.Popen(['dbus-daemon', '--session', '--nofork', '--nopidfile',
                               '--address=' + bus_address(directory)],
                              stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    write_pids(directory, 'pids', daemon.pid)
    wait_for(lambda: connect(directory) is not None, 'the private bus')
    if with_mock:
        start_bluez(directory)
        with open(os.path.join(directory, 'address'), 'w') as address:
            address.write(bus_address(directory))


def start_bluez(directory):
    environment = dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=bus_address(directory))
    mock = subprocess.Popen([sys.executable, '-m', 'dbusmock', '--system', '--template', 'bluez5'],
                            env=environment, stdin=subprocess.DEVNULL, stdout=log_file(directory),
                            stderr=log_file(directory), start_new_session=True)
    write_pids(directory, 'mock', mock.pid)
    wait_for(lambda: connect(directory).name_has_owner(BLUEZ), 'the BlueZ mock')
    reset(directory)


def end_process(directory, name):
    try:
        pid = read_pid(directory, name)
        os.killpg(pid, signal.SIGCONT)
        os.killpg(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    except (FileNotFoundError, ProcessLookupError, ChildProcessError):
        pass
    try:
        os.remove(os.path.join(directory, name))
    except FileNotFoundError:
        pass


def stop_bluez(directory):
    end_process(directory, 'mock')
    wait_for(lambda: not connect(directory).name_has_owner(BLUEZ), 'the end of the BlueZ mock')


def signal_bluez(directory, number):
    os.killpg(read_pid(directory, 'mock'), number)


# Objects added to the mock are not announced by it.
def announce(manager, path, interface, props):
    interfaces = dbus.Dictionary({interface: dbus.Dictionary(props, signature='sv')}, signature='sa{sv}')
    manager.EmitSignal(OBJECT_MANAGER, 'InterfacesAdded', 'oa{sa{sv}}', [dbus.ObjectPath(path), interfaces],
                       dbus_interface=MOCK)


def add_attributes(bus, device_path):
    root = dbus.Interface(bus.get_object(BLUEZ, '/'), MOCK)
    manager = bus.get_object(BLUEZ, '/')
    for s, (service_uuid, characteristics) in enumerate(SENSOR_ATTRIBUTES):
        service_path = f'{device_path}/service{0x10 * (s + 1):04x}'
        service_props = {'UUID': service_uuid, 'Primary': dbus.Boolean(True),
                         'Device': dbus.ObjectPath(device_path)}
        root.AddObject(service_path, SERVICE, service_props, [])
        announce(manager, service_path, SERVICE, service_props)
        for c, (uuid, flags, value, methods) in enumerate(characteristics):
            path = f'{service_path}/char{0x10 * (s + 1) + 2 * (c + 1):04x}'
            props = {'UUID': uuid, 'Service': dbus.ObjectPath(service_path),
                     'Flags': dbus.Array(flags, signature='s'), 'Value': dbus.Array(value, signature='y'),
                     'Notifying': dbus.Boolean(False), 'MTU': dbus.UInt16(MTU)}
            by_name = {name: (name, i, o, code) for name, i, o, code in attribute_methods() + methods}
            root.AddObject(path, CHARACTERISTIC, props, list(by_name.values()))
            announce(manager, path, CHARACTERISTIC, props)


def reset(directory):
    bus = connect(directory)
    root = bus.get_object(BLUEZ, '/')
    root.Reset(dbus_interface=MOCK)
    bluez = dbus.Interface(root, BLUEZ_MOCK)
    bluez.AddAdapter('hci0', 'vostrel-model')
    sensor = bluez.AddDevice('hci0', SENSOR, 'Pulse Model')
    device = dbus.Interface(bus.get_object(BLUEZ, sensor), MOCK)
    device.UpdateProperties(DEVICE, {'UUIDs': dbus.Array([HEART_RATE, BATTERY], signature='s')})
    add_attributes(bus, sensor)
    beacon = bluez.AddDevice('hci0', BEACON, 'Beacon Model')
    for path in (sensor, beacon):
        device = dbus.Interface(bus.get_object(BLUEZ, path), MOCK)
        device.AddMethod(DEVICE, 'Connect', '', '', link_code('True'))
        device.AddMethod(DEVICE, 'Disconnect', '', '', link_code('False'))
    beacon_properties = dbus.Interface(bus.get_object(BLUEZ, beacon), PROPERTIES)
    beacon_properties.Set(DEVICE, 'ManufacturerData', dbus.Dictionary(
        {dbus.UInt16(0x0A0B): dbus.Array([1, 2, 3], signature='y', variant_level=1)}, signature='qv'))
    beacon_properties.Set(DEVICE, 'TxPower', dbus.Int16(-8))


def animate(directory):
    bus = connect(directory)
    devices = [dbus.Interface(bus.get_object(BLUEZ, path), MOCK)
               for path in (SENSOR_PATH, '/org/bluez/hci0/dev_' + BEACON.replace(':', '_'))]
    measurement_path = SENSOR_PATH + '/service0010/char0012'
    measurement = dbus.Interface(bus.get_object(BLUEZ, measurement_path), MOCK)
    measurement_properties = dbus.Interface(bus.get_object(BLUEZ, measurement_path), PROPERTIES)
    beat = 0
    while True:
        beat += 1
        for i, device in enumerate(devices):
            device.UpdateProperties(DEVICE, {'RSSI': dbus.Int16(-55 - 10 * i - beat % 7)})
        if measurement_properties.Get(CHARACTERISTIC, 'Notifying'):
            measurement.UpdateProperties(CHARACTERISTIC, {
                'Value': dbus.Array([0x00, 60 + beat % 20], signature='y')})
        time.sleep(0.25)


def stop(directory):
    end_process(directory, 'mock')
    end_process(directory, 'pids')


if __name__ == '__main__':
    commands = {'start': start, 'bare': lambda d: start(d, with_mock=False), 'reset': reset,
                'animate': animate, 'freeze': lambda d: signal_bluez(d, signal.SIGSTOP),
                'thaw': lambda d: signal_bluez(d, signal.SIGCONT), 'stop-bluez': stop_bluez,
                'start-bluez': start_bluez, 'kill-bus': lambda d: end_process(d, 'pids'), 'stop': stop}
    if len(sys.argv) != 3 or sys.argv[1] not in commands:
        sys.exit(__doc__)
    commands[sys.argv[1]](sys.argv[2])
