import java.io.IOException;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.function.BooleanSupplier;
import org.vostrel.ble.Ble;
import org.vostrel.ble.BleListener;
import org.vostrel.ble.CacheMode;
import org.vostrel.ble.EventPoller;
import org.vostrel.ble.ReadOutcome;
import org.vostrel.ble.events.BleEvent;
import org.vostrel.ble.events.BleEvent.CharacteristicChanged;
import org.vostrel.ble.events.BleEvent.ConnectionLost;
import org.vostrel.ble.results.AdapterStatus;
import org.vostrel.ble.results.ConnectResult;
import org.vostrel.ble.results.DisconnectResult;
import org.vostrel.ble.results.DiscoverResult;
import org.vostrel.ble.results.RadioAccess;
import org.vostrel.ble.results.SessionCallback;
import org.vostrel.ble.results.ReadResult;
import org.vostrel.ble.results.WatchResult;
import org.vostrel.ble.results.WatcherStart;
import org.vostrel.ble.results.WatcherStop;
import org.vostrel.ble.results.WriteResult;
import org.vostrel.ble.wire.Advertisement;

/**
 * The Java host's road in the virtual machine, against the real bluetoothd: the binding as an
 * application uses it, with its event poller and listener, on the peer of tests/vm/peripheral.py.
 * Every step is checked; a failed check ends its step with a line naming the step, the road goes
 * on with the next one, and the program ends with the list of failed steps and status 1. The stack is switched through tests/vm/stack ($VNB_VM_STACK).
 *
 * <p>Usage: java -cp JAR:JNA:CLASSES VmRoad AA:BB:CC:DD:EE:FF
 */
public final class VmRoad {
    static final String HEART_RATE = "0000180d-0000-1000-8000-00805f9b34fb";
    static final String HEART_RATE_MEASUREMENT = "00002a37-0000-1000-8000-00805f9b34fb";
    static final String BATTERY = "0000180f-0000-1000-8000-00805f9b34fb";
    static final String BATTERY_LEVEL = "00002a19-0000-1000-8000-00805f9b34fb";
    static final String ECHO = "7a1e0000-3c5d-4b8e-9f10-2b6c8d4e5f01";
    static final String ECHO_IN = "7a1e0001-3c5d-4b8e-9f10-2b6c8d4e5f01";
    static final String ECHO_RECEIVED = "7a1e0003-3c5d-4b8e-9f10-2b6c8d4e5f01";
    static final int NOTIFY_COUNT = 40;
    static final int BATTERY_PERCENT = 87;

    static String step = "start";
    // The library's failures and notices; VNB_VM_LOG_LEVEL=3 adds its progress lines.
    static final int LOG_LEVEL = Integer.parseInt(System.getenv().getOrDefault("VNB_VM_LOG_LEVEL", "1"));
    static final long START = System.nanoTime();

    static final class RoadFailure extends RuntimeException {
        private static final long serialVersionUID = 1L;

        RoadFailure(String text) {
            super(text);
        }
    }

    static void begin(String name) {
        step = name;
        System.out.printf("%n== [%6.2f s] %s%n", (System.nanoTime() - START) / 1e9, name);
    }

    static void expect(String call, Object got, Object wanted) {
        System.out.println("  " + call + ": " + got);
        if (!got.equals(wanted)) throw new RoadFailure(call + " answered " + got + ", wanted " + wanted);
    }

    static boolean waitUntil(BooleanSupplier done, long millis) throws InterruptedException {
        long end = System.nanoTime() + TimeUnit.MILLISECONDS.toNanos(millis);
        while (!done.getAsBoolean()) {
            if (System.nanoTime() > end) return false;
            Thread.sleep(20);
        }
        return true;
    }

    static void stack(String command) throws IOException, InterruptedException {
        System.out.println("  stack " + command);
        List<String> line = new java.util.ArrayList<>(List.of(System.getenv("VNB_VM_STACK")));
        line.addAll(Arrays.asList(command.split(" ")));
        int status = new ProcessBuilder(line).inheritIO().start().waitFor();
        if (status != 0) throw new RoadFailure("'stack " + command + "' failed");
    }

    final Ble ble = Ble.get();
    final long peer;
    final BlockingQueue<Advertisement> heard = new LinkedBlockingQueue<>();
    final List<CharacteristicChanged> values = new CopyOnWriteArrayList<>();
    final List<ConnectionLost> lost = new CopyOnWriteArrayList<>();

    VmRoad(long peer) {
        this.peer = peer;
    }

