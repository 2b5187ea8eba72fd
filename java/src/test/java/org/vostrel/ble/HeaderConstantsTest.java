package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;
import org.vostrel.ble.bind.NativeBle;

/**
 * The buffer sizes the binding hands to the library are the C header's: every {@code VNB_MAX_*}
 * definition has a {@code MAX_*} constant in {@link NativeBle} with the same value.
 */
class HeaderConstantsTest {
    private static final Pattern DEFINE = Pattern.compile("#define\\s+VNB_(MAX_\\w+)\\s+(\\d+)");

    /** The repository's header, found from the working directory upwards. */
    static Path header() {
        for (Path dir = Path.of("").toAbsolutePath(); dir != null; dir = dir.getParent()) {
            Path candidate = dir.resolve("include/VostrelNativeBLE.h");
            if (Files.isRegularFile(candidate)) return candidate;
        }
        throw new AssertionError("include/VostrelNativeBLE.h not found above " + Path.of("").toAbsolutePath());
    }

    @Test
    void everyHeaderLimitHasTheSameValueInJava() throws IOException, ReflectiveOperationException {
        Map<String, Integer> fromHeader = new LinkedHashMap<>();
        Matcher m = DEFINE.matcher(Files.readString(header()));
        while (m.find()) fromHeader.put(m.group(1), Integer.parseInt(m.group(2)));
        assertFalse(fromHeader.isEmpty(), "the header defines its limits");

        Map<String, Integer> inJava = new LinkedHashMap<>();
        for (String name : fromHeader.keySet()) {
            inJava.put(name, NativeBle.class.getField(name).getInt(null));
        }
        assertEquals(fromHeader, inJava);
    }
}
