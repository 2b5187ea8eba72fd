/*
 * The little world the test component plays, shared by the component (C++)
 * and the host that walks it (C), so that both state each fact once: one
 * Bluetooth radio, on; one advertiser; one device whose one service holds a
 * notifying, a readable and a writable characteristic. What is written to the
 * writable one comes back as notifications of the notifying one, once its
 * descriptor asks for them.
 */
#ifndef VNB_SCRIPTED_WORLD_H
#define VNB_SCRIPTED_WORLD_H

#define VNB_WORLD_ADDRESS 0x0000E4B32C5A0D17ull
#define VNB_WORLD_ADDRESS_TEXT "0000E4B32C5A0D17" /* as the library's texts show it */
#define VNB_WORLD_DEVICE_ID "BluetoothLE#BluetoothLE00:1a:7d:da:71:13-e4:b3:2c:5a:0d:17"

/* The advertisement: its name, its two service UUIDs and three data sections
 * (flags, complete local name, manufacturer data of the test company id). */
#define VNB_WORLD_NAME "Vostrel Echo"
#define VNB_WORLD_RSSI (-58)
#define VNB_WORLD_SERVICE "a3c87500-8ed3-4bdf-8a39-a01bebede295"
#define VNB_WORLD_SECOND_UUID "0000180f-0000-1000-8000-00805f9b34fb"
#define VNB_WORLD_FLAGS_TYPE 0x01
#define VNB_WORLD_FLAGS "\x06"
#define VNB_WORLD_NAME_TYPE 0x09
#define VNB_WORLD_MANUFACTURER_TYPE 0xFF
#define VNB_WORLD_MANUFACTURER \
    "\xff\xff"                 \
    "VNB"
/* Each start delivers the advertisement this many times. */
#define VNB_WORLD_ADVERTISEMENTS_PER_SCAN 2

/* The service's characteristics, with their exact properties. */
#define VNB_WORLD_NOTIFY "a3c87501-8ed3-4bdf-8a39-a01bebede295"
#define VNB_WORLD_NOTIFY_PROPERTIES 16
#define VNB_WORLD_READ "a3c87502-8ed3-4bdf-8a39-a01bebede295"
#define VNB_WORLD_READ_PROPERTIES 2
#define VNB_WORLD_READ_VALUE "\x2a\x00\x17\xff"
#define VNB_WORLD_WRITE "a3c87503-8ed3-4bdf-8a39-a01bebede295"
#define VNB_WORLD_WRITE_PROPERTIES 8

/* When a notification was received, in the platform's ticks of 100 ns since
 * 1601-01-01 UTC: 2023-01-01 00:00:00 UTC. */
#define VNB_WORLD_NOTIFICATION_TIME 133170048000000000LL

/* A session's PDU size before and after the exchange its first PDU-size
 * listener sets off. */
#define VNB_WORLD_PDU_FIRST 23
#define VNB_WORLD_PDU_EXCHANGED 32

/* What the component tells of itself, by name, through its export
 * vnb_world_report (const char* what) -> int32_t, cdecl:
 *   "handlers"         event registrations not removed
 *   "closed_devices", "closed_sessions", "closed_services"
 *   "cccd"             the last descriptor value written (-1 none)
 *   "scanning_mode", "in_range_dbm", "out_of_range_dbm", "sampling_ms"
 *   "writes"           value writes received
 *   "preferred_requests" preferred connection parameters asked for
 *   "refused_activations" activations refused with CO_E_NOTINITIALIZED, as the
 *                      platform refuses a thread in no apartment: the
 *                      process's first one
 *   "held_handlers"    handlers the world's event sources still hold
 *   "live_watchers", "live_sessions"  watchers and sessions that exist
 * and -9999 for another name. */
#define VNB_WORLD_UNKNOWN_REPORT (-9999)

/* What the host scripts, by name, through the component's export
 * vnb_world_script (const char* what) -> int32_t (1 done, 0 unknown), cdecl:
 *   "classic_answers_null"  the classic device class answers no device, even
 *                           for the world's id
 *   "close_delivers_status" a session's Close tells its status listeners
 *                           Closed (error 0) on the closing thread before it
 *                           returns
 *   "apartment_completions" an operation begun on a thread in a
 *                           single-threaded apartment completes through that
 *                           thread's messages, seen only while it dispatches
 *                           them
 *   "lose_link"             every session tells its status listeners Closed
 *                           with error 3 (DeviceNotConnected), from a
 *                           platform thread; returns once they were told */
#define VNB_WORLD_LOST_LINK_ERROR 3

#endif
