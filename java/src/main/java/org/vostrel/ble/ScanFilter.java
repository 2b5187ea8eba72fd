package org.vostrel.ble;

import java.util.Optional;
import java.util.UUID;
import java.util.function.Predicate;

/**
 * Which advertisements a scan reports, tested in Java on each record: every condition that is set
 * must hold. The library's watcher filters by signal strength only.
 *
 * @param service a service UUID the advertisement lists
 * @param namePrefix the start of its local name
 * @param manufacturerId a company identifier of its manufacturer data
 * @param minRssi the weakest signal strength reported, in dBm
 */
public record ScanFilter(Optional<UUID> service, Optional<String> namePrefix, Optional<Integer> manufacturerId,
        Optional<Integer> minRssi) implements Predicate<Advertisement> {

    /** Every advertisement. */
    public static ScanFilter any() {
        return new ScanFilter(Optional.empty(), Optional.empty(), Optional.empty(), Optional.empty());
    }

    public ScanFilter withService(UUID uuid) {
        return new ScanFilter(Optional.of(uuid), namePrefix, manufacturerId, minRssi);
    }

    public ScanFilter withService(String uuid) {
        return withService(BleUuids.parse(uuid));
    }

    public ScanFilter withNamePrefix(String prefix) {
        return new ScanFilter(service, Optional.of(prefix), manufacturerId, minRssi);
    }

    public ScanFilter withManufacturer(int companyId) {
        return new ScanFilter(service, namePrefix, Optional.of(companyId), minRssi);
    }

    public ScanFilter withMinRssi(int dbm) {
        return new ScanFilter(service, namePrefix, manufacturerId, Optional.of(dbm));
    }

    @Override
    public boolean test(Advertisement ad) {
        return service.map(u -> ad.services().contains(u)).orElse(true)
                && namePrefix.map(p -> ad.localName().startsWith(p)).orElse(true)
                && manufacturerId.map(id -> ad.manufacturerData().containsKey(id)).orElse(true)
                && minRssi.map(min -> ad.rssi() >= min).orElse(true);
    }
}