    BleListener listener() {
        return new BleListener() {
            @Override
            public void onAdvertisement(Advertisement advertisement) {
                if (advertisement.address() == peer) heard.add(advertisement);
            }

            @Override
            public void onEvent(BleEvent event) {
                if (event instanceof CharacteristicChanged value && value.address() == peer) {
                    values.add(value);
                } else if (event instanceof ConnectionLost link && link.address() == peer) {
                    System.out.println("  event: " + link.text());
                    lost.add(link);
                }
            }
        };
    }

    void radio() throws InterruptedException {
        begin("radio state and switching");
        expect("checkBluetooth", ble.checkBluetooth(), AdapterStatus.ON);
        expect("stopBluetooth", ble.stopBluetooth(), RadioAccess.ALLOWED);
        if (!waitUntil(() -> ble.checkBluetooth() == AdapterStatus.OFF, 3000))
            throw new RoadFailure("checkBluetooth answered " + ble.checkBluetooth() + " after the stop");
        expect("startBluetooth", ble.startBluetooth(), RadioAccess.ALLOWED);
        if (!waitUntil(() -> ble.checkBluetooth() == AdapterStatus.ON, 3000))
            throw new RoadFailure("checkBluetooth answered " + ble.checkBluetooth() + " after the start");
    }

    void scan() throws InterruptedException {
        begin("a filtered scan");
        expect("startScan", ble.startScan("vm road", -90, -100, 0), WatcherStart.STARTED);
        long end = System.nanoTime() + TimeUnit.SECONDS.toNanos(15);
        Advertisement found = null;
        while (found == null && System.nanoTime() < end) {
            Advertisement a = heard.poll(100, TimeUnit.MILLISECONDS);
            if (a != null && a.localName().equals("vnb-peer") && a.serviceUuids().contains(HEART_RATE)) found = a;
        }
        if (found == null) throw new RoadFailure("no advertisement of vnb-peer with the heart-rate service in 15 s");
        System.out.println("  heard " + Ble.formatAddress(found.address()) + " '" + found.localName() + "' RSSI "
                + found.rssi() + " " + found.serviceUuids());
        // The peer advertises the heart-rate service alone; the services BlueZ resolved over an
        // earlier connection (the C road's) are not part of its advertisement.
        expect("advertised services", found.serviceUuids(), List.of(HEART_RATE));
        expect("stopScan", ble.stopScan(), WatcherStop.STOPPED);
    }

    /** Each connect waits for the peer's advertising first (the C road says why). */
    void connect() throws IOException, InterruptedException {
        stack("peer-advertising");
        expect("connect", ble.connect(peer, CacheMode.UNCACHED), ConnectResult.CONNECTED);
        expect("discoverServices", ble.discoverServices(peer, CacheMode.UNCACHED), DiscoverResult.DISCOVERED);
        // A lost link is reported for a session the host watches.
        expect("watchSession", ble.watchSession(peer), SessionCallback.ACTIVATED);
    }

    void readBattery() {
        ReadOutcome level = ble.read(peer, BATTERY, BATTERY_LEVEL);
        expect("read(battery)", level.result(), ReadResult.READ);
        expect("battery level", Arrays.toString(level.value()), Arrays.toString(new byte[] {BATTERY_PERCENT}));
    }

    void exchange() throws IOException, InterruptedException {
        begin("connect by address, PDU size, read, a multi-chunk write");
        connect();
        int pdu = ble.maxPduSize(peer).bytes();
        System.out.println("  maxPduSize: " + pdu);
        readBattery();
        byte[] data = new byte[2 * (pdu - 3) + 11];
        for (int i = 0; i < data.length; ++i) data[i] = (byte) (i * 13 + 5);
        expect("watch(echo out)", ble.watch(peer, ECHO, "7a1e0002-3c5d-4b8e-9f10-2b6c8d4e5f01"), WatchResult.WATCHING);
        expect("write(echo in, " + data.length + " bytes)", ble.write(peer, ECHO, ECHO_IN, data), WriteResult.WRITTEN);
        ReadOutcome received = ble.read(peer, ECHO, ECHO_RECEIVED, 512);
        expect("read(echo received)", received.result(), ReadResult.READ);
        if (!Arrays.equals(received.value(), data))
            throw new RoadFailure("the peer received " + received.value().length + " bytes, not the " + data.length
                    + " written, or others");
    }

    void notifications() throws InterruptedException {
        begin("notifications, once each and in order");
        values.clear();
        expect("watch(heart rate)", ble.watch(peer, HEART_RATE, HEART_RATE_MEASUREMENT), WatchResult.WATCHING);
        waitUntil(() -> beats().size() >= NOTIFY_COUNT, 10000);
        Thread.sleep(300);
        List<Integer> beats = beats();
        List<Integer> wanted = new java.util.ArrayList<>();
        for (int i = 1; i <= NOTIFY_COUNT; ++i) wanted.add(i);
        if (!beats.equals(wanted)) throw new RoadFailure("heart-rate values " + beats + ", wanted 1.." + NOTIFY_COUNT);
        System.out.println("  " + NOTIFY_COUNT + " heart-rate notifications, in order");
    }

