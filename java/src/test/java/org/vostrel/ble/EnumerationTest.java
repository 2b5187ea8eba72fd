package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import org.vostrel.ble.bind.LogFilter;
import org.vostrel.ble.results.BleException;
import org.vostrel.ble.results.ServiceCheck;

/**
 * A peripheral's services and their characteristics with their properties, as the connect's and
 * each later discovery found them, through the library on the simulated runtime.
 */
class EnumerationTest extends AdapterTestBase {
    static final BleAddress GADGET = BleAddress.of(0x0000D0C1A55E7701L);
    static final BleAddress TAG = BleAddress.of(0x0000D0C1A55E7702L);
    static final String CONTROL = "c0de0001-5eed-4a11-9e57-0123456789ab";

    /* Services and characteristics of every kind of property set, in the order the device lists them. */
    static final String WORLD = """
            { "radios": [ { "kind": "Bluetooth", "state": "On", "accessStatus": "Allowed" } ],
              "devices": [
                { "address": "0x0000D0C1A55E7701", "name": "Gadget", "services": [
                  { "uuid": "1800", "characteristics": [
                    { "uuid": "2A00", "properties": ["Read"] },
                    { "uuid": "2A01", "properties": ["Read", "Write"] } ] },
                  { "uuid": "180F", "characteristics": [
                    { "uuid": "2A19", "properties": ["Read", "Notify"] } ] },
                  { "uuid": "c0de0001-5eed-4a11-9e57-0123456789ab", "characteristics": [
                    { "uuid": "c0de0002-5eed-4a11-9e57-0123456789ab", "properties": ["Write", "WriteWithoutResponse"] },
                    { "uuid": "c0de0003-5eed-4a11-9e57-0123456789ab", "properties": ["Notify"] },
                    { "uuid": "c0de0004-5eed-4a11-9e57-0123456789ab", "properties": 0 },
                    { "uuid": "c0de0005-5eed-4a11-9e57-0123456789ab", "properties": 1023 },
                    { "uuid": "c0de0006-5eed-4a11-9e57-0123456789ab",
                      "properties": ["Broadcast", "AuthenticatedSignedWrites", "WritableAuxiliaries"] },
                    { "uuid": "c0de0003-5eed-4a11-9e57-0123456789ab", "properties": ["Indicate"] } ] },
                  { "uuid": "1801", "characteristics": [] } ] },
                { "address": "0x0000D0C1A55E7702", "name": "Tag", "services": [
                  { "uuid": "1809", "characteristics": [ { "uuid": "2A1C", "properties": ["Indicate"] } ] },
                  { "uuid": "180A", "characteristics": [ { "uuid": "2A29", "properties": ["Read"] } ] } ] } ] }""";

    /*
     * Gadget as its discovery lists it: "service: characteristic=properties ...". The control
     * service has a characteristic UUID twice; the library answers properties for the first.
     */
    static final List<String> GADGET_SERVICES = List.of(
            "00001800-0000-1000-8000-00805f9b34fb: 00002a00-0000-1000-8000-00805f9b34fb=[READ]"
                    + " 00002a01-0000-1000-8000-00805f9b34fb=[READ, WRITE]",
            "0000180f-0000-1000-8000-00805f9b34fb: 00002a19-0000-1000-8000-00805f9b34fb=[READ, NOTIFY]",
            CONTROL + ": c0de0002-5eed-4a11-9e57-0123456789ab=[WRITE_WITHOUT_RESPONSE, WRITE]"
                    + " c0de0003-5eed-4a11-9e57-0123456789ab=[NOTIFY]"
                    + " c0de0004-5eed-4a11-9e57-0123456789ab=[]"
                    + " c0de0005-5eed-4a11-9e57-0123456789ab=" + CharacteristicProperty.of(1023)
                    + " c0de0006-5eed-4a11-9e57-0123456789ab=[BROADCAST, AUTHENTICATED_SIGNED_WRITES,"
                    + " WRITABLE_AUXILIARIES]"
                    + " c0de0003-5eed-4a11-9e57-0123456789ab=[NOTIFY]",
            "00001801-0000-1000-8000-00805f9b34fb:");
    static final List<String> TAG_SERVICES = List.of(
            "00001809-0000-1000-8000-00805f9b34fb: 00002a1c-0000-1000-8000-00805f9b34fb=[INDICATE]",
            "0000180a-0000-1000-8000-00805f9b34fb: 00002a29-0000-1000-8000-00805f9b34fb=[READ]");

