package org.vostrel.ble;

import java.util.ArrayList;
import java.util.List;
import java.util.function.Predicate;

/** A log sink that keeps every line with the thread it arrived on. */
final class LogRecorder implements LogSink {
    record Line(int level, String tag, String message, String thread, boolean daemon) {}

    private final List<Line> lines = new ArrayList<>();

    @Override
    public void log(int level, String tag, String message) {
        Thread t = Thread.currentThread();
        synchronized (lines) {
            lines.add(new Line(level, tag, message, t.getName(), t.isDaemon()));
        }
    }

    List<Line> lines() {
        synchronized (lines) {
            return List.copyOf(lines);
        }
    }

    boolean any(Predicate<Line> test) {
        return lines().stream().anyMatch(test);
    }

    boolean contains(int level, String tag, String message) {
        return any(l -> l.level() == level && l.tag().equals(tag) && l.message().equals(message));
    }

    void clear() {
        synchronized (lines) {
            lines.clear();
        }
    }
}
