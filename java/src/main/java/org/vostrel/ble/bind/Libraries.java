package org.vostrel.ble.bind;

import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.NativeLibrary;
import com.sun.jna.Platform;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.Optional;
import java.util.Properties;

/**
 * Finds and loads the native libraries, once per VM. Where they come from, first match wins:
 *
 * <ol>
 *   <li>a directory given explicitly: {@link #useDirectory(Path)} before the first load, or the
 *       system property {@value #PATH_PROPERTY}. Nothing else is tried then: an override that does
 *       not load is a failure, never a quiet fall-back to other natives;
 *   <li>the class path (the jar): {@code <prefix>/vostrel-natives.properties} under JNA's resource
 *       prefix ({@code linux-x86-64}, {@code win32-x86-64}, {@code win32-x86}) lists the natives of
 *       that folder and the runtime they talk to. They are copied together into one private
 *       directory and the library is loaded from there; it finds its runtime beside it;
 *   <li>by name on JNA's search path ({@code jna.library.path}, then the system's), as a host that
 *       installs the libraries itself finds them.
 * </ol>
 *
 * <p>The 64-bit VM loads {@code VostrelNativeBLE}, a 32-bit VM its twin {@code VostrelNativeBLEx86}.
 * The runtime is chosen with {@value #RUNTIME_PROPERTY}, else the environment's
 * {@value #RUNTIME_VARIABLE}: {@code bluez} (the system's Bluetooth) or {@code sim} (the
 * simulated runtime). Without either, natives from the jar use the default their index names
 * (BlueZ where it is packaged), and natives found elsewhere use BlueZ when the runtime dispatcher
 * is beside them, else the simulated runtime they are linked to. A failure to load throws
 * {@link NativeLoadException} telling what was looked for and where; nothing is remembered of it,
 * so a later call (after fixing the property, say) tries again.
 */
public final class Libraries {
    public static final String LIBRARY_NAME = Platform.is64Bit() ? "VostrelNativeBLE" : "VostrelNativeBLEx86";
    public static final String SIM_NAME = "VostrelRuntimeSim";
    /** A directory holding the library and its runtime (or the library's file); overrides the jar and JNA's path. */
    public static final String PATH_PROPERTY = "vostrel.ble.library.path";
    /** The runtime the library talks to: {@code bluez} or {@code sim}, the simulated runtime. */
    public static final String RUNTIME_PROPERTY = "vostrel.ble.runtime";
    /** The environment variable through which the native runtime dispatcher is told the choice. */
    public static final String RUNTIME_VARIABLE = "VOSTREL_RUNTIME";
    /** The native runtime dispatcher, which loads the chosen runtime from beside itself. */
    public static final String DISPATCHER_NAME = "VostrelRuntime";
    private static final List<String> RUNTIMES = List.of("bluez", "sim");
    /** The index of the natives in a resource folder. */
    public static final String INDEX = "vostrel-natives.properties";

    private static final Map<String, Object> OPTIONS = Map.of(Library.OPTION_STRING_ENCODING, "UTF-8");

    /** Where a library was loaded from and which runtime it talks to. */
    public record Origin(String how, Optional<Path> directory, String runtime) {
        /** True for the simulated runtime, whose radios and devices are scripted, not real. */
        public boolean simulated() {
            return runtime.equals("sim");
        }
    }

    private static Path explicitDirectory;
    private static NativeBle nativeBle;
    private static Origin origin;
    private static SimControl sim;

    private Libraries() {}

    /**
     * Loads the natives from {@code directory} (or the library's file) instead of the jar or JNA's
     * path. Only before the first load: the library is one state per process and is never unloaded.
     */
    public static synchronized void useDirectory(Path directory) {
        if (nativeBle != null) throw new IllegalStateException("the library is already loaded (" + origin + ")");
        explicitDirectory = directory;
    }

    /** The library, loaded on first use and kept for the life of the VM (native threads may still log). */
    public static synchronized NativeBle nativeBle() {
        if (nativeBle == null) load();
        return nativeBle;
    }