    List<Integer> beats() {
        return values.stream().filter(v -> v.characteristicUuid().equals(HEART_RATE_MEASUREMENT))
                .map(v -> v.value().length == 3 ? (v.value()[1] & 0xFF) | (v.value()[2] & 0xFF) << 8 : -1).toList();
    }

    void linkLoss() throws IOException, InterruptedException {
        begin("link loss, reconnect, disconnect");
        lost.clear();
        stack("peer-power off");
        if (!waitUntil(() -> !lost.isEmpty(), 10000))
            throw new RoadFailure("no ConnectionLost event within 10 s of the peer's power-off");
        stack("peer-power on");
        connect();
        readBattery();
        expect("disconnect", ble.disconnect(peer), DisconnectResult.DISCONNECTED);
        expect("disconnect again", ble.disconnect(peer), DisconnectResult.NOT_CONNECTED);
    }

    void bluetoothdRestart() throws IOException, InterruptedException {
        begin("bluetoothd restarting mid-session");
        connect();
        lost.clear();
        stack("bluetoothd-stop");
        if (!waitUntil(() -> !lost.isEmpty(), 5000))
            throw new RoadFailure("no ConnectionLost event within 5 s of bluetoothd's exit");
        if (!waitUntil(() -> ble.checkBluetooth() == AdapterStatus.NO_RADIO, 3000))
            throw new RoadFailure("checkBluetooth answered " + ble.checkBluetooth() + " with bluetoothd gone");
        stack("bluetoothd-start");
        if (!waitUntil(() -> ble.checkBluetooth() == AdapterStatus.ON, 10000))
            throw new RoadFailure("checkBluetooth answered " + ble.checkBluetooth() + " after bluetoothd came back");
        reconnectAfterRestart();
        readBattery();
    }

    /**
     * bluetoothd back registers the peer's advertising and application again, and may leave the
     * first LE connection to it unanswered while it settles (no session): as a host would, the
     * road tries again two seconds later after such an answer, nine times at most.
     */
    void reconnectAfterRestart() throws IOException, InterruptedException {
        for (int attempt = 1;; ++attempt) {
            stack("peer-advertising");
            ConnectResult connected = ble.connect(peer, CacheMode.UNCACHED);
            if (connected == ConnectResult.CONNECTED) break;
            if (connected != ConnectResult.NO_SESSION || attempt == 10)
                throw new RoadFailure("connect after bluetoothd's restart answered " + connected);
            System.out.println("  connect answered NO_SESSION right after the restart; again in 2 s");
            Thread.sleep(2000);
        }
        expect("discoverServices", ble.discoverServices(peer, CacheMode.UNCACHED), DiscoverResult.DISCOVERED);
        expect("watchSession", ble.watchSession(peer), SessionCallback.ACTIVATED);
    }

    interface Step {
        void run() throws IOException, InterruptedException;
    }

    final List<String> failed = new java.util.ArrayList<>();

    void runStep(Step s) throws InterruptedException {
        try {
            s.run();
        } catch (RoadFailure | IllegalStateException | IOException failure) {
            System.out.flush();
            System.err.println("vm road (Java): FAILED at step '" + step + "': " + failure.getMessage());
            failed.add(step);
        }
    }

    void closeNative() {
        begin("closeNative");
        ble.closeNative();
        expect("maxPduSize after closeNative", ble.maxPduSize(peer).known(), false);
    }

    void run() throws InterruptedException {
        ble.setLogSink((level, tag, message) -> {
            if (level <= LOG_LEVEL) System.out.println("  [library] " + tag + ": " + message);
        });
        EventPoller poller = new EventPoller(ble, true, 5).addListener(listener()).start();
        try {
            for (Step s : List.<Step>of(this::radio, this::scan, this::exchange, this::notifications, this::linkLoss,
                         this::bluetoothdRestart, this::closeNative))
                runStep(s);
        } finally {
            poller.close();
        }
    }

    public static void main(String[] args) throws Exception {
        if (args.length != 1) {
            System.err.println("usage: VmRoad AA:BB:CC:DD:EE:FF");
            System.exit(2);
        }
        long peer = Long.parseUnsignedLong(args[0].replace(":", ""), 16);
        VmRoad road = new VmRoad(peer);
        road.run();
        if (!road.failed.isEmpty()) {
            System.err.println("vm road (Java): FAILED: " + road.failed.size() + " step(s): " + road.failed);
            System.exit(1);
        }
        System.out.printf("%nvm road (Java): every step passed in %.1f s%n", (System.nanoTime() - START) / 1e9);
    }
}
