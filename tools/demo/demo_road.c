/* Step 40: a host's whole road against the default world. The radio check,
 * connecting to the heart-rate sensor and the echo device (with their first
 * discovery), watching the heart-rate measurement and the echo's TX, draining
 * events in batches on a second thread and printing them decoded, writing a
 * block larger than one PDU to the echo's RX and seeing it come back, reading
 * the battery level, disconnecting, and a one-line summary. */
#include <inttypes.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <vostrel_sim/control.h>

#include "demo.h"

/* Runs a complete exchange with two devices and checks that what was sent also arrived. The main
   thread issues the calls, while a second thread polls the event queue and counts arrivals in a
   shared Drainer. The main thread watches the two atomic counters to learn when the echo is
   complete and when the notifications have caught up with the number sent. The second thread
   starts before the watches and is joined after the disconnects; only then are its plain counters
   read. */
#define PULSE_DEVICE 0x0000C47F510A3E21ULL
#define ECHO_DEVICE 0x0000E831CD449B02ULL

static const char* const kHeartRateService = "0000180d-0000-1000-8000-00805f9b34fb";
static const char* const kHeartRateMeasurement = "00002a37-0000-1000-8000-00805f9b34fb";
static const char* const kBatteryService = "0000180f-0000-1000-8000-00805f9b34fb";
static const char* const kBatteryLevel = "00002a19-0000-1000-8000-00805f9b34fb";
static const char* const kEchoService = "a3c87500-8ed3-4bdf-8a39-a01bebede295";
static const char* const kEchoRx = "a3c87501-8ed3-4bdf-8a39-a01bebede295";
static const char* const kEchoTx = "a3c87502-8ed3-4bdf-8a39-a01bebede295";

typedef struct Drainer {
    const DemoLibrary* library;
    atomic_int stop;
    /* The atomic members are shared while both threads run. The plain ones below belong to the
       draining thread until it has been joined. */
    atomic_long notifications;
    atomic_long echoedBytes;
    long batches;
    long otherEvents;
} Drainer;

/* Counts every line given to the sink, including those above level 2 that are not printed. */
static atomic_long roadLogLines;

/* Every notification is logged twice with byte dumps; on this step only the
 * failures, notices and milestones are printed, the rest is counted. */
static void VNB_CALL road_log_sink(uint8_t level, const char* tag, const char* message) {
    atomic_fetch_add(&roadLogLines, 1);
    if (level <= 2) demo_log_sink(level, tag, message);
}

