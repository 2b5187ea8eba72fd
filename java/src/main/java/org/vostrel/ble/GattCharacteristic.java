package org.vostrel.ble;

import java.util.UUID;
import org.vostrel.ble.results.CharacteristicCheck;

/**
 * A characteristic of a discovered service. The library compares properties as a whole set:
 * reading needs exactly {@code READ}, writing exactly {@code WRITE}, subscribing exactly
 * {@code NOTIFY} (a characteristic with Read and Notify can be neither read nor watched).
 */
public record GattCharacteristic(GattService service, UUID uuid) {
    /** True when the characteristic's property set is exactly {@code properties} ({@link CharacteristicProperties}). */
    public boolean hasExactly(int properties) {
        Peripheral p = service.peripheral();
        CharacteristicCheck check = p.ble().checkCharacteristic(p.address().value(), BleUuids.text(service.uuid()),
                BleUuids.text(uuid), properties);
        if (check == CharacteristicCheck.PROPERTIES_DIFFER) return false;
        check.orThrow();
        return true;
    }

    @Override
    public String toString() {
        return "GattCharacteristic[" + service.peripheral().address() + " " + service.uuid() + "/" + uuid + "]";
    }
}
