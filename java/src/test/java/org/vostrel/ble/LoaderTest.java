package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import org.junit.jupiter.api.io.TempDir;
import org.vostrel.ble.bind.Libraries;
import org.vostrel.ble.results.AdapterStatus;

/**
 * Loading in fresh VMs: a failure names what was looked for and where, and leaves nothing
 * behind, so a second attempt loads; natives copied together into any directory load from there
 * and the library finds its runtime beside it.
 */
class LoaderTest {
    @TempDir
    Path elsewhere;

    @ParameterizedTest(name = "the override names the {0}")
    @ValueSource(strings = {"directory", "library file"})
    void aFailedLoadSaysWhereItLookedAndASecondAttemptLoadsCopiesFromAnywhere(String form) throws Exception {
        Ble.get();
        // The library, and every runtime (and the dispatcher, where the build has one) beside it.
        try (var natives = Files.list(mapped("libVostrelNativeBLE.so").getParent())) {
            for (Path file : natives.filter(f -> f.getFileName().toString().matches("libVostrel.*\\.so")).toList()) {
                Files.copy(file, elsewhere.resolve(file.getFileName()));
            }
        }
        Path missing = elsewhere.resolve("no-such-directory");

        Path override = form.equals("directory") ? elsewhere : elsewhere.resolve("libVostrelNativeBLE.so");
        List<String> out = runChild(missing.toString(), override.toString());

        String failure = out.stream().filter(l -> l.startsWith("FAILED: ")).findFirst().orElseThrow(
                () -> new AssertionError("the first attempt did not fail: " + out));
        assertTrue(failure.contains("libVostrelNativeBLE.so could not be loaded"), failure);
        String all = String.join("\n", out);
        String expectedPlace = missing.resolve("libVostrelNativeBLE.so").toString();
        assertEquals(1, all.split(java.util.regex.Pattern.quote(expectedPlace), -1).length - 1,
                "the place looked in is named once: " + all);
        assertTrue(out.stream().anyMatch(l -> l.startsWith("LOADED 33554432 ")), all);
        assertEquals(List.of("RUNTIME " + elsewhere.resolve("libVostrelRuntimeSim.so").toRealPath()),
                out.stream().filter(l -> l.startsWith("RUNTIME ")).toList(), "the runtime beside the library");
    }

    /**
     * With no choice made, natives that can choose talk to the system's Bluetooth (BlueZ); with no
     * system bus to reach it, the host is told there is no radio, never a simulated one.
     */
    @ParameterizedTest(name = "runtime asked for: {0}")
    @ValueSource(strings = {"", "bluez", "sim"})
    void theRuntimeIsTheOneAskedForAndBlueZWithoutAChoice(String asked) throws Exception {
        Ble.get();
        if (!Files.isRegularFile(mapped("libVostrelNativeBLE.so").resolveSibling("libVostrelRuntime.so"))) return;
        List<String> out = runChild(RuntimeChoice.class, asked.isEmpty() ? Map.of() : Map.of("VOSTREL_RUNTIME", asked));
        String expected = asked.equals("sim") ? "sim ON" : "bluez NO_RADIO";
        assertEquals(List.of("RUNTIME " + expected), out.stream().filter(l -> l.startsWith("RUNTIME ")).toList(),
                String.join("\n", out));
    }

    /** Prints the runtime the library was loaded for and what the radio check answered. */
    public static final class RuntimeChoice {
        public static void main(String[] args) {
            AdapterStatus radio = Ble.get().checkBluetooth();
            System.out.println("RUNTIME " + Libraries.origin().runtime() + " " + radio);
        }
    }

    /** The file this VM mapped for a library of that name. */
    private static Path mapped(String name) throws IOException {
        return Files.readAllLines(Path.of("/proc/self/maps")).stream().filter(l -> l.endsWith("/" + name))
                .map(l -> Path.of(l.replaceAll(".* ", ""))).findFirst()
                .orElseThrow(() -> new AssertionError(name + " is not mapped"));
    }

    private static List<String> runChild(String... args) throws Exception {
        return runChild(LoadAttempts.class, Map.of(), args);
    }

    /**
     * Runs {@code main} in a fresh VM whose runtime choice is only what {@code runtime} sets (the
     * tests' own choice is removed), with no system bus to reach.
     */
    private static List<String> runChild(Class<?> main, Map<String, String> runtime, String... args)
            throws Exception {
        String java = System.getProperty("java.home") + File.separator + "bin" + File.separator + "java";
        List<String> command = new ArrayList<>(List.of(java, "-cp",
                classPathOf(main, Ble.class, com.sun.jna.Native.class), main.getName()));
        command.addAll(List.of(args));
        ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
        if (main != LoadAttempts.class) {
            builder.environment().remove("VOSTREL_RUNTIME");
            builder.environment().putAll(runtime);
            builder.environment().put("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vostrel-test-bus");
        }
        Process child = builder.start();
        byte[] output = child.getInputStream().readAllBytes();
        assertTrue(child.waitFor(60, TimeUnit.SECONDS), "the child VM ended");
        List<String> lines = new String(output, StandardCharsets.UTF_8).lines().toList();
        assertEquals(0, child.exitValue(), String.join("\n", lines));
        return lines;
    }

    private static String classPathOf(Class<?>... classes) throws Exception {
        StringBuilder path = new StringBuilder();
        for (Class<?> c : classes) {
            if (path.length() > 0) path.append(File.pathSeparator);
            path.append(new File(c.getProtectionDomain().getCodeSource().getLocation().toURI()).getPath());
        }
        return path.toString();
    }
}