static void sleep_ms(long ms) {
    /* Split because tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns. */
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

static uint32_t read_u32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void print_change(Drainer* drainer, const uint8_t* payload, uint32_t payloadLength) {
    if (payloadLength < 86) return;
    const char* characteristic = (const char*)payload + 45;
    const uint32_t n = read_u32(payload + 82);
    const uint8_t* value = payload + 86;
    /* The sum is done in 64 bits, so a huge n cannot wrap around and pass. A notification whose
       value is cut short is neither counted nor printed. */
    if (86 + (uint64_t)n > payloadLength) return;
    atomic_fetch_add(&drainer->notifications, 1);
    /* The value starts with a flags byte. 00 48 reads as 72 bpm, while 01 2C 01 has the wide flag
       set and reads as 0x012C, 300 bpm. */
    if (strcmp(characteristic, kHeartRateMeasurement) == 0 && n >= 2) {
        /* Flags bit 0: the rate is 16 bits wide. */
        const unsigned bpm = (value[0] & 1) && n >= 3 ? (unsigned)value[1] | (unsigned)value[2] << 8 : value[1];
        printf("    <- heart rate %u bpm\n", bpm);
    } else if (strcmp(characteristic, kEchoTx) == 0) {
        atomic_fetch_add(&drainer->echoedBytes, (long)n);
        /* The precision limits the output to n bytes, since the value carries its own length and
           need not end in a zero byte. */
        printf("    <- echo %u bytes: \"%.*s\"\n", n, (int)n, (const char*)value);
    } else {
        printf("    <- %u bytes from characteristic %s\n", n, characteristic);
    }
    fflush(stdout);
}

/* Takes at most one batch from the queue and handles its messages. Returns 1 when a batch was
   taken and 0 otherwise, which the caller uses to decide whether to sleep or to finish. */
static int drain_once(Drainer* drainer, uint8_t* buffer, size_t size) {
    size_t written = 0;
    int32_t count = 0;
    if (drainer->library->getEventsAsByteBuffer(size, buffer, &written, &count) != 1) return 0;
    ++drainer->batches;
    size_t offset = 0;
    for (int32_t i = 0; i < count && offset + 8 <= written; ++i) {
        const int32_t type = (int32_t)read_u32(buffer + offset);
        const uint32_t payloadLength = read_u32(buffer + offset + 4);
        if (type == 1) {
            print_change(drainer, buffer + offset + 8, payloadLength);
        } else {
            ++drainer->otherEvents;
            /* Passes all the bytes left in the batch as the limit; demo_print_event reads the
               message's own length from its header. */
            demo_print_event(buffer + offset, written - offset);
        }
        /* Advances by the header's length whatever the handler did, so a message that print_change
           ignores does not upset the ones after it. */
        offset += 8 + (size_t)payloadLength;
    }
    return 1;
}

static void* drain_events(void* argument) {
    Drainer* drainer = argument;
    static uint8_t buffer[1 << 16];
    while (!atomic_load(&drainer->stop)) {
        /* Sleeps only when the queue gave nothing, so a backlog is worked off without pauses. */
        if (!drain_once(drainer, buffer, sizeof buffer)) sleep_ms(5);
    }
    /* Once stop is seen, goes on until the queue is empty, so that events queued before the flag
       was raised are still counted. */
    while (drain_once(drainer, buffer, sizeof buffer)) {
    }
    return NULL;
}

static int64_t sent_by(uint64_t address, const char* service, const char* characteristic) {
    const int64_t sent = vsim_notifications_sent(address, service, characteristic);
    /* A negative result counts as zero, so that it cannot lower the sum of the two devices'
       counts. */
    return sent < 0 ? 0 : sent;
}

static int road_step(const DemoLibrary* library) {
    demo_heading("The whole road: watch, write, read, disconnect");
    printf("  (on this step the log sink prints levels 0 to 2 and counts the progress lines)\n");
    library->setLogCallback(road_log_sink);
    const int32_t radio = library->checkBluetooth();
    printf("  checkBluetooth -> %d\n", radio);
    if (radio != 1) return 1;
    printf("  connectToDevice(Pulse HR-7) -> %d\n", library->connectToDevice(PULSE_DEVICE, 0));
    printf("  connectToDevice(Echo UART)  -> %d\n", library->connectToDevice(ECHO_DEVICE, 0));
    printf("  checkService(heart rate) -> %d, checkService(echo) -> %d\n",
           library->checkService(PULSE_DEVICE, kHeartRateService), library->checkService(ECHO_DEVICE, kEchoService));

    Drainer drainer;
    memset(&drainer, 0, sizeof drainer);
    drainer.library = library;
    pthread_t thread;
    /* Started before the watches are set up, so notifications are drained from the first one on. */
    if (pthread_create(&thread, NULL, drain_events, &drainer) != 0) return 1;

    printf("  watchCharacteristicChanges(heart rate measurement) -> %d\n",
           library->watchCharacteristicChanges(PULSE_DEVICE, kHeartRateService, kHeartRateMeasurement));
    printf("  watchCharacteristicChanges(echo TX) -> %d\n",
           library->watchCharacteristicChanges(ECHO_DEVICE, kEchoService, kEchoTx));
    printf("  listening to the heart-rate sensor for 1.5 s (events drained in batches on a second thread)\n");
    sleep_ms(1500);

    const int32_t pdu = library->getMaxPduSize(ECHO_DEVICE);
    static const char text[] = "Every chunk is written with response, one after the other, and comes back. ";
    char block[1024];
    /* Two and a half times the PDU less 3 bytes, the header of a Bluetooth LE write, so the block
       cannot fit into one. A PDU of 185 gives 182 * 5 / 2 = 455 bytes. The size is capped at 1024
       by the block, and is 45 when no usable PDU size is returned. */
    const size_t length =
        pdu > 3 ? (size_t)(pdu - 3) * 5 / 2 < sizeof block ? (size_t)(pdu - 3) * 5 / 2 : sizeof block : 45;
    for (size_t i = 0; i < length; ++i) block[i] = text[i % (sizeof text - 1)];
    printf("  writeCharacteristic(echo RX, %zu bytes, PDU %d) -> %d\n", length, pdu,
           library->writeCharacteristic(ECHO_DEVICE, kEchoService, kEchoRx, (const uint8_t*)block, length));
    /* Waits in 10 ms steps until every byte has come back, for about 5 s at most. When time runs
       out the step goes on, and the final comparison makes it fail. */
    for (int waited = 0; atomic_load(&drainer.echoedBytes) < (long)length && waited < 5000; waited += 10) sleep_ms(10);
    printf("  %ld of %zu bytes came back from the echo's TX\n", atomic_load(&drainer.echoedBytes), length);

    uint8_t battery[8];
    size_t received = 0;
    const int32_t read =
        library->readCharacteristic(PULSE_DEVICE, kBatteryService, kBatteryLevel, sizeof battery, battery, &received);
    /* The buffer has room for 8 bytes, but the result is shown as a percentage only when exactly
       one byte came back. */
    if (read == 1 && received == 1) {
        printf("  readCharacteristic(battery level) -> 1: %u %%\n", battery[0]);
    } else {
        printf("  readCharacteristic(battery level) -> %d\n", read);
    }

    /* Everything the devices sent so far must reach the host. */
    const int64_t sent =
        sent_by(PULSE_DEVICE, kHeartRateService, kHeartRateMeasurement) + sent_by(ECHO_DEVICE, kEchoService, kEchoTx);
    /* The sent count is a snapshot taken just before. Devices may go on sending during the wait,
       so the received count can pass it. */
    for (int waited = 0; atomic_load(&drainer.notifications) < (long)sent && waited < 5000; waited += 10) sleep_ms(10);
    const long receivedBeforeDisconnect = atomic_load(&drainer.notifications);
    /* Held at zero for that case: 10 received against 8 sent means nothing lost, not -2. */
    const long lost = receivedBeforeDisconnect < (long)sent ? (long)sent - receivedBeforeDisconnect : 0;

    printf("  sendDisconnect(Pulse HR-7) -> %d\n", library->sendDisconnect(PULSE_DEVICE));
    printf("  sendDisconnect(Echo UART)  -> %d\n", library->sendDisconnect(ECHO_DEVICE));
    vsim_quiesce();
    /* Raised only after both disconnects and vsim_quiesce, so that the thread's last pass over the
       queue also finds the events these caused. */
    atomic_store(&drainer.stop, 1);
    pthread_join(thread, NULL);

    library->setLogCallback(demo_log_sink);
    printf("  %ld log lines reached the host's sink on this step\n", atomic_load(&roadLogLines));
    printf("Road summary: %ld notifications received in %ld batches, %zu bytes written, %ld events lost\n",
           atomic_load(&drainer.notifications), drainer.batches, length, lost);
    /* Succeeds only if no notification is short and the echoed bytes match the block exactly;
       extra bytes fail the step just as missing ones do. */
    return lost == 0 && atomic_load(&drainer.echoedBytes) == (long)length ? 0 : 1;
}

DEMO_STEP(40, "road", road_step)
