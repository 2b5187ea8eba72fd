package org.vostrel.ble.consumer;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import org.vostrel.ble.Ble;
import org.vostrel.ble.bind.Libraries;
import org.vostrel.ble.results.AdapterStatus;

/**
 * Started with the jars on the module path and no other flag: the natives must come out of the
 * binding's jar, and the library must find its runtime beside it. Exits with 1 when not. The
 * simulated runtime is chosen as in all tests (VOSTREL_RUNTIME=sim).
 */
public final class Main {
    public static void main(String[] args) throws IOException {
        Ble ble = Ble.get();
        Libraries.Origin origin = Libraries.origin();
        Path directory = origin.directory().orElseThrow(() -> fail("the natives came from no directory: " + origin));
        if (!origin.how().startsWith("class path")) throw fail("not loaded from the jar: " + origin);
        if (!origin.simulated()) throw fail("these natives should say they talk to the simulated runtime");
        if (ble.checkBluetooth() != AdapterStatus.ON) throw fail("the simulated radio is not on");
        // The runtime, reached by that call, was found beside the library: through its $ORIGIN run
        // path, or loaded by the runtime dispatcher from its own directory.
        List<String> runtimes = Files.readAllLines(Path.of("/proc/self/maps")).stream()
                .filter(line -> line.endsWith("/libVostrelRuntimeSim.so")).map(line -> line.replaceAll(".* ", ""))
                .distinct().toList();
        if (!runtimes.equals(List.of(directory.resolve("libVostrelRuntimeSim.so").toString()))) {
            throw fail("the runtime was loaded from " + runtimes + ", not from beside the library in " + directory);
        }
        System.out.printf("consumer: library version %d from %s (%s), simulated runtime beside it, radio on%n",
                ble.libraryVersion(), directory, origin.how());
    }

    private static IllegalStateException fail(String why) {
        System.err.println("consumer: " + why);
        System.exit(1);
        return new IllegalStateException(why);
    }
}
