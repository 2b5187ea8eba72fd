package org.vostrel.ble;

import java.util.List;
import java.util.UUID;
import org.vostrel.ble.results.CharacteristicCheck;

/**
 * A service the peripheral's discovered services include, with the UUIDs of its characteristics
 * in the order discovery found them ({@link Peripheral#services()}, {@link Peripheral#service});
 * a service made with only a peripheral and a UUID knows none.
 */
public record GattService(Peripheral peripheral, UUID uuid, List<UUID> characteristicUuids) {
    public GattService {
        characteristicUuids = List.copyOf(characteristicUuids);
    }

    /** A service by its UUID, with no characteristics known: {@link #characteristic} still looks them up. */
    public GattService(Peripheral peripheral, UUID uuid) {
        this(peripheral, uuid, List.of());
    }

    /** The service's characteristics as discovery found them, in its order. */
    public List<GattCharacteristic> characteristics() {
        return characteristicUuids.stream().map(c -> new GattCharacteristic(this, c)).toList();
    }

    /** The service's characteristic with that UUID; throws BleException.NotFound when it has none. */
    public GattCharacteristic characteristic(UUID characteristicUuid) {
        CharacteristicCheck check = peripheral.ble().checkCharacteristic(peripheral.address().value(),
                BleUuids.text(uuid), BleUuids.text(characteristicUuid), CharacteristicProperties.NONE);
        check.orThrow();
        return new GattCharacteristic(this, characteristicUuid);
    }

    /** The characteristic by its UUID text or 16/32-bit shorthand ("2A37"). */
    public GattCharacteristic characteristic(String characteristicUuid) {
        return characteristic(BleUuids.parse(characteristicUuid));
    }

    @Override
    public String toString() {
        return "GattService[" + peripheral.address() + " " + uuid + "]";
    }
}
