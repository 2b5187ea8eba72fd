package org.vostrel.ble;

import java.util.UUID;
import org.vostrel.ble.results.CharacteristicCheck;

/** A service the peripheral's discovered services include. */
public record GattService(Peripheral peripheral, UUID uuid) {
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
