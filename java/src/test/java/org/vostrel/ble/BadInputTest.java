package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.vostrel.ble.World.BATTERY_LEVEL;
import static org.vostrel.ble.World.BATTERY_SERVICE;
import static org.vostrel.ble.World.ECHO_RX;
import static org.vostrel.ble.World.ECHO_SERVICE;
import static org.vostrel.ble.World.ECHO_TX;
import static org.vostrel.ble.World.ECHO_UART;
import static org.vostrel.ble.World.HEART_RATE;
import static org.vostrel.ble.World.HEART_RATE_MEASUREMENT;
import static org.vostrel.ble.World.HEART_RATE_SERVICE;
import static org.vostrel.ble.World.NOBODY;

import com.sun.jna.Memory;
import com.sun.jna.ptr.IntByReference;
import java.util.function.Supplier;
import java.util.stream.Stream;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestInstance;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.vostrel.ble.bind.SizeT;
import org.vostrel.ble.bind.SizeTByReference;
import org.vostrel.ble.results.CharacteristicCheck;
import org.vostrel.ble.results.ConnectResult;
import org.vostrel.ble.results.DisconnectResult;
import org.vostrel.ble.results.DiscoverResult;
import org.vostrel.ble.results.ReadResult;
import org.vostrel.ble.results.ResultCode;
import org.vostrel.ble.results.ServiceCheck;
import org.vostrel.ble.results.SessionCallback;
import org.vostrel.ble.results.WatchResult;
import org.vostrel.ble.results.WriteResult;

/**
 * What Java callers can get wrong: null and too-small buffers, invalid UUID text, unknown
 * addresses. Each gives the library's own code, and the JVM goes on.
 */
@TestInstance(TestInstance.Lifecycle.PER_CLASS)
class BadInputTest {
    private static final Ble BLE = Ble.get();
    private static final String NOT_A_UUID = "0000180d-0000-1000-8000-00805f9b34fg";

    @BeforeAll
    void connect() {
        World.reset();
        BLE.closeNative();
        assertEquals(ConnectResult.CONNECTED, BLE.connect(HEART_RATE, CacheMode.CACHED));
        assertEquals(ConnectResult.CONNECTED, BLE.connect(ECHO_UART, CacheMode.CACHED));
    }

    @AfterAll
    void disconnect() {
        World.restoreDefault();
    }

    static Stream<Arguments> calls() {
        return Stream.of(
                call("connect to an unknown address", () -> BLE.connect(NOBODY, CacheMode.CACHED), ConnectResult.NO_DEVICE),
                call("discover an unknown address", () -> BLE.discoverServices(NOBODY, CacheMode.CACHED),
                        DiscoverResult.NOT_CONNECTED),
                call("check a service of an unknown address", () -> BLE.checkService(NOBODY, HEART_RATE_SERVICE),
                        ServiceCheck.NOT_CONNECTED),
                call("check a service with null text", () -> BLE.checkService(HEART_RATE, null),
                        ServiceCheck.BAD_SERVICE_UUID),
                call("check a service with a non-hex digit", () -> BLE.checkService(HEART_RATE, NOT_A_UUID),
                        ServiceCheck.BAD_SERVICE_UUID),
                call("check a service by its short form", () -> BLE.checkService(HEART_RATE, "180D"),
                        ServiceCheck.BAD_SERVICE_UUID),
                call("check a service with a trailing space", () -> BLE.checkService(HEART_RATE, HEART_RATE_SERVICE + " "),
                        ServiceCheck.BAD_SERVICE_UUID),
                call("check a service with mismatched braces",
                        () -> BLE.checkService(HEART_RATE, "{" + HEART_RATE_SERVICE + ")"), ServiceCheck.BAD_SERVICE_UUID),
                call("check a characteristic with bad service text",
                        () -> BLE.checkCharacteristic(HEART_RATE, "", HEART_RATE_MEASUREMENT, 0),
                        CharacteristicCheck.BAD_SERVICE_UUID),
                call("check a characteristic with null characteristic text",
                        () -> BLE.checkCharacteristic(HEART_RATE, HEART_RATE_SERVICE, null, 0),
                        CharacteristicCheck.BAD_CHARACTERISTIC_UUID),
                call("check a characteristic the service lacks",
                        () -> BLE.checkCharacteristic(HEART_RATE, HEART_RATE_SERVICE, BATTERY_LEVEL, 0),
                        CharacteristicCheck.NO_CHARACTERISTIC),
                call("check a characteristic of an unknown address",
                        () -> BLE.checkCharacteristic(NOBODY, HEART_RATE_SERVICE, HEART_RATE_MEASUREMENT, 0),
                        CharacteristicCheck.NOT_CONNECTED),
                call("write to an unknown address", () -> BLE.write(NOBODY, ECHO_SERVICE, ECHO_RX, new byte[] {1}),
                        WriteResult.NOT_CONNECTED),
                call("write with bad service text", () -> BLE.write(ECHO_UART, NOT_A_UUID, ECHO_RX, new byte[] {1}),
                        WriteResult.BAD_SERVICE_UUID),
                call("write with null characteristic text", () -> BLE.write(ECHO_UART, ECHO_SERVICE, null, new byte[] {1}),
                        WriteResult.BAD_CHARACTERISTIC_UUID),
                call("write a null block", () -> BLE.write(ECHO_UART, ECHO_SERVICE, ECHO_RX, null), WriteResult.WRITTEN),
                call("write to a notify-only characteristic", () -> BLE.write(ECHO_UART, ECHO_SERVICE, ECHO_TX,
                        new byte[] {1}), WriteResult.NOT_WRITABLE),
                call("read into no buffer", () -> BLE.read(HEART_RATE, BATTERY_SERVICE, BATTERY_LEVEL, 0).result(),
                        ReadResult.BUFFER_TOO_SMALL),
                call("read into a negative size", () -> BLE.read(HEART_RATE, BATTERY_SERVICE, BATTERY_LEVEL, -8).result(),
                        ReadResult.BUFFER_TOO_SMALL),
                call("read from an unknown address", () -> BLE.read(NOBODY, BATTERY_SERVICE, BATTERY_LEVEL).result(),
                        ReadResult.NOT_CONNECTED),
                call("read with null service text", () -> BLE.read(HEART_RATE, null, BATTERY_LEVEL).result(),
                        ReadResult.BAD_SERVICE_UUID),
                call("read a service the device lacks", () -> BLE.read(HEART_RATE, ECHO_SERVICE, BATTERY_LEVEL).result(),
                        ReadResult.NO_SERVICE),
                call("read a characteristic the service lacks",
                        () -> BLE.read(HEART_RATE, BATTERY_SERVICE, HEART_RATE_MEASUREMENT).result(),
                        ReadResult.NO_CHARACTERISTIC),
                call("watch with bad characteristic text", () -> BLE.watch(HEART_RATE, HEART_RATE_SERVICE, NOT_A_UUID),
                        WatchResult.BAD_CHARACTERISTIC_UUID),
                call("watch a read-only characteristic", () -> BLE.watch(HEART_RATE, BATTERY_SERVICE, BATTERY_LEVEL),
                        WatchResult.NOT_NOTIFIABLE),
                call("watch an unknown address", () -> BLE.watch(NOBODY, HEART_RATE_SERVICE, HEART_RATE_MEASUREMENT),
                        WatchResult.NOT_CONNECTED),
                call("watch the session of an unknown address", () -> BLE.watchSession(NOBODY),
                        SessionCallback.NOT_CONNECTED),
                call("disconnect an unknown address", () -> BLE.disconnect(NOBODY), DisconnectResult.NOT_CONNECTED));
    }

