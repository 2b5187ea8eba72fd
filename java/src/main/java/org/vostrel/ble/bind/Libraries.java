package org.vostrel.ble.bind;

import com.sun.jna.Library;
import com.sun.jna.Native;
import com.sun.jna.Platform;
import java.util.Map;

/**
 * Loads the native libraries by name, as a host does. The directories searched are JNA's
 * ({@code jna.library.path}, then the system's). The 64-bit VM loads {@code VostrelNativeBLE},
 * a 32-bit VM its twin {@code VostrelNativeBLEx86}.
 */
public final class Libraries {
    public static final String LIBRARY_NAME = Platform.is64Bit() ? "VostrelNativeBLE" : "VostrelNativeBLEx86";
    public static final String SIM_NAME = "VostrelRuntimeSim";

    private static final Map<String, Object> OPTIONS = Map.of(Library.OPTION_STRING_ENCODING, "UTF-8");

    private Libraries() {}

    private static final class NativeHolder {
        static final NativeBle INSTANCE = Native.load(LIBRARY_NAME, NativeBle.class, OPTIONS);
    }

    private static final class SimHolder {
        static final SimControl INSTANCE = Native.load(SIM_NAME, SimControl.class, OPTIONS);
    }

    /** The library, loaded once for the life of the VM (it is never unloaded: native threads may still log). */
    public static NativeBle nativeBle() {
        return NativeHolder.INSTANCE;
    }

    /** The simulated runtime the library was linked against, for tests and examples that script a world. */
    public static SimControl sim() {
        return SimHolder.INSTANCE;
    }
}
