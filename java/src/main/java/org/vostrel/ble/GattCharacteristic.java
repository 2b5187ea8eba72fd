package org.vostrel.ble;

import java.util.Set;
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

    /**
     * The characteristic's properties. The library gives them only as the answer to "are they
     * exactly these?" ({@link #hasExactly}), so they are found by asking it for one candidate set
     * after another, the fewest properties first (at most 10 checks for a single property, 55 for
     * two, 1023 in all), once per connection until the next discovery. Its answer is for the
     * service and characteristic UUID: the last discovered service with this service's UUID, and
     * in it the first characteristic with this UUID. A characteristic with no properties, or with
     * none of the ten known, gives the empty set.
     *
     * @throws org.vostrel.ble.results.BleException.NotConnected once the connection has ended
     * @throws org.vostrel.ble.results.BleException.NotFound when the service has no such characteristic
     */
    public Set<CharacteristicProperty> properties() {
        return CharacteristicProperty.of(service.peripheral().propertyBits(this));
    }

    @Override
    public String toString() {
        return "GattCharacteristic[" + service.peripheral().address() + " " + service.uuid() + "/" + uuid + "]";
    }
}