    /** Where the library came from; loads it when it is not loaded yet. */
    public static synchronized Origin origin() {
        nativeBle();
        return origin;
    }

    /** The loaded library as JNA holds it (its functions by name, the direct mapping of the hot calls). */
    public static synchronized NativeLibrary nativeLibrary() {
        Origin from = origin();
        return NativeLibrary.getInstance(from.directory().map(d -> d.resolve(fileName(LIBRARY_NAME)).toString())
                .orElse(LIBRARY_NAME), OPTIONS);
    }

    /**
     * The simulated runtime the library was loaded with, for tests and examples that script a
     * world. Fails when the library talks to another runtime.
     */
    public static synchronized SimControl sim() {
        if (sim == null) {
            Origin from = origin();
            if (!from.simulated()) throw new NativeLoadException("the library talks to the '" + from.runtime()
                    + "' runtime, which has no simulation to control");
            String name = from.directory().map(d -> d.resolve(fileName(SIM_NAME)).toString()).orElse(SIM_NAME);
            try {
                sim = Native.load(name, SimControl.class, OPTIONS);
            } catch (UnsatisfiedLinkError e) {
                throw new NativeLoadException("the simulated runtime " + name + " did not load: " + e.getMessage());
            }
        }
        return sim;
    }

    private static void load() {
        Optional<String> asked = askedRuntime();
        List<String> looked = new ArrayList<>();
        Path directory = explicitDirectory;
        String how = "useDirectory";
        if (directory == null && System.getProperty(PATH_PROPERTY) != null) {
            directory = Path.of(System.getProperty(PATH_PROPERTY));
            how = "-D" + PATH_PROPERTY;
        }
        if (directory != null) {
            // A directory holding the natives, or the library's file itself.
            Path file = Files.isRegularFile(directory) ? directory.toAbsolutePath()
                    : directory.toAbsolutePath().resolve(fileName(LIBRARY_NAME));
            String runtime = asked.orElse(Files.isRegularFile(file.resolveSibling(fileName(DISPATCHER_NAME)))
                    ? "bluez" : "sim");
            tellDispatcher(runtime);
            if (!tryLoad(file.toString(), looked, how + ": " + file)) throw failure(looked);
            origin = new Origin(how, Optional.of(file.getParent()), runtime);
            return;
        }
        String prefix = Platform.RESOURCE_PREFIX + "/";
        try {
            Optional<Extracted> found = extract(prefix, asked, looked);
            if (found.isPresent()) {
                Optional<Path> extracted = Optional.of(found.get().directory());
                String runtime = found.get().runtime();
                tellDispatcher(runtime);
                Path file = extracted.get().resolve(fileName(LIBRARY_NAME));
                if (!tryLoad(file.toString(), looked, "class path " + prefix + " copied to " + file)) {
                    throw failure(looked);
                }
                origin = new Origin("class path " + prefix, extracted, runtime);
                return;
            }
        } catch (IOException e) {
            looked.add("class path " + prefix + ": copying the natives failed: " + e);
            throw failure(looked);
        }
        String path = System.getProperty("jna.library.path", "");
        String runtime = asked.orElse("bluez");
        tellDispatcher(runtime);
        if (!tryLoad(LIBRARY_NAME, looked, fileName(LIBRARY_NAME) + " by name in jna.library.path=[" + path
                + "] and the system's library path")) {
            throw failure(looked);
        }
        origin = new Origin("by name", Optional.empty(), runtime);
    }

    private static boolean tryLoad(String nameOrPath, List<String> looked, String where) {
        if (nameOrPath.contains("/") && !Files.isRegularFile(Path.of(nameOrPath))) {
            looked.add(where + ": no such file");
            return false;
        }
        try {
            nativeBle = Native.load(nameOrPath, NativeBle.class, OPTIONS);
            return true;
        } catch (UnsatisfiedLinkError e) {
            looked.add(where + ": " + reason(e.getMessage(), nameOrPath));
            return false;
        }
    }