    @AfterEach
    void quietAgain() {
        adapter.ble().setLogSink(null);
        adapter.ble().setLogThreshold(LogFilter.DEFAULT_THRESHOLD);
    }

    static List<String> listed(Peripheral peripheral) {
        List<String> services = new ArrayList<>();
        for (GattService service : peripheral.services()) {
            StringBuilder line = new StringBuilder(service.uuid() + ":");
            for (GattCharacteristic c : service.characteristics()) line.append(' ').append(c.uuid()).append('=')
                    .append(c.properties());
            services.add(line.toString());
        }
        return services;
    }

    static List<String> twice(List<String> services) {
        List<String> both = new ArrayList<>(services);
        both.addAll(services);
        return both;
    }

    @Test
    void theConnectsDiscoveryListsEveryServiceAndCharacteristicInItsOrder() {
        World.load(WORLD);
        try (Peripheral gadget = adapter.connect(GADGET)) {
            assertEquals(GADGET_SERVICES, listed(gadget));
            GattCharacteristic name = gadget.services().get(0).characteristics().get(0);
            assertTrue(name.hasExactly(CharacteristicProperty.bits(name.properties())), "the library agrees");
            assertEquals(name, gadget.characteristic("1800", "2A00"), "a lookup gives the same characteristic");
            assertEquals(gadget.services().get(2), gadget.service(CONTROL));
        }
    }

    @Test
    void aRediscoveryAddsTheServicesAgainAfterTheFirst() {
        World.load(WORLD);
        try (Peripheral gadget = adapter.connect(GADGET)) {
            gadget.discover();
            assertEquals(twice(GADGET_SERVICES), listed(gadget));
            gadget.discoverAsync(EventCollector.DEADLINE).get(20, TimeUnit.SECONDS);
            assertEquals(3 * GADGET_SERVICES.size(), gadget.services().size());
        } catch (Exception e) {
            throw new AssertionError(e);
        }
    }

    /*
     * The second service's characteristics fail: the library keeps the first service and leaves
     * the services undiscovered; a later discovery adds the whole list after it.
     */
    @Test
    void aFailedDiscoveryListsTheServicesItCompleted() {
        World.load(WORLD);
        World.check(World.sim().vsim_inject_fault("GattDeviceService.GetCharacteristicsAsync", 0, 0x80004005, 1, 1),
                "failing the second service's characteristics");
        try (Peripheral gadget = adapter.connect(GADGET)) {
            assertEquals(ServiceCheck.NOT_DISCOVERED, adapter.ble().checkService(GADGET.value(), "1800"));
            List<GattService> kept = gadget.services();
            assertEquals(List.of(BleUuids.of(0x1800)), kept.stream().map(GattService::uuid).toList());
            assertEquals(List.of(BleUuids.of(0x2A00), BleUuids.of(0x2A01)), kept.get(0).characteristicUuids());
            gadget.discover();
            List<String> after = new ArrayList<>(GADGET_SERVICES.subList(0, 1));
            after.addAll(GADGET_SERVICES);
            assertEquals(after, listed(gadget));
        }
    }

