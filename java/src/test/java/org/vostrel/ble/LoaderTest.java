package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import com.sun.jna.Platform;

import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Optional;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.ValueSource;
import org.junit.jupiter.api.io.TempDir;
import org.vostrel.ble.bind.Libraries;
import org.vostrel.ble.bind.NativeLoadException;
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

    /** The native folders of the platforms the jar serves, each with its library and the files that load before it. */
    @ParameterizedTest(name = "{0}")
    @CsvSource({
        "linux-x86-64, libVostrelNativeBLE.so, libVostrelRuntimeSim.so",
        "win32-x86-64, VostrelNativeBLE.dll, VostrelRuntimeWinRT.dll",
        "win32-x86, VostrelNativeBLEx86.dll, VostrelRuntimeWinRT.dll libgcc_s_dw2-1.dll libwinpthread-1.dll",
    })
    void eachPlatformsNativesComeOutOfTheClassPathTogetherTheLibraryAfterWhatItNeeds(String prefix, String library,
            String dependencies) throws Exception {
        ClassLoader loader = Ble.class.getClassLoader();
        boolean packed = loader.getResource(prefix + "/" + Libraries.INDEX) != null;
        assumeTrue(packed || prefix.startsWith("linux") || "required".equals(System.getenv("VNB_NATIVES_WINDOWS")),
                prefix + " is not packed (its build is absent)");
        assertTrue(packed, prefix + "/" + Libraries.INDEX + " is on the class path");
        List<String> looked = new ArrayList<>();
        Libraries.Extracted natives = Libraries.extract(loader, prefix + "/", Optional.empty(), elsewhere, looked)
                .orElseThrow(() -> new AssertionError(looked.toString()));
        assertEquals(library, natives.library());
        for (String dependency : dependencies.split(" ")) {
            assertTrue(natives.files().indexOf(dependency) >= 0
                    && natives.files().indexOf(dependency) < natives.files().indexOf(library),
                    dependency + " loads before the library: " + natives.files());
        }
        for (String file : natives.files()) {
            try (var in = loader.getResourceAsStream(prefix + "/" + file)) {
                assertArrayEquals(in.readAllBytes(), Files.readAllBytes(natives.directory().resolve(file)), file);
            }
        }
        if (prefix.startsWith("win32")) assertEquals("winrt", natives.runtime());
    }

    @ParameterizedTest(name = "{0} on {1}: {2}")
    @CsvSource({"Windows 10, amd64, win32-x86-64", "Windows 11, x86, win32-x86", "Linux, amd64, linux-x86-64",
        "Linux, x86, linux-x86"})
    void thePlatformChoosesItsFolderAsJnaNamesIt(String os, String arch, String prefix) {
        assertEquals(prefix, Libraries.resourcePrefix(os, arch));
        assertEquals(Platform.RESOURCE_PREFIX, Libraries.resourcePrefix(System.getProperty("os.name"),
                System.getProperty("os.arch")));
    }

    /**
     * A VM killed with SIGKILL leaves its copies of the natives; the next VM to copy its own
     * removes them, and leaves those of a VM still running.
     */
    @Test
    void theNativesDirectoryOfAKilledVmIsRemovedByTheNextVm() throws Exception {
        Process child = new ProcessBuilder(javaCommand(LoadAndWait.class, "-Djava.io.tmpdir=" + elsewhere))
                .redirectErrorStream(true).start();
        try {
            // The first line that is not the VM's own warning.
            String line = new java.io.BufferedReader(new java.io.InputStreamReader(child.getInputStream(),
                    StandardCharsets.UTF_8)).lines().filter(l -> l.startsWith("NATIVES ")).findFirst().orElse(null);
            assertTrue(line != null && line.startsWith("NATIVES "), "the child loaded: " + line);
            Path killed = Path.of(line.substring("NATIVES ".length()));
            assertTrue(killed.startsWith(elsewhere), killed.toString());
            List<String> looked = new ArrayList<>();
            Libraries.Extracted running = Libraries.extract(Ble.class.getClassLoader(), "linux-x86-64/",
                    Optional.empty(), elsewhere, looked).orElseThrow();
            assertTrue(Files.isDirectory(killed), "a running VM's natives stay");
            child.destroyForcibly();
            assertTrue(child.waitFor(60, TimeUnit.SECONDS));
            assertTrue(Files.isDirectory(killed), "SIGKILL left the natives behind");
            // A directory named for this VM's process id but another start: an earlier process with the id.
            Path reused = Files.createDirectory(elsewhere.resolve("vostrel-ble-" + ProcessHandle.current().pid() + "-1-x"));

            Libraries.extract(Ble.class.getClassLoader(), "linux-x86-64/", Optional.empty(), elsewhere, looked)
                    .orElseThrow();
            assertFalse(Files.exists(killed), "the killed VM's natives were removed");
            assertFalse(Files.exists(reused), "the natives of an earlier process with this id were removed");
            assertTrue(Files.isDirectory(running.directory()), "this VM's own natives stay");
        } finally {
            child.destroyForcibly();
        }
    }

    /** Loads the library from the class path, prints where its natives were copied, and waits to be killed. */
    public static final class LoadAndWait {
        public static void main(String[] args) throws Exception {
            Ble.get();
            System.out.println("NATIVES " + Libraries.origin().directory().orElseThrow());
            Thread.sleep(Long.MAX_VALUE);
        }
    }

    /**
     * The BlueZ runtime needs a library the system lacks: the load fails, naming the runtime and
     * the library (here a renamed dependency, so that it is surely missing).
     */
    @Test
    void aLibraryTheBluezRuntimeNeedsAndTheSystemLacksIsNamedWhenTheLibraryLoads() throws Exception {
        Ble.get();
        Path natives = mapped("libVostrelNativeBLE.so").getParent();
        if (!Files.isRegularFile(natives.resolve("libVostrelRuntimeBluez.so"))) return;
        try (var files = Files.list(natives)) {
            for (Path file : files.filter(f -> f.getFileName().toString().matches("libVostrel.*\\.so")).toList()) {
                Files.copy(file, elsewhere.resolve(file.getFileName()));
            }
        }
        Path bluez = elsewhere.resolve("libVostrelRuntimeBluez.so");
        byte[] image = Files.readAllBytes(bluez);
        byte[] needed = "libsdbus-c++.so.1\0".getBytes(StandardCharsets.US_ASCII);
        int at = indexOf(image, needed);
        assertTrue(at >= 0, "the BlueZ runtime names libsdbus-c++.so.1");
        image[at + needed.length - 2] = '7';
        Files.write(bluez, image);

        List<String> out = runChild(LoadOnce.class, Map.of("VOSTREL_RUNTIME", "bluez"),
                List.of("-D" + Libraries.PATH_PROPERTY + "=" + elsewhere));
        String all = String.join("\n", out);
        assertTrue(all.startsWith("FAILED: "), all);
        assertTrue(all.contains("the BlueZ runtime " + bluez + ": libsdbus-c++.so.7: cannot open shared object file"), all);
    }

    /** Loads the library once and prints what came of it. */
    public static final class LoadOnce {
        public static void main(String[] args) {
            try {
                System.out.println("LOADED " + Ble.get().libraryVersion());
            } catch (NativeLoadException e) {
                System.out.println("FAILED: " + e.getMessage());
            }
        }
    }

    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = '|', quoteCharacter = '"', value = {
        "the system lacks libsdbus | libsdbus-c++.so.1: cannot open shared object file: No such file or directory"
            + " | libsdbus-c++.so.1 is not installed: it comes with Debian's package libsdbus-c++1"
            + " (apt-get install libsdbus-c++1)",
        "by name, not found | Unable to load library 'VostrelNativeBLE':\\nlibVostrelNativeBLE.so: cannot open shared"
            + " object file: No such file or directory | libVostrelNativeBLE.so: cannot open shared object file",
    })
    void aLoadFailureSaysWhatIsMissingAndWhatToInstall(String what, String dlerror, String expected) {
        String reason = Libraries.reason(dlerror.replace("\\n", "\n"));
        assertTrue(reason.contains(expected), reason);
        assertFalse(reason.contains("libit.so"), reason);
        assertFalse(reason.startsWith("Unable to load library"), reason);
    }

    private static int indexOf(byte[] image, byte[] part) {
        outer:
        for (int i = 0; i + part.length <= image.length; i++) {
            for (int j = 0; j < part.length; j++) if (image[i + j] != part[j]) continue outer;
            return i;
        }
        return -1;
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
        return runChild(main, runtime, List.of(), args);
    }

    private static List<String> runChild(Class<?> main, Map<String, String> runtime, List<String> options,
            String... args) throws Exception {
        List<String> command = javaCommand(main, options.toArray(String[]::new));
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
        List<String> lines = withoutVmWarnings(new String(output, StandardCharsets.UTF_8).lines());
        assertEquals(0, child.exitValue(), String.join("\n", lines));
        return lines;
    }

    /** The lines a program printed, without the VM's own warnings (a Java 22+ VM's about native access). */
    private static List<String> withoutVmWarnings(java.util.stream.Stream<String> lines) {
        return lines.filter(l -> !l.isBlank() && !l.startsWith("WARNING: ")).toList();
    }

    /** The command that runs {@code main} in a fresh VM with these classes, JNA and the VM options given. */
    private static List<String> javaCommand(Class<?> main, String... options) throws Exception {
        String java = System.getProperty("java.home") + File.separator + "bin" + File.separator + "java";
        List<String> command = new ArrayList<>(List.of(java));
        command.addAll(List.of(options));
        command.addAll(List.of("-cp", classPathOf(main, Ble.class, com.sun.jna.Native.class), main.getName()));
        return command;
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
