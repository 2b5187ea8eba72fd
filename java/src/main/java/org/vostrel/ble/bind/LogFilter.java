package org.vostrel.ble.bind;

import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.NativeLibrary;
import com.sun.jna.Pointer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Optional;

/**
 * The Java layer's own log sink ({@code VostrelJavaSink}, packed beside the library; not one of
 * the library's exports): installed as the library's log callback, it drops every line above the
 * threshold natively, so that a line nobody wants never enters the VM, and hands the rest to the
 * Java sink, or, with none, writes them to standard error as the library's own sink does.
 * Service discovery's findings (a level 3 line per service and per characteristic) go to the
 * discovery collector too, whatever the threshold.
 */
public final class LogFilter {
    /** The library's name, beside the library's own. */
    public static final String NAME = "VostrelJavaSink";
    /** Failures (0) and notices (1): a program that sets nothing hears of trouble, not of every value. */
    public static final int DEFAULT_THRESHOLD = 1;

    private interface SinkLibrary extends Library {
        void vnbj_set_threshold(int level);

        int vnbj_threshold();

        void vnbj_set_forward(Pointer line);

        void vnbj_set_discovery_collector(Pointer collector);

        void vnbj_quiet_this_thread(int on);
    }

    private final SinkLibrary sink;
    private final long entry;

    private LogFilter(Path file) {
        sink = Native.load(file.toString(), SinkLibrary.class);
        entry = Pointer.nativeValue(NativeLibrary.getInstance(file.toString()).getFunction("vnbj_sink"));
    }

    /** The filter beside the library in {@code directory}, when it is there. */
    static Optional<LogFilter> beside(Optional<Path> directory) {
        return directory.map(d -> d.resolve(Libraries.fileName(NAME))).filter(Files::isRegularFile).map(LogFilter::new);
    }

    /** Its entry, to install as the library's log callback. */
    public long entry() {
        return entry;
    }

    /** Lines of level {@code <= level} pass (0 failures .. 4 traces; -1 drops every line). */
    public void setThreshold(int level) {
        sink.vnbj_set_threshold(level);
    }

    public int threshold() {
        return sink.vnbj_threshold();
    }

    /** Where passing lines go: a binding's log entry, or 0 for standard error. */
    public void forwardTo(long logEntry) {
        sink.vnbj_set_forward(logEntry == 0 ? null : new Pointer(logEntry));
    }

    /** Where service discovery's findings go, whatever the threshold: a binding's log entry, or 0 for nowhere. */
    public void collectDiscoveriesTo(long logEntry) {
        sink.vnbj_set_discovery_collector(logEntry == 0 ? null : new Pointer(logEntry));
    }

    /**
     * Runs {@code questions} with the calling thread's lines above level 0 kept from the sinks:
     * the notices of checks the Java layer makes for itself (each refused property check writes
     * one). The library logs a check on the thread that asks it.
     */
    public <T> T quietly(java.util.function.Supplier<T> questions) {
        sink.vnbj_quiet_this_thread(1);
        try {
            return questions.get();
        } finally {
            sink.vnbj_quiet_this_thread(0);
        }
    }
}
