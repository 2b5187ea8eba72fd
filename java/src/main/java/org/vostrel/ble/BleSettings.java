package org.vostrel.ble;

import java.time.Duration;
import java.util.Objects;
import java.util.concurrent.Executor;

/**
 * How an adapter runs: how long its poller rests at most, how long a blocking call waits, where
 * its listeners run and how many values a listener may fall behind.
 *
 * @param longestRest the longest rest of an idle poller, and so the most an event waits in an
 *     idle library before it is taken (default 10 ms)
 * @param operationTimeout how long the blocking forms ({@code connect}, {@code read}, ...) wait
 *     for the library (default 30 s); also how long {@code close} waits for listeners
 * @param listenerExecutor where listeners run; {@code null} for the default, the library's own
 *     daemon threads ({@code vostrel-listener-N}), made as they are needed and ended when idle.
 *     Each subscription, each peripheral's lifecycle (disconnect, PDU size), the scan, the radio
 *     and the failure handler is a queue of its own whose listeners run one at a time, in order;
 *     with the default, queues that have work run at the same time, so a slow listener holds
 *     back only its own queue. A single-threaded executor of the user's runs every listener on
 *     its one thread, one queue's turn after another's.
 * @param valueBacklog how many values of one subscription (or advertisements of the scan) may
 *     wait for a listener that is still busy with an earlier one (default 1024). When one more
 *     arrives, the oldest waiting one is dropped: a listener that cannot keep up gets the newest
 *     values, {@link Subscription#droppedValues()} counts what it lost, and the first drop of
 *     every backlog is reported to the adapter's failure handler as a
 *     {@link DroppedValuesException}. Lifecycle events are never dropped.
 * @param radioCheckInterval how often the radio's state is read while a radio listener is
 *     registered (the library reports no change of its own; default 1 s)
 */
public record BleSettings(Duration longestRest, Duration operationTimeout, Executor listenerExecutor,
        int valueBacklog, Duration radioCheckInterval) {
    public static final Duration DEFAULT_LONGEST_REST = Duration.ofMillis(10);
    public static final Duration DEFAULT_OPERATION_TIMEOUT = Duration.ofSeconds(30);
    public static final int DEFAULT_VALUE_BACKLOG = 1024;
    public static final Duration DEFAULT_RADIO_CHECK_INTERVAL = Duration.ofSeconds(1);

    public BleSettings {
        Objects.requireNonNull(longestRest, "longestRest");
        Objects.requireNonNull(operationTimeout, "operationTimeout");
        Objects.requireNonNull(radioCheckInterval, "radioCheckInterval");
        if (valueBacklog < 1) throw new IllegalArgumentException("a value backlog of at least 1, not " + valueBacklog);
        if (operationTimeout.isNegative() || operationTimeout.isZero()) {
            throw new IllegalArgumentException("an operation timeout above zero, not " + operationTimeout);
        }
        if (radioCheckInterval.isNegative() || radioCheckInterval.isZero()) {
            throw new IllegalArgumentException("a radio check interval above zero, not " + radioCheckInterval);
        }
    }

    public static BleSettings defaults() {
        return new BleSettings(DEFAULT_LONGEST_REST, DEFAULT_OPERATION_TIMEOUT, null, DEFAULT_VALUE_BACKLOG,
                DEFAULT_RADIO_CHECK_INTERVAL);
    }

    public BleSettings withLongestRest(Duration rest) {
        return new BleSettings(rest, operationTimeout, listenerExecutor, valueBacklog, radioCheckInterval);
    }

    public BleSettings withOperationTimeout(Duration timeout) {
        return new BleSettings(longestRest, timeout, listenerExecutor, valueBacklog, radioCheckInterval);
    }

    public BleSettings withListenerExecutor(Executor executor) {
        return new BleSettings(longestRest, operationTimeout, executor, valueBacklog, radioCheckInterval);
    }

    public BleSettings withValueBacklog(int values) {
        return new BleSettings(longestRest, operationTimeout, listenerExecutor, values, radioCheckInterval);
    }

    public BleSettings withRadioCheckInterval(Duration interval) {
        return new BleSettings(longestRest, operationTimeout, listenerExecutor, valueBacklog, interval);
    }
}