    /** The runtime asked for by the property, else by the environment; refused when unknown. */
    private static Optional<String> askedRuntime() {
        String property = System.getProperty(RUNTIME_PROPERTY);
        String variable = System.getenv(RUNTIME_VARIABLE);
        String asked = property != null ? property : variable;
        if (asked == null || asked.isEmpty()) return Optional.empty();
        if (!RUNTIMES.contains(asked)) {
            throw new NativeLoadException((property != null ? RUNTIME_PROPERTY : RUNTIME_VARIABLE) + "=" + asked
                    + ": no such runtime; the runtimes are " + String.join(", ", RUNTIMES));
        }
        return Optional.of(asked);
    }

    /** The process's C library, for the one variable the native runtime dispatcher reads. */
    private interface CLibrary extends Library {
        int setenv(String name, String value, int overwrite);
    }

    /**
     * The dispatcher reads the choice from the environment when the library first reaches its
     * runtime, so it is set before the library loads. Natives linked to one runtime ignore it.
     */
    private static void tellDispatcher(String runtime) {
        if (!Platform.isLinux() || runtime.equals(System.getenv(RUNTIME_VARIABLE))) return;
        Native.load("c", CLibrary.class).setenv(RUNTIME_VARIABLE, runtime, 1);
    }

    /** A resource folder's natives, copied, and the runtime they were chosen for. */
    private record Extracted(Path directory, String runtime) {}

    /** Copies the natives of a resource folder into one new private directory; empty when there are none. */
    private static Optional<Extracted> extract(String prefix, Optional<String> asked, List<String> looked)
            throws IOException {
        ClassLoader loader = Libraries.class.getClassLoader();
        Properties index = new Properties();
        try (InputStream in = loader.getResourceAsStream(prefix + INDEX)) {
            if (in == null) {
                looked.add("class path resource " + prefix + INDEX + ": not found");
                return Optional.empty();
            }
            index.load(in);
        }
        List<String> packed = List.of(index.getProperty("runtimes", "").split(","));
        String runtime = asked.orElse(index.getProperty("default", ""));
        if (!packed.contains(runtime)) {
            looked.add("class path " + prefix + ": its natives talk to " + String.join(", ", packed)
                    + ", not '" + runtime + "'");
            return Optional.empty();
        }
        Path directory = Files.createTempDirectory("vostrel-ble-");
        directory.toFile().deleteOnExit();
        for (String file : index.getProperty("files", "").split(",")) {
            String name = file.trim();
            if (name.isEmpty()) continue;
            Path target = directory.resolve(name);
            try (InputStream in = loader.getResourceAsStream(prefix + name)) {
                if (in == null) throw new IOException(prefix + name + " is listed in " + INDEX + " but missing");
                Files.copy(in, target, StandardCopyOption.REPLACE_EXISTING);
            }
            target.toFile().deleteOnExit();
        }
        return Optional.of(new Extracted(directory, runtime));
    }

    private static NativeLoadException failure(List<String> looked) {
        StringBuilder text = new StringBuilder(fileName(LIBRARY_NAME) + " could not be loaded ("
                + (Platform.is64Bit() ? "64" : "32") + "-bit VM, " + Platform.RESOURCE_PREFIX + "). Looked in:");
        for (String place : looked) text.append("\n  ").append(place);
        return new NativeLoadException(text.toString());
    }

    static String fileName(String name) {
        return System.mapLibraryName(name);
    }

    /** JNA's reasons without its heading line, the place (already named) left out. */
    private static String reason(String text, String nameOrPath) {
        if (text == null) return "no reason given";
        List<String> lines = new ArrayList<>(text.lines().map(String::strip).filter(l -> !l.isEmpty()).toList());
        if (lines.size() > 1 && lines.get(0).startsWith("Unable to load library")) lines.remove(0);
        return String.join("; ", lines).replace(nameOrPath, "it");
    }
}
