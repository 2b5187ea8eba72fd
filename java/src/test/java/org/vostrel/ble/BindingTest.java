package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;

import com.sun.jna.Memory;
import com.sun.jna.NativeLibrary;
import com.sun.jna.ptr.IntByReference;
import java.io.IOException;
import java.lang.reflect.Method;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.vostrel.ble.bind.Libraries;
import org.vostrel.ble.bind.NativeBle;
import org.vostrel.ble.bind.SizeT;
import org.vostrel.ble.bind.SizeTByReference;

/** The library bound by name from the JVM, and the conventions of its outputs. */
class BindingTest {
    private final NativeBle lib = Libraries.nativeBle();

    @BeforeEach
    void emptyQueues() {
        Queues.drainAll();
    }

    /** The names of the header's export list (X(result, name, parameters)), in its order. */
    static List<String> headerExportNames() throws IOException {
        List<String> names = new ArrayList<>();
        Matcher m = EXPORT_ENTRY.matcher(Files.readString(HeaderConstantsTest.header()));
        while (m.find()) names.add(m.group(1));
        return names;
    }

    private static final Pattern EXPORT_ENTRY = Pattern.compile("\\bX\\(\\w+,\\s*(\\w+),");

    @Test
    void theHeadersNamesBindAndTheInterfaceDeclaresExactlyThem() throws IOException {
        assertEquals(headerExportNames(), List.of(NativeBle.EXPORT_NAMES));
        NativeLibrary library = Libraries.nativeLibrary();
        for (String name : NativeBle.EXPORT_NAMES) assertNotNull(library.getFunction(name), name);
        Set<String> declared = Arrays.stream(NativeBle.class.getDeclaredMethods()).map(Method::getName)
                .collect(Collectors.toSet());
        assertEquals(Set.of(NativeBle.EXPORT_NAMES), declared);
    }

    /** The typed layer runs through the foreign-function binding on a VM that has the API, through JNA before. */
    @Test
    void theBindingIsTheForeignFunctionOneFromJava22AndJnaBefore() {
        assertEquals(Runtime.version().feature() >= 22 ? "ffm" : "jna", Ble.get().bindingName());
    }

    @Test
    void versionIsTheSameOnEveryCall() {
        assertEquals(0x02000000, lib.getLibraryVersion());
        assertEquals(33554432, Ble.get().libraryVersion());
    }

    @Test
    void emptyQueuesLeaveSingleOutputsUntouchedAndZeroBatchOutputs() {
        Memory buffer = new Memory(64);
        buffer.setInt(0, 0x5A5A5A5A);
        IntByReference type = new IntByReference(77);
        SizeTByReference length = new SizeTByReference(0x1234);
        assertEquals(0, lib.getEvent(type, new SizeT(64), buffer, length));
        assertEquals(0, lib.getErrorEvent(type, new SizeT(64), buffer, length));
        assertEquals(77, type.getValue());
        assertEquals(0x1234, length.getValue());
        assertEquals(0x5A5A5A5A, buffer.getInt(0));

        IntByReference count = new IntByReference(9);
        SizeTByReference written = new SizeTByReference(99);
        assertEquals(0, lib.getEventsAsByteBuffer(new SizeT(64), buffer, written, count));
        assertEquals(0, written.getValue());
        assertEquals(0, count.getValue());
        count.setValue(9);
        written.setValue(99);
        assertEquals(0, lib.getErrorEventsAsByteBuffer(new SizeT(64), buffer, written, count));
        assertEquals(0, written.getValue());
        assertEquals(0, count.getValue());
    }
}
