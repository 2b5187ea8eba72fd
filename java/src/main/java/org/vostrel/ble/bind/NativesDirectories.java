package org.vostrel.ble.bind;

import java.io.IOException;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Comparator;
import java.util.Optional;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;

/**
 * The private directories the natives are copied into, one per VM. Each is named for its VM (its
 * process id and start time), so that a later VM can tell the directories of VMs that are gone:
 * a VM killed with SIGKILL, or one whose DLLs Windows would not let it delete, leaves its copies.
 */
final class NativesDirectories {
    private static final String PREFIX = "vostrel-ble-";
    private static final Pattern NAME = Pattern.compile(Pattern.quote(PREFIX) + "(\\d+)-(\\d+)-.*");

    private NativesDirectories() {}

    /** A new directory for this VM's natives under {@code temporary}, removed at exit where the platform lets it. */
    static Path create(Path temporary) throws IOException {
        ProcessHandle self = ProcessHandle.current();
        Path directory = Files.createTempDirectory(temporary, PREFIX + self.pid() + "-" + startMillis(self) + "-");
        directory.toFile().deleteOnExit();
        return directory;
    }

    /**
     * Removes the directories of VMs that no longer run: no process has the id, or the process
     * that has it now started at another time. A directory that cannot be removed (another user's,
     * in use) is left.
     */
    static void removeStale(Path temporary) {
        try (DirectoryStream<Path> entries = Files.newDirectoryStream(temporary, PREFIX + "*")) {
            for (Path entry : entries) {
                Matcher name = NAME.matcher(entry.getFileName().toString());
                if (name.matches() && !running(Long.parseLong(name.group(1)), Long.parseLong(name.group(2)))) {
                    removeTree(entry);
                }
            }
        } catch (IOException | RuntimeException e) {
            // Cleaning is a courtesy: the load goes on without it.
        }
    }

    private static boolean running(long pid, long startMillis) {
        Optional<ProcessHandle> process = ProcessHandle.of(pid);
        return process.isPresent() && process.get().isAlive() && startMillis(process.get()) == startMillis;
    }

    private static long startMillis(ProcessHandle process) {
        return process.info().startInstant().map(i -> i.toEpochMilli()).orElse(0L);
    }

    private static void removeTree(Path directory) {
        try (Stream<Path> tree = Files.walk(directory)) {
            for (Path path : tree.sorted(Comparator.reverseOrder()).toList()) Files.deleteIfExists(path);
        } catch (IOException | RuntimeException e) {
            // Left for a later VM.
        }
    }
}
