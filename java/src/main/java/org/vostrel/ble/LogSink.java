package org.vostrel.ble;

/**
 * Receives the library's log lines: level 0 failures, 1 notices, 2 milestones, 3 progress,
 * 4 traces with dumps. Called on any thread, native ones included, possibly concurrently.
 */
@FunctionalInterface
public interface LogSink {
    void log(int level, String tag, String message);
}
