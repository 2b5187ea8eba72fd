package org.vostrel.ble;

import java.nio.file.Files;
import java.nio.file.Path;
import org.vostrel.ble.bind.Libraries;
import org.vostrel.ble.bind.NativeLoadException;

/**
 * Loads the library in a VM of its own, twice: first from {@code args[0]} (which must fail), then
 * from {@code args[1]}. Prints what each attempt gave and where the runtime was mapped from once a
 * call reached it. Run
 * by {@link LoaderTest}.
 */
public final class LoadAttempts {
    public static void main(String[] args) throws Exception {
        System.setProperty(Libraries.PATH_PROPERTY, args[0]);
        try {
            Ble.get();
            System.out.println("LOADED FROM THE BAD DIRECTORY");
            System.exit(2);
        } catch (NativeLoadException e) {
            System.out.println("FAILED: " + e.getMessage());
        }
        System.setProperty(Libraries.PATH_PROPERTY, args[1]);
        System.out.println("LOADED " + Ble.get().libraryVersion() + " " + Libraries.origin());
        // The runtime is reached, and so loaded where the library is linked to choose it, on the
        // first call that needs it.
        System.out.println("RADIO " + Ble.get().checkBluetooth());
        Files.readAllLines(Path.of("/proc/self/maps")).stream().filter(l -> l.endsWith("/libVostrelRuntimeSim.so"))
                .map(l -> "RUNTIME " + l.replaceAll(".* ", "")).distinct().forEach(System.out::println);
    }
}