    private static Arguments call(String name, Supplier<ResultCode> call, ResultCode expected) {
        return Arguments.of(name, call, expected);
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("calls")
    void givesTheLibrarysCode(String name, Supplier<ResultCode> call, ResultCode expected) {
        assertEquals(expected, call.get());
    }

    @Test
    void unknownAddressHasNoPduSize() {
        assertEquals(MaxPduSize.NOT_CONNECTED, BLE.maxPduSize(NOBODY).code());
    }

    @Test
    void aReadLengthFillsThePointerSizedOutputWhole() {
        Memory buffer = new Memory(16);
        SizeTByReference received = new SizeTByReference(-1);
        assertEquals(1, BLE.raw().readCharacteristic(HEART_RATE, BATTERY_SERVICE, BATTERY_LEVEL, new SizeT(16), buffer,
                received));
        assertEquals(1, received.getValue(), "every byte of the output was written, the upper ones zero");
    }

    @Test
    void anEventLargerThanTheBufferIsDiscardedAndReported() {
        Queues.drainAll();
        assertEquals(WatchResult.WATCHING, BLE.watch(ECHO_UART, ECHO_SERVICE, ECHO_TX));
        assertEquals(WriteResult.WRITTEN, BLE.write(ECHO_UART, ECHO_SERVICE, ECHO_RX, new byte[] {1, 2, 3}));
        World.quiesce();
        NativeBuffer tiny = new NativeBuffer(8);
        BufferTooSmallException lost = assertThrows(BufferTooSmallException.class, () -> BLE.pollEvent(tiny));
        assertEquals(1, lost.eventType());
        assertEquals(8 + 86 + 3, lost.messageLength());
        assertTrue(BLE.pollEvent(new NativeBuffer(1024)).isEmpty(), "the library discarded it");

        Memory raw = new Memory(4);
        raw.setInt(0, -1);
        IntByReference type = new IntByReference();
        SizeTByReference length = new SizeTByReference(-1);
        assertEquals(WriteResult.WRITTEN, BLE.write(ECHO_UART, ECHO_SERVICE, ECHO_RX, new byte[] {4}));
        World.quiesce();
        assertEquals(1, BLE.raw().getEvent(type, new SizeT(4), raw, length));
        assertEquals(8 + 86 + 1, length.getValue(), "the full-width length, upper bytes zero");
        assertEquals(0, raw.getInt(0), "the buffer comes back zeroed");
    }
}
