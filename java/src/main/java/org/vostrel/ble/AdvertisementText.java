package org.vostrel.ble;

import java.util.List;

/**
 * One advertisement as {@code getAdvertisement} hands it over: address, signal strength, the name,
 * the service UUIDs, and the data sections text ("Type: t, Data: bytes\n" per section, raw bytes,
 * cut at its first zero byte).
 */
public record AdvertisementText(long address, int rssi, String localName, List<String> serviceUuids,
        byte[] dataSectionsText) {
    public AdvertisementText {
        serviceUuids = List.copyOf(serviceUuids);
        dataSectionsText = dataSectionsText.clone();
    }

    @Override
    public byte[] dataSectionsText() {
        return dataSectionsText.clone();
    }
}
