package org.vostrel.ble;

/**
 * Bits of a characteristic's property set; checks compare the whole set, not single bits
 * ({@link CharacteristicProperty} is the same bits as an enum).
 */
public final class CharacteristicProperties {
    public static final int NONE = 0;
    public static final int BROADCAST = 1;
    public static final int READ = 2;
    public static final int WRITE_WITHOUT_RESPONSE = 4;
    public static final int WRITE = 8;
    public static final int NOTIFY = 16;
    public static final int INDICATE = 32;
    public static final int AUTHENTICATED_SIGNED_WRITES = 64;
    public static final int EXTENDED_PROPERTIES = 128;
    public static final int RELIABLE_WRITES = 256;
    public static final int WRITABLE_AUXILIARIES = 512;

    private CharacteristicProperties() {}
}
