/* The services and characteristics of the BlueZ peers the C hosts talk to:
 * the dbusmock model's and the virtual machine's peripheral. */
#ifndef VNB_DEMO_UUIDS_H
#define VNB_DEMO_UUIDS_H

#define HEART_RATE "0000180d-0000-1000-8000-00805f9b34fb"
#define HEART_RATE_MEASUREMENT "00002a37-0000-1000-8000-00805f9b34fb"
#define BATTERY "0000180f-0000-1000-8000-00805f9b34fb"
#define BATTERY_LEVEL "00002a19-0000-1000-8000-00805f9b34fb"
#define ECHO "7a1e0000-3c5d-4b8e-9f10-2b6c8d4e5f01"
#define ECHO_IN "7a1e0001-3c5d-4b8e-9f10-2b6c8d4e5f01"

#endif