    /**
     * The findings reach the layer whatever the threshold, and the sink only when the threshold
     * lets level 3 through; the refused property checks' notices never reach it, and the checks
     * after them log as before.
     */
    @ParameterizedTest(name = "threshold {0}")
    @ValueSource(ints = {-1, 1, 2, 3, 4})
    void theThresholdHidesTheFindingsFromTheSinkButNotFromTheList(int threshold) {
        World.load(WORLD);
        LogRecorder recorder = new LogRecorder();
        adapter.ble().setLogSink(recorder);
        adapter.ble().setLogThreshold(threshold);
        try (Peripheral gadget = adapter.connect(GADGET)) {
            assertEquals(GADGET_SERVICES, listed(gadget));
            boolean found = recorder.any(l -> l.tag().equals("NATIVE:serviceDiscovery"));
            assertEquals(threshold >= 3, found, () -> recorder.lines().toString());
            if (threshold >= 3) {
                assertTrue(recorder.contains(3, "NATIVE:serviceDiscovery",
                        "Found Characteristic 00002a19-0000-1000-8000-00805f9b34fb in servic"
                                + " 0000180f-0000-1000-8000-00805f9b34fb for device 0000D0C1A55E7701"));
            }
            assertFalse(recorder.any(l -> l.message().startsWith("Property ")), "no notice of the questions");
            assertFalse(gadget.characteristic("180F", "2A19").hasExactly(CharacteristicProperties.NOTIFY));
            assertEquals(threshold >= 1, recorder.contains(1, "NATIVE:checkCharacteristic",
                    "Property 16 not available for characteristic 00002a19-0000-1000-8000-00805f9b34fb,"
                            + " service 0000180f-0000-1000-8000-00805f9b34fb, BLE device 0000D0C1A55E7701"),
                    () -> "the user's own check is heard: " + recorder.lines());
        }
    }

    /*
     * Both connects are held inside their discovery at once, then let go together: each
     * peripheral lists only its own device's services.
     */
    @Test
    void twoDevicesDiscoveredAtOnceKeepTheirOwnServices() throws Exception {
        World.load(WORLD);
        long before = World.sim().vsim_call_count("BluetoothLEDevice.GetGattServicesAsync");
        fault("BluetoothLEDevice.GetGattServicesAsync", 2, 0, 2);
        CompletableFuture<Peripheral> gadget = adapter.connectAsync(GADGET, EventCollector.DEADLINE);
        CompletableFuture<Peripheral> tag = adapter.connectAsync(TAG, EventCollector.DEADLINE);
        awaitCalls("BluetoothLEDevice.GetGattServicesAsync", before + 2);
        releaseUntil(CompletableFuture.allOf(gadget, tag));
        try (Peripheral g = gadget.get(20, TimeUnit.SECONDS); Peripheral t = tag.get(20, TimeUnit.SECONDS)) {
            assertEquals(GADGET_SERVICES, listed(g));
            assertEquals(TAG_SERVICES, listed(t));
            CompletableFuture<Void> both = CompletableFuture.allOf(
                    g.discoverAsync(EventCollector.DEADLINE), t.discoverAsync(EventCollector.DEADLINE));
            both.get(20, TimeUnit.SECONDS);
            assertEquals(twice(GADGET_SERVICES), listed(g));
            assertEquals(twice(TAG_SERVICES), listed(t));
        }
    }

    /*
     * A device that lists a service UUID twice: each keeps its own characteristics; a lookup and
     * the properties go by the last, as the library's checks, reads and writes do.
     */
    @Test
    void aServiceListedTwiceKeepsEachOnesCharacteristics() {
        World.load("""
                { "radios": [ { "kind": "Bluetooth", "state": "On", "accessStatus": "Allowed" } ],
                  "devices": [ { "address": "0x0000D0C1A55E7701", "services": [
                    { "uuid": "180F", "characteristics": [ { "uuid": "2A19", "properties": ["Read"] } ] },
                    { "uuid": "180F", "characteristics": [ { "uuid": "2A1B", "properties": ["Notify"] },
                                                          { "uuid": "2A19", "properties": ["Notify"] } ] } ] } ] }""");
        try (Peripheral gadget = adapter.connect(GADGET)) {
            List<GattService> services = gadget.services();
            assertEquals(List.of(BleUuids.of(0x2A19)), services.get(0).characteristicUuids());
            assertEquals(List.of(BleUuids.of(0x2A1B), BleUuids.of(0x2A19)), services.get(1).characteristicUuids());
            assertEquals(services.get(1), gadget.service("180F"));
            assertEquals(java.util.Set.of(CharacteristicProperty.NOTIFY),
                    services.get(0).characteristics().get(0).properties(), "the last service's 2A19 answers");
        }
    }

    @Test
    void anEndedConnectionListsNothing() {
        World.load(WORLD);
        Peripheral gadget = adapter.connect(GADGET);
        GattCharacteristic battery = gadget.services().get(1).characteristics().get(0);
        gadget.close();
        assertThrows(BleException.NotConnected.class, gadget::services);
        assertThrows(BleException.NotConnected.class, battery::properties);
    }
}
