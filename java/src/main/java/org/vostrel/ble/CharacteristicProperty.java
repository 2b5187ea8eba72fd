package org.vostrel.ble;

import java.util.Collections;
import java.util.Comparator;
import java.util.EnumSet;
import java.util.Set;
import java.util.stream.IntStream;

/** One bit of a characteristic's property set ({@link CharacteristicProperties} has the same bits as integers). */
public enum CharacteristicProperty {
    BROADCAST(CharacteristicProperties.BROADCAST),
    READ(CharacteristicProperties.READ),
    WRITE_WITHOUT_RESPONSE(CharacteristicProperties.WRITE_WITHOUT_RESPONSE),
    WRITE(CharacteristicProperties.WRITE),
    NOTIFY(CharacteristicProperties.NOTIFY),
    INDICATE(CharacteristicProperties.INDICATE),
    AUTHENTICATED_SIGNED_WRITES(CharacteristicProperties.AUTHENTICATED_SIGNED_WRITES),
    EXTENDED_PROPERTIES(CharacteristicProperties.EXTENDED_PROPERTIES),
    RELIABLE_WRITES(CharacteristicProperties.RELIABLE_WRITES),
    WRITABLE_AUXILIARIES(CharacteristicProperties.WRITABLE_AUXILIARIES);

    /** Every non-empty set of these bits, the fewest properties first: the likely sets are asked about early. */
    static final int[] CANDIDATES_FEWEST_FIRST = IntStream.range(1, 1 << values().length).boxed()
            .sorted(Comparator.comparingInt(Integer::bitCount).thenComparingInt(Integer::intValue))
            .mapToInt(Integer::intValue).toArray();

    private final int bit;

    CharacteristicProperty(int bit) {
        this.bit = bit;
    }

    public int bit() {
        return bit;
    }

    /** The properties whose bits are set in {@code bits} (bits outside these ten are left out). */
    public static Set<CharacteristicProperty> of(int bits) {
        EnumSet<CharacteristicProperty> set = EnumSet.noneOf(CharacteristicProperty.class);
        for (CharacteristicProperty p : values()) {
            if ((bits & p.bit) != 0) set.add(p);
        }
        return Collections.unmodifiableSet(set);
    }

    /** The set as the integer the library compares ({@link GattCharacteristic#hasExactly}). */
    public static int bits(Set<CharacteristicProperty> properties) {
        int bits = 0;
        for (CharacteristicProperty p : properties) bits |= p.bit;
        return bits;
    }
}
