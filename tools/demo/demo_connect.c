/* Step 30: connect to the heart-rate sensor of the default world, show the
 * services and characteristics the library finds on it with their
 * properties, the negotiated PDU size, and disconnect.
 *
 * The exports answer questions ("is this service there?", "does this
 * characteristic have exactly these properties?"); the listing asks them for
 * the services a sensor of this kind can have. */
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include <vostrel_sim/control.h>

#include "demo.h"

#define PULSE_HR7 UINT64_C(0x0000C47F510A3E21)

typedef struct KnownCharacteristic {
    const char* uuid;
    const char* name;
} KnownCharacteristic;

typedef struct KnownService {
    const char* uuid;
    const char* name;
    KnownCharacteristic characteristics[4];
} KnownService;

static const KnownService catalogue[] = {
    {"0000180d-0000-1000-8000-00805f9b34fb",
     "Heart Rate",
     {{"00002a37-0000-1000-8000-00805f9b34fb", "Heart Rate Measurement"},
      {"00002a38-0000-1000-8000-00805f9b34fb", "Body Sensor Location"}}},
    {"0000180f-0000-1000-8000-00805f9b34fb", "Battery", {{"00002a19-0000-1000-8000-00805f9b34fb", "Battery Level"}}},
    {"0000180a-0000-1000-8000-00805f9b34fb",
     "Device Information",
     {{"00002a29-0000-1000-8000-00805f9b34fb", "Manufacturer Name"},
      {"00002a24-0000-1000-8000-00805f9b34fb", "Model Number"},
      {"00002a26-0000-1000-8000-00805f9b34fb", "Firmware Revision"}}},
    {"0000181a-0000-1000-8000-00805f9b34fb",
     "Environmental Sensing",
     {{"00002a6e-0000-1000-8000-00805f9b34fb", "Temperature"}}},
};

/* While probing, the library's "not this property set" lines would drown the
 * listing: only failures are shown. */
static void VNB_CALL quiet_sink(uint8_t level, const char* tag, const char* message) {
    if (level == 0) demo_log_sink(level, tag, message);
}

static void property_names(int32_t properties, char* text, size_t size) {
    static const char* const names[] = {"Broadcast", "Read", "WriteWithoutResponse", "Write", "Notify", "Indicate"};
    text[0] = '\0';
    for (int bit = 0; bit < 6; ++bit) {
        if (!(properties & (1 << bit))) continue;
        if (text[0]) strncat(text, " | ", size - strlen(text) - 1);
        strncat(text, names[bit], size - strlen(text) - 1);
    }
}

/* The characteristic's property set: the one value checkCharacteristic accepts. */
static int32_t properties_of(const DemoLibrary* lib, const char* service, const char* characteristic) {
    for (int32_t candidate = 1; candidate < 64; ++candidate)
        if (lib->checkCharacteristic(PULSE_HR7, service, characteristic, candidate) == 1) return candidate;
    return 0;
}

static void list_gatt(const DemoLibrary* lib) {
    lib->setLogCallback(quiet_sink);
    for (size_t s = 0; s < sizeof catalogue / sizeof catalogue[0]; ++s) {
        const KnownService* service = &catalogue[s];
        if (lib->checkService(PULSE_HR7, service->uuid) != 1) continue;
        printf("  service %s  %s\n", service->uuid, service->name);
        for (int c = 0; c < 4 && service->characteristics[c].uuid; ++c) {
            const KnownCharacteristic* characteristic = &service->characteristics[c];
            if (lib->checkCharacteristic(PULSE_HR7, service->uuid, characteristic->uuid, 0) != 1) continue;
            char names[96];
            property_names(properties_of(lib, service->uuid, characteristic->uuid), names, sizeof names);
            printf("    characteristic %s  %-24s %s\n", characteristic->uuid, characteristic->name, names);
        }
    }
    lib->setLogCallback(demo_log_sink);
}

static int connect_step(const DemoLibrary* lib) {
    demo_heading("Connect to Pulse HR-7 (0000C47F510A3E21)");
    int32_t result = lib->connectToDevice(PULSE_HR7, 1);
    printf("connectToDevice -> %d (3: connected)\n", result);
    if (result != 3) return 1;
    printf("activateGATTSessionCallback -> %d\n", lib->activateGATTSessionCallback(PULSE_HR7));

    demo_heading("Services and characteristics found");
    list_gatt(lib);

    demo_heading("PDU size");
    printf("getMaxPduSize -> %d\n", lib->getMaxPduSize(PULSE_HR7));
    if (vsim_set_max_pdu_size(PULSE_HR7, 185) == 0) {
        vsim_quiesce();
        printf("the device renegotiated: getMaxPduSize -> %d\n", lib->getMaxPduSize(PULSE_HR7));
    }
    demo_print_queued_events(lib);

    demo_heading("Disconnect");
    printf("sendDisconnect -> %d\n", lib->sendDisconnect(PULSE_HR7));
    printf("sendDisconnect again -> %d (not connected)\n", lib->sendDisconnect(PULSE_HR7));
    return 0;
}

DEMO_STEP(30, "connect", connect_step)
