package org.vostrel.ble;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;

/** The VM leaves cleanly while native threads log into a Java sink. */
class VmExitTest {
    @Test
    void aVmExitsWhileTheLibraryLogsIntoJava() throws Exception {
        String java = System.getProperty("java.home") + File.separator + "bin" + File.separator + "java";
        Process child = new ProcessBuilder(List.of(java, "-Djna.library.path=" + System.getProperty("jna.library.path"),
                "-cp", classPathOf(ExitWhileLogging.class, Ble.class, com.sun.jna.Native.class),
                ExitWhileLogging.class.getName()))
                .redirectErrorStream(true).redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
        boolean ended = child.waitFor(120, TimeUnit.SECONDS);
        if (!ended) child.destroyForcibly();
        assertTrue(ended, "the VM hung on its way out");
        assertEquals(0, child.exitValue());
    }

    /** Where the classes were loaded from (the launcher's own class path does not hold them). */
    private static String classPathOf(Class<?>... classes) throws Exception {
        StringBuilder path = new StringBuilder();
        for (Class<?> c : classes) {
            if (path.length() > 0) path.append(File.pathSeparator);
            path.append(new File(c.getProtectionDomain().getCodeSource().getLocation().toURI()).getPath());
        }
        return path.toString();
    }
}
