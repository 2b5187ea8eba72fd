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
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import org.junit.jupiter.api.io.TempDir;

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
        for (String name : List.of("libVostrelNativeBLE.so", "libVostrelRuntimeSim.so")) {
            Files.copy(mapped(name), elsewhere.resolve(name));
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

    /** The file this VM mapped for a library of that name. */
    private static Path mapped(String name) throws IOException {
        return Files.readAllLines(Path.of("/proc/self/maps")).stream().filter(l -> l.endsWith("/" + name))
                .map(l -> Path.of(l.replaceAll(".* ", ""))).findFirst()
                .orElseThrow(() -> new AssertionError(name + " is not mapped"));
    }

    private static List<String> runChild(String... args) throws Exception {
        String java = System.getProperty("java.home") + File.separator + "bin" + File.separator + "java";
        List<String> command = new ArrayList<>(List.of(java, "-cp",
                classPathOf(LoadAttempts.class, Ble.class, com.sun.jna.Native.class), LoadAttempts.class.getName()));
        command.addAll(List.of(args));
        Process child = new ProcessBuilder(command).redirectErrorStream(true).start();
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
