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
import java.util.LinkedHashSet;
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
    /** The runtime that talks to the system's Bluetooth through BlueZ. */
    public static final String BLUEZ_RUNTIME_NAME = "VostrelRuntimeBluez";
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

    /** The binding: {@code ffm} (Java 22 and later; the default there) or {@code jna} (the default before). */
    public static final String BINDING_PROPERTY = "vostrel.ble.binding";

    private static Path explicitDirectory;
    private static NativeBle nativeBle;
    private static Binding binding;
    private static Optional<LogFilter> logFilter;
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

    /**
     * The binding the typed layer calls through, chosen once: {@value #BINDING_PROPERTY} if set,
     * else the foreign-function binding on a VM that has the API final (Java 22) and a jar built
     * with it, else JNA. The library is found and loaded as {@link #nativeBle()} does either way.
     */
    public static synchronized Binding binding() {
        if (binding == null) binding = chooseBinding(nativeBle());
        return binding;
    }

    private static Binding chooseBinding(NativeBle lib) {
        String asked = System.getProperty(BINDING_PROPERTY, "");
        boolean vmHasFfm = Runtime.version().feature() >= 22;
        if (!List.of("", "jna", "ffm").contains(asked)) {
            throw new NativeLoadException(BINDING_PROPERTY + "=" + asked + ": no such binding; the bindings are jna, ffm");
        }
        if (asked.equals("jna") || (asked.isEmpty() && !vmHasFfm)) return new JnaBinding(lib);
        if (!vmHasFfm) {
            throw new NativeLoadException(BINDING_PROPERTY + "=ffm needs Java 22 or later; this VM is " + Runtime.version());
        }
        try {
            return (Binding) Class.forName("org.vostrel.ble.bind.FfmBinding").getDeclaredConstructor().newInstance();
        } catch (ClassNotFoundException e) {
            if (asked.isEmpty()) return new JnaBinding(lib);
            throw new NativeLoadException(BINDING_PROPERTY + "=ffm: this jar was built without the foreign-function"
                    + " binding (it is compiled by a Java 22 or later build)");
        } catch (ReflectiveOperationException | LinkageError e) {
            throw new NativeLoadException("the foreign-function binding did not load: " + e);
        }
    }

    /** The Java layer's log filter, where it was copied or found beside the library. */
    public static synchronized Optional<LogFilter> logFilter() {
        if (logFilter == null) logFilter = LogFilter.beside(origin().directory());
        return logFilter;
    }

    /** The file of the loaded library (or its name, for the system's search), for bindings that open it themselves. */
    static synchronized String libraryLocation() {
        java.io.File file = nativeLibrary().getFile();
        return file != null ? file.getAbsolutePath() : fileName(LIBRARY_NAME);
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
            checkRuntimeLoads(origin, looked);
            return;
        }
        String prefix = PREFIX + "/";
        try {
            Optional<Extracted> found = extract(Libraries.class.getClassLoader(), prefix, asked,
                    Path.of(System.getProperty("java.io.tmpdir")), looked);
            if (found.isPresent()) {
                Extracted natives = found.get();
                tellDispatcher(natives.runtime());
                preloadDependencies(natives, looked);
                Path file = natives.directory().resolve(natives.library());
                if (!tryLoad(file.toString(), looked, "class path " + prefix + " copied to " + file)) {
                    throw failure(looked);
                }
                origin = new Origin("class path " + prefix, Optional.of(natives.directory()), natives.runtime());
                checkRuntimeLoads(origin, looked);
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
            looked.add(where + ": " + reason(e.getMessage()));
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

    /** A resource folder's natives, copied, the runtime they were chosen for, and their files in load order. */
    public record Extracted(Path directory, String runtime, String library, List<String> files) {}

    /**
     * Copies the natives of a resource folder ({@code prefix}, e.g. {@code "win32-x86/"}) into one
     * new directory under {@code temporary}, named for this VM; empty (with the reason added to
     * {@code looked}) when the class path has none for the runtime asked for. The directories
     * that VMs no longer running left there (a VM killed with SIGKILL deletes nothing) are removed
     * first.
     */
    public static Optional<Extracted> extract(ClassLoader loader, String prefix, Optional<String> asked, Path temporary,
            List<String> looked) throws IOException {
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
        NativesDirectories.removeStale(temporary);
        Path directory = NativesDirectories.create(temporary);
        List<String> files = new ArrayList<>();
        for (String file : index.getProperty("files", "").split(",")) {
            String name = file.trim();
            if (name.isEmpty()) continue;
            Path target = directory.resolve(name);
            try (InputStream in = loader.getResourceAsStream(prefix + name)) {
                if (in == null) throw new IOException(prefix + name + " is listed in " + INDEX + " but missing");
                Files.copy(in, target, StandardCopyOption.REPLACE_EXISTING);
            }
            target.toFile().deleteOnExit();
            files.add(name);
        }
        String library = index.getProperty("library", fileName(LIBRARY_NAME));
        if (!files.contains(library)) throw new IOException(prefix + INDEX + " lists no file " + library);
        return Optional.of(new Extracted(directory, runtime, library, files));
    }

    /**
     * The resource folder of a platform's natives, named as JNA names it ({@code linux-x86-64},
     * {@code win32-x86-64}, {@code win32-x86}), from the VM's {@code os.name} and {@code os.arch}.
     */
    public static String resourcePrefix(String osName, String arch) {
        String os = osName.startsWith("Windows") ? "win32" : osName.toLowerCase(java.util.Locale.ROOT).replace(" ", "");
        String cpu = switch (arch) {
            case "x86_64", "amd64" -> "x86-64";
            case "x86", "i386", "i486", "i586", "i686" -> "x86";
            default -> arch;
        };
        return os + "-" + cpu;
    }

    /** This VM's resource folder. */
    static final String PREFIX = resourcePrefix(System.getProperty("os.name"), System.getProperty("os.arch"));

    private static NativeLoadException failure(List<String> looked) {
        StringBuilder text = new StringBuilder(fileName(LIBRARY_NAME) + " could not be loaded ("
                + (Platform.is64Bit() ? "64" : "32") + "-bit VM, " + PREFIX + "). Looked in:");
        for (String place : looked) text.append("\n  ").append(place);
        return new NativeLoadException(text.toString());
    }

    static String fileName(String name) {
        return System.mapLibraryName(name);
    }

    /**
     * Windows looks for a DLL's imports beside the program, not beside the DLL: the folder's other
     * files (the toolchain's, the runtime) are loaded first, in the index's order, so that the
     * library's imports are found already loaded. On Linux the library's run path finds them.
     */
    private static void preloadDependencies(Extracted natives, List<String> looked) {
        if (!Platform.isWindows()) return;
        for (String file : natives.files()) {
            if (file.equals(natives.library())) continue;
            Path path = natives.directory().resolve(file);
            try {
                NativeLibrary.getInstance(path.toString());
            } catch (UnsatisfiedLinkError e) {
                looked.add(path + " (needed by " + natives.library() + "): " + reason(e.getMessage()));
                throw failure(looked);
            }
        }
    }

    /**
     * The BlueZ runtime is loaded by the dispatcher only when the radio is first reached, and a
     * library it needs that is not installed would then show only as a radio failure. Loading it
     * here turns that into a load failure that names the library and the package to install.
     */
    private static void checkRuntimeLoads(Origin from, List<String> looked) {
        if (!from.runtime().equals("bluez") || from.directory().isEmpty()) return;
        Path runtime = from.directory().get().resolve(fileName(BLUEZ_RUNTIME_NAME));
        if (!Files.isRegularFile(runtime)) return;
        try {
            NativeLibrary.getInstance(runtime.toString());
        } catch (UnsatisfiedLinkError e) {
            nativeBle = null;
            looked.add("the BlueZ runtime " + runtime + ": " + reason(e.getMessage()));
            throw failure(looked);
        }
    }

    /**
     * The loader's reasons without JNA's heading line, and, for a library the system lacks, the
     * Debian package that provides it.
     */
    public static String reason(String text) {
        if (text == null) return "no reason given";
        List<String> lines = new ArrayList<>(text.lines().map(String::strip).filter(l -> !l.isEmpty()).toList());
        if (lines.size() > 1 && lines.get(0).startsWith("Unable to load library")) lines.remove(0);
        // JNA's own search of the class path, which this loader has done already.
        lines.removeIf(l -> l.startsWith("Native library (") && l.contains("not found in resource path"));
        List<String> reasons = new ArrayList<>(new LinkedHashSet<>(lines));
        for (Map.Entry<String, String> provider : PROVIDERS.entrySet()) {
            if (reasons.stream().anyMatch(l -> l.contains(provider.getKey() + ": cannot open shared object file"))) {
                reasons.add(provider.getKey() + " is not installed: it comes with Debian's package " + provider.getValue()
                        + " (apt-get install " + provider.getValue() + ")");
            }
        }
        return String.join("; ", reasons);
    }

    /** The libraries the natives need from the system, and the Debian packages that provide them. */
    private static final Map<String, String> PROVIDERS = Map.of("libsdbus-c++.so.1", "libsdbus-c++1");
}
